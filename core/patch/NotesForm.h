#pragma once

#include <string_view>

namespace korvel {

class TextReader;

// The two ways a patch keeps its notes. Block: the lines between "[Notes]" and "[/Notes]", an empty
// line stored as ".". Keys: a "[Notes]" section of keys like the patch's other sections, "Count=N"
// and the lines as the values of "L0" … "L{N-1}", ended by the next section header.
enum class NotesForm { Block, Keys };

// Whether a section name is that of the notes (letters a-z compared without regard to case).
bool isNotesSectionName(std::string_view name);

// Whether a line is a section header: "[" first, "]" last.
bool isSectionHeader(std::string_view line);

// The form of the open patch's notes. A patch is in the key form when its "[Header]" section (the
// first, before any "[Notes]" line) holds a line beginning "Version=Nord Modular patch 2." and its
// "[Notes]" section, if it has one, meets the next section header (or the text's end) before any
// "[/Notes]" line; every other patch, a version 2 patch whose notes were written as a block
// included, is in the block form. Reads from the text's first byte, in bounded memory, and leaves
// the reader there again. `version2`, when given, tells whether the header names a version 2
// patch, whatever the form.
NotesForm notesFormOf(TextReader &reader, bool *version2 = nullptr);

// How the form is named to users and in JSON: "block" or "keys".
std::string_view formName(NotesForm form);

} // namespace korvel
