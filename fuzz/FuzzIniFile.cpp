// The INI layer: a configuration file of any bytes, then writes and erasures. Input: the file, then
// groups of three parts (section, key, value) cut by kPartSeparator; a key "*" erases the section.
//
// Everything in the file reads without harm; a write is refused exactly when it could not read back;
// after the commit a new pass reads what the first one read with the changes made, nothing else; and
// in a file of single bytes every line that no change touched stands in the new file as it was.

#include "core/config/IniFile.h"
#include "core/io/InOutError.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <map>

using namespace korvel;
using namespace korvel::fuzz;

namespace {

// No value holds a line break, so no value can be this.
const std::string kDefault = "\n(default)\n";

using Values = std::map<std::string, std::map<std::string, std::string>>; // folded names

std::string folded(std::string_view name)
{
    std::string text(name);
    for (char &c : text)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Every value that the pass reads, found through the names that it lists: every name listed, one that
// lost characters to "?" in a UTF-8 or UTF-16 file included, reads back.
Values everything(const TIniFile &ini, const std::string &what)
{
    Values values;
    for (const std::string &section : ini.SectionNames()) {
        FUZZ_CHECK(trimmed(section) == section, what + "\n     untrimmed section name " + shown(section));
        FUZZ_CHECK(ini.SectionExists(" " + section + "\t"), what + "\n     listed section not found " + shown(section));
        FUZZ_CHECK(!values.count(folded(section)), what + "\n     section listed twice " + shown(section));
        auto &keys = values[folded(section)];
        for (const std::string &key : ini.KeyNames(section)) {
            FUZZ_CHECK(ini.ValueExists(section, key), what + "\n     listed key not found " + shown(key));
            const std::string value = ini.ReadString(section, key, kDefault);
            FUZZ_CHECK(value != kDefault && value.size() <= TIniFile::kMaxValueLength
                    && value.find_first_of("\r\n") == std::string::npos,
                what + "\n     key " + shown(key) + " reads " + shown(value));
            (void)ini.ReadInteger(section, key, 0);
            (void)ini.ReadFileName(section, key, kDefault);
            FUZZ_CHECK(!keys.count(folded(key)), what + "\n     key listed twice " + shown(key));
            keys[folded(key)] = value;
        }
    }
    return values;
}

// What a write must refuse: what could not be read back as it is written.
bool storable(std::string_view section, std::string_view key, std::string_view value)
{
    section = trimmed(section);
    key = trimmed(key);
    for (std::string_view text : {section, key, value}) {
        if (text.find_first_of("\r\n") != std::string_view::npos)
            return false;
    }
    return section.find(']') == std::string_view::npos && key.find('=') == std::string_view::npos
        && (key.empty() || (key.front() != ';' && key.front() != '['));
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A name that, in any encoding, stands only for its own bytes: in a UTF-8 or UTF-16 file "?" also
// stands for a name that lost characters to it.
bool matchesOnlyItself(std::string_view name)
{
    return isAscii(name) && name.find('?') == std::string_view::npos;
}

// The name of a header line, or false (the reading rules, written out plainly).
bool headerName(std::string_view line, std::string &name)
{
    const std::string_view rest = trimmed(line);
    const auto close = rest.find(']');
    if (rest.empty() || rest.front() != '[' || close == std::string_view::npos)
        return false;
    name = folded(trimmed(rest.substr(1, close - 1)));
    return true;
}

// The lines of the old file that no change may touch: all but the lines of erased sections and the
// key lines of a name that was written.
std::vector<std::string_view> untouchedLines(
    std::string_view text, const std::vector<std::string> &erased, const std::vector<std::string> &writtenKeys)
{
    std::vector<std::string_view> kept;
    bool inErased = false;
    for (const PlainLine &l : plainLines(text)) {
        const std::string_view line = text.substr(l.begin, l.contentEnd - l.begin);
        std::string name;
        if (headerName(line, name))
            inErased = std::find(erased.begin(), erased.end(), name) != erased.end();
        const auto equals = line.find('=');
        const bool writtenKey = !trimmed(line).starts_with(';') && equals != std::string_view::npos
            && std::find(writtenKeys.begin(), writtenKeys.end(), folded(trimmed(line.substr(0, equals))))
                != writtenKeys.end();
        if (!inErased && !writtenKey)
            kept.push_back(line);
    }
    return kept;
}

std::string withoutMark(const std::string &bytes)
{
    return bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string> parts = splitParts(std::string_view(reinterpret_cast<const char *>(data), size));
    const std::string path = scratchPath("korvel.INI");
    writeFile(path, parts[0]);
    std::string what = "     file " + shown(parts[0]);

    Values expected;
    TIniFile::Encoding encoding;
    std::vector<std::string> erased, writtenKeys;
    bool plainNames = true;
    {
        TIniFile ini(path);
        encoding = ini.FileEncoding();
        expected = everything(ini, what);
        for (std::size_t i = 1; i + 1 < parts.size(); i += 3) {
            const std::string &section = parts[i];
            const std::string &key = parts[i + 1];
            const std::string value = i + 2 < parts.size() ? parts[i + 2] : std::string();
            plainNames = plainNames && matchesOnlyItself(section) && matchesOnlyItself(key);
            if (key == "*") {
                what += "\n     erase [" + shown(section) + "]";
                ini.EraseSection(section);
                expected.erase(folded(trimmed(section)));
                erased.push_back(folded(trimmed(section)));
                continue;
            }
            what += "\n     write [" + shown(section) + "] " + shown(key) + " = " + shown(value);
            bool raised = false;
            try {
                ini.WriteString(section, key, value);
            } catch (const KorvelError &) {
                raised = true;
            }
            FUZZ_CHECK(
                raised != storable(section, key, value), what + (raised ? "\n     refused" : "\n     not refused"));
            if (raised)
                continue;
            const std::string readBack = ini.ReadString(section, key, kDefault);
            FUZZ_CHECK(
                readBack == value.substr(0, TIniFile::kMaxValueLength), what + "\n     reads " + shown(readBack));
            expected[folded(trimmed(section))][folded(trimmed(key))] = readBack;
            writtenKeys.push_back(folded(trimmed(key)));
        }
        ini.UpdateFile();
    }

    const std::string after = readFile(path);
    what += "\n     new file " + shown(after);
    const TIniFile ini(path);
    FUZZ_CHECK(ini.FileEncoding() == encoding || (encoding == TIniFile::Encoding::Utf8 && isAscii(after)),
        what + "\n     the file changed its encoding");
    const Values values = everything(ini, what);
    FUZZ_CHECK(values == expected, what + "\n     the new pass reads other values");

    // Line by line, where the lines are the file's bytes.
    const bool singleBytes = encoding == TIniFile::Encoding::Windows1252 || encoding == TIniFile::Encoding::Utf8
        || encoding == TIniFile::Encoding::Utf8WithMark;
    if (singleBytes && (plainNames || encoding == TIniFile::Encoding::Windows1252) && after != parts[0]) {
        const std::string oldText = withoutMark(parts[0]);
        const std::string newText = withoutMark(after);
        const auto kept = untouchedLines(oldText, erased, writtenKeys);
        const auto newLines = plainLines(newText);
        std::size_t k = 0;
        for (const PlainLine &l : newLines) {
            FUZZ_CHECK(newText.substr(l.contentEnd, l.end - l.contentEnd) == "\r\n",
                what + "\n     a line of the new file does not end with CR LF");
            if (k < kept.size() && newText.substr(l.begin, l.contentEnd - l.begin) == kept[k])
                ++k;
        }
        FUZZ_CHECK(k == kept.size(), what + "\n     untouched line lost or changed: " + shown(kept[k]));
    }
    FUZZ_CHECK(strayFiles({"korvel.INI"}).empty(), what + "\n     left behind " + shown(strayFiles({"korvel.INI"})));
    return 0;
}
