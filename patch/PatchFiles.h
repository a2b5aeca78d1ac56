#pragma once

#include "platform/io/TextFile.h"

#include <cstddef>
#include <functional>
#include <string>
#include <set>
#include <sys/types.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace korvel {

// Reads and replaces one named section of a patch file. A section named N runs from a line "[N]" to
// the next line "[/N]" (letters compared without regard to case, nothing trimmed); every other line of
// the file is opaque text that a write passes through byte for byte. One object serves one call.
class TPatchFile final {
public:
    // The name of the temporary file that a write prepares in the patch's own folder.
    static constexpr const char *kTempFileName = "_.___";

    explicit TPatchFile(std::string FileName);
    TPatchFile(const TPatchFile &) = delete;
    TPatchFile &operator=(const TPatchFile &) = delete;

    // Fills Lines with the content of the first section named SectionName. When no regular file of
    // this name exists, or Lines is null, Lines is left exactly as it was.
    void ReadSection(const std::string &SectionName, LineList *Lines);

    // Writes Lines as the section named SectionName, in place of every section of that name or
    // appended at the end; creates the file when it is missing. An empty line is stored as ".".
    // The patch always holds its complete old or its complete new content: the new content is
    // written to a temporary file beside it, flushed to disk and renamed over it in one step.
    void WriteSection(const std::string &SectionName, const LineList *Lines);

    const std::string &FileName() const { return FFileName; }

private:
    TextReader FReader;
    TextWriter FWriter;
    std::string FFileName;
};

// Whether a name's extension (from its last "." in the last path component) is ".PCHLIST" in any
// case: such files are lists of patches, never read or written as patches.
bool isPatchList(const std::string &fileName);

// Whether a name's extension (from its last "." in the last path component) is ".pch" in any case.
bool hasPatchExtension(const std::string &fileName);

// The notes as the window saves them after stamping: the notes box shows Notes one line a paragraph,
// "&Stamp patch" appends the Stamp lines on a line of their own (into the box's last line when that
// line is empty), and "Sa&ve patch" takes the box's lines back, a final empty line left out. A line
// holding a line feed becomes two lines on the way. Stamp lines of none leave the box as it is.
LineList stampedNotes(const LineList &Notes, const LineList &Stamp);

// Writes one section into many patches, each patch getting exactly the bytes that
// TPatchFile::WriteSection would give it, with one flush to disk for all of them (one thread a
// batch; batches may run side by side on threads of their own):
//   Prepare()  writes each patch's new content to a temporary file of its own beside it;
//   Commit()   makes every temporary file durable (one syncfs() for each file system, or an
//              fdatasync() of each file when that fails), only then renames each over its patch,
//              and at last flushes each folder once.
// A patch is never renamed over before its new content is on disk, so after a crash every patch holds
// its complete old or its complete new content. The temporary files are named
// "_.___.<process id>.<number>" so that the patches of one folder, and two batches running at the
// same time, never share one; those that a batch killed on the way left behind (their process no
// longer runs) are removed when a later batch first prepares a patch in that folder. Whatever
// happens, the batch removes its own temporary files before it ends.
class TPatchBatch final {
public:
    static constexpr const char *kTempFilePrefix = "_.___.";

    struct Failure {
        std::string FileName;
        std::string Message;
    };

    explicit TPatchBatch(std::string SectionName);
    // Removes the temporary files of patches that were prepared but not committed.
    ~TPatchBatch();
    TPatchBatch(const TPatchBatch &) = delete;
    TPatchBatch &operator=(const TPatchBatch &) = delete;

    // Raises what WriteSection would raise before writing anything (an invalid name or line, a folder
    // or a device in place of the patch, no right to write it), without writing anything.
    static void Check(const std::string &FileName, const LineList &Lines);

    // Prepares Lines as the patch's section. Raises as WriteSection would; the patch is then
    // untouched and no temporary file is left. A patch prepared twice (by two names of the same
    // file, for instance through a link) raises KorvelError: a batch writes each file once.
    void Prepare(const std::string &FileName, const LineList &Lines);

    // Puts every prepared patch in place; returns those that could not be, each left unchanged, in
    // the order they were prepared. Progress, when given, is told how many patches are done.
    std::vector<Failure> Commit(const std::function<void(std::size_t Done, std::size_t Total)> &Progress = {});

    std::size_t Count() const { return FEntries.size(); }

private:
    struct Entry {
        std::string FileName;
        std::string Target;
        std::string TempName;
        std::string Folder;
        dev_t Device = 0;
        ino_t Inode = 0;
        bool Failed = false;
    };

    std::string NewTempName(const std::string &Folder);
    void RemoveStaleTempFiles(const std::string &Folder);

    std::string FSectionName;
    std::vector<Entry> FEntries;
    std::unordered_set<std::string> FFolders; // folders already cleaned of stale temporary files
    std::set<std::pair<dev_t, ino_t>> FFiles;  // the existing patches prepared so far
    TextReader FReader;
    TextWriter FWriter;
};

} // namespace korvel
