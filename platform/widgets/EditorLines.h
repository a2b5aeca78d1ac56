#pragma once

#include "platform/io/TextFile.h"

class QPlainTextEdit;

namespace korvel {

// The lines of a multi-line box as Windows-1252 bytes: its text split at line breaks (paragraph and
// line separators alike), every character kept as typed; an empty last line (text ending with a line
// break, or an empty box) is not counted. Raises KorvelError naming the first character that the code
// page cannot hold; nothing is returned then.
LineList editorLines(const QPlainTextEdit &box);

} // namespace korvel
