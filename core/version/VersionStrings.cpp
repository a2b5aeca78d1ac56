/*
 * Gives the default array that readVersionStrings then overwrites entry by entry.
 */
#include "VersionStrings.h"

namespace korvel {

VersionStrings unknownVersionStrings()
{
    VersionStrings strings;
    strings.fill(kUnknownVersionString);
    return strings;
}

} // namespace korvel
