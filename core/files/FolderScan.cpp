/*
 * Lists one folder through a directory stream that stays open for the object's lifetime. files()
 * and folders() filter one shared list, read on the first call of either, and settle an entry's
 * type only when it is asked for; entries() reads the stream afresh each time. Types are looked up
 * relative to the open descriptor, so they belong to the folder opened even if its path is renamed
 * meanwhile. Names that begin with a dot are left out throughout.
 */
#include "FolderScan.h"

#include "FileMask.h"
#include "core/io/FolderBelow.h"
#include "core/io/InOutError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

// Folds ASCII letters only; the unsigned result puts bytes from 0x80 up after all ASCII.
unsigned char folded(char c)
{
    const auto u = static_cast<unsigned char>(c);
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
    FileDescriptor fd = openFolderBelow(parentFd, name);
    if (!fd.isOpen())
        throw InOutError(folderErrorCode(errno));
    // The stream takes the descriptor over once it is made.
    m_dir = ::fdopendir(fd.get());
    if (!m_dir)
        raiseInOutFromErrno(errno);
    // From here closedir() in the destructor closes the descriptor; a second owner would close it
    // twice.
    fd.release();
}

// The stream still owns this descriptor, so a caller must not close it.
int FolderScan::fd() const
{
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

// Changes the current directory of the whole process, which relative paths and currentDirectory()
// then follow.
void FolderScan::enter()
{
    if (::fchdir(::dirfd(m_dir)) != 0)
        throw InOutError(folderErrorCode(errno));
}

const dirent *FolderScan::nextVisible()
{
    for (;;) {
        // readdir() returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent *entry = ::readdir(m_dir);
        if (!entry) {
            if (errno != 0)
                raiseInOutFromErrno(errno);
            return nullptr;
        }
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
            // Links are not followed here: a link to a folder is reported as a link, not as a
            // folder. If the stat fails, the entry is still listed with both flags false.
            const bool known = ::fstatat(::dirfd(m_dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
            isFolder = known && S_ISDIR(status.st_mode);
            isLink = known && S_ISLNK(status.st_mode);
        }
        result.push_back({entry->d_name, isFolder, isLink});
    }
    return result;
}

// Unlike entries(), this follows links, so a link to a folder counts as a folder. A failed stat,
// as for a dangling link, leaves the entry unknown: names() skips it and a later call tries again.
bool FolderScan::classify(Listed &entry) const
{
    if (entry.known)
        return true;
    // The entry's type usually comes with its name; only links and file systems that do not tell
    // need a stat, so a folder of thousands of patches costs no stat per file.
    if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
        struct stat status { };
        if (::fstatat(::dirfd(m_dir), entry.name.c_str(), &status, 0) != 0)
            return false;
        entry.regular = S_ISREG(status.st_mode);
        entry.folder = S_ISDIR(status.st_mode);
    } else {
        entry.regular = entry.type == DT_REG;
        entry.folder = entry.type == DT_DIR;
    }
    entry.known = true;
    return true;
}

std::vector<std::string> FolderScan::names(Kind kind, const FileMask *mask)
{
    // Later calls reuse this list, so files made after the first read do not show up in it.
    if (!m_read) {
        ::rewinddir(m_dir);
        while (const dirent *entry = nextVisible())
            m_listed.push_back({entry->d_name, entry->d_type, false, false, false});
        m_read = true;
    }
    std::vector<std::string> result;
    for (Listed &entry : m_listed) {
        // The mask goes first, so a link whose name does not match costs no stat.
        if (mask && !mask->matches(entry.name.c_str()))
            continue;
        if (classify(entry) && (kind == Kind::File ? entry.regular : entry.folder))
            result.push_back(entry.name);
    }
    sortForBrowsing(result);
    return result;
}

bool browsingLess(const std::string &a, const std::string &b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (folded(a[i]) != folded(b[i]))
            return folded(a[i]) < folded(b[i]);
    }
    // Reached when one folded name begins the other: "ab" comes before "ABC". Names equal but for
    // case fall to their bytes, "A" before "a", so only identical names tie.
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

void sortForBrowsing(std::vector<std::string> &names)
{
    // Each name's folded form made once: the sort then compares plain bytes. Comparing the folded
    // forms, a shorter one first when one begins the other, and equal ones by their bytes, is the
    // order of browsingLess.
    struct Keyed {
        std::string key;
        std::string name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    for (std::string &name : names) {
        // The key is copied before the name is moved out; the emptied slots of names are filled
        // again after the sort.
        std::string key = name;
        for (char &c : key)
            c = static_cast<char>(folded(c));
        keyed.push_back({std::move(key), std::move(name)});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        const int order = a.key.compare(b.key);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[i].name);
}

int folderErrorCode(int err)
{
    return err == ENOENT ? kInvalidFilename : inOutCodeFromErrno(err);
}

} // namespace korvel
