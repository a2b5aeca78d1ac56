#include "WriteTarget.h"

#include "InOutError.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvel {

namespace {

// As many links as the kernel itself follows in one path.
constexpr int kMostLinks = 40;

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
                + WriteTarget::userName(st.st_uid) + ") and which KoRvel does not follow; nothing was written");
        if (++links > kMostLinks)
            raiseInOutFromErrno(ELOOP);
        const std::string target = readLink(next, st.st_size);
        if (!target.empty() && target.front() == '/')
            resolved.clear();
        appendParts(parts, target, true);
    }
    return resolved.empty() ? std::string("/") : resolved;
}

// Opens a folder of a path without links, one part at a time, never following a link.
int openFolderNoLinks(const std::string &folder)
{
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        raiseInOutFromErrno(errno);
    std::deque<std::string> parts;
    appendParts(parts, folder, false);
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        // The folder itself is opened for reading where it may be, so that it can be flushed.
        int next = parts.empty() ? ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        if (next < 0)
            next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        ::close(fd);
        if (next < 0)
            raiseInOutFromErrno(err);
        fd = next;
    }
    return fd;
}

} // namespace

std::string WriteTarget::userName(uid_t uid)
{
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

WriteTarget::WriteTarget(const std::string &path)
    : m_path(resolveTrusted(path))
{
    const std::size_t slash = m_path.rfind('/');
    m_name = m_path.substr(slash + 1);
    if (m_name.empty())
        raiseInOutFromErrno(EISDIR);
    m_folder = openFolderNoLinks(m_path.substr(0, slash));
}

WriteTarget::~WriteTarget()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

} // namespace korvel
