#pragma once

#include "core/patch/JournalRecord.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel {

// A run as its journal tells it: when it started, what it did, the patches it replaced and what
// each save replaced, how it ended, and the undos done of it since.
class JournalRun final {
public:
    // Reads a journal. A record cut short (the run was killed while writing it) ends what is read.
    // Raises InOutError for a file that cannot be read, KorvelError for one that is no journal.
    static JournalRun read(const std::string &path);

    // The run's name, as `undo --list` shows it: the journal's file name without its ending.
    const std::string &id() const { return m_id; }
    const std::string &path() const { return m_path; }
    const JournalRecord::RunStart &start() const { return m_start; }
    // Every patch's last record, in the order the patches first came: a patch saved again under its
    // lock (it changed meanwhile) has a later record, and only the last one can have been renamed.
    const std::vector<JournalRecord::PatchEntry> &patches() const { return m_patches; }
    const std::optional<JournalRecord::RunEnd> &end() const { return m_end; }
    const std::vector<JournalRecord::UndoEnd> &undos() const { return m_undos; }
    // When the run started, in local time: "2026-03-14 10:15:02".
    std::string startedAt() const;
    // Whether an undo restored every patch of the run, or found it as it was before the run.
    bool undone() const;
    // The patches the run changed: as its end says, or at most those it holds when it did not end.
    std::size_t patchCount() const;

    // Appends an undo's outcome to the journal, after its last sound record (a tail that a killed run
    // left half written goes), and flushes it; raises KorvelError naming the journal.
    void addUndo(const JournalRecord::UndoEnd &undo);

private:
    std::string m_id;
    std::string m_path;
    JournalRecord::RunStart m_start;
    std::vector<JournalRecord::PatchEntry> m_patches;
    std::optional<JournalRecord::RunEnd> m_end;
    std::vector<JournalRecord::UndoEnd> m_undos;
    std::uint64_t m_soundSize = 0; // the bytes up to the end of the last sound record
};

} // namespace korvel
