#pragma once

#include "core/io/TextFile.h"
#include "core/patch/NotesForm.h"
#include "core/stamp/MessageTemplate.h"
#include "core/stamp/NoticeFinder.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel {

// One patch of a catalogue. Text is Windows-1252 bytes as the patch holds them, but for the name.
struct CatalogueEntry {
    std::string path; // as it was reached
    // The patch's name, in UTF-8: the one in its header ("Name=" of a version 2 patch), or else its
    // file name without ".pch" (a byte that is not UTF-8 shown as U+FFFD).
    std::string name;
    NotesForm form = NotesForm::Block;
    LineList notes; // as the reader of its form gives them
    std::vector<std::string> problems; // what is wrong with notes kept as keys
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

// The patch's name in its "[Header]" section (its "Name=" key, as version 2 patches have), in
// Windows-1252; empty when the header names none. Reads in bounded memory; raises InOutError when the
// patch cannot be read.
std::string headerPatchName(const std::string &path);

} // namespace korvel
