#include "IniFile.h"

#include "core/io/AsciiCase.h"

#include "core/io/FileDescriptor.h"
#include "core/io/FileReplacement.h"
#include "core/io/InOutError.h"
#include "core/io/Windows1252.h"
#include "core/io/WriteTarget.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korvel {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text)
{
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && isBlank(text[first]))
        ++first;
    while (end > first && isBlank(text[end - 1]))
        --end;
    return text.substr(first, end - first);
}

// Where the first non-blank byte of the line is, or npos.
std::size_t firstNonBlank(std::string_view line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!isBlank(line[i]))
            return i;
    }
    return std::string_view::npos;
}

// Names match with the ASCII letters folded, every other byte as it is.
bool sameName(std::string_view a, std::string_view b)
{
    return equalIgnoringAsciiCase(a, b);
}

// The hash of a name as sameName() compares it (FNV-1a over the folded bytes, then mixed so that
// neighbouring names spread over the table). Key names are hashed with their section as the seed.
std::uint64_t nameHash(std::string_view name, std::uint64_t seed = 0)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL ^ (seed * 0x9E3779B97F4A7C15ULL);
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(foldAsciiCase(c));
        hash *= 0x100000001B3ULL;
    }
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 33;
    return hash;
}

// The name inside a header line "[name]", or false when the line is no header.
bool parseHeader(std::string_view line, std::string_view &name)
{
    const auto start = firstNonBlank(line);
    if (start == std::string_view::npos || line[start] != '[')
        return false;
    const auto close = line.find(']', start + 1);
    if (close == std::string_view::npos)
        return false;
    name = trimBlanks(line.substr(start + 1, close - start - 1));
    return true;
}

// A line "name=value" taken apart: the name and the value trimmed of blanks, and where the "=" is.
// Never asked about a header line.
struct KeyLine {
    std::string_view name;
    std::string_view value;
    std::size_t equals = 0;
};

bool parseKey(std::string_view line, KeyLine &key)
{
    const auto start = firstNonBlank(line);
    if (start == std::string_view::npos || line[start] == ';')
        return false;
    const auto equals = line.find('=', start);
    if (equals == std::string_view::npos)
        return false;
    key.name = trimBlanks(line.substr(start, equals - start));
    key.value = trimBlanks(line.substr(equals + 1));
    key.equals = equals;
    return true;
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

bool enclosedInQuotes(std::string_view value)
{
    return value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
}

// The value that a reader sees in a key line's trimmed value: one pair of enclosing quotes goes.
std::string_view unquoted(std::string_view value)
{
    return enclosedInQuotes(value) ? value.substr(1, value.size() - 2) : value;
}

// The text to store for a value so that unquoted(trimBlanks(text)) gives the value back.
std::string storedValue(std::string_view value)
{
    const bool readerWouldChange =
        !value.empty() && (isBlank(value.front()) || isBlank(value.back()) || enclosedInQuotes(value));
    return readerWouldChange ? '"' + std::string(value) + '"' : std::string(value);
}

int digitValue(char c, int base)
{
    int digit = 99;
    if (c >= '0' && c <= '9')
        digit = c - '0';
    else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
    return digit < base ? digit : -1;
}

// A whole number: an optional sign, then decimal digits, or hexadecimal digits after "0x", "0X" or
// "$". Nothing else may stand in the text, and the number must fit an int.
bool parseInteger(std::string_view text, int &number)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X") {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size())
        return false;
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0)
            return false;
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return false;
    }
    number = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

bool isBlankLine(std::string_view line)
{
    return firstNonBlank(line) == std::string_view::npos;
}

// ---- Encodings

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEMark = "\xFF\xFE";
constexpr std::string_view kUtf16BEMark = "\xFE\xFF";
// A Windows-1252 file whose text is all valid UTF-8 would read as UTF-8 next time, and its text would
// change (the bytes "\xC3\xA9" read as one character). This comment line ends such a file: its "§" is
// no UTF-8, so the file stays Windows-1252 for every reader, and Windows ignores it like any comment.
constexpr std::string_view kStaysWindows1252 = "; Windows-1252 text \xA7";

// The UTF-8 sequence at text[i]: its length and character, or 0 when the bytes there are none.
// Surrogates, which UTF-8 never holds, are taken only when `surrogates` is set: that is how the text
// of a UTF-16 file keeps a lone one.
std::size_t decodeUtf8(std::string_view text, std::size_t i, char32_t &c, bool surrogates)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t least;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (!surrogates && c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

// The length of the invalid UTF-8 at text[i]: its maximal subpart, the longest start of a valid
// sequence that it holds (at least one byte), which reads as one "?" as Unicode recommends.
std::size_t invalidUtf8Length(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2
        : lead >= 0xE0 && lead <= 0xEF                      ? 3
        : lead >= 0xF0 && lead <= 0xF4                      ? 4
                                                            : 1;
    // The second byte's range rules out overlong forms, surrogates and code points above U+10FFFF.
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    std::size_t k = 1;
    for (; k < length && i + k < text.size(); ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if (k == 1 ? next < low || next > high : (next & 0xC0) != 0x80)
            break;
    }
    return k;
}

// A file without a mark is UTF-8 when it holds bytes above 0x7F and every one of them belongs to a
// valid UTF-8 sequence; pure ASCII stays Windows-1252.
bool isUtf8WithHighBytes(std::string_view bytes)
{
    bool high = false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t c;
        const std::size_t length = decodeUtf8(bytes, i, c, false);
        if (length == 0)
            return false;
        high = true;
        i += length;
    }
    return high;
}

bool isValidUtf8(std::string_view bytes)
{
    char32_t c;
    for (std::size_t i = 0, length; i < bytes.size(); i += length) {
        length = decodeUtf8(bytes, i, c, false);
        if (length == 0)
            return false;
    }
    return true;
}

// UTF-16 to UTF-8, every code unit kept: a lone surrogate goes into UTF-8's three-byte form, and a
// last odd byte, half a code unit, reads as U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    auto unitAt = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? first << 8 | second : second << 8 | first);
    };
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t c = unitAt(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(text, c);
    }
    if (i < bytes.size())
        appendUtf8(text, 0xFFFD);
    return text;
}

std::string utf8ToUtf16(std::string_view text, bool bigEndian)
{
    std::string bytes;
    bytes.reserve(text.size() * 2);
    auto addUnit = [&](char32_t unit) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    };
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        std::size_t length = decodeUtf8(text, i, c, true);
        if (length == 0) { // never in text decoded from UTF-16 or converted from Windows-1252
            c = 0xFFFD;
            length = 1;
        }
        i += length;
        if (c >= 0x10000) {
            addUnit(0xD800 + ((c - 0x10000) >> 10));
            addUnit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            addUnit(c);
        }
    }
    return bytes;
}

} // namespace

// ---- The hash table of names

void TIniFile::NameIndex::reserve(std::size_t count)
{
    std::size_t capacity = 16;
    while (capacity < count * 2)
        capacity *= 2;
    if (capacity <= FSlots.size())
        return;
    std::vector<Slot> old(capacity);
    old.swap(FSlots);
    const std::size_t mask = capacity - 1;
    for (const Slot &slot : old) {
        if (slot.value == kNone)
            continue;
        std::size_t i = slot.hash & mask;
        while (FSlots[i].value != kNone)
            i = (i + 1) & mask;
        FSlots[i] = slot;
    }
}

template<class Matches>
const TIniFile::NameIndex::Slot *TIniFile::NameIndex::find(
    std::uint64_t hash, std::uint32_t owner, Matches matches) const
{
    if (FSlots.empty())
        return nullptr;
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = hash & mask; FSlots[i].value != kNone; i = (i + 1) & mask) {
        const Slot &slot = FSlots[i];
        if (slot.hash == hash && slot.owner == owner && matches(slot.value))
            return &slot;
    }
    return nullptr;
}

template<class Matches>
TIniFile::NameIndex::Slot *TIniFile::NameIndex::find(std::uint64_t hash, std::uint32_t owner, Matches matches)
{
    return const_cast<Slot *>(std::as_const(*this).find(hash, owner, matches));
}

template<class Matches>
TIniFile::NameIndex::Slot &TIniFile::NameIndex::insert(
    std::uint64_t hash, std::uint32_t owner, std::uint32_t value, Matches matches)
{
    if (Slot *found = find(hash, owner, matches))
        return *found;
    reserve(FUsed + 1);
    const std::size_t mask = FSlots.size() - 1;
    std::size_t i = hash & mask;
    while (FSlots[i].value != kNone)
        i = (i + 1) & mask;
    FSlots[i] = Slot{hash, value, owner};
    ++FUsed;
    return FSlots[i];
}

// ---- Reading the file

TIniFile::TIniFile(std::string FileName)
    : FFileName(std::move(FileName))
{
    load();
}

TIniFile::~TIniFile()
{
    discardTemp();
}

namespace {

// Reads the whole of the file open at `fd` into `bytes`. Returns 0 when it read all of a regular file
// of fewer than `largest` bytes, or else what stopped it: EACCES for no regular file, EFBIG for a file
// that large, or the read's error.
int readWholeFile(int fd, off_t largest, std::string &bytes)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= largest)
        return !S_ISREG(st.st_mode) ? EACCES : EFBIG;
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t size = 0;
    for (;;) {
        if (size == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            bytes.resize(size);
            if (n < 0)
                return errno;
            return size < static_cast<std::size_t>(largest) ? 0 : EFBIG;
        }
        size += static_cast<std::size_t>(n);
    }
}

} // namespace

void TIniFile::load()
{
    if (isInvalidFileName(FFileName))
        return; // no such file can exist; the first write refuses the name
    const FileDescriptor fd(::open(FFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen()) {
        FUnreadable = errno != ENOENT;
        FReadError = FUnreadable ? errno : 0;
        return;
    }
    std::string bytes;
    // Lines are numbered in 32 bits: a file of 1 GiB or more is no configuration file.
    constexpr off_t kLargest = off_t{1} << 30;
    FReadError = readWholeFile(fd.get(), kLargest, bytes);
    if (FReadError != 0) {
        FUnreadable = true;
        return;
    }
    decode(std::move(bytes));
    parse();
    index();
}

void TIniFile::decode(std::string bytes)
{
    const std::string_view view(bytes);
    if (view.starts_with(kUtf8Mark)) {
        FEncoding = Encoding::Utf8WithMark;
        FText = std::move(bytes.erase(0, kUtf8Mark.size()));
    } else if (view.starts_with(kUtf16LEMark)) {
        FEncoding = Encoding::Utf16LE;
        FText = utf16ToUtf8(view.substr(kUtf16LEMark.size()), false);
    } else if (view.starts_with(kUtf16BEMark)) {
        FEncoding = Encoding::Utf16BE;
        FText = utf16ToUtf8(view.substr(kUtf16BEMark.size()), true);
    } else {
        FEncoding = isUtf8WithHighBytes(view) ? Encoding::Utf8 : Encoding::Windows1252;
        FText = std::move(bytes);
    }
}

void TIniFile::parse()
{
    // Where the line that starts at `pos` ends, and where the next one starts.
    auto lineEnd = [this](std::size_t pos, std::size_t &next) {
        std::size_t end = pos;
        while (end < FText.size() && FText[end] != '\r' && FText[end] != '\n')
            ++end;
        next = end == FText.size()                                                   ? end
            : FText[end] == '\r' && end + 1 < FText.size() && FText[end + 1] == '\n' ? end + 2
                                                                                     : end + 1;
        return end;
    };
    std::size_t count = 0;
    for (std::size_t pos = 0, next; pos < FText.size(); pos = next, ++count)
        lineEnd(pos, next);
    FLines.reserve(count);
    for (std::size_t pos = 0, next; pos < FText.size(); pos = next) {
        const std::size_t end = lineEnd(pos, next);
        FLines.push_back(Line{pos, end - pos});
    }

    FPreambleEnd = static_cast<std::uint32_t>(FLines.size());
    for (std::uint32_t i = 0; i < FLines.size(); ++i) {
        const std::string_view line = lineText(i);
        std::string_view name;
        if (parseHeader(line, name)) {
            if (FSections.empty())
                FPreambleEnd = i;
            else
                FSections.back().end = i;
            FSections.push_back(SectionSpan{i, i + 1, i + 1});
            ++FEntryCount;
            continue;
        }
        KeyLine key;
        if (!FSections.empty() && parseKey(line, key)) {
            FSections.back().keyEnd = i + 1;
            ++FEntryCount;
        }
    }
    if (!FSections.empty())
        FSections.back().end = static_cast<std::uint32_t>(FLines.size());
}

void TIniFile::index()
{
    FSectionIndex.reserve(FSections.size());
    FKeyIndex.reserve(FEntryCount - FSections.size());
    std::string buffer;
    for (std::uint32_t s = 0; s < FSections.size(); ++s) {
        const std::string_view name = callerName(headerName(s), buffer);
        auto &first = FSectionIndex.insert(
            nameHash(name), kNone, s, [&](std::uint32_t other) { return isSectionNamed(other, name); });
        if (first.value != s) {
            // A later section of a name: only erasing it is left, through the first one's chain.
            FSections[s].nextOfName = FSections[first.value].nextOfName;
            FSections[first.value].nextOfName = s;
            continue;
        }
        for (std::uint32_t line = FSections[s].header + 1; line < FSections[s].keyEnd; ++line) {
            KeyLine key;
            if (!parseKey(lineText(line), key))
                continue;
            const std::string_view keyName = callerName(key.name, buffer);
            FKeyIndex.insert(
                nameHash(keyName, s + 1), s, line, [&](std::uint32_t other) { return isKeyNamed(other, keyName); });
        }
    }
}

std::string_view TIniFile::lineText(std::uint32_t line) const
{
    return std::string_view(FText).substr(FLines[line].begin, FLines[line].size);
}

std::string_view TIniFile::headerName(std::uint32_t section) const
{
    std::string_view name;
    parseHeader(lineText(FSections[section].header), name);
    return name;
}

std::uint32_t TIniFile::addLine(std::string_view text)
{
    FLines.push_back(Line{FText.size(), text.size()});
    FText += text;
    return static_cast<std::uint32_t>(FLines.size() - 1);
}

std::string TIniFile::stored(const std::string &bytes) const
{
    return FEncoding == Encoding::Windows1252 ? bytes : windows1252ToUtf8(bytes);
}

std::string_view TIniFile::callerName(std::string_view name, std::string &buffer) const
{
    if (FEncoding == Encoding::Windows1252
        || std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return name;
    std::size_t replaced = 0;
    buffer = readable(name, std::string::npos, replaced);
    return buffer;
}

bool TIniFile::isSectionNamed(std::uint32_t section, std::string_view name) const
{
    std::string buffer;
    return sameName(callerName(headerName(section), buffer), name);
}

bool TIniFile::isKeyNamed(std::uint32_t line, std::string_view name) const
{
    KeyLine key;
    std::string buffer;
    return parseKey(lineText(line), key) && sameName(callerName(key.name, buffer), name);
}

std::string TIniFile::readable(std::string_view text, std::size_t limit, std::size_t &replaced) const
{
    if (FEncoding == Encoding::Windows1252)
        return std::string(text.substr(0, limit));
    std::string bytes;
    bytes.reserve(std::min(text.size(), limit));
    // The text of a UTF-16 file keeps its lone surrogates in UTF-8's form; in a UTF-8 file they are
    // invalid, as every reader of UTF-8 takes them.
    const bool fromUtf16 = FEncoding == Encoding::Utf16LE || FEncoding == Encoding::Utf16BE;
    for (std::size_t i = 0; i < text.size() && bytes.size() < limit;) {
        char32_t c;
        const std::size_t length = decodeUtf8(text, i, c, fromUtf16);
        unsigned char byte;
        if (length > 0 && unicodeToWindows1252(c, byte)) {
            bytes += static_cast<char>(byte);
        } else {
            bytes += '?';
            ++replaced;
        }
        i += length > 0 ? length : invalidUtf8Length(text, i);
    }
    return bytes;
}

std::uint32_t TIniFile::findSection(std::string_view name) const
{
    const auto *slot =
        FSectionIndex.find(nameHash(name), kNone, [&](std::uint32_t other) { return isSectionNamed(other, name); });
    return slot && !FSections[slot->value].erased ? slot->value : kNone;
}

std::uint32_t TIniFile::findKeyLine(std::uint32_t section, std::string_view name) const
{
    const auto *slot = FKeyIndex.find(
        nameHash(name, section + 1), section, [&](std::uint32_t other) { return isKeyNamed(other, name); });
    return slot ? slot->value : kNone;
}

std::uint32_t TIniFile::findKeyLine(const std::string &Section, const std::string &Ident) const
{
    const std::uint32_t section = findSection(trimBlanks(Section));
    return section == kNone ? kNone : findKeyLine(section, trimBlanks(Ident));
}

bool TIniFile::rawValue(const std::string &Section, const std::string &Ident, std::string_view &value) const
{
    const std::uint32_t line = findKeyLine(Section, Ident);
    KeyLine key;
    if (line == kNone || !parseKey(lineText(line), key))
        return false;
    value = unquoted(key.value);
    return true;
}

std::string TIniFile::ReadString(const std::string &Section, const std::string &Ident, const std::string &Default) const
{
    std::string_view value;
    return rawValue(Section, Ident, value) ? readable(value, kMaxValueLength, FReplaced) : Default;
}

std::string TIniFile::ReadFileName(
    const std::string &Section, const std::string &Ident, const std::string &Default) const
{
    std::string_view value;
    return rawValue(Section, Ident, value) ? std::string(value.substr(0, kMaxValueLength)) : Default;
}

int TIniFile::ReadInteger(const std::string &Section, const std::string &Ident, int Default) const
{
    int number = 0;
    return parseInteger(ReadString(Section, Ident, std::string()), number) ? number : Default;
}

bool TIniFile::SectionExists(const std::string &Section) const
{
    return findSection(trimBlanks(Section)) != kNone;
}

bool TIniFile::ValueExists(const std::string &Section, const std::string &Ident) const
{
    return findKeyLine(Section, Ident) != kNone;
}

std::vector<std::string> TIniFile::SectionNames() const
{
    std::vector<std::string> names;
    for (std::uint32_t s = 0; s < FSections.size(); ++s) {
        std::size_t replaced = 0;
        std::string name = readable(headerName(s), std::string::npos, replaced);
        if (!FSections[s].erased && findSection(name) == s) {
            names.push_back(std::move(name));
            FReplaced += replaced;
        }
    }
    return names;
}

std::vector<std::string> TIniFile::KeyNames(const std::string &Section) const
{
    std::vector<std::string> names;
    const std::uint32_t s = findSection(trimBlanks(Section));
    if (s == kNone)
        return names;
    auto add = [&](std::uint32_t line) {
        KeyLine key;
        if (!parseKey(lineText(line), key))
            return;
        std::size_t replaced = 0;
        std::string name = readable(key.name, std::string::npos, replaced);
        if (findKeyLine(s, name) == line) {
            names.push_back(std::move(name));
            FReplaced += replaced;
        }
    };
    for (std::uint32_t line = FSections[s].header + 1; line < FSections[s].keyEnd; ++line)
        add(line);
    if (const auto added = FAddedKeys.find(s); added != FAddedKeys.end()) {
        for (const std::uint32_t line : added->second)
            add(line);
    }
    return names;
}

// ---- Writing

void TIniFile::WriteString(const std::string &Section, const std::string &Ident, const std::string &Value)
{
    const std::string_view sectionName = trimBlanks(Section);
    const std::string_view keyName = trimBlanks(Ident);
    checkStorable(sectionName, keyName, Value);
    beginWriting();
    writeStored(sectionName, keyName, stored(Value), false);
}

void TIniFile::WriteFileName(const std::string &Section, const std::string &Ident, const std::string &Value)
{
    const std::string_view sectionName = trimBlanks(Section);
    const std::string_view keyName = trimBlanks(Ident);
    checkStorable(sectionName, keyName, Value);
    if (FEncoding != Encoding::Windows1252 && !isValidUtf8(Value))
        throw KorvelError("Unable to write to " + FFileName
            + ": a path that is not UTF-8 cannot be stored in a UTF-8 or UTF-16 file");
    beginWriting();
    writeStored(sectionName, keyName, Value, true);
}

void TIniFile::WriteInteger(const std::string &Section, const std::string &Ident, int Value)
{
    WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::writeStored(std::string_view sectionName, std::string_view keyName, const std::string &value, bool path)
{
    std::uint32_t section = findSection(sectionName);
    if (section == kNone)
        section = appendSection(sectionName);

    // Whether a line holds a path decides whether its bytes are text (see content()).
    auto notePath = [&](std::uint32_t line) {
        if (path)
            FPathLines.insert(line);
        else
            FPathLines.erase(line);
    };
    const std::uint32_t line = findKeyLine(section, keyName);
    if (line == kNone) {
        const std::uint32_t added = addLine(stored(std::string(keyName)) + '=' + storedValue(value));
        FAddedKeys[section].push_back(added);
        FKeyIndex.insert(nameHash(keyName, section + 1), section, added, [](std::uint32_t) { return false; });
        notePath(added);
        FModified = true;
        return;
    }
    notePath(line);

    // In place: the line keeps everything up to the value, the file's spelling of the name included.
    const std::string_view text = lineText(line);
    KeyLine key;
    parseKey(text, key);
    if (unquoted(key.value) == value)
        return;
    const std::string storedText = storedValue(value);
    const std::size_t keep = key.value.empty() || storedText.empty()
        ? key.equals + 1
        : static_cast<std::size_t>(key.value.data() - text.data());
    const std::string replaced = std::string(text.substr(0, keep)) + storedText;
    FLines[line] = Line{FText.size(), replaced.size()};
    FText += replaced;
    FModified = true;
}

void TIniFile::EraseSection(const std::string &Section)
{
    beginWriting();
    const std::uint32_t first = findSection(trimBlanks(Section));
    for (std::uint32_t s = first; s != kNone; s = FSections[s].nextOfName) {
        FSections[s].erased = true;
        FModified = true;
    }
}

std::optional<std::string_view> TIniFile::lastLine() const
{
    for (std::size_t s = FSections.size(); s-- > 0;) {
        const SectionSpan &section = FSections[s];
        if (section.erased)
            continue;
        if (section.end > section.keyEnd)
            return lineText(section.end - 1);
        if (const auto added = FAddedKeys.find(static_cast<std::uint32_t>(s));
            added != FAddedKeys.end() && !added->second.empty())
            return lineText(added->second.back());
        return lineText(section.keyEnd - 1); // the last key, or the header
    }
    if (FPreambleEnd > 0)
        return lineText(FPreambleEnd - 1);
    return std::nullopt;
}

std::uint32_t TIniFile::appendSection(std::string_view name)
{
    // A blank line sets the new section apart from the text before it.
    const auto before = lastLine();
    const bool blankBefore = before && !isBlankLine(*before);
    const std::uint32_t header = addLine('[' + stored(std::string(name)) + ']');
    const auto section = static_cast<std::uint32_t>(FSections.size());
    FSections.push_back(SectionSpan{header, header + 1, header + 1, kNone, false, blankBefore});
    // Every earlier section of the name is erased: the new one takes the name's place in the index.
    FSectionIndex
        .insert(nameHash(name), kNone, section, [&](std::uint32_t other) { return isSectionNamed(other, name); })
        .value = section;
    return section;
}

void TIniFile::checkStorable(std::string_view section, std::string_view key, std::string_view value) const
{
    const char *problem = nullptr;
    auto holdsLineBreak = [](std::string_view text) {
        return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; });
    };
    if (holdsLineBreak(section) || holdsLineBreak(key) || holdsLineBreak(value))
        problem = "a line break";
    else if (section.find(']') != std::string_view::npos)
        problem = "a section name holding \"]\"";
    else if (key.find('=') != std::string_view::npos)
        problem = "a key name holding \"=\"";
    else if (!key.empty() && (key.front() == ';' || key.front() == '['))
        problem = R"(a key name beginning with ";" or "[")";
    if (problem)
        throw KorvelError("Unable to write to " + FFileName + ": " + problem + " cannot be stored");
}

void TIniFile::beginWriting()
{
    if (FReplacement)
        return;
    if (FUnreadable || isInvalidFileName(FFileName))
        raiseUnableToWrite();

    // A symbolic link stays a link: the write goes to the file it points at, provided that the link is
    // of the user's own (or root's), so that nobody else's link leads the write to a file of the user's.
    try {
        FTarget = std::make_unique<WriteTarget>(FFileName);
    } catch (const KorvelError &error) {
        raiseUnableToWrite(error.what());
    } catch (const InOutError &) {
        raiseUnableToWrite();
    }
    const int folder = FTarget->folder();
    const char *name = FTarget->name().c_str();
    // A file that nobody may write is read-only, for root too, as a read-only file is on Windows.
    struct stat st;
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::faccessat(folder, name, W_OK, AT_EACCESS) != 0)
            raiseUnableToWrite();
    } else if (errno != ENOENT) {
        raiseUnableToWrite();
    }

    // The temporary file is made now, so that a folder that refuses new files stops the pass at its
    // first write, before anything is changed; the commit fills it and renames it over the file.
    try {
        FReplacement = std::make_unique<FileReplacement>(FTarget->folderDescriptor(), FTarget->name(), FFileName);
    } catch (const std::exception &) {
        raiseUnableToWrite();
    }
}

void TIniFile::discardTemp() noexcept
{
    FReplacement.reset();
}

void TIniFile::raiseUnableToWrite(const std::string &why)
{
    discardTemp();
    throw KorvelError("Unable to write to " + FFileName + (why.empty() ? std::string() : ": " + why));
}

std::string TIniFile::content() const
{
    std::string text;
    text.reserve(FText.size() + 2 * FLines.size());
    // Whether a byte above 0x7F stands in text that a read as UTF-8 would change: anywhere but in the
    // value of a path that this pass wrote, whose bytes read back the same in either encoding.
    bool highText = false;
    auto add = [&](std::uint32_t line) {
        const std::string_view bytes = lineText(line);
        const std::string_view asText = FPathLines.count(line) ? bytes.substr(0, bytes.find('=')) : bytes;
        highText = highText || std::any_of(asText.begin(), asText.end(), [](char c) { return c & 0x80; });
        text += bytes;
        text += "\r\n";
    };
    for (std::uint32_t line = 0; line < FPreambleEnd; ++line)
        add(line);
    for (std::uint32_t s = 0; s < FSections.size(); ++s) {
        const SectionSpan &section = FSections[s];
        if (section.erased)
            continue;
        if (section.blankBefore)
            text += "\r\n";
        for (std::uint32_t line = section.header; line < section.keyEnd; ++line)
            add(line);
        if (const auto added = FAddedKeys.find(s); added != FAddedKeys.end()) {
            for (const std::uint32_t line : added->second)
                add(line);
        }
        for (std::uint32_t line = section.keyEnd; line < section.end; ++line)
            add(line);
    }

    switch (FEncoding) {
    case Encoding::Windows1252:
        if (highText && isUtf8WithHighBytes(text)) {
            text += kStaysWindows1252;
            text += "\r\n";
        }
        return text;
    case Encoding::Utf8: return text;
    case Encoding::Utf8WithMark: return std::string(kUtf8Mark) + text;
    case Encoding::Utf16LE: return std::string(kUtf16LEMark) + utf8ToUtf16(text, false);
    case Encoding::Utf16BE: return std::string(kUtf16BEMark) + utf8ToUtf16(text, true);
    }
    return text;
}

void TIniFile::UpdateFile()
{
    if (!FModified) {
        discardTemp();
        return;
    }
    beginWriting();
    const std::string text = content();

    // The new file takes the old one's owner where this process may give it, and its mode bits.
    try {
        FReplacement->keepAttributes();
        FReplacement->write(text);
        FReplacement->commit();
    } catch (const InOutError &) {
        raiseUnableToWrite();
    }
    FReplacement.reset();
    FModified = false;
    FTarget.reset();
}

} // namespace korvel
