#pragma once

#include "core/io/TextFile.h"
#include "core/stamp/MessageTemplate.h"

#include <string_view>

namespace korvel {

// Finds the copyright notices in a patch's notes, and those of them that another author put there. A
// notes line is a notice when it holds "©" (Windows-1252's byte 0xA9), "(c)" or the word "copyright",
// letters in any case; it is another author's when it is no line of the user's own message, with any
// year (see MessageTemplate::isLineOf). Notes are Windows-1252 bytes, compared as they stand.
class NoticeFinder final {
public:
    // `own` is the user's message, kept by reference; null: every notice is another author's.
    explicit NoticeFinder(const MessageTemplate *own = nullptr);

    static bool isNotice(std::string_view line);

    // The notes lines that are another author's notices, in their order; `fields` are the patch's, as
    // for finding the message in it.
    LineList foreign(const LineList &notes, const StampFields &fields) const;
    bool holdsForeign(const LineList &notes, const StampFields &fields) const;

private:
    bool isForeign(std::string_view line, const StampFields &fields) const;

    const MessageTemplate *m_own;
};

} // namespace korvel
