#pragma once

#include <string>

// Paths taken apart and put together by their text alone, the file system's own bytes, nothing looked
// up on disk.
namespace korvel {

// The folder that holds the path's last part: "." for a bare name, "/" for a name in the root, else
// the text before the last "/" ("a/b" for "a/b/c").
std::string folderOf(const std::string &path);

// The path's last part: the text after its last "/", the whole path when it has none.
std::string nameOf(const std::string &path);

// The folder joined with a name by one "/" (none added when the folder already ends with one).
std::string joinPath(const std::string &folder, const std::string &name);

} // namespace korvel
