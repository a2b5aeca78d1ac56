/*
 * Puts a file's new content in place through a temporary file in the same folder. The constructor
 * draws names until one can be created exclusively; writing, attributes and flushing then go
 * through the open descriptor, while the rename and the removal go by name relative to the open
 * folder. A non-empty m_tempName means that a temporary file is still to be removed. Calls to
 * write() and keepAttributes() must precede commit(), which closes the descriptor they use.
 */
#include "core/io/FileReplacement.h"

#include "core/io/InOutError.h"
#include "core/io/TextFile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <utility>

namespace korvel {

namespace {

constexpr std::string_view kTempPrefix = kTempFilePrefix;
constexpr std::string_view kTempSuffix = kTempFileSuffix;
// Random names of 64 bits collide by chance never; names taken on purpose cost a few tries.
constexpr int kTempNameAttempts = 16;

} // namespace

std::string newTempFileName()
{
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        static std::atomic<std::uint64_t> counter{0};
        random = (static_cast<std::uint64_t>(::time(nullptr)) << 20) ^ counter++; // never reached on Linux
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (char &digit : hex) {
        // Takes the low four bits first, so the digits come out in reverse: 0x1f gives "f1" and
        // fourteen zeros.
        digit = digits[random & 15];
        random >>= 4;
    }
    return std::string(kTempPrefix) + std::to_string(::getpid()) + "-" + hex + std::string(kTempSuffix);
}

long tempFileProcess(std::string_view name)
{
    // Needs at least one character between prefix and suffix; being checked first, the length
    // keeps both substr() calls in range.
    if (name.size() <= kTempPrefix.size() + kTempSuffix.size() || name.substr(0, kTempPrefix.size()) != kTempPrefix
        || name.substr(name.size() - kTempSuffix.size()) != kTempSuffix)
        return 0;
    const std::string_view rest =
        name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - kTempSuffix.size());
    const auto dash = rest.find('-');
    // At most nine digits before the first dash, so the number fits a long: ".korvel-123-0af.tmp"
    // gives 123, while a second dash fails as no hexadecimal digit.
    if (dash == std::string_view::npos || dash == 0 || dash > 9 || dash + 1 == rest.size()
        || rest.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos
        || rest.substr(dash + 1).find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return 0;
    return std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
}

std::string createTempFile(const std::function<void(const std::string &name)> &create, const std::string &folder)
{
    for (int attempt = 1;; ++attempt) {
        std::string name = newTempFileName();
        try {
            create(name);
            return name;
        } catch (const InOutError &error) {
            // The error carries a Windows code and no errno, so EEXIST is mapped the same way to
            // compare; any other failure ends the tries at once.
            if (error.code() != inOutCodeFromErrno(EEXIST))
                throw;
            if (attempt == kTempNameAttempts)
                throw KorvelError("No temporary file could be created in " + folder + ": " + errnoMessage(EEXIST));
        }
    }
}

int giveOwnerOf(int fd, const struct stat &target)
{
    struct stat mine;
    if (::fstat(fd, &mine) != 0)
        return errno;
    if ((mine.st_uid != target.st_uid || mine.st_gid != target.st_gid)
        && ::fchown(fd, target.st_uid, target.st_gid) != 0)
        return errno;
    return 0;
}

int syncFolder(int folderFd)
{
    const int err = syncToDisk(folderFd, SyncKind::File);
    // A file system that cannot flush a folder (EINVAL) has nothing more to make durable.
    return err == EINVAL ? 0 : err;
}

mode_t newFileMode()
{
    // Worked out once, at the first call, so a later change of umask goes unseen; 027 gives 0640,
    // and 022 is assumed where the status cannot be read.
    static const mode_t mode = [] {
        // Read without changing it, which threads of the process could see for a moment.
        mode_t mask = 022;
        if (std::FILE *status = std::fopen("/proc/self/status", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, status)) {
                unsigned value;
                if (std::sscanf(line, "Umask: %o", &value) == 1)
                    mask = static_cast<mode_t>(value);
            }
            std::fclose(status);
        }
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// ---- FileReplacement

FileReplacement::FileReplacement(FileDescriptor folder, std::string name, const std::string &folderPath)
    : m_folder(std::move(folder))
    , m_name(std::move(name))
{
    m_tempName = createTempFile(
        [this](const std::string &tempName) {
            int fd;
            do
                fd = ::openat(m_folder.get(), tempName.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
            while (fd < 0 && errno == EINTR);
            // EEXIST raised here is what makes createTempFile() try another name.
            if (fd < 0)
                raiseInOutFromErrno(errno);
            m_temp.reset(fd);
        },
        folderPath);
}

FileReplacement::~FileReplacement()
{
    m_temp.reset();
    if (!m_tempName.empty())
        ::unlinkat(m_folder.get(), m_tempName.c_str(), 0);
}

void FileReplacement::write(std::string_view bytes)
{
    // One call may take fewer bytes than offered: the rest goes in the next round.
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_temp.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            raiseInOutFromErrno(errno);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void FileReplacement::keepAttributes()
{
    struct stat st;
    mode_t mode = newFileMode();
    // A link or a missing file here leaves the new file's mode in force.
    if (::fstatat(m_folder.get(), m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        giveOwnerOf(m_temp.get(), st); // where this process may not give it away, it keeps it as its own
        mode = st.st_mode & 07777;
    }
    // Comes after the change of owner, which can clear the set-user-ID and set-group-ID bits.
    if (::fchmod(m_temp.get(), mode) != 0)
        raiseInOutFromErrno(errno);
}

void FileReplacement::commit()
{
    // Flushed before the rename, or a crash could leave the file's name on content that never
    // reached the disk.
    if (const int err = syncToDisk(m_temp.get(), SyncKind::Data))
        raiseInOutFromErrno(err);
    if (const int err = m_temp.close())
        raiseInOutFromErrno(err);
    if (::renameat(m_folder.get(), m_tempName.c_str(), m_folder.get(), m_name.c_str()) != 0)
        raiseInOutFromErrno(errno);
    m_tempName.clear();
    syncFolder(m_folder.get()); // at its best: the content is in place, only its entry's durability is at stake
}

} // namespace korvel
