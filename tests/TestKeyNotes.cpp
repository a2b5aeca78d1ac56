// Notes kept as keys ("Count=", "L0=" …) in version 2 patches: which patches keep them so, how they
// read, how a save writes them, and stamping, unstamping and undoing on them byte for byte.

#include "StrictKeyReader.h"
#include "TestSupport.h"

#include "core/io/InOutError.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalRecord.h"
#include "core/journal/JournalRun.h"
#include "core/journal/UndoJob.h"
#include "core/patch/NotesForm.h"
#include "core/patch/PatchFile.h"
#include "core/stamp/StampJob.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>

using korvel::KorvelError;
using korvel::LineList;
using korvel::NotesForm;
using korvel::TPatchFile;
using testsupport::firstDifference;
using testsupport::readBytes;
using testsupport::writeBytes;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(LineList)
Q_DECLARE_METATYPE(NotesForm)

namespace {

// The lines joined, each followed by `lineEnd`.
std::string joined(const std::vector<std::string> &lines, const std::string &lineEnd = "\r\n")
{
    std::string text;
    for (const auto &line : lines)
        text += line + lineEnd;
    return text;
}

const std::vector<std::string> kHeader{
    "[Header]", "Info=Clavia Nord Modular patch file", "Version=Nord Modular patch 2.10", ""};
const std::vector<std::string> kModule{"[Module 30]", "Type=118", "Name=Digitizer1", ""};
const std::vector<std::string> kKnobs{"[Knobs]", "Count=0"};

// A version 2 patch: the header, then the given lines, then a module section.
std::string version2(const std::vector<std::string> &middle, const std::string &lineEnd = "\r\n")
{
    std::vector<std::string> lines = kHeader;
    lines.insert(lines.end(), middle.begin(), middle.end());
    lines.insert(lines.end(), kModule.begin(), kModule.end());
    return joined(lines, lineEnd);
}

const LineList kStamp{"(C) 2026 Someone", "", "All rights reserved"};

// What an earlier KoRvel made of a version 2 patch with notes when it stamped it: every line after
// "[Notes]" to the text's end taken as notes, an empty one written as ".", the stamp appended and
// "[/Notes]" after it.
// Whatever follows a Ctrl-Z stays after it.
std::string stampedAsBlock(const std::string &whole, const LineList &stamp)
{
    const std::string patch = whole.substr(0, whole.find('\x1a'));
    const std::string trailer = whole.substr(patch.size());
    const std::string lineEnd = patch.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const auto notes = patch.find("[Notes]" + lineEnd);
    std::string out = patch.substr(0, notes) + "[Notes]" + lineEnd;
    std::string rest = patch.substr(notes + 7 + lineEnd.size());
    const bool ended = rest.ends_with(lineEnd);
    LineList lines;
    for (std::size_t from = 0; from < rest.size();) {
        const auto end = rest.find(lineEnd, from);
        lines.push_back(rest.substr(from, end == std::string::npos ? std::string::npos : end - from));
        from = end == std::string::npos ? rest.size() : end + lineEnd.size();
    }
    lines.insert(lines.end(), stamp.begin(), stamp.end());
    for (const auto &line : lines)
        out += (line.empty() ? std::string(".") : line) + lineEnd;
    return out + "[/Notes]" + (ended ? lineEnd : std::string()) + trailer;
}

// Repairs the patch with the message (a journal kept in `journalFolder` when one is named); returns
// the job's outcome for it, and its error into `error`.
korvel::StampJob::Outcome repaired(const std::string &path, const LineList &message, std::string *error = nullptr,
    bool dryRun = false, const std::string &journalFolder = {}, std::string *journalPath = nullptr)
{
    std::unique_ptr<korvel::Journal> journal;
    if (!journalFolder.empty())
        journal = std::make_unique<korvel::Journal>(
            journalFolder, korvel::JournalRecord::RunStart{{}, "test", "repair", "M", false});
    korvel::StampJob job(message, {path});
    job.setAction(korvel::StampJob::Action::Repair);
    job.setDryRun(dryRun);
    job.setJournal(journal.get());
    job.run();
    if (journal) {
        journal->finish(job.changed(), false);
        if (journalPath)
            *journalPath = journal->path();
    }
    if (error)
        *error = job.error(0);
    return job.outcome(0);
}

} // namespace

class TestKeyNotes : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_patch;

    NotesForm formOf(const std::string &bytes, LineList *lines = nullptr, std::vector<std::string> *problems = nullptr)
    {
        writeBytes(m_patch, bytes);
        return TPatchFile(m_patch.toStdString()).ReadNotes(lines, problems);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_patch = m_dir->filePath("patch.pch");
    }

    // ---- Which patches keep their notes as keys

    void formRule_data()
    {
        QTest::addColumn<std::string>("patch");
        QTest::addColumn<NotesForm>("form");
        const std::vector<std::string> keys{"[Notes]", "Count=1", "L0=a", ""};
        QTest::newRow("version 2, notes before a module") << version2(keys) << NotesForm::Keys;
        QTest::newRow("version 2, notes last")
            << joined(kHeader) + joined({"[Notes]", "Count=1", "L0=a"}) << NotesForm::Keys;
        QTest::newRow("version 2, LF line ends") << version2(keys, "\n") << NotesForm::Keys;
        QTest::newRow("version 2, no notes") << version2({}) << NotesForm::Keys;
        QTest::newRow("version 2.10 Beta 3")
            << joined({"[Header]", "Version=Nord Modular patch 2.10 Beta 3", "", "[Notes]", "Count=0"})
            << NotesForm::Keys;
        QTest::newRow("version 2, notes written as a block")
            << joined(kHeader) + joined({"[Notes]", "(c) someone", "[/Notes]"}) << NotesForm::Block;
        QTest::newRow("version 3") << joined({"[Header]", "Version=Nord Modular patch 3.0", "[/Header]", "[Notes]", "a",
            "[/Notes]"}) << NotesForm::Block;
        QTest::newRow("no header") << joined({"[Notes]", "Count=1", "L0=a"}) << NotesForm::Block;
        QTest::newRow("version 2 named outside the header") << joined({"[Header]", "Version=Nord Modular patch 3.0",
            "[/Header]", "[Module 1]", "Version=Nord Modular patch 2.00", "[Notes]", "Count=0"})
                                                            << NotesForm::Block;
        QTest::newRow("notes before the header")
            << joined({"[Notes]", "Count=0", "", "[Header]", "Version=Nord Modular patch 2.00"}) << NotesForm::Block;
        QTest::newRow("version 20") << joined({"[Header]", "Version=Nord Modular patch 20", "", "[Notes]", "Count=0"})
                                    << NotesForm::Block;
    }

    void formRule()
    {
        QFETCH(std::string, patch);
        QFETCH(NotesForm, form);
        QCOMPARE(formOf(patch), form);
    }

    // A version 2 patch that an earlier KoRvel stamped as a block is named damaged by every reader
    // of notes, and nothing writes it; a version 2 patch whose notes are simply a block is not.
    void patchesStampedAsABlockAreDamaged_data()
    {
        QTest::addColumn<std::string>("patch");
        QTest::newRow("notes before a module") << stampedAsBlock(version2({"[Notes]", "Count=1", "L0=a", ""}), kStamp);
        QTest::newRow("notes last") << stampedAsBlock(joined(kHeader) + joined({"[Notes]", "Count=0"}), kStamp);
        QTest::newRow("LF") << stampedAsBlock(version2({"[Notes]", "Count=1", "L0=a", ""}, "\n"), kStamp);
    }

    void patchesStampedAsABlockAreDamaged()
    {
        QFETCH(std::string, patch);
        writeBytes(m_patch, patch);
        const std::string path = m_patch.toStdString();
        LineList lines;
        QVERIFY_THROWS_EXCEPTION(KorvelError, TPatchFile(path).ReadNotes(&lines));
        QVERIFY_THROWS_EXCEPTION(KorvelError, TPatchFile(path).ReadSection("Notes", &lines));
        QVERIFY_THROWS_EXCEPTION(KorvelError, TPatchFile(path).WriteSection("Notes", &kStamp));
        korvel::StampJob check(kStamp, {path});
        check.setAction(korvel::StampJob::Action::Check);
        check.run();
        QCOMPARE(check.failed(), std::size_t(1));
        QCOMPARE(check.error(0), std::string(korvel::kStampedAsBlock));
        korvel::StampJob stamp(kStamp, {path});
        stamp.run();
        QCOMPARE(stamp.failed(), std::size_t(1));
        QCOMPARE(readBytes(m_patch), patch);
    }

    // ---- Repairing what an earlier KoRvel stamped as a block

    // The repair takes out exactly what such a stamp added, whatever the patch's line ends, its end and
    // the stamps it got; it is journalled, so that undo gives the damaged bytes back.
    void repairGivesBackTheUnstampedBytes_data()
    {
        QTest::addColumn<std::string>("original");
        QTest::addColumn<LineList>("stamp"); // the lines the earlier KoRvel appended
        QTest::addColumn<LineList>("message"); // the message repaired with
        QTest::addColumn<std::size_t>("stamps");
        QTest::addColumn<std::size_t>("blank"); // the "." lines made blank again
        const std::vector<std::string> notes{"[Notes]", "Count=2", "L0=(C) 1999 Jan", "L1=", ""};
        const std::string beforeModule = version2(notes);
        QTest::newRow("notes before a module") << beforeModule << kStamp << kStamp << std::size_t(1) << std::size_t(2);
        QTest::newRow("LF line ends") << version2(notes, "\n") << kStamp << kStamp << std::size_t(1) << std::size_t(2);
        QTest::newRow("notes last") << joined(kHeader) + joined({"[Notes]", "Count=1", "L0=a"}) << kStamp << kStamp
                                    << std::size_t(1) << std::size_t(0);
        QTest::newRow("no final line end")
            << beforeModule + "[Knobs]\r\nCount=0" << kStamp << kStamp << std::size_t(1) << std::size_t(2);
        QTest::newRow("blank lines between every section")
            << version2({"", "[Notes]", "Count=0", "", "", "[Module 2]", "Type=3", ""}) << kStamp << kStamp
            << std::size_t(1) << std::size_t(4);
        QTest::newRow("bytes after a Ctrl-Z") << beforeModule + "\x1atrailer\r\n"
                                              << kStamp << kStamp << std::size_t(1) << std::size_t(2);
        QTest::newRow("a stamp with another year")
            << beforeModule << LineList{"(C) 2019-2021 Someone", ".", "All rights reserved"}
            << LineList{"(C) {year} Someone", "", "All rights reserved"} << std::size_t(1) << std::size_t(2);
        LineList twice = kStamp;
        twice.insert(twice.end(), kStamp.begin(), kStamp.end());
        QTest::newRow("stamped twice") << beforeModule << twice << kStamp << std::size_t(2) << std::size_t(2);
        QTest::newRow("unstamped since") << beforeModule << LineList{} << kStamp << std::size_t(0) << std::size_t(2);
    }

    void repairGivesBackTheUnstampedBytes()
    {
        QFETCH(std::string, original);
        QFETCH(LineList, stamp);
        QFETCH(LineList, message);
        QFETCH(std::size_t, stamps);
        QFETCH(std::size_t, blank);
        const std::string damaged = stampedAsBlock(original, stamp);
        writeBytes(m_patch, damaged);
        const std::string path = m_patch.toStdString();
        // A dry run foresees the repair, counted as its listing and JSON tell it, and writes nothing.
        korvel::StampJob dryRun(message, {path});
        dryRun.setAction(korvel::StampJob::Action::Repair);
        dryRun.setDryRun(true);
        dryRun.run();
        QCOMPARE(dryRun.outcome(0), korvel::StampJob::Outcome::Repaired);
        QCOMPARE(dryRun.repairCounts(0).stamps, stamps);
        QCOMPARE(dryRun.repairCounts(0).blankLines, blank);
        QCOMPARE(readBytes(m_patch), damaged);

        const std::string journals = m_dir->filePath("journal").toStdString();
        std::string journal;
        QCOMPARE(repaired(path, message, nullptr, false, journals, &journal), korvel::StampJob::Outcome::Repaired);
        QVERIFY2(readBytes(m_patch) == original, qPrintable(firstDifference(readBytes(m_patch), original)));
        QCOMPARE(TPatchFile(path).ReadForm(), NotesForm::Keys);
        std::string error;
        if (original.find('\x1a') == std::string::npos) // which the strict reader refuses
            QVERIFY2(strictkeys::read(readBytes(m_patch), error), error.c_str());

        // Undo takes the repair back; a patch repaired is not damaged any more.
        korvel::UndoJob undo(korvel::JournalRun::read(journal));
        undo.run();
        QCOMPARE(undo.restored(), std::size_t(1));
        QCOMPARE(readBytes(m_patch), damaged);
        QCOMPARE(repaired(path, message), korvel::StampJob::Outcome::Repaired);
        QCOMPARE(repaired(path, message), korvel::StampJob::Outcome::Skipped);
        QCOMPARE(readBytes(m_patch), original);
    }

    // A patch in which, the message's stamps taken out, a line remains that no version 2 section holds
    // was stamped with another message or edited since: the repair cannot tell what the stamp added,
    // and leaves it as it is, naming the line. Patches that are not damaged so are left alone.
    void repairRefusesWhatItCannotTell_data()
    {
        QTest::addColumn<std::string>("patch");
        QTest::addColumn<QString>("error"); // empty: not damaged, skipped
        const std::string original = version2({"[Notes]", "Count=1", "L0=a", ""});
        QTest::newRow("another message's stamp")
            << stampedAsBlock(original, {"(C) 2020 Other"}) << "\"(C) 2020 Other\"";
        LineList edited = kStamp;
        edited.insert(edited.begin(), "an edit");
        QTest::newRow("an edit before the stamp") << stampedAsBlock(original, edited) << "\"an edit\"";
        QTest::newRow("a second closing marker")
            << stampedAsBlock(original, {"[/Notes]", "(C) 2026 Someone", ".", "All rights reserved"}) << "[/Notes]";
        QTest::newRow("a version 2 patch") << original << QString();
        QTest::newRow("a version 2 patch with block notes")
            << joined(kHeader) + joined({"[Notes]", "(C) 2026 Someone", ".", "All rights reserved", "[/Notes]"})
            << QString();
        QTest::newRow("version 3") << joined({"[Header]", "Version=Nord Modular patch 3.0", "[/Header]", "[Notes]",
            "Count=1", "(C) 2026 Someone", ".", "All rights reserved", "[/Notes]"})
                                   << QString();
    }

    void repairRefusesWhatItCannotTell()
    {
        QFETCH(std::string, patch);
        QFETCH(QString, error);
        writeBytes(m_patch, patch);
        std::string told;
        for (const bool dryRun : {true, false}) {
            const auto outcome = repaired(m_patch.toStdString(), kStamp, &told, dryRun);
            if (error.isEmpty()) {
                QCOMPARE(outcome, korvel::StampJob::Outcome::Skipped);
            } else {
                QCOMPARE(outcome, korvel::StampJob::Outcome::Failed);
                QVERIFY2(QString::fromStdString(told).contains(error), told.c_str());
            }
            QCOMPARE(readBytes(m_patch), patch);
        }
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"patch.pch"});
    }

    // ---- Reading

    void readsKeys_data()
    {
        QTest::addColumn<std::vector<std::string>>("section");
        QTest::addColumn<LineList>("lines");
        QTest::addColumn<QString>("problem"); // a part of the first problem told, or empty for none
        using Lines = std::vector<std::string>;
        QTest::newRow("plain") << Lines{"[Notes]", "Count=3", "L0=a", "L1=", "L2=b", ""} << LineList{"a", "", "b"}
                               << QString();
        QTest::newRow("keys in any case, a value with =")
            << Lines{"[NOTES]", "COUNT=2", "l0=x=y", "L1= z "} << LineList{"x=y", " z "} << QString();
        QTest::newRow("blank lines and other keys are no notes")
            << Lines{"[Notes]", "", "Count=1", "  ", "Font=3", "L01=other", "L0=a", ""} << LineList{"a"} << QString();
        QTest::newRow("no notes") << Lines{"[Notes]", "Count=0", ""} << LineList{} << QString();
        QTest::newRow("an empty section") << Lines{"[Notes]", ""} << LineList{} << QString();
        QTest::newRow("no Count") << Lines{"[Notes]", "L0=a", "L1=b"} << LineList{"a", "b"} << "no Count";
        QTest::newRow("Count not a number") << Lines{"[Notes]", "Count=two", "L0=a"} << LineList{"a"} << "not a number";
        QTest::newRow("a key missing") << Lines{"[Notes]", "Count=3", "L0=a", "L2=c"} << LineList{"a", "", "c"}
                                       << "asks for more";
        QTest::newRow("Count beyond the keys")
            << Lines{"[Notes]", "Count=999999", "L0=a"} << LineList{"a"} << "asks for more";
        QTest::newRow("a key twice") << Lines{"[Notes]", "Count=1", "L0=a", "L0=b"} << LineList{"a"} << "twice";
        QTest::newRow("Count twice") << Lines{"[Notes]", "Count=1", "L0=a", "Count=2"} << LineList{"a"} << "twice";
        QTest::newRow("a key beyond Count")
            << Lines{"[Notes]", "Count=1", "L0=a", "L5=f"} << LineList{"a"} << "beyond Count=1";
        QTest::newRow("a line without =")
            << Lines{"[Notes]", "Count=1", "L0=a", "stray text"} << LineList{"a"} << "neither a key";
        QTest::newRow("a second notes section") << Lines{"[Notes]", "Count=1", "L0=a", "", "[Notes]", "Count=1", "L0=b",
            ""} << LineList{"a"} << "second [Notes]";
        QTest::newRow("a huge key number") << Lines{"[Notes]", "L999999999=x"} << LineList{"x"} << "no Count";
    }

    void readsKeys()
    {
        QFETCH(std::vector<std::string>, section);
        QFETCH(LineList, lines);
        QFETCH(QString, problem);
        for (const std::string lineEnd : {"\r\n", "\n"}) {
            LineList read;
            std::vector<std::string> problems;
            QCOMPARE(formOf(version2(section, lineEnd), &read, &problems), NotesForm::Keys);
            QCOMPARE(read, lines);
            // The window, show and check read what the notes read.
            LineList section2;
            TPatchFile(m_patch.toStdString()).ReadSection("Notes", &section2);
            QCOMPARE(section2, lines);
            if (problem.isEmpty()) {
                QVERIFY2(problems.empty(), problems.empty() ? "" : problems.front().c_str());
                continue;
            }
            QVERIFY(!problems.empty());
            QVERIFY2(QString::fromStdString(problems.front()).contains(problem), problems.front().c_str());
            // A damaged section is never written, and a dry run foresees the refusal.
            const std::string before = readBytes(m_patch);
            QVERIFY_THROWS_EXCEPTION(KorvelError, TPatchFile(m_patch.toStdString()).WriteSection("Notes", &lines));
            korvel::StampJob dryRun(kStamp, {m_patch.toStdString()});
            dryRun.setDryRun(true);
            dryRun.run();
            QCOMPARE(dryRun.failed(), std::size_t(1));
            QCOMPARE(readBytes(m_patch), before);
        }
    }

    // ---- Writing

    void writesKeys_data()
    {
        QTest::addColumn<std::string>("lineEnd");
        QTest::addColumn<std::vector<std::string>>("before"); // the notes section, or what stands there
        QTest::addColumn<LineList>("lines");
        QTest::addColumn<std::vector<std::string>>("after");
        using Lines = std::vector<std::string>;
        for (const std::string lineEnd : {"\r\n", "\n"}) {
            const QByteArray le = lineEnd == "\n" ? " (LF)" : "";
            QTest::newRow("more lines" + le)
                << lineEnd << Lines{"[Notes]", "Count=1", "L0=a", ""} << LineList{"a", "", "b"}
                << Lines{"[Notes]", "Count=3", "L0=a", "L1=", "L2=b", ""};
            QTest::newRow("fewer lines" + le) << lineEnd << Lines{"[Notes]", "Count=3", "L0=a", "L1=", "L2=b", ""}
                                              << LineList{"z"} << Lines{"[Notes]", "Count=1", "L0=z", ""};
            QTest::newRow("none left" + le)
                << lineEnd << Lines{"[Notes]", "Count=1", "L0=a", ""} << LineList{} << Lines{"[Notes]", "Count=0", ""};
            QTest::newRow("a section without keys" + le)
                << lineEnd << Lines{"[Notes]", ""} << LineList{"a"} << Lines{"[Notes]", "Count=1", "L0=a", ""};
            QTest::newRow("other lines keep their places" + le)
                << lineEnd << Lines{"[Notes]", "Font=2", "L0=a", "", "Count=1", "Tail=x", ""} << LineList{"p", "q", "r"}
                << Lines{"[Notes]", "Font=2", "Count=3", "", "L0=p", "L1=q", "L2=r", "Tail=x", ""};
            QTest::newRow("a dot is a dot, a blank line a blank value" + le)
                << lineEnd << Lines{"[Notes]", "Count=0", ""} << LineList{".", "", " "}
                << Lines{"[Notes]", "Count=3", "L0=.", "L1=", "L2= ", ""};
            QTest::newRow("no notes: appended after a blank line" + le)
                << lineEnd << Lines{} << LineList{"a"} << Lines{"[Notes]", "Count=1", "L0=a"};
        }
    }

    void writesKeys()
    {
        QFETCH(std::string, lineEnd);
        QFETCH(std::vector<std::string>, before);
        QFETCH(LineList, lines);
        QFETCH(std::vector<std::string>, after);
        const bool appended = before.empty();
        writeBytes(m_patch, version2(before, lineEnd));
        TPatchFile(m_patch.toStdString()).WriteSection("Notes", &lines);
        const std::string expected =
            appended ? version2({}, lineEnd) + joined(after, lineEnd) : version2(after, lineEnd);
        const std::string written = readBytes(m_patch);
        QVERIFY2(written == expected, qPrintable(firstDifference(written, expected)));
        LineList back;
        QCOMPARE(TPatchFile(m_patch.toStdString()).ReadNotes(&back), NotesForm::Keys);
        QCOMPARE(back, lines);
    }

    // The text's own ending is kept: no line end where it had none, no second blank line.
    void writesAtTheTextsEnd_data()
    {
        QTest::addColumn<std::string>("before");
        QTest::addColumn<std::string>("after");
        const std::string header = joined(kHeader);
        QTest::newRow("notes last, no final line end")
            << header + "[Notes]\r\nCount=1\r\nL0=a" << header + "[Notes]\r\nCount=2\r\nL0=a\r\nL1=b";
        QTest::newRow("fewer lines, no final line end")
            << header + "[Notes]\r\nCount=3\r\nL0=x\r\nL1=y\r\nL2=z" << header + "[Notes]\r\nCount=2\r\nL0=a\r\nL1=b";
        QTest::newRow("fewer lines, another key before the last keeps its line end")
            << header + "[Notes]\r\nCount=3\r\nL0=x\r\nL1=y\r\nFont=1\r\nL2=z"
            << header + "[Notes]\r\nCount=2\r\nL0=a\r\nL1=b\r\nFont=1\r\n";
        QTest::newRow("a bare [Notes] last") << header + "[Notes]" << header + "[Notes]\r\nCount=2\r\nL0=a\r\nL1=b";
        QTest::newRow("no notes, no final line end") << header
                + "[Knobs]\r\nCount=0" << header + "[Knobs]\r\nCount=0\r\n\r\n[Notes]\r\nCount=2\r\nL0=a\r\nL1=b\r\n";
        QTest::newRow("no notes, a blank line last")
            << header + "[Knobs]\r\nCount=0\r\n\r\n"
            << header + "[Knobs]\r\nCount=0\r\n\r\n[Notes]\r\nCount=2\r\nL0=a\r\nL1=b\r\n";
        QTest::newRow("bytes after a Ctrl-Z stay") << header + "[Notes]\r\nCount=0\r\n\x1atrailer"
                                                   << header + "[Notes]\r\nCount=2\r\nL0=a\r\nL1=b\r\n\x1atrailer";
    }

    void writesAtTheTextsEnd()
    {
        QFETCH(std::string, before);
        QFETCH(std::string, after);
        writeBytes(m_patch, before);
        const LineList lines{"a", "b"};
        TPatchFile(m_patch.toStdString()).WriteSection("Notes", &lines);
        const std::string written = readBytes(m_patch);
        QVERIFY2(written == after, qPrintable(firstDifference(written, after)));
    }

    // A line the keys cannot hold is refused before anything is written, as is the closing marker
    // (so that no save can turn the notes into a block).
    void refusesLinesKeysCannotHold_data()
    {
        QTest::addColumn<std::string>("line");
        QTest::newRow("CR") << std::string("a\rb");
        QTest::newRow("LF") << std::string("a\nb");
        QTest::newRow("Ctrl-Z") << std::string("a\x1a");
        QTest::newRow("closing marker") << std::string("[/Notes]");
    }

    void refusesLinesKeysCannotHold()
    {
        QFETCH(std::string, line);
        const std::string original = version2({"[Notes]", "Count=1", "L0=a", ""});
        writeBytes(m_patch, original);
        const LineList lines{"ok", line};
        QVERIFY_THROWS_EXCEPTION(KorvelError, TPatchFile(m_patch.toStdString()).WriteSection("Notes", &lines));
        QCOMPARE(readBytes(m_patch), original);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"patch.pch"});
    }

    // A version 2 patch whose notes are a block keeps them a block, "." for an empty line. A section
    // header among the lines would turn them into keys on the next read, and a "Count=" line would
    // read as the damage of an earlier KoRvel's stamp: both are refused.
    void blockNotesOfAVersion2PatchStayABlock()
    {
        writeBytes(m_patch, joined(kHeader) + joined({"[Notes]", "(c) someone", "[/Notes]"}));
        LineList lines{"fine", "", "Counting=1"};
        TPatchFile(m_patch.toStdString()).WriteSection("Notes", &lines);
        const std::string written = joined(kHeader) + joined({"[Notes]", "fine", ".", "Counting=1", "[/Notes]"});
        QCOMPARE(readBytes(m_patch), written);
        QCOMPARE(TPatchFile(m_patch.toStdString()).ReadForm(), NotesForm::Block);
        for (const std::string refused : {"[Module 1]", "count=2"}) {
            lines = {"fine", refused};
            QVERIFY_THROWS_EXCEPTION(KorvelError, TPatchFile(m_patch.toStdString()).WriteSection("Notes", &lines));
            QCOMPARE(readBytes(m_patch), written);
        }
    }

    // Streamed lines (korvel-stamp write) land as keys too, an empty line as an empty value.
    void streamedLinesLandAsKeys()
    {
        writeBytes(m_patch, version2({"[Notes]", "Count=1", "L0=a", ""}));
        const std::string input = "one\n\n.\r\nlast\n";
        std::size_t at = 0;
        TPatchFile(m_patch.toStdString()).WriteSectionFrom("Notes", [&](char *buffer, std::size_t size) {
            const std::size_t n = std::min(size, input.size() - at);
            std::copy_n(input.data() + at, n, buffer);
            at += n;
            return n;
        });
        const std::string expected = version2({"[Notes]", "Count=4", "L0=one", "L1=", "L2=.", "L3=last", ""});
        QVERIFY2(readBytes(m_patch) == expected, qPrintable(firstDifference(readBytes(m_patch), expected)));
    }

    // Every other section of a version 2 patch ends at the next section header too, as its readers
    // read it, and is never written: a block would add a closing marker that no such patch has.
    void otherSectionsOfAVersion2PatchEndAtTheNextHeader()
    {
        const std::string patch = version2({"[Notes]", "Count=1", "L0=a", ""});
        writeBytes(m_patch, patch);
        const std::string path = m_patch.toStdString();
        LineList header;
        TPatchFile(path).ReadSection("Header", &header);
        QCOMPARE(header, (LineList{"Info=Clavia Nord Modular patch file", "Version=Nord Modular patch 2.10", ""}));
        LineList streamed;
        TPatchFile(path).StreamSection("Module 30", [&](std::string_view part, bool) { streamed.emplace_back(part); });
        QCOMPARE(streamed, (LineList{"Type=118", "Name=Digitizer1", ""}));
        for (const std::string section : {"Header", "Module 30", "Knobs"}) {
            const LineList lines{"x=1"};
            QVERIFY_THROWS_EXCEPTION(KorvelError, TPatchFile(path).WriteSection(section, &lines));
            QCOMPARE(readBytes(m_patch), patch);
        }
        // A version 3 patch's sections keep their closing markers.
        writeBytes(m_patch, joined({"[Header]", "Version=Nord Modular patch 3.0", "[Module 1]", "[/Header]"}));
        TPatchFile(path).ReadSection("Header", &header);
        QCOMPARE(header, (LineList{"Version=Nord Modular patch 3.0", "[Module 1]"}));
    }

    // ---- Stamping, unstamping and undoing

    void stampUnstampAndUndoGiveTheBytesBack_data()
    {
        QTest::addColumn<std::string>("patch");
        QTest::newRow("notes before a module") << version2({"[Notes]", "Count=2", "L0=", "L1=Copyright 1999", ""});
        QTest::newRow("notes last, LF") << joined(kHeader, "\n") + joined({"[Notes]", "Count=1", "L0=x"}, "\n");
        QTest::newRow("Count=0") << version2({"[Notes]", "Count=0", ""});
        QTest::newRow("no notes") << version2({}) + joined(kKnobs);
    }

    void stampUnstampAndUndoGiveTheBytesBack()
    {
        QFETCH(std::string, patch);
        writeBytes(m_patch, patch);
        const std::string path = m_patch.toStdString();
        std::string error;
        const auto before = strictkeys::read(patch, error);
        QVERIFY2(before, error.c_str());

        const auto run = [&](korvel::StampJob::Action action) {
            korvel::Journal journal(m_dir->filePath("journal").toStdString(), {{}, "test", "stamp", "M", false});
            korvel::StampJob job(kStamp, {path});
            job.setAction(action);
            job.setJournal(&journal);
            job.run();
            journal.finish(job.changed(), false);
            // One patch changed and none failed, or the journal's path is empty.
            return job.failed() == 0 && job.changed() == 1 ? journal.path() : std::string();
        };
        QVERIFY(!run(korvel::StampJob::Action::Stamp).empty());
        const std::string stamped = readBytes(m_patch);
        const auto after = strictkeys::read(stamped, error);
        QVERIFY2(after, error.c_str());
        LineList expected = before->notes;
        expected.insert(expected.end(), kStamp.begin(), kStamp.end());
        QCOMPARE(after->notes, expected);
        QVERIFY(strictkeys::otherSections(*after) == strictkeys::otherSections(*before));

        QVERIFY(!run(korvel::StampJob::Action::Unstamp).empty());
        const std::string unstamped = readBytes(m_patch);
        if (before->hasNotes)
            QVERIFY2(unstamped == patch, qPrintable(firstDifference(unstamped, patch)));
        else
            QVERIFY(strictkeys::read(unstamped, error));

        // Undo takes back the unstamp, then the stamp.
        writeBytes(m_patch, patch);
        const std::string again = run(korvel::StampJob::Action::Stamp);
        QVERIFY(!again.empty());
        korvel::UndoJob undo(korvel::JournalRun::read(again));
        undo.run();
        QCOMPARE(undo.restored(), std::size_t(1));
        QVERIFY2(readBytes(m_patch) == patch, qPrintable(firstDifference(readBytes(m_patch), patch)));
    }

    // Every real version 2 patch, as it came and with LF line ends: its notes read as the strict
    // reader reads them, a stamp lands as their last lines and leaves every other section alone, and
    // unstamp and undo give back the bytes. Prints a table: the patch, its form, its notes as read,
    // and the strict reader's answer after the stamp.
    void realVersion2Patches()
    {
        const QString dir = testsupport::realPatchesDir();
        if (dir.isEmpty())
            QSKIP("../shared/fixtures/real-patches is not beside this clone");
        int version2Patches = 0;
        for (const QString &file : QDir(dir).entryList({"*.pch", "*.Pch"}, QDir::Files, QDir::Name)) {
            const std::string bytes = readBytes(QDir(dir).filePath(file));
            if (bytes.find("Version=Nord Modular patch 2.") == std::string::npos)
                continue;
            ++version2Patches;
            std::string lf = bytes;
            lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
            for (const auto &[variant, original] : {std::pair{"CR LF", bytes}, std::pair{"LF", lf}})
                checkRealPatch(file + " (" + variant + ")", original);
        }
        QVERIFY(version2Patches > 0);
    }

private:
    // Stamps, unstamps and undoes one real patch against the strict reader (see realVersion2Patches).
    void checkRealPatch(const QString &name, const std::string &original)
    {
        writeBytes(m_patch, original);
        const std::string path = m_patch.toStdString();
        LineList notes;
        std::vector<std::string> problems;
        const NotesForm form = TPatchFile(path).ReadNotes(&notes, &problems);
        QString shown;
        for (std::size_t i = 0; i < notes.size(); ++i)
            shown += (i == 0 ? "" : " / ") + QString::fromLatin1(notes[i].c_str());
        std::string error;
        const auto before = strictkeys::read(original, error);
        if (form == NotesForm::Block) {
            // Notes written as a block: no strict reader accepts the patch, and KoRvel keeps the block.
            QVERIFY2(!before, qPrintable(name));
            qInfo("%s | block | %s | (block notes, left as a block)", qPrintable(name), qPrintable(shown));
            return;
        }
        QVERIFY2(problems.empty(), qPrintable(name));
        QVERIFY2(before, qPrintable(name + ": " + QString::fromStdString(error)));
        QVERIFY2(before->notes == notes, qPrintable(name));

        korvel::Journal journal(m_dir->filePath("journal").toStdString(), {{}, "test", "stamp", "M", false});
        korvel::StampJob stamp(kStamp, {path});
        stamp.setJournal(&journal);
        stamp.run();
        journal.finish(stamp.changed(), false);
        QCOMPARE(stamp.changed(), std::size_t(1));
        const std::string stamped = readBytes(m_patch);
        const auto after = strictkeys::read(stamped, error);
        QVERIFY2(after, qPrintable(name + ": " + QString::fromStdString(error)));
        LineList expected = before->notes;
        expected.insert(expected.end(), kStamp.begin(), kStamp.end());
        QVERIFY2(after->notes == expected, qPrintable(name));
        QVERIFY2(strictkeys::otherSections(*after) == strictkeys::otherSections(*before), qPrintable(name));
        qInfo("%s | keys | %s | readable, %zu lines, the stamp last", qPrintable(name), qPrintable(shown),
            after->notes.size());

        korvel::UndoJob undo(korvel::JournalRun::read(journal.path()));
        undo.run();
        QCOMPARE(undo.restored(), std::size_t(1));
        QVERIFY2(
            readBytes(m_patch) == original, qPrintable(name + ": " + firstDifference(readBytes(m_patch), original)));

        // What an earlier KoRvel made of it is named damaged, and the repair gives its bytes back.
        if (before->hasNotes) {
            writeBytes(m_patch, stampedAsBlock(original, kStamp));
            korvel::StampJob check(kStamp, {path});
            check.setAction(korvel::StampJob::Action::Check);
            check.run();
            QVERIFY2(check.failed() == 1 && check.error(0) == korvel::kStampedAsBlock, qPrintable(name));
            QVERIFY2(repaired(path, kStamp, &error) == korvel::StampJob::Outcome::Repaired,
                qPrintable(name + ": " + QString::fromStdString(error)));
            QVERIFY2(readBytes(m_patch) == original,
                qPrintable(name + ": " + firstDifference(readBytes(m_patch), original)));
        }

        korvel::StampJob again(kStamp, {path});
        again.run();
        QVERIFY2(readBytes(m_patch) == stamped, qPrintable(name));
        korvel::StampJob unstamp(kStamp, {path});
        unstamp.setAction(korvel::StampJob::Action::Unstamp);
        unstamp.run();
        QCOMPARE(unstamp.changed(), std::size_t(1));
        QVERIFY2(
            readBytes(m_patch) == original, qPrintable(name + ": " + firstDifference(readBytes(m_patch), original)));
    }
};

QTEST_GUILESS_MAIN(TestKeyNotes)
#include "TestKeyNotes.moc"
