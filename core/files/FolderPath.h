#pragma once

#include "core/io/PathName.h" // joinPath, which these paths are made with

#include <string>

// Folder paths as the browser shows them: absolute, with "." and ".." worked out by their text alone,
// no doubled "/" and no "/" at the end except for the root. Paths are the file system's own bytes.
namespace korvel {

// The process's current directory; raises InOutError when the system cannot tell it.
std::string currentDirectory();

// The root that begins an absolute path ("/"; on Windows also "C:/" and "//server/share/"), or an
// empty string for a relative one (FolderPathPosix.cpp, FolderPathWindows.cpp).
std::string pathRoot(const std::string &path);

// The path made absolute against the current directory by the system's own rule, not yet normalised
// (FolderPathPosix.cpp, FolderPathWindows.cpp). On Windows that is the full path as GetFullPathNameW
// gives it ("C:x" against the current folder of drive C:, "\x" against the current drive's root),
// with "/" between its names and without the "\\?\" prefix: every form in which a user, a file
// manager or a script may write a path names one folder.
std::string fullPath(const std::string &path);

// The path made absolute against the current directory and normalised.
std::string absoluteFolder(const std::string &path);

// True when `folder` is `root` or lies below it, compared by whole path components.
bool isInFolder(const std::string &folder, const std::string &root);

} // namespace korvel
