/*
 * Gives the fuzz targets their common ground: inputs cut into parts, files in one scratch folder
 * per process, readable failure texts, and a plain model of patch files to hold the real reader
 * and writer against. The model splits the text into lines kept as offsets, and both reading and
 * rewriting a section work on those offsets through the same marker search. A failed file
 * operation or a broken check prints to stderr and aborts, so the fuzzer sees a crash. The scratch
 * folder is made on first use and removed at normal exit.
 */
#include "FuzzSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace korvel::fuzz {

namespace {

// Reads errno, so call it directly after the call that failed. abort() skips the atexit handlers,
// which leaves the scratch folder on disk.
[[noreturn]] void systemFailed(const char *what, const std::string &path)
{
    std::fprintf(stderr, "fuzz support: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    std::abort();
}

// Takes null and empty paths because getenv gives null for an unset variable. Making entries in a
// folder needs both write and search permission.
bool writableFolder(const char *path)
{
    struct stat st;
    return path && *path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) && ::access(path, W_OK | X_OK) == 0;
}

int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    // Anything but zero would stop the walk, so an entry that cannot be removed does not keep the
    // others.
    return 0;
}

// FTW_DEPTH visits the contents before their folder, which can only be removed once empty;
// FTW_PHYS removes a link itself and does not follow it.
void removeScratchFolder()
{
    ::nftw(scratchFolder().c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

char folded(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// Empty parts are kept: n separators give n + 1 parts, and an empty input gives one empty part, so
// parts[0] always exists.
std::vector<std::string> splitParts(std::string_view input)
{
    std::vector<std::string> parts;
    for (;;) {
        const auto cut = input.find(kPartSeparator);
        parts.emplace_back(input.substr(0, cut));
        if (cut == std::string_view::npos)
            return parts;
        input.remove_prefix(cut + kPartSeparator.size());
    }
}

const std::string &scratchFolder()
{
    static const std::string folder = [] {
        const char *base = std::getenv("KORVEL_FUZZ_TMPDIR");
        if (!writableFolder(base))
            base = writableFolder("/dev/shm") ? "/dev/shm" : std::getenv("TMPDIR");
        if (!writableFolder(base))
            base = "/tmp";
        // mkdtemp writes the final name over the X's in place, hence a string of its own.
        std::string pattern = std::string(base) + "/korvel-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            systemFailed("cannot make a folder in", base);
        return pattern;
    }();
    // Registered after the folder string is built: exit runs in reverse order, so the handler
    // still finds the string alive.
    static const bool cleanedAtExit = std::atexit(removeScratchFolder) == 0;
    (void)cleanedAtExit;
    return folder;
}

std::string scratchPath(std::string_view name)
{
    return scratchFolder() + "/" + std::string(name);
}

std::vector<std::string> strayFiles(const std::vector<std::string> &expected)
{
    std::vector<std::string> stray;
    DIR *dir = ::opendir(scratchFolder().c_str());
    if (!dir)
        systemFailed("cannot list", scratchFolder());
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && std::find(expected.begin(), expected.end(), name) == expected.end())
            stray.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting keeps failure texts the same from run to run.
    std::sort(stray.begin(), stray.end());
    return stray;
}

void writeFile(const std::string &path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        systemFailed("cannot create", path);
    // write may take fewer bytes than it was given, so the loop goes on from where it stopped.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            systemFailed("cannot write", path);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::string readFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        systemFailed("cannot open", path);
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0)
            systemFailed("cannot read", path);
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

void removeFile(const std::string &path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        systemFailed("cannot remove", path);
}

// Keeps different bytes apart in the output: a line feed becomes \x0A, while a backslash in the
// input is doubled.
std::string shown(std::string_view bytes)
{
    std::string text = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text + "\"";
}

std::string shown(const std::vector<std::string> &lines)
{
    std::string text = "{";
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? ", " : "") + shown(lines[i]);
    return text + "}";
}

void failed(const char *file, int line, const char *condition, const std::string &details)
{
    std::fprintf(
        stderr, "\n==== KoRvel invariant broken at %s:%d\n     %s\n%s\n", file, line, condition, details.c_str());
    std::fflush(stderr);
    std::abort();
}

// ---- Patch files as plain code

bool readsAs(std::string_view line, std::string_view marker)
{
    // The sizes must be compared first, since std::equal reads as many bytes from the marker as
    // the line has.
    return line.size() == marker.size()
        && std::equal(line.begin(), line.end(), marker.begin(), [](char a, char b) { return folded(a) == folded(b); });
}

// CR LF, a lone CR and a lone LF each end a line. "a\r\nb\rc" gives begin, contentEnd, end of
// 0,1,3 then 3,4,5 then 5,6,6; only a last line without a break has end equal to contentEnd. A
// final break adds no empty line after it.
std::vector<PlainLine> plainLines(std::string_view text)
{
    std::vector<PlainLine> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        PlainLine line;
        line.begin = pos;
        while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n')
            ++pos;
        line.contentEnd = pos;
        if (pos < text.size())
            pos += text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
        line.end = pos;
        lines.push_back(line);
    }
    return lines;
}

PlainPatch::PlainPatch(std::string_view patchBytes)
    : bytes(patchBytes)
    , text(patchBytes.substr(0, patchBytes.find('\x1a')))
    , lines(plainLines(text))
    , lineEnd("\r\n")
{
    // The first line break found decides for the whole patch, even if later ones differ; a text
    // without any keeps CR LF.
    for (const PlainLine &l : lines) {
        if (l.end > l.contentEnd) {
            lineEnd = text.substr(l.contentEnd, l.end - l.contentEnd);
            break;
        }
    }
}

std::string_view PlainPatch::line(std::size_t i) const
{
    return text.substr(lines[i].begin, lines[i].contentEnd - lines[i].begin);
}

// Returns lines.size() when no line matches, which callers test as "not found".
std::size_t PlainPatch::find(std::string_view marker, std::size_t from) const
{
    while (from < lines.size() && !readsAs(line(from), marker))
        ++from;
    return from;
}

// Reads the first section of that name only; content is cleared even when there is none. Without
// an end marker the section runs to the end of the text, or, with toNextHeader, to the next
// bracketed line: after [A], the lines x, [B], y give all three, or x alone.
bool PlainPatch::section(const std::string &name, std::vector<std::string> &content, bool toNextHeader) const
{
    content.clear();
    std::size_t i = find("[" + name + "]", 0);
    if (i == lines.size())
        return false;
    const auto isHeader = [](std::string_view l) { return l.size() >= 2 && l.front() == '[' && l.back() == ']'; };
    for (++i; i < lines.size() && !readsAs(line(i), "[/" + name + "]") && !(toNextHeader && isHeader(line(i))); ++i)
        content.emplace_back(line(i));
    return true;
}

std::string PlainPatch::written(const std::string &name, const std::vector<std::string> &content) const
{
    const std::string start = "[" + name + "]";
    const std::string end = "[/" + name + "]";
    const bool textEndsLine = !text.empty() && (text.back() == '\r' || text.back() == '\n');
    auto block = [&](bool endLastLine) {
        std::string out = start + std::string(lineEnd);
        for (const std::string &l : content)
            out += (l.empty() ? std::string(".") : l) + std::string(lineEnd);
        return out + end + (endLastLine ? std::string(lineEnd) : std::string());
    };

    std::string out;
    std::size_t keepFrom = 0;
    bool found = false;
    for (std::size_t i = find(start, 0); i < lines.size(); i = find(start, i)) {
        out += text.substr(keepFrom, lines[i].begin - keepFrom);
        const std::size_t close = find(end, i + 1);
        const bool closed = close < lines.size();
        // The block ends in a break only if what it replaces did, so a patch that stopped right
        // after its end marker still does.
        if (!found)
            out += block(closed ? lines[close].end > lines[close].contentEnd : textEndsLine);
        found = true;
        keepFrom = closed ? lines[close].end : text.size();
        i = closed ? close + 1 : lines.size();
    }
    out += text.substr(keepFrom);
    if (!found) {
        // Without this break the start marker would join the unfinished last line and no longer be
        // found.
        if (!text.empty() && !textEndsLine)
            out += lineEnd;
        out += block(true);
    }
    // The bytes from the first \x1A on are no part of the text and go back unchanged.
    return out + std::string(bytes.substr(text.size()));
}

} // namespace korvel::fuzz
