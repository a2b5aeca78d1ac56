#include "Starter.h"

#include "core/editor/StarterPlatform.h"
#include "core/io/windows/WideText.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>

namespace korvel {

const char *const kPathSeparators = "/\\:";

namespace {

int startCodeFromWindows(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return kStartFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return kStartPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return kStartAccessDenied;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_EXE_MARKED_INVALID: return kStartBadFormat;
    default: return kStartOutOfResources;
    }
}

bool isAbsoluteFolder(const std::string &folder)
{
    return (folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/'))
        || folder.rfind("\\\\", 0) == 0;
}

// A path as Windows writes it: backslashes between the names.
std::string withBackslashes(std::string path)
{
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Whether an argument is a path that the editor must get in the Windows form: one that names an
// existing file, or one that begins with a drive ("C:/") or with a server's share ("//server"), as
// the patch's path does also once the patch is gone. A switch such as "/A" is neither.
bool isPathArgument(const std::string &argument)
{
    const bool drive = argument.size() >= 3 && std::isalpha(static_cast<unsigned char>(argument[0]))
        && argument[1] == ':' && (argument[2] == '/' || argument[2] == '\\');
    const bool share = argument.size() >= 3 && (argument[0] == '/' || argument[0] == '\\')
        && (argument[1] == '/' || argument[1] == '\\');
    return drive || share || isExistingNonFolder(argument);
}

} // namespace

std::string findOnPath(const std::string &name)
{
    if (name.empty() || name.find_first_of(kPathSeparators) != std::string::npos)
        return {};
    const char *variable = std::getenv("PATH");
    const std::string path = variable ? variable : "";
    // A name without an extension is a program's ".exe", as CreateProcess adds it. Only absolute
    // folders count: the current folder is the folder of patches being browsed.
    const std::string file = name.find('.') == std::string::npos ? name + ".exe" : name;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(';', start);
        if (end == std::string::npos)
            end = path.size();
        std::string folder = path.substr(start, end - start);
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
            folder = folder.substr(1, folder.size() - 2);
        if (isAbsoluteFolder(folder)) {
            const std::string candidate = folder + (folder.back() == '\\' || folder.back() == '/' ? "" : "\\") + file;
            if (isExistingNonFolder(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

int startDetached(const std::vector<std::string> &argv)
{
    if (argv.empty() || argv.front().empty())
        return kStartFileNotFound;
    // The program's own name opens its line as Windows writes it, for a program that finds its
    // folder from it.
    const std::string programPath = withBackslashes(argv.front());
    std::string line = quoteArgument(programPath);
    for (std::size_t i = 1; i < argv.size(); ++i)
        line += " " + quoteArgument(argv[i]);
    std::wstring program;
    std::wstring commandLine;
    if (!windows::widen(programPath, program) || !windows::widen(line, commandLine))
        return kStartFileNotFound;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handle of ours reaches the program, and it has a process group of its own, away from our
    // console's Ctrl-C; its handles are closed at once, so nothing waits for it.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
            CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process))
        return startCodeFromWindows(GetLastError());
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return kStartSucceeded;
}

const char *const kBadFormatHint = "";

bool startsThroughWine(const std::string &)
{
    return false;
}

int WinExec(const std::string &commandLine)
{
    const ResolvedCommand command = resolveCommandLine(commandLine);
    if (!command.found)
        return command.failure;
    std::vector<std::string> argv{command.program};
    // The patch goes to the editor as Windows writes its path; switches such as "/A" stay as they are.
    for (const std::string &argument : command.arguments)
        argv.push_back(isPathArgument(argument) ? withBackslashes(argument) : argument);
    return startDetached(argv);
}

} // namespace korvel
