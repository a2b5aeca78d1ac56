#pragma once

#include "core/files/WriteAccess.h"
#include "core/io/TextFile.h"
#include "core/stamp/MessageTemplate.h"

#include <cstdint>
#include <string>

namespace korvel {

// What a patch's Notes hold of a message, as a list of patches shows it, with what is needed to
// tell later whether the patch changed since.
struct PatchMark {
    enum class State : unsigned char {
        Unknown, // not worked out yet
        NotHeld,
        Held,
        EarlierYear, // held, with years that do not reach the stamp's year
        Unreadable,
    };
    // The file as it was when its mark was worked out: a patch with another identity is read again.
    struct Identity {
        std::int64_t modified = 0; // nanoseconds
        std::uint64_t size = 0;
        std::uint64_t inode = 0;
        bool operator==(const Identity &) const = default;
    };

    State state = State::Unknown;
    // Held or EarlierYear: the held block's year text ("2003-2025"), when the message has {year};
    // Unreadable: why the patch could not be read.
    std::string detail;
    Identity identity;
    // The notes lines that are another author's copyright notices (see NoticeFinder), in their
    // order, as the notes reader of the patch's form gives them; none when it cannot be read.
    LineList notices;
    // Whether the notes hold the text that the list is searched for (see NotesSearch); true while no
    // text is searched for, false for a patch that cannot be read.
    bool holdsText = true;
    // Whether a save could write the patch, as its file and folder allowed when it was looked at. A
    // change of its permissions leaves its identity as it was: identityOf() tells the access anew.
    WriteAccess access = WriteAccess::Allowed;

    // The patch's identity now; one that cannot be looked at has none (all zero). `access`, when
    // given, gets its write access, from the same look at the file.
    static Identity identityOf(const std::string &path, WriteAccess *access = nullptr);
    // Reads the patch's Notes and finds the message in them with the fields of a stamp on `date`.
    // Never raises: a patch that cannot be read, or whose name the fields cannot hold, is Unreadable.
    static PatchMark of(const std::string &path, const MessageTemplate &message, const std::string &date);
    // As above, reading through `reader`, whose buffer a caller marking many patches keeps from one
    // patch to the next. The patch is opened once: its identity is that of the content read, and its
    // notes are read in their form (see NotesForm) as a notes reader shows them. `notes`, when given,
    // gets them (empty for a patch that cannot be read). holdsText is left true.
    static PatchMark of(const std::string &path, const MessageTemplate &message, const std::string &date,
        TextReader &reader, LineList *notes = nullptr);
};

} // namespace korvel
