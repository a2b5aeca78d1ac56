// The version block: any bytes as the ".korvel_version" section of an executable, and any bytes as
// the executable itself when the input begins like an ELF file. The section comes back whole (cut at
// the 64 KiB a block can be), and every query stays within the block and agrees with the strings
// that the About window and korvel-stamp --version show.

#include "core/version/ElfSection.h"
#include "core/version/FileVersionInfo.h"
#include "core/version/VersionStrings.h"

#include "FuzzSupport.h"

#include <array>

using namespace korvel;
using namespace korvel::fuzz;

namespace {

void putLittle(std::string &bytes, std::size_t at, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// A 64-bit little-endian ELF file with no code: a null section, the block and the section names.
std::string elfWithSection(std::string_view block)
{
    const std::string names = std::string("\0", 1) + kVersionSectionName + std::string("\0.shstrtab\0", 11);
    std::string file(64, '\0');
    file.replace(0, 6,
        "\x7F"
        "ELF\x02\x01");
    file[6] = 1;
    const std::size_t blockAt = file.size();
    file += block;
    const std::size_t namesAt = file.size();
    file += names;
    file.resize((file.size() + 7) & ~std::size_t{7}, '\0');
    const std::size_t tableAt = file.size();
    file.resize(tableAt + 3 * 64, '\0');
    putLittle(file, 16, 2, 2); // e_type: an executable
    putLittle(file, 18, 62, 2); // e_machine: x86-64
    putLittle(file, 20, 1, 4); // e_version
    putLittle(file, 40, tableAt, 8); // e_shoff
    putLittle(file, 52, 64, 2); // e_ehsize
    putLittle(file, 58, 64, 2); // e_shentsize
    putLittle(file, 60, 3, 2); // e_shnum
    putLittle(file, 62, 2, 2); // e_shstrndx
    const auto section = [&](std::size_t index, std::uint32_t name, std::uint32_t type, std::size_t offset,
                             std::size_t size) {
        const std::size_t at = tableAt + 64 * index;
        putLittle(file, at, name, 4);
        putLittle(file, at + 4, type, 4);
        putLittle(file, at + 24, offset, 8);
        putLittle(file, at + 32, size, 8);
    };
    section(1, 1, 1, blockAt, block.size()); // PROGBITS
    section(2, 1 + static_cast<std::uint32_t>(std::string_view(kVersionSectionName).size()) + 1, 3, namesAt,
        names.size()); // STRTAB
    return file;
}

std::string swappedCase(std::string text)
{
    for (char &c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            c ^= 0x20;
    }
    return text;
}

// Everything the program asks of a block, and a few paths it never asks.
void queryAll(std::string_view block, const VersionStrings &shownStrings, const std::string &what)
{
    for (std::size_t i = 0; i < kVersionStringCount; ++i) {
        const std::string subBlock = std::string(kVersionStringTable) + kVersionStringKeys[i];
        const std::optional<std::string> value = verQueryValue(block, subBlock);
        FUZZ_CHECK(shownStrings[i] == value.value_or(kUnknownVersionString),
            what + "\n     " + subBlock + " reads " + shown(value.value_or("(nothing)")) + " but shows "
                + shown(shownStrings[i]));
        FUZZ_CHECK(!value || value->find('\0') == std::string::npos, what + "\n     a zero character in " + subBlock);
        FUZZ_CHECK(verQueryValue(block, swappedCase(subBlock)) == value, what + "\n     case matters for " + subBlock);
    }
    static const std::array<std::string, 5> others = {
        "\\", "\\StringFileInfo", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904E4", "\\\\StringFileInfo\\\\"};
    for (const std::string &subBlock : others)
        (void)verQueryValue(block, subBlock);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::string path = scratchPath("korvel");
    constexpr std::size_t kLongestBlock = 0xFFFF;

    // Any bytes as the block of a well-formed executable.
    writeFile(path, elfWithSection(bytes));
    const std::string what = "     block " + shown(bytes);
    const std::string block(bytes.substr(0, kLongestBlock));
    FUZZ_CHECK(
        fileVersionInfoSize(path) == block.size(), what + "\n     size " + std::to_string(fileVersionInfoSize(path)));
    std::string copy(block.size() + 1, '#');
    FUZZ_CHECK(
        fileVersionInfo(path, block.size(), copy.data()) && copy == block + "#", what + "\n     copied otherwise");
    queryAll(block, readVersionStrings(path), what);

    // Any bytes as the executable: headers that point anywhere are read only within the file.
    if (bytes.starts_with("\x7F"
                          "ELF")) {
        writeFile(path, bytes);
        const std::optional<std::string> section = readElfSection(path, kVersionSectionName, kLongestBlock);
        FUZZ_CHECK(!section || section->size() <= std::min(size, kLongestBlock),
            what + "\n     a section larger than its file");
        FUZZ_CHECK(fileVersionInfoSize(path) == (section ? section->size() : 0), what);
        const std::optional<std::string> small = readElfSection(path, kVersionSectionName, 3);
        FUZZ_CHECK(small.has_value() == section.has_value() && (!small || *small == section->substr(0, 3)), what);
        queryAll(section.value_or(""), readVersionStrings(path), what + "\n     as the file");
    }
    return 0;
}
