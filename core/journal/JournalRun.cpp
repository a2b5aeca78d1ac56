/*
 * Rebuilds a run from its journal and appends the undos made of it. read() checks the file's type
 * and owner, requires the first record to be a run's start, then goes through the records in
 * order, gathering patches, end and undos and stepping over damage. What it gathers answers
 * undone(), toUndo() and patchCount(). addUndo() writes at the end of the last sound record, in
 * the form that read() found, so its descriptor must be for the same journal.
 */
#include "core/journal/JournalRun.h"

#include "core/io/InOutError.h"
#include "core/io/UserNames.h"
#include "core/journal/Journal.h"
#include "core/patch/SectionSave.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace korvel {

namespace {

std::string idOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string suffix = Journal::kSuffix;
    // A name that is nothing but the suffix is kept whole rather than cut to an empty id.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
}

// The patches as their records tell them: each one's last record, and whether that one was renamed
// into place, in the order the patches first came.
class ReplacedPatches {
public:
    // A later record of the same path takes the earlier one's place, placed flag included: in a
    // marked journal, after Patch, Placed, Patch the patch counts as not placed until another
    // Placed comes.
    void add(JournalRecord::PatchEntry entry, bool placed)
    {
        const auto [place, added] = m_index.emplace(entry.path, m_patches.size());
        if (added)
            m_patches.push_back({std::move(entry), placed});
        else
            m_patches[place->second] = {std::move(entry), placed};
    }
    void markPlaced(const std::string &path)
    {
        // A mark whose Patch record was lost to damage finds nothing and is passed over.
        const auto place = m_index.find(path);
        if (place != m_index.end())
            m_patches[place->second].placed = true;
    }
    // The records of the patches placed, or of every patch.
    std::vector<JournalRecord::PatchEntry> take(bool every)
    {
        std::vector<JournalRecord::PatchEntry> entries;
        for (auto &patch : m_patches) {
            if (patch.placed || every)
                entries.push_back(std::move(patch.entry));
        }
        return entries;
    }

private:
    struct Replaced {
        JournalRecord::PatchEntry entry;
        bool placed = false;
    };
    std::vector<Replaced> m_patches;
    std::unordered_map<std::string, std::size_t> m_index;
};

} // namespace

void JournalRun::checkOwned(const std::string &path, const struct stat &st)
{
    if (!S_ISREG(st.st_mode))
        throw KorvelError(path + ": not a KoRvel journal");
    if (st.st_uid != ::geteuid())
        throw KorvelError("The journal " + path + " belongs to " + ownerName(st.st_uid) + ", not to "
            + ownerName(::geteuid()) + "; it was left alone");
}

JournalRun JournalRun::read(const std::string &path)
{
    // O_NOFOLLOW makes a link at the end of the path fail, and O_NONBLOCK keeps the open from
    // waiting on a FIFO, which checkOwned() then refuses.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.isOpen())
        raiseInOutFromErrno(errno);
    return read(fd.get(), path);
}

JournalRun JournalRun::read(int fd, const std::string &path)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        raiseInOutFromErrno(errno);
    checkOwned(path, st);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Both forms' magic have one length.
    std::string magic(JournalRecord::kMagic.size(), '\0');
    const ssize_t got = ::pread(fd, magic.data(), magic.size(), 0);
    if (got < 0)
        raiseInOutFromErrno(errno);
    magic.resize(static_cast<std::size_t>(got));
    const bool marked = magic == JournalRecord::kMagic;
    std::uint64_t at = magic.size();
    std::optional<JournalRecord::Found> first;
    if (marked || magic == JournalRecord::kMagicV1)
        first = JournalRecord::readFrom(fd, size, at, marked);
    if (!first || first->kind != JournalRecord::Kind::Run || first->large)
        throw KorvelError(path + ": not a KoRvel journal");
    JournalRun run;
    run.m_path = path;
    run.m_id = idOf(path);
    std::size_t probe = 0;
    run.m_start = JournalRecord::next(first->bytes, probe, marked)->runStart();
    run.m_marked = marked;
    at = first->end;
    ReplacedPatches replaced;
    for (;;) {
        auto found = JournalRecord::readFrom(fd, size, at, marked);
        if (!found) {
            // Damage is passed over to the next sound record; with none after it, it is a tail
            // that a killed run left half written.
            const auto sound = marked ? JournalRecord::nextSoundIn(fd, size, at) : std::nullopt;
            if (!sound)
                break;
            if (run.m_damagedBytes == 0)
                run.m_damagedAt = at;
            // Damage from byte 500 to a sound record at 620 adds 120; m_damagedAt keeps the first
            // such place.
            run.m_damagedBytes += *sound - at;
            at = *sound;
            continue;
        }
        at = found->end;
        // `bytes` is empty for a large record, so this must come before next().
        if (found->large) {
            replaced.add(std::move(*found->large), !marked);
            continue;
        }
        probe = 0;
        const auto record = JournalRecord::next(found->bytes, probe, marked);
        switch (record->kind()) {
        case JournalRecord::Kind::Patch: replaced.add(record->patchEntry(), !marked); break;
        case JournalRecord::Kind::Placed: replaced.markPlaced(record->placedPath()); break;
        case JournalRecord::Kind::End: run.m_end = record->runEnd(); break;
        case JournalRecord::Kind::Undone: run.m_undos.push_back(record->undoEnd()); break;
        case JournalRecord::Kind::Run: break; // one start a journal; another is no part of it
        }
    }
    // After the loop `at` is the end of the last sound record, before any half-written tail.
    run.m_soundSize = at;
    // A run that ended marked every patch it renamed; a killed run may have renamed its last patch
    // without having marked it, and damage may have taken marks away.
    run.m_patches = replaced.take(!run.m_end || run.m_damagedBytes > 0);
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

// An undo that ended with refusals satisfies neither this nor toUndo(): with refused 2 and stopped
// false both give false.
bool JournalRun::undone() const
{
    return m_damagedBytes == 0 && !m_undos.empty() && m_undos.back().refused == 0 && !m_undos.back().stopped;
}

bool JournalRun::toUndo() const
{
    return !m_patches.empty() && (m_undos.empty() || m_undos.back().stopped);
}

std::size_t JournalRun::patchCount() const
{
    // The end's own count is used where there is one; a killed run gives the patches recorded, the
    // last perhaps not renamed.
    return m_end ? static_cast<std::size_t>(m_end->changed) : m_patches.size();
}

void JournalRun::addUndo(int fd, const JournalRecord::UndoEnd &undo)
{
    std::string bytes = JournalRecord::encode(undo);
    // The hash does not cover the mark, so the record stays sound without it.
    if (!m_marked)
        bytes.erase(0, JournalRecord::kMark.size());
    // Cutting first drops a half-written tail, which could otherwise remain behind a shorter
    // record. Records added since read() would go too, so one Change lock must span both.
    const bool written = ::ftruncate(fd, static_cast<off_t>(m_soundSize)) == 0
        && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(m_soundSize))
            == static_cast<ssize_t>(bytes.size())
        && ::fdatasync(fd) == 0;
    if (!written)
        throw KorvelError("journal " + m_path + ": " + inOutMessage(inOutCodeFromErrno(errno)));
    // Moved on success alone, so that a second undo lands behind this one.
    m_soundSize += bytes.size();
    m_undos.push_back(undo);
}

} // namespace korvel
