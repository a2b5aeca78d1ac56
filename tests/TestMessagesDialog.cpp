// The messages dialog and the name dialog as a user meets them from the main window: the library
// loaded at the first showing, picking, adding and removing messages, Close against the close box,
// the caption following the selection, and the stamp lines reaching a patch.

#include "TestSupport.h"
#include "WindowCaption.h"

#include "app/Globals.h"
#include "app/MessageLibrary.h"
#include "forms/FrmCprt.h"
#include "forms/FrmMain.h"
#include "forms/FrmName.h"
#include "platform/widgets/ErrorGuard.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using korvel::LineList;
using korvel::TFormCopyright;
using korvel::TFormMain;
using korvel::TFormName;
using testsupport::shownCaption;
using testsupport::crlf;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// Three messages, the second one selected.
const std::string kThreeMessages =
    crlf({"[Settings]", "NotesCount=3", "CurrentNotes=1", "[Notes0]", "Name=First", "Count=1", "L0=first line",
          "[Notes1]", "Name=Middle", "Count=2", "L0=middle 1", "L1=middle 2", "[Notes2]", "Name=Last", "Count=1",
          "L0=last line"});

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
        // As at start-up: the main window first, then the name dialog; the messages dialog comes
        // with the main window's first showing.
        m_form.reset(new TFormMain);
        m_name.reset(new TFormName);
        korvel::FormName = m_name.get();
    }

    void cleanup()
    {
        // The end of the run: the messages dialog goes first and saves the library.
        delete korvel::FormCopyright;
        korvel::FormCopyright = nullptr;
        korvel::FormName = nullptr;
        m_name.reset();
        m_form.reset();
        korvel::setErrorReporter({});
        korvel::setIniFileNameForTesting({});
    }

    void firstRunWithoutFile()
    {
        start();
        TFormCopyright *dialog = korvel::FormCopyright;
        QVERIFY(dialog);
        QCOMPARE(dialog->ComboBoxSections->count(), 0);
        QCOMPARE(dialog->ComboBoxSections->currentIndex(), -1);
        QCOMPARE(dialog->Memo1->toPlainText(), QString()); // the designed text is gone
        QCOMPARE(m_form->FMessageName, std::string());
        QCOMPARE(shownCaption(m_form.get()), QString(kTitle) + "*.pch");

        // Typed text is stored nowhere, but Close still saves and hands it over as the stamp lines.
        edit([](TFormCopyright *d) {
            d->Memo1->setPlainText(QStringLiteral("typed\nlines"));
            d->SpeedButton1->click();
            QVERIFY(d->isVisible());
            d->SpeedButtonOk->click();
        });
        QCOMPARE(m_form->FStampLines, (LineList{"typed", "lines"}));
        QCOMPARE(m_form->FMessageName, std::string());
        QCOMPARE(dialog->FNotesList->Count(), std::size_t(0));
        QCOMPARE(readBytes(m_ini), crlf({"[Settings]", "NotesCount=0", "CurrentNotes=-1"}));
        QCOMPARE(m_errors, QStringList());
    }

    // Picking another message or adding one shows it at once: edits to the message left are dropped.
    void changingTheSelectionDropsEdits_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("shown");
        QTest::newRow("pick another") << "pick" << QStringList{"First", "Middle", "Last"} << 2
                                      << "last line\n";
        QTest::newRow("add") << "add" << QStringList{"First", "Middle", "Last", "Added"} << 3 << "";
    }

    void changingTheSelectionDropsEdits()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, items);
        QFETCH(int, selected);
        QFETCH(QString, shown);
        writeBytes(m_ini, kThreeMessages);
        start();
        edit([&](TFormCopyright *d) {
            d->Memo1->setPlainText(QStringLiteral("edited middle"));
            if (how == "pick") {
                QTest::keyClick(d->ComboBoxSections, Qt::Key_Down);
            } else {
                answerName([](TFormName *n) {
                    n->EditName->setText(QStringLiteral("Added"));
                    n->SpeedButtonOk->click();
                });
                d->SpeedButtonAdd->click();
            }
            QCOMPARE(comboItems(d->ComboBoxSections), items);
            QCOMPARE(d->ComboBoxSections->currentIndex(), selected);
            QCOMPARE(d->Memo1->toPlainText(), shown);
            QTRY_COMPARE(m_form->FMessageName, items[selected].toStdString());
            // Back to the edited message: it shows what was last stored.
            d->ComboBoxSections->setCurrentIndex(1);
            d->ComboBoxSectionsChange();
            QCOMPARE(d->Memo1->toPlainText(), QStringLiteral("middle 1\nmiddle 2\n"));
            d->close();
        });
        QCOMPARE(korvel::FormCopyright->FNotesList->Items(1), (LineList{"middle 1", "middle 2"}));
        QCOMPARE(korvel::FormCopyright->FNotesList->Count(), std::size_t(items.size()));
        QCOMPARE(m_errors, QStringList());
    }

    // The name dialog's answer is its name, which only the user's edits change; Enter and Esc count
    // only without Shift, Ctrl or Alt.
    void nameDialogAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("name");
        QTest::newRow("first use, Ok without typing") << "ok" << 1 << "";
        QTest::newRow("first use, Enter without typing") << "enter" << 1 << "";
        QTest::newRow("typed, Enter") << "type enter" << 1 << "Mine \u00A9";
        QTest::newRow("Esc") << "esc" << 2 << "";
        QTest::newRow("Cancel") << "cancel" << 2 << "";
        QTest::newRow("close box") << "close" << 2 << "";
        QTest::newRow("Shift+Enter keeps it open") << "shift enter" << 1 << "";
        QTest::newRow("Ctrl+Enter keeps it open") << "ctrl enter" << 1 << "";
        QTest::newRow("Shift+Esc keeps it open") << "shift esc" << 2 << "";
        QTest::newRow("Alt+Esc keeps it open") << "alt esc" << 2 << "";
    }

    void nameDialogAnswers()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        QFETCH(QString, name);
        bool stayedOpen = false;
        answerName([&](TFormName *n) {
            QCOMPARE(n->EditName->text(), QStringLiteral("EditName"));
            const auto modifier = how.startsWith("shift") ? Qt::ShiftModifier
                                  : how.startsWith("ctrl") ? Qt::ControlModifier
                                  : how.startsWith("alt")  ? Qt::AltModifier
                                                           : Qt::NoModifier;
            if (modifier != Qt::NoModifier) {
                const auto key = how.endsWith("enter") ? Qt::Key_Return : Qt::Key_Escape;
                QTest::keyClick(n->EditName, key, modifier);
                stayedOpen = n->isVisible();
                QTest::keyClick(n->EditName, key);
            } else if (how == "ok") {
                n->SpeedButtonOk->click();
            } else if (how == "enter") {
                QTest::keyClick(n->EditName, Qt::Key_Enter, Qt::KeypadModifier);
            } else if (how == "type enter") {
                n->EditName->clear();
                QTest::keyClicks(n->EditName, QStringLiteral("Mine \u00A9"));
                QTest::keyClick(n->EditName, Qt::Key_Return);
            } else if (how == "esc") {
                QTest::keyClick(n->EditName, Qt::Key_Escape);
            } else if (how == "cancel") {
                n->SpeedButtonCancel->click();
            } else {
                n->close();
            }
        });
        QCOMPARE(m_name->exec(), result);
        if (how.startsWith("shift") || how.startsWith("ctrl") || how.startsWith("alt"))
            QVERIFY(stayedOpen);
        QCOMPARE(m_name->NewName(), name);
        QCOMPARE(m_errors, QStringList());
    }

    // Reused and never reset: OK without an edit gives the name typed last, even after Cancel.
    void nameDialogKeepsTheLastTypedName()
    {
        answerName([](TFormName *n) {
            n->EditName->setText(QStringLiteral("Earlier"));
            n->SpeedButtonCancel->click();
        });
        QCOMPARE(m_name->exec(), 2);
        answerName([](TFormName *n) {
            QCOMPARE(n->EditName->text(), QStringLiteral("Earlier"));
            n->SpeedButtonOk->click();
        });
        QCOMPARE(m_name->exec(), 1);
        QCOMPARE(m_name->NewName(), QStringLiteral("Earlier"));
    }

    // Add through the dialogs on the name dialog's first use: OK gives a message with an empty name,
    // added and selected; Cancel adds nothing.
    void addOnFirstUse_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("Ok without typing") << true;
        QTest::newRow("Cancel") << false;
    }

    void addOnFirstUse()
    {
        QFETCH(bool, ok);
        writeBytes(m_ini, kThreeMessages);
        start();
        edit([&](TFormCopyright *d) {
            answerName([ok](TFormName *n) { (ok ? n->SpeedButtonOk : n->SpeedButtonCancel)->click(); });
            d->SpeedButtonAdd->click();
            d->SpeedButtonOk->click();
        });
        const korvel::MessageLibrary saved = korvel::LoadMessages(m_ini.toStdString());
        if (ok) {
            QCOMPARE(names(saved), (QStringList{"First", "Middle", "Last", ""}));
            QCOMPARE(saved.Current, 3);
            QCOMPARE(m_form->FMessageName, std::string());
            QCOMPARE(m_form->FStampLines, LineList());
        } else {
            QCOMPARE(names(saved), (QStringList{"First", "Middle", "Last"}));
            QCOMPARE(saved.Current, 1);
            QCOMPARE(m_form->FMessageName, std::string("Middle"));
            QCOMPARE(m_form->FStampLines, (LineList{"middle 1", "middle 2"}));
        }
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
        QTest::newRow("the first") << 0 << QStringList{"Middle", "Last"} << 0 << "middle 1\nmiddle 2\n";
        QTest::newRow("a middle one") << 1 << QStringList{"First", "Last"} << 0 << "first line\n";
        QTest::newRow("the last") << 2 << QStringList{"First", "Middle"} << 1 << "middle 1\nmiddle 2\n";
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
            d->ComboBoxSections->setCurrentIndex(removed);
            d->ComboBoxSectionsChange();
            d->SpeedButtonRemove->click();
            QCOMPARE(comboItems(d->ComboBoxSections), left);
            QCOMPARE(d->FNotesList->Count(), std::size_t(2));
            QCOMPARE(d->ComboBoxSections->currentIndex(), selected);
            QCOMPARE(d->Memo1->toPlainText(), shown);
            QTRY_COMPARE(m_form->FMessageName, left[selected].toStdString());
            // Only the removed index's section is gone from the file so far.
            const std::string file = readBytes(m_ini);
            for (int i = 0; i < 3; ++i) {
                const std::string header = "[Notes" + std::to_string(i) + "]";
                QCOMPARE(file.find(header) == std::string::npos, i == removed);
            }
            QVERIFY(file.find("NotesCount=3") != std::string::npos);
            d->SpeedButtonOk->click();
        });
        const korvel::MessageLibrary saved = korvel::LoadMessages(m_ini.toStdString());
        QCOMPARE(names(saved), left);
        QCOMPARE(saved.Current, selected);
        QCOMPARE(saved.Notes.Items(std::size_t(selected)), korvel::FormCopyright->FNotesList->Items(std::size_t(selected)));
        QCOMPARE(m_errors, QStringList());
    }

    void removeTheOnlyMessageLeavesNothingSelected()
    {
        writeBytes(m_ini, crlf({"[Settings]", "NotesCount=1", "CurrentNotes=0", "[Notes0]", "Name=Only", "Count=1",
                                "L0=only line"}));
        start();
        QCOMPARE(m_form->FMessageName, std::string("Only"));
        edit([&](TFormCopyright *d) {
            d->SpeedButtonRemove->click();
            QCOMPARE(d->ComboBoxSections->count(), 0);
            QCOMPARE(d->ComboBoxSections->currentIndex(), -1);
            QCOMPARE(d->Memo1->toPlainText(), QString());
            QTRY_COMPARE(m_form->FMessageName, std::string());
            d->SpeedButtonRemove->click(); // nothing left: no effect, no error
            d->SpeedButtonOk->click();
        });
        QCOMPARE(readBytes(m_ini), crlf({"[Settings]", "NotesCount=0", "CurrentNotes=-1"}));
        QCOMPARE(m_errors, QStringList());
    }

    // The close box stores and saves nothing and leaves the stamp lines alone, but the caption has
    // already followed the pick; the next showing starts where the user left off.
    void closeBoxStoresNothing()
    {
        writeBytes(m_ini, kThreeMessages);
        start();
        edit([](TFormCopyright *d) { d->SpeedButtonOk->click(); });
        QCOMPARE(m_form->FStampLines, (LineList{"middle 1", "middle 2"}));
        const std::string before = readBytes(m_ini);

        edit([](TFormCopyright *d) {
            QTest::keyClick(d->ComboBoxSections, Qt::Key_Down);
            d->Memo1->setPlainText(QStringLiteral("changed last"));
            d->close();
        });
        QTRY_COMPARE(shownCaption(m_form.get()), QString("Last") + kTitle + "*.pch");
        QCOMPARE(m_form->FStampLines, (LineList{"middle 1", "middle 2"}));
        QCOMPARE(readBytes(m_ini), before);
        QCOMPARE(korvel::FormCopyright->FNotesList->Items(2), LineList{"last line"});

        edit([](TFormCopyright *d) {
            QCOMPARE(d->ComboBoxSections->currentIndex(), 2);
            QCOMPARE(d->Memo1->toPlainText(), QStringLiteral("changed last"));
            d->close();
        });
        QCOMPARE(m_errors, QStringList());
    }

    // The dialog posts its notification: the caption changes once the handler that changed the
    // selection has returned, for every change while the dialog is open.
    void captionFollowsTheSelection()
    {
        writeBytes(m_ini, kThreeMessages);
        start();
        QCOMPARE(shownCaption(m_form.get()), QString("Middle") + kTitle + "*.pch");
        QCOMPARE(m_form->FStampLines, LineList()); // nothing until the first Close
        edit([this](TFormCopyright *d) {
            QTest::keyClick(d->ComboBoxSections, Qt::Key_Up);
            QCOMPARE(m_form->FMessageName, std::string("Middle")); // posted, not yet handled
            QTRY_COMPARE(shownCaption(m_form.get()), QString("First") + kTitle + "*.pch");
            QTest::keyClick(d->ComboBoxSections, Qt::Key_End);
            QTRY_COMPARE(m_form->FMessageName, std::string("Last"));
            d->SpeedButtonOk->click();
        });
        QCOMPARE(m_form->FStampLines, LineList{"last line"});
        QCOMPARE(korvel::LoadMessages(m_ini.toStdString()).Current, 2);
    }

    // Close hands the lines over and "&Stamp patch" appends them; a "©" typed into a message is
    // the byte 0xA9 in the library and in the saved patch.
    void stampedMessageReachesThePatch()
    {
        writeBytes(m_ini, kThreeMessages);
        const QString patch = m_path + "/p.pch";
        writeBytes(patch, crlf({"[Header]", "[/Header]", "[Notes]", "my notes", "[/Notes]"}));
        start();
        edit([](TFormCopyright *d) {
            d->Memo1->setPlainText(QStringLiteral("\u00A9 2026 me\n\nall rights\n"));
            d->SpeedButtonOk->click();
        });
        const LineList stamp{"\xA9 2026 me", "", "all rights"};
        QCOMPARE(m_form->FStampLines, stamp);
        QCOMPARE(korvel::LoadMessages(m_ini.toStdString()).Notes.Items(1), stamp);

        m_form->FPatchFileName = patch.toStdString();
        m_form->MemoNotes->setPlainText(QStringLiteral("my notes"));
        m_form->SpeedButtonAppendCopyRight->click();
        m_form->SpeedButtonSavePatch->click();
        // The patch's Notes hold an empty line as ".".
        QCOMPARE(readBytes(patch),
                 crlf({"[Header]", "[/Header]", "[Notes]", "my notes", "\xA9 2026 me", ".", "all rights", "[/Notes]"}));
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
            d->Memo1->setPlainText(QStringLiteral("arrow \u2192"));
            d->SpeedButtonOk->click();
            QVERIFY(d->isVisible());
            QCOMPARE(m_errors.size(), 1);
            QVERIFY2(m_errors[0].contains(QStringLiteral("U+2192")), qPrintable(m_errors[0]));
            d->close();
        });
        QCOMPARE(readBytes(m_ini), before);
        QCOMPARE(m_form->FStampLines, LineList());
        QCOMPARE(korvel::FormCopyright->FNotesList->Items(1), (LineList{"middle 1", "middle 2"}));
    }

    // At the end of the run the library is saved as it is in memory, without the editor box's
    // unsaved text.
    void endOfRunSavesWithoutUnsavedEdits()
    {
        writeBytes(m_ini, kThreeMessages);
        start();
        korvel::FormCopyright->Memo1->setPlainText(QStringLiteral("unsaved"));
        delete korvel::FormCopyright;
        korvel::FormCopyright = nullptr;
        const korvel::MessageLibrary saved = korvel::LoadMessages(m_ini.toStdString());
        QCOMPARE(names(saved), (QStringList{"First", "Middle", "Last"}));
        QCOMPARE(saved.Notes.Items(1), (LineList{"middle 1", "middle 2"}));
        QCOMPARE(saved.Current, 1);
        QCOMPARE(m_errors, QStringList());
    }

private:
    // Shows the main window, which makes the messages dialog and loads the library.
    void start()
    {
        m_form->show();
        QVERIFY(korvel::FormCopyright);
    }

    // Opens the messages dialog from "&Messages" and acts on it from inside its modal loop. A dialog
    // that the action leaves open (a failed check) is closed through the close box.
    void edit(std::function<void(TFormCopyright *)> action)
    {
        QTimer::singleShot(0, this, [action] {
            TFormCopyright *dialog = korvel::FormCopyright;
            QTRY_VERIFY(dialog->isVisible());
            action(dialog);
            if (dialog->isVisible())
                dialog->close();
        });
        m_form->SpeedButtonSetCopyRight->click();
    }

    // Answers the name dialog once it shows.
    void answerName(std::function<void(TFormName *)> action)
    {
        QTimer::singleShot(0, this, [this, action] {
            QTRY_VERIFY(m_name->isVisible());
            action(m_name.get());
            if (m_name->isVisible())
                m_name->close();
        });
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    QString m_ini;
    std::unique_ptr<TFormMain> m_form;
    std::unique_ptr<TFormName> m_name;
    QStringList m_errors;
};

QTEST_MAIN(TestMessagesDialog)
#include "TestMessagesDialog.moc"
