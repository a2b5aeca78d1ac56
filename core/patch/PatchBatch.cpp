/*
 * Saves one section in many patches as a group: the new contents go to temporary files first, and
 * the patches are replaced in a second pass. Prepare and Add queue entries in FEntries, which
 * answers for their temporary files, while FFiles holds the device and inode of patches already
 * queued, so that a second entry for the same file is refused. Commit then flushes, journals and
 * renames, in that order, and leaves the batch empty.
 */
#include "PatchBatch.h"

#include "Journal.h"
#include "core/io/InOutError.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace korvel {

struct TPatchBatch::Entry {
    PendingSave save;
    Edit change;
    bool failed = false;
};

TPatchBatch::TPatchBatch(std::string SectionName)
    : FSectionName(std::move(SectionName))
{
}

TPatchBatch::~TPatchBatch()
{
    // Matters for a batch dropped without Commit, which empties the list itself.
    for (auto &entry : FEntries)
        removeTempFile(entry.save);
}

std::size_t TPatchBatch::Count() const
{
    return FEntries.size();
}

void TPatchBatch::Check(const std::string &FileName, const LineList &Lines) const
{
    checkFileName(FileName);
    checkLines(Markers(FSectionName), Lines);
    const std::string target = resolveLink(FileName);
    struct stat st;
    existingPatch(target, st);
    // The save makes its temporary file in this folder and renames it there, so it is the folder
    // that must allow writing and searching.
    if (::access(folderOf(target).c_str(), W_OK | X_OK) != 0)
        raiseInOutFromErrno(errno);
}

void TPatchBatch::Prepare(const std::string &FileName, const LineList &Lines)
{
    checkLines(Markers(FSectionName), Lines);
    // The lines are captured by value because the edit is kept in the entry and may run again in
    // Commit, after the caller's list is gone.
    Prepare(FileName, [Lines](const LineList &) { return Lines; });
}

LineList TPatchBatch::Prepare(const std::string &FileName, const Edit &Change)
{
    const Markers markers(FSectionName);
    Entry entry{pendingSave(FileName), Change};
    entry.save.keepTime = FKeepTimes;
    if (FJournal) {
        // A save prepared again under the lock is recorded and flushed before its rename.
        entry.save.recordChange = true;
        entry.save.beforeRename = [journal = FJournal](PendingSave &save) {
            if (save.record.journaled)
                return;
            journal->add(save.target, save.record);
            journal->sync();
            save.record.journaled = true;
        };
    }
    struct stat st;
    const bool exists = existingPatch(entry.save.target, st);
    LineList lines;
    try {
        if (exists) {
            FReader.open(entry.save.target);
            // Replaces the status taken by name with that of the file really open, so the identity
            // checked and stored belongs to the content being read. Two hard links to one patch
            // give the same pair, and the second is refused.
            if (::fstat(FReader.fd(), &st) != 0)
                raiseInOutFromErrno(errno);
            if (FFiles.count({st.st_dev, st.st_ino}))
                throw KorvelError("The patch is already part of this batch");
        }
        lines = prepareContent(FReader, FWriter, markers, Change, entry.save, exists, st, false);
        FReader.close();
    } catch (...) {
        FReader.discard();
        throw;
    }
    // Entered only once the content is prepared, so a patch whose preparation failed can be tried
    // again without counting as a duplicate.
    if (exists)
        FFiles.insert({st.st_dev, st.st_ino});
    FEntries.push_back(std::move(entry));
    return lines;
}

void TPatchBatch::Add(PendingSave save, const std::string &changed)
{
    if (!FFiles.insert({save.read.device, save.read.inode}).second) {
        removeTempFile(save);
        throw KorvelError("The patch is already part of this batch");
    }
    // Here there is no edit to work the content out afresh: if Commit has to ask for one, the
    // entry fails with the caller's message.
    FEntries.push_back({std::move(save), [changed](const LineList &) -> LineList { throw KorvelError(changed); }});
}

std::vector<TPatchBatch::Failure> TPatchBatch::Commit(
    const std::function<void(std::size_t, std::size_t)> &Progress, const StopTest &Stop)
{
    std::vector<Failure> failures;
    // Marks the entry so that the later steps pass over it, and drops its temporary file at once.
    auto fail = [&](Entry &entry, const std::string &message) {
        entry.failed = true;
        removeTempFile(entry.save);
        failures.push_back({entry.save.fileName, message});
    };
    FCommitted = 0;

    // 1. Every temporary file on disk: one syncfs() for each file system holding some; where it fails,
    //    each file of that file system on its own, so that a failure is laid at the right patch.
    std::map<dev_t, std::vector<Entry *>> byDevice;
    for (auto &entry : FEntries)
        byDevice[entry.save.device].push_back(&entry);
    for (auto &[device, entries] : byDevice) {
        bool synced = false;
        const int folder = ::open(entries.front()->save.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            synced = ::syncfs(folder) == 0;
            ::close(folder);
        }
        if (synced)
            continue;
        for (Entry *entry : entries) {
            const int fd = ::open(entry->save.tempName.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fdatasync(fd) != 0) {
                // Kept before close(), which may overwrite errno.
                const int err = errno;
                if (fd >= 0)
                    ::close(fd);
                fail(*entry, inOutMessage(inOutCodeFromErrno(err)));
                continue;
            }
            ::close(fd);
        }
    }

    // 2. What each save replaces, on disk before any patch is renamed.
    if (FJournal) {
        for (auto &entry : FEntries) {
            if (!entry.failed)
                FJournal->add(entry.save.target, entry.save.record);
        }
        try {
            FJournal->sync();
            for (auto &entry : FEntries)
                entry.save.record.journaled = true;
        } catch (const std::exception &error) {
            // Nothing has been renamed yet, so without a flushed journal every entry still
            // standing fails and step 3 replaces no patch.
            for (auto &entry : FEntries) {
                if (!entry.failed)
                    fail(entry, error.what());
            }
        }
    }

    // 3. Only now each new content takes its patch's place, under the patch's lock.
    const Markers markers(FSectionName);
    std::size_t done = 0;
    std::vector<std::string> folders;
    std::unordered_set<std::string> seenFolders;
    for (auto &entry : FEntries) {
        // Entries not reached are neither failures nor committed. With five entries and a stop
        // after two good ones, FCommitted is 2, the failures are empty and the last progress was
        // (2, 5).
        if (Stop && Stop())
            break;
        if (!entry.failed) {
            try {
                placeUnderLock(FReader, FWriter, markers, entry.change, entry.save);
                ++FCommitted;
                // Folders are noted once, and only after a rename took place in them: a hundred
                // patches in one folder cost one flush in step 4.
                if (seenFolders.insert(entry.save.folder).second)
                    folders.push_back(entry.save.folder);
            } catch (const std::exception &error) {
                fail(entry, error.what());
            }
        }
        // Failed entries count as well, so that a run without a stop ends at the full total.
        if (Progress)
            Progress(++done, FEntries.size());
    }
    for (auto &entry : FEntries)
        removeTempFile(entry.save); // those a stop left behind
    FEntries.clear();
    FFiles.clear();

    // 4. The renames on disk, one flush for each folder.
    for (const auto &folder : folders)
        syncFolder(folder);
    return failures;
}

} // namespace korvel
