#pragma once

#include "core/io/FileDescriptor.h"

#include <string>

namespace korvel {

// What a folder is opened for: to be read (listed, flushed, its files opened), or only to be passed
// through on the way further down (O_PATH: a folder that the user may enter but not list).
enum class FolderUse { Read, PassThrough };

// Opens the folder `name` inside the open folder `parent`, only when it is a folder itself and not a
// symbolic link: every walk that must not be led elsewhere (a save below the folder the user named,
// the walk over a tree, the configuration file's folders) goes down through this. Raises KorvelError
// kLinkNotFollowed for a link; any other failure gives a descriptor that is not open, errno telling
// why.
FileDescriptor openFolderBelow(int parent, const std::string &name, FolderUse use = FolderUse::Read);

} // namespace korvel
