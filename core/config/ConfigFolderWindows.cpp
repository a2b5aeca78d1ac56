#include "core/config/ConfigFile.h"
#include "core/io/windows/WideText.h"
#include "core/journal/JournalFolder.h"

#include <cstdlib>

namespace korvel {

namespace {

// A folder of the user's profile named by an environment variable, with "/" between its names as
// the rest of KoRvel writes paths; empty when the variable is not set.
std::string profileFolder(const wchar_t *variable)
{
    const wchar_t *value = _wgetenv(variable);
    if (!value || !value[0])
        return {};
    std::string folder = windows::narrow(value);
    for (char &c : folder)
        if (c == '\\')
            c = '/';
    if (folder.back() == '/')
        folder.pop_back();
    return folder + "/KoRvel";
}

} // namespace

std::string userConfigFolder()
{
    return profileFolder(L"APPDATA");
}

std::string JournalFolder::userStateFolder()
{
    return profileFolder(L"LOCALAPPDATA");
}

} // namespace korvel
