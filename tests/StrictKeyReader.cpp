/*
 * Parses a patch's text into sections of keys and refuses what breaks its rules instead of
 * repairing it. read() first collects the sections line by line, then checks that their names are
 * unique, that the header names version 2, and that the notes are complete. The first breach ends
 * the reading with an empty result and its reason in the error text. otherSections() and the
 * comparison let a caller check that two patches agree outside their notes.
 */
#include "StrictKeyReader.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace strictkeys {

namespace {

std::string lower(std::string text)
{
    // The lambda takes unsigned char because tolower() is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Lines end at CR LF or LF; a CR anywhere else is refused by the caller.
std::vector<std::string> splitLines(const std::string &bytes)
{
    std::vector<std::string> lines;
    std::string::size_type from = 0;
    while (from < bytes.size()) {
        auto lf = bytes.find('\n', from);
        if (lf == std::string::npos)
            lf = bytes.size();
        std::string line = bytes.substr(from, lf - from);
        // One CR at most goes: "a\r\r\n" leaves "a\r", which read() then refuses.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        from = lf + 1;
    }
    return lines;
}

bool readCount(const std::string &value, unsigned long &count)
{
    // Six digits at most keep the value to 999999, so stoul() cannot overflow; signs and spaces
    // are refused as well.
    if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    count = std::stoul(value);
    return true;
}

bool readNotes(const Section &section, Patch &patch, std::string &error)
{
    std::map<std::string, std::string> keys;
    // Keys are stored in lower case, so "L0" and "l0" count as the same key twice.
    for (const auto &[key, value] : section.keys) {
        if (!keys.emplace(lower(key), value).second) {
            error = "the notes key " + key + " appears twice";
            return false;
        }
    }
    unsigned long count = 0;
    if (!keys.count("count") || !readCount(keys["count"], count)) {
        error = "the notes have no Count that is a number";
        return false;
    }
    // Looking lines up by number restores their order wherever they stand in the section; the
    // map's own order would put l10 before l2.
    for (unsigned long i = 0; i < count; ++i) {
        const auto found = keys.find("l" + std::to_string(i));
        if (found == keys.end()) {
            error = "the notes lack L" + std::to_string(i);
            return false;
        }
        patch.notes.push_back(found->second);
    }
    // With Count=2 the lines are L0 and L1, so an L2 is refused here. Keys that are not an l
    // followed by digits alone pass.
    for (const auto &[key, value] : keys) {
        if (key.size() > 1 && key[0] == 'l' && key.find_first_not_of("0123456789", 1) == std::string::npos
            && std::stoul(key.substr(1)) >= count) {
            error = "the notes key " + key + " lies beyond Count";
            return false;
        }
    }
    patch.hasNotes = true;
    return true;
}

} // namespace

std::optional<Patch> read(const std::string &bytes, std::string &error)
{
    if (bytes.find('\x1a') != std::string::npos) {
        error = "a Ctrl-Z in the text";
        return std::nullopt;
    }
    Patch patch;
    int number = 0;
    for (const std::string &line : splitLines(bytes)) {
        ++number;
        if (line.find('\r') != std::string::npos) {
            error = "line " + std::to_string(number) + " holds a lone CR";
            return std::nullopt;
        }
        if (line.empty())
            continue;
        // "[Notes]" gives the name "Notes". "[]" and "[/Notes]" fall through to the key check,
        // which refuses them for having no equals sign.
        if (line.front() == '[' && line.back() == ']' && line.size() > 2 && line[1] != '/') {
            patch.sections.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        // The first equals sign divides the line, so "L0=a=b" has the value "a=b"; an empty value
        // is accepted, an empty key is not.
        const auto equals = line.find('=');
        if (equals == std::string::npos || equals == 0 || patch.sections.empty()) {
            error = "line " + std::to_string(number) + " is neither a section header nor a key: \"" + line + "\"";
            return std::nullopt;
        }
        patch.sections.back().keys.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    // Names clash regardless of case, which leaves at most one header and one notes section for
    // the steps below.
    std::set<std::string> names;
    for (const Section &section : patch.sections) {
        if (!names.insert(lower(section.name)).second) {
            error = "the section [" + section.name + "] appears twice";
            return std::nullopt;
        }
    }
    const auto header = std::find_if(
        patch.sections.begin(), patch.sections.end(), [](const Section &s) { return lower(s.name) == "header"; });
    // The section name may be in any case, but the key "Version" and the start of its value must
    // match exactly.
    const bool version2 =
        header != patch.sections.end() && std::any_of(header->keys.begin(), header->keys.end(), [](const auto &key) {
            return key.first == "Version" && key.second.rfind("Nord Modular patch 2.", 0) == 0;
        });
    if (!version2) {
        error = "the header names no version 2 patch";
        return std::nullopt;
    }
    for (const Section &section : patch.sections) {
        if (lower(section.name) == "notes" && !readNotes(section, patch, error))
            return std::nullopt;
    }
    return patch;
}

std::vector<Section> otherSections(const Patch &patch)
{
    std::vector<Section> others;
    std::copy_if(patch.sections.begin(), patch.sections.end(), std::back_inserter(others),
        [](const Section &s) { return lower(s.name) != "notes"; });
    return others;
}

// Key order and letter case count: the same keys in another order make the sections differ.
bool operator==(const Section &a, const Section &b)
{
    return a.name == b.name && a.keys == b.keys;
}

} // namespace strictkeys
