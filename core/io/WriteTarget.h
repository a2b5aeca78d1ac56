#pragma once

#include "core/io/FileDescriptor.h"

#include <string>
#include <sys/types.h>

namespace korvel {

// The place a file is to be written to, found without trusting another user's symbolic links: the
// path is resolved one part at a time, and a link on the way (the file itself, or any folder above
// it) is followed only when the user running KoRvel owns it or root does, as root's own links belong
// to the system. Then its folder is opened one part at a time without following any link, so that
// a part swapped for a link afterwards fails instead of leading the write elsewhere. Every later
// step (the temporary file, the rename, the flush) works through that folder's descriptor.
class WriteTarget final {
public:
    // Resolves `path` and opens the folder of the file it leads to. Raises KorvelError naming the link
    // and its owner for a link that another user owns, and InOutError for a loop of links or a folder
    // that cannot be opened.
    explicit WriteTarget(const std::string &path);

    // The folder that holds the file, open for *at() calls.
    int folder() const { return m_folder.get(); }
    // The same, shared: it stays open with the copy for as long as the copy is kept.
    const FileDescriptor &folderDescriptor() const { return m_folder; }
    // The file's name in that folder.
    const std::string &name() const { return m_name; }
    // The file's path with every link resolved.
    const std::string &path() const { return m_path; }

private:
    FileDescriptor m_folder;
    std::string m_name;
    std::string m_path;
};

} // namespace korvel
