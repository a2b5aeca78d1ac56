#include "core/files/WriteAccess.h"

#include "core/io/InOutError.h"
#include "core/io/PathName.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

// What an access check that failed says of the access, by its errno; Allowed for a failure that
// says nothing of it (the file went away meanwhile, a name too long).
WriteAccess refusedBy(int error, WriteAccess readOnly)
{
    switch (error) {
    case EACCES:
    case EPERM: return readOnly;
    case EROFS: return WriteAccess::ReadOnlyFileSystem;
    default: return WriteAccess::Allowed;
    }
}

} // namespace

WriteAccess writeAccessOf(const std::string &path, const struct stat &status)
{
    // Root passes every access check: a file that nobody may write is refused by its bits.
    if (S_ISREG(status.st_mode) && (status.st_mode & 0222) == 0)
        return WriteAccess::FileReadOnly;
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return refusedBy(errno, WriteAccess::FileReadOnly);
    if (::faccessat(AT_FDCWD, folderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return refusedBy(errno, WriteAccess::FolderReadOnly);
    return WriteAccess::Allowed;
}

WriteAccess writeAccessOf(const std::string &path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return WriteAccess::Allowed;
    return writeAccessOf(path, status);
}

std::string writeAccessReason(WriteAccess access)
{
    switch (access) {
    case WriteAccess::FileReadOnly: return "it is read-only";
    case WriteAccess::FolderReadOnly: return "its folder does not allow writing";
    case WriteAccess::ReadOnlyFileSystem: return "it is on a read-only file system";
    case WriteAccess::Allowed: break;
    }
    return {};
}

std::string failureWithAccessReason(const std::string &path, const std::string &failure)
{
    // A read-only file system names itself; a refusal is only "File access denied". A patch that
    // may not even be read was refused for that.
    if (failure != inOutMessage(kFileAccessDenied) || ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
        return failure;
    const std::string reason = writeAccessReason(writeAccessOf(path));
    return reason.empty() ? failure : reason + " (" + failure + ")";
}

} // namespace korvel
