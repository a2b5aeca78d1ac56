/*
 * Turns each lock into a write lock on one byte of the file, the byte's enum value being its
 * offset, so Alive and Change are held independently of each other.
 */
#include "core/journal/JournalLock.h"

#include "core/io/InOutError.h"

#include <cerrno>
#include <fcntl.h>

namespace korvel {

namespace {

struct flock lockOf(JournalLock::Byte byte, short type)
{
    // Zeroed first: the F_OFD commands fail with EINVAL unless l_pid is 0.
    struct flock lock { };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(byte);
    lock.l_len = 1;
    return lock;
}

[[noreturn]] void raiseAbout(const std::string &path, int err)
{
    throw KorvelError("journal " + path + ": " + inOutMessage(inOutCodeFromErrno(err)));
}

} // namespace

bool JournalLock::take(int fd, Byte byte, bool wait, const std::string &path)
{
    struct flock lock = lockOf(byte, F_WRLCK);
    while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno == EINTR)
            continue;
        if (!wait && (errno == EAGAIN || errno == EACCES))
            return false;
        raiseAbout(path, errno);
    }
    return true;
}

bool JournalLock::heldElsewhere(int fd, Byte byte, const std::string &path)
{
    struct flock lock = lockOf(byte, F_WRLCK);
    // F_OFD_GETLK sets no lock; when nothing conflicts it changes l_type to F_UNLCK.
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        raiseAbout(path, errno);
    return lock.l_type != F_UNLCK;
}

} // namespace korvel
