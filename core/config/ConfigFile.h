#pragma once

#include <string>

namespace korvel {

// The configuration file for an executable: its folder, its file name up to the first ".", and
// ".INI" (so build/korvel uses build/korvel.INI, and a.b.c uses a.INI).
std::string iniFileNameFor(const std::string &executablePath);

// The running executable's full path, as the system reports it.
std::string executablePath();

// The configuration file of this run: worked out once, before any window exists, and fixed after.
const std::string &IniFileName();

// Tests point the program at a configuration file of their own; an empty name brings back the
// executable's.
void setIniFileNameForTesting(const std::string &path);

} // namespace korvel
