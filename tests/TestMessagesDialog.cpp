// The messages dialog and the name dialog as a user meets them from the main window: the library
// loaded at the first showing, picking, adding and removing messages, Close against the close box,
// the caption following the selection, and the stamp lines reaching a patch.

#include "TestSupport.h"
#include "WidgetSupport.h"

#include "core/config/ConfigFile.h"
#include "core/config/IniFile.h"
#include "core/config/MessageLibrary.h"
#include "core/io/InOutError.h"
#include "gui/FormCopyright.h"
#include "gui/FormMain.h"
#include "gui/FormName.h"
#include "gui/widgets/EditorLines.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/FileListBox.h"
#include "gui/widgets/MessageBoxes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <functional>

using testsupport::child;

Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

using korvel::LineList;
using korvel::SaveAnswer;
using korvel::TFormCopyright;
using korvel::TFormMain;
using korvel::TFormName;
using testsupport::crlf;
using testsupport::readBytes;
using testsupport::shownCaption;
using testsupport::writeBytes;

namespace {

// Three messages, the second one selected.
const std::string kThreeMessages = crlf(
    {"[Settings]", "NotesCount=3", "CurrentNotes=1", "[Notes0]", "Name=First", "Count=1", "L0=first line", "[Notes1]",
        "Name=Middle", "Count=2", "L0=middle 1", "L1=middle 2", "[Notes2]", "Name=Last", "Count=1", "L0=last line"});

const char kTitle[] = " | KoRvel - patch stamper | ";

QStringList comboItems(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

QStringList names(const korvel::MessageLibrary &library)
{
    QStringList result;
    for (const auto &name : library.Names)
        result << QString::fromStdString(name);
    return result;
}

} // namespace

class TestMessagesDialog final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_path = QDir(m_dir->path()).canonicalPath();
        m_ini = m_path + "/korvel.INI";
        korvel::setIniFileNameForTesting(m_ini.toStdString());
        m_errors.clear();
        korvel::setErrorReporter([this](const std::string &message) { m_errors << QString::fromStdString(message); });
        // Remove is asked for and goes on unless a test answers otherwise.
        korvel::setGoOnAnswererForTesting([](const QString &) { return true; });
        // The messages dialog comes with the main window's first showing; a name dialog of its own
        // serves the tests of that dialog alone.
        m_startDir = QDir::currentPath();
        // The browser starts in the home folder: the folder the test runs in, where it stays.
        m_home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_startDir));
        m_form.reset(new TFormMain);
        m_name.reset(new TFormName);
    }

    void cleanup()
    {
        // The end of the run: the window's messages dialog goes first and saves the library.
        m_name.reset();
        m_form.reset();
        QDir::setCurrent(m_startDir);
        qputenv("HOME", m_home);
        korvel::setGoOnAnswererForTesting({});
        korvel::setErrorReporter({});
        korvel::setIniFileNameForTesting({});
    }

    void firstRunWithoutFile()
    {
        start();
        TFormCopyright *dialog = messagesDialog();
        QVERIFY(dialog);
        QCOMPARE(child<QComboBox>(dialog, "ComboBoxSections")->count(), 0);
        QCOMPARE(child<QComboBox>(dialog, "ComboBoxSections")->currentIndex(), -1);
        QCOMPARE(child<QPlainTextEdit>(dialog, "Memo1")->toPlainText(), QString()); // the designed text is gone
        QCOMPARE(m_form->notes().messageName(), std::string());
        QCOMPARE(shownCaption(m_form.get()), QString(kTitle) + "*.pch");

        // With no message the box says how to start and takes no typing, so nothing typed is lost;
        // what acts on a message is out of reach, New is where the focus is. Close still saves.
        edit([](TFormCopyright *d) {
            auto *memo = child<QPlainTextEdit>(d, "Memo1");
            QVERIFY(memo->isReadOnly());
            QCOMPARE(memo->placeholderText(), QStringLiteral("Add a message with New to write its lines"));
            QTRY_COMPARE(QApplication::focusWidget(), child<QToolButton>(d, "SpeedButtonAdd"));
            QTest::keyClicks(memo, QStringLiteral("typed"));
            QCOMPARE(memo->toPlainText(), QString());
            for (const char *name : {"SpeedButton1", "SpeedButtonRename", "SpeedButtonRemove"})
                QVERIFY2(!child<QToolButton>(d, name)->isEnabled(), name);
            QVERIFY(child<QToolButton>(d, "SpeedButtonAdd")->isEnabled());
            child<QToolButton>(d, "SpeedButtonOk")->click();
        });
        QCOMPARE(m_form->notes().message().lines(), LineList());
        QCOMPARE(m_form->notes().messageName(), std::string());
        QCOMPARE(dialog->library().Count(), std::size_t(0));
        QCOMPARE(readBytes(m_ini), crlf({"[Settings]", "NotesCount=0", "CurrentNotes=-1"}));
        QCOMPARE(m_errors, QStringList());
    }

    // Picking another message or adding one while the shown message's lines are edited asks first:
    // Save stores and saves them, Discard drops them, Cancel stays on the edited message.
    void changingTheSelectionAsks_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("shown");
        const std::pair<const char *, SaveAnswer> answers[] = {
            {"Save", SaveAnswer::Save}, {"Discard", SaveAnswer::Discard}};
        for (const auto &[name, answer] : answers) {
            QTest::addRow("pick another, %s", name)
                << "pick" << int(answer) << QStringList{"First", "Middle", "Last"} << 2 << "last line";
            QTest::addRow("add, %s", name)
                << "add" << int(answer) << QStringList{"First", "Middle", "Last", "Added"} << 3 << "";
        }
        QTest::newRow("pick another, Cancel")
            << "pick" << int(SaveAnswer::Cancel) << QStringList{"First", "Middle", "Last"} << 1
            << "middle 1\nmiddle 2 edited";
        QTest::newRow("add, Cancel") << "add" << int(SaveAnswer::Cancel) << QStringList{"First", "Middle", "Last"} << 1
                                     << "middle 1\nmiddle 2 edited";
    }

    void changingTheSelectionAsks()
    {
        QFETCH(QString, how);
        QFETCH(int, answer);
        QFETCH(QStringList, items);
        QFETCH(int, selected);
        QFETCH(QString, shown);
        writeBytes(m_ini, kThreeMessages);
        start();
        QStringList questions;
        korvel::setSaveAnswererForTesting([&](const QString &question) {
            questions << question;
            return SaveAnswer(answer);
        });
        edit([&](TFormCopyright *d) {
            QTest::keyClick(child<QPlainTextEdit>(d, "Memo1"), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(child<QPlainTextEdit>(d, "Memo1"), QStringLiteral(" edited"));
            if (how == "pick") {
                QTest::keyClick(child<QComboBox>(d, "ComboBoxSections"), Qt::Key_Down);
            } else {
                // After Cancel no name is asked for.
                if (SaveAnswer(answer) != SaveAnswer::Cancel) {
                    answerName([](TFormName *n) {
                        QTest::keyClicks(child<QLineEdit>(n, "EditName"), QStringLiteral("Added"));
                        child<QToolButton>(n, "SpeedButtonOk")->click();
                    });
                }
                child<QToolButton>(d, "SpeedButtonAdd")->click();
            }
            QCOMPARE(questions, QStringList{"Save the lines of the message \"Middle\"?"});
            QCOMPARE(comboItems(child<QComboBox>(d, "ComboBoxSections")), items);
            QCOMPARE(child<QComboBox>(d, "ComboBoxSections")->currentIndex(), selected);
            QCOMPARE(child<QPlainTextEdit>(d, "Memo1")->toPlainText(), shown);
            QTRY_COMPARE(m_form->notes().messageName(), items[selected].toStdString());
            if (SaveAnswer(answer) == SaveAnswer::Cancel)
                child<QToolButton>(d, "SpeedButtonOk")->click();
        });
        const LineList middle = SaveAnswer(answer) == SaveAnswer::Discard ? LineList{"middle 1", "middle 2"}
                                                                          : LineList{"middle 1", "middle 2 edited"};
        QCOMPARE(messagesDialog()->library().Notes.Items(1), middle);
        QCOMPARE(korvel::LoadMessages(m_ini.toStdString()).Notes.Items(1), middle);
        QCOMPARE(m_errors, QStringList());
        korvel::setSaveAnswererForTesting({});
    }

    // The name dialog's answer is the name its box shows, and OK (button or Enter) works only on a
    // name that is not blank; Enter and Esc count only without Shift, Ctrl or Alt.
    void nameDialogAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("name");
        QTest::newRow("Ok without a name does nothing") << "ok" << 2 << "";
        QTest::newRow("Enter without a name does nothing") << "enter" << 2 << "";
        QTest::newRow("Enter on a blank name does nothing") << "blank enter" << 2 << "   ";
        QTest::newRow("typed, Enter") << "type enter" << 1 << "Mine \u00A9";
        QTest::newRow("typed, Ok") << "type ok" << 1 << " Mine ";
        QTest::newRow("Esc") << "esc" << 2 << "";
        QTest::newRow("Cancel") << "cancel" << 2 << "";
        QTest::newRow("close box") << "close" << 2 << "";
        QTest::newRow("Shift+Enter keeps it open") << "shift enter" << 1 << "x";
        QTest::newRow("Ctrl+Enter keeps it open") << "ctrl enter" << 1 << "x";
        QTest::newRow("Shift+Esc keeps it open") << "shift esc" << 2 << "x";
        QTest::newRow("Alt+Esc keeps it open") << "alt esc" << 2 << "x";
    }

    void nameDialogAnswers()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        QFETCH(QString, name);
        bool stayedOpen = false;
        answerName([&](TFormName *n) {
            QCOMPARE(child<QLineEdit>(n, "EditName")->text(), QString());
            QVERIFY(!child<QToolButton>(n, "SpeedButtonOk")->isEnabled());
            const auto modifier = how.startsWith("shift") ? Qt::ShiftModifier
                : how.startsWith("ctrl")                  ? Qt::ControlModifier
                : how.startsWith("alt")                   ? Qt::AltModifier
                                                          : Qt::NoModifier;
            if (modifier != Qt::NoModifier) {
                QTest::keyClicks(child<QLineEdit>(n, "EditName"), name);
                const auto key = how.endsWith("enter") ? Qt::Key_Return : Qt::Key_Escape;
                QTest::keyClick(child<QLineEdit>(n, "EditName"), key, modifier);
                stayedOpen = n->isVisible();
                QTest::keyClick(child<QLineEdit>(n, "EditName"), key);
            } else if (how == "ok" || how == "enter" || how == "blank enter") {
                QTest::keyClicks(child<QLineEdit>(n, "EditName"), name);
                QVERIFY(!child<QToolButton>(n, "SpeedButtonOk")->isEnabled());
                if (how == "ok")
                    child<QToolButton>(n, "SpeedButtonOk")->click();
                else
                    QTest::keyClick(child<QLineEdit>(n, "EditName"), Qt::Key_Enter, Qt::KeypadModifier);
                stayedOpen = n->isVisible();
                n->close();
            } else if (how.startsWith("type")) {
                QTest::keyClicks(child<QLineEdit>(n, "EditName"), name);
                QVERIFY(child<QToolButton>(n, "SpeedButtonOk")->isEnabled());
                if (how == "type ok")
                    child<QToolButton>(n, "SpeedButtonOk")->click();
                else
                    QTest::keyClick(child<QLineEdit>(n, "EditName"), Qt::Key_Return);
            } else if (how == "esc") {
                QTest::keyClick(child<QLineEdit>(n, "EditName"), Qt::Key_Escape);
            } else if (how == "cancel") {
                child<QToolButton>(n, "SpeedButtonCancel")->click();
            } else {
                n->close();
            }
        });
        QCOMPARE(m_name->exec(), result);
        if (how.startsWith("shift") || how.startsWith("ctrl") || how.startsWith("alt") || how.endsWith("enter")
            || how == "ok")
            QVERIFY(stayedOpen || how.startsWith("type"));
        QCOMPARE(m_name->NewName(), name);
        QCOMPARE(m_name->NewName(), child<QLineEdit>(m_name, "EditName")->text());
        QCOMPARE(m_errors, QStringList());
    }

    // Every use starts with an empty box: a name typed before, even one given up with Cancel, is
    // never offered again.
    void nameDialogStartsEmptyEachTime()
    {
        answerName([](TFormName *n) {
            QTest::keyClicks(child<QLineEdit>(n, "EditName"), QStringLiteral("Earlier"));
            child<QToolButton>(n, "SpeedButtonCancel")->click();
        });
        QCOMPARE(m_name->exec(), 2);
        answerName([](TFormName *n) {
            QCOMPARE(child<QLineEdit>(n, "EditName")->text(), QString());
            QVERIFY(!child<QToolButton>(n, "SpeedButtonOk")->isEnabled());
            QTest::keyClicks(child<QLineEdit>(n, "EditName"), QStringLiteral("Later"));
            child<QToolButton>(n, "SpeedButtonOk")->click();
        });
        QCOMPARE(m_name->exec(), 1);
        QCOMPARE(m_name->NewName(), QStringLiteral("Later"));
    }

    // Add through the dialogs: OK with a name adds an empty message and selects it, which becomes
    // the current one; Cancel adds nothing.
    void addThroughTheNameDialog_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("a name, Ok") << true;
        QTest::newRow("Cancel") << false;
    }

    void addThroughTheNameDialog()
    {
        QFETCH(bool, ok);
        writeBytes(m_ini, kThreeMessages);
        start();
        edit([&](TFormCopyright *d) {
            answerName([ok](TFormName *n) {
                QTest::keyClicks(child<QLineEdit>(n, "EditName"), QStringLiteral("New"));
                (ok ? child<QToolButton>(n, "SpeedButtonOk") : child<QToolButton>(n, "SpeedButtonCancel"))->click();
            });
            child<QToolButton>(d, "SpeedButtonAdd")->click();
            child<QToolButton>(d, "SpeedButtonOk")->click();
        });
        const korvel::MessageLibrary saved = korvel::LoadMessages(m_ini.toStdString());
        if (ok) {
            QCOMPARE(names(saved), (QStringList{"First", "Middle", "Last", "New"}));
            QCOMPARE(saved.Current, 3);
            QCOMPARE(m_form->notes().messageName(), std::string("New"));
            QCOMPARE(m_form->notes().message().lines(), LineList());
        } else {
            QCOMPARE(names(saved), (QStringList{"First", "Middle", "Last"}));
            QCOMPARE(saved.Current, 1);
            QCOMPARE(m_form->notes().messageName(), std::string("Middle"));
            QCOMPARE(m_form->notes().message().lines(), (LineList{"middle 1", "middle 2"}));
        }
        QCOMPARE(m_errors, QStringList());
    }

    // "New from a licence": each preset becomes a message named after it, its lines the holder's
    // notice, the licence with its SPDX identifier and its address; the name asked is offered again
    // next time, a second message of one licence gets a number, and Cancel adds nothing.
    void licencePresets()
    {
        writeBytes(m_ini, kThreeMessages);
        start();
        QStringList offered;
        edit([&](TFormCopyright *d) {
            auto *menu = child<QMenu>(d, "MenuLicences");
            QVERIFY(child<QToolButton>(d, "SpeedButtonLicence")->isEnabled());
            for (QAction *action : menu->actions())
                offered << action->text();
            const auto pick = [&](int preset, const QString &typed, bool ok) {
                answerInput([&](QInputDialog *input) {
                    offered << input->textValue();
                    if (!typed.isNull())
                        input->setTextValue(typed);
                    ok ? input->accept() : input->reject();
                });
                menu->actions().at(preset)->trigger();
            };
            pick(1, QStringLiteral("Ren\u00E9 Kuit"), true);
            QCOMPARE(child<QPlainTextEdit>(d, "Memo1")->toPlainText(),
                QStringLiteral(
                    "\u00A9 {year} Ren\u00E9 Kuit\nLicensed under Creative Commons Attribution-ShareAlike 4.0 "
                    "International (CC-BY-SA-4.0)\nhttps://creativecommons.org/licenses/by-sa/4.0/"));
            pick(1, QString(), true); // the name from before, as offered
            pick(4, QString(), false);
            pick(4, QString(), true);
            child<QToolButton>(d, "SpeedButtonOk")->click();
        });
        QCOMPARE(offered,
            (QStringList{"CC BY 4.0\u2026", "CC BY-SA 4.0\u2026", "CC BY-NC 4.0\u2026", "CC BY-NC-SA 4.0\u2026",
                "CC0 1.0\u2026", "", "Ren\u00E9 Kuit", "Ren\u00E9 Kuit", "Ren\u00E9 Kuit"}));
        const korvel::MessageLibrary saved = korvel::LoadMessages(m_ini.toStdString());
        QCOMPARE(names(saved), (QStringList{"First", "Middle", "Last", "CC BY-SA 4.0", "CC BY-SA 4.0 (2)", "CC0 1.0"}));
        QCOMPARE(saved.Notes.Items(4), saved.Notes.Items(3));
        QCOMPARE(saved.Notes.Items(3).front(), std::string("\xA9 {year} Ren\xE9 Kuit"));
        QCOMPARE(saved.Notes.Items(5),
            (LineList{"\xA9 {year} Ren\xE9 Kuit", "Dedicated to the public domain under CC0 1.0 Universal (CC0-1.0)",
                "https://creativecommons.org/publicdomain/zero/1.0/"}));
        QCOMPARE(saved.Current, 5);
        QCOMPARE(m_form->notes().messageName(), std::string("CC0 1.0"));
        QCOMPARE(m_errors, QStringList());
    }

    // Remove acts on the selected message wherever it stands, the first one included. The selection
    // goes to the message before it (the first when the first went), and its section leaves the file
    // at once; the rest of the file waits for the next save.
    void removeMessage_data()
    {
        QTest::addColumn<int>("removed");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the first") << 0 << QStringList{"Middle", "Last"} << 0 << "middle 1\nmiddle 2";
        QTest::newRow("a middle one") << 1 << QStringList{"First", "Last"} << 0 << "first line";
        QTest::newRow("the last") << 2 << QStringList{"First", "Middle"} << 1 << "middle 1\nmiddle 2";
    }

    void removeMessage()
    {
        QFETCH(int, removed);
        QFETCH(QStringList, left);
        QFETCH(int, selected);
        QFETCH(QString, shown);
        writeBytes(m_ini, kThreeMessages);
        start();
        edit([&](TFormCopyright *d) {
            child<QComboBox>(d, "ComboBoxSections")->setCurrentIndex(removed);
            emit child<QComboBox>(d, "ComboBoxSections")->activated(removed); // as the user picks it
            child<QToolButton>(d, "SpeedButtonRemove")->click();
            QCOMPARE(comboItems(child<QComboBox>(d, "ComboBoxSections")), left);
            QCOMPARE(d->library().Count(), std::size_t(2));
            QCOMPARE(child<QComboBox>(d, "ComboBoxSections")->currentIndex(), selected);
            QCOMPARE(child<QPlainTextEdit>(d, "Memo1")->toPlainText(), shown);
            QTRY_COMPARE(m_form->notes().messageName(), left[selected].toStdString());
            // Only the removed index's section is gone from the file so far.
            const std::string file = readBytes(m_ini);
            for (int i = 0; i < 3; ++i) {
                const std::string header = "[Notes" + std::to_string(i) + "]";
                QCOMPARE(file.find(header) == std::string::npos, i == removed);
            }
            QVERIFY(file.find("NotesCount=3") != std::string::npos);
            child<QToolButton>(d, "SpeedButtonOk")->click();
        });
        const korvel::MessageLibrary saved = korvel::LoadMessages(m_ini.toStdString());
        QCOMPARE(names(saved), left);
        QCOMPARE(saved.Current, selected);
        QCOMPARE(
            saved.Notes.Items(std::size_t(selected)), messagesDialog()->library().Notes.Items(std::size_t(selected)));
        QCOMPARE(m_errors, QStringList());
    }

    void removeTheOnlyMessageLeavesNothingSelected()
    {
        writeBytes(m_ini,
            crlf({"[Settings]", "NotesCount=1", "CurrentNotes=0", "[Notes0]", "Name=Only", "Count=1", "L0=only line"}));
        start();
        QCOMPARE(m_form->notes().messageName(), std::string("Only"));
        edit([&](TFormCopyright *d) {
            child<QToolButton>(d, "SpeedButtonRemove")->click();
            QCOMPARE(child<QComboBox>(d, "ComboBoxSections")->count(), 0);
            QCOMPARE(child<QComboBox>(d, "ComboBoxSections")->currentIndex(), -1);
            QCOMPARE(child<QPlainTextEdit>(d, "Memo1")->toPlainText(), QString());
            QTRY_COMPARE(m_form->notes().messageName(), std::string());
            child<QToolButton>(d, "SpeedButtonRemove")->click(); // nothing left: no effect, no error
            child<QToolButton>(d, "SpeedButtonOk")->click();
        });
        QCOMPARE(readBytes(m_ini), crlf({"[Settings]", "NotesCount=0", "CurrentNotes=-1"}));
        QCOMPARE(m_errors, QStringList());
    }

    // However the dialog is left, the message it shows selected becomes the current one: its name in
    // the caption, its stored lines as the stamp lines. Close stores and saves; Esc and the close box
    // ask about unsaved lines and stay open on Cancel.
    void leavingTheDialog_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("stored");
        QTest::newRow("Close") << "close" << -1 << true;
        for (const auto &[way, name] : {std::pair{"box", "close box"}, std::pair{"esc", "Esc"}}) {
            QTest::addRow("%s, Save", name) << way << int(SaveAnswer::Save) << true;
            QTest::addRow("%s, Discard", name) << way << int(SaveAnswer::Discard) << false;
            QTest::addRow("%s, Cancel", name) << way << int(SaveAnswer::Cancel) << false;
        }
    }

    void leavingTheDialog()
    {
        QFETCH(QString, how);
        QFETCH(int, answer);
        QFETCH(bool, stored);
        writeBytes(m_ini, kThreeMessages);
        start();
        QStringList questions;
        korvel::setSaveAnswererForTesting([&](const QString &question) {
            questions << question;
            return SaveAnswer(answer);
        });
        bool stayedOpen = false;
        edit([&](TFormCopyright *d) {
            QTest::keyClick(child<QComboBox>(d, "ComboBoxSections"), Qt::Key_Down);
            QTest::keyClicks(child<QPlainTextEdit>(d, "Memo1"), QStringLiteral("new "));
            if (how == "close")
                child<QToolButton>(d, "SpeedButtonOk")->click();
            else if (how == "esc")
                QTest::keyClick(child<QPlainTextEdit>(d, "Memo1"), Qt::Key_Escape);
            else
                d->close();
            stayedOpen = d->isVisible();
            if (stayedOpen) {
                korvel::setSaveAnswererForTesting({});
                child<QToolButton>(d, "SpeedButtonOk")->click();
            }
        });
        QCOMPARE(stayedOpen, SaveAnswer(answer) == SaveAnswer::Cancel);
        QCOMPARE(questions, how != "close" ? QStringList{"Save the lines of the message \"Last\"?"} : QStringList());
        QCOMPARE(shownCaption(m_form.get()), QString("Last") + kTitle + "*.pch");
        const LineList last = stored || stayedOpen ? LineList{"new last line"} : LineList{"last line"};
        QCOMPARE(m_form->notes().message().lines(), last);
        QCOMPARE(korvel::LoadMessages(m_ini.toStdString()).Notes.Items(2),
            stored || stayedOpen ? last : LineList{"last line"});
        // The next showing starts from what is stored.
        edit([&](TFormCopyright *d) {
            QCOMPARE(child<QComboBox>(d, "ComboBoxSections")->currentIndex(), 2);
            QCOMPARE(child<QPlainTextEdit>(d, "Memo1")->toPlainText(), QString::fromStdString(last.front()));
            QVERIFY(!child<QPlainTextEdit>(d, "Memo1")->document()->isModified());
            child<QToolButton>(d, "SpeedButtonOk")->click();
        });
        QCOMPARE(m_errors, QStringList());
        korvel::setSaveAnswererForTesting({});
    }

    // Without unsaved lines Esc closes at once, asking nothing.
    void escWithoutChangesCloses()
    {
        writeBytes(m_ini, kThreeMessages);
        start();
        korvel::setSaveAnswererForTesting([](const QString &question) -> SaveAnswer {
            qWarning("asked: %s", qPrintable(question));
            return SaveAnswer::Cancel;
        });
        bool stayedOpen = true;
        edit([&](TFormCopyright *d) {
            QTest::keyClick(child<QComboBox>(d, "ComboBoxSections"), Qt::Key_Down);
            QTest::keyClick(child<QPlainTextEdit>(d, "Memo1"), Qt::Key_Escape);
            stayedOpen = d->isVisible();
        });
        korvel::setSaveAnswererForTesting({});
        QVERIFY(!stayedOpen);
        QCOMPARE(m_form->notes().messageName(), std::string("Last"));
        QCOMPARE(m_form->notes().message().lines(), LineList{"last line"});
        QCOMPARE(m_errors, QStringList());
    }

    // The first message made, named, written and saved with the keyboard alone: New by Insert, Ctrl+N
    // or Space on the button that has the focus; after the name the focus is in the lines box.
    void firstMessageByKeyboardAlone_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Insert") << int(Qt::Key_Insert) << Qt::KeyboardModifiers();
        QTest::newRow("Ctrl+N") << int(Qt::Key_N) << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("Space on New") << int(Qt::Key_Space) << Qt::KeyboardModifiers();
    }

    void firstMessageByKeyboardAlone()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        start();
        edit([&](TFormCopyright *d) {
            QTRY_COMPARE(QApplication::focusWidget(), child<QToolButton>(d, "SpeedButtonAdd"));
            answerName([](TFormName *n) {
                QCOMPARE(n->windowTitle(), QStringLiteral("New copyrights stamp"));
                QTRY_COMPARE(QApplication::focusWidget(), child<QLineEdit>(n, "EditName"));
                QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Mine"));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            });
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
            QCOMPARE(d->focusWidget(), child<QPlainTextEdit>(d, "Memo1"));
            // Off screen no window system gives the dialog back its activation once the name dialog
            // has gone; a desktop's does.
            d->activateWindow();
            QTRY_COMPARE(QApplication::focusWidget(), child<QPlainTextEdit>(d, "Memo1"));
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("\u00A9 2026 me"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
            // A button's Alt key presses it as a click shown for a moment does.
            QTRY_VERIFY(!child<QPlainTextEdit>(d, "Memo1")->document()->isModified());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QVERIFY(!d->isVisible());
        });
        const korvel::MessageLibrary saved = korvel::LoadMessages(m_ini.toStdString());
        QCOMPARE(names(saved), QStringList{"Mine"});
        QCOMPARE(saved.Notes.Items(0), LineList{"\xA9 2026 me"});
        QCOMPARE(m_form->notes().messageName(), std::string("Mine"));
        QCOMPARE(m_form->notes().message().lines(), LineList{"\xA9 2026 me"});
        QCOMPARE(m_errors, QStringList());
    }

    // A message is renamed by F2 or its button; the name dialog offers the name it has. A name that
    // another message has is refused with a word and the dialog stays open; the lines being edited
    // stay as they are.
    void renameMessage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("F2") << "f2"
                            << "Centre" << QStringList{"First", "Centre", "Last"};
        QTest::newRow("button") << "button"
                                << "Centre" << QStringList{"First", "Centre", "Last"};
        QTest::newRow("its own name") << "f2"
                                      << "Middle" << QStringList{"First", "Middle", "Last"};
        QTest::newRow("another's name") << "f2"
                                        << "Last" << QStringList{"First", "Middle", "Last"};
    }

    void renameMessage()
    {
        QFETCH(QString, how);
        QFETCH(QString, typed);
        QFETCH(QStringList, items);
        writeBytes(m_ini, kThreeMessages);
        start();
        bool refusedStaysOpen = false;
        edit([&](TFormCopyright *d) {
            QTRY_VERIFY(d->isActiveWindow()); // for the keys of its shortcuts
            QTest::keyClicks(child<QPlainTextEdit>(d, "Memo1"), QStringLiteral("edited "));
            answerName([&](TFormName *n) {
                QCOMPARE(n->windowTitle(), QStringLiteral("Rename message"));
                QCOMPARE(child<QLineEdit>(n, "EditName")->text(), QStringLiteral("Middle"));
                QVERIFY(child<QLabel>(n, "Label1")->text().contains(QStringLiteral("\"Middle\"")));
                child<QLineEdit>(n, "EditName")->selectAll();
                QTest::keyClicks(child<QLineEdit>(n, "EditName"), typed);
                QTest::keyClick(child<QLineEdit>(n, "EditName"), Qt::Key_Return);
                if (typed == "Last") {
                    refusedStaysOpen = n->isVisible();
                    child<QToolButton>(n, "SpeedButtonCancel")->click();
                }
            });
            if (how == "f2")
                QTest::keyClick(child<QPlainTextEdit>(d, "Memo1"), Qt::Key_F2);
            else
                child<QToolButton>(d, "SpeedButtonRename")->click();
            QCOMPARE(comboItems(child<QComboBox>(d, "ComboBoxSections")), items);
            QCOMPARE(child<QComboBox>(d, "ComboBoxSections")->currentIndex(), 1);
            QCOMPARE(child<QPlainTextEdit>(d, "Memo1")->toPlainText(), QStringLiteral("edited middle 1\nmiddle 2"));
            QTRY_COMPARE(m_form->notes().messageName(), items[1].toStdString());
            child<QToolButton>(d, "SpeedButtonOk")->click();
        });
        QCOMPARE(names(korvel::LoadMessages(m_ini.toStdString())), items);
        if (typed == "Last") {
            QVERIFY(refusedStaysOpen);
            QCOMPARE(m_errors,
                QStringList{"A message named \u201CLast\u201D is already in the library. Please choose another name."});
        } else {
            QCOMPARE(m_errors, QStringList());
        }
    }

    // New refuses a name that a message has (names pick messages in korvel-stamp); another name is
    // then taken.
    void newNameAlreadyTakenIsRefused()
    {
        writeBytes(m_ini, kThreeMessages);
        start();
        QStringList errorsWhileOpen;
        edit([&](TFormCopyright *d) {
            answerName([&](TFormName *n) {
                QTest::keyClicks(child<QLineEdit>(n, "EditName"), QStringLiteral("First"));
                child<QToolButton>(n, "SpeedButtonOk")->click();
                QVERIFY(n->isVisible());
                errorsWhileOpen = m_errors;
                QTest::keyClicks(child<QLineEdit>(n, "EditName"), QStringLiteral(" 2"));
                QTest::keyClick(child<QLineEdit>(n, "EditName"), Qt::Key_Return);
            });
            child<QToolButton>(d, "SpeedButtonAdd")->click();
            child<QToolButton>(d, "SpeedButtonOk")->click();
        });
        QCOMPARE(errorsWhileOpen,
            QStringList{"A message named \u201CFirst\u201D is already in the library. Please choose another name."});
        QCOMPARE(names(korvel::LoadMessages(m_ini.toStdString())), (QStringList{"First", "Middle", "Last", "First 2"}));
    }

    // Remove asks first, naming the message; Cancel leaves library and file as they were.
    void removeAsksFirst_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("Remove") << true;
        QTest::newRow("Cancel") << false;
    }

    void removeAsksFirst()
    {
        QFETCH(bool, goOn);
        writeBytes(m_ini, kThreeMessages);
        start();
        QStringList questions;
        korvel::setGoOnAnswererForTesting([&](const QString &question) {
            questions << question;
            return goOn;
        });
        const std::string before = readBytes(m_ini);
        edit([&](TFormCopyright *d) {
            child<QToolButton>(d, "SpeedButtonRemove")->click();
            QCOMPARE(comboItems(child<QComboBox>(d, "ComboBoxSections")),
                (goOn ? QStringList{"First", "Last"} : QStringList{"First", "Middle", "Last"}));
            QCOMPARE(readBytes(m_ini) == before, !goOn);
            d->close();
        });
        korvel::setGoOnAnswererForTesting([](const QString &) { return true; });
        QCOMPARE(questions, QStringList{"Remove the message \"Middle\" from the library?"});
        QCOMPARE(m_errors, QStringList());
    }

    // Tab goes round every control of the dialog as they stand, the bar from left to right and then
    // the lines; Enter on a button presses it.
    void tabOrder()
    {
        writeBytes(m_ini, kThreeMessages);
        start();
        QStringList visited;
        edit([&](TFormCopyright *d) {
            QTRY_COMPARE(QApplication::focusWidget(), child<QPlainTextEdit>(d, "Memo1"));
            for (int i = 0; i < 8; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                visited << QApplication::focusWidget()->objectName();
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // on to Close
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QVERIFY(!d->isVisible());
        });
        QCOMPARE(visited,
            (QStringList{"SpeedButtonOk", "SpeedButton1", "SpeedButtonAdd", "SpeedButtonRename", "SpeedButtonRemove",
                "SpeedButtonLicence", "ComboBoxSections", "Memo1"}));
        QCOMPARE(m_errors, QStringList());
    }

    // The name dialog: from the box to OK and Cancel and back; Enter on Cancel is Cancel.
    void nameDialogTabOrder()
    {
        QStringList visited;
        answerName([&](TFormName *n) {
            QTest::keyClicks(child<QLineEdit>(n, "EditName"), QStringLiteral("x"));
            QTRY_COMPARE(QApplication::focusWidget(), child<QLineEdit>(n, "EditName"));
            for (int i = 0; i < 3; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                visited << QApplication::focusWidget()->objectName();
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(m_name->exec(), TFormName::kCancel);
        QCOMPARE(visited, (QStringList{"SpeedButtonOk", "SpeedButtonCancel", "EditName"}));
    }

    // A modal dialog of the main window: transient for it, with no minimise button, and centred on
    // it each time it opens, wherever the main window has gone since.
    void dialogBelongsToTheMainWindow()
    {
        start();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        TFormCopyright *dialog = messagesDialog();
        QCOMPARE(dialog->parentWidget(), m_form.get());
        QVERIFY(dialog->isModal());
        QVERIFY(!(dialog->windowFlags() & Qt::WindowMinimizeButtonHint));
        QCOMPARE(dialog->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
        for (const QRect &at : {QRect(30, 40, 700, 500), QRect(300, 200, 900, 600)}) {
            m_form->setGeometry(at);
            edit([&](TFormCopyright *d) {
                QVERIFY(d->windowHandle());
                QCOMPARE(d->windowHandle()->transientParent(), m_form->windowHandle());
                const QPoint offset = d->frameGeometry().center() - m_form->frameGeometry().center();
                QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QString("%1,%2").arg(offset.x()).arg(offset.y())));
                child<QToolButton>(d, "SpeedButtonOk")->click();
            });
        }
    }

    // The dialog posts its notification: the caption changes once the handler that changed the
    // selection has returned, for every change while the dialog is open.
    void captionFollowsTheSelection()
    {
        writeBytes(m_ini, kThreeMessages);
        start();
        QCOMPARE(shownCaption(m_form.get()), QString("Middle") + kTitle + "*.pch");
        QCOMPARE(m_form->notes().message().lines(), (LineList{"middle 1", "middle 2"})); // from start-up on
        edit([this](TFormCopyright *d) {
            QTest::keyClick(child<QComboBox>(d, "ComboBoxSections"), Qt::Key_Up);
            QCOMPARE(m_form->notes().messageName(), std::string("Middle")); // posted, not yet handled
            QTRY_COMPARE(shownCaption(m_form.get()), QString("First") + kTitle + "*.pch");
            QTest::keyClick(child<QComboBox>(d, "ComboBoxSections"), Qt::Key_End);
            QTRY_COMPARE(m_form->notes().messageName(), std::string("Last"));
            child<QToolButton>(d, "SpeedButtonOk")->click();
        });
        QCOMPARE(m_form->notes().message().lines(), LineList{"last line"});
        QCOMPARE(korvel::LoadMessages(m_ini.toStdString()).Current, 2);
    }

    // Close hands the lines over and "&Stamp patch" appends them, empty lines included; a "©" typed
    // into a message is the byte 0xA9 in the library and in the saved patch.
    void stampedMessageReachesThePatch()
    {
        writeBytes(m_ini, kThreeMessages);
        const QString patch = m_path + "/p.pch";
        writeBytes(patch, crlf({"[Header]", "[/Header]", "[Notes]", "my notes", "[/Notes]"}));
        start();
        edit([](TFormCopyright *d) {
            child<QPlainTextEdit>(d, "Memo1")->setPlainText(QStringLiteral("\u00A9 2026 me\n\nall rights\n"));
            child<QToolButton>(d, "SpeedButtonOk")->click();
        });
        const LineList stamp{"\xA9 2026 me", "", "all rights"};
        QCOMPARE(m_form->notes().message().lines(), stamp);
        QCOMPARE(korvel::LoadMessages(m_ini.toStdString()).Notes.Items(1), stamp);

        choosePatch(patch);
        QCOMPARE(korvel::editorLines(*m_form->findChild<QPlainTextEdit *>("MemoNotes")), LineList{"my notes"});
        child<QToolButton>(m_form, "SpeedButtonAppendCopyRight")->click();
        child<QToolButton>(m_form, "SpeedButtonSavePatch")->click();
        // The patch's Notes hold an empty line as ".".
        QCOMPARE(readBytes(patch),
            crlf({"[Header]", "[/Header]", "[Notes]", "my notes", "\xA9 2026 me", ".", "all rights", "[/Notes]"}));
        QCOMPARE(m_errors, QStringList());
    }

    // Under the lines, one line names the fields and a preview shows what Stamp appends with the
    // lines as typed: fields filled for the patch shown and the stamp's date, an example name
    // without a patch, "?" for a character no patch can hold, and the reason when the date cannot
    // be had; the dialog opens and works all the same.
    void previewFillsTheFields()
    {
        writeBytes(m_ini,
            crlf({"[Settings]", "NotesCount=1", "CurrentNotes=0", "[Notes0]", "Name=Dated", "Count=2",
                "L0=\xA9 {year} me", "L1={patch} of {date}"}));
        const QString patch = m_path + "/Celtic_Harp.pch";
        writeBytes(patch, crlf({"[Header]", "[/Header]", "[Notes]", "[/Notes]"}));
        const QByteArray epoch = qgetenv("SOURCE_DATE_EPOCH");
        const auto restore = qScopeGuard([&] {
            if (epoch.isNull())
                qunsetenv("SOURCE_DATE_EPOCH");
            else
                qputenv("SOURCE_DATE_EPOCH", epoch);
        });
        qputenv("SOURCE_DATE_EPOCH", "1700000000"); // 2023-11-14 UTC
        start();
        const auto preview = [](TFormCopyright *d) {
            return std::make_pair(
                child<QLabel>(d, "LabelPreview")->toolTip(), child<QPlainTextEdit>(d, "MemoPreview")->toPlainText());
        };
        edit([&](TFormCopyright *d) {
            QVERIFY(child<QLabel>(d, "LabelFields")->text().contains(QStringLiteral("{year}")));
            QVERIFY(child<QLabel>(d, "LabelFields")->text().contains(QStringLiteral("{patch}")));
            QCOMPARE(preview(d).first,
                QStringLiteral("No patch is chosen; to Example.pch, dated 2023-11-14, Stamp appends:"));
            QCOMPARE(preview(d).second, QStringLiteral("\u00A9 2023 me\nExample of 2023-11-14"));
            QVERIFY(child<QPlainTextEdit>(d, "MemoPreview")->isVisibleTo(d));
            QCOMPARE(child<QPlainTextEdit>(d, "MemoPreview")->focusPolicy(), Qt::NoFocus);
        });
        choosePatch(patch);
        edit([&](TFormCopyright *d) {
            QCOMPARE(preview(d).first, QStringLiteral("Stamp appends to Celtic_Harp.pch, dated 2023-11-14:"));
            QCOMPARE(preview(d).second, QStringLiteral("\u00A9 2023 me\nCeltic_Harp of 2023-11-14"));
            // The preview follows typing, before anything is stored.
            QTest::keyClick(child<QPlainTextEdit>(d, "Memo1"), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(child<QPlainTextEdit>(d, "Memo1"), Qt::Key_Return);
            QTest::keyClicks(child<QPlainTextEdit>(d, "Memo1"), QStringLiteral("x {year}"));
            child<QPlainTextEdit>(d, "Memo1")->insertPlainText(QStringLiteral("\u2192"));
            QCOMPARE(preview(d).second, QStringLiteral("\u00A9 2023 me\nCeltic_Harp of 2023-11-14\nx 2023?"));
            child<QPlainTextEdit>(d, "Memo1")->clear();
            QCOMPARE(preview(d).first, QStringLiteral("The message has no lines: Stamp appends nothing."));
            QCOMPARE(preview(d).second, QString());
            child<QPlainTextEdit>(d, "Memo1")->document()->setModified(false);
            d->close();
        });
        // A date that cannot be had: the preview says why, and the dialog works all the same.
        edit([&](TFormCopyright *d) {
            d->setPreviewContext(patch.toStdString(), []() -> std::string {
                throw korvel::KorvelError("SOURCE_DATE_EPOCH is not a number of seconds since 1970: tomorrow");
            });
            QCOMPARE(
                preview(d).first, QStringLiteral("SOURCE_DATE_EPOCH is not a number of seconds since 1970: tomorrow"));
            QCOMPARE(preview(d).second, QString());
            child<QToolButton>(d, "SpeedButtonOk")->click();
        });
        QCOMPARE(m_errors, QStringList());
    }

    // A character the code page cannot hold is refused by Close with its name: nothing is stored or
    // saved, and the dialog stays open.
    void unencodableCharacterKeepsTheDialogOpen()
    {
        writeBytes(m_ini, kThreeMessages);
        start();
        const std::string before = readBytes(m_ini);
        edit([this](TFormCopyright *d) {
            child<QPlainTextEdit>(d, "Memo1")->setPlainText(QStringLiteral("arrow \u2192"));
            child<QToolButton>(d, "SpeedButtonOk")->click();
            QVERIFY(d->isVisible());
            QCOMPARE(m_errors.size(), 1);
            QVERIFY2(m_errors[0].contains(QStringLiteral("U+2192")), qPrintable(m_errors[0]));
            d->close();
        });
        QCOMPARE(readBytes(m_ini), before);
        QCOMPARE(m_form->notes().message().lines(), (LineList{"middle 1", "middle 2"}));
        QCOMPARE(messagesDialog()->library().Notes.Items(1), (LineList{"middle 1", "middle 2"}));
    }

    // At the end of the run the library is saved as it is in memory, without the editor box's
    // unsaved text.
    void endOfRunSavesWithoutUnsavedEdits()
    {
        writeBytes(m_ini, kThreeMessages);
        start();
        child<QPlainTextEdit>(messagesDialog(), "Memo1")->setPlainText(QStringLiteral("unsaved"));
        m_form.reset(); // the end of the run
        const korvel::MessageLibrary saved = korvel::LoadMessages(m_ini.toStdString());
        QCOMPARE(names(saved), (QStringList{"First", "Middle", "Last"}));
        QCOMPARE(saved.Notes.Items(1), (LineList{"middle 1", "middle 2"}));
        QCOMPARE(saved.Current, 1);
        QCOMPARE(m_errors, QStringList());
    }

    // A library that Notepad saved as "Unicode" stays UTF-16 with its mark through a whole run; the
    // one message holding a character that Windows-1252 cannot hold is named once.
    void utf16FileStaysUtf16()
    {
        const std::vector<std::string> lines{"[Settings]", "NotesCount=3", "CurrentNotes=1", "[Notes0]", "Name=First",
            "Count=1", "L0=\xC2\xA9 first", "[Notes1]", "Name=Middle \xE2\x98\x83", "Count=2", "L0=middle 1",
            "L1=middle 2", "[Notes2]", "Name=Last", "Count=1", "L0=last line"};
        writeBytes(m_ini, testsupport::encodedText(lines, "UTF-16LE"));
        start();
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].contains(m_ini) && m_errors[0].contains(QStringLiteral("\u201CMiddle ?\u201D")),
            qPrintable(m_errors[0]));
        QCOMPARE(m_form->notes().messageName(), std::string("Middle ?"));
        m_form.reset(); // the end of the run; the window's settings go into the same file

        QVERIFY(readBytes(m_ini).starts_with("\xFF\xFE[\0S\0e\0t\0"));
        QCOMPARE(korvel::TIniFile(m_ini.toStdString()).FileEncoding(), korvel::TIniFile::Encoding::Utf16LE);
        const korvel::MessageLibrary saved = korvel::LoadMessages(m_ini.toStdString());
        QCOMPARE(names(saved), (QStringList{"First", "Middle ?", "Last"}));
        QCOMPARE(saved.Notes.Items(0), (LineList{"\xA9 first"}));
        QCOMPARE(saved.Notes.Items(1), (LineList{"middle 1", "middle 2"}));
        QCOMPARE(saved.Notes.Items(2), (LineList{"last line"}));
        QCOMPARE(saved.Current, 1);
        QCOMPARE(m_errors.size(), 1);
    }

    void damagedLibrary_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("savedAtTheEnd");
        QTest::newRow("left alone: not saved back") << QString() << false;
        QTest::newRow("only looked at: not saved back") << QStringLiteral("close box") << false;
        QTest::newRow("saved by the user") << QStringLiteral("save") << true;
        QTest::newRow("changed by a removal") << QStringLiteral("remove") << true;
    }

    // A library cut from a damaged file is reported once, naming the file, and is written over the
    // file only when the user saves or changes it.
    void damagedLibrary()
    {
        QFETCH(QString, action);
        QFETCH(bool, savedAtTheEnd);
        std::string damaged = kThreeMessages;
        damaged.replace(damaged.find("NotesCount=3"), 12, "NotesCount=65536");
        writeBytes(m_ini, damaged);
        start();
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].contains(m_ini + " is damaged"), qPrintable(m_errors[0]));
        QCOMPARE(child<QComboBox>(messagesDialog(), "ComboBoxSections")->count(), 3);
        if (!action.isEmpty()) {
            edit([action](TFormCopyright *d) {
                if (action == "save")
                    child<QToolButton>(d, "SpeedButton1")->click();
                else if (action == "remove")
                    child<QToolButton>(d, "SpeedButtonRemove")->click();
            });
        }
        m_form.reset(); // the end of the run
        const korvel::MessageLibrary saved = korvel::LoadMessages(m_ini.toStdString());
        if (savedAtTheEnd) {
            QVERIFY(!saved.Damaged);
            QCOMPARE(saved.Names.size(), std::size_t(action == "remove" ? 2 : 3));
        } else {
            // The window's settings join the file's "Settings" at the end of the run; the library's
            // count and its messages stay byte for byte.
            const std::string file = readBytes(m_ini);
            QVERIFY(file.find("NotesCount=65536\r\n") != std::string::npos);
            QCOMPARE(file.substr(file.find("[Notes0]")), damaged.substr(damaged.find("[Notes0]")));
        }
        QCOMPARE(m_errors.size(), 1);
    }

private:
    // Chooses a patch in the main window's browser as a user does.
    void choosePatch(const QString &patch)
    {
        m_form->SetPatchRoot(QFileInfo(patch).path().toStdString());
        QVERIFY(testsupport::clickFileItem(
            child<korvel::FileListBox>(m_form, "FileListBox"), QFileInfo(patch).fileName().toStdString()));
        QCOMPARE(m_form->notes().patch(), patch.toStdString());
    }

    // Shows the main window, which makes the messages dialog and loads the library.
    void start()
    {
        m_form->show();
        QVERIFY(messagesDialog());
    }

    // Opens the messages dialog from "&Messages" and acts on it from inside its modal loop. A dialog
    // that the action leaves open (a failed check) is closed through the close box.
    void edit(std::function<void(TFormCopyright *)> action)
    {
        QTimer::singleShot(0, this, [this, action] {
            TFormCopyright *dialog = messagesDialog();
            QTRY_VERIFY(dialog->isVisible());
            action(dialog);
            if (dialog->isVisible())
                dialog->close();
        });
        child<QToolButton>(m_form, "SpeedButtonSetCopyRight")->click();
    }

    // Answers the name dialog (the messages dialog's, or the test's own) once it shows.
    void answerName(std::function<void(TFormName *)> action)
    {
        QTimer::singleShot(0, this, [action] {
            TFormName *name = nullptr;
            QTRY_VERIFY((name = qobject_cast<TFormName *>(QApplication::activeModalWidget())));
            action(name);
            if (name->isVisible())
                name->close();
        });
    }

    // Answers the next input dialog once it shows.
    void answerInput(std::function<void(QInputDialog *)> action)
    {
        QTimer::singleShot(0, this, [action] {
            QInputDialog *input = nullptr;
            QTRY_VERIFY((input = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())));
            action(input);
        });
    }

    // The main window's messages dialog, once the window has made it.
    TFormCopyright *messagesDialog() const { return m_form ? m_form->findChild<TFormCopyright *>() : nullptr; }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_startDir;
    QString m_path;
    QString m_ini;
    std::unique_ptr<TFormMain> m_form;
    QByteArray m_home;
    std::unique_ptr<TFormName> m_name;
    QStringList m_errors;
};

QTEST_MAIN(TestMessagesDialog)
#include "TestMessagesDialog.moc"
