#include "core/patch/KeyNotes.h"

#include "core/io/AsciiCase.h"
#include "core/io/InOutError.h"
#include "core/patch/NotesForm.h"
#include "core/patch/SectionSave.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace korvel {

namespace {

constexpr std::string_view kNotesMarker = "[Notes]";
constexpr std::string_view kCountKey = "Count";
// The longest number read as a count or a line's number: more than any patch holds, and far from
// overflowing.
constexpr std::size_t kMaxDigits = 9;
// Missing lines are read as empty up to this number, not beyond: a key numbered a billion does not
// make a billion lines.
constexpr std::size_t kMaxFilledLines = std::size_t{1} << 16;
// How much of a line a problem quotes.
constexpr std::size_t kQuoted = 40;

std::optional<std::size_t> number(std::string_view digits)
{
    if (digits.empty() || digits.size() > kMaxDigits
        || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::size_t value = 0;
    for (const char digit : digits)
        value = value * 10 + static_cast<std::size_t>(digit - '0');
    return value;
}

// The number of a notes line's key ("L0", "l12"): none for any other key, "L01" included.
std::optional<std::size_t> lineNumber(std::string_view key)
{
    if (key.size() < 2 || foldAsciiCase(key.front()) != 'l' || (key[1] == '0' && key.size() > 2))
        return std::nullopt;
    return number(key.substr(1));
}

bool isBlank(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::string quoted(std::string_view line)
{
    return "\"" + std::string(line.substr(0, kQuoted)) + (line.size() > kQuoted ? "…" : "") + "\"";
}

// The keys of the section as they were met.
struct KeyValues {
    std::optional<std::string> count;
    std::map<std::size_t, std::string> lines;
};

// Reads the next line whole; false once the text has ended.
bool readWholeLine(TextReader &reader, std::string &line, std::size_t &total, std::size_t maxBytes)
{
    line.clear();
    std::string part;
    bool ended = false;
    bool any = false;
    while (!ended && reader.readLinePart(part, kLinePieceSize, ended)) {
        any = true;
        total += part.size() + (ended ? 1 : 0);
        if (total > maxBytes)
            throw KorvelError(sectionTooLargeMessage(Markers("Notes"), maxBytes));
        line += part;
    }
    return any;
}

// Takes one line of the section; false for the section header that ends it.
bool takeLine(KeyNotes &notes, KeyValues &keys, std::string_view line, KeyNotes::Slot slot)
{
    if (isSectionHeader(line)) {
        if (equalIgnoringAsciiCase(line, kNotesMarker))
            notes.problems.emplace_back("The patch holds a second [Notes] section");
        return false;
    }
    if (isBlank(line))
        return true;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
        notes.problems.push_back("The line " + quoted(line) + " is neither a key nor a section header");
        return true;
    }
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (equalIgnoringAsciiCase(key, kCountKey)) {
        notes.slots.push_back(slot);
        if (keys.count)
            notes.problems.emplace_back("The key Count appears twice");
        else
            keys.count = std::string(value);
    } else if (const auto index = lineNumber(key)) {
        notes.slots.push_back(slot);
        if (!keys.lines.emplace(*index, value).second)
            notes.problems.push_back("The key L" + std::to_string(*index) + " appears twice");
    }
    return true;
}

// The notes lines the keys give, and what is wrong with them.
void readLines(KeyNotes &notes, const KeyValues &keys)
{
    std::optional<std::size_t> count;
    if (keys.count) {
        count = number(*keys.count);
        if (!count)
            notes.problems.push_back("Count=" + std::string(keys.count->substr(0, kQuoted)) + " is not a number");
    } else if (!keys.lines.empty()) {
        notes.problems.emplace_back("The section has no Count");
    }
    std::size_t present = 0;
    for (const auto &[index, value] : keys.lines) {
        if (count && index >= *count) {
            notes.problems.push_back("L" + std::to_string(index) + " lies beyond Count=" + std::to_string(*count));
            continue;
        }
        ++present;
        if (index < kMaxFilledLines)
            notes.lines.resize(std::max(notes.lines.size(), index), std::string());
        notes.lines.push_back(value);
    }
    if (count && present < *count)
        notes.problems.push_back("Count=" + std::to_string(*count) + " asks for more lines than the "
            + std::to_string(present) + " L keys present");
}

// Whether the text, which ends with a line end, ends with an empty line: the section appended is
// then already set apart.
bool endsWithBlankLine(int fd, std::uint64_t textEnd)
{
    std::array<char, 3> tail{};
    const std::uint64_t from = textEnd < tail.size() ? 0 : textEnd - tail.size();
    const ssize_t n = ::pread(fd, tail.data(), static_cast<std::size_t>(textEnd - from), static_cast<off_t>(from));
    if (n < 0)
        raiseInOutFromErrno(errno);
    std::string_view end(tail.data(), static_cast<std::size_t>(n));
    end.remove_suffix(end.ends_with("\r\n") ? 2 : 1);
    // The last line is empty when another line end comes right before its own, or nothing does.
    return (end.empty() && from == 0) || (!end.empty() && (end.back() == '\r' || end.back() == '\n'));
}

std::vector<std::string> keyLines(const LineList &lines)
{
    std::vector<std::string> items;
    items.reserve(lines.size() + 1);
    items.push_back(std::string(kCountKey) + "=" + std::to_string(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i)
        items.push_back("L" + std::to_string(i) + "=" + lines[i]);
    return items;
}

// Writes the items, each with a line end but the last when the text ended without one there.
void writeItems(
    TextWriter &writer, const std::vector<std::string> &items, std::size_t from, std::string_view lineEnd, bool endLast)
{
    for (std::size_t i = from; i < items.size(); ++i) {
        writer.writeRaw(items[i]);
        if (i + 1 < items.size() || endLast)
            writer.writeRaw(lineEnd);
    }
}

// Writes the patch's text with the items in the places of the slots, in order: more of them after
// the last, fewer leaving the rest out. Returns the bytes that gave way.
ReplacedRange writeIntoSlots(int in, TextWriter &writer, const std::vector<KeyNotes::Slot> &slots,
    const std::vector<std::string> &items, std::string_view lineEnd, std::uint64_t textEnd)
{
    // Fewer items, the last slot ending the text without a line end: the last item written ends the
    // text as that slot did when nothing but slots that give way follows it.
    bool lastEndsText = items.size() < slots.size() && !slots.back().endsLine;
    for (std::size_t k = items.size() - 1; lastEndsText && k + 1 < slots.size(); ++k)
        lastEndsText = slots[k].end == slots[k + 1].begin;
    writer.copyRange(in, 0, slots.front().begin);
    for (std::size_t k = 0; k + 1 < slots.size(); ++k) {
        if (k < items.size()) {
            writer.writeRaw(items[k]);
            if (!lastEndsText || k + 1 < items.size())
                writer.writeRaw(lineEnd);
        }
        writer.copyRange(in, slots[k].end, slots[k + 1].begin);
    }
    writeItems(writer, items, slots.size() - 1, lineEnd, slots.back().endsLine);
    writer.copyRange(in, slots.back().end, textEnd);
    return {slots.front().begin, slots.back().end};
}

} // namespace

std::string KeyNotes::refusal() const
{
    std::string message = "The [Notes] section is damaged";
    for (std::size_t i = 0; i < problems.size(); ++i)
        message += (i == 0 ? ": " : "; ") + problems[i];
    return message + "; nothing was written";
}

KeyNotes readKeyNotes(TextReader &reader, std::size_t maxBytes)
{
    KeyNotes notes;
    reader.rewind();
    TextReader::Line marker;
    const auto isNotes = [](std::string_view line) { return equalIgnoringAsciiCase(line, kNotesMarker); };
    if (!reader.findLine('[', kNotesMarker.size(), isNotes, marker))
        return notes;
    notes.found = true;
    notes.bodyBegin = marker.end;
    notes.headerEndsLine = marker.hasLineEnd();
    KeyValues keys;
    std::size_t total = 0;
    std::string line;
    for (;;) {
        const std::uint64_t begin = reader.position();
        if (!readWholeLine(reader, line, total, maxBytes))
            break;
        const std::uint64_t end = reader.position();
        if (!takeLine(notes, keys, line, {begin, end, end > begin + line.size()}))
            break;
    }
    readLines(notes, keys);
    if (reader.findLine('[', kNotesMarker.size(), isNotes, marker))
        notes.problems.emplace_back("The patch holds a second [Notes] section");
    reader.atTextEnd();
    return notes;
}

ReplacedRange writeKeyNotes(
    TextReader &reader, TextWriter &writer, const KeyNotes &notes, const LineList &lines, std::uint64_t readSize)
{
    const int in = reader.fd();
    reader.atTextEnd();
    const std::uint64_t textEnd = reader.textEnd();
    const std::string_view lineEnd = reader.lineEnd();
    const std::vector<std::string> items = keyLines(lines);
    ReplacedRange replaced;
    if (!notes.found) {
        writer.copyRange(in, 0, textEnd);
        if (textEnd > 0 && !reader.textEndsWithLineEnd())
            writer.writeRaw(lineEnd); // ends the last line, which is not empty then
        if (textEnd > 0 && (!reader.textEndsWithLineEnd() || !endsWithBlankLine(in, textEnd)))
            writer.writeRaw(lineEnd);
        writer.writeLine(kNotesMarker, lineEnd);
        writeItems(writer, items, 0, lineEnd, true);
        replaced = {textEnd, textEnd};
    } else if (notes.slots.empty()) {
        writer.copyRange(in, 0, notes.bodyBegin);
        if (!notes.headerEndsLine)
            writer.writeRaw(lineEnd);
        writeItems(writer, items, 0, lineEnd, notes.headerEndsLine);
        writer.copyRange(in, notes.bodyBegin, textEnd);
        replaced = {notes.bodyBegin, notes.bodyBegin};
    } else {
        replaced = writeIntoSlots(in, writer, notes.slots, items, lineEnd, textEnd);
    }
    writer.copyRange(in, textEnd, std::max(textEnd, readSize));
    return replaced;
}

} // namespace korvel
