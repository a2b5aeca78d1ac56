#pragma once
// What the starter's command-line rules (Starter.cpp) share with the system's own part of the start
// (StarterPosix.cpp or StarterWindows.cpp, chosen by the build).
#include <string>

namespace korvel {

// The characters that end a folder's name in a program's path, so that a name holding one is
// taken as it is rather than looked for on PATH.
extern const char *const kPathSeparators;
// The start code for a failed system call on the way to the program.
int startCodeFromErrno(int err);
// Whether the path names something that exists and is not a folder.
bool isExistingNonFolder(const std::string &path);

} // namespace korvel
