#pragma once

#include "platform/io/TextFile.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <set>
#include <sys/types.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace korvel {

// Reads and replaces one named section of a patch file. A section named N runs from a line "[N]" to
// the next line "[/N]" (letters a-z compared without regard to case, nothing trimmed). A line ends at
// CR LF, LF or a lone CR, and the text ends at the first Ctrl-Z. A write changes the bytes of that
// section and nothing else: every other byte of the file, line ends and whatever follows a Ctrl-Z
// included, stays as it was, and the section is written with the file's own line end. One object
// serves one call.
class TPatchFile final {
public:
    // What a save reports when the patch kept changing on disk under it.
    static constexpr const char *kChangedWhileSaving = "Changed by another program while being saved";

    explicit TPatchFile(std::string FileName);
    TPatchFile(const TPatchFile &) = delete;
    TPatchFile &operator=(const TPatchFile &) = delete;

    // Fills Lines with the content of the first section named SectionName. When no regular file of
    // this name exists, or Lines is null, Lines is left exactly as it was.
    void ReadSection(const std::string &SectionName, LineList *Lines);

    // Writes Lines as the section named SectionName, in place of every section of that name or
    // appended at the end of the text; creates the file when it is missing. An empty line is stored
    // as ".". A line holding CR, LF or Ctrl-Z, or reading as the closing marker, is refused before
    // anything is touched. The patch always holds its complete old or its complete new content:
    // the new content goes to a temporary file of this save's own beside it, is flushed to disk and
    // renamed over the patch in one step, with the patch's owner, group and permission bits. The
    // patch is locked against other KoRvel saves from its read to the rename, and a patch that
    // another program changed in that time is read again.
    void WriteSection(const std::string &SectionName, const LineList *Lines);

    const std::string &FileName() const { return FFileName; }

private:
    TextReader FReader;
    TextWriter FWriter;
    std::string FFileName;
};

// Whether a file name (without its folder) is that of a save's temporary file.
bool isTemporaryFileName(std::string_view name);

// Whether a name's extension (from its last "." in the last path component) is ".PCHLIST" in any
// case: such files are lists of patches, never read or written as patches.
bool isPatchList(const std::string &fileName);

// Whether a name's extension (from its last "." in the last path component) is ".pch" in any case.
bool hasPatchExtension(const std::string &fileName);

// The notes as the window saves them after stamping: the Stamp lines follow the Notes lines, each on
// a line of its own; Notes that end in empty lines keep them, before the stamp.
LineList stampedNotes(const LineList &Notes, const LineList &Stamp);

// Writes one section into many patches, each patch getting exactly the bytes that
// TPatchFile::WriteSection would give it, with one flush to disk for all of them (one thread a
// batch; batches may run side by side on threads of their own, and in other processes):
//   Prepare()  reads each patch, works out its new section and writes its new content to a
//              temporary file of its own beside it;
//   Commit()   makes every temporary file durable (one syncfs() for each file system, or an
//              fdatasync() of each file when that fails), only then renames each over its patch,
//              and at last flushes each folder once.
// A patch is never renamed over before its new content is on disk, so after a crash every patch holds
// its complete old or its complete new content. Each rename happens under the patch's lock, and only
// when the patch is still the one that was read; a patch that changed since (another KoRvel, another
// program) is read again under the lock and its section worked out anew, so no update is lost.
// Temporary files are named ".korvel-<process id>-<number>.tmp", hidden from the file list and
// unique to their batch; those that a killed process left behind are removed when a later save first
// works in that folder. Whatever happens, the batch removes its own temporary files before it ends.
class TPatchBatch final {
public:
    static constexpr const char *kTempFilePrefix = ".korvel-";
    static constexpr const char *kTempFileSuffix = ".tmp";

    struct Failure {
        std::string FileName;
        std::string Message;
    };
    // Works out a patch's new section from the one it holds now (empty when it has none).
    using Edit = std::function<LineList(const LineList &Current)>;
    // Asked between patches; true stops the batch from taking more.
    using StopTest = std::function<bool()>;

    explicit TPatchBatch(std::string SectionName);
    // Removes the temporary files of patches that were prepared but not committed.
    ~TPatchBatch();
    TPatchBatch(const TPatchBatch &) = delete;
    TPatchBatch &operator=(const TPatchBatch &) = delete;

    // Raises what WriteSection would raise before writing anything (an invalid name or line, a folder
    // or a device in place of the patch, no right to write it), without writing anything.
    void Check(const std::string &FileName, const LineList &Lines) const;

    // Prepares Lines as the patch's section. Raises as WriteSection would; the patch is then
    // untouched and no temporary file is left. A patch prepared twice (by two names of the same
    // file, for instance through a link) raises KorvelError: a batch writes each file once.
    void Prepare(const std::string &FileName, const LineList &Lines);
    // Prepares the section that Change works out from the patch's current one; Change is asked
    // again if the patch changes before Commit() puts it in place. Returns the lines prepared.
    LineList Prepare(const std::string &FileName, const Edit &Change);

    // Puts every prepared patch in place; returns those that could not be, each left unchanged, in
    // the order they were prepared. Progress, when given, is told how many patches are done. When
    // Stop says so, the patches not yet in place are left as they were and their temporary files go.
    std::vector<Failure> Commit(const std::function<void(std::size_t Done, std::size_t Total)> &Progress = {},
                                const StopTest &Stop = {});

    // The patches prepared and not yet committed.
    std::size_t Count() const;
    // The patches that the last Commit() put in place.
    std::size_t Committed() const { return FCommitted; }

private:
    struct Entry;

    std::string FSectionName;
    std::vector<Entry> FEntries;
    std::set<std::pair<dev_t, ino_t>> FFiles; // the existing patches prepared so far
    std::size_t FCommitted = 0;
    TextReader FReader;
    TextWriter FWriter;
};

} // namespace korvel
