/*
 * Reads the XDG variables and HOME and passes them, null when unset, to the overloads that take
 * parameters.
 */
#include "core/config/ConfigFile.h"
#include "core/journal/JournalFolder.h"

#include <cstdlib>

namespace korvel {

std::string userConfigFolder()
{
    return userConfigFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::string JournalFolder::userStateFolder()
{
    return userStateFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

} // namespace korvel
