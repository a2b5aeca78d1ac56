#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Writes an executable's version block in the Windows VS_VERSIONINFO layout, the layout that
// korvel_core's reader walks. The block is a tree of structures; each one is
//
//   wLength       16 bits: the structure's length in bytes, its children included
//   wValueLength  16 bits: the value's length, in bytes for a binary value, in UTF-16 units for text
//   wType         16 bits: 0 binary, 1 text
//   szKey         the key in UTF-16LE, with its terminating zero
//   padding       zero bytes up to a 32-bit boundary
//   Value         the value
//   children      each starting on a 32-bit boundary (counted from the start of the block)
//
// All numbers are little-endian. The root "VS_VERSION_INFO" holds the fixed file information as its
// binary value and has the children "StringFileInfo" (with one "StringTable" per language and code
// page, named like "040904E4", holding the text entries) and "VarFileInfo" (with "Translation").
namespace korvel::versionblock {

// A description that cannot be turned into a block; what() names the line where that is known.
class DescriptionError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One structure of the layout, with its fields as they will be stored.
struct Node {
    std::string key; // UTF-8
    std::uint16_t type = 0;
    std::uint16_t valueLength = 0;
    std::string value; // the value's bytes
    std::vector<Node> children;
};

// A text entry of a string table: the value in UTF-16LE with its terminating zero, so an empty value
// is one zero unit.
Node textEntry(const std::string &key, const std::string &utf8Value);

// The block's bytes. Raises DescriptionError when a structure is longer than 16 bits can say.
std::string encode(const Node &node);

// UTF-16 from UTF-8; raises DescriptionError on bytes that are not UTF-8.
std::u16string utf16FromUtf8(const std::string &utf8);

// The fixed part (VS_FIXEDFILEINFO). Versions are four numbers, "4.0.0.0" being {4, 0, 0, 0}.
struct FixedFileInfo {
    std::array<std::uint16_t, 4> fileVersion{};
    std::array<std::uint16_t, 4> productVersion{};
    std::uint32_t fileFlagsMask = 0x3F;
    std::uint32_t fileFlags = 0;
    std::uint32_t fileOS = 0x4; // 32-bit Windows
    std::uint32_t fileType = 0x1; // an application
    std::uint32_t fileSubtype = 0;
    std::uint32_t fileDateMS = 0;
    std::uint32_t fileDateLS = 0;
};

struct StringTable {
    std::string name; // language and code page in hexadecimal, e.g. "040904E4"
    std::vector<std::pair<std::string, std::string>> entries; // key, value (UTF-8), in block order
};

// A language and a code page of the translation entry, e.g. {0x0409, 0x04E4}.
using Translation = std::pair<std::uint16_t, std::uint16_t>;

struct Description {
    FixedFileInfo fixed;
    std::vector<StringTable> tables;
    std::vector<Translation> translations;
};

// Reads a description: UTF-8 text of "key=value" lines under the section headers [FixedFileInfo],
// [StringFileInfo\<table>] (one per string table, entries in the order given) and [VarFileInfo].
// Blank lines and lines starting with "#" are skipped; a value is everything after the first "=".
// Raises DescriptionError naming the line of the first fault.
Description parseDescription(const std::string &text);

// Gives the entry `key` the value `value` in every string table that has it, keeping its place.
// Raises DescriptionError when no table has the entry, so that a build cannot add one by mistake.
void setEntry(Description &description, const std::string &key, const std::string &value);

// The VS_VERSIONINFO tree of a description.
Node versionInfo(const Description &description);

} // namespace korvel::versionblock
