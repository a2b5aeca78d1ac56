/*
 * Queries the Windows version API on a copy of the file's version block. Results start as
 * "Unknown", so an early return or a failed query leaves that default. The running program's path
 * takes the same route.
 */
#include "VersionStrings.h"

#include "core/io/Windows1252.h"
#include "core/io/windows/WideText.h"

#include <windows.h>

#include <vector>

namespace korvel {

VersionStrings readVersionStrings(const std::string &executableFile)
{
    VersionStrings strings = unknownVersionStrings();
    std::wstring file;
    if (!windows::widen(executableFile, file))
        return strings;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0)
        return strings;
    std::vector<char> block(size, '\0');
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data()))
        return strings;
    for (std::size_t i = 0; i < kVersionStringCount; ++i) {
        std::wstring subBlock;
        windows::widen(std::string(kVersionStringTable) + kVersionStringKeys[i], subBlock);
        void *value = nullptr;
        UINT length = 0;
        // On success value points into block, so block must outlive the copy into text.
        if (!VerQueryValueW(block.data(), subBlock.c_str(), &value, &length))
            continue;
        // The length counts the closing NUL when there is one; an entry present but empty is "".
        std::wstring text(static_cast<const wchar_t *>(value), length);
        text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
        // The text passes through UTF-8 on its way to the code page.
        strings[i] = utf8ToWindows1252(windows::narrow(text));
    }
    return strings;
}

VersionStrings readOwnVersionStrings()
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0)
            return unknownVersionStrings();
        // A path that does not fit is cut and n equals the buffer size, so only a smaller n proves
        // it whole; otherwise the buffer doubles, from 260 to 520 characters and on.
        if (n < name.size()) {
            name.resize(n);
            break;
        }
        name.resize(name.size() * 2);
    }
    return readVersionStrings(windows::narrow(name));
}

} // namespace korvel
