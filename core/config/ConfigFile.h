#pragma once

#include <string>

namespace korvel {

// The configuration file for an executable: its folder, its file name up to the first ".", and
// ".INI" (so build/korvel uses build/korvel.INI, and a.b.c uses a.INI).
std::string iniFileNameFor(const std::string &executablePath);

// The running executable's full path, as the system reports it.
std::string executablePath();

// ---- Where an installed KoRvel keeps its configuration
//
// A KoRvel run from its build folder, or copied anywhere as a portable program, keeps its
// configuration file beside the executable (iniFileNameFor). An installed one cannot write there
// (/usr/bin), so it uses korvel.INI in the user's configuration folder, unless a korvel.INI already
// sits beside the executable: that one makes the install portable. An executable counts as installed
// when the marker file that the install puts into the data folder is found at kInstallMarker, relative
// to the executable's folder; a build folder or a copy has none.

// The marker's path from the folder of the installed executables ("../share/korvel/installed").
extern const char *const kInstallMarker;

// The user's home folder: `home` (HOME) when set, else the password database's; without a final
// "/", and empty when there is none.
std::string userHomeFolder(const char *home);

// The user's configuration folder for KoRvel: $XDG_CONFIG_HOME/korvel when the variable holds an
// absolute path, else ~/.config/korvel, with the home folder from HOME or else the password
// database. Empty when there is no home folder at all.
std::string userConfigFolder(const char *xdgConfigHome, const char *home);
// The same from this process's environment; on Windows %APPDATA%\KoRvel (ConfigFolderWindows.cpp).
std::string userConfigFolder();

struct ConfigurationFile {
    std::string path;
    // True when the file is in the user's configuration folder, which the first write creates.
    bool inUserFolder = false;
};

// The configuration file for an executable after the rule above. `userFolder` is what
// userConfigFolder() gives; without one, an installed executable falls back to the file beside it.
ConfigurationFile configurationFileFor(const std::string &executablePath, const std::string &userFolder);

// Creates the folder of this run's configuration file, with its parents, when it is the user's
// configuration folder and does not exist yet; called before every write of the file. Creating what
// cannot be created is left to the write, which then names the file it could not write.
void makeConfigurationFolder();

// The configuration file of this run: worked out once, before any window exists, and fixed after.
const std::string &IniFileName();

// Tests point the program at a configuration file of their own; an empty name brings back the
// executable's.
void setIniFileNameForTesting(const std::string &path);

} // namespace korvel
