#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A reader of version 2 patches written for the tests alone, as strict as the older loaders that
// read such patches: every line that is not blank is a "[Section]" header or a key=value line, the
// header names a version 2 patch, and the notes are the values of L0 … L{Count-1}, each present once
// and none beyond. It shares no code with KoRvel's core, so that the two check each other.
namespace strictkeys {

struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys; // in the file's order
};

struct Patch {
    std::vector<Section> sections;
    std::vector<std::string> notes;
    bool hasNotes = false;
};

// The patch, or nothing with the reason in `error`.
std::optional<Patch> read(const std::string &bytes, std::string &error);

// The sections other than the notes, for comparing what a save must leave alone.
std::vector<Section> otherSections(const Patch &patch);

bool operator==(const Section &a, const Section &b);

} // namespace strictkeys
