#include "core/journal/Journal.h"

#include "core/files/FolderPath.h"
#include "core/io/InOutError.h"
#include "core/io/PathName.h"
#include "core/io/ScopeExit.h"
#include "core/journal/JournalFolder.h"
#include "core/journal/JournalLock.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

std::string absolutePath(const std::string &path)
{
    if (!pathRoot(path).empty())
        return path;
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof folder))
        raiseInOutFromErrno(errno);
    std::string relative = path;
    while (relative.rfind("./", 0) == 0)
        relative.erase(0, 2);
    return std::string(folder) + (std::string_view(folder) == "/" ? "" : "/") + relative;
}

// "20260314-101502.123456789-4242": the run's start in UTC, sorting as the runs started.
std::string runName(const struct timespec &time)
{
    struct tm parts { };
    ::gmtime_r(&time.tv_sec, &parts);
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02d-%02d%02d%02d.%09ld-%ld", parts.tm_year + 1900, parts.tm_mon + 1,
        parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, time.tv_nsec, static_cast<long>(::getpid()));
    return name;
}

[[noreturn]] void raiseAbout(const std::string &path, int err)
{
    throw KorvelError("journal " + path + ": " + inOutMessage(inOutCodeFromErrno(err)));
}

} // namespace

Journal::Journal(std::string folder, JournalRecord::RunStart start)
    : m_folder(std::move(folder))
    , m_start(std::move(start))
{
    if (m_start.time.tv_sec == 0 && m_start.time.tv_nsec == 0)
        ::clock_gettime(CLOCK_REALTIME, &m_start.time);
}

Journal::~Journal() = default;

std::string Journal::path() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

void Journal::add(const std::string &path, const SaveRecord &record, int oldFd)
{
    if (record.oldHeld()) {
        std::string bytes = JournalRecord::encode(JournalRecord::PatchEntry{absolutePath(path), record});
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_pending += bytes;
        return;
    }
    // Too many old bytes to hold: they go from the old content to the file a piece at a time, and a
    // record that cannot be written whole is cut off again.
    const JournalRecord::PatchEntry entry{absolutePath(path), record};
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_fd.isOpen())
        create();
    else
        writePending();
    struct stat st;
    if (::fstat(m_fd.get(), &st) != 0)
        raiseAbout(m_path, errno);
    m_unsynced = true;
    try {
        JournalRecord::writePatch(entry, oldFd, [this](std::string_view bytes) { writeBytes(bytes); });
    } catch (...) {
        (void)::ftruncate(m_fd.get(), st.st_size);
        throw;
    }
}

void Journal::writeBytes(std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            raiseAbout(m_path, errno);
        done += static_cast<std::size_t>(n);
    }
}

// The file, and its name in the folder, are on disk before any patch is renamed. It is made under a
// hidden name and holds its Alive lock before it takes its name, so that no other process ever sees
// it unlocked while it goes.
void Journal::create()
{
    JournalFolder::makeFolder(m_folder);
    // Every step goes through the folder as it was opened and checked: a link swapped in on the way
    // afterwards leads nothing elsewhere.
    const FileDescriptor folder = JournalFolder::openFolder(m_folder);
    struct timespec time = m_start.time;
    std::string hiddenName;
    FileDescriptor file;
    for (;;) {
        hiddenName = "." + runName(time) + kSuffix;
        file.reset(::openat(
            folder.get(), hiddenName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (file.isOpen())
            break;
        if (errno != EEXIST)
            raiseAbout(joinPath(m_folder, hiddenName), errno);
        ++time.tv_nsec; // a run of this process that started in the same nanosecond
    }
    const std::string hidden = joinPath(m_folder, hiddenName);
    // Until it has its name, a failure removes the file; the descriptor closes with `file`.
    m_fd = file;
    m_path = hidden;
    ScopeExit undo([&] {
        ::unlinkat(folder.get(), hiddenName.c_str(), 0);
        m_fd.reset();
        m_path.clear();
    });
    JournalLock::take(m_fd.get(), JournalLock::Byte::Alive, false, hidden);
    m_pending.insert(0, std::string(JournalRecord::kMagic) + JournalRecord::encode(m_start));
    writePending();
    if (::fsync(m_fd.get()) != 0)
        raiseAbout(m_path, errno);
    for (;;) {
        const std::string name = runName(time) + kSuffix;
        m_path = joinPath(m_folder, name);
        if (::renameat2(folder.get(), hiddenName.c_str(), folder.get(), name.c_str(), RENAME_NOREPLACE) == 0)
            break;
        if (errno == EINVAL && ::faccessat(folder.get(), name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0
            && ::renameat(folder.get(), hiddenName.c_str(), folder.get(), name.c_str()) == 0)
            break; // a file system without the flag
        if (errno != EEXIST)
            raiseAbout(m_path, errno);
        ++time.tv_nsec;
    }
    undo.dismiss();
    ::fsync(folder.get());
}

void Journal::writePending()
{
    std::size_t done = 0;
    while (done < m_pending.size()) {
        const ssize_t n = ::write(m_fd.get(), m_pending.data() + done, m_pending.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_pending.erase(0, done);
            raiseAbout(m_path, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    m_pending.clear();
}

void Journal::sync()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pending.empty() && !m_unsynced)
        return;
    if (!m_fd.isOpen()) {
        create();
        return;
    }
    writePending();
    if (::fdatasync(m_fd.get()) != 0)
        raiseAbout(m_path, errno);
    m_unsynced = false;
}

void Journal::placed(const std::string &path)
{
    std::string bytes;
    try {
        bytes = JournalRecord::encodePlaced(absolutePath(path));
    } catch (const std::exception &) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_markLost = true;
        return;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_fd.isOpen()) {
        m_markLost = true;
        return;
    }
    m_pending += bytes;
    try {
        writePending();
    } catch (const std::exception &) {
        m_markLost = true;
    }
}

void Journal::syncPlaced()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd.isOpen() && ::fdatasync(m_fd.get()) != 0)
        m_markLost = true;
}

void Journal::finish(std::size_t changed, bool stopped)
{
    std::string path;
    bool markLost = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finished || (!m_fd.isOpen() && m_pending.empty()))
            return;
        m_finished = true;
    }
    sync();
    // The marks are on disk before the end that makes an undo trust them alone; a run that never
    // got so far is undone from every record it holds.
    syncPlaced();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        markLost = m_markLost;
        // The end only tells how the run went; undo needs nothing of it, so it is not waited for. A
        // run that lost a mark ends without it: its undo looks at every patch it names.
        if (!markLost) {
            m_pending = JournalRecord::encode(JournalRecord::RunEnd{changed, stopped});
            writePending();
        }
        m_fd.reset();
        path = m_path;
    }
    JournalFolder(m_folder).prune(path);
    if (markLost)
        throw KorvelError("journal " + path + ": the marks of the patches renamed could not all be written; "
                                              "its undo looks at every patch the run named");
}

} // namespace korvel
