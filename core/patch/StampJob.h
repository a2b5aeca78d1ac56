#pragma once

#include "core/io/TextFile.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace korvel {

class Journal;

// Stamps one message into the Notes of many patches, each exactly as stamping it in the window and
// saving would, or takes it back out of them, through the crash-safe batch writer: a few threads read and prepare the
// patches side by side, every new content is flushed to disk, and only then is each renamed over its patch (see
// TPatchBatch). A patch that fails is reported and left unchanged, and the others go on. A stop asked
// for between two patches leaves every patch complete, old or new.
class StampJob final {
public:
    enum class Phase { Preparing, Saving };
    // Stamp appends the message to Notes that do not hold it yet; Unstamp removes its last block from
    // Notes that hold it. Either way the other patches are skipped, untouched.
    enum class Action { Stamp, Unstamp };

    // Told how far a phase has got; always called on the thread that runs the job.
    using Progress = std::function<void(Phase phase, std::size_t done, std::size_t total)>;
    // Asked between patches, from the job's threads at once; true stops the job from taking more.
    using StopTest = std::function<bool()>;
    // Told of each patch that failed, with the reason, in the patches' order within each phase.
    using FailureReport = std::function<void(const std::string &path, const std::string &message)>;

    StampJob(LineList stamp, std::vector<std::string> patches);
    ~StampJob();
    StampJob(const StampJob &) = delete;
    StampJob &operator=(const StampJob &) = delete;

    // A dry run reads and checks every patch and writes nothing.
    void setDryRun(bool dryRun) { m_dryRun = dryRun; }
    void setAction(Action action) { m_action = action; }
    // Stamps also the patches whose Notes already hold the stamp.
    void setForce(bool force) { m_force = force; }
    // Records every patch's change in the journal before it is renamed (see TPatchBatch::setJournal).
    void setJournal(Journal *journal) { m_journal = journal; }
    // Each changed patch keeps its modification time.
    void setKeepTimes(bool keepTimes) { m_keepTimes = keepTimes; }
    void setProgress(Progress progress) { m_progress = std::move(progress); }
    void setStopTest(StopTest stop) { m_stop = std::move(stop); }
    void setFailureReport(FailureReport report) { m_report = std::move(report); }

    void run();

    std::size_t total() const { return m_patches.size(); }
    // The patches stamped or unstamped (in a dry run: those that would be).
    std::size_t changed() const { return m_changed; }
    std::size_t failed() const { return m_failed; }
    // The patches left as they were: when stamping, those whose Notes already held the stamp; when
    // unstamping, those whose Notes did not hold it.
    std::size_t skipped() const { return m_skipped; }
    std::vector<std::string> skippedPatches() const;
    // The patches that were read and prepared without a fault (in a dry run: those that would be
    // changed), in the order given; the skipped ones are not among them.
    std::vector<std::string> preparedPatches() const;

private:
    void prepareAll();
    void commitAll();
    void fail(const std::string &path, const std::string &message);

    LineList m_stamp;
    std::vector<std::string> m_patches;
    bool m_dryRun = false;
    Action m_action = Action::Stamp;
    bool m_force = false;
    Journal *m_journal = nullptr;
    bool m_keepTimes = false;
    Progress m_progress;
    StopTest m_stop;
    FailureReport m_report;

    struct Worker;
    std::vector<Worker> m_workers;
    std::vector<std::string> m_errors; // by patch; empty when it went well
    std::vector<char> m_taken; // by patch; whether it was read before a stop
    std::vector<char> m_skip; // by patch; whether it is left as it is
    std::size_t m_changed = 0;
    std::size_t m_failed = 0;
    std::size_t m_skipped = 0;
};

// How many of the patches already hold the stamp in their Notes (as the job would skip them); a patch
// that cannot be read counts as not holding it.
std::size_t countStampedPatches(const LineList &stamp, const std::vector<std::string> &patches);

} // namespace korvel
