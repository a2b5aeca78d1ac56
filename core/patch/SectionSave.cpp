#include "SectionSave.h"

#include "core/io/AsciiCase.h"
#include "core/io/InOutError.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace korvel {

namespace {

// How often a save reads a patch again that keeps changing under it before it gives up.
constexpr int kSaveAttempts = 8;
// Every marker begins with this byte.
constexpr char kMarkerLead = '[';
// Temporary files: ".korvel-<process id>-<number>.tmp".
constexpr std::string_view kTempPrefix = kSaveTempPrefix;
constexpr std::string_view kTempSuffix = kSaveTempSuffix;

} // namespace

// A line is a marker only when it is the marker, letters a-z compared without regard to case.
bool isMarker(std::string_view line, std::string_view marker)
{
    return equalIgnoringAsciiCase(line, marker);
}

void checkLines(const Markers &markers, const LineList &lines)
{
    for (const auto &line : lines) {
        // A CR, a LF or a Ctrl-Z inside a line would, on the next read, end the line or the whole
        // text early; a closing marker would end the section there, and the next save would push
        // the lines after it out of the section.
        if (line.find_first_of("\r\n\x1a") != std::string::npos)
            throw KorvelError(
                "A line holds a carriage return, line feed or Ctrl-Z character, which "
                "would cut the patch short; nothing was written");
        if (isMarker(line, markers.end))
            throw KorvelError("The line \"" + line + "\" would end the section early; nothing was written");
    }
}

std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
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

void syncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // best effort: the rename itself has already happened
        ::close(fd);
    }
}

namespace {

// A patch that the user may not change is refused, for root too: root passes every access() test,
// so a patch with no write bit at all is refused by its bits.
void checkWritable(const std::string &path, const struct stat &st)
{
    if ((st.st_mode & 0222) == 0)
        throw InOutError(kFileAccessDenied);
    if (::access(path.c_str(), W_OK) != 0)
        raiseInOutFromErrno(errno);
}

} // namespace

// Looks at the patch's place: false when no file is there (it is created), raises for a folder, a
// device or a file the user may not change.
bool existingPatch(const std::string &path, struct stat &st)
{
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return false;
        raiseInOutFromErrno(errno);
    }
    if (!S_ISREG(st.st_mode))
        throw InOutError(kFileAccessDenied); // a folder or a device, never a patch
    checkWritable(path, st);
    return true;
}

namespace {

// Opens the patch and takes its lock, which every KoRvel save holds from its read to its rename.
// A patch renamed over while this waited for the lock is opened again. False when there is none.
bool openLocked(TextReader &reader, const std::string &path, struct stat &st)
{
    for (;;) {
        if (!existingPatch(path, st))
            return false;
        try {
            reader.open(path);
        } catch (const InOutError &error) {
            if (error.code() == kFileNotFound)
                continue; // renamed away or removed between the two looks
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
        if (::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
            checkWritable(path, st);
            return true;
        }
        reader.close();
    }
}

// ---- Temporary files

std::string newTempName(const std::string &folder)
{
    // One count for the whole process, so that saves on threads of their own never reach for the
    // same name.
    static std::atomic<unsigned long> nextNumber{0};
    return folder + "/" + std::string(kTempPrefix) + std::to_string(::getpid()) + "-" + std::to_string(nextNumber++)
        + std::string(kTempSuffix);
}

} // namespace

// The process id in a name of ours, or 0 for any other name.
long tempFileProcess(std::string_view name)
{
    if (name.size() <= kTempPrefix.size() + kTempSuffix.size() || name.substr(0, kTempPrefix.size()) != kTempPrefix
        || name.substr(name.size() - kTempSuffix.size()) != kTempSuffix)
        return 0;
    const std::string_view rest =
        name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - kTempSuffix.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 9 || dash + 1 == rest.size()
        || rest.find_first_not_of("0123456789-") != std::string_view::npos
        || rest.find('-', dash + 1) != std::string_view::npos)
        return 0;
    return std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
}

namespace {

// Removes, once a run for each folder, the temporary files that a process killed on the way left
// behind there: files of ours whose process no longer runs. Any other file is left alone.
void removeStaleTempFiles(const std::string &folder)
{
    static std::mutex mutex;
    static std::unordered_set<std::string> cleaned;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!cleaned.insert(folder).second)
            return;
    }
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return; // the save reports what is wrong with the folder
    while (const dirent *entry = ::readdir(dir)) {
        const long pid = tempFileProcess(entry->d_name);
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid())
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

// Creates a temporary file of this save's own in the folder, exclusively: a name that anything else
// holds is passed over for the next.
std::string createTempFile(TextWriter &writer, const std::string &folder)
{
    for (int attempt = 0;; ++attempt) {
        std::string name = newTempName(folder);
        try {
            writer.create(name, O_EXCL, 0666);
            return name;
        } catch (const InOutError &error) {
            if (error.code() != inOutCodeFromErrno(EEXIST) || attempt >= 1000)
                throw;
        }
    }
}

// The new file gets the patch's owner, group and permission bits.
void keepOwnerAndMode(int fd, const struct stat &patch)
{
    struct stat mine;
    if (::fstat(fd, &mine) != 0)
        raiseInOutFromErrno(errno);
    if ((mine.st_uid != patch.st_uid || mine.st_gid != patch.st_gid) && ::fchown(fd, patch.st_uid, patch.st_gid) != 0) {
        if (::geteuid() == 0)
            raiseInOutFromErrno(errno);
        // A user who may write someone else's patch (through its group) cannot give the new file
        // away; the group stays where the user belongs to it.
        if (::fchown(fd, static_cast<uid_t>(-1), patch.st_gid) != 0) {
            // nothing more can be kept
        }
    }
    if (::fchmod(fd, patch.st_mode & 07777) != 0)
        raiseInOutFromErrno(errno);
}

namespace {

// ---- Reading and writing the text

void writeBlock(
    TextWriter &writer, const Markers &markers, const LineList &lines, std::string_view lineEnd, bool endLastLine)
{
    writer.writeLine(markers.start, lineEnd);
    for (const auto &line : lines)
        writer.writeLine(line.empty() ? std::string_view(".") : std::string_view(line), lineEnd);
    writer.writeRaw(markers.end);
    if (endLastLine)
        writer.writeRaw(lineEnd);
}

} // namespace

// The lines of the first section, read from the reader's position on, and its place when asked;
// false when it has none (the reader then stands at the text's end).
bool readSectionLines(TextReader &reader, const Markers &markers, LineList &lines, SectionPlace *place)
{
    TextReader::Line marker;
    if (!reader.findLine(kMarkerLead, markers.maxLength(), markers.isStart(), marker))
        return false;
    std::string line;
    for (;;) {
        const std::uint64_t lineBegin = reader.position();
        if (!reader.readLine(line)) {
            // A section without an end marker runs to the text's end.
            if (place)
                *place = {marker.begin, reader.textEnd(), reader.textEndsWithLineEnd()};
            return true;
        }
        if (isMarker(line, markers.end)) {
            if (place)
                *place = {marker.begin, reader.position(), reader.position() > lineBegin + line.size()};
            return true;
        }
        lines.push_back(line);
    }
}

namespace {

// Writes the patch's new content: its bytes as they stand, every section of the name replaced by the
// lines (the first in its place, the others dropped), or the section appended at the end of the
// text; whatever follows a Ctrl-Z comes last. The reader has read the first section, at `first`, or
// stands at the text's end when there is none: the file is read once, the bytes around the
// sections copied as whole ranges. Returns the bytes of the old content that gave way.
ReplacedRange writeContent(
    TextReader &reader, TextWriter &writer, const Markers &markers, const LineList &lines, const SectionPlace *first)
{
    const int in = reader.fd();
    std::uint64_t keepFrom = 0;
    if (first) {
        writer.copyRange(in, 0, first->begin);
        writeBlock(writer, markers, lines, reader.lineEnd(), first->endsLine);
        keepFrom = first->end;
        // Any later section of the name is dropped, up to its closing marker or the text's end.
        TextReader::Line start;
        while (reader.findLine(kMarkerLead, markers.maxLength(), markers.isStart(), start)) {
            writer.copyRange(in, keepFrom, start.begin);
            TextReader::Line end;
            keepFrom =
                reader.findLine(kMarkerLead, markers.maxLength(), markers.isEnd(), end) ? end.end : reader.textEnd();
        }
    }
    // The text's end is known once the reader has reached it.
    reader.atTextEnd();
    const std::uint64_t textEnd = reader.textEnd();
    writer.copyRange(in, keepFrom, textEnd);
    if (!first) {
        if (textEnd > 0 && !reader.textEndsWithLineEnd())
            writer.writeRaw(reader.lineEnd());
        writeBlock(writer, markers, lines, reader.lineEnd(), true);
    }
    struct stat st;
    if (::fstat(in, &st) != 0)
        raiseInOutFromErrno(errno);
    writer.copyRange(in, textEnd, static_cast<std::uint64_t>(st.st_size));
    return first ? ReplacedRange{first->begin, keepFrom} : ReplacedRange{textEnd, textEnd};
}

} // namespace

void removeTempFile(PendingSave &save)
{
    if (!save.tempName.empty())
        ::unlink(save.tempName.c_str());
    save.tempName.clear();
}

// Writes the new content of the patch (if `exists`, open in the reader at its start, as `st` says) to
// a new temporary file, made durable when asked. Returns the section's new lines.
LineList prepareContent(TextReader &reader, TextWriter &writer, const Markers &markers, const SectionEdit &change,
    PendingSave &save, bool exists, const struct stat &st, bool durable)
{
    removeTempFile(save);
    LineList current;
    SectionPlace place;
    const bool found = exists && readSectionLines(reader, markers, current, &place);
    const LineList lines = change(current);
    checkLines(markers, lines);
    save.tempName = createTempFile(writer, save.folder);
    try {
        ReplacedRange replaced;
        if (exists) {
            keepOwnerAndMode(writer.fd(), st);
            replaced = writeContent(reader, writer, markers, lines, found ? &place : nullptr);
        } else {
            writeBlock(writer, markers, lines, "\r\n", true);
        }
        if (durable)
            writer.sync();
        struct stat temp;
        if (::fstat(writer.fd(), &temp) != 0)
            raiseInOutFromErrno(errno);
        save.device = temp.st_dev;
        writer.close(); // a batch makes it durable later, all files at once
        SaveRecord::finishTempFile(save.tempName, exists ? reader.fd() : -1, st, replaced,
            {save.keepTime, durable, save.recordChange ? &save.record : nullptr});
    } catch (...) {
        writer.discard();
        removeTempFile(save);
        throw;
    }
    save.exists = exists;
    if (exists)
        save.read = FileIdentity::of(st);
    return lines;
}

// Renames the prepared content over the patch, under the patch's lock and only while the patch is
// still the one the content was worked out from; otherwise works it out again from what the patch
// holds now. Raises when the patch keeps changing, or on any failure; the patch is then unchanged.
void placeUnderLock(
    TextReader &reader, TextWriter &writer, const Markers &markers, const SectionEdit &change, PendingSave &save)
{
    try {
        for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
            struct stat st;
            const bool exists = openLocked(reader, save.target, st);
            if (save.tempName.empty() || exists != save.exists || (exists && !(FileIdentity::of(st) == save.read)))
                prepareContent(reader, writer, markers, change, save, exists, st, true);
            bool placed;
            if (exists) {
                // Another program may write in place without the lock: it must not have done so since.
                struct stat now;
                placed = ::stat(save.target.c_str(), &now) == 0 && FileIdentity::of(now) == save.read;
                if (placed && save.beforeRename)
                    save.beforeRename(save);
                if (placed && ::rename(save.tempName.c_str(), save.target.c_str()) != 0)
                    raiseInOutFromErrno(errno);
            } else {
                // A patch that appeared meanwhile is never replaced unread.
                if (save.beforeRename)
                    save.beforeRename(save);
                placed =
                    ::renameat2(AT_FDCWD, save.tempName.c_str(), AT_FDCWD, save.target.c_str(), RENAME_NOREPLACE) == 0;
                if (!placed && (errno == EINVAL || errno == ENOSYS)) {
                    placed = ::link(save.tempName.c_str(), save.target.c_str()) == 0;
                    if (!placed && errno != EEXIST)
                        raiseInOutFromErrno(errno);
                    if (placed)
                        ::unlink(save.tempName.c_str());
                } else if (!placed && errno != EEXIST) {
                    raiseInOutFromErrno(errno);
                }
            }
            reader.close(); // lets the next save of this patch go on
            if (placed) {
                save.tempName.clear();
                return;
            }
        }
    } catch (...) {
        reader.discard();
        writer.discard();
        throw;
    }
    throw KorvelError(kChangedWhileSaving);
}

PendingSave pendingSave(const std::string &fileName)
{
    checkFileName(fileName);
    PendingSave save;
    save.fileName = fileName;
    save.target = resolveLink(fileName);
    save.folder = folderOf(save.target);
    removeStaleTempFiles(save.folder);
    return save;
}

} // namespace korvel
