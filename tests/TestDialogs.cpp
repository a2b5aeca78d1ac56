// Every dialog as the desktop shows it: laid out whole at the desktop's font sizes, opened in the
// middle of the main window; the progress window's counts; the keys of the question boxes; the
// pictures of the buttons on a dark palette and at a high pixel ratio.

#include "WidgetSupport.h"

#include "core/config/ConfigFile.h"
#include "gui/FormAbout.h"
#include "gui/FormClaviaParams.h"
#include "gui/FormCopyright.h"
#include "gui/FormName.h"
#include "gui/StampProgressDialog.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/MessageBoxes.h"
#include "gui/widgets/Pictures.h"
#include "gui/widgets/SpeedButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using testsupport::child;
using testsupport::darkPalette;

namespace {

// The dialogs by the names the tests give them, each made as the program makes it.
std::unique_ptr<QDialog> makeDialog(const QString &kind, QWidget *parent)
{
    if (kind == "messages")
        return std::make_unique<korvel::TFormCopyright>(parent);
    if (kind == "name")
        return std::make_unique<korvel::TFormName>(parent);
    if (kind == "options")
        return std::make_unique<korvel::TFormClaviaParams>(parent);
    if (kind == "about")
        return std::make_unique<korvel::TFormAbout>(parent);
    if (kind == "progress")
        return std::make_unique<korvel::StampProgressDialog>(QStringLiteral("Stamping 37 patches"), parent);
    return korvel::saveQuestionBox(parent, QStringLiteral("Save the lines of the message \"Copyright 2026\"?"));
}

const QStringList kDialogs{"messages", "name", "options", "about", "progress", "save question"};

// The controls a user reads or works: whatever is not only a container.
bool isControl(const QWidget *widget)
{
    return qobject_cast<const QLabel *>(widget) || qobject_cast<const QAbstractButton *>(widget)
        || qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QProgressBar *>(widget)
        || widget->objectName() == "ImageLogo";
}

// The size a control needs to show itself whole in its font.
QSize neededSize(const QWidget *control)
{
    if (const auto *button = qobject_cast<const korvel::SpeedButton *>(control))
        return {button->fittingWidth(), button->fittingHeight()};
    if (const auto *label = qobject_cast<const QLabel *>(control); label && label->wordWrap())
        return {0, label->heightForWidth(label->width())};
    if (qobject_cast<const QLabel *>(control) || qobject_cast<const QAbstractButton *>(control))
        return control->sizeHint();
    if (qobject_cast<const QLineEdit *>(control) || qobject_cast<const QComboBox *>(control))
        return {control->minimumSizeHint().width(), control->sizeHint().height()};
    return control->minimumSizeHint();
}

// What of a window's controls is cut short, sticks out of its panel, or lies over another control.
QStringList faultsOf(QWidget *window)
{
    QStringList faults;
    QList<QWidget *> controls;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->isVisibleTo(window) && widget->window() == window && isControl(widget)
            && !isControl(widget->parentWidget()))
            controls << widget;
    }
    for (QWidget *control : controls) {
        const QString name = control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className())
                                                             : control->objectName();
        const QSize need = neededSize(control);
        if (control->width() < need.width() || control->height() < need.height())
            faults << QStringLiteral("%1 is %2x%3, needs %4x%5")
                          .arg(name)
                          .arg(control->width())
                          .arg(control->height())
                          .arg(need.width())
                          .arg(need.height());
        if (!control->parentWidget()->rect().contains(control->geometry()))
            faults << name + " sticks out of its panel";
        const QRect place(control->mapTo(window, QPoint()), control->size());
        for (QWidget *other : controls) {
            if (other != control && other->objectName() < control->objectName()
                && place.intersects(QRect(other->mapTo(window, QPoint()), other->size())))
                faults << name + " lies over " + other->objectName();
        }
    }
    return faults;
}

// The share of a picture's outline (its drawn pixels next to undrawn ones) that stands out from the
// background in lightness: a picture whose outline does not vanishes into the background.
double outlineStandingOut(const QImage &image, const QColor &background)
{
    const auto drawn = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() && qAlpha(image.pixel(x, y)) >= 128;
    };
    int outline = 0, apart = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!drawn(x, y) || (drawn(x - 1, y) && drawn(x + 1, y) && drawn(x, y - 1) && drawn(x, y + 1)))
                continue;
            ++outline;
            if (std::abs(image.pixelColor(x, y).lightness() - background.lightness()) >= 60)
                ++apart;
        }
    }
    return outline == 0 ? 0 : double(apart) / outline;
}

} // namespace

class TestDialogs final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        korvel::setIniFileNameForTesting((m_dir->path() + "/korvel.INI").toStdString());
        m_errors.clear();
        korvel::setErrorReporter([this](const std::string &message) { m_errors << QString::fromStdString(message); });
        m_font = QApplication::font();
        m_palette = QApplication::palette();
    }

    void cleanup()
    {
        QApplication::setFont(m_font);
        QApplication::setPalette(m_palette);
        korvel::setErrorReporter({});
        korvel::setIniFileNameForTesting({});
        QCOMPARE(m_errors, QStringList());
    }

    // At the desktop's font, small or large, every dialog shows each control whole, inside its panel
    // and clear of the others; the messages dialog stays so at its smallest size, with no message in
    // the library.
    void wholeAtEveryFontSize_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("points");
        for (const QString &kind : kDialogs) {
            for (int points : {8, 11, 14})
                QTest::addRow("%s at %d pt", qPrintable(kind), points) << kind << points;
        }
    }

    void wholeAtEveryFontSize()
    {
        QFETCH(QString, kind);
        QFETCH(int, points);
        QFont font = m_font;
        font.setPointSize(points);
        QApplication::setFont(font);
        const auto dialog = makeDialog(kind, nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QCOMPARE(dialog->font().pointSize(), points);
        QCOMPARE(faultsOf(dialog.get()), QStringList());
        if (kind == "messages") {
            dialog->resize(dialog->minimumSize());
            QTRY_COMPARE(dialog->size(), dialog->minimumSize());
            QCOMPARE(faultsOf(dialog.get()), QStringList());
            // The bar keeps its arrangement: the buttons in a row, the list of names after them.
            int right = 0;
            for (const char *name :
                {"SpeedButtonOk", "SpeedButton1", "SpeedButtonAdd", "SpeedButtonRename", "SpeedButtonRemove"}) {
                QVERIFY2(child<QWidget>(dialog.get(), name)->x() >= right, name);
                right = child<QWidget>(dialog.get(), name)->geometry().right();
            }
            QVERIFY(child<QWidget>(dialog.get(), "ComboBoxSections")->x() > right);
        }
    }

    // Each dialog opens with its middle on the main window's, wherever that stands.
    void centredOnTheMainWindow_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString &kind : kDialogs)
            QTest::newRow(qPrintable(kind)) << kind;
    }

    void centredOnTheMainWindow()
    {
        QFETCH(QString, kind);
        QWidget main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const auto dialog = makeDialog(kind, &main);
        for (const QRect &at : {QRect(30, 40, 700, 500), QRect(300, 200, 900, 600)}) {
            main.setGeometry(at);
            dialog->open();
            QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
            const QPoint offset = dialog->frameGeometry().center() - main.frameGeometry().center();
            QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QString("%1,%2").arg(offset.x()).arg(offset.y())));
            if (auto *progress = qobject_cast<korvel::StampProgressDialog *>(dialog.get()))
                progress->finish();
            else
                dialog->done(0);
        }
    }

    // An error told before the main window shows (a stored folder gone, at start-up) waits for the
    // window and stands on it, not in the middle of the screen.
    void startUpErrorStandsOnTheWindow()
    {
        korvel::setErrorReporter({});
        QMainWindow main;
        main.setGeometry(QRect(300, 200, 700, 500));
        korvel::reportError("The folder /gone no longer exists.");
        QVERIFY(!QApplication::activeModalWidget());
        QWidget *owner = nullptr;
        QPoint offset;
        const QString text = testsupport::answerMessageBox([&] { main.show(); },
            [&](QMessageBox *box) {
                owner = box->parentWidget();
                QVERIFY(QTest::qWaitForWindowExposed(box));
                offset = box->frameGeometry().center() - main.frameGeometry().center();
                box->accept();
            });
        QCOMPARE(text, QStringLiteral("The folder /gone no longer exists."));
        QCOMPARE(owner, &main);
        QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QString("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    // Each phase counts its own total, and the headline names the same total; no count moves the bar
    // back, and after Cancel the bar stays in the phase at hand.
    void progressCountsOneTotalPerPhase()
    {
        korvel::StampProgressDialog progress(QStringLiteral("Stamping 37 patches with 'Copyright'"));
        progress.setMessageName(QStringLiteral("Copyright"));
        auto *bar = child<QProgressBar>(&progress, "ProgressBar");
        auto *headline = child<QLabel>(&progress, "LabelWhat");
        auto *status = child<QLabel>(&progress, "LabelStatus");
        const auto shows = [&](const QString &head, const QString &line, int value, int maximum) {
            return headline->text() == head && status->text() == line && bar->value() == value
                && bar->maximum() == maximum;
        };

        progress.setProgress(0, 5, 40);
        QVERIFY(shows("Reading 40 patches", "Reading patch 6 of 40", 5, 40));
        progress.setProgress(0, 3, 40); // late
        QVERIFY(shows("Reading 40 patches", "Reading patch 6 of 40", 5, 40));
        progress.setProgress(0, 40, 40);
        progress.setProgress(1, 0, 37);
        QVERIFY(shows("Stamping 37 patches with 'Copyright'", "Saving patch 1 of 37", 0, 37));
        progress.setProgress(0, 40, 40); // a phase left behind
        QVERIFY(shows("Stamping 37 patches with 'Copyright'", "Saving patch 1 of 37", 0, 37));
        progress.setProgress(1, 10, 37);

        QTest::keyClick(&progress, Qt::Key_Escape);
        QVERIFY(progress.cancelAsked());
        QCOMPARE(status->text(), QStringLiteral("Stopping after the patch at hand…"));
        progress.setProgress(1, 8, 37);
        QCOMPARE(bar->value(), 10);
        progress.setProgress(1, 11, 37); // the patch at hand is saved
        QCOMPARE(bar->value(), 11);
        QCOMPARE(status->text(), QStringLiteral("Stopping after the patch at hand…"));

        korvel::StampProgressDialog single(QStringLiteral("Stamping 1 patch"));
        single.setProgress(0, 0, 1);
        QCOMPARE(child<QLabel>(&single, "LabelWhat")->text(), QStringLiteral("Reading 1 patch"));
        single.setProgress(1, 0, 0); // nothing left to save
        QCOMPARE(child<QLabel>(&single, "LabelStatus")->text(), QStringLiteral("No patch to save"));
        QCOMPARE(child<QProgressBar>(&single, "ProgressBar")->value(), 1);

        // An undo says what it does, in its title too: it checks each patch against the journal, then
        // restores them.
        korvel::StampProgressDialog undo(QStringLiteral("Undoing the batch of 2026-03-14 10:15:02"));
        undo.setRun(korvel::StampProgressDialog::Run::Undo);
        QCOMPARE(undo.windowTitle(), QStringLiteral("Undo patches"));
        QCOMPARE(child<QLabel>(&undo, "LabelStatus")->text(), QStringLiteral("Checking the patches…"));
        undo.setProgress(0, 6, 3100);
        QCOMPARE(child<QLabel>(&undo, "LabelWhat")->text(), QStringLiteral("Checking 3100 patches"));
        QCOMPARE(child<QLabel>(&undo, "LabelStatus")->text(), QStringLiteral("Checking patch 7 of 3100"));
        undo.setProgress(1, 4, 3100);
        QCOMPARE(child<QLabel>(&undo, "LabelWhat")->text(), QStringLiteral("Restoring 3100 patches"));
        QCOMPARE(child<QLabel>(&undo, "LabelStatus")->text(), QStringLiteral("Restoring patch 5 of 3100"));
        QCOMPARE(single.windowTitle(), QStringLiteral("Stamp patches"));
        korvel::StampProgressDialog nothing(QStringLiteral("Undoing the save of 2026-03-14 10:15:02"));
        nothing.setRun(korvel::StampProgressDialog::Run::Undo);
        nothing.setProgress(1, 0, 0);
        QCOMPARE(child<QLabel>(&nothing, "LabelStatus")->text(), QStringLiteral("No patch to restore"));
    }

    // The question about unsaved work is answered by Alt and a letter: Save, Discard, Cancel; Enter
    // saves and Esc cancels.
    void saveQuestionHasAccessKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("answer");
        QTest::newRow("Alt+S") << int(Qt::Key_S) << int(Qt::AltModifier) << int(QMessageBox::Save);
        QTest::newRow("Alt+D") << int(Qt::Key_D) << int(Qt::AltModifier) << int(QMessageBox::Discard);
        QTest::newRow("Alt+C") << int(Qt::Key_C) << int(Qt::AltModifier) << int(QMessageBox::Cancel);
        QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << int(QMessageBox::Save);
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 0 << int(QMessageBox::Cancel);
    }

    void saveQuestionHasAccessKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, answer);
        const auto box = korvel::saveQuestionBox(nullptr, QStringLiteral("Save the notes of a.pch?"));
        QStringList captions;
        for (QAbstractButton *button : box->buttons())
            captions << button->text();
        captions.sort();
        QCOMPARE(captions, (QStringList{"&Cancel", "&Discard", "&Save"}));
        int result = -1;
        QObject::connect(box.get(), &QMessageBox::finished, box.get(), [&](int code) { result = code; });
        box->open();
        QVERIFY(QTest::qWaitForWindowActive(box.get()));
        QTest::keyClick(box.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(result, answer);
    }

    // Every picture stands out from a dark palette's window colour as from a light one's, and is
    // drawn at the pixel ratio asked for.
    void picturesStandOutOnAnyPalette_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("dark");
        for (int which = 0; which <= int(korvel::Picture::Remove); ++which) {
            QTest::addRow("picture %d, light", which) << which << false;
            QTest::addRow("picture %d, dark", which) << which << true;
        }
    }

    void picturesStandOutOnAnyPalette()
    {
        QFETCH(int, which);
        QFETCH(bool, dark);
        if (dark)
            QApplication::setPalette(darkPalette());
        const QColor background = QApplication::palette().color(QPalette::Window);
        const QPixmap pixmap = korvel::picture(korvel::Picture(which)).pixmap(QSize(16, 16), 2.0);
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        QCOMPARE(pixmap.size(), QSize(32, 32));
        const double share = outlineStandingOut(pixmap.toImage(), background);
        QVERIFY2(share >= 0.5, qPrintable(QString::number(share)));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_errors;
    QFont m_font;
    QPalette m_palette;
};

QTEST_MAIN(TestDialogs)
#include "TestDialogs.moc"
