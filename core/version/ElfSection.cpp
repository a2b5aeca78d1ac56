#include "ElfSection.h"

#include "core/io/FileDescriptor.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

// The parts of the ELF64 layout that finding a section by name needs.
constexpr std::size_t kFileHeaderSize = 64;
constexpr std::size_t kSectionHeaderSize = 64;
constexpr unsigned char kMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr unsigned char kClass64 = 2;
constexpr unsigned char kLittleEndian = 1;
constexpr std::uint32_t kNoBits = 8; // sh_type of a section that takes no room in the file
constexpr std::uint16_t kExtendedIndex = 0xFFFF; // e_shstrndx kept in section 0's sh_link

// A file read at given places; every place is checked against the file's size first.
class ElfFile final {
public:
    ElfFile(int fd, std::uint64_t size)
        : m_fd(fd)
        , m_size(size)
    {
    }

    bool contains(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }

    bool read(std::uint64_t offset, std::size_t length, std::string &out) const
    {
        if (!contains(offset, length))
            return false;
        out.assign(length, '\0');
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(m_fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
    std::uint64_t m_size;
};

std::uint64_t little(const std::string &bytes, std::size_t at, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

struct SectionHeader {
    std::uint32_t name;
    std::uint32_t type;
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t link;
};

SectionHeader sectionHeader(const std::string &table, std::size_t at)
{
    return {static_cast<std::uint32_t>(little(table, at, 4)), static_cast<std::uint32_t>(little(table, at + 4, 4)),
        little(table, at + 24, 8), little(table, at + 32, 8), static_cast<std::uint32_t>(little(table, at + 40, 4))};
}

// The section headers as read from the file: `count` entries of `entrySize` bytes.
struct SectionTable {
    const std::string &bytes;
    std::uint64_t count;
    std::uint64_t entrySize;
};

// The first `maxBytes` of the section called `name` (empty for one that takes no room in the file),
// or nullopt when no section is called so or its bytes lie outside the file. A section's name is
// found at its offset in the names' section `names` and ends with a zero byte.
std::optional<std::string> namedSection(const ElfFile &file, const SectionTable &table, const SectionHeader &names,
    const std::string &name, std::size_t maxBytes)
{
    const std::string wanted(name.c_str(), name.size() + 1);
    for (std::uint64_t i = 0; i < table.count; ++i) {
        const SectionHeader section = sectionHeader(table.bytes, static_cast<std::size_t>(i * table.entrySize));
        std::string candidate;
        if (section.name > names.size || wanted.size() > names.size - section.name
            || !file.read(names.offset + section.name, wanted.size(), candidate) || candidate != wanted)
            continue;
        if (section.type == kNoBits)
            return std::string();
        if (!file.contains(section.offset, section.size))
            return std::nullopt;
        std::string bytes;
        const std::size_t length = section.size < maxBytes ? static_cast<std::size_t>(section.size) : maxBytes;
        if (!file.read(section.offset, length, bytes))
            return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> readElfSection(const std::string &path, const std::string &name, std::size_t maxBytes)
{
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const ElfFile file(fd.get(), static_cast<std::uint64_t>(st.st_size));

    std::string header;
    if (!file.read(0, kFileHeaderSize, header) || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0
        || static_cast<unsigned char>(header[4]) != kClass64 || static_cast<unsigned char>(header[5]) != kLittleEndian)
        return std::nullopt;
    const std::uint64_t tableOffset = little(header, 40, 8);
    const std::uint64_t entrySize = little(header, 58, 2);
    std::uint64_t count = little(header, 60, 2);
    std::uint64_t namesIndex = little(header, 62, 2);
    if (tableOffset == 0 || entrySize < kSectionHeaderSize)
        return std::nullopt;

    // Files with very many sections keep the real count and the index of the names' section in the
    // first section header.
    std::string first;
    if (!file.read(tableOffset, kSectionHeaderSize, first))
        return std::nullopt;
    if (count == 0)
        count = sectionHeader(first, 0).size;
    if (namesIndex == kExtendedIndex)
        namesIndex = sectionHeader(first, 0).link;
    if (count == 0 || namesIndex >= count || count > UINT64_MAX / entrySize
        || !file.contains(tableOffset, count * entrySize))
        return std::nullopt;

    std::string table;
    if (!file.read(tableOffset, static_cast<std::size_t>(count * entrySize), table))
        return std::nullopt;
    const SectionHeader names = sectionHeader(table, static_cast<std::size_t>(namesIndex * entrySize));
    if (names.type == kNoBits || !file.contains(names.offset, names.size))
        return std::nullopt;

    return namedSection(file, {table, count, entrySize}, names, name, maxBytes);
}

} // namespace korvel
