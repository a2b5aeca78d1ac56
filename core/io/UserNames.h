#pragma once

#include <string>
#include <sys/types.h>

namespace korvel {

// The name of a user, or its number when it has none.
std::string ownerName(uid_t uid);
// The name of a group, or its number when it has none.
std::string groupName(gid_t gid);

} // namespace korvel
