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
// patch, whatever the form. Raises kStampedAsBlock for a patch damaged so.
NotesForm notesFormOf(TextReader &reader, bool *version2 = nullptr);

// What reading the notes of a version 2 patch raises when an earlier KoRvel stamped it as a block (its
// keys and every line after them moved into a block that "[/Notes]" closes at the text's end): such a
// patch is damaged, and the journal's undo or a repair (see StampRepair) gives it back. It is told by
// a "[Notes]" line, by its last line, "[/Notes]", and by notes that are keys or a block holding a line
// beginning "Count=", which no save of a block into a version 2 patch writes (see isVersion2BlockLine).
inline constexpr const char *kStampedAsBlock =
    "This version 2 patch is damaged: an earlier KoRvel stamped its notes as a block, which broke the "
    "patch's sections; 'korvel-stamp undo' gives it back while the journal holds that run, and "
    "'korvel-stamp repair' otherwise";

// Whether the open patch is a version 2 patch that an earlier KoRvel stamped as a block (see
// kStampedAsBlock). Reads from the text's first byte and leaves the reader there again; raises only
// what reading raises.
bool isStampedAsBlock(TextReader &reader);

// Whether a line may stand in the notes block of a version 2 patch: a section header would turn the
// block into keys on the next read, and a line beginning "Count=" would read as a stamp that broke it.
bool isVersion2BlockLine(std::string_view line);

// Whether the open patch's "[Header]" section (before any "[Notes]" line) names a version 2 patch,
// whose sections end at the next section header. Reads from the text's first byte and leaves the
// reader there again; raises only what reading raises.
bool namesVersion2(TextReader &reader);

// How the form is named to users and in JSON: "block" or "keys".
std::string_view formName(NotesForm form);

} // namespace korvel
