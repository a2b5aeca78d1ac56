#pragma once

#include <cstddef>
#include <string>

namespace korvel {

// A patch as a command reaches it: its path, and how much of that path the user named. The part the
// user named is taken as the user means it, its symbolic links followed; the rest was found by
// walking folders and is never taken through a link, however it changes meanwhile.
struct PatchPath {
    std::string path;
    std::size_t walkedFrom = 0; // the length of the folder the walk began in; 0: the user named it all
};

} // namespace korvel
