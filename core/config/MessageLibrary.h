#pragma once

#include "core/config/NotesList.h"
#include "core/io/TextFile.h"

#include <cstddef>
#include <string>
#include <vector>

namespace korvel {

// The library as the configuration file holds it: message i is Names[i] with the lines
// Notes.Items(i); Names.size() == Notes.Count() always. Current is the selected message, -1 for none.
struct MessageLibrary {
    std::vector<std::string> Names;
    TNotesList Notes;
    int Current = -1;

    std::size_t Count() const { return Names.size(); }
    // Appends a message and returns its position.
    std::size_t Add(std::string Name, LineList Lines = {});
    // Removes the message at Index (below Count()); those after it move up one place. The current
    // message stays the same message, or none when it was the one removed.
    void Remove(std::size_t Index);
    // The current message's name and lines; empty when none is current.
    std::string CurrentName() const;
    LineList CurrentLines() const;
    // A count in the file asked for more messages or lines than the file can account for and was cut:
    // the file is damaged, and saving this library back would write the cut library over it.
    bool Damaged = false;
    // The messages whose name or lines held characters that Windows-1252 cannot hold, which read as
    // "?" (a UTF-8 or UTF-16 file), in library order.
    std::vector<std::size_t> LostCharacters;
    // Why the file, which exists, could not be read (an errno value, see TIniFile::ReadError()); 0
    // when it was read. A library that could not be read is empty, and is no library with no messages.
    int ReadError = 0;
};

// Reads the library from the configuration file in one pass that only reads. Never fails: a missing
// file, section or key, or a number that does not parse gives the defaults (no messages, a message
// named "Noname<i>", no lines, an empty line, no selection).
//
// The messages and lines that counts make up for missing sections and keys are, all together, no
// more than the headers and keys that the file holds, so that memory stays in proportion to the
// file. "NotesCount" = 3 with two sections still gives a third message "Noname2"; a count that asks
// for more is cut after the last section or line key that the file holds within that allowance, and
// the library is marked Damaged.
MessageLibrary LoadMessages(const std::string &IniFileName);

// Writes the whole library and the selected message in one pass: erases the sections "Notes0" up to
// the last message's, writes "NotesCount" and "CurrentNotes" of "Settings", then each message's
// "Name", "Count" and "L0", "L1", ... Sections of higher indices stay. Raises KorvelError
// "Unable to write to <path>" when the file cannot be written; the file is then unchanged.
void SaveMessages(
    const std::string &IniFileName, const std::vector<std::string> &Names, const TNotesList &Notes, int Current);
inline void SaveMessages(const std::string &IniFileName, const MessageLibrary &Library)
{
    SaveMessages(IniFileName, Library.Names, Library.Notes, Library.Current);
}

// Erases the section of the message that was removed from position Index, in a pass of its own.
// Raises KorvelError "Unable to write to <path>" like SaveMessages.
void EraseMessageSection(const std::string &IniFileName, int Index);

} // namespace korvel
