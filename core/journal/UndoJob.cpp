#include "core/journal/UndoJob.h"

#include "core/files/FolderPath.h"
#include "core/io/InOutError.h"
#include "core/io/ScopeExit.h"
#include "core/journal/JournalLock.h"
#include "core/journal/PatchBatch.h"
#include "core/patch/SectionSave.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

enum class Found { RunContent, OldContent, Other };

// What the patch open in `fd` holds: what the run left in it (size, modification time, hash), what it
// held before the run (size and hash; the time may differ), or anything else.
Found whatItHolds(int fd, const struct stat &st, const SaveRecord &change)
{
    const auto size = static_cast<std::uint64_t>(st.st_size);
    ContentHash::Digest hash;
    bool hashed = false;
    if (size == change.after.size && st.st_mtim.tv_sec == change.after.modified.tv_sec
        && st.st_mtim.tv_nsec == change.after.modified.tv_nsec) {
        hash = ContentHash::ofFile(fd, size);
        hashed = true;
        if (hash == change.after.hash)
            return Found::RunContent;
    }
    if (size == change.before.size) {
        if (!hashed)
            hash = ContentHash::ofFile(fd, size);
        if (hash == change.before.hash)
            return Found::OldContent;
    }
    return Found::Other;
}

// Writes the patch's content from before the run, with its time from then, to a temporary file; old
// bytes that the journal left in its file (`journalFd`) are copied from there in pieces.
void writeOldContent(TextReader &reader, TextWriter &writer, const struct stat &st,
    const JournalRecord::PatchEntry &entry, int journalFd, PendingSave &save)
{
    const SaveRecord &change = entry.change;
    save.tempName = createTempFile(writer, save);
    ScopeExit undo([&] {
        writer.discard();
        removeTempFile(save);
    });
    keepOwner(writer.fd(), st);
    writer.copyRange(reader.fd(), 0, change.begin);
    if (entry.oldInJournal)
        writer.copyRange(journalFd, entry.oldAt, entry.oldAt + entry.oldSize);
    else
        writer.writeRaw(change.oldBytes);
    writer.copyRange(reader.fd(), change.begin + change.newLength, static_cast<std::uint64_t>(st.st_size));
    writer.flush();
    // A record that does not fit the patch would splice it: what is put in place is what the
    // patch held before the run, or nothing.
    struct stat written;
    if (::fstat(writer.fd(), &written) != 0)
        raiseInOutFromErrno(errno);
    if (static_cast<std::uint64_t>(written.st_size) != change.before.size
        || !(ContentHash::ofFile(writer.fd(), change.before.size) == change.before.hash))
        throw KorvelError(UndoJob::kRecordDoesNotFit);
    // Only the complete content is open to those whom the patch's bits let read it.
    if (::fchmod(writer.fd(), st.st_mode & 07777) != 0)
        raiseInOutFromErrno(errno);
    struct stat temp;
    if (::fstat(writer.fd(), &temp) != 0)
        raiseInOutFromErrno(errno);
    save.device = temp.st_dev;
    writer.close();
    struct stat then = st;
    then.st_mtim = change.before.modified;
    SaveRecord::finishTempFile(save.dir.get(), save.tempName, reader.fd(), then, {}, {true, false, nullptr});
    undo.dismiss();
    save.exists = true;
    save.read = FileIdentity::of(st);
}

} // namespace

UndoJob::UndoJob(JournalRun run)
    : m_run(std::move(run))
{
}

std::size_t UndoJob::count(Outcome outcome) const
{
    return static_cast<std::size_t>(std::count(m_outcomes.begin(), m_outcomes.end(), outcome));
}

std::vector<std::string> UndoJob::patches(Outcome outcome) const
{
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < m_outcomes.size(); ++i) {
        if (m_outcomes[i] == outcome)
            paths.push_back(m_run.patches()[i].path);
    }
    return paths;
}

void UndoJob::fail(std::size_t index, const std::string &message)
{
    m_outcomes[index] = Outcome::Failed;
    if (m_report)
        m_report(m_run.patches()[index].path, message);
}

void UndoJob::prepare(std::size_t index, TPatchBatch &batch, TextReader &reader, TextWriter &writer,
    std::vector<std::size_t> &batched, PendingSave &lastFolder)
{
    const JournalRecord::PatchEntry &entry = m_run.patches()[index];
    const SaveRecord &change = entry.change;
    if (!change.existed)
        throw KorvelError(kCreatedByRun);
    // From the root on, no link is followed: a folder or patch swapped for one since the run fails.
    // The walk starts below the path's root: "/", or a drive ("C:/") on Windows.
    const std::size_t root = pathRoot(entry.path).size();
    PendingSave save = pendingSave(entry.path, root > 0 ? root : 1, false, &lastFolder);
    lastFolder.root = save.root;
    lastFolder.folder = save.folder;
    lastFolder.dir = save.dir;
    lastFolder.folderKnown = save.folderKnown;
    lastFolder.folderRead = save.folderRead;
    struct stat st;
    if (!existingPatch(save, st))
        throw InOutError(kFileNotFound); // removed since the run
    removeStaleTempFiles(save);
    openPatch(reader, save);
    st = reader.status();
    const Found found = whatItHolds(reader.fd(), st, change);
    if (found == Found::Other)
        throw KorvelError(kChangedSinceRun);
    if (found == Found::RunContent && !m_dryRun) {
        writeOldContent(reader, writer, st, entry, m_journal.get(), save);
        batch.Add(std::move(save), kChangedSinceRun);
        batched.push_back(index);
    }
    reader.close();
    m_outcomes[index] = found == Found::RunContent ? Outcome::Restored : Outcome::Unchanged;
}

bool UndoJob::commit(TPatchBatch &batch, const std::vector<std::size_t> &batched)
{
    const auto &entries = m_run.patches();
    const auto failures = batch.Commit(
        [this](std::size_t done, std::size_t total) {
            if (m_progress)
                m_progress(Phase::Saving, done, total);
        },
        m_stop);
    // The batch puts its patches in place in order: those a stop left as they were come last.
    std::size_t failure = 0;
    std::size_t placed = 0;
    for (const std::size_t i : batched) {
        if (failure < failures.size() && failures[failure].FileName == entries[i].path)
            fail(i, failures[failure++].Message);
        else if (placed < batch.Committed())
            ++placed;
        else
            m_outcomes[i] = Outcome::NotTaken;
    }
    return placed + failures.size() < batched.size();
}

void UndoJob::open()
{
    const std::string path = m_run.path();
    m_journal.reset(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!m_journal.isOpen())
        throw KorvelError("journal " + path + ": " + errnoMessage(errno));
    ScopeExit drop([this] { m_journal.reset(); }); // the lock goes with it
    struct stat st;
    if (::fstat(m_journal.get(), &st) != 0)
        throw KorvelError("journal " + path + ": " + errnoMessage(errno));
    JournalRun::checkOwned(path, st);
    const int fd = m_journal.get();
    if (!m_dryRun && !JournalLock::take(fd, JournalLock::Byte::Change, false, path)) {
        if (m_wait)
            m_wait();
        JournalLock::take(fd, JournalLock::Byte::Change, true, path);
    }
    if (JournalLock::heldElsewhere(fd, JournalLock::Byte::Alive, path))
        throw KorvelError("The run " + m_run.id() + " is still going; undo it once it has ended");
    m_run = JournalRun::read(fd, path);
    drop.dismiss();
}

void UndoJob::run()
{
    if (!m_journal.isOpen())
        open();
    const auto &entries = m_run.patches();
    m_outcomes.assign(entries.size(), Outcome::NotTaken);
    TPatchBatch batch("Notes");
    TextReader reader;
    TextWriter writer;
    std::vector<std::size_t> batched; // the entries in the batch, in its order
    PendingSave lastFolder;
    bool stopped = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (m_stop && m_stop()) {
            stopped = true;
            break;
        }
        try {
            prepare(i, batch, reader, writer, batched, lastFolder);
        } catch (const std::exception &error) {
            reader.discard();
            fail(i, error.what());
        }
        if (m_progress)
            m_progress(Phase::Preparing, i + 1, entries.size());
    }
    if (m_dryRun)
        return;

    stopped = commit(batch, batched) || stopped;
    JournalRecord::UndoEnd undo;
    ::clock_gettime(CLOCK_REALTIME, &undo.time);
    undo.restored = restored();
    undo.unchanged = unchanged();
    undo.refused = failed();
    undo.stopped = stopped;
    m_run.addUndo(m_journal.get(), undo);
}

} // namespace korvel
