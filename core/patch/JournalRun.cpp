/*
 * Loads a journal file and appends undo outcomes to it. A load takes in the whole file, checks the
 * magic and the opening Run record, then folds the records that follow into patches, end and undos
 * until no sound one is left. The offset where that walk stops is where an append cuts the file
 * and writes, so appending repeats the load first.
 */
#include "JournalRun.h"

#include "Journal.h"
#include "core/io/InOutError.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace korvel {

namespace {

std::string readFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        raiseInOutFromErrno(errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close() may overwrite errno, so the read's error is kept first.
            const int err = errno;
            ::close(fd);
            raiseInOutFromErrno(err);
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

std::string idOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string suffix = Journal::kSuffix;
    // Strictly longer: a file named by the suffix alone keeps its name rather than getting an
    // empty id.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
}

} // namespace

JournalRun JournalRun::read(const std::string &path)
{
    // The records read below are views into these bytes, which must outlive them.
    const std::string bytes = readFile(path);
    const std::string_view magic = JournalRecord::kMagic;
    std::size_t at = magic.size();
    std::optional<JournalRecord> first;
    if (bytes.compare(0, magic.size(), magic) == 0)
        first = JournalRecord::next(bytes, at);
    if (!first || first->kind() != JournalRecord::Kind::Run)
        throw KorvelError(path + ": not a KoRvel journal");
    JournalRun run;
    run.m_path = path;
    run.m_id = idOf(path);
    run.m_start = first->runStart();
    std::unordered_map<std::string, std::size_t> index;
    while (const auto record = JournalRecord::next(bytes, at)) {
        switch (record->kind()) {
        case JournalRecord::Kind::Patch: {
            auto entry = record->patchEntry();
            // emplace leaves an existing entry alone and returns it, so a repeated path keeps its
            // first position: records for A, B, A give two patches, A with its second record, then
            // B.
            const auto [place, added] = index.emplace(entry.path, run.m_patches.size());
            if (added)
                run.m_patches.push_back(std::move(entry));
            else
                run.m_patches[place->second] = std::move(entry);
            break;
        }
        case JournalRecord::Kind::End: run.m_end = record->runEnd(); break;
        case JournalRecord::Kind::Undone: run.m_undos.push_back(record->undoEnd()); break;
        case JournalRecord::Kind::Run: break; // one start a journal; another is no part of it
        }
    }
    run.m_soundSize = at;
    return run;
}

std::string JournalRun::startedAt() const
{
    struct tm parts { };
    ::localtime_r(&m_start.time.tv_sec, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

bool JournalRun::undone() const
{
    // Only the latest undo counts: one that refused 2 patches is made good by a later one that
    // refused none and was not stopped.
    return !m_undos.empty() && m_undos.back().refused == 0 && !m_undos.back().stopped;
}

std::size_t JournalRun::patchCount() const
{
    return m_end ? static_cast<std::size_t>(m_end->changed) : m_patches.size();
}

void JournalRun::addUndo(const JournalRecord::UndoEnd &undo)
{
    const std::string bytes = JournalRecord::encode(undo);
    // Read again: another undo may have added its record meanwhile.
    const std::uint64_t sound = read(m_path).m_soundSize;
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    // The cut comes before the write, so no bytes of a torn tail can remain behind the new record;
    // the first step that fails skips the rest.
    const bool written = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(sound)) == 0
        && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(sound)) == static_cast<ssize_t>(bytes.size())
        && ::fdatasync(fd) == 0;
    const int err = errno;
    if (fd >= 0)
        ::close(fd);
    if (!written)
        throw KorvelError("journal " + m_path + ": " + inOutMessage(inOutCodeFromErrno(err)));
    m_undos.push_back(undo);
}

} // namespace korvel
