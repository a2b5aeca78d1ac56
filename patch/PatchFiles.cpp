#include "PatchFiles.h"

#include "platform/io/InOutError.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace korvel {

namespace {

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A line is a marker only when it is the marker, letters a-z compared without regard to case.
bool isMarker(std::string_view line, const std::string &marker)
{
    if (line.size() != marker.size())
        return false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (upperAscii(line[i]) != upperAscii(marker[i]))
            return false;
    }
    return true;
}

bool isRegularFile(const std::string &path, struct stat *st = nullptr)
{
    struct stat local;
    struct stat *info = st ? st : &local;
    return !isInvalidFileName(path) && ::stat(path.c_str(), info) == 0 && S_ISREG(info->st_mode);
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
        raiseInOutFromErrno(errno);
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

// A CR or a Ctrl-Z inside a line would, on the next read, end the line or the whole text early, and
// the next write would then drop everything after it. Such lines are refused before anything is touched.
void checkSectionLines(const LineList &lines)
{
    for (const auto &line : lines) {
        if (line.find_first_of("\r\x1a") != std::string::npos)
            throw KorvelError("A line holds a carriage return or Ctrl-Z character, which would cut "
                              "the patch short; nothing was written");
    }
}

// Every marker begins with this byte: the reader asks markerTest() about the lines that do, and hands
// out the runs of other lines whole.
constexpr char kMarkerLead = '[';

TextReader::LineTest markerTest(const std::string &startMarker, const std::string &endMarker)
{
    return [&startMarker, &endMarker](std::string_view line) {
        return isMarker(line, startMarker) || isMarker(line, endMarker);
    };
}

// The file that a write of a patch goes to, as found before anything is written.
struct WriteTarget {
    std::string path; // symbolic links resolved
    bool exists = false;
    struct stat st {};
};

// Checks everything a write needs before it touches anything, in the order WriteSection reports it.
WriteTarget writeTarget(const std::string &fileName, const LineList &lines)
{
    checkFileName(fileName);
    checkSectionLines(lines);
    WriteTarget target;
    target.path = resolveLink(fileName);
    target.exists = isRegularFile(target.path, &target.st);
    if (!target.exists && ::stat(target.path.c_str(), &target.st) == 0)
        throw InOutError(kFileAccessDenied); // a folder or a device, never a patch
    if (target.exists && ::access(target.path.c_str(), W_OK) != 0)
        raiseInOutFromErrno(errno);
    return target;
}

// Writes the patch's new content through `writer` (created, still open): the old content with every
// section of the name replaced by the lines, or the section appended at the end; the section alone
// when the patch does not exist yet. An existing patch's permissions go to the new file.
void writeNewContent(TextReader &reader, TextWriter &writer, const WriteTarget &target,
                     const std::string &sectionName, const LineList &lines)
{
    const std::string startMarker = "[" + sectionName + "]";
    const std::string endMarker = "[/" + sectionName + "]";
    auto writeNewSection = [&] {
        writer.writeLine(startMarker);
        for (const auto &line : lines)
            writer.writeLine(line.empty() ? std::string(".") : line);
        writer.writeLine(endMarker);
    };
    if (!target.exists) {
        writeNewSection();
        return;
    }
    const TextReader::LineTest isSectionMarker = markerTest(startMarker, endMarker);
    reader.open(target.path);
    bool inSection = false;
    bool found = false;
    std::string line;
    for (;;) {
        // A run of CR LF lines without markers comes out of the copy line by line exactly as it
        // stands, so it is copied whole, or dropped whole inside the section. The other lines follow
        // the rules one by one.
        const std::string_view plain = reader.readPlainLines(kMarkerLead, isSectionMarker);
        if (!plain.empty()) {
            if (!inSection)
                writer.writeRaw(plain);
            continue;
        }
        if (!reader.readLine(line))
            break;
        if (isMarker(line, startMarker)) {
            if (!inSection) {
                inSection = found = true;
                writeNewSection();
            }
        } else if (isMarker(line, endMarker)) {
            inSection = false;
        } else if (!inSection) {
            writer.writeLine(line);
        }
    }
    if (!found)
        writeNewSection();
    reader.close();
    if (::fchmod(writer.fd(), target.st.st_mode & 07777) != 0)
        raiseInOutFromErrno(errno);
}

} // namespace

TPatchFile::TPatchFile(std::string FileName)
    : FFileName(std::move(FileName))
{
}

void TPatchFile::ReadSection(const std::string &SectionName, LineList *Lines)
{
    if (!Lines || !isRegularFile(FFileName))
        return;
    const std::string startMarker = "[" + SectionName + "]";
    const std::string endMarker = "[/" + SectionName + "]";

    const TextReader::LineTest isSectionMarker = markerTest(startMarker, endMarker);

    FReader.open(FFileName);
    Lines->clear();
    bool inSection = false;
    std::string line;
    for (;;) {
        // Up to the section, runs of lines without its markers are passed over whole.
        if (!inSection && !FReader.readPlainLines(kMarkerLead, isSectionMarker).empty())
            continue;
        if (!FReader.readLine(line))
            break;
        if (isMarker(line, startMarker)) {
            if (inSection)
                Lines->push_back(line);
            inSection = true;
        } else if (isMarker(line, endMarker)) {
            if (inSection)
                break;
        } else if (inSection) {
            Lines->push_back(line);
        }
    }
    FReader.close();
}

void TPatchFile::WriteSection(const std::string &SectionName, const LineList *Lines)
{
    if (!Lines)
        return;
    const WriteTarget target = writeTarget(FFileName, *Lines);
    const std::string tempName = folderOf(target.path) + "/" + kTempFileName;
    ::unlink(tempName.c_str());
    try {
        FWriter.create(tempName, O_EXCL, 0666);
    } catch (const InOutError &error) {
        // Something under the temporary name that could not be removed: never write through it.
        if (error.code() == inOutCodeFromErrno(EEXIST))
            throw InOutError(kFileAccessDenied);
        throw;
    }

    try {
        writeNewContent(FReader, FWriter, target, SectionName, *Lines);
        FWriter.sync();
        FWriter.close();
        if (::rename(tempName.c_str(), target.path.c_str()) != 0)
            raiseInOutFromErrno(errno);
    } catch (...) {
        // The patch has not been touched; only the temporary file goes.
        FReader.discard();
        FWriter.discard();
        ::unlink(tempName.c_str());
        throw;
    }
    syncFolder(folderOf(target.path));
}

namespace {

std::string extensionOf(const std::string &fileName)
{
    const auto slash = fileName.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return {};
    std::string extension = fileName.substr(dot);
    for (char &c : extension)
        c = upperAscii(c);
    return extension;
}

} // namespace

bool isPatchList(const std::string &fileName)
{
    return extensionOf(fileName) == ".PCHLIST";
}

bool hasPatchExtension(const std::string &fileName)
{
    return extensionOf(fileName) == ".PCH";
}

LineList stampedNotes(const LineList &Notes, const LineList &Stamp)
{
    // The box's text: the lines joined by line breaks; a line feed inside a line breaks it too.
    std::string text;
    for (std::size_t i = 0; i < Notes.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += Notes[i];
    }
    if (!Stamp.empty()) {
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        for (std::size_t i = 0; i < Stamp.size(); ++i) {
            if (i > 0)
                text += '\n';
            text += Stamp[i];
        }
    }
    LineList lines;
    if (text.empty())
        return lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.emplace_back(text, start);
            break;
        }
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    if (lines.size() > 1 && lines.back().empty())
        lines.pop_back();
    return lines;
}

TPatchBatch::TPatchBatch(std::string SectionName)
    : FSectionName(std::move(SectionName))
{
}

TPatchBatch::~TPatchBatch()
{
    for (const auto &entry : FEntries)
        ::unlink(entry.TempName.c_str());
}

void TPatchBatch::Check(const std::string &FileName, const LineList &Lines)
{
    const WriteTarget target = writeTarget(FileName, Lines);
    if (::access(folderOf(target.path).c_str(), W_OK | X_OK) != 0)
        raiseInOutFromErrno(errno);
}

std::string TPatchBatch::NewTempName(const std::string &Folder)
{
    // One count for the whole process, so that batches working side by side (on threads of their
    // own) do not reach for the same names.
    static std::atomic<unsigned long> nextNumber{0};
    return Folder + "/" + kTempFilePrefix + std::to_string(::getpid()) + "." + std::to_string(nextNumber++);
}

void TPatchBatch::RemoveStaleTempFiles(const std::string &Folder)
{
    if (!FFolders.insert(Folder).second)
        return;
    DIR *dir = ::opendir(Folder.c_str());
    if (!dir)
        return; // preparing the patch reports what is wrong with the folder
    const std::string prefix = kTempFilePrefix;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.substr(0, prefix.size()) != prefix)
            continue;
        // "<pid>.<number>", both decimal; anything else under the prefix is not ours to remove.
        const std::string_view rest = name.substr(prefix.size());
        const auto dot = rest.find('.');
        if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()
            || rest.find_first_not_of("0123456789.") != std::string_view::npos
            || rest.find('.', dot + 1) != std::string_view::npos || dot > 9)
            continue;
        const long pid = std::strtol(std::string(rest.substr(0, dot)).c_str(), nullptr, 10);
        // A running process's files stay, ours included (a batch before this one in this run
        // removed its own already).
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

void TPatchBatch::Prepare(const std::string &FileName, const LineList &Lines)
{
    const WriteTarget target = writeTarget(FileName, Lines);
    if (target.exists && FFiles.count({target.st.st_dev, target.st.st_ino}))
        throw KorvelError("The patch is already part of this batch");
    Entry entry;
    entry.FileName = FileName;
    entry.Target = target.path;
    entry.Folder = folderOf(target.path);
    RemoveStaleTempFiles(entry.Folder);

    // A name that some other file holds (a left-over of a process that still runs, or someone
    // else's) is passed over for the next number.
    for (int attempt = 0;; ++attempt) {
        entry.TempName = NewTempName(entry.Folder);
        try {
            FWriter.create(entry.TempName, O_EXCL, 0666);
            break;
        } catch (const InOutError &error) {
            if (error.code() != inOutCodeFromErrno(EEXIST))
                throw;
            if (attempt >= 100)
                throw InOutError(kFileAccessDenied);
        }
    }
    try {
        writeNewContent(FReader, FWriter, target, FSectionName, Lines);
        FWriter.close(); // hands the buffer to the system; Commit() makes it durable
        struct stat st;
        if (::stat(entry.TempName.c_str(), &st) != 0)
            raiseInOutFromErrno(errno);
        entry.Device = st.st_dev;
    } catch (...) {
        FReader.discard();
        FWriter.discard();
        ::unlink(entry.TempName.c_str());
        throw;
    }
    if (target.exists)
        FFiles.insert({target.st.st_dev, target.st.st_ino});
    FEntries.push_back(std::move(entry));
}

std::vector<TPatchBatch::Failure> TPatchBatch::Commit(const std::function<void(std::size_t, std::size_t)> &Progress)
{
    std::vector<Failure> failures;
    auto fail = [&](Entry &entry, const std::string &message) {
        entry.Failed = true;
        ::unlink(entry.TempName.c_str());
        failures.push_back({entry.FileName, message});
    };

    // 1. Every temporary file on disk: one syncfs() for each file system holding some; where it fails,
    //    each file of that file system on its own, so that a failure is laid at the right patch.
    std::map<dev_t, std::vector<Entry *>> byDevice;
    for (auto &entry : FEntries)
        byDevice[entry.Device].push_back(&entry);
    for (auto &[device, entries] : byDevice) {
        bool synced = false;
        const int folder = ::open(entries.front()->Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            synced = ::syncfs(folder) == 0;
            ::close(folder);
        }
        if (synced)
            continue;
        for (Entry *entry : entries) {
            const int fd = ::open(entry->TempName.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fdatasync(fd) != 0) {
                const int err = errno;
                if (fd >= 0)
                    ::close(fd);
                fail(*entry, inOutMessage(inOutCodeFromErrno(err)));
                continue;
            }
            ::close(fd);
        }
    }

    // 2. Only now each new content takes its patch's place.
    std::size_t done = 0;
    std::vector<std::string> folders;
    std::unordered_set<std::string> seenFolders;
    for (auto &entry : FEntries) {
        if (!entry.Failed) {
            if (::rename(entry.TempName.c_str(), entry.Target.c_str()) != 0)
                fail(entry, inOutMessage(inOutCodeFromErrno(errno)));
            else if (seenFolders.insert(entry.Folder).second)
                folders.push_back(entry.Folder);
        }
        if (Progress)
            Progress(++done, FEntries.size());
    }
    FEntries.clear();
    FFiles.clear();

    // 3. The renames on disk, one flush for each folder.
    for (const auto &folder : folders)
        syncFolder(folder);
    return failures;
}

} // namespace korvel
