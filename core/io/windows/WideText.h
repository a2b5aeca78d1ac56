#pragma once
// UTF-8 and the UTF-16 of the Windows wide-character functions, for the Windows build.
#include <string>
#include <string_view>

namespace korvel::windows {

// `text` (UTF-8) as UTF-16; false when it is not valid UTF-8.
bool widen(std::string_view text, std::wstring &result);
// `text` (UTF-16) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);
// The full path of `path` (relative to the current folder, "/" or "\" between its names) in the
// "\\?\" form that passes any length and every name to the file system; empty when there is none.
std::wstring longPath(const std::wstring &path);
// `name` ("/" or "\" between its names) relative to `folder` (a "\\?\" path), as one "\\?\" path:
// "." and empty names dropped, ".." taking the name before it away (never the volume's root), as
// Windows resolves a relative path itself. The "\\?\" form passes names to the file system as they
// are, so a "." or ".." left in it would name no file at all.
std::wstring joinedPath(const std::wstring &folder, const std::wstring &name);
// The errno value for a Windows error code (GetLastError()).
int errnoFromWindows(unsigned long error);

} // namespace korvel::windows
