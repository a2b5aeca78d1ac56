#include "FolderPath.h"

#include "core/io/InOutError.h"
#include "core/io/windows/WideText.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace korvel {

std::string pathRoot(const std::string &path)
{
    const auto isSlash = [](char c) { return c == '/' || c == '\\'; };
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        return path.substr(0, 2) + "/";
    if (path.size() >= 2 && isSlash(path[0]) && isSlash(path[1])) {
        // "//server/share/": both names belong to the root.
        std::size_t end = path.find_first_of("/\\", 2);
        end = end == std::string::npos ? path.size() : path.find_first_of("/\\", end + 1);
        return "//" + path.substr(2, (end == std::string::npos ? path.size() : end) - 2) + "/";
    }
    return !path.empty() && isSlash(path.front()) ? std::string("/") : std::string();
}

namespace {

// "\\?\C:\x" and "\\?\UNC\server\share\x", written with "/", as "C:/x" and "//server/share/x": the
// prefix only keeps the system from rewriting the names, and every call of the core adds it again
// on the way to the file system. The drive letter comes in capitals, as the drive box lists the
// drives.
std::string shownForm(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.rfind("//?/UNC/", 0) == 0)
        path = "//" + path.substr(8);
    else if (path.rfind("//?/", 0) == 0)
        path = path.substr(4);
    if (path.size() >= 2 && path[1] == ':' && !pathRoot(path).empty())
        path[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    return path;
}

} // namespace

std::string fullPath(const std::string &path)
{
    // A "\\?\" path is full already, and the system takes its names as they are.
    if (path.size() >= 4 && shownForm(path.substr(0, 4)) == "//?/")
        return shownForm(path);
    std::wstring wide;
    if (!windows::widen(path, wide))
        raiseInOutFromErrno(EILSEQ);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD got = size == 0 ? 0 : GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (got == 0 || got >= size)
        raiseInOutFromErrno(windows::errnoFromWindows(GetLastError()));
    full.resize(got);
    return shownForm(windows::narrow(full));
}

} // namespace korvel
