#pragma once

#include "core/journal/JournalRun.h"
#include "core/patch/SectionSave.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace korvel {

class TPatchBatch;
class TextReader;
class TextWriter;
struct PendingSave;

// Takes a run back: gives every patch its journal names the bytes and the modification time it had
// before the run, through the crash-safe, locked batch writer (see TPatchBatch), every new content on
// disk before any patch is renamed. A patch is restored only while it holds exactly what the run left
// in it (size, modification time and content hash); one changed since is refused and named, never
// overwritten, and one that already holds its content from before the run (restored earlier, or never
// renamed because the run was stopped or killed) is left as it is. Every patch is reached from the
// root folder without following any link, and each new content is checked against the hash its
// record gives before it is put in place. The journal's Change lock is held from the reading to the
// outcome, which is added to the journal (`undo --list` then shows it); a run still going is refused.
class UndoJob final {
public:
    enum class Phase { Preparing, Saving };
    // What became, or in a dry run would become, of each patch.
    enum class Outcome { NotTaken, Restored, Unchanged, Failed };

    using Progress = std::function<void(Phase phase, std::size_t done, std::size_t total)>;
    using StopTest = std::function<bool()>;
    using FailureReport = std::function<void(const std::string &path, const std::string &message)>;
    // Told when the journal's lock is held by another undo, before this one waits for it.
    using WaitReport = std::function<void()>;

    // What a patch changed since the run is refused with.
    static constexpr const char *kChangedSinceRun = "changed since the run; left as it is";
    // What a patch that the run created (it had vanished during the run) is refused with.
    static constexpr const char *kCreatedByRun = "created by the run, not there before it; left as it is";
    // What a patch whose journal record does not give back the content it had is refused with.
    static constexpr const char *kRecordDoesNotFit =
        "the journal's record does not give back the content it had before the run; left as it is";

    explicit UndoJob(JournalRun run);

    // A dry run checks every patch and writes nothing, not even to the journal.
    void setDryRun(bool dryRun) { m_dryRun = dryRun; }
    void setProgress(Progress progress) { m_progress = std::move(progress); }
    void setStopTest(StopTest stop) { m_stop = std::move(stop); }
    void setFailureReport(FailureReport report) { m_report = std::move(report); }
    void setWaitReport(WaitReport report) { m_wait = std::move(report); }

    // Opens the journal, takes its Change lock (not for a dry run; waiting for another undo) and
    // reads it again under the lock. Raises KorvelError, naming the run, for a run still going, and
    // for a journal that cannot be opened or is not the user's; run() calls it when it was not.
    void open();
    // Raises as open() does, and when the outcome cannot be added to the journal; the patches are
    // restored then.
    void run();

    const JournalRun &journalRun() const { return m_run; }
    std::size_t total() const { return m_run.patches().size(); }
    std::size_t restored() const { return count(Outcome::Restored); }
    std::size_t unchanged() const { return count(Outcome::Unchanged); }
    std::size_t failed() const { return count(Outcome::Failed); }
    // The patches with that outcome, in the journal's order.
    std::vector<std::string> patches(Outcome outcome) const;

private:
    std::size_t count(Outcome outcome) const;
    void fail(std::size_t index, const std::string &message);
    // Looks at the patch of entry `index` and sets its outcome: one that holds what the run left gets
    // its old content ready in `batch` (not in a dry run) and its index appended to `batched`; one
    // that holds its old content already is unchanged. Raises when the patch was created by the run,
    // is gone, or was changed since. `lastFolder` is the folder of the patch looked at before, kept
    // open for the next patch there.
    void prepare(std::size_t index, TPatchBatch &batch, TextReader &reader, TextWriter &writer,
        std::vector<std::size_t> &batched, PendingSave &lastFolder);
    // Commits the batch and lays its failures at their entries; true when a stop left some of the
    // `batched` entries as they were (they are NotTaken then).
    bool commit(TPatchBatch &batch, const std::vector<std::size_t> &batched);

    JournalRun m_run;
    bool m_dryRun = false;
    Progress m_progress;
    StopTest m_stop;
    FailureReport m_report;
    WaitReport m_wait;
    FileDescriptor m_journal; // open, and locked for changes, from open() on
    std::vector<Outcome> m_outcomes;
};

} // namespace korvel
