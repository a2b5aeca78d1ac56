// FakeEditor.exe: a Windows program that stands in for the Nord Modular Editor. It writes the command
// line it was started with, as Windows gave it, to the file that the environment variable
// KORVEL_FAKE_EDITOR_LOG names, in UTF-8: the whole line, then each argument as CommandLineToArgvW
// splits it, every one followed by a line feed. The file appears whole (written aside, then renamed),
// so that a test waiting for it never reads half of it.
//
// It is built with the Win32 calls alone and linked statically, so that a copy runs from any folder.

#include <windows.h>

#include <shellapi.h>

namespace {

// Appends `text` to `out` (of `size` bytes, `used` so far) in UTF-8, then a line feed.
bool appendLine(const wchar_t *text, char *out, int size, int &used)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out + used, size - used, nullptr, nullptr);
    if (n <= 0)
        return false;
    used += n - 1;
    if (used >= size)
        return false;
    out[used++] = '\n';
    return true;
}

} // namespace

int main()
{
    wchar_t log[4096];
    const DWORD logLength = GetEnvironmentVariableW(L"KORVEL_FAKE_EDITOR_LOG", log, 4096 - 8);
    if (logLength == 0 || logLength >= 4096 - 8)
        return 2;
    wchar_t aside[4096];
    lstrcpyW(aside, log);
    lstrcatW(aside, L".part");

    static char text[1 << 16];
    int used = 0;
    const wchar_t *line = GetCommandLineW();
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(line, &argc);
    if (!argv || !appendLine(line, text, sizeof text, used))
        return 3;
    for (int i = 0; i < argc; ++i)
        if (!appendLine(argv[i], text, sizeof text, used))
            return 3;
    LocalFree(argv);

    const HANDLE file = CreateFileW(aside, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 4;
    DWORD written = 0;
    const bool ok = WriteFile(file, text, static_cast<DWORD>(used), &written, nullptr) && written == DWORD(used);
    CloseHandle(file);
    if (!ok || !MoveFileExW(aside, log, MOVEFILE_REPLACE_EXISTING))
        return 5;
    return 0;
}
