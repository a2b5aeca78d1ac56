// The notes being edited, without a window: which patch's notes are shown, edits and the questions
// they raise, Stamp and Save, and the marks that a list of patches shows.

#include "TestSupport.h"

#include "core/io/InOutError.h"
#include "core/journal/JournalFolder.h"
#include "core/journal/JournalRun.h"
#include "core/journal/UndoJob.h"
#include "core/patch/PatchFile.h"
#include "core/session/NotesSession.h"
#include "core/stamp/PatchMark.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using korvel::LineList;
using korvel::NotesSession;
using korvel::PatchMark;
using korvel::StampHold;
using testsupport::crlf;
using testsupport::patchWithNotes;
using testsupport::readBytes;
using testsupport::temporaryFiles;
using testsupport::writeBytes;

namespace {

using Change = NotesSession::Change;
using Answer = NotesSession::Answer;
using ChangedAnswer = NotesSession::ChangedAnswer;
using DiskChange = NotesSession::DiskChange;

// The question about a change on disk, where no change is expected.
ChangedAnswer noChangeExpected()
{
    [] { QFAIL("asked about a change on disk"); }();
    return ChangedAnswer::Cancel;
}

// Whether messages know fields yet; until they do, a message's lines are matched exactly.
bool fieldsKnown()
{
    return korvel::MessageTemplate({"{year}"}).hasFields();
}

} // namespace

class TestNotesSession final : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_changes.clear();
        m_session.reset(new NotesSession);
        m_session->setObserver([this](Change change) { m_changes << change; });
        m_session->setStampDate("2026-03-01");
        writeBytes(file("a.pch"), patchWithNotes({"notes of a", ".", "end"}));
        writeBytes(file("none.pch"), crlf({"[Header]", "[/Header]"}));
        writeBytes(file("list.pchlist"), crlf({"[Notes]", "in a list", "[/Notes]"}));
        // A regular file whose every read fails, for root too.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), file("unreadable.pch")));
    }

    // What a load shows: the notes of one patch, or nothing for what is not one.
    void loadShowsOnePatchsNotes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<LineList>("lines");
        QTest::newRow("a patch") << "a.pch" << true << LineList{"notes of a", ".", "end"};
        QTest::newRow("a patch without notes") << "none.pch" << true << LineList{};
        QTest::newRow("a patch that is gone") << "gone.pch" << false << LineList{};
        QTest::newRow("a list of patches") << "list.pchlist" << false << LineList{};
        QTest::newRow("a folder") << "" << false << LineList{};
    }

    void loadShowsOnePatchsNotes()
    {
        QFETCH(QString, name);
        QFETCH(bool, shown);
        QFETCH(LineList, lines);
        const std::string path = file(name).toStdString();
        m_session->load(path);
        QCOMPARE(m_session->patch(), shown ? path : std::string());
        QCOMPARE(m_session->lines(), lines);
        QCOMPARE(m_session->oneShown(), shown);
        QCOMPARE(m_session->maySave(), shown);
        QCOMPARE(m_session->mayStamp(), shown);
        QVERIFY(!m_session->modified());
        QCOMPARE(m_changes, QList<Change>{Change::Shown});
    }

    // A read that fails names the patch; nothing that could be saved is shown.
    void unreadablePatchShowsNothingToSave()
    {
        KORVEL_POSIX_FIXTURE("a Windows file has no read bits to take away");
        m_session->load(file("a.pch").toStdString());
        const std::string path = file("unreadable.pch").toStdString();
        try {
            m_session->load(path);
            QFAIL("no error raised");
        } catch (const korvel::KorvelError &error) {
            QVERIFY2(std::string(error.what()).starts_with("Cannot read the notes of " + path + ": "), error.what());
        }
        QCOMPARE(m_session->patch(), std::string());
        QVERIFY(!m_session->maySave());
        m_session->setModified(true);
        QVERIFY(!m_session->holdsUnsavedEdits());
        m_session->save({"would be written"});
        QCOMPARE(m_changes, (QList<Change>{Change::Shown, Change::Shown, Change::Modified}));
    }

    // The browser's choice decides what shows: one patch that is the current one, several patches
    // (the targets of Stamp, lists of patches left out), or nothing.
    void chooseFollowsTheBrowser_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("targets");
        QTest::newRow("one patch") << "a.pch" << QStringList{"a.pch"} << "a.pch" << QStringList{};
        QTest::newRow("the mask") << "*.pch" << QStringList{} << "" << QStringList{};
        QTest::newRow("one selected, another current") << "none.pch" << QStringList{"a.pch"} << "" << QStringList{};
        QTest::newRow("several") << "a.pch" << QStringList{"a.pch", "list.pchlist", "none.pch"} << ""
                                 << QStringList{"a.pch", "none.pch"};
        QTest::newRow("a list alone") << "list.pchlist" << QStringList{"list.pchlist"} << "" << QStringList{};
    }

    void chooseFollowsTheBrowser()
    {
        QFETCH(QString, current);
        QFETCH(QStringList, selected);
        QFETCH(QString, shown);
        QFETCH(QStringList, targets);
        m_session->choose(path(current), paths(selected));
        QCOMPARE(m_session->patch(), shown.isEmpty() ? std::string() : path(shown));
        QCOMPARE(m_session->stampTargets(), paths(targets));
        QCOMPARE(m_session->mayStamp(), !shown.isEmpty() || !targets.isEmpty());
        QCOMPARE(m_session->maySave(), !shown.isEmpty());
    }

    // Choosing the patch shown again keeps its edits; choosing it after another reads it afresh.
    void sameChoiceKeepsTheEdits()
    {
        const std::string a = path("a.pch");
        m_session->choose(a, {a});
        m_session->setModified(true);
        m_session->choose(a, {a});
        QVERIFY(m_session->holdsUnsavedEdits());
        QCOMPARE(m_changes, (QList<Change>{Change::Shown, Change::Modified}));
        m_session->choose(a, {a, path("none.pch")});
        QVERIFY(!m_session->modified());
        m_session->choose(a, {a});
        QCOMPARE(m_session->patch(), a);
    }

    // Edits are asked about before they would be dropped: Save writes them and goes on, Discard goes
    // on, Cancel stays. Nothing is asked without edits.
    void unsavedEditsAreAskedAbout_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("mayGo");
        QTest::addColumn<bool>("saved");
        QTest::newRow("no edits") << false << int(Answer::Cancel) << false << true << false;
        QTest::newRow("Save") << true << int(Answer::Save) << true << true << true;
        QTest::newRow("Discard") << true << int(Answer::Discard) << true << true << false;
        QTest::newRow("Cancel") << true << int(Answer::Cancel) << true << false << false;
    }

    void unsavedEditsAreAskedAbout()
    {
        QFETCH(bool, edited);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, mayGo);
        QFETCH(bool, saved);
        const std::string before = readBytes(file("a.pch"));
        m_session->load(path("a.pch"));
        m_session->setModified(edited);
        int questions = 0;
        const bool went = m_session->mayDrop(
            [&] {
                ++questions;
                return Answer(answer);
            },
            [] { return LineList{"edited"}; }, noChangeExpected);
        QCOMPARE(questions, asked ? 1 : 0);
        QCOMPARE(went, mayGo);
        QCOMPARE(readBytes(file("a.pch")), saved ? patchWithNotes({"edited"}) : before);
        QCOMPARE(m_session->modified(), edited && !saved);
    }

    // A save writes the lines into the patch shown, and they become the notes, unmodified. A patch
    // that went away is not made anew: the save fails naming it, and the edits stay.
    void saveWritesIntoThePatchShown()
    {
        m_session->load(path("a.pch"));
        m_session->setModified(true);
        m_session->save({"new", ""});
        QCOMPARE(readBytes(file("a.pch")), patchWithNotes({"new", "."}));
        QCOMPARE(m_session->lines(), (LineList{"new", ""}));
        QVERIFY(!m_session->modified());

        m_session->setModified(true);
        QVERIFY(QFile::remove(file("a.pch")));
        QVERIFY_THROWS_EXCEPTION(korvel::KorvelError, m_session->save({"lost?"}));
        try {
            m_session->save({"lost?"});
        } catch (const std::exception &error) {
            QCOMPARE(QString::fromStdString(error.what()),
                "Cannot save the notes of " + file("a.pch") + QStringLiteral(": File not found"));
        }
        QVERIFY(!QFile::exists(file("a.pch")));
        QVERIFY(m_session->holdsUnsavedEdits());
        QVERIFY_THROWS_EXCEPTION(korvel::KorvelError,
            m_session->mayDrop([] { return Answer::Save; }, [] { return LineList{"x"}; }, noChangeExpected));
        QVERIFY(m_session->holdsUnsavedEdits());
    }

    // What another program does to the patch shown, and whether the session then counts its Notes
    // as changed: a Save writes over only the notes it read, and a change of anything else survives.
    void changesOnDisk_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("notesChanged");
        QTest::newRow("a stamp appended") << "stamp" << true;
        QTest::newRow("the notes emptied") << "empty" << true;
        QTest::newRow("another section changed") << "module" << false;
        QTest::newRow("only its time changed") << "touch" << false;
        QTest::newRow("rewritten with the same notes") << "same" << false;
        QTest::newRow("an empty line written as a dot") << "dot" << false;
    }

    void changesOnDisk()
    {
        QFETCH(QString, change);
        QFETCH(bool, notesChanged);
        const LineList read{"notes of a", "", "end"};
        writeBytes(file("a.pch"), patchWithNotes({"notes of a", "", "end"}));
        m_session->load(path("a.pch"));
        QCOMPARE(m_session->lines(), read);
        changeOnDisk(change);

        // Without edits the notes follow the disk.
        QCOMPARE(m_session->followDisk(), notesChanged ? DiskChange::Reloaded : DiskChange::None);
        QCOMPARE(m_session->lines(), notesChanged ? notesOf(path("a.pch")) : read);
        QCOMPARE(m_session->followDisk(), DiskChange::None);

        // With edits they stay, and the change is told once.
        writeBytes(file("a.pch"), patchWithNotes({"notes of a", "", "end"}));
        m_session->load(path("a.pch"));
        changeOnDisk(change);
        const std::string underEdits = readBytes(file("a.pch"));
        m_session->setModified(true);
        QCOMPARE(m_session->followDisk(), notesChanged ? DiskChange::UnderEdits : DiskChange::None);
        QCOMPARE(m_session->followDisk(), DiskChange::None);
        QCOMPARE(m_session->changedUnderEdits(), notesChanged);
        QVERIFY(m_session->holdsUnsavedEdits());

        // A save writes over notes it did not read only when told to.
        QCOMPARE(m_session->save({"mine"}), !notesChanged);
        QCOMPARE(readBytes(file("a.pch")) == underEdits, notesChanged);
        QCOMPARE(m_session->holdsUnsavedEdits(), notesChanged);
        if (notesChanged) {
            QVERIFY(m_session->save({"mine"}, true));
            QVERIFY(!m_session->changedUnderEdits());
        }
        QCOMPARE(notesOf(path("a.pch")), LineList{"mine"});
        QVERIFY(!m_session->modified());
    }

    // Notes kept as keys hold an empty line and "." apart ("L1=" and "L1=."): another program's
    // change from one to the other is a change of the notes, followed and never written over.
    void aDotIsAChangeInNotesKeptAsKeys()
    {
        const std::string header = crlf({"[Header]", "Version=Nord Modular patch 2.10", ""});
        const auto patch = [&](const char *line) {
            return header + crlf({"[Notes]", "Count=3", "L0=notes of a", line, "L2=end", "", "[Module 1]", "Type=1"});
        };
        writeBytes(file("a.pch"), patch("L1="));
        m_session->load(path("a.pch"));
        writeBytes(file("a.pch"), patch("L1=."));
        QCOMPARE(m_session->followDisk(), DiskChange::Reloaded);
        QCOMPARE(m_session->lines(), (LineList{"notes of a", ".", "end"}));

        writeBytes(file("a.pch"), patch("L1="));
        m_session->load(path("a.pch"));
        m_session->setModified(true);
        writeBytes(file("a.pch"), patch("L1=."));
        QCOMPARE(m_session->save({"mine"}), false);
        QCOMPARE(readBytes(file("a.pch")), patch("L1=."));
    }

    // A Save whose patch changed asks, and each answer does what it says.
    void saveAsksAboutAChange_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QStringList>("onDisk");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("modified");
        const QStringList stamped{"notes of a", ".", "end", "(c) theirs"};
        QTest::newRow("Reload") << int(ChangedAnswer::Reload) << true << stamped << stamped << false;
        QTest::newRow("Overwrite") << int(ChangedAnswer::Overwrite) << true << QStringList{"mine"}
                                   << QStringList{"mine"} << false;
        QTest::newRow("Cancel") << int(ChangedAnswer::Cancel) << false << stamped
                                << QStringList{"notes of a", ".", "end"} << true;
    }

    void saveAsksAboutAChange()
    {
        QFETCH(int, answer);
        QFETCH(bool, saved);
        QFETCH(QStringList, onDisk);
        QFETCH(QStringList, shown);
        QFETCH(bool, modified);
        m_session->load(path("a.pch"));
        m_session->setModified(true);
        changeOnDisk("stamp");
        int questions = 0;
        const bool went = m_session->saveAsking({"mine"}, [&] {
            ++questions;
            return ChangedAnswer(answer);
        });
        QCOMPARE(questions, 1);
        QCOMPARE(went, saved);
        QCOMPARE(notesOf(path("a.pch")), lines(onDisk));
        QCOMPARE(m_session->lines(), lines(shown));
        QCOMPARE(m_session->modified(), modified);

        // Leaving the edits for another patch asks the same once Save was chosen.
        if (answer == int(ChangedAnswer::Cancel)) {
            const bool mayGo = m_session->mayDrop(
                [] { return Answer::Save; }, [] { return LineList{"mine"}; }, [] { return ChangedAnswer::Cancel; });
            QVERIFY(!mayGo);
            QVERIFY(m_session->holdsUnsavedEdits());
        }
    }

    // The Notes are compared under the patch's lock up to the rename: a change that another program
    // makes while the save is on its way is never written over, whichever step it comes at.
    void changeDuringTheSaveIsKept_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("before the lock") << int(korvel::SaveStep::Open);
        QTest::newRow("just before the rename") << int(korvel::SaveStep::Rename);
    }

    void changeDuringTheSaveIsKept()
    {
        QFETCH(int, step);
        m_session->load(path("a.pch"));
        m_session->setModified(true);
        bool changed = false;
        korvel::setSaveStepHookForTesting([&](korvel::SaveStep reached, const std::string &) {
            if (int(reached) == step && !changed) {
                changed = true;
                changeOnDisk("stamp in place");
            }
        });
        bool saved = true;
        try {
            saved = m_session->save({"mine"});
        } catch (...) {
            korvel::setSaveStepHookForTesting({});
            throw;
        }
        korvel::setSaveStepHookForTesting({});
        QVERIFY(changed);
        QVERIFY(!saved);
        QCOMPARE(notesOf(path("a.pch")), (LineList{"notes of a", ".", "end", "(c) theirs"}));
        QVERIFY(m_session->holdsUnsavedEdits());
        QCOMPARE(temporaryFiles(m_dir->path()), QStringList());
    }

    // A read-only patch is said to be so, and keeps its bytes and the edits.
    void readOnlyPatchSaysSo()
    {
        const std::string before = readBytes(file("a.pch"));
        QCOMPARE(::chmod(QFile::encodeName(file("a.pch")).constData(), 0444), 0);
        m_session->load(path("a.pch"));
        m_session->setModified(true);
        QString raised;
        try {
            m_session->save({"mine"});
        } catch (const korvel::KorvelError &error) {
            raised = QString::fromUtf8(error.what());
        }
        QCOMPARE(raised,
            "Cannot save the notes of " + file("a.pch")
                + ": it is read-only (File access denied). Give it write permission, then save again");
        QCOMPARE(readBytes(file("a.pch")), before);
        QVERIFY(m_session->holdsUnsavedEdits());
        QCOMPARE(temporaryFiles(m_dir->path()), QStringList());
    }

    // A patch that cannot be read is told once as the browser chooses it again and again; once it
    // changed, or after another patch, it is read (and told) again.
    void failedReadIsToldOnce()
    {
        const std::string big =
            crlf({"[Header]", "[/Header]", "[Notes]"}) + std::string(1100 * 1024, 'x') + crlf({"", "[/Notes]"});
        writeBytes(file("big.pch"), big);
        const std::string patch = path("big.pch");
        int raised = 0;
        const auto choose = [&](const std::string &current) {
            try {
                m_session->choose(current, {current});
            } catch (const korvel::KorvelError &) {
                ++raised;
            }
        };
        choose(patch);
        choose(patch);
        QVERIFY(m_session->chosenUnreadable());
        m_session->choose("*.pch", {});
        QVERIFY(!m_session->chosenUnreadable());
        choose(patch);
        QCOMPARE(raised, 1);
        QVERIFY(!m_session->oneShown());
        QVERIFY(m_session->chosenUnreadable());
        choose(path("a.pch"));
        QVERIFY(!m_session->chosenUnreadable());
        choose(patch);
        QCOMPARE(raised, 2);
        writeBytes(file("big.pch"), big + "more");
        choose(patch);
        QCOMPARE(raised, 3);
        writeBytes(file("big.pch"), patchWithNotes({"small now"}));
        choose(patch);
        QCOMPARE(raised, 3);
        QCOMPARE(m_session->lines(), LineList{"small now"});
    }

    // With a journal folder each save is a run of one patch, which an undo takes back byte for byte;
    // a save refused for a change on disk leaves no run.
    void journaledSaveIsUndone()
    {
        const std::string journals = path("journal");
        m_session->setJournalFolder(journals);
        const std::string before = readBytes(file("a.pch"));
        m_session->load(path("a.pch"));
        m_session->setModified(true);
        QVERIFY(m_session->save({"mine", ""}));
        QCOMPARE(readBytes(file("a.pch")), patchWithNotes({"mine", "."}));
        QVERIFY(!m_session->modified());

        const std::vector<korvel::JournalRun> runs = korvel::JournalFolder(journals).runs();
        QCOMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs[0].start().action, std::string(NotesSession::kJournalAction));
        QCOMPARE(runs[0].patchCount(), std::size_t(1));
        korvel::UndoJob undo(runs[0]);
        undo.run();
        QCOMPARE(undo.restored(), std::size_t(1));
        QCOMPARE(readBytes(file("a.pch")), before);

        m_session->load(path("a.pch"));
        m_session->setModified(true);
        changeOnDisk("stamp");
        QVERIFY(!m_session->save({"mine"}));
        QCOMPARE(korvel::JournalFolder(journals).runs().size(), std::size_t(1));
        QCOMPARE(temporaryFiles(m_dir->path()), QStringList());
    }

    // What Stamp would do: the message's lines to append, and whether the notes hold it already.
    void checkStampSaysWhatTheNotesHold_data()
    {
        QTest::addColumn<LineList>("message");
        QTest::addColumn<LineList>("notes");
        QTest::addColumn<int>("state");
        QTest::addColumn<LineList>("appended");
        const LineList message{"\xA9 2026 me", "", "all rights"};
        QTest::newRow("not held") << message << LineList{"my notes"} << int(StampHold::State::NotHeld) << message;
        QTest::newRow("held") << message << LineList{"x", "\xA9 2026 me", ".", "all rights"}
                              << int(StampHold::State::Held) << message;
        QTest::newRow("held in part") << message << LineList{"\xA9 2026 me"} << int(StampHold::State::NotHeld)
                                      << message;
        QTest::newRow("a message of no lines")
            << LineList{} << LineList{} << int(StampHold::State::NotHeld) << LineList{};
    }

    void checkStampSaysWhatTheNotesHold()
    {
        QFETCH(LineList, message);
        QFETCH(LineList, notes);
        QFETCH(int, state);
        QFETCH(LineList, appended);
        m_session->setMessage("Mine", message);
        QCOMPARE(m_session->checkStamp(notes).lines, LineList{}); // no patch shown
        m_session->load(path("a.pch"));
        const NotesSession::StampCheck check = m_session->checkStamp(notes);
        QCOMPARE(int(check.hold.state), state);
        QCOMPARE(check.lines, appended);
        QVERIFY(!check.yearUpdated);
    }

    // A message with {year} is held by notes that hold it with another year, and stamping offers to
    // bring that year up to date.
    void earlierYearIsRecognised()
    {
        if (!fieldsKnown())
            QSKIP("messages do not know fields yet: their lines are matched exactly");
        m_session->setMessage("Mine", {"\xA9 {year} Jane"});
        m_session->load(path("a.pch"));
        const NotesSession::StampCheck check = m_session->checkStamp({"notes", "\xA9 2025 Jane"});
        QCOMPARE(check.hold.state, StampHold::State::EarlierYear);
        QCOMPARE(check.hold.years, std::string("2025"));
        QCOMPARE(check.lines, LineList{"\xA9 2026 Jane"});
        QVERIFY(check.yearUpdated);
        QCOMPARE(*check.yearUpdated, (LineList{"notes", "\xA9 2025-2026 Jane"}));
    }

    // The observer hears of a message only when it changed.
    void messageChangesAreTold()
    {
        m_session->setMessage("Mine", {"a"});
        m_session->setMessage("Mine", {"a"});
        m_session->setMessage("Mine", {"b"});
        m_session->setMessage("Other", {"b"});
        QCOMPARE(m_changes, (QList<Change>{Change::Message, Change::Message, Change::Message}));
        QCOMPARE(m_session->messageName(), std::string("Other"));
        QCOMPARE(m_session->message().lines(), LineList{"b"});
    }

    // The mark of a patch in a list: held, not held, unreadable (with the reason), and gone.
    void patchMarks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("detail");
        QTest::newRow("held") << "held.pch" << int(PatchMark::State::Held) << "";
        QTest::newRow("not held") << "a.pch" << int(PatchMark::State::NotHeld) << "";
        QTest::newRow("no notes") << "none.pch" << int(PatchMark::State::NotHeld) << "";
        QTest::newRow("unreadable") << "unreadable.pch" << int(PatchMark::State::Unreadable) << "error";
        QTest::newRow("gone") << "gone.pch" << int(PatchMark::State::Unreadable) << "File not found";
    }

    void patchMarks()
    {
        QFETCH(QString, name);
        QFETCH(int, state);
        QFETCH(QString, detail);
        if (name == "unreadable.pch")
            KORVEL_POSIX_FIXTURE("a Windows file has no read bits to take away");
        writeBytes(file("held.pch"), patchWithNotes({"own", "\xA9 2026 me", "."}));
        const korvel::MessageTemplate message({"\xA9 2026 me", ""});
        const PatchMark mark = PatchMark::of(path(name), message, "2026-03-01");
        QCOMPARE(int(mark.state), state);
        if (state == int(PatchMark::State::Unreadable))
            QVERIFY2(QString::fromStdString(mark.detail).contains(detail, Qt::CaseInsensitive), mark.detail.c_str());
        else
            QCOMPARE(QString::fromStdString(mark.detail), detail);
        QCOMPARE(mark.identity == PatchMark::Identity{}, name == "gone.pch");
    }

    // A patch that changes gets another identity, so that its mark is worked out again.
    void identityFollowsTheFile()
    {
        const std::string a = path("a.pch");
        const PatchMark::Identity before = PatchMark::identityOf(a);
        writeBytes(file("a.pch"), patchWithNotes({"changed"}));
        QVERIFY(PatchMark::identityOf(a) != before);
    }

    void patchMarkWithAnEarlierYear()
    {
        if (!fieldsKnown())
            QSKIP("messages do not know fields yet: their lines are matched exactly");
        writeBytes(file("old.pch"), patchWithNotes({"\xA9 2025 Jane"}));
        const PatchMark mark =
            PatchMark::of(path("old.pch"), korvel::MessageTemplate({"\xA9 {year} Jane"}), "2026-01-02");
        QCOMPARE(mark.state, PatchMark::State::EarlierYear);
        QCOMPARE(mark.detail, std::string("2025"));
    }

    // Stamp needs a current message of lines: none chosen and one of no lines are told apart.
    void stampLackSaysWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<LineList>("lines");
        QTest::addColumn<int>("lack");
        QTest::newRow("no message") << "" << LineList{} << int(NotesSession::StampLack::NoMessage);
        QTest::newRow("a message of no lines") << "Mine" << LineList{} << int(NotesSession::StampLack::NoLines);
        QTest::newRow("a message of lines") << "Mine" << LineList{"x"} << int(NotesSession::StampLack::None);
        QTest::newRow("lines without a name") << "" << LineList{"x"} << int(NotesSession::StampLack::None);
        QTest::newRow("one empty line") << "Mine" << LineList{""} << int(NotesSession::StampLack::None);
    }

    void stampLackSaysWhy()
    {
        QFETCH(QString, name);
        QFETCH(LineList, lines);
        QFETCH(int, lack);
        m_session->setMessage("other", {"y"});
        m_session->setMessage(name.toStdString(), lines);
        QCOMPARE(int(m_session->stampLack()), lack);
    }

    // A file not named as a patch is read, but writing into it needs the user's word, which holds
    // until other notes are shown.
    void nonPatchNeedsConsentToWrite()
    {
        writeBytes(file("notes.txt"), patchWithNotes({"in a text file"}));
        m_session->load(path("a.pch"));
        QVERIFY(!m_session->needsWriteConsent());
        m_session->load(path("notes.txt"));
        QCOMPARE(m_session->lines(), LineList{"in a text file"});
        QVERIFY(m_session->needsWriteConsent());
        m_session->allowWriting();
        QVERIFY(!m_session->needsWriteConsent());
        m_session->load(path("a.pch"));
        m_session->load(path("notes.txt"));
        QVERIFY(m_session->needsWriteConsent());
        writeBytes(file("UPPER.PCH"), patchWithNotes({"capitals"}));
        m_session->load(path("UPPER.PCH"));
        QVERIFY(!m_session->needsWriteConsent());
        m_session->clear();
        QVERIFY(!m_session->needsWriteConsent());
        // Named as a patch but none by its content: asked about too, with the reason.
        writeBytes(file("binary.pch"), std::string("\x01\x02\x03", 3));
        m_session->load(path("binary.pch"));
        QVERIFY(m_session->needsWriteConsent());
        QCOMPARE(m_session->notPatchReason(), std::string("it holds bytes that are no text (byte 0x01 at offset 0)"));
        m_session->allowWriting();
        QVERIFY(!m_session->needsWriteConsent());
        m_session->load(path("a.pch"));
        QCOMPARE(m_session->notPatchReason(), std::string());
    }

private:
    // Another program's change to a.pch, as changesOnDisk() names them.
    void changeOnDisk(const QString &change)
    {
        const std::string notesEnd = "[/Notes]";
        std::string changed = readBytes(file("a.pch"));
        if (change == "stamp") {
            // As korvel-stamp writes a stamp: a new file renamed over the patch.
            const LineList before = notesOf(path("a.pch"));
            LineList after = before;
            after.push_back("(c) theirs");
            korvel::TPatchFile(path("a.pch")).WriteSection("Notes", &after);
            return;
        }
        if (change == "stamp in place") {
            changed.insert(changed.find(notesEnd), "(c) theirs\r\n");
        } else if (change == "empty") {
            changed.erase(changed.find("[Notes]\r\n") + 9, changed.find(notesEnd) - changed.find("[Notes]\r\n") - 9);
        } else if (change == "module") {
            changed += "[Module]\r\n1 2 3\r\n[/Module]\r\n";
        } else if (change == "dot") {
            const std::size_t empty = changed.find("\r\n\r\n");
            QVERIFY(empty != std::string::npos);
            changed.replace(empty, 4, "\r\n.\r\n");
        }
        writeBytes(file("a.pch"), changed);
        // A write in place within the same clock tick would look unchanged by time and size alone.
        const struct timespec later[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file("a.pch")).constData(), later, 0) == 0);
    }
    static LineList notesOf(const std::string &patch)
    {
        LineList notes;
        korvel::TPatchFile(patch).ReadSection("Notes", &notes);
        return notes;
    }
    static LineList lines(const QStringList &texts)
    {
        LineList result;
        for (const QString &text : texts)
            result.push_back(text.toStdString());
        return result;
    }

    QString file(const QString &name) const { return m_dir->filePath(name); }
    std::string path(const QString &name) const { return file(name).toStdString(); }
    std::vector<std::string> paths(const QStringList &names) const
    {
        std::vector<std::string> result;
        for (const QString &name : names)
            result.push_back(path(name));
        return result;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<NotesSession> m_session;
    QList<Change> m_changes;
};

QTEST_GUILESS_MAIN(TestNotesSession)
#include "TestNotesSession.moc"
