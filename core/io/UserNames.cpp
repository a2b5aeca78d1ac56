/*
 * Looks user and group numbers up in the system's databases through the reentrant calls, falling
 * back to the number in decimal.
 */
#include "core/io/UserNames.h"

#include <grp.h>
#include <pwd.h>
#include <vector>

namespace korvel {

std::string ownerName(uid_t uid)
{
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd *found = nullptr;
    // An unknown uid also returns 0, with `found` left null, so both are tested.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

std::string groupName(gid_t gid)
{
    std::vector<char> buffer(16384);
    struct group entry;
    struct group *found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

} // namespace korvel
