/*
 * Turns a path into a folder descriptor and a file name in two passes. resolveTrusted first walks
 * the path as text, part by part, putting the target of each link it accepts in front of the parts
 * still to come. openFolderNoLinks then walks the resulting path again through descriptors without
 * following links, so that a folder swapped for a link between the passes makes the open fail. The
 * constructor runs both in that order and keeps the results.
 */
#include "WriteTarget.h"

#include "FolderBelow.h"
#include "InOutError.h"
#include "UserNames.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvel {

namespace {

// As many links as the kernel itself follows in one path.
constexpr int kMostLinks = 40;

// Empty pieces are dropped, so "/a//b/" gives a and b; `atFront` puts a link's target before the
// parts that follow the link.
void appendParts(std::deque<std::string> &parts, const std::string &path, bool atFront)
{
    std::deque<std::string> split;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t slash = std::min(path.find('/', begin), path.size());
        if (slash > begin)
            split.emplace_back(path.substr(begin, slash - begin));
        begin = slash + 1;
    }
    if (atFront)
        parts.insert(parts.begin(), split.begin(), split.end());
    else
        parts.insert(parts.end(), split.begin(), split.end());
}

std::string currentFolder()
{
    std::vector<char> buffer(PATH_MAX);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            raiseInOutFromErrno(errno);
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string readLink(const std::string &path, off_t size)
{
    // One byte more than the size lstat gave, so that a result filling the buffer means the link
    // has grown and is read again with twice the room. A size of 0, as links under /proc report,
    // falls back to PATH_MAX.
    std::string target(static_cast<std::size_t>(size > 0 ? size : PATH_MAX) + 1, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            raiseInOutFromErrno(errno);
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The path with every link resolved; the parts from the first one that does not exist on are kept
// as they are, for the open to report.
std::string resolveTrusted(const std::string &path)
{
    std::deque<std::string> parts;
    if (path.empty() || path.front() != '/')
        appendParts(parts, currentFolder(), false);
    appendParts(parts, path, false);
    std::string resolved; // empty for "/"
    int links = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            // `resolved` holds no links any more, so its last part can be cut off as text: "/a/b"
            // becomes "/a", and ".." at the root stays there.
            resolved.erase(resolved.empty() ? 0 : resolved.rfind('/'));
            continue;
        }
        std::string next = resolved;
        next += '/';
        next += part;
        struct stat st;
        if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = std::move(next);
            continue;
        }
        if (st.st_uid != ::geteuid() && st.st_uid != 0)
            throw KorvelError("it leads through the symbolic link " + next + ", which belongs to another user ("
                + ownerName(st.st_uid) + ") and which KoRvel does not follow; nothing was written");
        if (++links > kMostLinks)
            raiseInOutFromErrno(ELOOP);
        const std::string target = readLink(next, st.st_size);
        // An absolute target starts again from the root. A relative one goes on from the folder
        // that holds the link, as `resolved` never took the link's own name.
        if (!target.empty() && target.front() == '/')
            resolved.clear();
        appendParts(parts, target, true);
    }
    return resolved.empty() ? std::string("/") : resolved;
}

// Opens a folder of a path without links, one part at a time, never following a link.
FileDescriptor openFolderNoLinks(const std::string &folder)
{
    FileDescriptor fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen())
        raiseInOutFromErrno(errno);
    std::deque<std::string> parts;
    appendParts(parts, folder, false);
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        // The folder itself is opened for reading where it may be, so that it can be flushed.
        FileDescriptor next = parts.empty() ? openFolderBelow(fd.get(), part) : FileDescriptor();
        if (!next.isOpen())
            next = openFolderBelow(fd.get(), part, FolderUse::PassThrough);
        if (!next.isOpen())
            raiseInOutFromErrno(errno);
        fd = next;
    }
    return fd;
}

} // namespace

WriteTarget::WriteTarget(const std::string &path)
    : m_path(resolveTrusted(path))
{
    const std::size_t slash = m_path.rfind('/');
    m_name = m_path.substr(slash + 1);
    // Only the root has no last part, as resolveTrusted returns no other path that ends in a
    // slash.
    if (m_name.empty())
        raiseInOutFromErrno(EISDIR);
    m_folder = openFolderNoLinks(m_path.substr(0, slash));
}

} // namespace korvel
