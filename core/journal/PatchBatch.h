#pragma once

#include "core/io/FileDescriptor.h"
#include "core/io/FileReplacement.h"
#include "core/io/TextFile.h"
#include "core/patch/PatchPath.h"
#include "core/patch/SectionSave.h"

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace korvel {

class Journal;

// Writes one section into many patches, each patch getting exactly the bytes that
// TPatchFile::WriteSection would give it, with one flush to disk for all of them (one thread a
// batch; batches may run side by side on threads of their own, and in other processes):
//   Prepare()  reads each patch, works out its new section and writes its new content to a
//              temporary file of its own beside it;
//   Commit()   makes every temporary file durable (one syncfs() for each file system, or an
//              fdatasync() of each file when that fails), only then renames each over its patch,
//              and once every rename is done flushes each folder once (the first flush then
//              commits the file system's journal for all of them).
// A patch is never renamed over before its new content is on disk, so after a crash every patch holds
// its complete old or its complete new content. Each rename happens under the patch's lock, and only
// when the patch is still the one that was read; a patch that changed since (another KoRvel, another
// program) is read again under the lock and its section worked out anew, so no update is lost.
// A patch that went away before its commit fails as "File not found" and is not made anew; one that
// another run has meanwhile changed so that the edit leaves it as it is stays as it is.
// Every file is reached through its folder's descriptor and never through a link below the folder the
// user named (see PatchPath). Temporary files are named ".korvel-<process id>-<random>.tmp", hidden
// from the file list, private to their owner until complete and unique to their batch; those that a
// killed process left behind are removed when a later save first works in that folder. Whatever
// happens, the batch removes its own temporary files before it ends.
class TPatchBatch final {
public:
    static constexpr const char *kTempFilePrefix = korvel::kTempFilePrefix;
    static constexpr const char *kTempFileSuffix = korvel::kTempFileSuffix;

    struct Failure {
        std::string FileName;
        std::string Message;
    };
    // Works out a patch's new section from the one it holds now (empty when it has none).
    using Edit = SectionEdit;
    // Asked between patches; true stops the batch from taking more.
    using StopTest = std::function<bool()>;

    explicit TPatchBatch(std::string SectionName);
    // Removes the temporary files of patches that were prepared but not committed.
    ~TPatchBatch();
    TPatchBatch(const TPatchBatch &) = delete;
    TPatchBatch &operator=(const TPatchBatch &) = delete;

    // Reads the patch and raises what Prepare would raise (an invalid name or line, no patch, a link
    // where none is followed, a folder or a device in place of the patch, no right to write it, a
    // section too large), without writing anything. False when Change leaves the patch as it is.
    bool Check(const PatchPath &Path, const Edit &Change);
    // Reads the patch as Check does, for a reader that writes nothing ever: a patch or folder that
    // the user may not change is read like any other. False when Change leaves the patch as it is.
    // `notPatch`, when given, gets why the patch's first bytes show it is no patch (see
    // notPatchReason), or an empty string, from the same open; the patch is read all the same.
    bool Inspect(const PatchPath &Path, const Edit &Change, std::string *notPatch = nullptr);

    // Prepares Lines as the patch's section. Raises as WriteSection would, and "File not found" for a
    // missing patch: a batch changes patches and makes none; the patch is then untouched and no
    // temporary file is left. A patch prepared twice (by two names of the same file, for instance
    // through a link) raises KorvelError: a batch writes each file once.
    void Prepare(const std::string &FileName, const LineList &Lines);
    // Prepares the section that Change works out from the patch's current one; Change is asked
    // again if the patch changes before Commit() puts it in place. Returns the lines prepared.
    LineList Prepare(const std::string &FileName, const Edit &Change);
    // As above for a patch found by a walk; false when Change leaves the patch as it is (nothing is
    // then prepared).
    bool Prepare(const PatchPath &Path, const Edit &Change);

    // As Check and Prepare for a patch found by a walk, for a change of the patch's bytes that Change
    // works out (see ContentEdit) in place of a section's; asked again, as an edit is, when the patch
    // changes before Commit() puts it in place. False when Change leaves the patch as it is.
    bool CheckContent(const PatchPath &Path, const ContentEdit &Change);
    bool PrepareContent(const PatchPath &Path, const ContentEdit &Change);

    // Takes a save whose temporary file the caller has written from the patch that `save.read` names
    // (an undo's old content, say): Commit() puts it in place like the others, but a patch that
    // changed since is not worked out anew: it fails with the message `changed`.
    void Add(PendingSave save, const std::string &changed);

    // Takes over the patches that `other` (a batch of the same section, prepared on another thread)
    // holds, after its own, and leaves `other` empty: one Commit() then puts them all in place with
    // one flush to disk for all.
    void Absorb(TPatchBatch &other);

    // Puts every prepared patch in place; returns those that could not be, each left unchanged, in
    // the order they were prepared. Progress, when given, is told how many patches are done. When
    // Stop says so, the patches not yet in place are left as they were and their temporary files go.
    std::vector<Failure> Commit(
        const std::function<void(std::size_t Done, std::size_t Total)> &Progress = {}, const StopTest &Stop = {});

    // With a journal, Commit() records what each save replaces and has it on disk before it renames
    // anything (see Journal); a patch whose record cannot be written is left unchanged. Set before
    // Prepare().
    void setJournal(Journal *journal) { FJournal = journal; }
    // Each patch keeps its modification time. Set before Prepare().
    void setKeepTimes(bool keepTimes) { FKeepTimes = keepTimes; }

    // The patches prepared and not yet committed.
    std::size_t Count() const;
    // The patches that the last Commit() put in place.
    std::size_t Committed() const { return FCommitted; }
    // The patches that the last Commit() left as they were, because Change, asked again for a patch
    // changed meanwhile, left it so: their positions among the patches prepared.
    const std::vector<std::size_t> &LeftAsTheyWere() const { return FLeft; }

private:
    struct Entry;
    // What read() is for: preparing the save, foreseeing it (a dry run), or reading alone.
    enum class ReadMode { Prepare, Check, Inspect };
    // Reads the patch and works out its content: prepared, or only checked; `content`, when given,
    // works it out in place of Change.
    std::optional<LineList> read(const PatchPath &Path, const Edit &Change, ReadMode mode,
        const ContentEdit *content = nullptr, std::string *notPatch = nullptr);
    std::optional<LineList> checkedLines(
        const Markers &markers, const Edit &Change, const PendingSave &save, ReadMode mode);
    // A folder found where it was during the commit, whose descriptor serves the next patches there.
    struct CheckedFolder {
        std::string root;
        std::string folder;
        FileIdentity identity;
        FileDescriptor dir;
    };
    // Puts one prepared patch in place; false when it is left as it is. The folder is looked at once
    // for each run of its patches: `checked` is the one looked at last, and becomes this patch's.
    bool place(Entry &entry, CheckedFolder &checked);
    // Keeps the descriptor of the patch's folder until the commit, shared with its neighbours.
    void keepFolder(Entry &entry);
    void attachJournal(Entry &entry) const;

    // The steps of Commit, each adding the patches it fails to `failures` (their temporary files
    // removed). syncTempFiles puts every temporary file on disk: one syncfs() for each file system
    // holding some; where that fails, each file of that file system on its own (syncEachTempFile), so
    // that a failure is laid at the right patch.
    void syncTempFiles(std::vector<Failure> &failures);
    void syncEachTempFile(const std::vector<Entry *> &entries, std::vector<Failure> &failures);
    // Puts what each save replaces in the journal, on disk before any patch is renamed; a failed
    // flush fails every patch still going.
    void journalReplaced(std::vector<Failure> &failures);
    void journalFromPatch(Entry &entry);
    // Puts each new content in its patch's place, under the patch's lock, until `Stop` says so;
    // each folder's entries are flushed once its run of patches is in place, a few folders at a
    // time: the first flush of a group commits the file system's journal for all of their renames.
    void placeAll(const std::function<void(std::size_t, std::size_t)> &Progress, const StopTest &Stop,
        std::vector<Failure> &failures);
    // Puts the entry at `index` in place, unless it failed before; adds it to `placedHere` when it is.
    void placeEntry(
        std::size_t index, CheckedFolder &checked, std::vector<Entry *> &placedHere, std::vector<Failure> &failures);
    // Flushes the folder of `save`, where the patches `placedHere` were just put in place, and
    // empties the list; a failed flush fails them all.
    void flushFolder(const PendingSave &save, std::vector<Entry *> &placedHere, std::vector<Failure> &failures);
    // Flushes the folders of the runs put in place (each run's last patch holding its folder's
    // descriptor), then the journal's marks of their renames, and empties the list.
    void flushRuns(std::vector<std::vector<Entry *>> &runs, std::vector<Failure> &failures);
    void failEntry(Entry &entry, const std::string &message, std::vector<Failure> &failures);

    // The most folders whose descriptors a batch keeps open from the preparing to the commit.
    static constexpr std::size_t kMaxOpenFolders = 64;
    // The most old bytes the records of a batch hold from the preparing to the commit.
    static constexpr std::size_t kMaxHeldBytes = std::size_t{1} << 20;

    std::string FSectionName;
    std::vector<Entry> FEntries;
    std::set<std::pair<dev_t, ino_t>> FFiles; // the existing patches prepared so far
    std::size_t FCommitted = 0;
    std::vector<std::size_t> FLeft;
    std::size_t FOpenFolders = 0;
    std::size_t FHeldBytes = 0;
    Journal *FJournal = nullptr;
    bool FKeepTimes = false;
    TextReader FReader;
    TextWriter FWriter;
    // The folder of the patch read last, kept open for the next patch of that folder.
    PendingSave FLastFolder;
};

} // namespace korvel
