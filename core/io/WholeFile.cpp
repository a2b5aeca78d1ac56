/*
 * Opens the target's folder and takes a FileReplacement in it through attributes, bytes and
 * commit, in that order.
 */
#include "core/io/WholeFile.h"

#include "core/io/FileDescriptor.h"
#include "core/io/FileReplacement.h"
#include "core/io/InOutError.h"
#include "core/io/PathName.h"

#include <cerrno>
#include <fcntl.h>

namespace korvel {

void replaceWholeFile(const std::string &path, std::string_view bytes)
{
    const std::string folder = folderOf(path);
    // Declared before the replacement, so that it is destroyed after it.
    FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.isOpen())
        raiseInOutFromErrno(errno);
    FileReplacement replacement(folderFd, nameOf(path), folder);
    replacement.keepAttributes();
    replacement.write(bytes);
    replacement.commit();
}

} // namespace korvel
