#include "core/journal/PatchBatch.h"

#include "core/io/InOutError.h"
#include "core/io/PathName.h"
#include "core/io/ScopeExit.h"
#include "core/journal/Journal.h"
#include "core/patch/PatchContent.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

// The patch's path as its journal keeps it: the real path of the folder it is saved in, every link
// resolved, and its name, so that an undo walks to it without following any link. Raises for a
// folder whose path the system cannot give (deeper than it allows).
std::string journalPath(const PendingSave &save)
{
    std::string folder(PATH_MAX, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(save.dir.get());
    const ssize_t n = ::readlink(link.c_str(), folder.data(), folder.size());
    if (n > 0 && static_cast<std::size_t>(n) < folder.size() && folder[0] == '/') {
        folder.resize(static_cast<std::size_t>(n));
    } else {
        char *resolved = ::realpath(save.folder.c_str(), nullptr);
        if (!resolved)
            throw KorvelError("The journal cannot name the patch (" + errnoMessage(errno)
                + "); it was left as it is, and --no-journal stamps it without a journal");
        folder = resolved;
        std::free(resolved);
    }
    return joinPath(folder, save.name);
}

} // namespace

struct TPatchBatch::Entry {
    PendingSave save;
    Edit change;
    bool failed = false;
    std::string journalPath; // with a journal
};

TPatchBatch::TPatchBatch(std::string SectionName)
    : FSectionName(std::move(SectionName))
{
}

TPatchBatch::~TPatchBatch()
{
    for (auto &entry : FEntries)
        removeTempFile(entry.save);
}

std::size_t TPatchBatch::Count() const
{
    return FEntries.size();
}

std::optional<LineList> TPatchBatch::read(
    const PatchPath &Path, const Edit &Change, ReadMode mode, const ContentEdit *content, std::string *notPatch)
{
    const Markers markers(FSectionName);
    Entry entry{pendingSave(Path.path, Path.walkedFrom, false, &FLastFolder), Change, false, {}};
    if (content)
        entry.save.contentEdit = *content;
    FLastFolder.root = entry.save.root;
    FLastFolder.folder = entry.save.folder;
    FLastFolder.dir = entry.save.dir;
    FLastFolder.folderKnown = true;
    FLastFolder.folderRead = entry.save.folderRead;
    if (mode == ReadMode::Prepare)
        attachJournal(entry);
    std::optional<LineList> lines;
    struct stat st;
    {
        // A failure closes the patch without a word: what went wrong before is what counts.
        ScopeExit discard([this] { FReader.discard(); });
        // The open itself refuses a link, a missing patch and anything but a regular file.
        openPatch(FReader, entry.save);
        st = FReader.status();
        if (notPatch)
            *notPatch = notPatchReasonOfOpen(FReader.fd());
        if (mode != ReadMode::Inspect)
            checkChangeable(entry.save, st);
        if (mode != ReadMode::Prepare) {
            lines = checkedLines(markers, Change, entry.save, mode);
            FReader.close();
            return lines;
        }
        if (FFiles.count({st.st_dev, st.st_ino}))
            throw KorvelError("The patch is already part of this batch");
        removeStaleTempFiles(entry.save);
        lines = prepareContent(FReader, FWriter, markers, Change, entry.save, true, st, false);
        FHeldBytes += entry.save.record.oldBytes.size();
        FReader.close();
    }
    // Out of memory before the batch holds the patch, nothing else would remove its temporary file.
    ScopeExit removeTemp([&entry] { removeTempFile(entry.save); });
    FFiles.insert({st.st_dev, st.st_ino});
    if (lines) {
        keepFolder(entry);
        FEntries.push_back(std::move(entry));
    }
    removeTemp.dismiss();
    return lines;
}

std::optional<LineList> TPatchBatch::checkedLines(
    const Markers &markers, const Edit &Change, const PendingSave &save, ReadMode mode)
{
    std::optional<LineList> lines;
    if (save.contentEdit) {
        if (save.contentEdit(FReader))
            lines.emplace();
    } else {
        LineList current;
        readSectionLines(FReader, markers, &current);
        lines = Change(current);
        if (lines)
            checkNewSection(FReader, markers, *lines);
    }
    // A dry run foresees that the save could make its temporary file beside the patch.
    if (mode == ReadMode::Check && ::faccessat(save.dir.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        raiseInOutFromErrno(errno);
    return lines;
}

// With a journal, each save records what it replaces and is flushed to the journal before its rename
// (a save prepared again under the lock included), and is marked placed once renamed; the new content
// keeps the old time when asked. The records hold their old bytes until the commit while they are
// few (the batch holds at most kMaxHeldBytes of them); the others are copied from their patches
// then, a piece at a time.
void TPatchBatch::attachJournal(Entry &entry) const
{
    PendingSave &save = entry.save;
    save.keepTime = FKeepTimes;
    if (!FJournal)
        return;
    save.holdOldAtMost = FHeldBytes < kMaxHeldBytes ? SaveRecord::kHeldOldBytes : 0;
    entry.journalPath = journalPath(save);
    save.recordChange = true;
    save.beforeRename = [journal = FJournal, path = entry.journalPath](PendingSave &pending, int patchFd) {
        if (pending.record.journaled)
            return;
        journal->add(path, pending.record, patchFd);
        journal->sync();
        pending.record.journaled = true;
    };
    save.afterRename = [journal = FJournal, path = entry.journalPath](const PendingSave &) { journal->placed(path); };
}

// Until the commit, a patch's temporary file is reached through its folder as it was opened, wherever
// that folder is moved meanwhile: the patches of one folder share one descriptor, and so many folders
// keep theirs that the process never runs short of descriptors; the others are opened again.
void TPatchBatch::keepFolder(Entry &entry)
{
    const PendingSave *last = FEntries.empty() ? nullptr : &FEntries.back().save;
    if (last && last->dir.isOpen() && last->folderRead.device == entry.save.folderRead.device
        && last->folderRead.inode == entry.save.folderRead.inode)
        entry.save.dir = last->dir;
    else if (FOpenFolders < kMaxOpenFolders)
        ++FOpenFolders;
    else
        entry.save.dir.reset();
}

bool TPatchBatch::Check(const PatchPath &Path, const Edit &Change)
{
    return read(Path, Change, ReadMode::Check).has_value();
}

bool TPatchBatch::Inspect(const PatchPath &Path, const Edit &Change, std::string *notPatch)
{
    return read(Path, Change, ReadMode::Inspect, nullptr, notPatch).has_value();
}

void TPatchBatch::Prepare(const std::string &FileName, const LineList &Lines)
{
    checkLines(Markers(FSectionName), Lines);
    Prepare(FileName, [Lines](const LineList &) { return Lines; });
}

LineList TPatchBatch::Prepare(const std::string &FileName, const Edit &Change)
{
    return read({FileName}, Change, ReadMode::Prepare).value_or(LineList{});
}

bool TPatchBatch::Prepare(const PatchPath &Path, const Edit &Change)
{
    return read(Path, Change, ReadMode::Prepare).has_value();
}

bool TPatchBatch::CheckContent(const PatchPath &Path, const ContentEdit &Change)
{
    return read(Path, {}, ReadMode::Check, &Change).has_value();
}

bool TPatchBatch::PrepareContent(const PatchPath &Path, const ContentEdit &Change)
{
    return read(Path, {}, ReadMode::Prepare, &Change).has_value();
}

bool TPatchBatch::place(Entry &entry, CheckedFolder &checked)
{
    // The folder is where it was found, as it was found: one swapped for a link or another folder
    // fails its patches. It is looked at once for each run of its patches; the renames go through
    // its descriptor, so they never land in another folder.
    PendingSave &save = entry.save;
    if (checked.dir.isOpen() && checked.root == save.root && checked.folder == save.folder
        && checked.identity.device == save.folderRead.device && checked.identity.inode == save.folderRead.inode) {
        save.dir = checked.dir;
    } else {
        checked.dir.reset();
        openFolder(save, true);
        checked = {save.root, save.folder, save.folderRead, save.dir};
    }
    return placeUnderLock(FReader, FWriter, Markers(FSectionName), entry.change, save);
}

void TPatchBatch::Absorb(TPatchBatch &other)
{
    FEntries.reserve(FEntries.size() + other.FEntries.size());
    for (auto &entry : other.FEntries)
        FEntries.push_back(std::move(entry));
    // A file prepared by both (two names of it) stays twice: the second save finds it changed and
    // works its edit out anew under the lock.
    FFiles.merge(other.FFiles);
    FOpenFolders += other.FOpenFolders;
    FHeldBytes += other.FHeldBytes;
    other.FEntries.clear();
    other.FFiles.clear();
    other.FOpenFolders = 0;
    other.FHeldBytes = 0;
}

void TPatchBatch::Add(PendingSave save, const std::string &changed)
{
    if (!FFiles.insert({save.read.device, save.read.inode}).second) {
        removeTempFile(save);
        throw KorvelError("The patch is already part of this batch");
    }
    save.prepared = true;
    Entry entry{std::move(save), [changed](const LineList &) -> std::optional<LineList> { throw KorvelError(changed); },
        false, {}};
    attachJournal(entry);
    keepFolder(entry);
    FEntries.push_back(std::move(entry));
}

void TPatchBatch::failEntry(Entry &entry, const std::string &message, std::vector<Failure> &failures)
{
    entry.failed = true;
    removeTempFile(entry.save);
    failures.push_back({entry.save.fileName, message});
}

void TPatchBatch::syncTempFiles(std::vector<Failure> &failures)
{
    std::map<dev_t, std::vector<Entry *>> byDevice;
    for (auto &entry : FEntries) {
        if (!entry.save.tempName.empty())
            byDevice[entry.save.device].push_back(&entry);
    }
    for (auto &[device, entries] : byDevice) {
        bool synced = false;
        try {
            openFolder(entries.front()->save);
            synced = syncToDisk(entries.front()->save.dir.get(), SyncKind::FileSystem) == 0;
        } catch (const std::exception &) {
            // each file on its own, below
        }
        if (!synced)
            syncEachTempFile(entries, failures);
    }
}

void TPatchBatch::syncEachTempFile(const std::vector<Entry *> &entries, std::vector<Failure> &failures)
{
    for (Entry *entry : entries) {
        int err = 0;
        try {
            openFolder(entry->save);
            const FileDescriptor file(
                ::openat(entry->save.dir.get(), entry->save.tempName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            err = file.isOpen() ? syncToDisk(file.get(), SyncKind::Data) : errno;
        } catch (const std::exception &error) {
            failEntry(*entry, failureMessage(error), failures);
            continue;
        }
        if (err != 0)
            failEntry(*entry, errnoMessage(err), failures);
    }
}

// A record that does not hold its old bytes has them copied from its patch, opened again and only
// while it is still the one that was read; one that changed since is left out here, and its save,
// worked out anew under the lock, is journaled then.
void TPatchBatch::journalFromPatch(Entry &entry)
{
    PendingSave &save = entry.save;
    const bool wasOpen = save.dir.isOpen();
    openFolder(save);
    const FileDescriptor patch(
        ::openat(save.dir.get(), save.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (patch.isOpen() && ::fstat(patch.get(), &st) == 0 && FileIdentity::of(st) == save.read)
        FJournal->add(entry.journalPath, save.record, patch.get());
    if (!wasOpen)
        save.dir.reset();
}

void TPatchBatch::journalReplaced(std::vector<Failure> &failures)
{
    if (!FJournal)
        return;
    for (auto &entry : FEntries) {
        if (entry.failed)
            continue;
        if (entry.save.record.oldHeld()) {
            FJournal->add(entry.journalPath, entry.save.record);
            continue;
        }
        try {
            journalFromPatch(entry);
        } catch (const std::exception &error) {
            failEntry(entry, failureMessage(error), failures);
        }
    }
    try {
        FJournal->sync();
        for (auto &entry : FEntries)
            entry.save.record.journaled = true;
    } catch (const std::exception &error) {
        for (auto &entry : FEntries) {
            if (!entry.failed)
                failEntry(entry, error.what(), failures);
        }
    }
}

void TPatchBatch::flushFolder(const PendingSave &save, std::vector<Entry *> &placedHere, std::vector<Failure> &failures)
{
    if (placedHere.empty() || !save.dir.isOpen())
        return;
    if (const int err = syncFolder(save.dir.get())) {
        for (Entry *entry : placedHere) {
            failEntry(*entry, "The folder could not be flushed to disk: " + errnoMessage(err), failures);
            --FCommitted;
        }
    }
    placedHere.clear();
}

void TPatchBatch::flushRuns(std::vector<std::vector<Entry *>> &runs, std::vector<Failure> &failures)
{
    if (runs.empty())
        return;
    for (auto &run : runs) {
        Entry *holder = run.back();
        flushFolder(holder->save, run, failures);
        holder->save.dir.reset();
    }
    runs.clear();
    // The marks of the renames are on disk once the renames are.
    if (FJournal)
        FJournal->syncPlaced();
}

// Each run of patches in one folder looks at the folder once; only the last patch placed in the
// folder keeps its descriptor, for the folder's flush, so that a run of any size holds few open.
void TPatchBatch::placeEntry(
    std::size_t index, CheckedFolder &checked, std::vector<Entry *> &placedHere, std::vector<Failure> &failures)
{
    Entry &entry = FEntries[index];
    if (entry.failed)
        return;
    try {
        if (place(entry, checked)) {
            ++FCommitted;
            placedHere.push_back(&entry);
        } else {
            FLeft.push_back(index);
        }
    } catch (const std::exception &error) {
        checked.dir.reset(); // the next patch looks at its folder again
        failEntry(entry, failureMessage(error), failures);
    }
    if (placedHere.empty() || placedHere.back() != &entry)
        entry.save.dir.reset();
    else if (placedHere.size() > 1)
        placedHere[placedHere.size() - 2]->save.dir.reset();
}

void TPatchBatch::placeAll(
    const std::function<void(std::size_t, std::size_t)> &Progress, const StopTest &Stop, std::vector<Failure> &failures)
{
    std::size_t done = 0;
    CheckedFolder checked;
    std::vector<Entry *> placedHere; // the patches put in place in the folder of the run
    // The runs put in place whose folders are not flushed yet: a few, each holding one descriptor.
    std::vector<std::vector<Entry *>> unflushed;
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        if (Stop && Stop())
            break;
        placeEntry(i, checked, placedHere, failures);
        const Entry *next = i + 1 < FEntries.size() ? &FEntries[i + 1] : nullptr;
        if ((!next || next->save.folder != FEntries[i].save.folder) && !placedHere.empty()) {
            unflushed.push_back(std::move(placedHere));
            placedHere.clear();
            if (unflushed.size() >= kMaxOpenFolders)
                flushRuns(unflushed, failures);
        }
        if (Progress)
            Progress(++done, FEntries.size());
    }
    if (!placedHere.empty())
        unflushed.push_back(std::move(placedHere)); // the run a stop cut short
    flushRuns(unflushed, failures);
}

std::vector<TPatchBatch::Failure> TPatchBatch::Commit(
    const std::function<void(std::size_t, std::size_t)> &Progress, const StopTest &Stop)
{
    std::vector<Failure> failures;
    FCommitted = 0;
    FLeft.clear();
    syncTempFiles(failures);
    journalReplaced(failures);
    placeAll(Progress, Stop, failures);
    for (auto &entry : FEntries)
        removeTempFile(entry.save); // those a stop left behind
    FEntries.clear();
    FFiles.clear();
    FOpenFolders = 0;
    FHeldBytes = 0;
    return failures;
}

} // namespace korvel
