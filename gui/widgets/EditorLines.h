#pragma once

#include "core/io/TextFile.h"

class QPlainTextEdit;
class QString;

namespace korvel {

// The lines of a multi-line box as Windows-1252 bytes: its text split at line breaks (paragraph and
// line separators alike), every character kept as typed; an empty last line (text ending with a line
// break, or an empty box) is not counted. Raises KorvelError naming the first character that the code
// page cannot hold; nothing is returned then.
LineList editorLines(const QPlainTextEdit &box);

// The lines as editorLines() gives them, except that a character the code page cannot hold becomes
// "?" rather than raising: for looking at the notes (no message holds such a character), never for
// saving them.
LineList readableEditorLines(const QPlainTextEdit &box);

// The text that shows the lines in a box, so that editorLines() gives them back.
QString editorText(const LineList &lines);

// Fills the box with Windows-1252 lines so that editorLines() gives exactly these lines back, empty
// lines at the end included. The box starts unmodified, with nothing to undo.
void setEditorLines(QPlainTextEdit &box, const LineList &lines);

// Appends the lines at the end of the box as the user would type them, each on a line of its own:
// text that does not end with a line break gets one first. editorLines() then gives the old lines
// followed by these. The box counts as modified.
void appendEditorLines(QPlainTextEdit &box, const LineList &lines);

} // namespace korvel
