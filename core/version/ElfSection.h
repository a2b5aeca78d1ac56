#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace korvel {

// The bytes of the section `name` of a 64-bit little-endian ELF file, at most `maxBytes` of them.
// Nothing when the file cannot be read, is no such ELF file, has no section of that name, or when
// its headers point outside the file; a section without bytes in the file gives an empty string.
std::optional<std::string> readElfSection(const std::string &path, const std::string &name, std::size_t maxBytes);

} // namespace korvel
