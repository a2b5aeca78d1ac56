#pragma once

#include "core/io/TextFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

class MessageTemplate;
struct StampFields;

// How a version 2 patch that an earlier KoRvel stamped as a block (see kStampedAsBlock) gets back the
// bytes it had before. That stamp took every line after "[Notes]" to the text's end as notes, wrote
// each empty one as ".", appended the message and closed the lot with "[/Notes]" (a line end after it
// only where the text had ended with one). The repair takes out what it added: the closing marker,
// the blocks of the message that end the notes (none for a patch unstamped since, more than one for
// one stamped again), and every "." line, which becomes the blank line it was; every other byte, the
// "[Notes]" line and the line ends included, stays as it is.
struct StampRepair {
    // The bytes [begin, end) of the patch give way to `bytes`; every byte before and after stays.
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::string bytes;
    std::size_t stamps = 0; // the blocks of the message taken out
    std::size_t blankLines = 0; // the "." lines made blank again
};

// The repair of the patch open in the reader, read from its text's first byte: nothing when the
// patch is not a version 2 patch stamped as a block. Raises KorvelError, naming the line, when a line
// that is neither blank, nor a key, nor a section header remains once the message's blocks are taken
// out: the stamp was of another message, or the notes were edited since, and what it added cannot be
// told. Raises too for a patch whose lines after "[Notes]" hold more than kMaxSectionBytes.
std::optional<StampRepair> stampRepairOf(TextReader &reader, const MessageTemplate &message, const StampFields &fields);

} // namespace korvel
