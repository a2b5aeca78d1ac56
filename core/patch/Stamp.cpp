#include "Stamp.h"

namespace korvel {

LineList stampedNotes(const LineList &Notes, const LineList &Stamp)
{
    LineList lines = Notes;
    lines.insert(lines.end(), Stamp.begin(), Stamp.end());
    return lines;
}

} // namespace korvel
