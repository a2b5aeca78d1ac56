#pragma once

#include "core/io/TextFile.h"

// A message stamped into a patch's notes.
namespace korvel {

// The notes as the window saves them after stamping: the Stamp lines follow the Notes lines, each on
// a line of its own; Notes that end in empty lines keep them, before the stamp.
LineList stampedNotes(const LineList &Notes, const LineList &Stamp);

// Whether the notes already hold the stamp: its lines as one block of consecutive lines, compared
// byte for byte, an empty stamp line matching an empty line or "." (as an empty line is stored). A
// stamp of no lines is never held.
bool holdsStamp(const LineList &Notes, const LineList &Stamp);

// The notes with the stamp taken back: its last block (as holdsStamp finds it) removed, every other
// line kept as it is. Notes that do not hold the stamp come back unchanged. Taking back what was just
// stamped gives the notes as they were.
LineList unstampedNotes(const LineList &Notes, const LineList &Stamp);

} // namespace korvel
