#include "Stamp.h"

namespace korvel {

LineList stampedNotes(const LineList &Notes, const LineList &Stamp)
{
    LineList lines = Notes;
    lines.insert(lines.end(), Stamp.begin(), Stamp.end());
    return lines;
}

bool holdsStamp(const LineList &Notes, const LineList &Stamp)
{
    if (Stamp.empty() || Stamp.size() > Notes.size())
        return false;
    const auto sameLine = [](const std::string &note, const std::string &stamp) {
        return note == stamp || (stamp.empty() && note == ".");
    };
    for (std::size_t start = 0; start + Stamp.size() <= Notes.size(); ++start) {
        std::size_t matched = 0;
        while (matched < Stamp.size() && sameLine(Notes[start + matched], Stamp[matched]))
            ++matched;
        if (matched == Stamp.size())
            return true;
    }
    return false;
}

} // namespace korvel
