#include "BrowserStart.h"

#include "core/config/ConfigFile.h"
#include "core/files/PatchNames.h"

#include <sys/stat.h>

namespace korvel {

namespace {

constexpr const char *kShown = " The browser shows its folder.";

// Whether the path leads to a folder, or to anything at all, links followed.
bool isFolder(const std::string &path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool exists(const std::string &path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0;
}

} // namespace

Settings BrowserStart::loadSettings(Settings current, const std::string &iniFileName, const std::string &home)
{
    current.title = Settings::kDefaultTitle;
    current.load(iniFileName);
    if (current.patchRoot.empty() && !home.empty() && isFolder(home))
        current.patchRoot = home;
    return current;
}

void BrowserStart::saveSettings(const Settings &settings, const std::string &iniFileName)
{
    makeConfigurationFolder();
    settings.save(iniFileName);
}

std::string BrowserStart::folderNotShown(const std::string &folder, const std::string &why, const std::string &shown)
{
    // A stored folder that is gone stays the stored one, so that it comes back once it is there again
    // (a USB stick plugged in); the user learns where the browser is instead.
    const std::string cause = isFolder(folder) ? " cannot be opened (" + why + ")" : " no longer exists";
    return "The folder " + folder + cause + ". The browser starts in " + shown + " instead.";
}

BrowserStart::OpenPlan BrowserStart::planOpen(const std::string &patch)
{
    OpenPlan plan;
    if (isFolder(patch)) {
        plan.folder = patch;
        plan.folderGiven = true;
        plan.failure = patch + " is a folder, not a patch. The browser shows it.";
        return plan;
    }
    const std::size_t slash = patch.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : patch.substr(0, slash);
    if (slash == std::string::npos || !isFolder(folder)) {
        plan.failure = "The patch " + patch + " does not exist, nor does its folder.";
        return plan;
    }
    plan.folder = folder;
    if (!exists(patch))
        plan.failure = "The patch " + patch + " does not exist." + kShown;
    else if (isPatchList(patch))
        plan.failure = patch + " is a list of patches, which KoRvel does not open." + kShown;
    else
        plan.name = patch.substr(slash + 1);
    return plan;
}

std::string BrowserStart::notListed(const std::string &patch)
{
    const std::size_t slash = patch.rfind('/');
    const bool hidden = patch.size() > slash + 1 && patch[slash + 1] == '.';
    return patch + (hidden ? " is a hidden file, which the browser does not list." : " is not a patch file (*.pch).")
        + kShown;
}

} // namespace korvel
