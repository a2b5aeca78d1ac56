/*
 * Models notes stored as "Count=" and numbered "L" keys, working line by line on a PlainPatch. The
 * constructor settles whether the patch is version 2, then whether its notes are keys, then
 * whether a block stamp spoiled it, and parses the section only for keys. The parse records the
 * old key lines as slots, and written() puts new items into those slots while copying what lies
 * between them. refuses() answers from the flags set at construction and, for version 2 notes in a
 * block, from the new lines.
 */
#include "PlainKeyNotes.h"

#include <algorithm>
#include <map>
#include <optional>

namespace korvel::fuzz {

namespace {

bool isHeader(std::string_view line)
{
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

bool startsAs(std::string_view line, std::string_view prefix)
{
    return line.size() >= prefix.size() && readsAs(line.substr(0, prefix.size()), prefix);
}

// At most nine digits are taken, so the value stays below 1000000000 and cannot overflow. Empty
// text, a sign or a space gives nothing, while leading zeros pass: "007" gives 7.
std::optional<std::size_t> digits(std::string_view text)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

// A version 2 header before any notes.
bool namesVersion2(const PlainPatch &patch)
{
    std::size_t i = 0;
    while (i < patch.lines.size() && !readsAs(patch.line(i), "[Header]") && !readsAs(patch.line(i), "[Notes]"))
        ++i;
    if (i == patch.lines.size() || !readsAs(patch.line(i), "[Header]"))
        return false;
    bool version2 = false;
    // The scan ends at the next bracketed line, so a "Version=" line in a later section has no
    // effect.
    for (++i; i < patch.lines.size() && !isHeader(patch.line(i)); ++i)
        version2 = version2 || startsAs(patch.line(i), "Version=Nord Modular patch 2.");
    return version2;
}

// The rule: a version 2 header, and notes that meet a header other than "[/Notes]".
bool keptAsKeys(const PlainPatch &patch)
{
    if (!namesVersion2(patch))
        return false;
    // Without a "[Notes]" line find() gives lines.size(), the loop never runs, and a version 2
    // patch counts as keeping keys.
    for (std::size_t i = patch.find("[Notes]", 0) + 1; i < patch.lines.size(); ++i) {
        if (isHeader(patch.line(i)))
            return !readsAs(patch.line(i), "[/Notes]");
    }
    return true;
}

// The text's last line is "[/Notes]", and the notes are keys or a block with a "Count=" line.
bool damagedByABlockStamp(const PlainPatch &patch, bool keys)
{
    if (patch.lines.empty() || !readsAs(patch.line(patch.lines.size() - 1), "[/Notes]")
        || patch.find("[Notes]", 0) == patch.lines.size())
        return false;
    if (keys)
        return true;
    const std::size_t notes = patch.find("[Notes]", 0);
    for (std::size_t i = notes + 1; i < patch.lines.size() && !readsAs(patch.line(i), "[/Notes]"); ++i) {
        if (startsAs(patch.line(i), "Count="))
            return true;
    }
    return false;
}

} // namespace

// stampedAsBlock is computed from version2 and keys, so those must stay declared before it. The
// patch is held by reference and must outlive this object.
PlainKeyNotes::PlainKeyNotes(const PlainPatch &plain)
    : patch(plain)
    , version2(namesVersion2(plain))
    , keys(keptAsKeys(plain))
    , stampedAsBlock(version2 && damagedByABlockStamp(plain, keys))
{
    if (keys)
        readSection();
}

void PlainKeyNotes::readSection()
{
    start = patch.find("[Notes]", 0);
    found = start < patch.lines.size();
    if (!found)
        return;
    std::optional<std::string> count;
    // Sorted by number, so the notes come out in index order even when L2 stands above L0 in the
    // file.
    std::map<std::size_t, std::string> values;
    std::size_t i = start + 1;
    for (; i < patch.lines.size() && !isHeader(patch.line(i)); ++i) {
        const std::string_view line = patch.line(i);
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            damaged = true;
            continue;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string value(line.substr(equals + 1));
        if (readsAs(key, "Count")) {
            // A repeated "Count=" marks damage and still takes a slot, but the first value is the
            // one used.
            slots.push_back(i);
            damaged = damaged || count.has_value();
            if (!count)
                count = value;
        } else if (key.size() >= 2 && (key[0] == 'L' || key[0] == 'l') && !(key[1] == '0' && key.size() > 2)
            && digits(key.substr(1))) {
            slots.push_back(i);
            if (!values.emplace(*digits(key.substr(1)), value).second)
                damaged = true;
        }
    }
    if (i < patch.lines.size() && patch.find("[Notes]", i) < patch.lines.size())
        damaged = true;
    const std::optional<std::size_t> n = count ? digits(*count) : std::nullopt;
    damaged = damaged || (count && !n) || (!count && !values.empty());
    std::size_t present = 0;
    for (const auto &[index, value] : values) {
        if (n && index >= *n) {
            damaged = true;
            continue;
        }
        ++present;
        // Gaps become empty lines so that each later note keeps its position: Count=3 with only L0
        // and L2 gives three lines, and present ends at 2, which marks damage. From index 65536 on
        // gaps are not filled, so L999999999 cannot force a huge list.
        while (index < (std::size_t{1} << 16) && lines.size() < index)
            lines.emplace_back();
        lines.push_back(value);
    }
    damaged = damaged || (n && present < *n);
}

bool PlainKeyNotes::refuses(const std::vector<std::string> &notes) const
{
    if (stampedAsBlock)
        return true;
    if (keys)
        return damaged;
    return version2 && std::any_of(notes.begin(), notes.end(), [](const std::string &line) {
        return isHeader(line) || startsAs(line, "Count=");
    });
}

std::string PlainKeyNotes::written(const std::vector<std::string> &notes) const
{
    const std::string end(patch.lineEnd);
    std::vector<std::string> items{"Count=" + std::to_string(notes.size())};
    for (std::size_t i = 0; i < notes.size(); ++i)
        items.push_back("L" + std::to_string(i) + "=" + notes[i]);
    const auto emit = [&](std::size_t from, bool endLast) {
        std::string out;
        for (std::size_t k = from; k < items.size(); ++k)
            out += items[k] + (k + 1 < items.size() || endLast ? end : std::string());
        return out;
    };
    const std::string_view text = patch.text;
    const auto endsLine = [&](std::size_t i) { return patch.lines[i].end > patch.lines[i].contentEnd; };
    std::string out;
    if (!found) {
        out = text;
        const bool textEndsLine = !text.empty() && (text.back() == '\r' || text.back() == '\n');
        if (!text.empty() && !textEndsLine)
            out += end;
        // An empty last line already separates the new section; otherwise one is added, so "a"
        // without a line end gets two line ends before "[Notes]".
        const bool lastEmpty = !patch.lines.empty() && patch.line(patch.lines.size() - 1).empty();
        if (!text.empty() && !(textEndsLine && lastEmpty))
            out += end;
        out += "[Notes]" + end + emit(0, true);
    } else if (slots.empty()) {
        // If the "[Notes]" line has no line end, it gets one and the last item goes without, so
        // the text still ends unterminated.
        const std::size_t body = patch.lines[start].end;
        out = std::string(text.substr(0, body)) + (endsLine(start) ? "" : end) + emit(0, endsLine(start))
            + std::string(text.substr(body));
    } else {
        out = text.substr(0, patch.lines[slots.front()].begin);
        // Each slot but the last takes one item, and the last takes all that remain. With slots
        // for Count, L0 and L1, three notes put both L1 and L2 in the last slot; one note leaves
        // it empty.
        for (std::size_t k = 0; k + 1 < slots.size(); ++k) {
            if (k < items.size())
                out += items[k] + end;
            out += text.substr(patch.lines[slots[k]].end, patch.lines[slots[k + 1]].begin - patch.lines[slots[k]].end);
        }
        out += emit(slots.size() - 1, endsLine(slots.back()));
        out += text.substr(patch.lines[slots.back()].end);
    }
    // The bytes from the first Ctrl-Z on are not part of the text and are carried over unchanged.
    return out + std::string(patch.bytes.substr(text.size()));
}

} // namespace korvel::fuzz
