// What the main window says when a command cannot do what it was asked, and what it asks first:
// Stamp without a message, Edit without an editor or with unsaved notes, writing into a file that is
// not a patch, and a folder change that the user takes back.

#include "MainWindowFixture.h"
#include "TestSupport.h"
#include "WidgetSupport.h"

#include "gui/FormClaviaParams.h"
#include "gui/FormCopyright.h"
#include "gui/widgets/DirectoryListBox.h"
#include "gui/widgets/FileListBox.h"
#include "gui/widgets/FilterComboBox.h"
#include "gui/widgets/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

#include <functional>

using korvel::LineList;
using testsupport::child;
using testsupport::crlf;
using testsupport::patchWithNotes;
using testsupport::readBytes;
using testsupport::writeBytes;

using namespace std::string_literals;

namespace {

// An editor that keeps its arguments (each followed by a NUL) in "args" beside itself, and a copy of
// the file its last argument names, as it was when the editor started, in "seen".
const char kRecordingEditor[] =
    "#!/bin/sh\n"
    "dir=\"$(dirname \"$0\")\"\n"
    "for a in \"$@\"; do last=\"$a\"; printf '%s\\0' \"$a\"; done > \"$dir/args.tmp\"\n"
    "cp \"$last\" \"$dir/seen\"\n"
    "mv \"$dir/args.tmp\" \"$dir/args\"\n";

// Closes the first visible window of class T, whenever it shows, while the object lives; tells
// whether it did.
template<class T> class CloseWhenShown final {
public:
    explicit CloseWhenShown(std::function<void(T *)> close = [](T *window) { window->reject(); })
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this, close] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *found = qobject_cast<T *>(window);
                if (!m_closed && found && found->isVisible()) {
                    m_closed = true;
                    close(found);
                }
            }
        });
        m_poll.start();
    }
    bool closed() const { return m_closed; }

private:
    QTimer m_poll;
    bool m_closed = false;
};

} // namespace

class TestWindowQuestions final : public QObject, private testsupport::MainWindowFixture {
    Q_OBJECT

private slots:
    void init()
    {
        setUpFolder();
        writeBytes(file("a.pch"), patchWithNotes({"notes of a"}));
        writeBytes(file("b.pch"), patchWithNotes({"notes of b"}));
        writeBytes(file("notes.txt"), patchWithNotes({"notes of a text"}));
        QVERIFY(QDir(m_path).mkdir("sub"));
        openWindow();
    }

    void cleanup()
    {
        korvel::setSaveAnswererForTesting({});
        korvel::setGoOnAnswererForTesting({});
        tearDown();
    }

    // Stamp with no message, or one of no lines, says so in a box centred on the window and offers
    // to open Messages; nothing is appended or written either way.
    void nothingToStampOffersMessages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("several");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("text");
        const QString none = QStringLiteral("No message is chosen: nothing to stamp. Open Messages to write one?");
        const QString empty =
            QStringLiteral("The message 'Mine' has no lines: nothing to stamp. Open Messages to write them?");
        QTest::newRow("no message, one patch") << "" << false << "Cancel" << none;
        QTest::newRow("no lines, one patch") << "Mine" << false << "Cancel" << empty;
        QTest::newRow("no message, several patches") << "" << true << "Cancel" << none;
        QTest::newRow("no lines, several patches") << "Mine" << true << "Cancel" << empty;
        QTest::newRow("no message, Open Messages") << "" << false << "Open Messages" << none;
    }

    void nothingToStampOffersMessages()
    {
        QFETCH(QString, name);
        QFETCH(bool, several);
        QFETCH(QString, answer);
        QFETCH(QString, text);
        m_form->setCurrentMessage(name.toStdString(), {});
        clickFile("a.pch");
        if (several)
            clickFile("b.pch", Qt::ControlModifier);
        const std::string a = readBytes(file("a.pch")), b = readBytes(file("b.pch"));
        const QString notes = notesBox()->toPlainText();

        CloseWhenShown<korvel::TFormCopyright> messages;
        QPoint offset;
        const QString shown =
            testsupport::answerMessageBox([this] { QTest::mouseClick(stampButton(), Qt::LeftButton); },
                [&](QMessageBox *box) {
                    offset = box->frameGeometry().center() - m_form->frameGeometry().center();
                    testsupport::clickButton(box, answer);
                });
        QCOMPARE(shown, text);
        QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
        QCOMPARE(messages.closed(), answer == "Open Messages");
        QCOMPARE(notesBox()->toPlainText(), notes);
        QCOMPARE(readBytes(file("a.pch")), a);
        QCOMPARE(readBytes(file("b.pch")), b);
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // Edit with no editor set, or one whose program is gone, says which and then opens Options;
    // nothing is started.
    void editWithoutAnEditorSaysWhich_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("text");
        QTest::newRow("none set") << ""
                                  << "No Nord Modular Editor is set. Choose the editor's program in Options.";
        QTest::newRow("blanks only") << "  "
                                     << "No Nord Modular Editor is set. Choose the editor's program in Options.";
        QTest::newRow("gone") << "/nonexistent-korvel-folder/editor"
                              << "The Nord Modular Editor set in Options, /nonexistent-korvel-folder/editor, does "
                                 "not exist. Choose the editor's program in Options.";
    }

    void editWithoutAnEditorSaysWhich()
    {
        QFETCH(QString, editor);
        QFETCH(QString, text);
        m_form->setModularExe(editor.toStdString());
        clickFile("a.pch");
        CloseWhenShown<korvel::TFormClaviaParams> options;
        const QString shown = testsupport::answerMessageBox(
            [this] { child<QToolButton>(m_form, "SpeedButton2")->click(); }, [](QMessageBox *box) { box->accept(); });
        QCOMPARE(shown, text);
        QVERIFY(options.closed());
        QCOMPARE(m_form->settings().modularExe, editor.toStdString());
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // Edit with unsaved notes asks first, with the keys of the usual question: Save hands the editor
    // the patch as saved, Discard the patch as it was (and the notes box shows it so), Cancel starts
    // nothing and keeps the edits.
    void editWithUnsavedNotesAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Save") << "Save";
        QTest::newRow("Discard") << "Discard";
        QTest::newRow("Cancel") << "Cancel";
    }

    void editWithUnsavedNotesAsksFirst()
    {
        QFETCH(QString, answer);
        const QString editor = installEditor();
        m_form->setModularExe(editor.toStdString());
        const std::string before = readBytes(file("a.pch"));
        clickFile("a.pch");
        notesBox()->appendPlainText(QStringLiteral("edited"));
        QVERIFY(m_form->notes().modified());

        QStringList captions;
        const QString question =
            testsupport::answerMessageBox([this] { child<QToolButton>(m_form, "SpeedButton2")->click(); },
                [&](QMessageBox *box) {
                    for (QAbstractButton *button : box->buttons())
                        captions << button->text();
                    testsupport::clickButton(box, answer);
                });
        QCOMPARE(question, QStringLiteral("Save the notes of a.pch before the editor opens it?"));
        captions.sort();
        QCOMPARE(captions, (QStringList{"&Cancel", "&Discard", "&Save"}));

        const QString args = m_path + "/nm/args";
        if (answer == "Cancel") {
            QTest::qWait(300); // an editor started would have written by now
            QVERIFY(!QFile::exists(args));
            QCOMPARE(notesLines(), (LineList{"notes of a", "edited"}));
            QVERIFY(m_form->notes().modified());
            QCOMPARE(readBytes(file("a.pch")), before);
            return;
        }
        QTRY_VERIFY(QFile::exists(args));
        QCOMPARE(readBytes(args), file("a.pch").toStdString() + '\0');
        const std::string expected = answer == "Save" ? patchWithNotes({"notes of a", "edited"}) : before;
        QCOMPARE(readBytes(m_path + "/nm/seen"), expected);
        QCOMPARE(readBytes(file("a.pch")), expected);
        QCOMPARE(notesLines(), answer == "Save" ? (LineList{"notes of a", "edited"}) : LineList{"notes of a"});
        QVERIFY(!m_form->notes().modified());
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // A file that is not named as a patch, listed under "All files", is read; Save and Stamp into it
    // ask first, naming it, and No writes nothing. Once agreed, the same notes are not asked about
    // again.
    void nonPatchAsksBeforeWriting_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("agree");
        for (const char *action : {"save", "stamp", "save on leaving", "stamp several"}) {
            QTest::addRow("%s, agreed", action) << action << true;
            QTest::addRow("%s, refused", action) << action << false;
        }
    }

    void nonPatchAsksBeforeWriting()
    {
        QFETCH(QString, action);
        QFETCH(bool, agree);
        QStringList questions;
        korvel::setGoOnAnswererForTesting([&](const QString &question) {
            questions << question;
            return agree;
        });
        m_form->setCurrentMessage("Mine", {"stamp"});
        child<korvel::FilterComboBox>(m_form, "FilterComboBox")->setCurrentIndex(1);
        emit child<korvel::FilterComboBox>(m_form, "FilterComboBox")->activated(1);
        const std::string before = readBytes(file("notes.txt"));
        clickFile("notes.txt");
        QCOMPARE(notesLines(), LineList{"notes of a text"});

        LineList written{"notes of a text", "stamp"};
        if (action == "save") {
            notesBox()->appendPlainText(QStringLiteral("stamp"));
            QTest::mouseClick(saveButton(), Qt::LeftButton);
        } else if (action == "stamp") {
            QTest::mouseClick(stampButton(), Qt::LeftButton);
            QCOMPARE(notesLines(), agree ? written : LineList{"notes of a text"});
            if (agree)
                QTest::mouseClick(saveButton(), Qt::LeftButton); // not asked again
        } else if (action == "save on leaving") {
            notesBox()->appendPlainText(QStringLiteral("stamp"));
            korvel::setSaveAnswererForTesting([](const QString &) { return korvel::SaveAnswer::Save; });
            clickFile("a.pch");
            // Refused, the question is left as Cancel would: the file and its edits stay.
            QCOMPARE(m_form->notes().patch(), (agree ? file("a.pch") : file("notes.txt")).toStdString());
        } else {
            clickFile("a.pch", Qt::ControlModifier);
            if (agree) {
                testsupport::answerMessageBox([this] { QTest::mouseClick(stampButton(), Qt::LeftButton); },
                    [](QMessageBox *box) { testsupport::clickButton(box, "Stamp"); });
                QTRY_VERIFY(readBytes(file("a.pch")) == patchWithNotes({"notes of a", "stamp"}));
                [&] { QTRY_VERIFY(readBytes(file("notes.txt")) == patchWithNotes(written)); }();
                closeSummary();
            } else {
                QTest::mouseClick(stampButton(), Qt::LeftButton);
                QVERIFY(!QApplication::activeModalWidget());
                QCOMPARE(readBytes(file("a.pch")), patchWithNotes({"notes of a"}));
            }
        }
        QCOMPARE(questions, QStringList{"notes.txt is not a patch (*.pch). Write into it all the same?"});
        QCOMPARE(readBytes(file("notes.txt")), agree ? patchWithNotes(written) : before);
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // A file named as a patch that is none by its content (bytes that are no text) is asked about,
    // with the reason, before a save writes into it; refused, its bytes stay.
    void noPatchByItsContentAsksBeforeASave_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::newRow("agreed") << true;
        QTest::newRow("refused") << false;
    }

    void noPatchByItsContentAsksBeforeASave()
    {
        QFETCH(bool, agree);
        const std::string binary = "[Header]\r\n\x01\x02\r\n"s;
        writeBytes(file("b.pch"), binary);
        QStringList questions;
        korvel::setGoOnAnswererForTesting([&](const QString &question) {
            questions << question;
            return agree;
        });
        clickFile("b.pch");
        QCOMPARE(m_form->notes().patch(), file("b.pch").toStdString());
        notesBox()->appendPlainText(QStringLiteral("mine"));
        QTest::mouseClick(saveButton(), Qt::LeftButton);
        QCOMPARE(questions,
            QStringList{"b.pch does not look like a patch: it holds bytes that are no text (byte 0x01 at offset 10). "
                        "Write into it all the same?"});
        if (agree)
            QCOMPARE(readBytes(file("b.pch")), binary + crlf({"[Notes]", "mine", "[/Notes]"}));
        else
            QCOMPARE(readBytes(file("b.pch")), binary);
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // Several files that are not patches are named in one question.
    void nonPatchesOfABatchAreNamed()
    {
        writeBytes(file("x.txt"), patchWithNotes({"x"}));
        QStringList questions;
        korvel::setGoOnAnswererForTesting([&](const QString &question) {
            questions << question;
            return false;
        });
        m_form->setCurrentMessage("Mine", {"stamp"});
        child<korvel::FilterComboBox>(m_form, "FilterComboBox")->setCurrentIndex(1);
        emit child<korvel::FilterComboBox>(m_form, "FilterComboBox")->activated(1);
        clickFile("a.pch");
        QTest::keyClick(fileList(), Qt::Key_A, Qt::ControlModifier);
        QTest::mouseClick(stampButton(), Qt::LeftButton);
        QCOMPARE(questions,
            QStringList{"2 of the files are not patches (*.pch): notes.txt, x.txt. Write into them all the same?"});
        QCOMPARE(readBytes(file("a.pch")), patchWithNotes({"notes of a"}));
    }

    // A folder change whose question about unsaved notes is answered Cancel leaves the folder list
    // on the folder still shown, without a word to the window; Discard goes.
    void cancelledFolderChangeKeepsTheFolderList_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("Cancel") << true;
        QTest::newRow("Discard") << false;
    }

    void cancelledFolderChangeKeepsTheFolderList()
    {
        QFETCH(bool, cancel);
        clickFile("a.pch");
        notesBox()->appendPlainText(QStringLiteral("edited"));
        korvel::setSaveAnswererForTesting(
            [&](const QString &) { return cancel ? korvel::SaveAnswer::Cancel : korvel::SaveAnswer::Discard; });
        auto *folders = child<korvel::DirectoryListBox>(m_form, "DirectoryListBox");
        const QList<QListWidgetItem *> sub = folders->findItems(QStringLiteral("sub"), Qt::MatchExactly);
        QCOMPARE(sub.size(), 1);
        const QString shownName = folders->currentItem()->text();
        const std::string root = m_form->settings().patchRoot;
        folders->setCurrentItem(sub.first());
        int changes = 0;
        connect(folders, &QListWidget::currentRowChanged, this, [&] { ++changes; });
        QTest::keyClick(folders, Qt::Key_Return);
        if (cancel) {
            QCOMPARE(folders->directory(), m_path.toStdString());
            QCOMPARE(folders->currentItem()->text(), shownName);
            QCOMPARE(changes, 0);
            QCOMPARE(m_form->settings().patchRoot, root);
            QCOMPARE(notesLines(), (LineList{"notes of a", "edited"}));
        } else {
            QCOMPARE(folders->directory(), file("sub").toStdString());
            QCOMPARE(folders->currentItem()->text(), QStringLiteral("sub"));
            QCOMPARE(m_form->settings().patchRoot, file("sub").toStdString());
        }
    }

private:
    // The recording editor, in a folder "nm" of the test's folder.
    QString installEditor()
    {
        QDir(m_path).mkdir("nm");
        const QString editor = m_path + "/nm/edit.sh";
        writeBytes(editor, kRecordingEditor);
        if (::chmod(QFile::encodeName(editor).constData(), 0755) != 0)
            qFatal("cannot make the editor runnable");
        return editor;
    }

    // Waits for the batch's summary and closes it.
    void closeSummary()
    {
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = m_form->findChild<QMessageBox *>("StampSummary")) && box->isVisible(), 20000);
        box->accept();
    }
};

QTEST_MAIN(TestWindowQuestions)
#include "TestWindowQuestions.moc"
