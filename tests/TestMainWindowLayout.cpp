// The main window as the desktop shows it: whole at the desktop's font sizes, its place and size
// kept frame included, and what a new user meets first: the home folder, the notes box's hint, the
// first Down in the file list, the whole name of a file cut short.

#include "TestSupport.h"
#include "WidgetSupport.h"
#include "WindowTestFolder.h"

#include "gui/FormMain.h"
#include "gui/widgets/ColumnSplitter.h"
#include "gui/widgets/DirectoryListBox.h"
#include "gui/widgets/FileListBox.h"
#include "gui/widgets/SpeedButton.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <memory>

using korvel::TFormMain;
using testsupport::child;
using testsupport::crlf;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

const std::string kPatch = crlf({"[Header]", "[/Header]", "[Notes]", "notes", "[/Notes]"});
const QString kLongName = QStringLiteral("A patch with a name far too long for the column it is listed in.pch");

// The controls a user reads or works, by name, in the order in which they stand.
const char *const kControls[] = {"SpeedButtonSetCopyRight", "SpeedButton2", "SpeedButtonOptions", "SpeedButtonAbout",
    "SpeedButtonExit", "DriveComboBox", "DirectoryListBox", "FilterComboBox", "ButtonOnlyUnstamped", "FileListBox",
    "EditFileName", "MemoNotes", "SpeedButtonAppendCopyRight", "SpeedButtonSavePatch"};

// The size a control needs to show itself whole in its font; lists and the notes box only need some room.
QSize neededSize(const QWidget *control)
{
    if (const auto *button = qobject_cast<const korvel::SpeedButton *>(control))
        return {button->fittingWidth(), button->fittingHeight()};
    if (qobject_cast<const QComboBox *>(control) || qobject_cast<const QLineEdit *>(control))
        return {40, control->sizeHint().height()};
    if (qobject_cast<const QToolButton *>(control))
        return {16, 16};
    return {60, 3 * control->fontMetrics().lineSpacing()};
}

// What of the window's controls is cut short, sticks out of the window, or lies over another.
QStringList faultsOf(QWidget *window)
{
    QStringList faults;
    const QRect inside = window->rect();
    std::vector<std::pair<QString, QRect>> places;
    for (const char *name : kControls) {
        const auto *control = child<QWidget>(window, name);
        const QRect place(control->mapTo(window, QPoint()), control->size());
        const QSize need = neededSize(control);
        if (place.width() < need.width() || place.height() < need.height())
            faults << QStringLiteral("%1 is %2x%3, needs %4x%5")
                          .arg(name)
                          .arg(place.width())
                          .arg(place.height())
                          .arg(need.width())
                          .arg(need.height());
        if (!inside.contains(place))
            faults << QString::fromLatin1(name) + " sticks out of the window";
        for (const auto &[other, otherPlace] : places) {
            if (place.intersects(otherPlace))
                faults << QString::fromLatin1(name) + " lies over " + other;
        }
        places.emplace_back(QString::fromLatin1(name), place);
    }
    return faults;
}

} // namespace

class TestMainWindowLayout final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_folder.reset(new testsupport::WindowTestFolder);
        QVERIFY(m_folder->isValid());
        m_path = m_folder->path();
        m_font = QApplication::font();
    }

    void cleanup()
    {
        m_form.reset();
        QApplication::setFont(m_font);
        if (m_folder)
            QCOMPARE(m_folder->errors(), QStringList());
        m_folder.reset();
    }

    // At the desktop's font, small or large, every control of the window shows whole, inside the
    // window and clear of the others, in the arrangement designed: at the size a user left, at the
    // smallest size the window takes, and large.
    void wholeAtEveryFontSize_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<QSize>("size");
        for (int points : {8, 11, 14}) {
            QTest::addRow("%d pt, designed", points) << points << QSize(640, 480);
            QTest::addRow("%d pt, smallest", points) << points << QSize(0, 0);
            QTest::addRow("%d pt, large", points) << points << QSize(1400, 900);
        }
    }

    void wholeAtEveryFontSize()
    {
        QFETCH(int, points);
        QFETCH(QSize, size);
        QFont font = m_font;
        font.setPointSize(points);
        QApplication::setFont(font);
        showWindow();
        QCOMPARE(m_form->font().pointSize(), points);
        // A first start's window is large enough for the filter box to show its entries whole.
        const auto *filter = child<QComboBox>(m_form, "FilterComboBox");
        QVERIFY2(filter->width() >= filter->sizeHint().width(), qPrintable(QString::number(filter->width())));
        QCOMPARE(faultsOf(m_form.get()), QStringList());
        m_form->resize(size);
        const QSize expected = size.expandedTo(m_form->minimumSize());
        // The menu bar along the top, the rest below it.
        QTRY_COMPARE(m_form->size(), expected);
        const int menu = m_form->menuBar()->height();
        QTRY_COMPARE(m_form->centralWidget()->geometry(), QRect(0, menu, expected.width(), expected.height() - menu));
        QCOMPARE(faultsOf(m_form.get()), QStringList());

        // The arrangement: the buttons along the top in their order, the three columns side by side
        // below it, the notes' buttons under the notes.
        const auto right = [this](const char *name) {
            const QWidget *control = child<QWidget>(m_form, name);
            return control->mapTo(m_form.get(), QPoint(control->width(), 0)).x();
        };
        const auto left = [this](
                              const char *name) { return child<QWidget>(m_form, name)->mapTo(m_form.get(), QPoint()); };
        QCOMPARE(left("SpeedButtonSetCopyRight").x(), 1);
        QVERIFY(left("SpeedButton2").x() >= 273);
        QVERIFY(left("SpeedButtonOptions").x() > right("SpeedButton2"));
        QCOMPARE(right("SpeedButtonExit"), m_form->width());
        QVERIFY(left("FilterComboBox").x() > right("DriveComboBox"));
        QVERIFY(left("EditFileName").x() > right("ButtonOnlyUnstamped"));
        QCOMPARE(left("DriveComboBox").y(), left("EditFileName").y());
        QVERIFY(left("SpeedButtonAppendCopyRight").y() > left("MemoNotes").y());
    }

    // With nothing stored the browser starts in the home folder, and the empty notes box says what to
    // do; the hint goes once a patch's notes show.
    void firstStartAtHomeWithAHint()
    {
        QVERIFY(QDir(m_path).mkpath("home/patches"));
        writeBytes(m_path + "/home/a.pch", kPatch);
        qputenv("HOME", QFile::encodeName(m_path + "/home"));
        showWindow();
        QCOMPARE(
            child<korvel::DirectoryListBox>(m_form, "DirectoryListBox")->directory(), (m_path + "/home").toStdString());
        auto *notes = child<QPlainTextEdit>(m_form, "MemoNotes");
        QCOMPARE(notes->toPlainText(), QString());
        QCOMPARE(notes->placeholderText(), QStringLiteral("Choose a folder of patches, then a patch."));
        // on one line
        QVERIFY(notes->viewport()->width() > notes->fontMetrics().horizontalAdvance(notes->placeholderText())
                + 2 * notes->document()->documentMargin());
        QVERIFY(testsupport::clickFileItem(child<korvel::FileListBox>(m_form, "FileListBox"), "a.pch"));
        QCOMPARE(notes->toPlainText(), QStringLiteral("notes"));
        QCOMPARE(notes->placeholderText(), QString());
        m_form.reset();
        QVERIFY(readBytes(m_path + "/config/korvel.INI").find("PatchRoot=" + (m_path + "/home").toStdString() + "\r\n")
            != std::string::npos);
    }

    // After a folder is read the focus frame rests on the first patch with nothing selected: the first
    // Down selects that patch, the next one the patch after it.
    void firstDownSelectsTheFirstPatch()
    {
        for (const char *name : {"a.pch", "b.pch", "c.pch"})
            writeBytes(m_path + "/" + name, kPatch);
        showWindow();
        auto *list = child<korvel::FileListBox>(m_form, "FileListBox");
        list->setFocus();
        QCOMPARE(list->FileName(), std::string());
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->FileName(), (m_path + "/a.pch").toStdString());
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QStringLiteral("notes"));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->FileName(), (m_path + "/b.pch").toStdString());
        QCOMPARE(list->SelCount(), 1);
    }

    // A name that its column cuts short shows whole as the row's tooltip; a name shown whole has none.
    void cutNameShowsWholeAsTooltip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tip");
        QTest::newRow("cut short") << kLongName << true;
        QTest::newRow("whole") << QStringLiteral("a.pch") << false;
    }

    void cutNameShowsWholeAsTooltip()
    {
        QFETCH(QString, name);
        QFETCH(bool, tip);
        writeBytes(m_path + "/" + name, kPatch);
        showWindow();
        auto *list = child<korvel::FileListBox>(m_form, "FileListBox");
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        if (tip)
            QTRY_COMPARE(QToolTip::text(), name);
        else
            QVERIFY(!QToolTip::isVisible() || QToolTip::text() != name);
    }

    // The stored Left, Top, Width and Height are the whole window's, frame included: they come back
    // as the window's frame geometry and are written back as they came.
    void storedPlaceIsTheWholeWindow()
    {
        const QString ini = m_path + "/config/korvel.INI";
        writeBytes(ini, crlf({"[Settings]", "Left=50", "Top=60", "Width=700", "Height=500"}));
        showWindow();
        QTRY_COMPARE(m_form->frameGeometry(), QRect(50, 60, 700, 500));
        QCOMPARE(m_form->settings().width, 700);
        m_form.reset();
        const std::string saved = readBytes(ini);
        for (const char *line : {"Left=50\r\n", "Top=60\r\n", "Width=700\r\n", "Height=500\r\n"})
            QVERIFY2(saved.find(line) != std::string::npos, saved.c_str());
    }

    // The notes box shows both scroll bars always; the bars between the columns are 3 pixels wide
    // in the palette's colour for frames.
    void notesScrollBarsAndColumnBars()
    {
        showWindow();
        auto *notes = child<QPlainTextEdit>(m_form, "MemoNotes");
        QVERIFY(notes->horizontalScrollBar()->isVisible());
        QVERIFY(notes->verticalScrollBar()->isVisible());
        auto *columns = child<korvel::ColumnSplitter>(m_form, "PanelBottom");
        for (int bar : {1, 2}) {
            QSplitterHandle *handle = columns->handle(bar);
            // Qt widens the handle's grip beyond what it shows.
            QCOMPARE(handle->contentsRect().width(), 3);
            const QImage image = handle->grab().toImage();
            for (int x = handle->contentsRect().left(); x <= handle->contentsRect().right(); ++x)
                QCOMPARE(image.pixelColor(x, image.height() / 2).rgb(), columns->palette().color(QPalette::Mid).rgb());
        }
    }

private:
    void showWindow()
    {
        m_form.reset(new TFormMain);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    std::unique_ptr<testsupport::WindowTestFolder> m_folder;
    QString m_path;
    QFont m_font;
    std::unique_ptr<TFormMain> m_form;
};

QTEST_MAIN(TestMainWindowLayout)
#include "TestMainWindowLayout.moc"
