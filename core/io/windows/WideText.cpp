/*
 * Converts names between byte strings and the 16-bit units of the Windows calls, builds "\\?\"
 * paths and maps Windows error codes to errno. widen() and narrow() share the surrogate tests and
 * carry a lone surrogate through in both directions. longPath() lets Windows resolve the path and
 * then adds the prefix, while joinedPath() works on the text alone and asks rootLength() where
 * ".." has to stop. Nothing is kept between calls, but longPath() depends on the process's current
 * folder.
 */
#include "core/io/windows/WideText.h"

#include <windows.h>

#include <cerrno>

namespace korvel::windows {

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

bool isHighSurrogate(unsigned unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(unsigned unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

// Decodes one code point per turn and gives up at the first bad sequence. On false, `result` still
// holds whatever was converted before that point, so it must not be used. An empty text gives true
// and an empty result.
bool widen(std::string_view text, std::wstring &result)
{
    result.clear();
    // No sequence yields more units than it has bytes (four bytes give two units), so this covers
    // the whole result.
    result.reserve(text.size());
    bool afterHighSurrogate = false; // spelled on its own: a low one may not follow it so
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        unsigned point = 0;
        unsigned lowest = 0;
        if (lead < 0x80) {
            length = 1, point = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, point = lead & 0x1Fu, lowest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, point = lead & 0x0Fu, lowest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, point = lead & 0x07u, lowest = 0x10000;
        } else {
            // Reached by a stray continuation byte, by 0xC0 and 0xC1, which could only begin
            // overlong forms of ASCII, and by leads above 0xF4.
            return false;
        }
        // Has to come before the loop below, which reads text[at + i] without a check of its own.
        if (at + length > text.size())
            return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text[at + i]);
            if (!isContinuation(byte))
                return false;
            point = point << 6 | (byte & 0x3Fu);
        }
        // The lead byte alone does not settle the range: E0 80 80 gives 0, below 0x800, and F4 90
        // 80 80 gives 0x110000.
        if (point < lowest || point > 0x10FFFF)
            return false;
        // A surrogate pair spelled as two surrogates would be a second spelling of one character.
        if (afterHighSurrogate && isLowSurrogate(point))
            return false;
        // Set anew for each code point, so only a low surrogate directly after a high one is
        // refused: ED A0 BD ED B8 80 fails, while ED A0 BD alone passes as 0xD83D.
        afterHighSurrogate = isHighSurrogate(point);
        if (point >= 0x10000) {
            // For 0x1F600 this leaves 0xF600, whose upper bits (0x3D) and lower ten bits (0x200)
            // give the pair D83D DE00.
            point -= 0x10000;
            result += static_cast<wchar_t>(0xD800 + (point >> 10));
            result += static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
        } else {
            result += static_cast<wchar_t>(point);
        }
        at += length;
    }
    return true;
}

std::string narrow(std::wstring_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        unsigned point = static_cast<unsigned>(text[at]) & 0xFFFFu;
        // Only a high surrogate with a low one right after it is joined: D83D DE00 becomes 0x10000
        // + 0xF400 + 0x200 = 0x1F600, and both units are consumed. Any other surrogate keeps its
        // own value.
        if (isHighSurrogate(point) && at + 1 < text.size() && isLowSurrogate(static_cast<unsigned>(text[at + 1]))) {
            point = 0x10000 + ((point - 0xD800) << 10) + ((static_cast<unsigned>(text[at + 1]) & 0xFFFFu) - 0xDC00);
            ++at;
        }
        if (point < 0x80) {
            result += static_cast<char>(point);
        } else if (point < 0x800) {
            result += static_cast<char>(0xC0 | point >> 6);
            result += static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            // Lone surrogates land in this branch: 0xD800 is written as ED A0 80, which widen()
            // accepts again.
            result += static_cast<char>(0xE0 | point >> 12);
            result += static_cast<char>(0x80 | (point >> 6 & 0x3F));
            result += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | point >> 18);
            result += static_cast<char>(0x80 | (point >> 12 & 0x3F));
            result += static_cast<char>(0x80 | (point >> 6 & 0x3F));
            result += static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    return result;
}

std::wstring longPath(const std::wstring &path)
{
    std::wstring name = path;
    for (wchar_t &c : name)
        if (c == L'/')
            c = L'\\';
    // Such a path gets its slashes turned and nothing more; a "." or ".." in it stays.
    if (name.rfind(L"\\\\?\\", 0) == 0)
        return name;
    // Without a buffer the call returns the size including the terminating null; the second call
    // returns the length without it. A good result is therefore below `n`, and anything else means
    // the path outgrew the buffer, as when the current folder changes between the calls.
    const DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return {};
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n)
        return {};
    full.resize(got);
    // Has to be tested before the plain "\\" prefix, which a device path shares and which would
    // turn it into a UNC path.
    if (full.rfind(L"\\\\.\\", 0) == 0)
        return full;
    // Both leading backslashes are dropped: "\\server\share\a" becomes "\\?\UNC\server\share\a".
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

namespace {

// How much of a "\\?\" path is its root, which ".." never leaves: "\\?\C:", "\\?\UNC\server\share",
// "\\?\Volume{...}".
std::size_t rootLength(const std::wstring &path)
{
    const std::wstring unc = L"\\\\?\\UNC\\";
    std::size_t at = path.rfind(unc, 0) == 0 ? unc.size() : (path.rfind(L"\\\\?\\", 0) == 0 ? 4 : 0);
    // Skips one name, or server and share for UNC. The backslash after the last name is not
    // counted: "\\?\C:\a" gives 6, the length of "\\?\C:".
    for (int names = path.rfind(unc, 0) == 0 ? 2 : 1; names > 0 && at < path.size(); --names) {
        const std::size_t end = path.find(L'\\', at);
        at = end == std::wstring::npos ? path.size() : end + (names > 1 ? 1 : 0);
    }
    return at;
}

} // namespace

std::wstring joinedPath(const std::wstring &folder, const std::wstring &name)
{
    // Appends the names one by one, so "\\?\C:\a\b" with "../c/./d" gives "\\?\C:\a\c\d". A
    // leading slash in `name` is just an empty name and does not restart at the root.
    std::wstring result = folder;
    while (result.size() > rootLength(folder) && result.back() == L'\\')
        result.pop_back();
    const std::size_t root = rootLength(result);
    std::size_t at = 0;
    while (at <= name.size()) {
        std::size_t end = name.find_first_of(L"/\\", at);
        if (end == std::wstring::npos)
            end = name.size();
        const std::wstring part = name.substr(at, end - at);
        if (part == L"..") {
            // At the root the size equals `root` and ".." has no effect; otherwise the last name
            // goes together with its backslash.
            const std::size_t cut = result.rfind(L'\\');
            if (result.size() > root && cut != std::wstring::npos && cut >= root)
                result.resize(cut);
        } else if (!part.empty() && part != L".") {
            result += L'\\';
            result += part;
        }
        at = end + 1;
    }
    // The root was measured without its backslash, so a result cut back to it gets one: "\\?\C:\",
    // not "\\?\C:".
    if (result.size() == root)
        result += L'\\';
    return result;
}

int errnoFromWindows(unsigned long error)
{
    // Several Windows codes share one errno value, so the mapping cannot be reversed. A file whose
    // deletion is pending counts as gone already, and a code not listed, 0 included, becomes EIO.
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DELETE_PENDING: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CANNOT_MAKE:
    case ERROR_CURRENT_DIRECTORY: return EACCES;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return EOPNOTSUPP;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    default: return EIO;
    }
}

} // namespace korvel::windows
