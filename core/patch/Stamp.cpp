/*
 * Appends a block of stamp lines to a patch's notes, finds it there and takes it out again,
 * working on copies. findStamp serves both lookups: holdsStamp needs just one match, while
 * unstampedNotes asks for the last, where stampedNotes appends. The notes' size stands for "not
 * found", as no match can start there.
 */
#include "Stamp.h"

namespace korvel {

namespace {

// Where the stamp's block begins in the notes (the last such place when asked for), or the notes'
// size when they do not hold it.
std::size_t findStamp(const LineList &Notes, const LineList &Stamp, bool last)
{
    const std::size_t none = Notes.size();
    if (Stamp.empty() || Stamp.size() > Notes.size())
        return none;
    const auto sameLine = [](const std::string &note, const std::string &stamp) {
        // One way only: a stamp line "." does not match an empty note.
        return note == stamp || (stamp.empty() && note == ".");
    };
    const auto startsAt = [&](std::size_t start) {
        for (std::size_t i = 0; i < Stamp.size(); ++i) {
            if (!sameLine(Notes[start + i], Stamp[i]))
                return false;
        }
        return true;
    };
    // Cannot wrap, as a longer stamp has returned above. With 10 notes and 3 stamp lines there are
    // 8 starts, 0 to 7, and `last` tries 7 first.
    const std::size_t starts = Notes.size() - Stamp.size() + 1;
    for (std::size_t n = 0; n < starts; ++n) {
        const std::size_t start = last ? starts - 1 - n : n;
        if (startsAt(start))
            return start;
    }
    return none;
}

} // namespace

LineList stampedNotes(const LineList &Notes, const LineList &Stamp)
{
    LineList lines = Notes;
    lines.insert(lines.end(), Stamp.begin(), Stamp.end());
    return lines;
}

bool holdsStamp(const LineList &Notes, const LineList &Stamp)
{
    return findStamp(Notes, Stamp, false) < Notes.size();
}

LineList unstampedNotes(const LineList &Notes, const LineList &Stamp)
{
    const std::size_t start = findStamp(Notes, Stamp, true);
    LineList lines = Notes;
    if (start < lines.size()) {
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(start);
        lines.erase(first, first + static_cast<std::ptrdiff_t>(Stamp.size()));
    }
    return lines;
}

} // namespace korvel
