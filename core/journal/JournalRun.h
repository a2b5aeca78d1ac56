#pragma once

#include "core/journal/JournalRecord.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvel {

// A run as its journal tells it: when it started, what it did, the patches it replaced and what
// each save replaced, how it ended, and the undos done of it since.
class JournalRun final {
public:
    // Reads a journal, never through a link. A record cut short (the run was killed while writing
    // it) ends what is read; a damaged record is passed over to the next sound one, and damaged()
    // says so. Raises InOutError for a file that cannot be read, KorvelError for one that is no
    // journal or that belongs to another user than the one running KoRvel (root included).
    static JournalRun read(const std::string &path);
    // The same from the journal open as `fd`.
    static JournalRun read(int fd, const std::string &path);
    // Raises KorvelError naming `path` unless `st` is a regular file of the user running KoRvel.
    static void checkOwned(const std::string &path, const struct stat &st);

    // The run's name, as `undo --list` shows it: the journal's file name without its ending.
    const std::string &id() const { return m_id; }
    const std::string &path() const { return m_path; }
    const JournalRecord::RunStart &start() const { return m_start; }
    // The patches an undo looks at, each with its last record, in the order the patches first came:
    // those the run renamed into place; for a run that did not end (killed) or whose journal is
    // damaged, every patch it was about to replace, since the mark of its rename may be missing.
    const std::vector<JournalRecord::PatchEntry> &patches() const { return m_patches; }
    const std::optional<JournalRecord::RunEnd> &end() const { return m_end; }
    const std::vector<JournalRecord::UndoEnd> &undos() const { return m_undos; }
    // When the run started, in local time: "2026-03-14 10:15:02".
    std::string startedAt() const;
    // Whether an undo restored every patch of the run, or found it as it was before the run, and the
    // journal is whole.
    bool undone() const;
    // Whether a plain `undo` has work in the run: patches to look at, and no undo that went through
    // all of them (one that refused some went through them too: it named them).
    bool toUndo() const;
    // The patches the run changed: as its end says, or at most those it holds when it did not end.
    std::size_t patchCount() const;
    // The bytes of the journal that could not be read between its sound records, and where the
    // first of them begins.
    std::uint64_t damagedBytes() const { return m_damagedBytes; }
    std::uint64_t damagedAt() const { return m_damagedAt; }

    // Appends an undo's outcome to the journal open as `fd` (the caller holds its lock for changes),
    // after its last sound record (a tail that a killed run left half written goes; every sound
    // record stays), and flushes it; raises KorvelError naming the journal.
    void addUndo(int fd, const JournalRecord::UndoEnd &undo);

private:
    std::string m_id;
    std::string m_path;
    JournalRecord::RunStart m_start;
    std::vector<JournalRecord::PatchEntry> m_patches;
    std::optional<JournalRecord::RunEnd> m_end;
    std::vector<JournalRecord::UndoEnd> m_undos;
    bool m_marked = true; // the journal's form: its records begin with a mark
    std::uint64_t m_soundSize = 0; // the bytes up to the end of the last sound record
    std::uint64_t m_damagedBytes = 0;
    std::uint64_t m_damagedAt = 0;
};

} // namespace korvel
