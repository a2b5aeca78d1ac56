/*
 * Reads a folder through one open directory stream, which the object owns from construction until
 * its destructor closes it. Both kinds of listing, entries() and the sorted names(), draw on
 * nextVisible() and rewind the stream first, so they can be called repeatedly but must not be
 * interleaved. Entries are examined relative to the stream's descriptor, so the results do not
 * depend on the current directory.
 */
#include "FolderScan.h"

#include "FileMask.h"
#include "core/io/InOutError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

unsigned char folded(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Going through unsigned char makes bytes above 127 sort after ASCII, whether or not plain
    // char is signed.
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

} // namespace

FolderScan::FolderScan(const std::string &folder)
{
    m_dir = ::opendir(folder.c_str());
    if (!m_dir)
        throw InOutError(folderErrorCode(errno));
}

FolderScan::FolderScan(int parentFd, const std::string &name)
{
    int fd;
    do
        fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        struct stat st;
        // Either error can also have another cause, so the entry itself is looked at before a link
        // is reported.
        if ((errno == ELOOP || errno == ENOTDIR) && ::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(st.st_mode))
            throw KorvelError(kLinkNotFollowed);
        throw InOutError(folderErrorCode(errno));
    }
    m_dir = ::fdopendir(fd);
    if (!m_dir) {
        // close() may change errno, so it is saved first. The descriptor is closed by hand because
        // the stream has not taken it over and no destructor runs when a constructor throws.
        const int err = errno;
        ::close(fd);
        raiseInOutFromErrno(err);
    }
}

int FolderScan::fd() const
{
    // The descriptor still belongs to the stream: callers must not close it, nor use it after this
    // object is gone.
    return ::dirfd(m_dir);
}

FolderScan::~FolderScan()
{
    ::closedir(m_dir);
}

std::vector<std::string> FolderScan::files(const FileMask &mask)
{
    return names(Kind::File, &mask);
}

std::vector<std::string> FolderScan::folders()
{
    return names(Kind::Folder, nullptr);
}

void FolderScan::enter()
{
    if (::fchdir(::dirfd(m_dir)) != 0)
        throw InOutError(folderErrorCode(errno));
}

const dirent *FolderScan::nextVisible()
{
    for (;;) {
        // readdir() returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent *entry = ::readdir(m_dir);
        if (!entry) {
            if (errno != 0)
                raiseInOutFromErrno(errno);
            return nullptr;
        }
        // This also drops "." and "..", without which a walk through sub-folders would run back
        // into the same folder or its parent.
        if (entry->d_name[0] != '.')
            return entry;
    }
}

std::vector<FolderScan::Entry> FolderScan::entries()
{
    ::rewinddir(m_dir);
    std::vector<Entry> result;
    while (const dirent *entry = nextVisible()) {
        bool isFolder = entry->d_type == DT_DIR;
        bool isLink = entry->d_type == DT_LNK;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status { };
            // If this fails, the entry is still listed, with both flags false.
            const bool known = ::fstatat(::dirfd(m_dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
            isFolder = known && S_ISDIR(status.st_mode);
            isLink = known && S_ISLNK(status.st_mode);
        }
        result.push_back({entry->d_name, isFolder, isLink});
    }
    return result;
}

std::vector<std::string> FolderScan::names(Kind kind, const FileMask *mask)
{
    ::rewinddir(m_dir);
    std::vector<std::string> result;
    while (const dirent *entry = nextVisible()) {
        if (mask && !mask->matches(entry->d_name))
            continue;
        // The entry's type usually comes with its name; only links and file systems that do not
        // tell need a stat, so a folder of thousands of patches costs no stat per file.
        bool isFile = entry->d_type == DT_REG;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat status { };
            // Flags of 0 follow a link to its target; a dangling link fails here and is left out.
            if (::fstatat(::dirfd(m_dir), entry->d_name, &status, 0) != 0)
                continue;
            isFile = S_ISREG(status.st_mode);
            isFolder = S_ISDIR(status.st_mode);
        }
        if (kind == Kind::File ? isFile : isFolder)
            result.emplace_back(entry->d_name);
    }
    std::sort(result.begin(), result.end(), browsingLess);
    return result;
}

bool browsingLess(const std::string &a, const std::string &b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (folded(a[i]) != folded(b[i]))
            return folded(a[i]) < folded(b[i]);
    }
    // With equal folded beginnings the shorter name goes first: "ab" before "ABC".
    if (a.size() != b.size())
        return a.size() < b.size();
    // Names that differ only in case still get a fixed order: "AB" before "ab".
    return a < b;
}

int folderErrorCode(int err)
{
    return err == ENOENT ? kInvalidFilename : inOutCodeFromErrno(err);
}

} // namespace korvel
