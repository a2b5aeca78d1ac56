// What a patch author finds in the main window and reaches by keyboard: the stamp marks in sight
// whatever the names' length, the patch list widening with the window, the menu bar with an access
// key for every command, the list's three filters, the stamp date, the keyboard back after a dialog,
// and what the empty notes box and the folder list show at every font and palette.

#include "MainWindowFixture.h"
#include "TestSupport.h"
#include "WidgetSupport.h"

#include "core/stamp/PatchMark.h"
#include "gui/BatchUndo.h"
#include "gui/FormMain.h"
#include "gui/widgets/ColumnSplitter.h"
#include "gui/widgets/DirectoryListBox.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/FileListBox.h"
#include "gui/widgets/FileListModel.h"
#include "gui/widgets/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <QScopeGuard>

#include <functional>

using korvel::PatchMark;
using testsupport::child;
using testsupport::patchWithNotes;
using testsupport::writeBytes;

namespace {

using State = PatchMark::State;

const std::string kThisYear = std::to_string(QDate::currentDate().year());
const std::string kLongHeld = "retrosound--Celtic_Harp_with_a_name_far_too_long_for_any_column_held.pch";
const std::string kLongOld = "retrosound--Celtic_Harp_with_a_name_far_too_long_for_any_column_old.pch";
const std::string kPlain = "plain.pch";

// The access key of a menu text: the letter after its "&", in lower case, or 0 when it has none.
QChar accessKey(const QString &text)
{
    const qsizetype amp = text.indexOf(QLatin1Char('&'));
    return amp >= 0 && amp + 1 < text.size() ? text.at(amp + 1).toLower() : QChar();
}

// Whether the image holds, inside `area`, a pixel of another colour than `background`.
bool drawnIn(const QImage &image, const QRect &area, const QColor &background)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y).rgb() != background.rgb())
                return true;
        }
    }
    return false;
}

} // namespace

class TestWindowFeatures final : public QObject, private testsupport::MainWindowFixture {
    Q_OBJECT

private slots:
    void init()
    {
        setUpFolder();
        QVERIFY(QDir(m_path).mkdir("bank"));
        writeBytes(bank(kLongHeld), patchWithNotes({"own", "\xA9 " + kThisYear + " me"}));
        writeBytes(bank(kLongOld), patchWithNotes({"own", "\xA9 2020 me"}));
        writeBytes(bank(kPlain), patchWithNotes({"own plain"}));
        openWindow();
        m_form->setCurrentMessage("Mine", {"\xA9 {year} me"});
        m_form->SetPatchRoot(bank().toStdString());
    }

    void cleanup() { tearDown(); }

    // In a folder of long names at the window's first size, every mark shows inside the list, at the
    // left of its name: the list never scrolls sideways, and a long name ends short of the years of
    // an earlier stamp.
    void marksStayInSightWithLongNames()
    {
        QTRY_COMPARE(mark(kLongHeld), int(State::Held));
        QTRY_COMPARE(mark(kLongOld), int(State::EarlierYear));
        korvel::FileListBox *list = fileList();
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        const QRect shown = list->viewport()->rect();
        const QImage image = list->viewport()->grab().toImage();
        for (const std::string &name : {kLongHeld, kLongOld}) {
            const QRect markArea = list->markRectOf(name);
            const QRect nameArea = list->nameRectOf(name);
            QVERIFY2(shown.contains(markArea), name.c_str());
            QVERIFY2(shown.contains(nameArea), name.c_str());
            QVERIFY(markArea.right() < nameArea.left());
            QVERIFY2(drawnIn(image, markArea, list->palette().color(QPalette::Base)), name.c_str());
            // The name is cut short, and so shows whole as its row's tooltip.
            QVERIFY(list->fontMetrics().horizontalAdvance(QString::fromStdString(name)) > nameArea.width());
        }
        // The years of the earlier stamp stand right of the name, inside the list too.
        const QRect old = list->nameRectOf(kLongOld);
        const QRect row = list->visualRect(list->model()->index(rowOf(kLongOld), 0));
        QVERIFY(old.right() + list->fontMetrics().horizontalAdvance(QStringLiteral("2020")) <= shown.right());
        QVERIFY(drawnIn(image, QRect(QPoint(old.right() + 1, row.top()), QPoint(shown.right(), row.bottom())),
            list->palette().color(QPalette::Base)));
        // A patch without a mark keeps its name level with the others'.
        QCOMPARE(list->nameRectOf(kPlain).left(), old.left());
    }

    // Once the window has its size, widening it widens the patch list as well as the notes, and
    // narrowing it back gives the list its width again.
    void widerWindowWidensThePatchList()
    {
        QTRY_VERIFY(m_form->frameSettled());
        auto *columns = child<korvel::ColumnSplitter>(m_form, "PanelBottom");
        const int list = columns->columnWidth(1);
        const int notes = columns->columnWidth(2);
        const QSize size = m_form->size();
        m_form->resize(size.width() + 600, size.height());
        QTRY_VERIFY2(columns->columnWidth(1) >= list + 150, qPrintable(QString::number(columns->columnWidth(1))));
        QVERIFY(columns->columnWidth(2) >= notes + 150);
        QCOMPARE(
            columns->columnWidth(0) + columns->columnWidth(1) + columns->columnWidth(2) + 2 * columns->handleWidth(),
            columns->width());
        m_form->resize(size);
        QTRY_VERIFY(std::abs(columns->columnWidth(1) - list) <= 2);
    }

    // Every menu and every command in it has an access key of its own, and the commands of the
    // buttons are all there.
    void everyCommandHasItsAccessKey()
    {
        QMenuBar *bar = m_form->menuBar();
        QSet<QChar> titles;
        QStringList commands;
        for (QAction *menuAction : bar->actions()) {
            const QChar title = accessKey(menuAction->text());
            QVERIFY2(!title.isNull() && !titles.contains(title), qPrintable(menuAction->text()));
            titles << title;
            QSet<QChar> keys;
            for (QAction *item : menuAction->menu()->actions()) {
                if (item->isSeparator())
                    continue;
                const QChar key = accessKey(item->text());
                QVERIFY2(!key.isNull() && !keys.contains(key), qPrintable(item->text()));
                keys << key;
                commands << item->text().remove(QLatin1Char('&'));
            }
        }
        // The buttons' own keys stay theirs.
        for (QChar button : {'m', 'e', 'o', 'a', 'x', 's', 'v'})
            QVERIFY2(!titles.contains(button), qPrintable(QString(button)));
        for (const char *command : {"Messages…", "Options…", "Exit", "Stamp patch", "Save patch",
                 "Edit in the Nord Modular Editor", "Undo last batch…", "Keep modification times", "Stamp date…",
                 "All patches", "Only patches without the stamp", "Only patches with an earlier year", "About KoRvel…"})
            QVERIFY2(commands.contains(QString::fromUtf8(command)), command);
    }

    // The list's filters, chosen by keyboard from the menu: the toggle beside the filter box follows.
    void listFiltersByKeyboard_data()
    {
        QTest::addColumn<char>("key");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("toggle");
        const QString held = QString::fromStdString(kLongHeld);
        const QString old = QString::fromStdString(kLongOld);
        const QString plain = QString::fromStdString(kPlain);
        QTest::newRow("without the stamp") << 'w' << QStringList{plain} << true;
        QTest::newRow("earlier year") << 'e' << QStringList{old} << false;
        QTest::newRow("all") << 'a' << QStringList{plain, held, old} << false;
    }

    void listFiltersByKeyboard()
    {
        QFETCH(char, key);
        QFETCH(QStringList, listed);
        QFETCH(bool, toggle);
        QTRY_COMPARE(mark(kLongOld), int(State::EarlierYear));
        QTRY_COMPARE(mark(kLongHeld), int(State::Held));
        // From another filter, so that the choice changes something.
        chooseFromMenu(Qt::Key_L, key == 'a' ? 'w' : 'a');
        chooseFromMenu(Qt::Key_L, key);
        QTRY_COMPARE(listedNames(), listed);
        QCOMPARE(child<QToolButton>(m_form, "ButtonOnlyUnstamped")->isChecked(), toggle);
    }

    // Stamp, Save and "Keep modification times" by keyboard; "Undo last batch…" offers the save.
    void patchCommandsByKeyboard()
    {
        clickFile(QString::fromStdString(kPlain));
        chooseFromMenu(Qt::Key_P, 's');
        QCOMPARE(notesLines(), (korvel::LineList{"own plain", "\xA9 " + kThisYear + " me"}));
        QVERIFY(m_form->notes().modified());
        chooseFromMenu(Qt::Key_P, 'v');
        QTRY_VERIFY(!m_form->notes().modified());
        QVERIFY(testsupport::readBytes(bank(kPlain)).find("\xA9 " + kThisYear + " me") != std::string::npos);

        QVERIFY(!m_form->batchUndo()->keepTimes());
        chooseFromMenu(Qt::Key_P, 'k');
        QVERIFY(m_form->batchUndo()->keepTimes());

        const QString text = testsupport::answerMessageBox(
            [this] { chooseFromMenu(Qt::Key_P, 'u'); }, [](QMessageBox *box) { box->reject(); });
        QVERIFY2(text.startsWith(QStringLiteral("Undo the save of ")), qPrintable(text));
    }

    // The stamp date: today's at first, as the menu bar says; a date picked in its dialog is what
    // stamps and marks use from then on, and the bar says so.
    void stampDateIsPickedAndShown()
    {
        auto *label = child<QLabel>(m_form, "LabelStampDate");
        QVERIFY2(label->text().startsWith(QStringLiteral("Stamp date: today (")), qPrintable(label->text()));
        QVERIFY(label->isVisible());
        QTRY_COMPARE(mark(kLongOld), int(State::EarlierYear));
        whileModal([this] { chooseFromMenu(Qt::Key_P, 'd'); },
            [](QDialog *dialog) {
                QCOMPARE(dialog->objectName(), QStringLiteral("StampDateDialog"));
                child<QDateEdit>(dialog, "DateEdit")->setDate(QDate(2020, 5, 6));
                QVERIFY(child<QRadioButton>(dialog, "RadioPicked")->isChecked());
                dialog->accept();
            });
        QCOMPARE(label->text(), QStringLiteral("Stamp date: 2020-05-06"));
        QCOMPARE(m_form->notes().stampDate(), std::string("2020-05-06"));
        // The patch stamped in 2020 holds the message of that date now.
        QTRY_COMPARE(mark(kLongOld), int(State::Held));
        clickFile(QString::fromStdString(kPlain));
        m_form->StampNotes();
        QCOMPARE(notesLines().back(), std::string("\xA9 2020 me"));

        // Today again.
        whileModal([this] { chooseFromMenu(Qt::Key_P, 'd'); },
            [](QDialog *dialog) {
                child<QRadioButton>(dialog, "RadioToday")->setChecked(true);
                dialog->accept();
            });
        QVERIFY(label->text().startsWith(QStringLiteral("Stamp date: today (")));
        QTRY_COMPARE(mark(kLongOld), int(State::EarlierYear));
    }

    // A SOURCE_DATE_EPOCH that gives no date is said once, as the window first shows; the window then
    // marks and stamps with today's date, as its menu bar says, and nothing raises through Qt.
    void malformedSourceDateEpochFallsBackToToday()
    {
        m_form.reset();
        const QByteArray epoch = qgetenv("SOURCE_DATE_EPOCH");
        QStringList errors;
        const auto restore = qScopeGuard([&] {
            m_form.reset();
            if (epoch.isNull())
                qunsetenv("SOURCE_DATE_EPOCH");
            else
                qputenv("SOURCE_DATE_EPOCH", epoch);
            korvel::setErrorReporter({});
        });
        qputenv("SOURCE_DATE_EPOCH", "tomorrow");
        korvel::setErrorReporter([&](const std::string &message) { errors << QString::fromStdString(message); });
        openWindow();
        m_form->setCurrentMessage("Mine", {"\xA9 {year} me"});
        m_form->SetPatchRoot(bank().toStdString());
        auto *label = child<QLabel>(m_form, "LabelStampDate");
        const QString prefix = QStringLiteral("Stamp date: today (");
        QVERIFY2(
            label->text().startsWith(prefix) && label->text().endsWith(QLatin1Char(')')), qPrintable(label->text()));
        const QString today = label->text().mid(prefix.size()).chopped(1);
        QVERIFY2(QDate::fromString(today, Qt::ISODate).isValid(), qPrintable(today));
        QTRY_COMPARE(errors,
            QStringList{"SOURCE_DATE_EPOCH is not a number of seconds since 1970: tomorrow.\nStamps are dated today ("
                + today + ") in its place; Patch > Stamp date\u2026 picks another date."});
        QTRY_COMPARE(mark(kLongHeld), int(State::Held));
        QTRY_COMPARE(mark(kLongOld), int(State::EarlierYear));
        clickFile(QString::fromStdString(kPlain));
        m_form->StampNotes();
        QCOMPARE(notesLines().back(), "\xA9 " + today.left(4).toStdString() + " me");
        whileModal([this] { chooseFromMenu(Qt::Key_P, 'd'); }, [](QDialog *dialog) { dialog->reject(); });
        QCOMPARE(errors.size(), 1);
    }

    // A summary with a very long failure reason and a very long path is no wider than the window at its
    // narrowest, at 8 and 14 points: the reason wraps (shortened in its middle past a few lines), the
    // path is shortened by folders left out in its middle, every line fits inside the box, and the
    // details hold both whole.
    void wideSummaryStaysInsideTheWindow_data()
    {
        QTest::addColumn<int>("points");
        for (const int points : {8, 14})
            QTest::addRow("%d points", points) << points;
    }

    void wideSummaryStaysInsideTheWindow()
    {
        QFETCH(int, points);
        const QFont before = QApplication::font();
        const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        QFont font = before;
        font.setPointSize(points);
        QApplication::setFont(font);
        // The window at its narrowest.
        m_form->resize(m_form->minimumSize());
        QTRY_COMPARE(m_form->width(), m_form->minimumWidth());
        QString path;
        for (int i = 0; path.size() < 300; ++i)
            path += QStringLiteral("/bank_of_patches_number_%1").arg(i);
        path = path.left(296) + QStringLiteral(".pch");
        const QString reason = QStringLiteral("because the disk said no ").repeated(16);
        QCOMPARE(path.size(), 300);
        QCOMPARE(reason.size(), 400);
        // A name too long for any line.
        const QString name = QString(200, QLatin1Char('x')) + QStringLiteral(".pch");
        const QStringList reasons{
            path + ": " + reason, path + ": File access denied", name + ": it is read-only (File access denied)"};
        QMessageBox *box = korvel::messageBox(
            QMessageBox::Warning, QStringLiteral("Stamped 1 patch, 3 failed:"), QMessageBox::Ok, m_form.get())
                               .release();
        box->setAttribute(Qt::WA_DeleteOnClose);
        korvel::showReasons(*box, reasons);
        box->open();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        const int window = m_form->frameGeometry().width();
        QVERIFY2(box->frameGeometry().width() <= window,
            qPrintable(QStringLiteral("%1 > %2").arg(box->frameGeometry().width()).arg(window)));
        QVERIFY(box->height() <= box->screen()->availableGeometry().height());
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            QVERIFY2(QRect(QPoint(), box->size()).contains(QRect(label->mapTo(box, QPoint()), label->size())),
                qPrintable(label->objectName()));
            if (label->wordWrap())
                QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->objectName()));
        }
        // Each path keeps its start and its end, shortened in its middle (by folders left out, where
        // those that stay fit); the long reason keeps its start and its end; the long name is
        // shortened in its middle.
        const QStringList shown = testsupport::shownReasons(box).split(QLatin1Char('\n'));
        QCOMPARE(shown.size(), 3);
        const QString start = path.left(12);
        const QString end = path.right(7);
        QVERIFY2(shown[0].startsWith(start) && shown[0].contains(end + ": " + reason.left(40))
                && shown[0].count(QStringLiteral("\u2026")) == 2
                && shown[0].trimmed().endsWith(reason.trimmed().right(40)),
            qPrintable(shown[0]));
        QVERIFY2(shown[1].startsWith(start) && shown[1].contains(QStringLiteral("\u2026"))
                && shown[1].endsWith(end + ": File access denied"),
            qPrintable(shown[1]));
        QVERIFY2(shown[2].startsWith(QStringLiteral("xxx")) && shown[2].contains(QStringLiteral("\u2026"))
                && shown[2].endsWith(QStringLiteral(".pch: it is read-only (File access denied)")),
            qPrintable(shown[2]));
        QCOMPARE(box->detailedText(), reasons.join(QLatin1Char('\n')));
        box->close();
    }

    // An error about a patch in a deep folder is no wider than the window either: its long path
    // wraps after its separators, whole, and no line is cut off.
    void errorWithALongPathStaysInsideTheWindow()
    {
        m_form->resize(m_form->minimumSize());
        QTRY_COMPARE(m_form->width(), m_form->minimumWidth());
        QString path;
        for (int i = 0; path.size() < 300; ++i)
            path += QStringLiteral("/bank_of_patches_number_%1").arg(i);
        const QString text = "Cannot save the notes of " + path
            + ".pch: it is read-only (File access denied). Give it write permission, then save again";
        QMessageBox *box = korvel::messageBox(QMessageBox::Critical, text, QMessageBox::Ok, m_form.get()).release();
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QVERIFY2(box->frameGeometry().width() <= m_form->frameGeometry().width(),
            qPrintable(
                QStringLiteral("%1 > %2").arg(box->frameGeometry().width()).arg(m_form->frameGeometry().width())));
        auto *label = child<QLabel>(box, "qt_msgbox_label");
        QVERIFY(label->minimumSizeHint().width() <= label->width());
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QCOMPARE(box->text(), text);
        box->close();
    }

    // Once a dialog closes, the window has the keyboard again, on the control that had it, also where
    // no window manager gives it back: About by its menu, then Edit messages by its button's key.
    void keyboardComesBackAfterADialog()
    {
        activate();
        fileList()->setFocus();
        whileModal([this] { chooseFromMenu(Qt::Key_H, 'a'); }, [](QDialog *dialog) { dialog->reject(); });
        QTRY_COMPARE(QApplication::activeWindow(), m_form.get());
        QCOMPARE(QApplication::focusWidget(), fileList());
        whileModal([this] { QTest::keyClick(m_form.get(), Qt::Key_M, Qt::AltModifier); },
            [](QDialog *dialog) { dialog->reject(); });
        QTRY_COMPARE(QApplication::activeWindow(), m_form.get());
        QCOMPARE(QApplication::focusWidget(), fileList());
    }

    // The empty notes box says what to do: choose a patch, or, with several chosen, what Stamp does.
    void notesHintSaysWhatToDo_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("hint");
        QTest::newRow("none") << QStringList() << "Choose a folder of patches, then a patch.";
        QTest::newRow("one") << QStringList{QString::fromStdString(kPlain)} << QString();
        QTest::newRow("two") << QStringList{QString::fromStdString(kPlain), QString::fromStdString(kLongHeld)}
                             << "Stamp patch stamps the 2 patches selected.";
    }

    void notesHintSaysWhatToDo()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QString, hint);
        for (const QString &name : chosen)
            clickFile(name, Qt::ControlModifier);
        QCOMPARE(notesBox()->placeholderText(), hint);
    }

    // The hint reads on a dark palette as on a light one, even where the palette's own colour for
    // hints nearly is the background.
    void hintReadsOnEveryPalette_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("text");
        QTest::newRow("light") << QColor(255, 255, 255) << QColor(0, 0, 0);
        QTest::newRow("dark") << QColor(30, 30, 30) << QColor(220, 220, 220);
    }

    void hintReadsOnEveryPalette()
    {
        QFETCH(QColor, base);
        QFETCH(QColor, text);
        const QPalette before = QApplication::palette();
        QPalette palette = before;
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::PlaceholderText, base.lighter(115));
        QApplication::setPalette(palette);
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        QTRY_VERIFY(
            std::abs(notesBox()->palette().color(QPalette::PlaceholderText).lightnessF() - base.lightnessF()) >= 0.3);
    }

    // At every font size, a folder's picture stays inside its row.
    void folderPicturesFitTheirRows_data()
    {
        QTest::addColumn<int>("points");
        for (int points : {8, 9, 14})
            QTest::addRow("%d pt", points) << points;
    }

    void folderPicturesFitTheirRows()
    {
        QFETCH(int, points);
        auto *folders = child<korvel::DirectoryListBox>(m_form, "DirectoryListBox");
        QFont font = folders->font();
        font.setPointSize(points);
        folders->setFont(font);
        const QModelIndex first = folders->model()->index(0, 0);
        QVERIFY(first.isValid());
        QStyleOptionViewItem option;
        option.initFrom(folders);
        option.widget = folders;
        // As the list lays out its items: its own picture size, or its style's.
        const int styled = folders->style()->pixelMetric(QStyle::PM_ListViewIconSize, nullptr, folders);
        option.decorationSize = folders->iconSize().isValid() ? folders->iconSize() : QSize(styled, styled);
        option.features |= QStyleOptionViewItem::HasDecoration;
        const QSize row = folders->itemDelegate()->sizeHint(option, first);
        // The row drawn in the middle of an image three rows high: nothing may land above or below it.
        QImage image(row.width() + 40, 3 * row.height(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        option.rect = QRect(QPoint(0, row.height()), row);
        {
            QPainter painter(&image);
            folders->itemDelegate()->paint(&painter, option, first);
        }
        for (int y = 0; y < image.height(); ++y) {
            if (y >= row.height() && y < 2 * row.height())
                continue;
            for (int x = 0; x < image.width(); ++x)
                QVERIFY2(image.pixelColor(x, y).alpha() == 0, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }

private:
    QString bank(const std::string &file = {}) const
    {
        return m_path + "/bank" + (file.empty() ? QString() : "/" + QString::fromStdString(file));
    }

    int rowOf(const std::string &name) const
    {
        const auto &names = fileList()->fileNames();
        const auto found = std::find(names.begin(), names.end(), name);
        return found == names.end() ? -1 : int(found - names.begin());
    }

    // A patch's mark; -1 when it is not listed or has none yet.
    int mark(const std::string &name) const
    {
        const int row = rowOf(name);
        const QVariant value =
            row < 0 ? QVariant() : fileList()->model()->index(row, 0).data(korvel::FileListModel::kMarkRole);
        return value.isValid() ? value.toInt() : -1;
    }

    QStringList listedNames() const
    {
        QStringList names;
        for (const std::string &name : fileList()->fileNames())
            names << QString::fromStdString(name);
        return names;
    }

    // Opens a menu of the bar with Alt and its key, as a user does, then chooses its item by key.
    void chooseFromMenu(Qt::Key menuKey, char itemKey)
    {
        activate();
        QTest::keyClick(m_form.get(), menuKey, Qt::AltModifier);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr);
        QTest::keyClick(menu, itemKey);
    }

    // Does `trigger` and acts on the first modal dialog that comes up.
    static void whileModal(const std::function<void()> &trigger, const std::function<void(QDialog *)> &act)
    {
        bool acted = false;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (acted || !dialog || !dialog->isVisible())
                return;
            acted = true;
            act(dialog);
        });
        poll.start();
        trigger();
        QTRY_VERIFY(acted);
    }
};

QTEST_MAIN(TestWindowFeatures)
#include "TestWindowFeatures.moc"
