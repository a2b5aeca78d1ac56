#pragma once

#include "core/io/TextFile.h"
#include "core/patch/SaveRecord.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// The steps that every save of a patch section shares, the single save and the batch alike: the
// markers and the lines they refuse, the patch's lock and identity, the temporary file beside the
// patch and the rename that puts it in place.
namespace korvel {

// What a save reports when the patch kept changing on disk under it.
inline constexpr const char *kChangedWhileSaving = "Changed by another program while being saved";
// Temporary files: ".korvel-<process id>-<number>.tmp".
inline constexpr const char *kSaveTempPrefix = ".korvel-";
inline constexpr const char *kSaveTempSuffix = ".tmp";

// Works out a patch's new section from the one it holds now (empty when it has none).
using SectionEdit = std::function<LineList(const LineList &Current)>;

// A line is a marker only when it is the marker, letters a-z compared without regard to case.
bool isMarker(std::string_view line, std::string_view marker);

// The two marker lines of a section, in the caller's spelling.
struct Markers {
    explicit Markers(const std::string &sectionName)
        : start("[" + sectionName + "]")
        , end("[/" + sectionName + "]")
    {
    }
    std::size_t maxLength() const { return end.size(); }
    TextReader::LineTest isStart() const
    {
        return [this](std::string_view line) { return isMarker(line, start); };
    }
    TextReader::LineTest isEnd() const
    {
        return [this](std::string_view line) { return isMarker(line, end); };
    }

    std::string start;
    std::string end;
};

// Raises, before anything is touched, for a line that the next read would not give back as it is.
void checkLines(const Markers &markers, const LineList &lines);

// The folder part of a path ("." for a bare name).
std::string folderOf(const std::string &path);

// A symbolic link to a patch stays a link: the write goes to the file it points at.
std::string resolveLink(const std::string &path);

// Flushes a folder's entries to disk, as far as the system allows.
void syncFolder(const std::string &folder);

// Whether a patch on disk is still the one that was read: another KoRvel's save gives it a new
// inode, another program's writing a new size or time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified { };
    struct timespec changed { };

    static FileIdentity of(const struct stat &st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
    bool operator==(const FileIdentity &other) const
    {
        return device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
            && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

// Looks at the patch's place: false when no file is there (it is created), raises for a folder, a
// device or a file the user may not change.
bool existingPatch(const std::string &path, struct stat &st);

// The process id in a name of ours, or 0 for any other name.
long tempFileProcess(std::string_view name);

// Where a section stands in its patch.
struct SectionPlace {
    std::uint64_t begin = 0; // the first byte of its start marker
    std::uint64_t end = 0; // the byte after its end marker's line end, or the text's end without one
    bool endsLine = false; // whether its last line has a line end
};

// The lines of the first section, read from the reader's position on, and its place when asked;
// false when it has none (the reader then stands at the text's end).
bool readSectionLines(TextReader &reader, const Markers &markers, LineList &lines, SectionPlace *place = nullptr);

// One patch on its way to disk.
struct PendingSave {
    std::string fileName; // as the caller named it
    std::string target; // symbolic links resolved
    std::string folder;
    std::string tempName; // its new content, once prepared
    bool exists = false; // whether the content was worked out from an existing patch ...
    FileIdentity read; // ... and which
    dev_t device = 0; // the file system of the temporary file

    // A journal's hooks: the new content keeps the old modification time, `record` is filled with
    // each temporary file, and `beforeRename` is told, under the lock, just before the rename (it
    // raises to leave the patch unchanged).
    bool keepTime = false;
    bool recordChange = false;
    SaveRecord record;
    std::function<void(PendingSave &)> beforeRename;
};

// Removes the save's temporary file, if it has one.
void removeTempFile(PendingSave &save);

// Writes the new content of the patch (if `exists`, open in the reader at its start, as `st` says) to
// a new temporary file, made durable when asked. Returns the section's new lines.
LineList prepareContent(TextReader &reader, TextWriter &writer, const Markers &markers, const SectionEdit &change,
    PendingSave &save, bool exists, const struct stat &st, bool durable);

// Creates a temporary file of a save's own in the folder, exclusively, open in the writer; returns its
// name.
std::string createTempFile(TextWriter &writer, const std::string &folder);

// The new file gets the patch's owner, group and permission bits.
void keepOwnerAndMode(int fd, const struct stat &patch);

// Renames the prepared content over the patch, under the patch's lock and only while the patch is
// still the one the content was worked out from; otherwise works it out again from what the patch
// holds now. Raises when the patch keeps changing, or on any failure; the patch is then unchanged.
void placeUnderLock(
    TextReader &reader, TextWriter &writer, const Markers &markers, const SectionEdit &change, PendingSave &save);

// A save of the named patch, its links resolved; the folder's stale temporary files are removed.
PendingSave pendingSave(const std::string &fileName);

} // namespace korvel
