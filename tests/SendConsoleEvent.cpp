// SendConsoleEvent PID c|break: what a user's Ctrl-C or Ctrl-Break in the console of a running
// Windows program is, for the suites that stop one. A Windows program gets no signal from another
// process; it gets the console's events. This small program leaves its own console, joins the
// program's, and raises the event there for every process on it but itself. The program must have a
// console of its own (testsupport::ownConsole), or the event would reach its parent as well.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

BOOL WINAPI ignoreEvent(DWORD)
{
    return TRUE;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || (std::strcmp(argv[2], "c") != 0 && std::strcmp(argv[2], "break") != 0)) {
        std::fprintf(stderr, "usage: SendConsoleEvent PID c|break\n");
        return 2;
    }
    const auto pid = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
    const DWORD event = std::strcmp(argv[2], "c") == 0 ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
    FreeConsole();
    if (!AttachConsole(pid)) {
        std::fprintf(stderr, "SendConsoleEvent: cannot join the console of %lu (error %lu)\n", pid, GetLastError());
        return 1;
    }
    SetConsoleCtrlHandler(ignoreEvent, TRUE);
    const bool sent = GenerateConsoleCtrlEvent(event, 0) != 0;
    const DWORD error = GetLastError();
    // Raised, the event is the console's to deliver: this program may leave it at once.
    FreeConsole();
    if (!sent) {
        std::fprintf(stderr, "SendConsoleEvent: no event raised (error %lu)\n", error);
        return 1;
    }
    return 0;
}
