#include "core/io/FileDescriptor.h"

#include <cerrno>
#include <new>
#include <unistd.h>

namespace korvel {

FileDescriptor::Owned::~Owned()
{
    if (fd >= 0)
        ::close(fd);
}

void FileDescriptor::reset(int fd)
{
    m_fd.reset();
    if (fd < 0)
        return;
    // The descriptor is closed even when its owner cannot be made.
    auto *owned = new (std::nothrow) Owned(fd);
    if (!owned) {
        ::close(fd);
        throw std::bad_alloc();
    }
    m_fd.reset(owned);
}

int FileDescriptor::close()
{
    if (!m_fd)
        return 0;
    if (m_fd.use_count() > 1) {
        m_fd.reset();
        return 0;
    }
    const int fd = release();
    // After EINTR the descriptor is gone on Linux, and its data has been handed over.
    return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

int FileDescriptor::release()
{
    if (!m_fd || m_fd.use_count() > 1)
        return -1;
    const int fd = m_fd->fd;
    m_fd->fd = -1;
    m_fd.reset();
    return fd;
}

} // namespace korvel
