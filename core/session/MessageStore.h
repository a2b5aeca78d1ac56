#pragma once

#include "core/config/MessageLibrary.h"
#include "core/io/TextFile.h"

#include <string>

namespace korvel {

// The message library as the application holds it for a whole run: read once from the configuration
// file at the start, written where the user saves it (the dialog's Save and Close) and once more at
// the end of the run, so that a selection or a rename made without a save is kept. Whoever owns it
// ends the run through saveAtEnd(); no window's destruction does.
//
// A library cut from a damaged file is not written back at the end unless the user changed or saved
// it, so that the file's own messages are not lost to a partial read.
class MessageStore final {
public:
    // The store of the configuration file `iniFileName`; nothing is read until load().
    explicit MessageStore(std::string iniFileName);

    // Reads the library (see LoadMessages) and returns what the user must be told about how it was
    // read ("… is damaged …", characters lost), or an empty string.
    std::string load();
    bool loaded() const { return m_loaded; }

    MessageLibrary &library() { return m_library; }
    const MessageLibrary &library() const { return m_library; }
    std::string currentName() const { return m_library.CurrentName(); }
    LineList currentLines() const { return m_library.CurrentLines(); }

    // The user changed the library (added, renamed, removed a message): the end of the run writes it,
    // even over a damaged file.
    void markChanged() { m_damaged = false; }
    // Writes the whole library now; raises as SaveMessages does, and the library stays as it is.
    void save();
    // Writes the library at the end of the run, unless it was never read or is a damaged file's
    // unchanged part.
    void saveAtEnd();
    // Removes the section of the message that was at `index` from the file at once.
    void eraseSection(int index);

private:
    std::string m_iniFileName;
    MessageLibrary m_library;
    bool m_loaded = false;
    bool m_damaged = false;
};

} // namespace korvel
