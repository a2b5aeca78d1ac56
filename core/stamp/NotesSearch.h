#pragma once

#include "core/io/TextFile.h"

#include <string>
#include <string_view>

namespace korvel {

// Looks for a text inside a patch's notes lines, letters in any case (Windows-1252's accented
// letters too: "É" finds "é"). The text is given as a user types it, in UTF-8, and compared with the
// notes' Windows-1252 bytes; a text that the code page cannot hold is in no notes. The empty text is
// in every patch's notes. A text is found inside one line: the lines never run into each other.
class NotesSearch final {
public:
    explicit NotesSearch(std::string_view utf8Text = {});

    bool isEmpty() const { return m_text.empty() && m_possible; }

    // The notes as a search compares them: every line folded to small letters, each ended by a line
    // feed. A caller that searches the same notes many times keeps this.
    static std::string folded(const LineList &notes);

    // Whether the notes, folded by folded(), hold the text.
    bool isIn(std::string_view foldedNotes) const;
    bool isIn(const LineList &notes) const { return isIn(folded(notes)); }

private:
    std::string m_text; // folded
    bool m_possible = true;
};

} // namespace korvel
