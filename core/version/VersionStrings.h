#pragma once

#include <array>
#include <cstddef>
#include <string>

// The ten strings that tell which build of KoRvel runs, read from the executable's own version block
// (shown by the About window and by `korvel-stamp --version`).
namespace korvel {

inline constexpr std::size_t kVersionStringCount = 10;

// The entries asked for, in row order. Three differ in case from the entries the build writes
// ("LegalCopyright", "LegalTrademarks", "OriginalFilename"); the lookup folds ASCII letters.
inline constexpr std::array<const char *, kVersionStringCount> kVersionStringKeys = {
    "CompanyName",
    "FileDescription",
    "FileVersion",
    "InternalName",
    "LegalCopyRight",
    "LegalTradeMarks",
    "OriginalFileName",
    "ProductName",
    "ProductVersion",
    "Comments",
};

// Only this string table is consulted: U.S. English (0409), Windows Latin 1 (04E4).
inline constexpr const char *kVersionStringTable = R"(\StringFileInfo\040904E4\)";

// What a string that cannot be found reads.
inline constexpr const char *kUnknownVersionString = "Unknown";

// Windows-1252 bytes, one per key of kVersionStringKeys at the same index.
using VersionStrings = std::array<std::string, kVersionStringCount>;

// Ten times "Unknown".
VersionStrings unknownVersionStrings();

// The strings of an executable file's version block. Each one that the block lacks (the whole block
// included) stays "Unknown"; an entry present but empty gives an empty string.
VersionStrings readVersionStrings(const std::string &executableFile);

// The strings of the running executable's own file.
VersionStrings readOwnVersionStrings();

} // namespace korvel
