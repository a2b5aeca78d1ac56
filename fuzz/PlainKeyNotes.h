#pragma once

#include "FuzzSupport.h"

#include <string>
#include <vector>

namespace korvel::fuzz {

// Notes kept as keys in a version 2 patch, as plain code: which patches keep them so, what they
// read as, whether they are damaged, and the bytes that writing new lines must give.
struct PlainKeyNotes {
    explicit PlainKeyNotes(const PlainPatch &patch);

    // Whether a save refuses the lines as notes: damaged keys, a patch stamped as a block, or a
    // section header or a "Count=" line among notes in a block of a version 2 patch.
    bool refuses(const std::vector<std::string> &lines) const;
    // The bytes that writing `lines` must give (the notes undamaged).
    std::string written(const std::vector<std::string> &lines) const;

    const PlainPatch &patch;
    bool version2 = false; // whether its header names a version 2 patch
    bool keys = false; // whether the patch keeps its notes as keys at all
    // Whether an earlier KoRvel stamped it as a block: "[/Notes]" ends the text, and the notes are
    // keys or a block holding a "Count=" line. Every reader of notes refuses it.
    bool stampedAsBlock = false;
    bool found = false; // whether it has a "[Notes]" section
    std::size_t start = 0; // its line
    std::vector<std::size_t> slots; // the lines of "Count" and of the "L" keys
    std::vector<std::string> lines;
    bool damaged = false;

private:
    void readSection();
};

} // namespace korvel::fuzz
