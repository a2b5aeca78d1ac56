#include "FileVersionInfo.h"

#include "ElfSection.h"
#include "core/io/Windows1252.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace korvel {

namespace {

constexpr std::size_t kHeaderSize = 6; // wLength, wValueLength, wType
// A block's length is a 16-bit number, so no block is longer; a bigger section holds nothing more.
constexpr std::size_t kLongestBlock = 0xFFFF;

std::size_t alignDword(std::size_t offset)
{
    return (offset + 3) & ~std::size_t{3};
}

char16_t foldAscii(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

// One structure of the block. Offsets count from the block's start, which is where 32-bit
// alignment is measured from.
struct Structure {
    std::size_t nextSibling; // where the next structure of the same parent may start
    std::size_t end; // the structure's end, cut at its parent's end
    std::uint16_t valueLength;
    std::size_t keyBegin;
    std::size_t keyEnd; // after the key's terminating zero; 0 when the key has none
    std::size_t childrenBegin;
};

// Walks the block; every read is checked against the block's size and the enclosing structure's end.
class BlockReader final {
public:
    explicit BlockReader(std::string_view block)
        : m_block(block.substr(0, kLongestBlock))
    {
    }

    std::optional<Structure> root() const { return structureAt(0, m_block.size()); }

    // The first child of `parent` whose key is `name`, ASCII letters folded.
    std::optional<Structure> child(const Structure &parent, std::u16string_view name) const
    {
        if (parent.keyEnd == 0)
            return std::nullopt;
        for (std::size_t at = parent.childrenBegin; at < parent.end;) {
            const std::optional<Structure> candidate = structureAt(at, parent.end);
            if (!candidate)
                break;
            if (keyEquals(*candidate, name))
                return candidate;
            at = candidate->nextSibling;
        }
        return std::nullopt;
    }

    // The structure's value read as text up to its first zero character, which must lie within the
    // structure; a structure that declares no value holds an empty text.
    std::optional<std::u16string> text(const Structure &structure) const
    {
        if (structure.keyEnd == 0)
            return std::nullopt;
        if (structure.valueLength == 0)
            return std::u16string();
        std::u16string text;
        for (std::size_t at = alignDword(structure.keyEnd); at + 2 <= structure.end; at += 2) {
            const char16_t unit = word(at);
            if (unit == 0)
                return text;
            text += unit;
        }
        return std::nullopt;
    }

private:
    char16_t word(std::size_t at) const
    {
        return static_cast<char16_t>(
            static_cast<unsigned char>(m_block[at]) | static_cast<unsigned char>(m_block[at + 1]) << 8);
    }

    std::optional<Structure> structureAt(std::size_t at, std::size_t limit) const
    {
        if (at > limit || limit - at < kHeaderSize)
            return std::nullopt;
        const std::size_t length = word(at);
        if (length < kHeaderSize) // would not even hold its own header: nothing after it can be found
            return std::nullopt;
        Structure s{};
        s.nextSibling = alignDword(at + length);
        s.end = std::min(at + length, limit);
        s.valueLength = word(at + 2);
        const bool isText = word(at + 4) == 1;
        s.keyBegin = at + kHeaderSize;
        for (std::size_t k = s.keyBegin; k + 2 <= s.end; k += 2) {
            if (word(k) == 0) {
                s.keyEnd = k + 2;
                break;
            }
        }
        const std::size_t valueBytes = isText ? std::size_t{s.valueLength} * 2 : s.valueLength;
        s.childrenBegin = alignDword(alignDword(s.keyEnd) + valueBytes);
        return s;
    }

    bool keyEquals(const Structure &structure, std::u16string_view name) const
    {
        if (structure.keyEnd == 0 || (structure.keyEnd - structure.keyBegin) / 2 != name.size() + 1)
            return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (foldAscii(word(structure.keyBegin + 2 * i)) != foldAscii(name[i]))
                return false;
        }
        return true;
    }

    std::string_view m_block;
};

std::string toWindows1252(const std::u16string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        unsigned char byte = '?';
        if (!unicodeToWindows1252(c, byte))
            byte = '?';
        out += static_cast<char>(byte);
    }
    return out;
}

// The names of a path such as "\StringFileInfo\040904E4\CompanyName", as UTF-16.
std::vector<std::u16string> pathNames(std::string_view subBlock)
{
    std::vector<std::u16string> names;
    std::u16string name;
    for (const char c : subBlock) {
        if (c == '\\') {
            if (!name.empty())
                names.push_back(name);
            name.clear();
        } else {
            name += static_cast<char16_t>(windows1252ToUnicode(static_cast<unsigned char>(c)));
        }
    }
    if (!name.empty())
        names.push_back(name);
    return names;
}

} // namespace

std::size_t fileVersionInfoSize(const std::string &path)
{
    const std::optional<std::string> block = readElfSection(path, kVersionSectionName, kLongestBlock);
    return block ? block->size() : 0;
}

bool fileVersionInfo(const std::string &path, std::size_t size, char *buffer)
{
    const std::optional<std::string> block = readElfSection(path, kVersionSectionName, kLongestBlock);
    if (!block)
        return false;
    const std::size_t length = std::min(size, block->size());
    std::copy_n(block->data(), length, buffer); // binary data, no C string
    return true;
}

std::optional<std::string> verQueryValue(std::string_view block, std::string_view subBlock)
{
    const BlockReader reader(block);
    const std::vector<std::u16string> names = pathNames(subBlock);
    std::optional<Structure> structure = reader.root();
    if (names.empty())
        return std::nullopt; // the root's value is the fixed part, not a text
    for (const std::u16string &name : names) {
        if (!structure)
            return std::nullopt;
        structure = reader.child(*structure, name);
    }
    if (!structure)
        return std::nullopt;
    const std::optional<std::u16string> value = reader.text(*structure);
    if (!value)
        return std::nullopt;
    return toWindows1252(*value);
}

} // namespace korvel
