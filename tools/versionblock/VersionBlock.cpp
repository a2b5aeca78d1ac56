/*
 * Turns a text description into the bytes of a version block. parseDescription checks the text
 * line by line and fills a Description, setEntry can then replace a string in it, versionInfo
 * arranges it as a tree of Nodes, and encode writes that tree depth first. Lengths are 16-bit
 * fields, so sizes are checked before text values and whole structures are narrowed. Faults leave
 * as DescriptionError, with a line number when they are found during parsing.
 */
#include "VersionBlock.h"

#include <charconv>
#include <limits>
#include <sstream>

namespace korvel::versionblock {

namespace {

constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedFileInfoVersion = 0x00010000; // layout version 1.0
constexpr std::uint16_t kBinary = 0;
constexpr std::uint16_t kText = 1;

// Splits by shifting rather than copying memory, so the result is little-endian on any host:
// 0x04E4 becomes E4 04.
void appendWord(std::string &out, std::uint16_t word)
{
    out += static_cast<char>(word & 0xFF);
    out += static_cast<char>(word >> 8);
}

void appendDword(std::string &out, std::uint32_t dword)
{
    // The low word goes first, which keeps the whole dword little-endian.
    appendWord(out, static_cast<std::uint16_t>(dword & 0xFFFF));
    appendWord(out, static_cast<std::uint16_t>(dword >> 16));
}

void appendUtf16(std::string &out, const std::u16string &text)
{
    for (const char16_t unit : text)
        appendWord(out, unit);
}

// Zero bytes up to the next 32-bit boundary. Every structure starts on one, so a length counted from
// the structure's start has the same remainder as one counted from the block's start.
void padToDword(std::string &out)
{
    while (out.size() % 4 != 0)
        out += '\0';
}

std::string fixedFileInfoBytes(const FixedFileInfo &fixed)
{
    // Widening to 32 bits before the shift matters: a bare 16-bit number would be promoted to int,
    // and one from 0x8000 up would reach its sign bit.
    const auto high = [](const std::array<std::uint16_t, 4> &v) { return std::uint32_t{v[0]} << 16 | v[1]; };
    const auto low = [](const std::array<std::uint16_t, 4> &v) { return std::uint32_t{v[2]} << 16 | v[3]; };
    std::string out;
    for (const std::uint32_t dword : {kFixedFileInfoSignature, kFixedFileInfoVersion, high(fixed.fileVersion),
             low(fixed.fileVersion), high(fixed.productVersion), low(fixed.productVersion), fixed.fileFlagsMask,
             fixed.fileFlags, fixed.fileOS, fixed.fileType, fixed.fileSubtype, fixed.fileDateMS, fixed.fileDateLS})
        appendDword(out, dword);
    return out;
}

// Makes a structure that only groups children; its value stays empty and its valueLength 0.
Node container(const std::string &key, std::vector<Node> children)
{
    Node node;
    node.key = key;
    node.type = kText;
    node.children = std::move(children);
    return node;
}

// ---- Reading the description

struct Line {
    // Counted from 1, with blank and comment lines included, so it matches what an editor shows.
    int number;
    std::string text;
};

// Never returns, so callers can go on as if the checked condition holds, with no return or break
// after the call.
[[noreturn]] void fail(const Line &line, const std::string &message)
{
    throw DescriptionError("line " + std::to_string(line.number) + ": " + message);
}

bool isHexDigits(const std::string &text, std::size_t count)
{
    if (text.size() != count)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// Accepts the text only if it is a number from end to end. from_chars takes no leading space, plus
// sign or "0x", and reports a value too large for Number, so 65536 fails for a 16-bit field;
// comparing ptr with end refuses trailing characters.
template<class Number> Number parseNumber(const Line &line, const std::string &text, int base)
{
    Number value{};
    const char *end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || ptr != end)
        fail(line, "'" + text + "' is not a number that fits");
    return value;
}

// "0x3F" in hexadecimal, "63" in decimal.
std::uint32_t parseDword(const Line &line, const std::string &text)
{
    // The prefix is cut off because from_chars does not read it. A bare "0x" goes to the decimal
    // branch and is refused at the "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return parseNumber<std::uint32_t>(line, text.substr(2), 16);
    return parseNumber<std::uint32_t>(line, text, 10);
}

std::array<std::uint16_t, 4> parseVersion(const Line &line, const std::string &text)
{
    std::array<std::uint16_t, 4> version{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < version.size(); ++i) {
        // The last number takes the rest of the text, so in "4.0.0.0.1" it would be "0.1", which
        // parseNumber refuses. With "4.0.0" the search for the third dot finds nothing and fails
        // below.
        const std::size_t dot = i + 1 < version.size() ? text.find('.', start) : text.size();
        if (dot == std::string::npos)
            fail(line, "a version has four numbers, like 4.0.0.0");
        version[i] = parseNumber<std::uint16_t>(line, text.substr(start, dot - start), 10);
        start = dot + 1;
    }
    return version;
}

// Reads words separated by white space, two to a translation: "0409 04E4 0407 04E4" gives two
// pairs.
std::vector<Translation> parseTranslations(const Line &line, const std::string &text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;)
        words.push_back(word);
    if (words.empty() || words.size() % 2 != 0)
        fail(line, "a translation is a language and a code page, like 0409 04E4");
    std::vector<Translation> translations;
    for (std::size_t i = 0; i < words.size(); i += 2) {
        // Fixing the width at four digits also guarantees that the value fits in 16 bits.
        if (!isHexDigits(words[i], 4) || !isHexDigits(words[i + 1], 4))
            fail(line, "languages and code pages are four hexadecimal digits");
        translations.emplace_back(
            parseNumber<std::uint16_t>(line, words[i], 16), parseNumber<std::uint16_t>(line, words[i + 1], 16));
    }
    return translations;
}

// Stores one field of the fixed part. Fields that the description leaves out keep the defaults of
// FixedFileInfo, and an unknown name is an error rather than being ignored.
void setFixedField(FixedFileInfo &fixed, const Line &line, const std::string &key, const std::string &value)
{
    if (key == "FileVersion")
        fixed.fileVersion = parseVersion(line, value);
    else if (key == "ProductVersion")
        fixed.productVersion = parseVersion(line, value);
    else if (key == "FileFlagsMask")
        fixed.fileFlagsMask = parseDword(line, value);
    else if (key == "FileFlags")
        fixed.fileFlags = parseDword(line, value);
    else if (key == "FileOS")
        fixed.fileOS = parseDword(line, value);
    else if (key == "FileType")
        fixed.fileType = parseDword(line, value);
    else if (key == "FileSubtype")
        fixed.fileSubtype = parseDword(line, value);
    else if (key == "FileDateMS")
        fixed.fileDateMS = parseDword(line, value);
    else if (key == "FileDateLS")
        fixed.fileDateLS = parseDword(line, value);
    else
        fail(line, "the fixed part has no field '" + key + "'");
}

} // namespace

// Decodes one code point per pass and checks it fully before writing one or two UTF-16 units.
std::u16string utf16FromUtf8(const std::string &utf8)
{
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // How many continuation bytes follow the lead byte; -1 for a byte that cannot lead.
        const int extra = lead < 0x80 ? 0
            : (lead >> 5) == 0x6      ? 1
            : (lead >> 4) == 0xE      ? 2
            : (lead >> 3) == 0x1E     ? 3
                                      : -1;
        // The length is tested before the continuation bytes are read, so a sequence cut off at
        // the end of the text is refused without reading past it.
        if (extra < 0 || utf8.size() - i < static_cast<std::size_t>(extra) + 1)
            throw DescriptionError("the text is not UTF-8");
        // The mask drops the lead byte's length bits: 0x1F for one continuation byte, 0x0F for
        // two, 0x07 for three.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                throw DescriptionError("the text is not UTF-8");
            c = c << 6 | (next & 0x3F);
        }
        // Smallest code point that needs each length. A longer form than necessary is refused: C0
        // 80 decodes to 0, below 0x80. Surrogate values and anything above U+10FFFF are refused
        // too.
        constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            throw DescriptionError("the text is not UTF-8");
        if (c >= 0x10000) {
            // Splits into a surrogate pair of ten bits each: U+1F3B9 leaves 0xF3B9, which gives
            // D83C and DFB9.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

Node textEntry(const std::string &key, const std::string &utf8Value)
{
    const std::u16string value = utf16FromUtf8(utf8Value) + u'\0';
    // Checked before the cast below, which would otherwise cut the length down silently. The count
    // includes the terminating zero.
    if (value.size() > std::numeric_limits<std::uint16_t>::max())
        throw DescriptionError("the value of '" + key + "' is too long");
    Node node;
    node.key = key;
    node.type = kText;
    // Counts UTF-16 units, not bytes: "AB" gives 3, while the value holds 6 bytes.
    node.valueLength = static_cast<std::uint16_t>(value.size());
    appendUtf16(node.value, value);
    return node;
}

// Builds the structure in its own string, children included, and writes the header last. The
// node's valueLength and type are stored as given, so whoever builds a Node must keep them in step
// with its value. For key "A" and text "B", header and key take 10 bytes, padding makes 12 and the
// value 16, so the length field says 16.
std::string encode(const Node &node)
{
    std::string out(6, '\0'); // the header, filled in below once the length is known
    appendUtf16(out, utf16FromUtf8(node.key) + u'\0');
    padToDword(out);
    out += node.value;
    for (const Node &child : node.children) {
        // Padding goes before a child, not after it, so a child's own length leaves it out and
        // nothing is added after the last one.
        padToDword(out);
        out += encode(child);
    }
    // Children are encoded first, so the innermost structure that is too long is the one named.
    if (out.size() > std::numeric_limits<std::uint16_t>::max())
        throw DescriptionError("the structure '" + node.key + "' is longer than 65535 bytes");
    std::string header;
    appendWord(header, static_cast<std::uint16_t>(out.size()));
    appendWord(header, node.valueLength);
    appendWord(header, node.type);
    out.replace(0, header.size(), header);
    return out;
}

// Walks the lines while remembering the current section, which decides how a key=value line is
// stored. The first fault ends the parse, so no partly filled Description is returned.
Description parseDescription(const std::string &text)
{
    enum class Section { None, Fixed, Strings, Var };
    Description description;
    Section section = Section::None;
    // Remembers the keys already given, since the fixed fields have defaults and cannot show
    // whether they were set. It lives outside the loop, so a key repeated under a second
    // [FixedFileInfo] header is caught as well.
    std::vector<std::string> fixedKeys;
    bool translationSeen = false;
    std::istringstream stream(text);
    Line line{0, {}};
    while (std::getline(stream, line.text)) {
        ++line.number;
        // getline removes only the line feed; without this, text with CRLF line ends would keep a
        // carriage return in its values and section headers.
        if (!line.text.empty() && line.text.back() == '\r')
            line.text.pop_back();
        if (line.text.empty() || line.text[0] == '#')
            continue;
        if (line.text[0] == '[') {
            // A lone "[" fails here too, so the name's length below, size minus 2, cannot wrap
            // around.
            if (line.text.back() != ']')
                fail(line, "a section header ends with ']'");
            const std::string name = line.text.substr(1, line.text.size() - 2);
            const std::string stringsPrefix = "StringFileInfo\\";
            if (name == "FixedFileInfo") {
                section = Section::Fixed;
            } else if (name == "VarFileInfo") {
                section = Section::Var;
            } else if (name.rfind(stringsPrefix, 0) == 0) {
                const std::string table = name.substr(stringsPrefix.size());
                if (!isHexDigits(table, 8))
                    fail(line, "a string table is named by eight hexadecimal digits, like 040904E4");
                for (const StringTable &known : description.tables) {
                    if (known.name == table)
                        fail(line, "the string table " + table + " is described twice");
                }
                // The new table is the last one, and the entries that follow go to tables.back(),
                // so entering the Strings section must always add a table.
                description.tables.push_back({table, {}});
                section = Section::Strings;
            } else {
                fail(line, "unknown section [" + name + "]");
            }
            continue;
        }
        const std::size_t equals = line.text.find('=');
        // An empty key is refused, an empty value is not. Spaces around "=" are not trimmed and
        // become part of the key or value.
        if (equals == std::string::npos || equals == 0)
            fail(line, "expected key=value");
        const std::string key = line.text.substr(0, equals);
        const std::string value = line.text.substr(equals + 1);
        switch (section) {
        case Section::None: fail(line, "key=value lines belong under a section header");
        case Section::Fixed:
            for (const std::string &known : fixedKeys) {
                if (known == key)
                    fail(line, "'" + key + "' is given twice");
            }
            fixedKeys.push_back(key);
            setFixedField(description.fixed, line, key, value);
            break;
        case Section::Strings: {
            auto &entries = description.tables.back().entries;
            for (const auto &entry : entries) {
                if (entry.first == key)
                    fail(line, "'" + key + "' is given twice");
            }
            // The converted text is thrown away: the conversion runs here because the line number
            // is still known, whereas an error from textEntry later would carry none.
            try {
                (void)utf16FromUtf8(key + value);
            } catch (const DescriptionError &error) {
                fail(line, error.what());
            }
            entries.emplace_back(key, value);
            break;
        }
        case Section::Var:
            if (key != "Translation")
                fail(line, "[VarFileInfo] holds only Translation");
            if (translationSeen)
                fail(line, "'Translation' is given twice");
            translationSeen = true;
            description.translations = parseTranslations(line, value);
            break;
        }
    }
    return description;
}

// Changes the entry in each table that has it, so the languages receive the same value. The value
// is not checked here; text that is not UTF-8 is refused when versionInfo converts it.
void setEntry(Description &description, const std::string &key, const std::string &value)
{
    bool found = false;
    for (StringTable &table : description.tables) {
        for (auto &entry : table.entries) {
            if (entry.first == key) {
                entry.second = value;
                found = true;
            }
        }
    }
    if (!found)
        throw DescriptionError("no string table has the entry '" + key + "'");
}

// Builds the tree that encode writes, with the strings before the translations. A part with
// nothing in it is left out altogether, though a table without entries still appears as an empty
// structure.
Node versionInfo(const Description &description)
{
    Node root;
    root.key = "VS_VERSION_INFO";
    root.type = kBinary;
    root.value = fixedFileInfoBytes(description.fixed);
    root.valueLength = static_cast<std::uint16_t>(root.value.size());

    if (!description.tables.empty()) {
        std::vector<Node> tables;
        for (const StringTable &table : description.tables) {
            std::vector<Node> entries;
            // Entries keep the order of the description, which becomes their order in the block.
            for (const auto &[key, value] : table.entries)
                entries.push_back(textEntry(key, value));
            tables.push_back(container(table.name, std::move(entries)));
        }
        root.children.push_back(container("StringFileInfo", std::move(tables)));
    }

    if (!description.translations.empty()) {
        Node translation;
        translation.key = "Translation";
        translation.type = kBinary;
        // Language first, then code page: {0x0409, 0x04E4} is stored as 09 04 E4 04.
        for (const auto &[language, codePage] : description.translations) {
            appendWord(translation.value, language);
            appendWord(translation.value, codePage);
        }
        // This value is binary, so its length is in bytes, 4 for each pair, unlike the unit count
        // in textEntry.
        translation.valueLength = static_cast<std::uint16_t>(translation.value.size());
        root.children.push_back(container("VarFileInfo", {translation}));
    }
    return root;
}

} // namespace korvel::versionblock
