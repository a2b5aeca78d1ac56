#include "Starter.h"

#include "core/editor/StarterPlatform.h"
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

const char *const kPathSeparators = "/";

namespace {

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

const char *const kBadFormatHint = " (a Windows program needs Wine)";

bool startsThroughWine(const std::string &program)
{
    return isWindowsExecutable(program);
}

int WinExec(const std::string &commandLine)
{
    const ResolvedCommand command = resolveCommandLine(commandLine);
    if (!command.found)
        return command.failure;

    std::vector<std::string> argv;
    if (startsThroughWine(command.program)) {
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
