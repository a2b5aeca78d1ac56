#include "core/patch/SectionSave.h"

#include "core/io/AsciiCase.h"
#include "core/io/FileReplacement.h"
#include "core/io/FolderBelow.h"
#include "core/io/InOutError.h"
#include "core/io/PathName.h"
#include "core/io/ScopeExit.h"
#include "core/io/UserNames.h"
#include "core/patch/KeyNotes.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace korvel {

namespace {

// How often a save reads a patch again that keeps changing under it before it gives up.
constexpr int kSaveAttempts = 8;
// Every marker begins with this byte.
constexpr char kMarkerLead = '[';

std::function<void(SaveStep, const std::string &)> &saveStepHook()
{
    static std::function<void(SaveStep, const std::string &)> hook;
    return hook;
}

void reachedStep(SaveStep step, const PendingSave &save)
{
    if (const auto &hook = saveStepHook())
        hook(step, save.name);
}

} // namespace

void setSaveStepHookForTesting(std::function<void(SaveStep step, const std::string &fileName)> hook)
{
    saveStepHook() = std::move(hook);
}

// A line is a marker only when it is the marker, letters a-z compared without regard to case.
bool isMarker(std::string_view line, std::string_view marker)
{
    return equalIgnoringAsciiCase(line, marker);
}

void checkLine(const Markers &markers, std::string_view line)
{
    // A CR, a LF or a Ctrl-Z inside a line would, on the next read, end the line or the whole text
    // early; a closing marker would end the section there, and the next save would push the lines
    // after it out of the section.
    if (line.find_first_of("\r\n\x1a") != std::string_view::npos)
        throw KorvelError(
            "A line holds a carriage return, line feed or Ctrl-Z character, which "
            "would cut the patch short; nothing was written");
    if (isMarker(line, markers.end))
        throw KorvelError("The line \"" + std::string(line) + "\" would end the section early; nothing was written");
}

void checkLines(const Markers &markers, const LineList &lines)
{
    for (const auto &line : lines)
        checkLine(markers, line);
}

// A symbolic link to a patch stays a link: the write goes to the file it points at.
std::string resolveLink(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        raiseInOutFromErrno(errno); // a link that leads nowhere is never replaced by a file

    std::string result(resolved);
    std::free(resolved);
    return result;
}

namespace {

// Whether this process may give a file of its own the group.
bool inGroup(gid_t gid)
{
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    const int got = ::getgroups(count, groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(got, 0), gid) != groups.begin() + std::max(got, 0);
}

// A save puts a new file of this process's own in the patch's place: only root can give it to
// another owner, and only a member of a group that group. A save that would take the patch from its
// owner or group is refused.
void checkOwnerKept(const struct stat &st)
{
    if (::geteuid() == 0 || (st.st_uid == ::geteuid() && inGroup(st.st_gid)))
        return;
    throw KorvelError("The patch belongs to " + ownerName(st.st_uid) + " (group " + groupName(st.st_gid)
        + "); a save by " + ownerName(::geteuid()) + " could not keep its owner and group, so nothing was written");
}

// A patch that the user may not change is refused, for root too: root passes every access() test,
// so a patch with no write bit at all is refused by its bits.
void checkWritable(const PendingSave &save, const struct stat &st)
{
    if ((st.st_mode & 0222) == 0)
        throw InOutError(kFileAccessDenied);
    if (::faccessat(save.dir.get(), save.name.c_str(), W_OK, AT_EACCESS) != 0)
        raiseInOutFromErrno(errno);
    checkOwnerKept(st);
    // The new content renamed over one name would leave the others with the old one: every save,
    // single or in a batch, leaves such a patch as it is rather than part its names.
    if (st.st_nlink > 1)
        throw KorvelError("The patch has " + std::to_string(st.st_nlink)
            + " names (hard links), which a save would part; it was left as it is");
}

} // namespace

void openFolder(PendingSave &save, bool again)
{
    if (save.dir.isOpen() && !again)
        return;
    FileDescriptor dir(::open(save.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isOpen())
        raiseInOutFromErrno(errno);
    for (std::size_t from = 0, slash; (slash = save.below.find('/', from)) != std::string::npos; from = slash + 1) {
        if (slash > from) {
            dir = openFolderBelow(dir.get(), save.below.substr(from, slash - from));
            if (!dir.isOpen())
                raiseInOutFromErrno(errno);
        }
    }
    struct stat st;
    if (::fstat(dir.get(), &st) != 0)
        raiseInOutFromErrno(errno);
    const FileIdentity now{st.st_dev, st.st_ino};
    if (save.folderKnown && (now.device != save.folderRead.device || now.inode != save.folderRead.inode))
        throw KorvelError("The patch's folder was replaced while it was being saved; nothing was written");
    save.folderRead = now;
    save.folderKnown = true;
    save.dir = dir;
}

void openPatch(TextReader &reader, const PendingSave &save)
{
    reachedStep(SaveStep::Open, save);
    reader.openAt(save.dir.get(), save.name);
}

void checkChangeable(const PendingSave &save, const struct stat &st)
{
    checkWritable(save, st);
}

bool existingPatch(PendingSave &save, struct stat &st)
{
    openFolder(save);
    if (::fstatat(save.dir.get(), save.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return false;
        raiseInOutFromErrno(errno);
    }
    if (S_ISLNK(st.st_mode))
        throw KorvelError(kLinkNotFollowed);
    if (!S_ISREG(st.st_mode))
        throw InOutError(kFileAccessDenied); // a folder or a device, never a patch
    checkWritable(save, st);
    return true;
}

namespace {

// Opens the patch and takes its lock, which every KoRvel save holds from its read to its rename.
// A patch renamed over while this waited for the lock is opened again. False when there is none.
bool openLocked(TextReader &reader, PendingSave &save, struct stat &st)
{
    for (;;) {
        // The open itself refuses a link and anything but a regular file, without waiting on it.
        openFolder(save);
        try {
            openPatch(reader, save);
        } catch (const InOutError &error) {
            if (error.code() == kFileNotFound)
                return false;
            throw;
        }
        int locked;
        do
            locked = ::flock(reader.fd(), LOCK_EX);
        while (locked != 0 && errno == EINTR);
        // Where the file system has no locks, the check before the rename still holds.
        if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP)
            raiseInOutFromErrno(errno);
        struct stat now;
        if (::fstat(reader.fd(), &st) != 0)
            raiseInOutFromErrno(errno);
        if (::fstatat(save.dir.get(), save.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev
            && now.st_ino == st.st_ino) {
            checkWritable(save, st);
            return true;
        }
        reader.close();
    }
}

} // namespace

// Any other file is left alone.
void removeStaleTempFiles(const PendingSave &save)
{
    static std::mutex mutex;
    static std::unordered_set<std::string> cleaned;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!cleaned.insert(save.folder).second)
            return;
    }
    FileDescriptor fd(::dup(save.dir.get()));
    DIR *dir = fd.isOpen() ? ::fdopendir(fd.get()) : nullptr;
    if (!dir)
        return; // the save reports what is wrong with the folder
    fd.release(); // the stream owns it now
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(dir, ::closedir);
    while (const dirent *entry = ::readdir(dir)) {
        const long pid = tempFileProcess(entry->d_name);
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid())
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
}

// Creates a temporary file of this save's own in the patch's folder, exclusively and readable by
// nobody else until its content is complete.
std::string createTempFile(TextWriter &writer, const PendingSave &save)
{
    // Readable too: a journal's record reads the new content back through the same descriptor.
    return korvel::createTempFile(
        [&](const std::string &name) { writer.createAt(save.dir.get(), name, O_EXCL | O_RDWR, 0600); }, save.folder);
}

// The new file gets the patch's owner and group before its content, while only its owner may open it.
void keepOwner(int fd, const struct stat &patch)
{
    if (const int err = giveOwnerOf(fd, patch))
        throw KorvelError("The owner and group of the patch (" + ownerName(patch.st_uid) + ", "
            + groupName(patch.st_gid) + ") could not be kept (" + errnoMessage(err) + "); nothing was written");
}

namespace {

// ---- Reading and writing the text

void writeBlock(TextWriter &writer, const Markers &markers, const LineList &lines, std::string_view lineEnd,
    bool endLastLine, const PendingSave &save)
{
    writer.writeLine(markers.start, lineEnd);
    if (save.streamedLines)
        save.streamedLines(writer, lineEnd);
    for (const auto &line : lines)
        writer.writeLine(line.empty() ? std::string_view(".") : std::string_view(line), lineEnd);
    writer.writeRaw(markers.end);
    if (endLastLine)
        writer.writeRaw(lineEnd);
}

} // namespace

bool readSection(TextReader &reader, const Markers &markers, const LinePart &onPart, SectionPlace *place)
{
    if (markers.notes && notesFormOf(reader) == NotesForm::Keys) {
        const KeyNotes notes = readKeyNotes(reader, kMaxSectionBytes);
        for (const auto &line : notes.lines)
            onPart(line, true);
        return notes.found;
    }
    const bool version2 = !markers.notes && reader.position() == 0 && namesVersion2(reader);
    TextReader::Line marker;
    if (!reader.findLine(kMarkerLead, markers.maxLength(), markers.isStart(), marker))
        return false;
    // Pieces long enough to hold the end marker whole, and short enough for bounded memory.
    const std::size_t pieceSize = std::max<std::size_t>(markers.maxLength() + 1, kLinePieceSize);
    std::string part;
    bool lineStarts = true;
    for (;;) {
        const std::uint64_t partBegin = reader.position();
        bool ended = false;
        if (!reader.readLinePart(part, pieceSize, ended)) {
            // A section without an end marker runs to the text's end.
            if (place)
                *place = {marker.begin, reader.textEnd(), reader.textEndsWithLineEnd()};
            return true;
        }
        if (lineStarts && ended && isMarker(part, markers.end)) {
            if (place)
                *place = {marker.begin, reader.position(), reader.position() > partBegin + part.size()};
            return true;
        }
        if (version2 && lineStarts && ended && isSectionHeader(part)) {
            if (place)
                *place = {marker.begin, partBegin, true, true};
            return true;
        }
        onPart(part, ended);
        lineStarts = ended;
    }
}

bool readSectionLines(
    TextReader &reader, const Markers &markers, LineList *lines, SectionPlace *place, std::size_t maxBytes)
{
    std::size_t total = 0;
    std::string line;
    const auto keep = [&](std::string_view part, bool ended) {
        if (!lines)
            return;
        total += part.size() + (ended ? 1 : 0);
        if (total > maxBytes)
            throw KorvelError(sectionTooLargeMessage(markers, maxBytes));
        line += part;
        if (ended) {
            lines->push_back(std::move(line));
            line.clear();
        }
    };
    return readSection(reader, markers, keep, place);
}

std::string sectionTooLargeMessage(const Markers &markers, std::size_t maxBytes)
{
    return "The section " + markers.start + " holds more than " + std::to_string(maxBytes >> 20)
        + " MiB, the most KoRvel reads to edit; the patch was left as it is";
}

namespace {

// Copies the bytes [from, to) of the patch open in the reader: from its buffer when it holds them
// (a small patch is read in one piece), else in the kernel.
void copyPatchRange(TextReader &reader, TextWriter &writer, std::uint64_t from, std::uint64_t to)
{
    if (const std::string_view bytes = reader.buffered(from, to); !bytes.empty())
        writer.writeRaw(bytes);
    else
        writer.copyRange(reader.fd(), from, to);
}

// Writes the patch's new content: its bytes as they stand, every section of the name replaced by the
// lines (the first in its place, the others dropped), or the section appended at the end of the
// text; whatever follows a Ctrl-Z comes last. The reader has read the first section, at `first`, or
// stands at the text's end when there is none. The text after the first section is read once: it
// goes to the new file straight from the reader's buffer as the search for later sections passes
// it; the bytes before the section come from the buffer when it still holds them (a small patch),
// else as one range copied in the kernel. Returns the bytes of the old content that gave way.
ReplacedRange writeContent(TextReader &reader, TextWriter &writer, const Markers &markers, const LineList &lines,
    const SectionPlace *first, const PendingSave &save)
{
    std::uint64_t keepFrom = 0;
    if (first) {
        copyPatchRange(reader, writer, 0, first->begin);
        writeBlock(writer, markers, lines, reader.lineEnd(), first->endsLine, save);
        keepFrom = first->end;
        // Any later section of the name is dropped, up to its closing marker or the text's end.
        reader.startPassing(writer, keepFrom);
        TextReader::Line start;
        while (reader.findLine(kMarkerLead, markers.maxLength(), markers.isStart(), start)) {
            reader.endPassing(start.begin);
            TextReader::Line end;
            keepFrom =
                reader.findLine(kMarkerLead, markers.maxLength(), markers.isEnd(), end) ? end.end : reader.textEnd();
            reader.startPassing(writer, keepFrom);
        }
    }
    // The text's end is known once the reader has reached it.
    reader.atTextEnd();
    const std::uint64_t textEnd = reader.textEnd();
    if (first) {
        reader.endPassing(textEnd);
    } else {
        copyPatchRange(reader, writer, 0, textEnd);
        if (textEnd > 0 && !reader.textEndsWithLineEnd())
            writer.writeRaw(reader.lineEnd());
        writeBlock(writer, markers, lines, reader.lineEnd(), true, save);
    }
    // The size the patch had when it was read: a patch that changed since is never put in place.
    writer.copyRange(reader.fd(), textEnd, std::max(textEnd, static_cast<std::uint64_t>(save.read.size)));
    return first ? ReplacedRange{first->begin, keepFrom} : ReplacedRange{textEnd, textEnd};
}

} // namespace

void removeTempFile(PendingSave &save)
{
    if (save.tempName.empty())
        return;
    const bool wasOpen = save.dir.isOpen();
    try {
        openFolder(save);
        ::unlinkat(save.dir.get(), save.tempName.c_str(), 0);
    } catch (...) {
        // A folder that was replaced meanwhile is not searched for it: a later run removes it.
    }
    if (!wasOpen)
        save.dir.reset();
    save.tempName.clear();
}

namespace {

// The section that a save replaces, as the patch holds it now: a block's lines and place, or notes
// kept as keys.
struct CurrentSection {
    LineList lines;
    SectionPlace place;
    bool found = false;
    std::optional<KeyNotes> keys;
    // Notes in a block of a version 2 patch, which some lines would turn into keys (isVersion2BlockLine).
    bool version2Block = false;
    // Another section than the notes, of a version 2 patch: KoRvel writes none.
    bool version2Other = false;
};

// What a save of a section other than the notes into a version 2 patch is refused with: such a
// patch's sections have no closing marker, which a block would add, and a section appended would be
// one that its readers do not know.
constexpr const char *kVersion2OtherSection =
    "The sections of a version 2 patch end at the next section header, without a closing marker; "
    "KoRvel writes none of them but the notes, and nothing was written";

CurrentSection readCurrent(TextReader &reader, const Markers &markers, const PendingSave &save, bool exists)
{
    CurrentSection current;
    if (!exists)
        return current;
    if (markers.notes && notesFormOf(reader, &current.version2Block) == NotesForm::Keys) {
        current.keys = readKeyNotes(reader, kMaxSectionBytes);
        if (save.editsCurrent)
            current.lines = current.keys->lines;
        return current;
    }
    current.version2Other = !markers.notes && namesVersion2(reader);
    current.found = readSectionLines(reader, markers, save.editsCurrent ? &current.lines : nullptr, &current.place);
    return current;
}

// Raises for new lines that the patch's section cannot take; streamed lines for keys come in whole.
void checkNewLines(const Markers &markers, const CurrentSection &current, const PendingSave &save, LineList &lines)
{
    if (current.version2Other)
        throw KorvelError(kVersion2OtherSection);
    checkLines(markers, lines);
    if (current.version2Block && !current.keys) {
        for (const auto &line : save.streamedList ? save.streamedList() : lines) {
            if (!isVersion2BlockLine(line))
                throw KorvelError("The line \"" + line
                    + "\" cannot stand in the notes of this version 2 patch, as it would read as keys; nothing "
                      "was written");
        }
    }
    if (!current.keys)
        return;
    if (current.keys->damaged())
        throw KorvelError(current.keys->refusal());
    if (save.streamedList)
        lines = save.streamedList();
}

} // namespace

void checkNewSection(TextReader &reader, const Markers &markers, LineList lines)
{
    if (!markers.notes) {
        if (namesVersion2(reader))
            throw KorvelError(kVersion2OtherSection);
        checkLines(markers, lines);
        return;
    }
    const PendingSave save;
    checkNewLines(markers, readCurrent(reader, markers, save, true), save, lines);
}

namespace {

// Until dismissed, drops the new content and its temporary file, and leaves nothing prepared: the way
// out of a failure while the content is written.
auto dropOnFailure(TextWriter &writer, PendingSave &save)
{
    return ScopeExit([&writer, &save] {
        writer.discard();
        removeTempFile(save);
        save.prepared = false;
    });
}

// Gives the temporary file, whose content is written, the patch's permission bits (only the complete
// content is open to those whom they let read it), makes it durable when asked and fills the save's
// record; on a failure it goes, and nothing is prepared.
void finishContent(TextReader &reader, TextWriter &writer, PendingSave &save, bool exists, const struct stat &st,
    bool durable, ReplacedRange replaced)
{
    writer.flush();
    if (::fchmod(writer.fd(), exists ? st.st_mode & 07777 : newFileMode()) != 0)
        raiseInOutFromErrno(errno);
    if (durable)
        writer.sync();
    struct stat temp;
    if (::fstat(writer.fd(), &temp) != 0)
        raiseInOutFromErrno(errno);
    save.device = temp.st_dev;
    SaveRecord::finishTempFile(writer.fd(), temp, exists ? reader.fd() : -1, st, replaced,
        {save.keepTime, durable, save.recordChange ? &save.record : nullptr, save.holdOldAtMost});
    writer.close(); // a batch makes it durable later, all files at once
}

// prepareContent for a save whose contentEdit works out the new content.
std::optional<LineList> prepareSplice(
    TextReader &reader, TextWriter &writer, PendingSave &save, bool exists, const struct stat &st, bool durable)
{
    if (!exists)
        throw InOutError(kFileNotFound); // such a change reworks a patch and never makes one
    const std::optional<ContentSplice> splice = save.contentEdit(reader);
    save.prepared = true;
    save.exists = true;
    save.read = FileIdentity::of(st);
    if (!splice)
        return std::nullopt;
    save.tempName = createTempFile(writer, save);
    auto undo = dropOnFailure(writer, save);
    keepOwner(writer.fd(), st);
    copyPatchRange(reader, writer, 0, splice->begin);
    writer.writeRaw(splice->bytes);
    writer.copyRange(reader.fd(), splice->end, std::max(splice->end, static_cast<std::uint64_t>(save.read.size)));
    finishContent(reader, writer, save, true, st, durable, {splice->begin, splice->end});
    undo.dismiss();
    return LineList();
}

} // namespace

std::optional<LineList> prepareContent(TextReader &reader, TextWriter &writer, const Markers &markers,
    const SectionEdit &change, PendingSave &save, bool exists, const struct stat &st, bool durable)
{
    removeTempFile(save);
    if (save.contentEdit)
        return prepareSplice(reader, writer, save, exists, st, durable);
    const CurrentSection current = readCurrent(reader, markers, save, exists);
    save.currentForm = current.keys ? NotesForm::Keys : NotesForm::Block;
    std::optional<LineList> lines = change(current.lines);
    save.prepared = true;
    save.exists = exists;
    if (exists)
        save.read = FileIdentity::of(st);
    if (!lines)
        return lines;
    checkNewLines(markers, current, save, *lines);
    save.tempName = createTempFile(writer, save);
    auto undo = dropOnFailure(writer, save);
    ReplacedRange replaced;
    if (exists) {
        keepOwner(writer.fd(), st);
        replaced = current.keys
            ? writeKeyNotes(reader, writer, *current.keys, *lines, static_cast<std::uint64_t>(save.read.size))
            : writeContent(reader, writer, markers, *lines, current.found ? &current.place : nullptr, save);
    } else {
        writeBlock(writer, markers, *lines, "\r\n", true, save);
    }
    finishContent(reader, writer, save, exists, st, durable, replaced);
    undo.dismiss();
    return lines;
}

namespace {

// Puts the temporary file in the patch's place, only while the patch is still the one that was read
// (another program may write in place without the lock), or while there still is none; false when
// that no longer holds. The save's `beforeRename` hook is told just before the rename, with the patch
// open as `patchFd`.
bool renameOverPatch(PendingSave &save, int patchFd)
{
    const int dir = save.dir.get();
    if (save.exists) {
        struct stat now;
        if (::fstatat(dir, save.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !(FileIdentity::of(now) == save.read))
            return false;
        if (save.beforeRename)
            save.beforeRename(save, patchFd);
        if (::renameat(dir, save.tempName.c_str(), dir, save.name.c_str()) != 0)
            raiseInOutFromErrno(errno);
        return true;
    }
    // A patch that appeared meanwhile is never replaced unread.
    if (save.beforeRename)
        save.beforeRename(save, -1);
    if (::renameat2(dir, save.tempName.c_str(), dir, save.name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        if (errno != EEXIST)
            raiseInOutFromErrno(errno);
        return false;
    }
    if (::linkat(dir, save.tempName.c_str(), dir, save.name.c_str(), 0) != 0) {
        if (errno != EEXIST)
            raiseInOutFromErrno(errno);
        return false;
    }
    ::unlinkat(dir, save.tempName.c_str(), 0);
    return true;
}

} // namespace

bool placeUnderLock(
    TextReader &reader, TextWriter &writer, const Markers &markers, const SectionEdit &change, PendingSave &save)
{
    // On any failure the patch's lock goes with its descriptor, and the new content's is dropped.
    ScopeExit closeBoth([&] {
        reader.discard();
        writer.discard();
    });
    for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
        struct stat st;
        const bool exists = openLocked(reader, save, st);
        // A patch that went away meanwhile (removed, moved) is not made anew.
        if (!exists && !save.mayCreate)
            throw InOutError(kFileNotFound);
        const bool same = save.prepared && exists == save.exists && (!exists || FileIdentity::of(st) == save.read);
        if (!same && !prepareContent(reader, writer, markers, change, save, exists, st, true)) {
            reader.close();
            return false;
        }
        if (save.tempName.empty()) { // worked out before as left as it is, and still so
            reader.close();
            return false;
        }
        reachedStep(SaveStep::Rename, save);
        const bool placed = renameOverPatch(save, exists ? reader.fd() : -1);
        if (placed && save.afterRename)
            save.afterRename(save);
        reader.close(); // lets the next save of this patch go on
        if (placed) {
            save.tempName.clear();
            return true;
        }
    }
    throw KorvelError(kChangedWhileSaving);
}

PendingSave pendingSave(
    const std::string &fileName, std::size_t walkedFrom, bool mayCreate, const PendingSave *openedBefore)
{
    checkFileName(fileName);
    PendingSave save;
    save.fileName = fileName;
    save.mayCreate = mayCreate;
    if (walkedFrom == 0 || walkedFrom >= fileName.size()) {
        const std::string target = resolveLink(fileName);
        save.root = folderOf(target);
        save.below = nameOf(target);
    } else {
        save.root = fileName.substr(0, walkedFrom);
        save.below = fileName.substr(fileName[walkedFrom] == '/' ? walkedFrom + 1 : walkedFrom);
        if (save.root.empty())
            save.root = "/";
    }
    const auto slash = save.below.rfind('/');
    save.name = slash == std::string::npos ? save.below : save.below.substr(slash + 1);
    save.folder = slash == std::string::npos ? save.root : save.root + "/" + save.below.substr(0, slash);
    if (openedBefore && openedBefore->dir.isOpen() && openedBefore->folderKnown && openedBefore->root == save.root
        && openedBefore->folder == save.folder) {
        save.dir = openedBefore->dir;
        save.folderKnown = true;
        save.folderRead = openedBefore->folderRead;
    } else {
        openFolder(save);
    }
    return save;
}

} // namespace korvel
