#pragma once

#include "core/io/TextFile.h"
#include "core/patch/MessageTemplate.h"
#include "core/patch/NoticeFinder.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel {

// How a patch keeps its notes: the "[Notes]" … "[/Notes]" block of version 3, or the keys "Count=",
// "L0=" … of a version 2 patch whose "[Notes]" section has no closing marker.
enum class NotesForm { Block, Keys };

// "block" or "keys", as documents name the form.
const char *notesFormName(NotesForm form);

// One patch of a catalogue. Text is Windows-1252 bytes as the patch holds them, but for the name.
struct CatalogueEntry {
    std::string path; // as it was reached
    // The patch's name, in UTF-8: the one in its header ("Name=" of a version 2 patch), or else its
    // file name without ".pch" (a byte that is not UTF-8 shown as U+FFFD).
    std::string name;
    NotesForm form = NotesForm::Block;
    LineList notes;
    std::optional<StampHold> stamp; // what the notes hold of the message; none without a message
    LineList notices; // other authors' notices (see NoticeFinder)
    std::string error; // why the patch could not be read; empty when it was
};

// Works out the catalogue's entry of each patch: its name, form, notes, stamp and other authors'
// notices, as the window and the other commands read them. Reads only; never takes a lock.
class Catalogue final {
public:
    // `message` is the user's message, kept by reference (null: no stamp is looked for and every
    // notice is another author's); its fields are filled as for a stamp on `date` ("YYYY-MM-DD").
    Catalogue(const MessageTemplate *message, std::string date);

    // The entry of one patch. Never raises for the patch's own faults: a patch that cannot be read
    // gets an entry with its error and its name, and nothing else.
    CatalogueEntry entryFor(const std::string &path) const;

    bool hasMessage() const { return m_message != nullptr; }

private:
    const MessageTemplate *m_message;
    std::string m_date;
    NoticeFinder m_notices;
};

// What the first lines of a patch say of it: the name in its header, and the form of its notes.
struct PatchHeader {
    std::string name; // Windows-1252; empty when the header names none
    NotesForm form = NotesForm::Block;

    // Reads the patch's header and the lines of its "[Notes]" section, in bounded memory. Raises
    // InOutError when the patch cannot be read.
    static PatchHeader of(const std::string &path);
};

} // namespace korvel
