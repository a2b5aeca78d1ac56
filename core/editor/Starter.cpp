#include "Starter.h"

#include "core/io/FileDescriptor.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The start code for a failed system call on the way to the program.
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

// Why a program named with a "/" cannot be started, as the start reports it.
int failureFor(const std::string &name)
{
    if (name.find('/') == std::string::npos)
        return kStartFileNotFound;
    struct stat st;
    if (::stat(name.c_str(), &st) == 0)
        return kStartAccessDenied; // a folder
    const int err = errno;
    if (err != ENOENT)
        return startCodeFromErrno(err);
    // A missing file in a folder that is there, or a folder on the way that is missing.
    const auto slash = name.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : name.substr(0, slash);
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kStartFileNotFound : kStartPathNotFound;
}

// The file a program name stands for: a name with a "/" as it is, a bare name from PATH.
std::string locate(const std::string &name)
{
    if (name.find('/') == std::string::npos)
        return findOnPath(name);
    return isExistingNonFolder(name) ? name : std::string();
}

// Hands an errno to the starting process through the report pipe. Runs between fork and exec.
void reportErrno(int fd, int err)
{
    const char *bytes = reinterpret_cast<const char *>(&err);
    std::size_t written = 0;
    while (written < sizeof err) {
        const ssize_t n = ::write(fd, bytes + written, sizeof err - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            return;
    }
}

// Readies the new process for the program: default signal handling, nothing blocked, /dev/null as
// standard input, and every descriptor above the standard three closed on exec. Only calls that are
// safe after a fork of a process with threads.
void prepareProgramProcess(int devNull, long maxFd)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault;
    std::memset(&byDefault, 0, sizeof byDefault);
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &byDefault, nullptr); // fails harmlessly for SIGKILL, SIGSTOP and the like

    if (devNull == STDIN_FILENO)
        ::fcntl(STDIN_FILENO, F_SETFD, 0);
    else if (devNull > STDIN_FILENO)
        ::dup2(devNull, STDIN_FILENO);

    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (long fd = STDERR_FILENO + 1; fd < maxFd; ++fd)
            ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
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
    std::string program = name.find('/') == std::string::npos ? findOnPath(name) : name;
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

std::string findOnPath(const std::string &name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return {};
    std::string path;
    if (const char *variable = std::getenv("PATH")) {
        path = variable;
    } else {
        path.resize(::confstr(_CS_PATH, nullptr, 0));
        ::confstr(_CS_PATH, path.data(), path.size());
        path.resize(std::strlen(path.c_str()));
    }
    // Only absolute folders count: an empty or relative entry would mean the current folder, which is
    // the folder of patches being browsed.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string folder = path.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/') {
            std::string file = folder;
            if (folder.back() != '/')
                file += '/';
            file += name;
            if (isExistingNonFolder(file) && ::access(file.c_str(), X_OK) == 0)
                return file;
        }
        start = end + 1;
    }
    return {};
}

int startDetached(const std::vector<std::string> &argv)
{
    if (argv.empty() || argv.front().empty())
        return kStartFileNotFound;

    // All that the new processes need is made before the fork: after it only calls that are safe in
    // the child of a process with threads.
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &argument : argv)
        args.push_back(const_cast<char *>(argument.c_str()));
    args.push_back(nullptr);
    const long maxFd = ::sysconf(_SC_OPEN_MAX);
    FileDescriptor devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));

    // The report pipe closes on exec: end of file means the program runs, an errno means it did not.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return startCodeFromErrno(errno);
    const FileDescriptor reportIn(report[0]);
    FileDescriptor reportOut(report[1]);

    // Two forks: the middle process ends at once and is reaped here, so the program becomes a child
    // of the system's reaper, is never waited for by us and leaves no zombie behind.
    const pid_t middle = ::fork();
    if (middle < 0)
        return startCodeFromErrno(errno);
    if (middle == 0) {
        // A plain close: the child of a process with threads frees no memory, and leaves by _exit.
        ::close(reportIn.get());
        ::setsid(); // away from our terminal's signals
        const pid_t program = ::fork();
        if (program < 0) {
            reportErrno(reportOut.get(), errno);
            ::_exit(1);
        }
        if (program > 0)
            ::_exit(0);
        prepareProgramProcess(devNull.get(), maxFd);
        ::execve(args[0], args.data(), environ);
        reportErrno(reportOut.get(), errno);
        ::_exit(127);
    }

    reportOut.reset();
    devNull.reset();
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(middle, &status, 0);
    } while (waited < 0 && errno == EINTR);
    const bool middleDone = waited != middle || (WIFEXITED(status) && WEXITSTATUS(status) == 0);

    int err = 0;
    std::size_t got = 0;
    while (got < sizeof err) {
        const ssize_t n = ::read(reportIn.get(), reinterpret_cast<char *>(&err) + got, sizeof err - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    if (got == sizeof err)
        return startCodeFromErrno(err);
    // No report and a middle process that did not finish its work: nothing was started.
    return middleDone ? kStartSucceeded : kStartOutOfResources;
}

int WinExec(const std::string &commandLine)
{
    const ResolvedCommand command = resolveCommandLine(commandLine);
    if (!command.found)
        return command.failure;

    std::vector<std::string> argv;
    if (isWindowsExecutable(command.program)) {
        const std::string wine = findOnPath("wine");
        if (wine.empty())
            return kStartBadFormat;
        argv = {wine, command.program};
        // A Windows program cannot open "/home/…": a path to an existing file (the patch) goes in the
        // form it knows. Switches such as "/A" name no file and stay as they are.
        for (const std::string &argument : command.arguments) {
            const bool isFilePath = !argument.empty() && argument.front() == '/' && isExistingNonFolder(argument);
            argv.push_back(isFilePath ? windowsPathForm(argument) : argument);
        }
    } else {
        argv.push_back(command.program);
        argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
    }
    return startDetached(argv);
}

} // namespace korvel
