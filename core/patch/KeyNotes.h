#pragma once

#include "core/io/TextFile.h"
#include "core/patch/SaveRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

// The notes of a patch in the key form (see NotesForm) as they stand in its text. The section runs
// from its "[Notes]" line to the next section header or the text's end. Its lines are the values of
// "L0" … "L{Count-1}" (key names without regard to case; a value is everything after the first "=",
// as it stands), a key that is missing reading as an empty line. Blank lines and other keys are not
// notes and stay where they are.
//
// A damaged section gives what can be read, and `problems` say what is wrong; a save refuses it:
// - no "Count" while "L" keys are there: the keys present, in the order of their numbers;
// - a "Count" that is not a number: the same;
// - a key twice ("Count" or one "L" number): the first of them;
// - an "L" key numbered at or beyond "Count": left out;
// - fewer keys than "Count" asks for: the missing ones within the keys present read as empty lines,
//   none is made up after the last key present;
// - a line that is neither blank, nor a key ("=" in it), nor a section header: left out;
// - a second "[Notes]" section: not read.
struct KeyNotes {
    // A line of the section that a save replaces: "Count=" or an "L" key.
    struct Slot {
        std::uint64_t begin = 0;
        std::uint64_t end = 0; // after its line end
        bool endsLine = false; // whether it has a line end
    };

    bool found = false; // whether the patch has a "[Notes]" section
    std::uint64_t bodyBegin = 0; // the byte after the "[Notes]" line
    bool headerEndsLine = false; // whether the "[Notes]" line has a line end
    std::vector<Slot> slots; // in the text's order
    LineList lines;
    std::vector<std::string> problems;

    bool damaged() const { return !problems.empty(); }
    // What a save of damaged notes is refused with.
    std::string refusal() const;
};

// Reads the notes of a key-form patch from its text's first byte; the reader then stands at the
// text's end. Raises, having held no more than about `maxBytes`, for a section larger than that.
KeyNotes readKeyNotes(TextReader &reader, std::size_t maxBytes);

// Writes the patch's new content with `lines` as its notes: "Count=" and the "L" keys, in that order,
// take the places of the section's old ones (more of them after the last, fewer leaving the rest out),
// or follow the "[Notes]" line when there are none; a patch without the section gets it appended after
// a blank line. Every other byte, up to `readSize` (the size the patch had when read), is copied as it
// stands, and every new line has the patch's own line end. The notes must be undamaged and their
// lines checked (checkLine). Returns the bytes of the old content that gave way.
ReplacedRange writeKeyNotes(
    TextReader &reader, TextWriter &writer, const KeyNotes &notes, const LineList &lines, std::uint64_t readSize);

} // namespace korvel
