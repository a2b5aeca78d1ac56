#include "Starter.h"

#include "core/editor/StarterPlatform.h"
#include "core/io/FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

int startCodeFromErrno(int err)
{
    switch (err) {
    case ENOENT: return kStartFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return kStartPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return kStartAccessDenied;
    case ENOEXEC:
    case ELIBBAD:
    case EINVAL: return kStartBadFormat;
    default: return kStartOutOfResources;
    }
}

bool isExistingNonFolder(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {

// Why a program named with a "/" cannot be started, as the start reports it.
int failureFor(const std::string &name)
{
    if (name.find_first_of(kPathSeparators) == std::string::npos)
        return kStartFileNotFound;
    struct stat st;
    if (::stat(name.c_str(), &st) == 0)
        return kStartAccessDenied; // a folder
    const int err = errno;
    if (err != ENOENT)
        return startCodeFromErrno(err);
    // A missing file in a folder that is there, or a folder on the way that is missing.
    const auto slash = name.find_last_of(kPathSeparators);
    const std::string folder = slash == 0 ? std::string("/") : name.substr(0, slash);
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kStartFileNotFound : kStartPathNotFound;
}

// The file a program name stands for: a name with a "/" as it is, a bare name from PATH.
std::string locate(const std::string &name)
{
    if (name.find_first_of(kPathSeparators) == std::string::npos)
        return findOnPath(name);
    return isExistingNonFolder(name) ? name : std::string();
}

} // namespace

namespace {

// Appends the run of backslashes at text[i] to `argument` as a Windows command line reads it: before
// a quote each pair stands for one backslash and an odd one escapes the quote, which is taken too;
// elsewhere every backslash stands for itself. Returns the position after what was taken.
std::size_t takeBackslashes(std::string_view text, std::size_t i, std::string &argument)
{
    const std::size_t n = text.size();
    std::size_t end = i;
    while (end < n && text[end] == '\\')
        ++end;
    const std::size_t count = end - i;
    if (end < n && text[end] == '"') {
        argument.append(count / 2, '\\');
        if (count % 2 == 1) {
            argument += '"';
            ++end; // the escaped quote is taken
        }
    } else {
        argument.append(count, '\\');
    }
    return end;
}

// Reads the argument that starts at text[i], up to the first blank outside quotes (or the end), and
// leaves `i` after it. Inside quotes, two quotes stand for one.
std::string readArgument(std::string_view text, std::size_t &i)
{
    const std::size_t n = text.size();
    std::string argument;
    bool quoted = false;
    while (i < n && (quoted || !isBlank(text[i]))) {
        const char c = text[i];
        if (c == '\\') {
            i = takeBackslashes(text, i, argument);
        } else if (c == '"') {
            if (quoted && i + 1 < n && text[i + 1] == '"') {
                argument += '"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else {
            argument += c;
            ++i;
        }
    }
    return argument;
}

} // namespace

std::vector<std::string> splitArguments(std::string_view text)
{
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (true) {
        while (i < n && isBlank(text[i]))
            ++i;
        if (i == n)
            break;
        arguments.push_back(readArgument(text, i));
    }
    return arguments;
}

std::string escapeForQuotes(std::string_view argument)
{
    std::string escaped;
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            escaped.append(backslashes * 2 + 1, '\\');
        } else {
            escaped.append(backslashes, '\\');
        }
        escaped += c;
        backslashes = 0;
    }
    // These stand in front of the closing quote.
    escaped.append(backslashes * 2, '\\');
    return escaped;
}

std::string quoteArgument(std::string_view argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos)
        return std::string(argument);
    return '"' + escapeForQuotes(argument) + '"';
}

namespace {

// The command of a line that starts with a quote: the program is what the quotes enclose, named
// with its folder or found on PATH; the arguments follow the first blank after the closing quote.
ResolvedCommand resolveQuotedProgram(std::string_view line)
{
    ResolvedCommand command;
    const std::size_t close = line.find('"', 1);
    const std::string name(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    // Whatever touches the closing quote still belongs to the program's token.
    const std::size_t rest = close == std::string_view::npos ? line.size() : line.find_first_of(" \t", close + 1);
    if (name.empty())
        return command;
    std::string program = name.find_first_of(kPathSeparators) == std::string::npos ? findOnPath(name) : name;
    struct stat st;
    if (program.empty() || ::stat(program.c_str(), &st) != 0) {
        command.failure = failureFor(name);
        return command;
    }
    command.found = true;
    command.program = std::move(program);
    if (rest != std::string_view::npos)
        command.arguments = splitArguments(line.substr(rest));
    return command;
}

// The command of a line without quotes around its program: the shortest start of the line, up to
// the first blank of a run of blanks or the whole line, that names a program.
ResolvedCommand resolveUnquotedProgram(std::string_view line)
{
    ResolvedCommand command;
    std::size_t end = 0;
    while (true) {
        end = line.find_first_of(" \t", end);
        const std::string candidate(line.substr(0, end));
        std::string program = locate(candidate);
        if (!program.empty()) {
            command.found = true;
            command.program = std::move(program);
            if (end != std::string_view::npos)
                command.arguments = splitArguments(line.substr(end));
            return command;
        }
        if (end == std::string_view::npos)
            break;
        while (end < line.size() && isBlank(line[end]))
            ++end;
    }
    command.failure = failureFor(std::string(line.substr(0, line.find_first_of(" \t"))));
    return command;
}

} // namespace

ResolvedCommand resolveCommandLine(std::string_view commandLine)
{
    const std::string_view line = commandLine.substr(0, commandLine.find('\0'));
    // A line that begins with a blank has an empty program name. Skipping the blank would make the
    // parameter the program: with no editor set, the patch itself would be started.
    if (line.empty() || isBlank(line.front()))
        return ResolvedCommand();
    return line.front() == '"' ? resolveQuotedProgram(line) : resolveUnquotedProgram(line);
}

bool isWindowsExecutable(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.isOpen())
        return false;
    char mark[2] = {};
    ssize_t n;
    do {
        n = ::read(fd.get(), mark, sizeof mark);
    } while (n < 0 && errno == EINTR);
    return n == 2 && mark[0] == 'M' && mark[1] == 'Z';
}

std::string windowsPathForm(const std::string &absolutePath)
{
    std::string windows = "Z:" + absolutePath;
    for (char &c : windows) {
        if (c == '/')
            c = '\\';
    }
    return windows;
}

} // namespace korvel
