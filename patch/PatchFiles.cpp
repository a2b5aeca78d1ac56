#include "PatchFiles.h"

#include "platform/io/InOutError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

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
    checkFileName(FFileName);
    checkSectionLines(*Lines);
    const std::string startMarker = "[" + SectionName + "]";
    const std::string endMarker = "[/" + SectionName + "]";

    const std::string target = resolveLink(FFileName);
    struct stat st;
    const bool exists = isRegularFile(target, &st);
    if (!exists && ::stat(target.c_str(), &st) == 0)
        throw InOutError(kFileAccessDenied); // a folder or a device, never a patch
    if (exists && ::access(target.c_str(), W_OK) != 0)
        raiseInOutFromErrno(errno);

    const std::string tempName = folderOf(target) + "/" + kTempFileName;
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
        auto writeNewSection = [&] {
            FWriter.writeLine(startMarker);
            for (const auto &line : *Lines)
                FWriter.writeLine(line.empty() ? std::string(".") : line);
            FWriter.writeLine(endMarker);
        };
        if (exists) {
            const TextReader::LineTest isSectionMarker = markerTest(startMarker, endMarker);
            FReader.open(target);
            bool inSection = false;
            bool found = false;
            std::string line;
            for (;;) {
                // A run of CR LF lines without markers comes out of the copy line by line exactly as
                // it stands, so it is copied whole, or dropped whole inside the section. The other
                // lines follow the rules one by one.
                const std::string_view plain = FReader.readPlainLines(kMarkerLead, isSectionMarker);
                if (!plain.empty()) {
                    if (!inSection)
                        FWriter.writeRaw(plain);
                    continue;
                }
                if (!FReader.readLine(line))
                    break;
                if (isMarker(line, startMarker)) {
                    if (!inSection) {
                        inSection = found = true;
                        writeNewSection();
                    }
                } else if (isMarker(line, endMarker)) {
                    inSection = false;
                } else if (!inSection) {
                    FWriter.writeLine(line);
                }
            }
            if (!found)
                writeNewSection();
            FReader.close();
            if (::fchmod(FWriter.fd(), st.st_mode & 07777) != 0)
                raiseInOutFromErrno(errno);
        } else {
            writeNewSection();
        }
        FWriter.sync();
        FWriter.close();
        if (::rename(tempName.c_str(), target.c_str()) != 0)
            raiseInOutFromErrno(errno);
    } catch (...) {
        // The patch has not been touched; only the temporary file goes.
        FReader.discard();
        FWriter.discard();
        ::unlink(tempName.c_str());
        throw;
    }
    syncFolder(folderOf(target));
}

} // namespace korvel
