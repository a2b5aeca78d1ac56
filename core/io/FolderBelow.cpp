/*
 * Opens one folder level with an openat() that refuses links, and only after a failure looks at
 * the name to tell a link from other causes.
 */
#include "core/io/FolderBelow.h"

#include "core/io/InOutError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace korvel {

FileDescriptor openFolderBelow(int parent, const std::string &name, FolderUse use)
{
    const int access = use == FolderUse::Read ? O_RDONLY : O_PATH;
    int fd;
    do
        fd = ::openat(parent, name.c_str(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        return FileDescriptor(fd);
    const int err = errno;
    struct stat st;
    if ((err == ELOOP || err == ENOTDIR) && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(st.st_mode))
        throw KorvelError(kLinkNotFollowed);
    // The fstatat() above may have overwritten errno, which the caller reads.
    errno = err;
    return {};
}

} // namespace korvel
