#pragma once
// UTF-8 and the UTF-16 of the Windows wide-character functions, for the Windows build.
#include <string>
#include <string_view>

namespace korvel::windows {

// Windows names are sequences of 16-bit units that need not be valid UTF-16: an unpaired surrogate
// is a name Windows allows. They pass through KoRvel as WTF-8, which is UTF-8 wherever the name is
// valid UTF-16 and spells an unpaired surrogate as UTF-8 spells any other code point, so that every
// name read from a folder names its file again (a name that is not UTF-8 on Linux is bytes alike).

// `text` (WTF-8) as UTF-16; false when it is neither UTF-8 nor WTF-8.
bool widen(std::string_view text, std::wstring &result);
// `text` (UTF-16, paired or not) as WTF-8.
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
