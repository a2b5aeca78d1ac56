#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// An executable's version block: the Windows VS_VERSIONINFO layout (a tree of structures, each a
// 16-bit length, value length and type, a UTF-16LE key, and a value and children on 32-bit
// boundaries), which the build puts into the ELF section ".korvel_version" of each of our programs.
namespace korvel {

inline constexpr const char *kVersionSectionName = ".korvel_version";

// The size in bytes of a file's version block; 0 when it has none or the file cannot be read.
std::size_t fileVersionInfoSize(const std::string &path);

// Copies the file's version block, at most `size` bytes of it, into `buffer`; false when the file
// has no block or cannot be read.
bool fileVersionInfo(const std::string &path, std::size_t size, char *buffer);

// The text value at `subBlock` of a block, such as "\StringFileInfo\040904E4\CompanyName", as
// Windows-1252 bytes up to its first zero character (a character the code page lacks becomes "?").
// Names along the path are compared with ASCII letters folded. An entry that is present but holds
// nothing gives an empty string. Nothing when the path leads nowhere, or to a text whose structure
// is cut or damaged; a block of any bytes is read only within its bounds.
std::optional<std::string> verQueryValue(std::string_view block, std::string_view subBlock);

} // namespace korvel
