// The main window as a user meets it: the browser's event chains, the notes box, stamping, saving,
// and the layout of the bars and columns.

#include "MainWindowFixture.h"
#include "TestSupport.h"
#include "WidgetSupport.h"

#include "core/config/ConfigFile.h"
#include "core/files/PatchNames.h"
#include "core/io/TextFile.h"
#include "core/patch/PatchFile.h"
#include "gui/FormMain.h"
#include "gui/widgets/ColumnSplitter.h"
#include "gui/widgets/DirectoryListBox.h"
#include "gui/widgets/DriveComboBox.h"
#include "gui/widgets/EditorLines.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/FileListBox.h"
#include "gui/widgets/FileNameEdit.h"
#include "gui/widgets/FilterComboBox.h"
#include "gui/widgets/MessageBoxes.h"
#include "gui/widgets/Pictures.h"
#include "gui/widgets/SpeedButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSplitterHandle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cerrno>

using testsupport::child;

using korvel::LineList;
using korvel::SaveAnswer;
using testsupport::crlf;
using testsupport::readBytes;
using testsupport::shownCaption;
using testsupport::writeBytes;

namespace {

// The sections before and after the Notes let a test see that a save leaves both alone. The lone
// "." line is shown as ".", and a save writes it back as ".", so a load and a save give these same
// bytes.
const std::string kPatchA = crlf(
    {"[Header]", "Version=3.0", "[/Header]", "[Notes]", "notes of a", ".", "end", "[/Notes]", "[ModuleDump]", "1 2 3"});
const std::string kPatchB = crlf({"[Header]", "[/Header]", "[Notes]", "notes of b", "[/Notes]"});
// With no Notes section, this patch loads as an empty box that can still be edited. A save then
// adds a whole section after these lines, so the expected result is this string with the new
// section appended.
const std::string kPatchNoNotes = crlf({"[Header]", "Version=3.0", "[/Header]"});

// Types text as key presses, characters outside Latin-1 included.
void typeText(QWidget *widget, const QString &text)
{
    // Each event carries key code 0, so the widget has only the event's text to go by. sendEvent
    // delivers at once, so the text is in the box when the function returns. The loop goes by
    // UTF-16 units, so a character above U+FFFF would arrive as two halves; the texts typed here
    // have none.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// Lists hidden entries too, so that a leftover file starting with a dot shows up when a test
// compares the folder before and after. Sorting by name makes two lists of the same folder compare
// equal.
QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it, once per
// data row; a slot named X_data only supplies the rows for X. The tests drive the window through
// its child widgets, found by object name, and check what the widgets show, the bytes on disk and
// the errors collected in m_folder. The window, the folder and its path come from the fixture, and
// because they are rebuilt each time, no test depends on what another left behind.
class TestFormMain final : public QObject, private testsupport::MainWindowFixture {
    Q_OBJECT

private slots:
    // Every test starts a new window in a fresh folder of patches, which is the current directory.
    void init()
    {
        // The order matters: the folder must exist before files are written to it, and the files
        // must be there before openWindow(), so that the browser finds them when it first lists
        // the folder.
        setUpFolder();
        writeBytes(file("a.pch"), kPatchA);
        writeBytes(file("b.pch"), kPatchB);
        writeBytes(file("c.pch"), kPatchNoNotes);
        // The start-up mask *.pch does not match this name, so the list shows three files, a.pch,
        // b.pch and c.pch, until a test switches the filter to "All files".
        writeBytes(file("list.PchList"), crlf({"[Notes]", "in a list", "[/Notes]"}));
        QVERIFY(QDir(m_path).mkdir("sub"));
        writeBytes(file("sub/s.pch"), kPatchB);
        openWindow();
    }

    // Qt Test calls this after a failed test as well, so the next test still starts from an empty
    // slate.
    void cleanup() { tearDown(); }

    void firstRunShowsTheMask()
    {
        // The caption has three parts joined by " | ": the current message's name, the program's
        // title, and the patch or mask. No message is chosen yet, so the first part is empty and
        // the text starts with a blank.
        QCOMPARE(shownCaption(m_form.get()), QStringLiteral(" | KoRvel - patch stamper | *.pch"));
        QCOMPARE(child<korvel::FileNameEdit>(m_form, "EditFileName")->text(), std::string("*.pch"));
        QCOMPARE(patchFileName(), std::string("*.pch"));
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QString());
        QCOMPARE(m_form->settings().title, std::string("KoRvel - patch stamper"));
        QCOMPARE(m_folder->errors(), QStringList());
    }

    void selectingOnePatchShowsItsNotes()
    {
        // One click has to reach every place that names the patch: the notes box, the file name
        // box with its tool tip, and the caption. Each is checked because a break anywhere in the
        // chain of events would leave one of them showing the old state.
        clickFile("a.pch");
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QStringLiteral("notes of a\n.\nend"));
        const QString full = file("a.pch");
        QCOMPARE(patchFileName(), full.toStdString());
        QCOMPARE(child<korvel::FileNameEdit>(m_form, "EditFileName")->text(), full.toStdString());
        QCOMPARE(child<korvel::FileNameEdit>(m_form, "EditFileName")->toolTip(), full);
        QCOMPARE(shownCaption(m_form.get()), " | KoRvel - patch stamper | " + full);
    }

    void selectingByKeyboardShowsTheNotes()
    {
        // The click makes a.pch the current row, so that Down has a place to start from. The list
        // is sorted by name, so the next row is b.pch.
        clickFile("a.pch");
        QTest::keyClick(child<korvel::FileListBox>(m_form, "FileListBox"), Qt::Key_Down);
        QCOMPARE(patchFileName(), file("b.pch").toStdString());
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QStringLiteral("notes of b"));
    }

    void patchWithoutNotesShowsNothingAndSaveAppends()
    {
        clickFile("c.pch");
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QString());
        child<QPlainTextEdit>(m_form, "MemoNotes")->setPlainText(QStringLiteral("new notes"));
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonSavePatch"), Qt::LeftButton);
        // The old bytes must come back unchanged in front of the new section. kPatchNoNotes ends
        // in a line break, so "[Notes]" starts on a line of its own.
        QCOMPARE(readBytes(file("c.pch")), kPatchNoNotes + crlf({"[Notes]", "new notes", "[/Notes]"}));
        QCOMPARE(m_folder->errors(), QStringList());
    }

    void twoSelectedEmptyTheNotes()
    {
        clickFile("a.pch");
        // Ctrl adds b.pch to the selection and makes it the current file. The name box therefore
        // follows to b.pch while the notes box empties, since two patches have no single set of
        // notes to show.
        clickFile("b.pch", Qt::ControlModifier);
        QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->SelCount(), 2);
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QString());
        QCOMPARE(patchFileName(), file("b.pch").toStdString());
    }

    // The notes box follows the selection even when the current patch stays the same.
    void selectionAloneDecidesTheNotes()
    {
        clickFile("a.pch");
        // Shift extends the selection from a.pch to b.pch, giving two selected files without a
        // mouse click.
        QTest::keyClick(child<korvel::FileListBox>(m_form, "FileListBox"), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->SelCount(), 2);
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QString());
        clickFile("a.pch"); // narrows the selection to a.pch on the button's release
        QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->SelCount(), 1);
        QCOMPARE(m_form->notes().patch(), file("a.pch").toStdString());
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QStringLiteral("notes of a\n.\nend"));
        QVERIFY(child<QToolButton>(m_form, "SpeedButtonSavePatch")->isEnabled());
        QTest::keyClick(
            child<korvel::FileListBox>(m_form, "FileListBox"), Qt::Key_A, Qt::ControlModifier); // select all
        // The three files are a.pch, b.pch and c.pch. The list file is outside the mask, and the
        // sub folder belongs to the directory box, not to this list.
        QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->SelCount(), 3);
        QCOMPARE(m_form->notes().patch(), std::string());
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QString());
        QVERIFY(!child<QToolButton>(m_form, "SpeedButtonSavePatch")->isEnabled());
    }

    void folderChangeEmptiesNameNotesAndCaption()
    {
        clickFile("a.pch");
        // Going to another folder leaves no file chosen, so the name, the notes and the caption's
        // last part all become empty; the mask shown at start-up does not come back.
        m_form->SetPatchRoot(file("sub").toStdString());
        QCOMPARE(child<korvel::FileNameEdit>(m_form, "EditFileName")->text(), std::string());
        QCOMPARE(patchFileName(), std::string());
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QString());
        QCOMPARE(shownCaption(m_form.get()), QStringLiteral(" | KoRvel - patch stamper | "));
        QCOMPARE(m_form->settings().patchRoot, file("sub").toStdString());
        // The window also moves the process's current directory, so relative file names resolve
        // against the folder being shown.
        QCOMPARE(QDir::currentPath(), file("sub"));
        QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->fileNames(), std::vector<std::string>{"s.pch"});
    }

    void filterChangeEmptiesNameAndNotes()
    {
        clickFile("a.pch");
        // QComboBox emits activated() only for a choice made by the user, not for
        // setCurrentIndex(), so the test emits it by hand to set off the window's handler. Index 1
        // is "All files", whose mask is *.*.
        child<korvel::FilterComboBox>(m_form, "FilterComboBox")->setCurrentIndex(1);
        emit child<korvel::FilterComboBox>(m_form, "FilterComboBox")->activated(1);
        QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->mask(), std::string("*.*"));
        QCOMPARE(child<korvel::FileNameEdit>(m_form, "EditFileName")->text(), std::string());
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QString());
        QCOMPARE(shownCaption(m_form.get()), QStringLiteral(" | KoRvel - patch stamper | "));
    }

    void choosingTheFolderShownChangesNothing()
    {
        clickFile("a.pch");
        // The edit exists only in the box. If choosing the same folder made the browser start
        // over, the notes would be emptied or read again from disk and this line would be lost.
        child<QPlainTextEdit>(m_form, "MemoNotes")->appendPlainText(QStringLiteral("unsaved edit"));
        const QString notes = child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText();
        // The folder can be set through the directory box or through the window, and both ways
        // must notice that nothing changes.
        child<korvel::DirectoryListBox>(m_form, "DirectoryListBox")->setDirectory(m_path.toStdString());
        m_form->SetPatchRoot(m_path.toStdString());
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), notes);
        QCOMPARE(patchFileName(), file("a.pch").toStdString());
    }

    void missingFolderShowsTheErrorAndKeepsTheBrowser()
    {
        clickFile("a.pch");
        // SetPatchRoot throws to its caller instead of reporting the error itself. QFAIL records a
        // failure and returns, so reaching it means that no exception came.
        try {
            m_form->SetPatchRoot(file("gone").toStdString());
            QFAIL("no error raised");
        } catch (const std::exception &error) {
            QCOMPARE(QString::fromUtf8(error.what()), "Cannot open the folder " + file("gone") + ": Invalid filename");
        }
        // The folder asked for is stored in the settings even though it cannot be opened, while
        // the directory box, the current directory and the chosen patch all stay where they were.
        // Code that reads patchRoot must not take it for the folder on show.
        QCOMPARE(m_form->settings().patchRoot, file("gone").toStdString());
        QCOMPARE(child<korvel::DirectoryListBox>(m_form, "DirectoryListBox")->directory(), m_path.toStdString());
        QCOMPARE(QDir::currentPath(), m_path);
        QCOMPARE(patchFileName(), file("a.pch").toStdString());
    }

    void patchListsAreNeverReadOrWritten()
    {
        // The list file becomes visible only under "All files", so the filter has to change before
        // the click can find it.
        child<korvel::FilterComboBox>(m_form, "FilterComboBox")->setCurrentIndex(1);
        emit child<korvel::FilterComboBox>(m_form, "FilterComboBox")->activated(1);
        clickFile("list.PchList");
        QCOMPARE(patchFileName(), file("list.PchList").toStdString());
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QString());
        QVERIFY(!child<QToolButton>(m_form, "SpeedButtonSavePatch")->isEnabled());
        child<QPlainTextEdit>(m_form, "MemoNotes")->setPlainText(QStringLiteral("would overwrite"));
        // The disabled button alone would not prove much: calling SaveNotes() directly, with text
        // in the box, shows that the save itself refuses a list as its target.
        m_form->SaveNotes();
        QCOMPARE(readBytes(file("list.PchList")), crlf({"[Notes]", "in a list", "[/Notes]"}));
        QCOMPARE(m_folder->errors(), QStringList());
    }

    void patchListExtensionInAnyCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isList");
        // The rows fix where the extension is looked for: after the last dot of the file's own
        // name. "/x/a.b.PchList" counts as a list, "/x.pchlist/a" does not because the dot is in
        // the folder's name, and "a.pchlists" does not because the whole extension must match.
        QTest::newRow("capitals") << "/x/a.PCHLIST" << true;
        QTest::newRow("small letters") << "a.pchlist" << true;
        QTest::newRow("mixed") << "/x/a.b.PchList" << true;
        QTest::newRow("patch") << "/x/a.pch" << false;
        QTest::newRow("list in the folder's name only") << "/x.pchlist/a" << false;
        QTest::newRow("longer extension") << "a.pchlists" << false;
    }

    void patchListExtensionInAnyCase()
    {
        // The test creates no files for these names; the answer comes from the text of the name
        // alone, with letter case ignored.
        QFETCH(QString, name);
        QFETCH(bool, isList);
        QCOMPARE(korvel::isPatchList(name.toStdString()), isList);
    }

    void stampingAppendsOnANewLineEachTime()
    {
        clickFile("c.pch");
        m_form->setCurrentMessage("", {"\xA9 2026 me", "all rights"});
        child<QPlainTextEdit>(m_form, "MemoNotes")->setPlainText(QStringLiteral("my notes"));
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonAppendCopyRight"), Qt::LeftButton);
        // The notes hold the message now: the second stamp asks first.
        testsupport::answerMessageBox(
            [this] { QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonAppendCopyRight"), Qt::LeftButton); },
            [](QMessageBox *box) { testsupport::clickButton(box, "Stamp again"); });
        // One line of notes and two stamps of two lines give five lines. "my notes" has no line
        // break at its end, so the stamp must add one first; without it the result would hold "my
        // notes\xA9 2026 me" as one line.
        QCOMPARE(notesLines(), (LineList{"my notes", "\xA9 2026 me", "all rights", "\xA9 2026 me", "all rights"}));
    }

    void stampingAfterALineBreakAddsNoEmptyLine()
    {
        clickFile("c.pch");
        m_form->setCurrentMessage("", {"stamp"});
        // This text already ends in a line break, so the stamp starts right there. A second break
        // would give three lines with an empty one in the middle instead of the two expected.
        child<QPlainTextEdit>(m_form, "MemoNotes")->setPlainText(QStringLiteral("my notes\n"));
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonAppendCopyRight"), Qt::LeftButton);
        QCOMPARE(notesLines(), (LineList{"my notes", "stamp"}));
    }

    // The notes box's Stamp fills the message's fields for the patch shown: the year, the date and
    // the patch's name without ".pch".
    void stampingFillsTheFields()
    {
        clickFile("c.pch");
        // "{other}" is not a known field and must come through exactly as written, so that braces
        // used for something else in a message are not lost.
        m_form->setCurrentMessage("Fields", {"\xA9 {year} me", "{patch} of {date}", "{other}"});
        QTest::mouseClick(stampButton(), Qt::LeftButton);
        const QDate today = QDate::currentDate();
        // For c.pch the second line starts with "c of", followed by the date in ISO form, year,
        // month and day joined by hyphens. The box was empty before, so the stamp's first line is
        // also the first line of the notes.
        QCOMPARE(notesLines(),
            (LineList{"\xA9 " + std::to_string(today.year()) + " me",
                "c of " + today.toString(Qt::ISODate).toStdString(), "{other}"}));
    }

    void stampingWithoutLinesAppendsNothing()
    {
        // No setCurrentMessage() call comes before the stamp, so the current message has no lines.
        // The click then opens a box instead of changing the notes, and it must be answered before
        // mouseClick can return.
        clickFile("c.pch");
        child<QPlainTextEdit>(m_form, "MemoNotes")->setPlainText(QStringLiteral("my notes"));
        // The box that says why (TestWindowQuestions) is left with Cancel.
        testsupport::answerMessageBox(
            [this] { QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonAppendCopyRight"), Qt::LeftButton); },
            [](QMessageBox *box) { testsupport::clickButton(box, "Cancel"); });
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QStringLiteral("my notes"));
    }

    // Save and the notes box's Stamp work only on the notes of exactly one patch: otherwise the box
    // cannot be edited, Save is disabled, and neither the buttons, Ctrl+S nor a direct call write
    // anything. Stamp stays disabled too, except with several patches selected, where it stamps them
    // all after a question (TestStampSelected).
    void saveAndStampNeedOnePatch_data()
    {
        QTest::addColumn<QString>("state");
        // The value "start" has no branch of its own in the test: the window is checked just as
        // init() opened it, with the mask in the name box.
        QTest::newRow("the mask at start-up") << "start";
        QTest::newRow("nothing selected after a folder change") << "folder";
        QTest::newRow("two patches selected") << "two";
        QTest::newRow("a patch list") << "list";
    }

    void saveAndStampNeedOnePatch()
    {
        QFETCH(QString, state);
        if (state == "folder") {
            m_form->SetPatchRoot(file("sub").toStdString());
        } else if (state == "two") {
            // A plain click followed by a Ctrl click leaves two patches selected, the one state
            // here in which Stamp is enabled.
            clickFile("a.pch");
            clickFile("b.pch", Qt::ControlModifier);
        } else if (state == "list") {
            child<korvel::FilterComboBox>(m_form, "FilterComboBox")->setCurrentIndex(1);
            emit child<korvel::FilterComboBox>(m_form, "FilterComboBox")->activated(1);
            clickFile("list.PchList");
        }
        QCOMPARE(m_form->notes().patch(), std::string());
        QVERIFY(!child<QToolButton>(m_form, "SpeedButtonSavePatch")->isEnabled());
        const bool several = state == "two";
        QCOMPARE(child<QToolButton>(m_form, "SpeedButtonAppendCopyRight")->isEnabled(), several);
        QVERIFY(child<QPlainTextEdit>(m_form, "MemoNotes")->isReadOnly());

        // The entries are taken after the state is set up, because the "folder" state moves the
        // current directory to sub. Comparing them at the end catches any new file, such as one
        // named after the mask.
        const QStringList entries = folderEntries(QDir::currentPath());
        const std::string a = readBytes(file("a.pch")), b = readBytes(file("b.pch"));
        m_form->setCurrentMessage("", {"stamp"});
        // Ctrl+S is a shortcut, and Qt delivers shortcuts only in the active window. Without this
        // call the key press could do nothing for the wrong reason and the test would still pass.
        activate();
        // With two patches selected the button is enabled and would open a question that nobody
        // here answers, so that state skips the click. StampNotes() is still called directly
        // below, in every state.
        if (!several)
            QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonAppendCopyRight"), Qt::LeftButton);
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonSavePatch"), Qt::LeftButton);
        QTest::keyClick(m_form.get(), Qt::Key_S, Qt::ControlModifier);
        m_form->StampNotes();
        m_form->SaveNotes();
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QString());
        QCOMPARE(folderEntries(QDir::currentPath()), entries);
        QCOMPARE(readBytes(file("a.pch")), a);
        QCOMPARE(readBytes(file("b.pch")), b);
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // The notes box gives back exactly the lines it was given, empty ones at the end included, so
    // that a load and a save without an edit only writes an empty line as ".".
    void loadAndSaveKeepEveryLine_data()
    {
        QTest::addColumn<LineList>("notes");
        QTest::addColumn<LineList>("saved");
        // Only a line with nothing in it changes on disk, where it becomes "."; the last row shows
        // that a line holding a single blank stays a blank. An empty section has no lines at all,
        // so nothing is written between its markers.
        QTest::newRow("an empty last line") << LineList{"My notes", ""} << LineList{"My notes", "."};
        QTest::newRow("two empty last lines") << LineList{"a", "", ""} << LineList{"a", ".", "."};
        QTest::newRow("one empty line") << LineList{""} << LineList{"."};
        QTest::newRow("empty lines between") << LineList{"", "b", "", "c"} << LineList{".", "b", ".", "c"};
        QTest::newRow("an empty section") << LineList{} << LineList{};
        QTest::newRow("blanks kept") << LineList{"  x  ", " "} << LineList{"  x  ", " "};
    }

    void loadAndSaveKeepEveryLine()
    {
        QFETCH(LineList, notes);
        QFETCH(LineList, saved);
        // The section is followed by "[Tail]", so the comparison of bytes after the save also
        // shows that the text behind the notes stays in place.
        LineList patch{"[Header]", "[/Header]", "[Notes]"};
        patch.insert(patch.end(), notes.begin(), notes.end());
        patch.insert(patch.end(), {"[/Notes]", "[Tail]"});
        writeBytes(file("a.pch"), crlf(patch));
        clickFile("a.pch");
        QCOMPARE(notesLines(), notes);
        // Filling the box on a load must not count as an edit, or merely looking at a patch would
        // raise the question about unsaved notes.
        QCOMPARE(m_form->notes().modified(), false);
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonSavePatch"), Qt::LeftButton);
        LineList expected{"[Header]", "[/Header]", "[Notes]"};
        expected.insert(expected.end(), saved.begin(), saved.end());
        expected.insert(expected.end(), {"[/Notes]", "[Tail]"});
        QCOMPARE(readBytes(file("a.pch")), crlf(expected));

        // Stamping keeps both the notes' and the message's empty lines.
        m_form->setCurrentMessage("", {"stamp", ""});
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonAppendCopyRight"), Qt::LeftButton);
        // The save turned empty lines into "." in the file only; the box still holds the lines as
        // loaded. For the row "a", "", "" the stamp therefore gives "a", "", "", "stamp", "".
        LineList stamped = notes;
        stamped.insert(stamped.end(), {"stamp", ""});
        QCOMPARE(notesLines(), stamped);
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // A version 2 patch shows its notes keys as lines, and a stamp and a save write them back as
    // keys, every other byte kept; damaged keys are shown but not saved, and the error says why.
    void version2PatchKeepsItsNotesAsKeys()
    {
        // The version in the header decides how the notes are stored. In this form they are
        // numbered keys, L0 onwards, with their number in Count, instead of plain lines closed by
        // "[/Notes]".
        const std::string header = crlf({"[Header]", "Version=Nord Modular patch 2.10", ""});
        const std::string module = crlf({"[Module 30]", "Type=118", ""});
        writeBytes(file("a.pch"), header + crlf({"[Notes]", "Count=3", "L0=Old", "L1=", "L2=end", ""}) + module);
        clickFile("a.pch");
        QCOMPARE(notesLines(), (LineList{"Old", "", "end"}));
        m_form->setCurrentMessage("", {"\xA9 2026 me", ""});
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonAppendCopyRight"), Qt::LeftButton);
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonSavePatch"), Qt::LeftButton);
        // Three old lines and two stamped ones make Count=5, and the new keys take the next
        // numbers, L3 and L4. An empty line is a key with nothing after "=", not a ".", and the
        // blank line before the next section stays behind the last key.
        QCOMPARE(readBytes(file("a.pch")),
            header + crlf({"[Notes]", "Count=5", "L0=Old", "L1=", "L2=end", "L3=\xA9 2026 me", "L4=", ""}) + module);
        QCOMPARE(m_folder->errors(), QStringList());

        // Count promises two lines but only L0 is there. The line that can be read is shown, yet a
        // save would have to guess at the other, so it reports an error and leaves every byte as
        // it was.
        const std::string damaged = header + crlf({"[Notes]", "Count=2", "L0=Old", ""}) + module;
        writeBytes(file("b.pch"), damaged);
        clickFile("b.pch");
        QCOMPARE(notesLines(), (LineList{"Old"}));
        child<QPlainTextEdit>(m_form, "MemoNotes")->setPlainText(QStringLiteral("Old\nnew"));
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonSavePatch"), Qt::LeftButton);
        QCOMPARE(readBytes(file("b.pch")), damaged);
        QCOMPARE(m_folder->errors().size(), 1);
        QVERIFY2(m_folder->errors().front().contains("damaged"), qPrintable(m_folder->errors().front()));
    }

    void failedSaveKeepsNotesAndPatch()
    {
        clickFile("a.pch");
        child<QPlainTextEdit>(m_form, "MemoNotes")->appendPlainText(QStringLiteral("more"));
        const QString notes = child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText();
        // The replacement is put in after the patch has loaded and been edited, so the save is
        // what meets it. Returning -1 with errno set is how write() reports failure, and ENOSPC
        // becomes "Disk full" in the message.
        korvel::TextWriter::setWriteFunctionForTesting([](int, const void *, std::size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        });
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonSavePatch"), Qt::LeftButton);
        QCOMPARE(m_folder->errors(), QStringList{"Cannot save the notes of " + file("a.pch") + ": Disk full"});
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), notes);
        // A failed save must leave the old patch whole, not cut short or half written, and no
        // temporary file beside it. The text stays in the box so that the user can try again.
        QCOMPARE(readBytes(file("a.pch")), kPatchA);
        QCOMPARE(testsupport::temporaryFiles(QFileInfo(file("a.pch")).path()), QStringList{});
    }

    void highBytesSurviveLoadEditAndSave()
    {
        std::string all;
        // The counter is an int because a char could not count past 0xFF to end the loop. All 128
        // values are used, including those that Windows-1252 assigns to no character, such as
        // 0x81, since these too must come back unchanged.
        for (int b = 0x80; b <= 0xFF; ++b)
            all += static_cast<char>(b);
        writeBytes(file("a.pch"), crlf({"[Notes]", all, "[/Notes]", "[Tail]"}));
        clickFile("a.pch");
        // Ctrl+End and Return put the typed text on a line of its own after the 128 bytes, so the
        // original line can be compared as a whole.
        QTest::keyClick(child<QPlainTextEdit>(m_form, "MemoNotes"), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(child<QPlainTextEdit>(m_form, "MemoNotes"), Qt::Key_Return);
        typeText(child<QPlainTextEdit>(m_form, "MemoNotes"), QStringLiteral("\u00A9 caf\u00E9 \u20AC"));
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonSavePatch"), Qt::LeftButton);
        QCOMPARE(m_folder->errors(), QStringList());
        // The typed euro sign is saved as 0x80, its place in Windows-1252. The untouched line is
        // the harder part: QPlainTextEdit's toPlainText() turns the no-break space, byte 0xA0,
        // into a plain blank, so a save built on it would fail here.
        QCOMPARE(readBytes(file("a.pch")), crlf({"[Notes]", all, "\xA9 caf\xE9 \x80", "[/Notes]", "[Tail]"}));
    }

    void characterOutsideTheCodePageRefusesTheSave()
    {
        clickFile("a.pch");
        QTest::keyClick(child<QPlainTextEdit>(m_form, "MemoNotes"), Qt::Key_End, Qt::ControlModifier);
        // The Greek capital omega has no byte in the code page. The save refuses as a whole rather
        // than put a substitute such as "?" in the patch.
        typeText(child<QPlainTextEdit>(m_form, "MemoNotes"), QStringLiteral(" \u03A9"));
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonSavePatch"), Qt::LeftButton);
        QCOMPARE(m_folder->errors().size(), 1);
        // The message names the character by its code point, so the user can find it; the file
        // keeps its old bytes and the box keeps the text to be corrected.
        QVERIFY2(m_folder->errors().first().contains(QStringLiteral("U+03A9")), qPrintable(m_folder->errors().first()));
        QCOMPARE(readBytes(file("a.pch")), kPatchA);
        QVERIFY(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText().endsWith(QStringLiteral("\u03A9")));
    }

    void setMessageNameLeavesAnEqualCaptionAlone()
    {
        m_form->setCurrentMessage("Mine", {});
        QCOMPARE(shownCaption(m_form.get()), QStringLiteral("Mine | KoRvel - patch stamper | *.pch"));
        // The changed title acts as a marker. The second call brings the same message name, so the
        // caption is not set again and the marker survives; a caption built anew on every call
        // would overwrite it.
        m_form->setWindowTitle(QStringLiteral("changed elsewhere"));
        m_form->setCurrentMessage("Mine", {});
        QCOMPARE(shownCaption(m_form.get()), QStringLiteral("changed elsewhere"));
    }

    void hiddenSlotButtonsTakeNoAccelerator()
    {
        // Accelerators work only in the active window, so the test waits for the window to become
        // active before it sends Alt+A.
        QApplication::setActiveWindow(m_form.get());
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QSignalSpy about(child<QToolButton>(m_form, "SpeedButtonAbout"), &QToolButton::clicked);
        // If a hidden button's accelerator were live on the same key, Qt would find the shortcut
        // ambiguous and click neither button. Both counts are needed: one click for About and none
        // for the slot.
        QSignalSpy slotA(child<QToolButton>(m_form, "SpeedButton4"), &QToolButton::clicked);
        // The About window opens modally; close it as soon as it shows.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        // The timer repeats every 20 ms because the modal window may not be up at the first tick.
        // It keeps firing inside that window's own event loop while the code that opened it is
        // blocked.
        closer.start(20);
        QTest::keyClick(m_form.get(), Qt::Key_A, Qt::AltModifier);
        QTRY_COMPARE(about.count(), 1); // an accelerator presses the button visibly, then clicks
        QCOMPARE(slotA.count(), 0);
    }

    void designedComponents()
    {
        // The "&" in each caption marks its accelerator and is part of the text, so the comparison
        // also fixes which Alt key presses which button.
        const std::pair<QToolButton *, QString> visible[] = {
            {child<QToolButton>(m_form, "SpeedButtonSetCopyRight"), "&Messages"},
            {child<QToolButton>(m_form, "SpeedButton2"), "&Edit"},
            {child<QToolButton>(m_form, "SpeedButtonOptions"), "&Options..."},
            {child<QToolButton>(m_form, "SpeedButtonAbout"), "&About..."},
            {child<QToolButton>(m_form, "SpeedButtonExit"), "E&xit"}};
        for (const auto &[button, caption] : visible) {
            QCOMPARE(button->text(), caption);
            QVERIFY(button->isVisible());
            // Without focus of their own, these buttons leave the keyboard in the notes box when
            // clicked and stay out of the Tab order.
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
            QCOMPARE(button->height(), 25);
        }
        for (QToolButton *slot :
            {child<QToolButton>(m_form, "SpeedButton4"), child<QToolButton>(m_form, "SpeedButton3"),
                child<QToolButton>(m_form, "SpeedButton5"), child<QToolButton>(m_form, "SpeedButton6")})
            QVERIFY(!slot->isVisible());
        QCOMPARE(child<QWidget>(m_form, "PanelTop")->height(), 27);
        QCOMPARE(child<QWidget>(m_form, "PanelLeft")->width(), 169);
        // The width of 184 is relied on again in browserBoxesFillTheirColumns, which checks that
        // dragging the first bar leaves it unchanged.
        QCOMPARE(child<QWidget>(m_form, "PanelMid")->width(), 184);
        QCOMPARE(child<QWidget>(m_form, "PanelPatchButtons")->height(), 29);
        QVERIFY(child<korvel::FileNameEdit>(m_form, "EditFileName")->isReadOnly());
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(child<korvel::FilterComboBox>(m_form, "FilterComboBox")->count(), 2);
        QCOMPARE(child<korvel::FilterComboBox>(m_form, "FilterComboBox")->itemText(0),
            QStringLiteral("Patch files (*.pch)"));
        QCOMPARE(child<korvel::FilterComboBox>(m_form, "FilterComboBox")->itemText(1), QStringLiteral("All files"));
    }

    // The right-hand buttons stay flush with the right edge at every width the window can take, and
    // at its minimum size every button shows its whole caption and none covers another.
    void toolButtonsFollowTheRightEdge_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("designed") << 640;
        // Zero stands for the smallest window: the test asks for that width and then works with
        // the minimum the window really takes, which depends on the fonts and is not known in
        // advance.
        QTest::newRow("the minimum") << 0;
        QTest::newRow("wide") << 1200;
    }

    void toolButtonsFollowTheRightEdge()
    {
        QFETCH(int, width);
        m_form->resize(width, 0); // a size below the minimum gives the minimum
        // From here on width is the size the window can really have. The row with 0 turns into the
        // minimum width, and 640 or 1200 stays unless the minimum is larger.
        width = std::max(width, m_form->minimumWidth());
        // The panel gets its new width through layout events that may arrive after resize()
        // returns, so this check keeps trying before the positions are read.
        QTRY_COMPARE(child<QWidget>(m_form, "PanelTop")->width(), width);
        QCOMPARE(m_form->height(), m_form->minimumHeight());
        const auto *exit = child<QToolButton>(m_form, "SpeedButtonExit"),
                   *about = child<QToolButton>(m_form, "SpeedButtonAbout");
        // The right-hand buttons are chained from the edge inwards: each one ends where the next
        // begins. In a window 1200 wide, an Exit button 60 wide must start at 1140, and About must
        // end there.
        QCOMPARE(exit->x(), width - exit->width());
        QCOMPARE(about->x(), exit->x() - about->width());
        QCOMPARE(child<QToolButton>(m_form, "SpeedButtonOptions")->x(),
            about->x() - child<QToolButton>(m_form, "SpeedButtonOptions")->width());
        QCOMPARE(child<QToolButton>(m_form, "SpeedButtonSetCopyRight")->x(), 1);
        QCOMPARE(child<QToolButton>(m_form, "SpeedButton2")->x(), 273);
        // The left-hand buttons stay at fixed places, so at small widths the Options button moves
        // towards them. right() is the last pixel inside the button, so being greater than it
        // means that the two do not overlap.
        QVERIFY(child<QToolButton>(m_form, "SpeedButtonOptions")->x()
            > child<QToolButton>(m_form, "SpeedButton2")->geometry().right());

        for (auto *button : m_form->findChildren<korvel::SpeedButton *>()) {
            // isVisibleTo() leaves out the slot buttons, which are hidden on purpose and need not
            // fit their captions.
            if (button->isVisibleTo(m_form.get()))
                QVERIFY2(button->width() >= button->fittingWidth(), qPrintable(button->text()));
        }
        const QRect patchButtons = child<QToolButton>(m_form, "SpeedButtonAppendCopyRight")
                                       ->geometry()
                                       .united(child<QToolButton>(m_form, "SpeedButtonSavePatch")->geometry());
        QVERIFY(!child<QToolButton>(m_form, "SpeedButtonAppendCopyRight")
                     ->geometry()
                     .intersects(child<QToolButton>(m_form, "SpeedButtonSavePatch")->geometry()));
        // right() counts from 0, so the last pixel inside a panel is its width minus 1; a strict
        // "less than" therefore means that both buttons lie wholly within the panel.
        QVERIFY(patchButtons.right() < child<QWidget>(m_form, "PanelPatchButtons")->width());
        for (QWidget *column : {child<QWidget>(m_form, "PanelLeft"), child<QWidget>(m_form, "PanelMid")})
            QVERIFY2(column->width() >= 100, qPrintable(column->objectName()));
        // Five lines of text is the least the notes box may show, even at the window's minimum
        // height.
        QVERIFY(child<QPlainTextEdit>(m_form, "MemoNotes")->height()
            >= 5 * child<QPlainTextEdit>(m_form, "MemoNotes")->fontMetrics().lineSpacing());
    }

    // Edits make the caption show "*" where Qt puts it; a save or a fresh load takes it away.
    void captionMarksUnsavedNotes()
    {
        clickFile("a.pch");
        const QString caption = " | KoRvel - patch stamper | " + file("a.pch");
        QCOMPARE(shownCaption(m_form.get()), caption);
        typeText(child<QPlainTextEdit>(m_form, "MemoNotes"), QStringLiteral("x"));
        QCOMPARE(shownCaption(m_form.get()), caption + "*");
        // Undo takes the text back to its loaded state, and the mark must go with it. The mark
        // thus follows the document's state and is not a flag that only a save can clear.
        QTest::keyClick(
            child<QPlainTextEdit>(m_form, "MemoNotes"), Qt::Key_Z, Qt::ControlModifier); // undone: nothing unsaved
        QCOMPARE(shownCaption(m_form.get()), caption);
        typeText(child<QPlainTextEdit>(m_form, "MemoNotes"), QStringLiteral("y"));
        QTest::mouseClick(child<QToolButton>(m_form, "SpeedButtonSavePatch"), Qt::LeftButton);
        QCOMPARE(shownCaption(m_form.get()), caption);
        // A "[*]" in the patch's own name shows as it is.
        writeBytes(file("odd[*].pch"), kPatchB);
        child<korvel::FileListBox>(m_form, "FileListBox")->update();
        clickFile("odd[*].pch");
        // Qt reads "[*]" in a window title as the place for its mark of unsaved changes and shows
        // it as text only when it is doubled. The name must be escaped on its way into the title,
        // or this part of it would vanish.
        QCOMPARE(shownCaption(m_form.get()), " | KoRvel - patch stamper | " + file("odd[*].pch"));
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // Whatever would drop edited notes asks first. Save writes them and goes on, Discard goes on
    // without them, Cancel keeps the user on the patch with the edits.
    void leavingEditedNotesAsks_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("answer");
        const char *actions[] = {"click another", "add with Ctrl", "key down", "enter a folder", "choose a filter",
            "choose a drive", "exit"};
        const std::pair<const char *, SaveAnswer> answers[] = {
            {"Save", SaveAnswer::Save}, {"Discard", SaveAnswer::Discard}, {"Cancel", SaveAnswer::Cancel}};
        // Seven actions with three answers each give 21 rows, named like "key down, Cancel". The
        // answer travels as an int, which Qt Test can store in a column without the enum being
        // registered.
        for (const char *action : actions) {
            for (const auto &[name, answer] : answers)
                QTest::addRow("%s, %s", action, name) << action << int(answer);
        }
    }

    void leavingEditedNotesAsks()
    {
        QFETCH(QString, action);
        QFETCH(int, answer);
        QStringList questions;
        // The answerer takes the place of the question box, so nothing blocks, and it keeps every
        // question asked. It refers to local variables, so it is taken out again at the end of the
        // test.
        korvel::setSaveAnswererForTesting([&](const QString &question) {
            questions << question;
            return SaveAnswer(answer);
        });
        clickFile("a.pch");
        // The cursor goes to the end first, so the edit changes the last line from "end" to "end
        // edited", which is the line expected in editedA.
        QTest::keyClick(child<QPlainTextEdit>(m_form, "MemoNotes"), Qt::Key_End, Qt::ControlModifier);
        typeText(child<QPlainTextEdit>(m_form, "MemoNotes"), QStringLiteral(" edited"));
        const std::vector<std::string> folders{m_path.toStdString()};

        if (action == "click another")
            clickFile("b.pch");
        else if (action == "add with Ctrl")
            clickFile("b.pch", Qt::ControlModifier);
        else if (action == "key down")
            QTest::keyClick(child<korvel::FileListBox>(m_form, "FileListBox"), Qt::Key_Down);
        else if (action == "enter a folder")
            child<korvel::DirectoryListBox>(m_form, "DirectoryListBox")->chooseDirectory(file("sub").toStdString());
        else if (action == "choose a filter")
            chooseFilter(1);
        else if (action == "choose a drive")
            chooseDrive();
        else
            m_form->close();

        // Comparing the whole list proves that there was exactly one question. A single action can
        // change the selection, the folder and the mask in turn, and a question at each step would
        // show up here as a second entry.
        QCOMPARE(questions, QStringList{"Save the notes of a.pch?"});
        const auto expected = SaveAnswer(answer);
        const std::string editedA = crlf({"[Header]", "Version=3.0", "[/Header]", "[Notes]", "notes of a", ".",
            "end edited", "[/Notes]", "[ModuleDump]", "1 2 3"});
        // Only Save may touch the file. Discard and Cancel must leave the original bytes, whatever
        // the action was.
        QCOMPARE(readBytes(file("a.pch")), expected == SaveAnswer::Save ? editedA : kPatchA);
        // By the time the question comes, the list, the filter box or the drive box may already
        // show the new choice. Cancel therefore has to put each of them back, and every one is
        // checked whichever action was taken.
        if (expected == SaveAnswer::Cancel) {
            QVERIFY(m_form->isVisible());
            QCOMPARE(patchFileName(), file("a.pch").toStdString());
            QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->FileName(), file("a.pch").toStdString());
            QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->SelCount(), 1);
            QCOMPARE(child<korvel::DirectoryListBox>(m_form, "DirectoryListBox")->directory(), m_path.toStdString());
            QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->mask(), std::string("*.pch"));
            QCOMPARE(child<korvel::FilterComboBox>(m_form, "FilterComboBox")->currentIndex(), 0);
            // The drive expected is worked out from the test's folder and the drives on offer, so
            // the check holds on any machine.
            QCOMPARE(child<korvel::DriveComboBox>(m_form, "DriveComboBox")->drive(),
                korvel::DriveComboBox::driveOf(
                    m_path.toStdString(), child<korvel::DriveComboBox>(m_form, "DriveComboBox")->drives()));
            QCOMPARE(
                child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QStringLiteral("notes of a\n.\nend edited"));
            QVERIFY(m_form->notes().modified());
            QVERIFY(shownCaption(m_form.get()).endsWith("*"));
        } else if (action == "exit") {
            QVERIFY(!m_form->isVisible());
        } else {
            // After Save or Discard the action goes ahead, so the box belongs to the new
            // selection: it holds none of the edited text and counts as unmodified, or the next
            // move would ask again.
            QVERIFY(!m_form->notes().modified());
            QVERIFY(!child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText().contains("edited"));
        }
        QCOMPARE(m_folder->errors(), QStringList());
        korvel::setSaveAnswererForTesting({});
    }

    // Nothing asks while nothing is unsaved, and a save that fails keeps the user where they were.
    void leavingAsksOnlyForUnsavedNotes()
    {
        int asked = 0;
        korvel::setSaveAnswererForTesting([&](const QString &) {
            ++asked;
            return SaveAnswer::Save;
        });
        clickFile("a.pch");
        // Going from a.pch to b.pch with nothing typed must not ask, which the count of 0 confirms
        // before any edit is made.
        clickFile("b.pch");
        QCOMPARE(asked, 0);
        typeText(child<QPlainTextEdit>(m_form, "MemoNotes"), QStringLiteral("x"));
        korvel::TextWriter::setWriteFunctionForTesting([](int, const void *, std::size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        });
        // The answer is Save but the save fails, so the move to c.pch is called off. Going on
        // would throw away the only copy of the edit, so the list, the name box and the unsaved
        // state all return to b.pch.
        clickFile("c.pch");
        QCOMPARE(asked, 1);
        QCOMPARE(m_folder->errors(), QStringList{"Cannot save the notes of " + file("b.pch") + ": Disk full"});
        QCOMPARE(patchFileName(), file("b.pch").toStdString());
        QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->FileName(), file("b.pch").toStdString());
        QVERIFY(m_form->notes().modified());
        // Closing follows the same rule: the edit is still unsaved and still cannot be written, so
        // the window must refuse to close.
        m_form->close();
        QVERIFY(m_form->isVisible());
        korvel::setSaveAnswererForTesting({});
    }

    // Ctrl+S saves as "Sa&ve patch" does; Ctrl+Q ends the program as Exit does.
    void usualKeys()
    {
        clickFile("c.pch");
        typeText(child<QPlainTextEdit>(m_form, "MemoNotes"), QStringLiteral("by keys"));
        // The window has to be active for Ctrl+S and Ctrl+Q to be taken as shortcuts. Ctrl+S comes
        // first so that nothing is unsaved at Ctrl+Q, which can then close the window without a
        // question.
        activate();
        QTest::keyClick(m_form.get(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(readBytes(file("c.pch")), kPatchNoNotes + crlf({"[Notes]", "by keys", "[/Notes]"}));
        QVERIFY(!m_form->notes().modified());
        QTest::keyClick(m_form.get(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!m_form->isVisible());
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // Tab goes round every box of the window, the drive box and the list's toggle included, and leaves
    // no tab in the notes.
    void tabMovesTheFocus()
    {
        clickFile("a.pch");
        activate();
        child<QPlainTextEdit>(m_form, "MemoNotes")->setFocus();
        // The round starts in the notes box, so the first Tab must reach the drive box and the
        // seventh must return to the notes. Coming back to the start proves that no other widget
        // takes part.
        QWidget *const order[] = {child<korvel::DriveComboBox>(m_form, "DriveComboBox"),
            child<korvel::DirectoryListBox>(m_form, "DirectoryListBox"),
            child<korvel::FilterComboBox>(m_form, "FilterComboBox"), child<QToolButton>(m_form, "ButtonOnlyUnstamped"),
            child<korvel::FileListBox>(m_form, "FileListBox"), child<korvel::FileNameEdit>(m_form, "EditFileName"),
            child<QPlainTextEdit>(m_form, "MemoNotes")};
        for (QWidget *next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // The first Tab was pressed inside the notes box, where a text editor would by default
        // insert a tab character; the unchanged text shows that it moved the focus instead.
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), QStringLiteral("notes of a\n.\nend"));
    }

    // Patches added, removed or renamed by another program show up in the list on their own; the
    // chosen patch stays chosen, and notes with unsaved edits stay in the box.
    void listFollowsTheDisk()
    {
        clickFile("b.pch");
        writeBytes(file("0 new.pch"), kPatchB);
        // No refresh is asked for here: the check keeps trying until the list has noticed the new
        // file by itself. "0 new.pch" sorts before the others, so the chosen patch moves down one
        // row.
        QTRY_COMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->fileNames(),
            (std::vector<std::string>{"0 new.pch", "a.pch", "b.pch", "c.pch"}));
        QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->FileName(), file("b.pch").toStdString());
        QCOMPARE(patchFileName(), file("b.pch").toStdString());

        typeText(child<QPlainTextEdit>(m_form, "MemoNotes"), QStringLiteral("unsaved "));
        const QString edited = child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText();
        QVERIFY(QFile::rename(file("a.pch"), file("renamed.pch")));
        // The refresh is called directly here, so the result can be checked at once without
        // waiting for the list to notice the change.
        child<korvel::FileListBox>(m_form, "FileListBox")->refresh();
        QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->fileNames(),
            (std::vector<std::string>{"0 new.pch", "b.pch", "c.pch", "renamed.pch"}));
        // With a.pch gone, b.pch moves from row 2 to row 1, counted from 0. It is still the chosen
        // file, so the choice is kept by name; keeping the row number would have picked c.pch.
        QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->FileName(), file("b.pch").toStdString());
        // The chosen patch itself goes away: the list follows, the edits stay.
        QVERIFY(QFile::remove(file("b.pch")));
        child<korvel::FileListBox>(m_form, "FileListBox")->refresh();
        QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->fileNames(),
            (std::vector<std::string>{"0 new.pch", "c.pch", "renamed.pch"}));
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), edited);
        // The name box still names the removed file, so the unsaved text stays tied to the patch
        // it came from.
        QCOMPARE(patchFileName(), file("b.pch").toStdString());
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // Error boxes and questions are titled with the program's name.
    void messageBoxesAreTitledKoRvel_data()
    {
        QTest::addColumn<bool>("question");
        QTest::newRow("an error") << false;
        QTest::newRow("a question") << true;
    }

    void messageBoxesAreTitledKoRvel()
    {
        QFETCH(bool, question);
        // Taking out the reporter makes reportError() open a real message box, which is what this
        // test looks at.
        korvel::setErrorReporter({});
        QString title, text;
        // The call that opens the box does not return until the box is closed, so the look at it
        // must be queued beforehand. The timer fires inside the box's own event loop, and
        // QTRY_VERIFY waits there until the box is up.
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(QApplication::activeModalWidget());
            QWidget *box = QApplication::activeModalWidget();
            title = box->windowTitle();
            // "qt_msgbox_label" is the object name QMessageBox gives to the label holding its
            // text.
            text = box->findChild<QLabel *>("qt_msgbox_label")->text();
            box->close();
        });
        // The box is closed without pressing a button, and for a question that must count as
        // Cancel, the answer that loses nothing.
        if (question)
            QCOMPARE(korvel::askToSave(m_form.get(), QStringLiteral("Save the notes of a.pch?")), SaveAnswer::Cancel);
        else
            korvel::reportError("Cannot save the notes of /x/a.pch: Disk full");
        QCOMPARE(title, QStringLiteral("KoRvel"));
        QCOMPARE(text,
            question ? QStringLiteral("Save the notes of a.pch?")
                     : QStringLiteral("Cannot save the notes of /x/a.pch: Disk full"));
    }

    // KoRvel's own icon is drawn at any size a window system asks for: the red panel at its edge,
    // the white sheet, the blue seal.
    void programIconIsDrawn_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("16") << 16;
        QTest::newRow("48") << 48;
        QTest::newRow("128") << 128;
    }

    void programIconIsDrawn()
    {
        QFETCH(int, size);
        const QImage image = korvel::programIcon().pixmap(size, size).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        // The points are given on a 64 by 64 grid and scaled to the size drawn. At size 16 the
        // panel's point (6, 32) becomes pixel (1, 8), and the sheet's point (22, 44) becomes (5,
        // 11), the fraction being cut off.
        auto at = [&](double x, double y) { return image.pixelColor(int(x * size / 64), int(y * size / 64)); };
        QCOMPARE(at(0, 0).alpha(), 0); // rounded corner
        // The panel and the seal are tested by ranges, since smoothing at small sizes can shift a
        // colour slightly.
        QVERIFY(at(6, 32).red() > 150 && at(6, 32).blue() < 80); // the panel
        QCOMPARE(at(22, 44), QColor(Qt::white)); // the sheet
        QVERIFY(at(33, 46).blue() > 150 && at(33, 46).red() < 80); // the seal
    }

    void browserBoxesFillTheirColumns()
    {
        // The window settles its frame on a timer and only then lets a wider window widen the patch
        // list: wait for it, so that the resize below meets the same window however busy the machine.
        QTRY_VERIFY2(m_form->frameSettled(), "the window's frame never settled");
        checkBoxesFillColumns();
        // Bar 1 lies between the folders and the patch list; QSplitter's handle 0 is always
        // hidden.
        dragBar(1, 220);
        QCOMPARE(child<QWidget>(m_form, "PanelLeft")->width(), 220);
        checkBoxesFillColumns();
        const int list = child<QWidget>(m_form, "PanelMid")->width();
        // The folders grew from 169 to 220, yet the list keeps its 184, so the 51 extra pixels
        // come from the space to the right of the list.
        QCOMPARE(list, 184);
        m_form->resize(900, 600);
        QTRY_COMPARE(child<QWidget>(m_form, "PanelTop")->width(), 900);
        checkBoxesFillColumns();
        // The folders keep the width they were dragged to; the patch list takes its share of the rest.
        QCOMPARE(child<QWidget>(m_form, "PanelLeft")->width(), 220);
        QVERIFY2(child<QWidget>(m_form, "PanelMid")->width() > list,
            qPrintable(QString::number(child<QWidget>(m_form, "PanelMid")->width())));
    }

    void narrowColumnCollapses()
    {
        dragBar(1, 25);
        // A drag to 25 does not leave a strip 25 wide: a column too narrow to use closes to 0.
        QCOMPARE(child<korvel::ColumnSplitter>(m_form, "PanelBottom")->columnWidth(0), 0);
        checkBoxesFillColumns();
    }

    // The patch that korvel's command line names: the browser goes to its folder from wherever it
    // was, chooses it and shows its notes. What cannot be opened raises a message that says why and
    // where the browser went; the browser stays where it was when the patch's folder is gone.
    void openPatch_data()
    {
        QTest::addColumn<QString>("given"); // below the test's folder
        QTest::addColumn<QString>("folder"); // where the browser ends, below the test's folder
        QTest::addColumn<QString>("notes"); // the notes shown; a null string when no patch's notes show
        QTest::addColumn<QString>("error"); // the message raised, "%1" standing for the test's folder
        // A null string and an empty one mean different things in the notes column. Null says that
        // no patch is chosen, while "", as for c.pch, says that a patch is chosen and its notes
        // are empty.
        const QString none;
        QTest::newRow("a patch") << "sub/s.pch"
                                 << "sub"
                                 << "notes of b"
                                 << "";
        // The browser must find "UP.PCH" under the mask *.pch, so this row covers the match
        // without regard to letter case.
        QTest::newRow("a patch named in capitals") << "sub/UP.PCH"
                                                   << "sub"
                                                   << "notes of a\n.\nend"
                                                   << "";
        QTest::newRow("a patch without notes") << "c.pch"
                                               << ""
                                               << ""
                                               << "";
        QTest::newRow("a patch that is gone")
            << "sub/gone.pch"
            << "sub" << none << "The patch %1/sub/gone.pch does not exist. The browser shows its folder.";
        QTest::newRow("a patch whose folder is gone")
            << "gone/x.pch"
            << "elsewhere" << none << "The patch %1/gone/x.pch does not exist, nor does its folder.";
        QTest::newRow("a folder") << "sub"
                                  << "sub" << none << "%1/sub is a folder, not a patch. The browser shows it.";
        QTest::newRow("a list of patches")
            << "list.PchList"
            << "" << none
            << "%1/list.PchList is a list of patches, which KoRvel does not open. The browser shows its folder.";
        QTest::newRow("not a patch") << "sub/read.txt"
                                     << "sub" << none
                                     << "%1/sub/read.txt is not a patch file (*.pch). The browser shows its folder.";
        QTest::newRow("a hidden patch")
            << "sub/.h.pch"
            << "sub" << none
            << "%1/sub/.h.pch is a hidden file, which the browser does not list. The browser shows its folder.";
    }

    void openPatch()
    {
        QFETCH(QString, given);
        QFETCH(QString, folder);
        QFETCH(QString, notes);
        QFETCH(QString, error);
        // These files are added after the window has opened but before the browser goes to sub, so
        // it meets them when it reads that folder.
        writeBytes(file("sub/UP.PCH"), kPatchA);
        writeBytes(file("sub/read.txt"), kPatchA);
        writeBytes(file("sub/.h.pch"), kPatchA);
        QVERIFY(QDir(m_path).mkdir("elsewhere"));
        // The browser starts in a folder that only the row with the missing folder expects at the
        // end. In every other row, the folder shown at the end proves that OpenPatch moved it.
        child<korvel::DirectoryListBox>(m_form, "DirectoryListBox")->setDirectory(file("elsewhere").toStdString());

        const std::string patch = file(given).toStdString();
        QString raised;
        try {
            m_form->OpenPatch(patch);
        } catch (const std::exception &failure) {
            raised = QString::fromUtf8(failure.what());
        }
        // arg() puts the test's folder in place of "%1". Rows without an error skip it, since
        // arg() on a text with no place marker only prints a warning.
        QCOMPARE(raised, error.isEmpty() ? QString() : error.arg(m_path));
        const std::string shownFolder = (folder.isEmpty() ? m_path : file(folder)).toStdString();
        // The directory box, the file list and the settings each keep the folder, and all three
        // must agree, also when an error was raised.
        QCOMPARE(child<korvel::DirectoryListBox>(m_form, "DirectoryListBox")->directory(), shownFolder);
        QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->directory(), shownFolder);
        QCOMPARE(m_form->settings().patchRoot, shownFolder);
        if (notes.isNull()) {
            QCOMPARE(m_form->notes().patch(), std::string());
            QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->FileName(), std::string());
        } else {
            QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->FileName(), patch);
            QCOMPARE(m_form->notes().patch(), patch);
            QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->toPlainText(), notes);
            QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->SelCount(), 1);
            QVERIFY(child<QToolButton>(m_form, "SpeedButtonSavePatch")->isEnabled());
            QCOMPARE(shownCaption(m_form.get()), " | KoRvel - patch stamper | " + file(given));
        }
        // OpenPatch hands its message to the caller as an exception. An entry here would mean that
        // the same failure had also been reported on the way.
        QCOMPARE(m_folder->errors(), QStringList());
    }

    // A patch whose Notes are too large to edit, opened from the command line: the error is told
    // once, not again as the browser settles, the notes box says so, and Exit still ends the run.
    void oversizedNotesAreToldOnce()
    {
        // The line is 1100 * 1024 = 1,126,400 bytes, above the limit of 1 MiB, which is 1,048,576.
        // The empty string before "[/Notes]" supplies the line break that ends it, so the section
        // itself is well formed.
        const std::string big =
            crlf({"[Header]", "[/Header]", "[Notes]"}) + std::string(1100 * 1024, 'x') + crlf({"", "[/Notes]"});
        writeBytes(file("sub/big.pch"), big);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        // guarded() passes what OpenPatch throws to the error reporter, so it arrives in
        // m_folder's list, where the test can count it.
        korvel::guarded([&] { m_form->OpenPatch(file("sub/big.pch").toStdString()); });
        // Work that the browser has queued runs now. If it tried to load the same patch again, it
        // would report the error a second time.
        QCoreApplication::processEvents();
        QCOMPARE(m_folder->errors().size(), 1);
        QVERIFY2(m_folder->errors().front().contains(QStringLiteral("1 MiB")), qPrintable(m_folder->errors().front()));
        // The empty notes box says why it is empty, not to choose a patch.
        QCOMPARE(child<QPlainTextEdit>(m_form, "MemoNotes")->placeholderText(),
            QStringLiteral("The notes of this patch could not be read."));
        // Notes that were never loaded cannot be unsaved, so closing must neither ask nor report
        // anything, and the patch must keep its bytes.
        QVERIFY(m_form->close());
        QCOMPARE(m_folder->errors().size(), 1);
        QCOMPARE(readBytes(file("sub/big.pch")), big);
        m_folder->errors().clear();
    }

private:
    // The current patch, as the file name box shows it.
    std::string patchFileName() const { return child<korvel::FileNameEdit>(m_form, "EditFileName")->text(); }

    void chooseFilter(int index)
    {
        // The box already shows the new filter when activated() reaches the window, just as with a
        // real choice. A Cancel therefore has to turn the box back as well as keep the old mask.
        child<korvel::FilterComboBox>(m_form, "FilterComboBox")->setCurrentIndex(index);
        emit child<korvel::FilterComboBox>(m_form, "FilterComboBox")->activated(index);
    }

    // Chooses a drive other than the one shown, as the user does in the drop-down list.
    void chooseDrive()
    {
        // The position in this list is also the row in the box, so the index found below can be
        // used for both the box and the signal. The test needs a second drive to choose, and the
        // check on other.end() fails if there is none.
        const auto &drives = child<korvel::DriveComboBox>(m_form, "DriveComboBox")->drives();
        const auto other = std::find_if(drives.begin(), drives.end(),
            [&](const std::string &d) { return d != child<korvel::DriveComboBox>(m_form, "DriveComboBox")->drive(); });
        QVERIFY(other != drives.end());
        const int index = int(other - drives.begin());
        child<korvel::DriveComboBox>(m_form, "DriveComboBox")->setCurrentIndex(index);
        emit child<korvel::DriveComboBox>(m_form, "DriveComboBox")->activated(index);
    }

    // Drags a splitter bar so that its left edge lands at x within the work area.
    void dragBar(int bar, int x)
    {
        QSplitterHandle *handle = child<korvel::ColumnSplitter>(m_form, "PanelBottom")->handle(bar);
        // The bar is gripped at its middle, so the mouse has to aim half a bar's width to the
        // right of x for the left edge to land on x.
        const QPoint grip(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        // Mouse positions are relative to the handle, so the point is converted from the
        // splitter's coordinates. With a bar 4 wide at 169 and x = 220, the target is 222 in the
        // splitter and 53 in the handle; the grip was at 2, so the bar moves by 51.
        const QPoint target = handle->mapFromParent(QPoint(x + handle->width() / 2, handle->y() + grip.y()));
        QTest::mouseMove(handle, target);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, target);
        // Pending layout events run here, so callers can read the new column widths at once.
        QCoreApplication::processEvents();
    }

    void checkBoxesFillColumns()
    {
        // The panels may still have layout events waiting after a resize or a drag, and the
        // positions below are right only once these have run.
        QCoreApplication::processEvents();
        const std::pair<QWidget *, QWidget *> boxes[] = {
            {child<korvel::DriveComboBox>(m_form, "DriveComboBox"), child<QWidget>(m_form, "PanelDrive")},
            {child<korvel::FileNameEdit>(m_form, "EditFileName"), child<QWidget>(m_form, "PanelFileName")}};
        for (const auto &[box, panel] : boxes) {
            QCOMPARE(box->x(), 0);
            QCOMPARE(box->width(), panel->width());
        }
        // The filter box leaves the strip's right end to the toggle beside it.
        const QWidget *filter = child<korvel::FilterComboBox>(m_form, "FilterComboBox");
        const QWidget *toggle = child<QToolButton>(m_form, "ButtonOnlyUnstamped");
        QCOMPARE(filter->x(), 0);
        QVERIFY(filter->geometry().right() < toggle->x());
        // right() is the last pixel inside the toggle, so it equals the panel's width minus 1 when
        // the toggle touches the strip's end.
        QCOMPARE(toggle->geometry().right(), child<QWidget>(m_form, "PanelFilter")->width() - 1);
        QVERIFY(filter->width() > toggle->width());
    }
};

// Supplies main(), which creates the QApplication the widgets need and runs the tests. The class
// with Q_OBJECT is defined in a .cpp file, so its generated moc code must be included after it.
QTEST_MAIN(TestFormMain)
#include "TestFormMain.moc"
