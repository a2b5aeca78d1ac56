/*
 * Works out which INI file a run uses from the executable's path, an install marker and the user's
 * folder. configurationFileFor() chooses for the paths it is handed; runConfiguration() feeds it
 * this process's own and keeps the answer. IniFileName() and makeConfigurationFolder() rely on
 * that answer until a test name is set, which replaces the path and stops folder creation.
 */
#include "ConfigFile.h"

#include "core/io/PathName.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

std::string iniFileNameFor(const std::string &executablePath)
{
    const auto slash = executablePath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = executablePath.substr(0, nameStart);
    const std::string name = executablePath.substr(nameStart);
    // Dots in folder names don't count: "/opt/v1.2/korvel" gives "/opt/v1.2/korvel.INI". A name
    // without a dot is kept whole, as find() then returns npos.
    return folder + name.substr(0, name.find('.')) + ".INI";
}

std::string executablePath()
{
    std::string path(PATH_MAX, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return {};
        // readlink() cuts a long path without an error, so a result that fills the buffer may be
        // incomplete and is read again into one twice the size.
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

const char *const kInstallMarker = KORVEL_INSTALL_MARKER;

namespace {

bool isFile(const std::string &path)
{
    // stat() follows symbolic links, so a link to a regular file counts; any failure reads as no
    // file.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Creates the folder and its missing parents, each readable by its owner alone.
void makeFolders(const std::string &folder)
{
    // Starting at 1 skips the root slash: "/a/b" makes "/a", then "/a/b" when no slash is left.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return;
        if (slash == std::string::npos)
            return;
    }
}

std::string g_testIniFileName;

const ConfigurationFile &runConfiguration()
{
    // Initialised on the first call; later changes to the environment have no effect.
    static const ConfigurationFile file = configurationFileFor(executablePath(), userConfigFolder());
    return file;
}

} // namespace

std::string userHomeFolder(const char *home)
{
    std::string homeFolder = home && home[0] ? home : "";
    if (homeFolder.empty()) {
        if (const passwd *user = ::getpwuid(::getuid()); user && user->pw_dir)
            homeFolder = user->pw_dir;
    }
    if (!homeFolder.empty() && homeFolder.back() == '/')
        homeFolder.pop_back();
    return homeFolder;
}

std::string userConfigFolder(const char *xdgConfigHome, const char *home)
{
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        return std::string(xdgConfigHome) + "/korvel";
    const std::string homeFolder = userHomeFolder(home);
    return homeFolder.empty() ? std::string() : homeFolder + "/.config/korvel";
}

ConfigurationFile configurationFileFor(const std::string &executablePath, const std::string &userFolder)
{
    const std::string beside = iniFileNameFor(executablePath);
    const bool installed = isFile(joinPath(folderOf(executablePath), kInstallMarker));
    if (!installed || isFile(beside) || userFolder.empty())
        return {beside, false};
    return {userFolder + "/korvel.INI", true};
}

const std::string &IniFileName()
{
    return g_testIniFileName.empty() ? runConfiguration().path : g_testIniFileName;
}

void makeConfigurationFolder()
{
    if (g_testIniFileName.empty() && runConfiguration().inUserFolder)
        makeFolders(folderOf(runConfiguration().path));
}

void setIniFileNameForTesting(const std::string &path)
{
    g_testIniFileName = path;
}

} // namespace korvel
