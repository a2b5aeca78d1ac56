// The journal of a batch and its undo: every patch a run changed comes back byte for byte, with its
// modification time, from what the journal kept of it; a patch changed since the run is refused and
// left alone; a run killed half way leaves a journal from which every patch comes back; the folder
// keeps the last runs within its limits.

#include "TestSupport.h"

#include "core/io/InOutError.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalFolder.h"
#include "core/journal/JournalRecord.h"
#include "core/journal/JournalRun.h"
#include "core/journal/UndoJob.h"
#include "core/stamp/StampJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using korvel::Journal;
using korvel::JournalFolder;
using korvel::JournalRecord;
using korvel::JournalRun;
using korvel::LineList;
using korvel::StampJob;
using korvel::UndoJob;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

const LineList kStamp{"Copyright \xA9 2026 Someone", "", "All rights reserved"};
const LineList kOtherStamp{"Patch by someone else"};

// A patch's content and modification time.
struct Snapshot {
    std::string bytes;
    struct timespec modified { };
    bool operator==(const Snapshot &other) const
    {
        return bytes == other.bytes && modified.tv_sec == other.modified.tv_sec
            && modified.tv_nsec == other.modified.tv_nsec;
    }
};

Snapshot snapshot(const std::string &path)
{
    struct stat st { };
    ::stat(path.c_str(), &st);
    return {readBytes(QString::fromStdString(path)), st.st_mtim};
}

// Sets a modification time with nanoseconds that no clock tick would give.
void setTime(const std::string &path, long seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    QVERIFY(::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0);
}

std::string stripCarriageReturns(std::string text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    }
    return out;
}

struct RunOutcome {
    std::size_t changed = 0;
    std::map<std::string, std::string> failures;
    std::string journal;
};

RunOutcome stampRun(const std::vector<std::string> &patches, const std::string &journalFolder,
    StampJob::Action action = StampJob::Action::Stamp, const LineList &stamp = kStamp, bool keepTimes = false,
    const StampJob::Progress &progress = {})
{
    Journal journal(journalFolder, {{}, "test", action == StampJob::Action::Stamp ? "stamp" : "unstamp", "M", false});
    StampJob job(stamp, patches);
    job.setAction(action);
    job.setJournal(&journal);
    job.setKeepTimes(keepTimes);
    job.setProgress(progress);
    RunOutcome outcome;
    job.setFailureReport(
        [&](const std::string &path, const std::string &message) { outcome.failures[path] = message; });
    job.run();
    journal.finish(job.changed(), false);
    outcome.changed = job.changed();
    outcome.journal = journal.path();
    return outcome;
}

struct UndoOutcome {
    std::size_t restored = 0;
    std::size_t unchanged = 0;
    std::map<std::string, std::string> failures;
};

UndoOutcome undoRun(const std::string &journal, bool dryRun = false)
{
    UndoJob job(JournalRun::read(journal));
    job.setDryRun(dryRun);
    UndoOutcome outcome;
    job.setFailureReport(
        [&](const std::string &path, const std::string &message) { outcome.failures[path] = message; });
    job.run();
    outcome.restored = job.restored();
    outcome.unchanged = job.unchanged();
    return outcome;
}

// Patches whose Notes a save normalises: what only the journal can give back.
const char *const kHeader = "[Header]\r\nVersion=Nord Modular patch 3.0\r\n[/Header]\r\n";

} // namespace

class TestJournal : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    std::string path(const QString &name) const { return m_dir->filePath(name).toStdString(); }
    std::string journalFolder() const { return path("journal"); }

    // Writes the patches, each with a time of its own; returns their paths.
    std::vector<std::string> writePatches(const std::map<QString, std::string> &patches)
    {
        std::vector<std::string> paths;
        long second = 1'500'000'000;
        for (const auto &[name, bytes] : patches) {
            QDir().mkpath(QFileInfo(m_dir->filePath(name)).path());
            writeBytes(m_dir->filePath(name), bytes);
            paths.push_back(path(name));
            setTime(paths.back(), second++, 123'456'789);
        }
        return paths;
    }

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    // ---- Byte for byte

    void undoGivesBackEveryByte_data()
    {
        QTest::addColumn<std::string>("patch");
        const std::string header = kHeader;
        QTest::newRow("empty notes lines") << header + "[Notes]\r\nfirst\r\n\r\n\r\nlast\r\n[/Notes]\r\n";
        QTest::newRow("unclosed section") << header + "[Notes]\r\nline one\r\nline two\r\n";
        QTest::newRow("unclosed, no last line end") << header + "[Notes]\r\nline one";
        QTest::newRow("two Notes sections")
            << header + "[notes]\r\na\r\n[/Notes]\r\nmiddle\r\n[NOTES]\r\nb\r\n[/Notes]\r\n";
        QTest::newRow("stray closing marker") << "[/Notes]\r\n" + header + "[Notes]\r\nx\r\n[/Notes]\r\n";
        QTest::newRow("no Notes") << header;
        QTest::newRow("no Notes, no last line end") << header.substr(0, header.size() - 2);
        QTest::newRow("LF line ends") << stripCarriageReturns(header + "[Notes]\r\n\r\nx\r\n[/Notes]\r\n");
        QTest::newRow("lone CR line ends") << std::string("[Notes]\rx\r\r[/Notes]\r");
        QTest::newRow("Ctrl-Z tail") << header + "[Notes]\r\n\r\n[/Notes]\r\n\x1a[Notes]\r\ntail\r\n";
        QTest::newRow("empty file") << std::string();
        // The old bytes (the dropped section) too many to hold: they stay in the journal's file.
        std::string large = header + "[Notes]\r\na\r\n[/Notes]\r\n[Notes]\r\n";
        for (int i = 0; i < 3000; ++i)
            large += std::string(1000, static_cast<char>('a' + i % 26)) + "\r\n";
        QTest::newRow("second Notes section of 3 MB") << large + "[/Notes]\r\n";
    }

    // Stamped, then unstamped, then both undone in reverse order: the stamped bytes come back, then
    // the original ones, each with its time to the nanosecond, whatever the save normalised.
    void undoGivesBackEveryByte()
    {
        QFETCH(std::string, patch);
        const auto patches = writePatches({{"a.pch", patch}});
        const Snapshot original = snapshot(patches[0]);

        const RunOutcome stamped = stampRun(patches, journalFolder());
        QCOMPARE(stamped.changed, std::size_t(1));
        const Snapshot afterStamp = snapshot(patches[0]);
        QVERIFY(afterStamp.bytes != original.bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a time of its own for the next save
        const RunOutcome unstamped = stampRun(patches, journalFolder(), StampJob::Action::Unstamp);
        QCOMPARE(unstamped.changed, std::size_t(1));
        QVERIFY(unstamped.journal != stamped.journal);
        const Snapshot afterUnstamp = snapshot(patches[0]);

        // Undoing the stamp first is refused: the patch holds what the unstamp left. Where that is
        // the original content, there is nothing to do.
        UndoOutcome undo = undoRun(stamped.journal);
        if (afterUnstamp.bytes == original.bytes) {
            QVERIFY(undo.failures.empty());
            QCOMPARE(undo.unchanged, std::size_t(1));
        } else {
            QCOMPARE(undo.failures.size(), std::size_t(1));
            QCOMPARE(undo.failures.begin()->second, std::string(UndoJob::kChangedSinceRun));
        }
        QVERIFY(snapshot(patches[0]) == afterUnstamp);

        undo = undoRun(unstamped.journal);
        QVERIFY(undo.failures.empty());
        QCOMPARE(undo.restored, std::size_t(1));
        QVERIFY(snapshot(patches[0]) == afterStamp);
        undo = undoRun(stamped.journal);
        QVERIFY(undo.failures.empty());
        QCOMPARE(undo.restored, std::size_t(1));
        const Snapshot back = snapshot(patches[0]);
        QVERIFY2(back.bytes == original.bytes, qPrintable(testsupport::firstDifference(back.bytes, original.bytes)));
        QVERIFY(back == original);
        QVERIFY(testsupport::temporaryFiles(m_dir->path()).isEmpty());

        // Once more: every patch already holds its old content.
        undo = undoRun(stamped.journal);
        QCOMPARE(undo.restored, std::size_t(0));
        QCOMPARE(undo.unchanged, std::size_t(1));
        QVERIFY(JournalRun::read(stamped.journal).undone());
    }

    // Every real patch, as it came and converted to LF line ends, stamped and given back.
    void undoGivesBackRealPatches()
    {
        const QString dir = testsupport::realPatchesDir();
        if (dir.isEmpty())
            QSKIP("../shared/fixtures/real-patches is not beside this clone");
        std::map<QString, std::string> files;
        for (const QString &file : QDir(dir).entryList({"*.pch", "*.Pch"}, QDir::Files, QDir::Name)) {
            const std::string bytes = readBytes(QDir(dir).filePath(file));
            files["crlf/" + file] = bytes;
            files["lf/" + file] = stripCarriageReturns(bytes);
        }
        const auto patches = writePatches(files);
        std::map<std::string, Snapshot> before;
        for (const auto &patch : patches)
            before[patch] = snapshot(patch);

        const RunOutcome run = stampRun(patches, journalFolder());
        QVERIFY(run.failures.empty());
        QCOMPARE(run.changed, patches.size());
        const UndoOutcome undo = undoRun(run.journal);
        QVERIFY(undo.failures.empty());
        QCOMPARE(undo.restored, patches.size());
        for (const auto &patch : patches) {
            const Snapshot now = snapshot(patch);
            QVERIFY2(now.bytes == before[patch].bytes,
                qPrintable(QString::fromStdString(patch) + ": "
                    + testsupport::firstDifference(now.bytes, before[patch].bytes)));
            QVERIFY2(now == before[patch], qPrintable(QString::fromStdString(patch) + ": another time"));
        }
    }

    // A stamp that appends lines inserts them: the journal keeps no old bytes at all for it.
    void journalKeepsOnlyWhatWasReplaced()
    {
        const auto patches = writePatches({{"a.pch", std::string(kHeader) + "[Notes]\r\nold\r\n[/Notes]\r\n"},
            {"b.pch", std::string(kHeader) + "[Notes]\r\n\r\n[/Notes]\r\n"}});
        const RunOutcome run = stampRun(patches, journalFolder());
        const JournalRun journal = JournalRun::read(run.journal);
        QCOMPARE(journal.patches().size(), std::size_t(2));
        QCOMPARE(journal.patchCount(), std::size_t(2));
        const auto &a = journal.patches()[0].change;
        QCOMPARE(journal.patches()[0].path, patches[0]);
        QCOMPARE(a.oldBytes, std::string());
        QCOMPARE(a.begin, std::string(kHeader).size() + std::string("[Notes]\r\nold\r\n").size());
        QCOMPARE(a.newLength, std::string("Copyright \xA9 2026 Someone\r\n.\r\nAll rights reserved\r\n").size());
        // The empty line became "." : that byte's place is what was replaced.
        const auto &b = journal.patches()[1].change;
        QCOMPARE(b.begin, std::string(kHeader).size() + std::string("[Notes]\r\n").size());
        QCOMPARE(b.oldBytes, std::string());
        QVERIFY(a.before.size < a.after.size);
    }

    // A record written a piece at a time, its old bytes copied from the old content, is the record
    // that encode() gives when it holds them: the same bytes, which the reader takes back.
    void streamedRecordIsTheEncodedOne_data()
    {
        QTest::addColumn<std::string>("oldBytes");
        QTest::addColumn<std::uint64_t>("begin");
        QTest::newRow("no old bytes") << std::string() << std::uint64_t(7);
        QTest::newRow("a few") << std::string("[Notes]\r\nold\r\n") << std::uint64_t(3);
        std::string many;
        for (int i = 0; many.size() < (std::size_t{3} << 20); ++i)
            many += std::string(999, static_cast<char>('a' + i % 26)) + "\r\n";
        QTest::newRow("3 MiB, more than a reader holds") << many << std::uint64_t(100);
    }
    void streamedRecordIsTheEncodedOne()
    {
        QFETCH(std::string, oldBytes);
        QFETCH(std::uint64_t, begin);
        const std::string old = std::string(begin, 'h') + oldBytes + "tail";
        writeBytes(m_dir->filePath("old.pch"), old);
        JournalRecord::PatchEntry held{"/bank/a.pch", {}};
        held.change.begin = begin;
        held.change.oldLength = oldBytes.size();
        held.change.oldBytes = oldBytes;
        held.change.newLength = 42;
        held.change.before = {old.size(), {1'500'000'000, 5}, {1, 2}};
        held.change.after = {old.size() + 42, {1'600'000'000, 6}, {3, 4}};
        JournalRecord::PatchEntry left = held;
        left.change.oldBytes.clear();

        const int fd = ::open(path("old.pch").c_str(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        std::string streamed;
        JournalRecord::writePatch(left, fd, [&](std::string_view bytes) { streamed += bytes; });
        ::close(fd);
        QCOMPARE(streamed.size(), JournalRecord::encode(held).size());
        QVERIFY(streamed == JournalRecord::encode(held));

        writeBytes(m_dir->filePath("j"), std::string(JournalRecord::kMagic) + streamed);
        const int journal = ::open(path("j").c_str(), O_RDONLY | O_CLOEXEC);
        QVERIFY(journal >= 0);
        const auto found = JournalRecord::readFrom(
            journal, JournalRecord::kMagic.size() + streamed.size(), JournalRecord::kMagic.size(), true);
        ::close(journal);
        QVERIFY(found.has_value());
        std::size_t at = 0;
        const auto entry = found->large ? *found->large : JournalRecord::next(found->bytes, at)->patchEntry();
        QCOMPARE(entry.path, held.path);
        QCOMPARE(entry.change.begin, begin);
        QCOMPARE(entry.change.oldLength, std::uint64_t(oldBytes.size()));
        QVERIFY(entry.change.after == held.change.after);
    }

    // Records beyond what a batch holds have their old bytes copied from their patches at the
    // commit; one changed between its preparing and the commit is worked out anew under its lock and
    // journaled from what it holds then. The undo gives every patch back byte for byte.
    void recordsBeyondWhatTheBatchHolds()
    {
        // 24 patches of 60 KiB old bytes each (a second Notes section the save drops): more than the
        // batch holds.
        std::map<QString, std::string> files;
        const auto patchOf = [](int i, std::size_t lines) {
            std::string body =
                std::string(kHeader) + "[Notes]\r\nown " + std::to_string(i) + "\r\n[/Notes]\r\n[Notes]\r\n";
            for (std::size_t line = 0; line < lines; ++line)
                body += std::string(98, static_cast<char>('a' + (i + line) % 26)) + "\r\n";
            return body + "[/Notes]\r\n";
        };
        for (int i = 0; i < 24; ++i)
            files[QStringLiteral("bank/p%1.pch").arg(i, 2, 10, QLatin1Char('0'))] = patchOf(i, 600);
        const auto patches = writePatches(files);
        std::map<std::string, Snapshot> before;
        for (const auto &patch : patches)
            before[patch] = snapshot(patch);
        const std::string changed = patches.back();
        bool rewritten = false;
        const RunOutcome run = stampRun(patches, journalFolder(), StampJob::Action::Stamp, kStamp, false,
            [&](StampJob::Phase phase, std::size_t done, std::size_t total) {
                if (phase != StampJob::Phase::Preparing || done != total || rewritten)
                    return;
                rewritten = true;
                writeBytes(QString::fromStdString(changed), patchOf(99, 900));
                setTime(changed, 1'600'000'000, 987'654'321);
                before[changed] = snapshot(changed);
            });
        QVERIFY(rewritten);
        QCOMPARE(run.changed, patches.size());
        QVERIFY(run.failures.empty());
        QVERIFY(readBytes(QString::fromStdString(changed)).find("own 99\r\nCopyright") != std::string::npos);

        const JournalRun journal = JournalRun::read(run.journal);
        QCOMPARE(journal.damagedBytes(), std::uint64_t(0));
        QCOMPARE(journal.patches().size(), patches.size());
        const UndoOutcome undo = undoRun(run.journal);
        QVERIFY(undo.failures.empty());
        QCOMPARE(undo.restored, patches.size());
        for (const auto &patch : patches)
            QVERIFY2(snapshot(patch) == before[patch], patch.c_str());
    }

    // A record whose old bytes cannot all be written to the journal (the file may grow no more) is
    // cut off again: the journal stays whole, its patch fails and keeps its bytes, and no temporary
    // file stays.
    void recordCutShortIsCutOff()
    {
        std::string body = std::string(kHeader) + "[Notes]\r\na\r\n[/Notes]\r\n[Notes]\r\n";
        for (int i = 0; i < 2000; ++i)
            body += std::string(998, 'x') + "\r\n";
        body += "[/Notes]\r\n";
        const auto patches = writePatches({{"big.pch", body}});
        const Snapshot original = snapshot(patches[0]);
        struct rlimit unlimited;
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &unlimited) == 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        // Once every patch is prepared, no file may grow beyond 64 KiB: the journal's start fits.
        const RunOutcome run = stampRun(patches, journalFolder(), StampJob::Action::Stamp, kStamp, false,
            [&](StampJob::Phase phase, std::size_t done, std::size_t total) {
                if (phase == StampJob::Phase::Preparing && done == total) {
                    struct rlimit small = unlimited;
                    small.rlim_cur = 64 << 10;
                    ::setrlimit(RLIMIT_FSIZE, &small);
                }
            });
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        std::signal(SIGXFSZ, previous);
        QCOMPARE(run.changed, std::size_t(0));
        QCOMPARE(run.failures.size(), std::size_t(1));
        QCOMPARE(run.failures.at(patches[0]),
            "journal " + run.journal + ": " + korvel::inOutMessage(korvel::inOutCodeFromErrno(EFBIG)));
        QVERIFY(snapshot(patches[0]) == original);
        QVERIFY(testsupport::temporaryFiles(m_dir->path()).isEmpty());
        const JournalRun journal = JournalRun::read(run.journal);
        QCOMPARE(journal.damagedBytes(), std::uint64_t(0));
        QVERIFY(journal.patches().empty());
        QVERIFY(QFileInfo(QString::fromStdString(run.journal)).size() < 1024);
    }

    // ---- Refusals

    // A patch changed after the run, or only touched, is refused and left alone; the rest come back.
    void undoRefusesPatchChangedSinceRun()
    {
        const std::string body = std::string(kHeader) + "[Notes]\r\nx\r\n[/Notes]\r\n";
        const auto patches = writePatches({{"a.pch", body}, {"b.pch", body}, {"c.pch", body}, {"d.pch", body}});
        const Snapshot original = snapshot(patches[0]);
        const RunOutcome run = stampRun(patches, journalFolder());
        QCOMPARE(run.changed, std::size_t(4));
        // b: edited by hand; c: the same bytes, another time; d: its lock held by nothing, untouched.
        writeBytes(QString::fromStdString(patches[1]), readBytes(QString::fromStdString(patches[1])) + "more\r\n");
        const Snapshot edited = snapshot(patches[1]);
        setTime(patches[2], 1'700'000'000, 1);
        const Snapshot touched = snapshot(patches[2]);

        const UndoOutcome undo = undoRun(run.journal);
        QCOMPARE(undo.restored, std::size_t(2));
        QCOMPARE(undo.failures.size(), std::size_t(2));
        QCOMPARE(undo.failures.at(patches[1]), std::string(UndoJob::kChangedSinceRun));
        QCOMPARE(undo.failures.at(patches[2]), std::string(UndoJob::kChangedSinceRun));
        QVERIFY(snapshot(patches[1]) == edited);
        QVERIFY(snapshot(patches[2]) == touched);
        QCOMPARE(snapshot(patches[0]).bytes, original.bytes);
        QCOMPARE(snapshot(patches[3]).bytes, body);
        const JournalRun journal = JournalRun::read(run.journal);
        QVERIFY(!journal.undone());
        QCOMPARE(journal.undos().back().refused, std::uint64_t(2));
    }

    // A read-only patch (no write bit: refused for root too) fails the run and stays out of its journal; one that
    // vanished after the run fails the undo by name; the others come back either way.
    void readOnlyAndVanishedPatches()
    {
        const std::string body = std::string(kHeader) + "[Notes]\r\nx\r\n[/Notes]\r\n";
        const auto patches = writePatches({{"a.pch", body}, {"b.pch", body}, {"c.pch", body}});
        QVERIFY(::chmod(patches[0].c_str(), 0444) == 0);
        const RunOutcome run = stampRun(patches, journalFolder());
        QCOMPARE(run.changed, std::size_t(2));
        QCOMPARE(run.failures.at(patches[0]), korvel::inOutMessage(korvel::kFileAccessDenied));
        const JournalRun journal = JournalRun::read(run.journal);
        QCOMPARE(journal.patches().size(), std::size_t(2));
        QCOMPARE(journal.patches()[0].path, patches[1]);

        QVERIFY(::unlink(patches[1].c_str()) == 0);
        const UndoOutcome undo = undoRun(run.journal);
        QCOMPARE(undo.restored, std::size_t(1));
        QCOMPARE(undo.failures.at(patches[1]), korvel::inOutMessage(korvel::kFileNotFound));
        QCOMPARE(readBytes(QString::fromStdString(patches[2])), body);
        QCOMPARE(readBytes(QString::fromStdString(patches[0])), body);
    }

    // A dry run says what would come back and changes nothing, not even the journal.
    void dryRunChangesNothing()
    {
        const auto patches = writePatches({{"a.pch", std::string(kHeader)}});
        const RunOutcome run = stampRun(patches, journalFolder());
        const Snapshot stamped = snapshot(patches[0]);
        const std::string journalBytes = readBytes(QString::fromStdString(run.journal));
        const UndoOutcome undo = undoRun(run.journal, true);
        QCOMPARE(undo.restored, std::size_t(1));
        QVERIFY(snapshot(patches[0]) == stamped);
        QCOMPARE(readBytes(QString::fromStdString(run.journal)), journalBytes);
    }

    // A patch whose record does not give back its old content (its ranges do not fit) is refused
    // before its rename and left as it is; a record that fits still comes back.
    void recordThatDoesNotFitIsRefused()
    {
        const std::string body = std::string(kHeader) + "[Notes]\r\nx\r\n[/Notes]\r\n";
        const auto patches = writePatches({{"a.pch", body}, {"b.pch", body}});
        const RunOutcome run = stampRun(patches, journalFolder());
        const JournalRun read = JournalRun::read(run.journal);
        QCOMPARE(read.patches().size(), std::size_t(2));
        // The same journal, its first record pointing a few bytes off.
        std::string crafted = std::string(JournalRecord::kMagic) + JournalRecord::encode(read.start());
        for (auto entry : read.patches()) {
            if (entry.path == patches[0])
                entry.change.begin -= 3;
            crafted += JournalRecord::encode(entry) + JournalRecord::encodePlaced(entry.path);
        }
        crafted += JournalRecord::encode(JournalRecord::RunEnd{2, false});
        writeBytes(QString::fromStdString(run.journal), crafted);
        const std::string stamped = readBytes(QString::fromStdString(patches[0]));

        const UndoOutcome undo = undoRun(run.journal);
        QCOMPARE(undo.restored, std::size_t(1));
        QCOMPARE(undo.failures.at(patches[0]), std::string(UndoJob::kRecordDoesNotFit));
        QCOMPARE(readBytes(QString::fromStdString(patches[0])), stamped);
        QCOMPARE(readBytes(QString::fromStdString(patches[1])), body);
        QVERIFY(testsupport::temporaryFiles(m_dir->path()).isEmpty());
    }

    // A patch, or a folder on its way, swapped since the run for a link (to a copy with the same bytes
    // and time) fails the undo as a link; the copy it leads to stays as it is.
    void undoFollowsNoLink_data()
    {
        QTest::addColumn<QString>("swapped");
        QTest::newRow("patch") << "bank/a.pch";
        QTest::newRow("folder") << "bank";
    }
    void undoFollowsNoLink()
    {
        QFETCH(QString, swapped);
        const std::string body = std::string(kHeader) + "[Notes]\r\nx\r\n[/Notes]\r\n";
        const auto patches = writePatches({{"bank/a.pch", body}});
        const RunOutcome run = stampRun(patches, journalFolder());
        const std::string stamped = readBytes(QString::fromStdString(patches[0]));
        const std::string place = path(swapped);
        const std::string elsewhere = path("elsewhere");
        QVERIFY(::rename(place.c_str(), elsewhere.c_str()) == 0);
        QVERIFY(::symlink(elsewhere.c_str(), place.c_str()) == 0);

        const UndoOutcome undo = undoRun(run.journal);
        QCOMPARE(undo.restored, std::size_t(0));
        QCOMPARE(undo.failures.at(patches[0]), std::string(korvel::kLinkNotFollowed));
        QCOMPARE(readBytes(QString::fromStdString(patches[0])), stamped);
    }

    // The temporary files that a killed run left beside its patches go with the undo.
    void undoRemovesWhatAKilledRunLeft()
    {
        const auto patches = writePatches({{"bank/a.pch", std::string(kHeader)}});
        const RunOutcome run = stampRun(patches, journalFolder());
        const pid_t gone = ::fork();
        if (gone == 0)
            ::_exit(0);
        QVERIFY(gone > 0);
        ::waitpid(gone, nullptr, 0);
        const QString left = m_dir->filePath("bank/.korvel-%1-0123456789abcdef.tmp").arg(gone);
        writeBytes(left, readBytes(QString::fromStdString(patches[0])));
        QCOMPARE(undoRun(run.journal).restored, std::size_t(1));
        QVERIFY(!QFileInfo::exists(left));
    }

    // ---- Guarding the journal

    // A flipped bit inside one record: that record is lost and said so, every record after it is
    // read and kept in the file, and the run is not taken for undone.
    void damagedRecordLeavesTheOthers()
    {
        std::map<QString, std::string> files;
        for (int i = 0; i < 6; ++i)
            files[QStringLiteral("%1.pch").arg(i)] =
                std::string(kHeader) + "[Notes]\r\n" + std::to_string(i) + "\r\n[/Notes]\r\n";
        const auto patches = writePatches(files);
        const RunOutcome run = stampRun(patches, journalFolder());
        std::string bytes = readBytes(QString::fromStdString(run.journal));
        // A byte inside the second patch's path.
        const std::size_t second = bytes.find(patches[1]);
        QVERIFY(second != std::string::npos);
        bytes[second + patches[1].size() - 2] ^= 0x01;
        writeBytes(QString::fromStdString(run.journal), bytes);

        const JournalRun damaged = JournalRun::read(run.journal);
        QVERIFY(damaged.damagedBytes() > 0);
        QVERIFY(damaged.damagedAt() < second);
        QVERIFY(damaged.end().has_value());
        QCOMPARE(damaged.patches().size(), std::size_t(5));
        const UndoOutcome undo = undoRun(run.journal);
        QCOMPARE(undo.restored, std::size_t(5));
        QVERIFY(undo.failures.empty());
        const std::string after = readBytes(QString::fromStdString(run.journal));
        QCOMPARE(after.substr(0, bytes.size()), bytes);
        const JournalRun again = JournalRun::read(run.journal);
        QCOMPARE(again.undos().size(), std::size_t(1));
        QVERIFY(!again.undone());
        QVERIFY(!again.toUndo());
    }

    // A journal folder reached through another user's link (a state folder that sudo -E kept, say) is
    // refused, naming the link: nothing is made where it leads, and the patch stays as it is.
    void journalFolderThroughAStrangersLink()
    {
        if (::geteuid() != 0)
            QSKIP("a link of another user's takes root to make");
        const auto patches = writePatches({{"a.pch", std::string(kHeader)}});
        QVERIFY(QDir().mkpath(m_dir->filePath("elsewhere")));
        const std::string link = path("state");
        QVERIFY(::symlink(path("elsewhere").c_str(), link.c_str()) == 0);
        QVERIFY(::lchown(link.c_str(), 4242, 4242) == 0);
        Journal journal(link + "/journal", {{}, "test", "stamp", "M", false});
        StampJob job(kStamp, patches);
        job.setJournal(&journal);
        std::map<std::string, std::string> failures;
        job.setFailureReport([&](const std::string &patch, const std::string &message) { failures[patch] = message; });
        job.run();
        QCOMPARE(job.changed(), std::size_t(0));
        const std::string refusal = "the symbolic link " + link + ", which belongs to another user (4242)";
        QVERIFY2(failures.at(patches[0]).find(refusal) != std::string::npos, failures.at(patches[0]).c_str());
        try {
            journal.finish(0, false);
            QFAIL("the journal was kept");
        } catch (const korvel::KorvelError &error) {
            QVERIFY2(std::string(error.what()).find(refusal) != std::string::npos, error.what());
        }
        QCOMPARE(readBytes(QString::fromStdString(patches[0])), std::string(kHeader));
        QCOMPARE(QDir(m_dir->filePath("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{});
        // The user's own link is followed.
        QVERIFY(::lchown(link.c_str(), 0, 0) == 0);
        QCOMPARE(stampRun(patches, link + "/journal").changed, std::size_t(1));
        QCOMPARE(QDir(m_dir->filePath("elsewhere/journal")).entryList({"*.journal"}, QDir::Files).size(), 1);
    }

    // A run's journal that is still being written is never removed by another run's pruning, nor
    // is another user's file.
    void pruningLeavesARunThatGoesOn()
    {
        const auto patches = writePatches({{"a.pch", std::string(kHeader)}, {"b.pch", std::string(kHeader)}});
        const std::string folder = journalFolder();
        Journal live(folder, {{}, "test", "stamp", "M", false});
        live.add(patches[0], {});
        live.sync();
        QVERIFY(QFileInfo::exists(QString::fromStdString(live.path())));
        const RunOutcome ended = stampRun({patches[1]}, folder);
        JournalFolder(folder).prune(ended.journal, 0, 0);
        QVERIFY(QFileInfo::exists(QString::fromStdString(live.path())));
        QCOMPARE(JournalFolder(folder).journals().size(), std::size_t(2));
        // An undo of the live run is refused, naming it, and writes nothing.
        const std::string before = readBytes(QString::fromStdString(live.path()));
        QVERIFY_THROWS_EXCEPTION(korvel::KorvelError, UndoJob(JournalRun::read(live.path())).run());
        QCOMPARE(readBytes(QString::fromStdString(live.path())), before);
        live.finish(0, false);
        JournalFolder(folder).prune(ended.journal, 0, 0);
        QCOMPARE(JournalFolder(folder).journals(), std::vector<std::string>{ended.journal});
    }

    // A journal folder or file that another user owns is refused with a message naming it, for
    // root too: its records would lead root's writes wherever that user chose.
    void anotherUsersJournalIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        const uid_t other = 65534;
        const auto patches = writePatches({{"a.pch", std::string(kHeader)}});
        const std::string folder = journalFolder();
        const RunOutcome run = stampRun(patches, folder);
        const std::string stamped = readBytes(QString::fromStdString(patches[0]));

        QVERIFY(::chown(run.journal.c_str(), other, other) == 0);
        std::vector<std::string> refused;
        QVERIFY(JournalFolder(folder)
                    .runs([&](const std::string &file, const std::string &message) {
                        refused.push_back(file);
                        QVERIFY2(message.find(file) != std::string::npos, message.c_str());
                    })
                    .empty());
        QCOMPARE(refused, std::vector<std::string>{run.journal});
        QVERIFY_THROWS_EXCEPTION(korvel::KorvelError, JournalRun::read(run.journal));
        JournalFolder(folder).prune({}, 0, 0);
        QVERIFY(QFileInfo::exists(QString::fromStdString(run.journal)));

        QVERIFY(::chown(folder.c_str(), other, other) == 0);
        for (const auto &attempt : std::vector<std::function<void()>>{[&] { JournalFolder(folder).journals(); },
                 [&] { stampRun(patches, folder, StampJob::Action::Unstamp); }}) {
            try {
                attempt();
                QFAIL("another user's journal folder was used");
            } catch (const korvel::KorvelError &error) {
                QVERIFY2(
                    std::string(error.what()).find(folder + " belongs to nobody") != std::string::npos, error.what());
            }
        }
        QCOMPARE(readBytes(QString::fromStdString(patches[0])), stamped);
    }

    // ---- Times

    // --keep-times: the new content carries the old time to the nanosecond; without it the time is
    // the save's, and an undo gives the old one back either way.
    void keepTimesToTheNanosecond()
    {
        const auto patches = writePatches({{"a.pch", std::string(kHeader)}, {"b.pch", std::string(kHeader)}});
        setTime(patches[0], 1'234'567'890, 987'654'321);
        setTime(patches[1], 1'234'567'890, 987'654'321);
        stampRun({patches[0]}, journalFolder(), StampJob::Action::Stamp, kStamp, true);
        const RunOutcome plain = stampRun({patches[1]}, journalFolder());
        for (const auto &patch : patches)
            QVERIFY(readBytes(QString::fromStdString(patch)) != kHeader);
        const Snapshot kept = snapshot(patches[0]);
        QCOMPARE(kept.modified.tv_sec, time_t(1'234'567'890));
        QCOMPARE(kept.modified.tv_nsec, 987'654'321L);
        QVERIFY(snapshot(patches[1]).modified.tv_sec > 1'600'000'000);

        QCOMPARE(undoRun(plain.journal).restored, std::size_t(1));
        const Snapshot back = snapshot(patches[1]);
        QCOMPARE(back.modified.tv_sec, time_t(1'234'567'890));
        QCOMPARE(back.modified.tv_nsec, 987'654'321L);
    }

    // ---- Crashes

    // A run killed (SIGKILL) at any moment leaves a journal from which undo gives every patch its
    // old content: those it renamed come back, the others are found as they were; none is mixed.
    void killedRunIsUndoneCompletely()
    {
        constexpr int kPatches = 400;
        std::map<QString, std::string> files;
        for (int i = 0; i < kPatches; ++i)
            files[QStringLiteral("bank/%1.pch").arg(i, 4, 10, QLatin1Char('0'))] = std::string(kHeader)
                + "[Notes]\r\npatch " + std::to_string(i) + "\r\n\r\n[/Notes]\r\n"
                + std::string(static_cast<std::size_t>(2000 + i * 7), 'x') + "\r\n";
        const auto patches = writePatches(files);
        std::map<std::string, std::string> original;
        for (const auto &patch : patches)
            original[patch] = readBytes(QString::fromStdString(patch));

        // The run tells this process through a pipe when it has come so far (a count of patches
        // prepared, or renamed), and is killed at once, while it goes on.
        int killedMidway = 0;
        int round = 0;
        for (const auto &[phase, count] : std::vector<std::pair<StampJob::Phase, std::size_t>>{
                 {StampJob::Phase::Preparing, 100}, {StampJob::Phase::Saving, 1}, {StampJob::Phase::Saving, 50},
                 {StampJob::Phase::Saving, 200}, {StampJob::Phase::Saving, 390}}) {
            const std::string folder = journalFolder() + std::to_string(round++);
            int pipe[2];
            QVERIFY(::pipe(pipe) == 0);
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                ::close(pipe[0]);
                stampRun(patches, folder, StampJob::Action::Stamp, kStamp, false,
                    [&, told = false](StampJob::Phase now, std::size_t done, std::size_t) mutable {
                        if (!told && now == phase && done >= count)
                            told = ::write(pipe[1], "!", 1) == 1;
                    });
                ::_exit(0);
            }
            ::close(pipe[1]);
            char byte;
            QCOMPARE(::read(pipe[0], &byte, 1), ssize_t(1));
            ::kill(child, SIGKILL);
            ::close(pipe[0]);
            int status = 0;
            ::waitpid(child, &status, 0);
            std::size_t stamped = 0;
            for (const auto &patch : patches) {
                const std::string now = readBytes(QString::fromStdString(patch));
                if (now != original[patch]) {
                    ++stamped;
                    QVERIFY2(now.find("Copyright") != std::string::npos, qPrintable(QString::fromStdString(patch)));
                }
            }
            const auto journals = JournalFolder(folder).journals();
            if (stamped > 0 && stamped < patches.size())
                ++killedMidway;
            qInfo("killed after %zu patches %s: %zu of %zu stamped", count,
                phase == StampJob::Phase::Preparing ? "prepared" : "renamed", stamped, patches.size());
            QVERIFY(journals.size() <= 1);
            bool readable = !journals.empty();
            try {
                if (readable)
                    JournalRun::read(journals[0]);
            } catch (const korvel::KorvelError &) {
                readable = false; // killed while its start was being written
            }
            if (!readable) {
                QCOMPARE(stamped, std::size_t(0)); // killed before the first rename
                continue;
            }
            const UndoOutcome undo = undoRun(journals[0]);
            QVERIFY2(undo.failures.empty(),
                undo.failures.empty() ? "" : qPrintable(QString::fromStdString(undo.failures.begin()->second)));
            QCOMPARE(undo.restored, stamped);
            for (const auto &patch : patches)
                QVERIFY2(readBytes(QString::fromStdString(patch)) == original[patch],
                    qPrintable(QString::fromStdString(patch)));
        }
        QVERIFY(killedMidway > 0);
    }

    // A record cut short ends the journal where it begins; an undo after it still finds every
    // record before it and adds its own where the sound records end. A damaged start is no journal.
    void cutRecordEndsTheJournal()
    {
        const auto patches = writePatches({{"a.pch", std::string(kHeader)}, {"b.pch", std::string(kHeader)}});
        const RunOutcome run = stampRun(patches, journalFolder());
        std::string bytes = readBytes(QString::fromStdString(run.journal));
        const std::string tail = JournalRecord::encode(JournalRecord::RunEnd{7, false});
        writeBytes(QString::fromStdString(run.journal), bytes + tail.substr(0, tail.size() - 3));
        QCOMPARE(JournalRun::read(run.journal).patchCount(), std::size_t(2));
        QCOMPARE(undoRun(run.journal).restored, std::size_t(2));
        QVERIFY(JournalRun::read(run.journal).undone());

        // A damaged byte inside the run's start: the file is no journal.
        bytes = readBytes(QString::fromStdString(run.journal));
        bytes[JournalRecord::kMagic.size() + 8] ^= 0x20;
        writeBytes(QString::fromStdString(run.journal), bytes);
        QVERIFY_THROWS_EXCEPTION(korvel::KorvelError, JournalRun::read(run.journal));
    }

    // ---- The folder

    void folderFollowsConfigurationFile_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("expected");
        QTest::newRow("portable") << "/opt/korvel/korvel.INI" << true << "/opt/korvel/korvel-journal";
        QTest::newRow("installed") << "/home/u/.config/korvel/korvel.INI" << true
                                   << "/home/u/.local/state/korvel/journal";
        QTest::newRow("root folder") << "/korvel.INI" << true << "/korvel-journal";
        // A portable copy shared by users who may not write beside it keeps each user's journals.
        QTest::newRow("shared portable copy")
            << "/opt/korvel/korvel.INI" << false << "/home/u/.local/state/korvel/journal";
    }

    void folderFollowsConfigurationFile()
    {
        QFETCH(QString, ini);
        QFETCH(bool, writable);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(JournalFolder::forConfigurationFile(ini.toStdString(), "/home/u/.config/korvel",
                     "/home/u/.local/state/korvel", [writable](const std::string &) { return writable; })),
            expected);
        QCOMPARE(JournalFolder::userStateFolder("/x/state", "/home/u"), std::string("/x/state/korvel"));
        QCOMPARE(JournalFolder::userStateFolder("relative", "/home/u/"), std::string("/home/u/.local/state/korvel"));
        QCOMPARE(JournalFolder::userStateFolder(nullptr, "/home/u"), std::string("/home/u/.local/state/korvel"));
    }

    // The folder keeps the last 20 runs, and within 64 MiB in all, oldest removed first; the run just
    // made stays whatever its size; a run that changed nothing leaves no journal.
    void folderKeepsTheLastRuns()
    {
        const auto patches = writePatches({{"a.pch", std::string(kHeader)}});
        const std::string folder = journalFolder();
        QVERIFY(stampRun(patches, folder, StampJob::Action::Unstamp).journal.empty()); // nothing unstamped
        std::vector<std::string> made;
        for (std::size_t i = 0; i < JournalFolder::kMaxRuns + 3; ++i) {
            const auto action = i % 2 == 0 ? StampJob::Action::Stamp : StampJob::Action::Unstamp;
            made.push_back(stampRun(patches, folder, action).journal);
            QVERIFY(!made.back().empty());
        }
        const auto kept = JournalFolder(folder).journals();
        QCOMPARE(kept.size(), JournalFolder::kMaxRuns);
        QCOMPARE(kept.front(), made[3]);
        QCOMPARE(kept.back(), made.back());
        struct stat st;
        QVERIFY(::stat(folder.c_str(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));

        // Past the size limit, the oldest go first, until the rest fit; the run just made stays
        // whatever its size.
        std::vector<std::uint64_t> sizes;
        for (const auto &journal : kept)
            sizes.push_back(static_cast<std::uint64_t>(QFileInfo(QString::fromStdString(journal)).size()));
        const std::uint64_t lastFive = sizes[15] + sizes[16] + sizes[17] + sizes[18] + sizes[19];
        JournalFolder(folder).prune(made.back(), JournalFolder::kMaxRuns, lastFive);
        QCOMPARE(JournalFolder(folder).journals(), std::vector<std::string>(kept.begin() + 15, kept.end()));
        JournalFolder(folder).prune(made.back(), JournalFolder::kMaxRuns, 1);
        QCOMPARE(JournalFolder(folder).journals(), std::vector<std::string>{made.back()});
    }
};

QTEST_GUILESS_MAIN(TestJournal)
#include "TestJournal.moc"
