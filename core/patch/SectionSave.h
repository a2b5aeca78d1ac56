#pragma once

#include "core/io/FileDescriptor.h"
#include "core/io/TextFile.h"
#include "core/patch/NotesForm.h"
#include "core/patch/SaveRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

// The steps that every save of a patch section shares, the single save and the batch alike: the
// markers and the lines they refuse, the patch's lock and identity, the temporary file beside the
// patch and the rename that puts it in place.
namespace korvel {

// What a save reports when the patch kept changing on disk under it.
inline constexpr const char *kChangedWhileSaving = "Changed by another program while being saved";

// Works out a patch's new section from the one it holds now (empty when it has none); nothing when the
// patch is to be left as it is.
using SectionEdit = std::function<std::optional<LineList>(const LineList &Current)>;

// One change of a patch's bytes: the bytes [begin, end) of its text give way to `bytes`, and every
// byte before and after them stays as it is.
struct ContentSplice {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::string bytes;
};

// Works out, from the patch open in the reader (at its text's first byte), the change that makes its
// new content; nothing when the patch is to be left as it is. Raises to leave it as it is and fail.
using ContentEdit = std::function<std::optional<ContentSplice>(TextReader &reader)>;

// A line is a marker only when it is the marker, letters a-z compared without regard to case.
bool isMarker(std::string_view line, std::string_view marker);

// The two marker lines of a section, in the caller's spelling.
struct Markers {
    explicit Markers(const std::string &sectionName)
        : start("[" + sectionName + "]")
        , end("[/" + sectionName + "]")
        , notes(isNotesSectionName(sectionName))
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
    // The notes: read and written in the patch's own form (see NotesForm), every other section as a
    // block.
    bool notes = false;
};

// Raises, before anything is touched, for a line that the next read would not give back as it is.
void checkLine(const Markers &markers, std::string_view line);
void checkLines(const Markers &markers, const LineList &lines);

// A symbolic link to a patch stays a link: the write goes to the file it points at.
std::string resolveLink(const std::string &path);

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

// Where a section stands in its patch.
struct SectionPlace {
    std::uint64_t begin = 0; // the first byte of its start marker
    std::uint64_t end = 0; // the byte after its end marker's line end, or the text's end without one
    bool endsLine = false; // whether its last line has a line end
    // Whether it ended at the next section header, as the sections of a version 2 patch do (its
    // `end` is that header's first byte then).
    bool keys = false;
};

// The largest section that KoRvel reads to edit, counting its bytes and one for each line end: real
// Notes hold a few KB, and a larger section is refused rather than held in memory.
inline constexpr std::size_t kMaxSectionBytes = std::size_t{1} << 20;
// The pieces in which lines of any length are read.
inline constexpr std::size_t kLinePieceSize = std::size_t{64} << 10;

// Told of each line of a section in pieces of bounded size; `ended` on the last piece of each line.
using LinePart = std::function<void(std::string_view part, bool ended)>;

// Reads the first section from the reader's position on, in pieces, and finds its place when asked;
// false when it has none (the reader then stands at the text's end). The notes of a patch whose notes
// are keys are read from the text's start, whole, and have no place. Any other section of a version 2
// patch, read from the text's start, ends at its closing marker or at the next section header,
// whichever comes first.
bool readSection(TextReader &reader, const Markers &markers, const LinePart &onPart, SectionPlace *place);

// The lines of the first section (into `lines` unless it is null), read from the reader's position
// on, and its place when asked; false when it has none. Raises, having held no more than about
// `maxBytes`, for a section larger than that.
bool readSectionLines(TextReader &reader, const Markers &markers, LineList *lines, SectionPlace *place = nullptr,
    std::size_t maxBytes = kMaxSectionBytes);

// What a section larger than the most KoRvel reads is refused with.
std::string sectionTooLargeMessage(const Markers &markers, std::size_t maxBytes);

// One patch on its way to disk. It is reached from the folder the caller named (its links followed, as
// the user means them) through the folders below it, none of which is ever taken through a link: a
// folder or a patch swapped for a link at any moment fails the save instead of leading it elsewhere.
struct PendingSave {
    std::string fileName; // as the caller named it
    std::string root; // the folder named, links followed
    std::string below; // the patch's path under `root`, every part taken as it stands
    std::string folder; // the patch's folder as a path, for messages and the removal of stale files
    std::string name; // the patch's name in its folder
    bool mayCreate = false; // whether a missing patch is created, or fails as "File not found"
    bool editsCurrent = true; // whether the edit is handed the section the patch holds (or ignores it)
    // The form in which the patch holds the lines the edit is handed: keys only for notes kept so.
    NotesForm currentForm = NotesForm::Block;
    // When set, the section's new lines come from here, each followed by the line end given, and the
    // lines that the edit returns are ignored: a section too large to hold streams in.
    std::function<void(TextWriter &writer, std::string_view lineEnd)> streamedLines;
    // The same lines whole, for a patch whose notes are keys: held in memory, at most the most that
    // KoRvel reads to edit.
    std::function<LineList()> streamedList;
    // When set, the patch's new content is worked out by this in place of a section's (the markers
    // and the edit play no part), and a missing patch fails as "File not found".
    ContentEdit contentEdit;
    FileDescriptor dir; // the patch's folder, while the save works in it
    bool folderKnown = false; // whether the folder was opened before ...
    FileIdentity folderRead; // ... and which it was: a folder replaced since fails the save
    bool prepared = false; // whether its content was worked out (a temporary file, or none when unchanged)
    std::string tempName; // the name of its new content in the folder, once prepared
    bool exists = false; // whether the content was worked out from an existing patch ...
    FileIdentity read; // ... and which
    dev_t device = 0; // the file system of the temporary file

    // A journal's hooks: the new content keeps the old modification time, `record` is filled with
    // each temporary file (holding at most `holdOldAtMost` of the old bytes), and `beforeRename` is
    // told, under the lock, just before the rename, with the patch that is about to be replaced open
    // as `patchFd` (-1 when there is none); it raises to leave the patch unchanged.
    bool keepTime = false;
    bool recordChange = false;
    std::size_t holdOldAtMost = SaveRecord::kHeldOldBytes;
    SaveRecord record;
    std::function<void(PendingSave &, int patchFd)> beforeRename;
    // Told, still under the lock, once the rename is done; raises nothing.
    std::function<void(const PendingSave &)> afterRename;
};

// Opens the save's folder unless it is open (or always, when `again`): the root as named, each folder
// below it only when it is a folder itself and not a link. Raises for a link, and for a folder other
// than the one opened before; the folder open before then stays open.
void openFolder(PendingSave &save, bool again = false);

// Looks at the patch's place: false when no file is there, raises for a link, a folder, a device or a
// file the user may not change, whose owner and group a save by this user could not keep, or that has
// other names (hard links), which the save would part from it.
bool existingPatch(PendingSave &save, struct stat &st);

// Opens the patch in its open folder, never through a link, and only when it is a regular file
// ("File not found" when there is none, "File access denied" for a folder, a pipe or a device).
void openPatch(TextReader &reader, const PendingSave &save);

// Raises for a patch, open as `st` says, that the user may not change, whose owner and group a save
// by this user could not keep, or that has other names (hard links).
void checkChangeable(const PendingSave &save, const struct stat &st);

// Removes the save's temporary file, if it has one.
void removeTempFile(PendingSave &save);

// Raises, as a save of the patch open in the reader would, for new lines that its section cannot
// take: besides checkLine's, for the notes, damaged keys and lines that a version 2 patch's block
// cannot hold. Reads the patch again from its start.
void checkNewSection(TextReader &reader, const Markers &markers, LineList lines);

// Writes the new content of the patch (if `exists`, open in the reader at its start, as `st` says) to
// a new temporary file in the open folder, made durable when asked. Returns the section's new lines
// (none for a save's contentEdit), or nothing (and prepares nothing) when the edit leaves the patch
// as it is.
std::optional<LineList> prepareContent(TextReader &reader, TextWriter &writer, const Markers &markers,
    const SectionEdit &change, PendingSave &save, bool exists, const struct stat &st, bool durable);

// Creates a temporary file of the save's own in its open folder, exclusively and readable by nobody
// else, open in the writer; returns its name.
std::string createTempFile(TextWriter &writer, const PendingSave &save);

// The new file (open as `fd`) gets the patch's owner and group; raises when they cannot be kept.
void keepOwner(int fd, const struct stat &patch);

// Renames the prepared content over the patch, under the patch's lock and only while the patch is
// still the one the content was worked out from; otherwise works it out again from what the patch
// holds now. Raises when the patch keeps changing, when it has gone and may not be created, or on any
// failure; the patch is then unchanged. Returns false when the edit, asked again, left it as it is.
bool placeUnderLock(
    TextReader &reader, TextWriter &writer, const Markers &markers, const SectionEdit &change, PendingSave &save);

// A save of a patch, its folder open: `walkedFrom` is the length of the part of `fileName` that the
// user named (0: all of it, and a link to the patch is followed); the rest was found by a walk and is
// never taken through a link. When `openedBefore` is a save of a patch in the same folder with that
// folder open, its descriptor is shared: the folder is not opened again for each of its patches.
PendingSave pendingSave(
    const std::string &fileName, std::size_t walkedFrom, bool mayCreate, const PendingSave *openedBefore = nullptr);

// Removes, once a run for each folder, the temporary files that a process killed on the way left in
// the save's folder: regular files of this user's and of ours whose process no longer runs.
void removeStaleTempFiles(const PendingSave &save);

// Where tests step in: told of each step of a save as it comes, with the patch's name in its folder.
enum class SaveStep { Open, Rename };
void setSaveStepHookForTesting(std::function<void(SaveStep step, const std::string &fileName)> hook);

} // namespace korvel
