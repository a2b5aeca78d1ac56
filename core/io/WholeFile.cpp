#include "WholeFile.h"

#include "InOutError.h"
#include "TextFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

// The process's file mode creation mask, read without changing it for the other threads.
mode_t usualMode()
{
    mode_t mask = 022;
    if (std::FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "Umask: %o", &value) == 1)
                mask = static_cast<mode_t>(value);
        }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

} // namespace

void replaceWholeFile(const std::string &path, std::string_view bytes)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    std::string temp = folder + ".korvel-" + std::to_string(::getpid()) + "-XXXXXX.tmp";
    const int fd = ::mkstemps(temp.data(), 4);
    if (fd < 0)
        raiseInOutFromErrno(errno);
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        raiseInOutFromErrno(error);
    };
    struct stat st;
    const mode_t mode = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_mode & 07777 : usualMode();
    if (::fchmod(fd, mode) != 0)
        fail(errno);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(errno);
        done += static_cast<std::size_t>(n);
    }
    if (const int error = syncToDisk(fd, SyncKind::Data))
        fail(error);
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        raiseInOutFromErrno(error);
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        syncToDisk(folderFd, SyncKind::File); // the content is in place; only its entry's durability is at stake
        ::close(folderFd);
    }
}

} // namespace korvel
