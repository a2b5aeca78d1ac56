#pragma once

#include "core/io/TextFile.h"
#include "core/patch/PatchPath.h"
#include "core/stamp/MessageTemplate.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

class Journal;

// Stamps one message into the Notes of many patches, each exactly as stamping it in the window and
// saving would, or takes it back out of them, or only checks which hold it. Writing goes through the
// crash-safe batch writer: a few threads read and prepare the patches side by side, every new content
// is flushed to disk, and only then is each renamed over its patch (see TPatchBatch). The message's
// fields are filled for each patch with its own name and the job's date. A patch that fails is
// reported and left unchanged, and the others go on. A stop asked for between two patches leaves
// every patch complete, old or new.
class StampJob final {
public:
    enum class Phase { Preparing, Saving };
    // Stamp appends the message to Notes that do not hold it with any year (and, when asked, brings
    // the year of those holding it with an earlier year up to date); Unstamp removes its last held
    // block, whatever its year, from Notes that hold it; Check reads the Notes and writes nothing;
    // Replace puts the replacement text in place of every occurrence of a text inside the notes lines
    // (see setReplacement); Repair gives a version 2 patch that an earlier KoRvel stamped as a block
    // back its bytes from before that stamp (see StampRepair), its message the one it was stamped with.
    enum class Action { Stamp, Unstamp, Check, Replace, Repair };
    // What became of one patch (in a dry run: what would have).
    enum class Outcome {
        NotReached, // a stop came before it
        Stamped, // the message appended
        YearUpdated, // the year text of its stamp made to reach the job's year
        Unstamped, // the last held block removed
        Replaced, // the text replaced in its notes lines
        Repaired, // the bytes from before an earlier KoRvel's block stamp given back
        Skipped, // left as it was: already stamped, (unstamping) without the stamp, (repairing) undamaged
        Checked, // read for Check
        NotPatch, // left as it was: its content shows it is no patch (see notPatchReason); no failure
        Failed,
    };

    // Told how far a phase has got; always called on the thread that runs the job.
    using Progress = std::function<void(Phase phase, std::size_t done, std::size_t total)>;
    // Asked between patches, from the job's threads at once; true stops the job from taking more.
    using StopTest = std::function<bool()>;
    // Told of each patch that failed, with the reason, in the patches' order within each phase.
    using FailureReport = std::function<void(const std::string &path, const std::string &message)>;

    // The message stamped with its fields filled for each patch on `date` ("YYYY-MM-DD"). Patches
    // named by the user: a link to one is followed.
    StampJob(MessageTemplate message, std::string date, std::vector<std::string> patches);
    // Patches found by walking folders: none is reached through a link below the folder walked.
    StampJob(MessageTemplate message, std::string date, const std::vector<PatchPath> &patches);
    // The message's lines, dated today (stampDateToday()).
    StampJob(LineList stamp, std::vector<std::string> patches);
    ~StampJob();
    StampJob(const StampJob &) = delete;
    StampJob &operator=(const StampJob &) = delete;

    // A dry run reads and checks every patch and writes nothing.
    void setDryRun(bool dryRun) { m_dryRun = dryRun; }
    void setAction(Action action) { m_action = action; }
    // Stamps also the patches whose Notes already hold the stamp.
    void setForce(bool force) { m_force = force; }
    // Stamping: a patch that holds the stamp with years short of the job's year gets its year text
    // updated (MessageTemplate::yearUpdated) in place of being skipped.
    void setUpdateYear(bool update) { m_updateYear = update; }
    // Replacing: the text to find and the one to put in its place, Windows-1252 bytes, compared
    // exactly. `from` is not empty, and neither holds a line end or a Ctrl-Z (see isReplacementText).
    void setReplacement(std::string from, std::string to)
    {
        m_from = std::move(from);
        m_to = std::move(to);
    }
    // Records every patch's change in the journal before it is renamed (see TPatchBatch::setJournal).
    void setJournal(Journal *journal) { m_journal = journal; }
    // Each changed patch keeps its modification time.
    void setKeepTimes(bool keepTimes) { m_keepTimes = keepTimes; }
    void setProgress(Progress progress) { m_progress = std::move(progress); }
    void setStopTest(StopTest stop) { m_stop = std::move(stop); }
    void setFailureReport(FailureReport report) { m_report = std::move(report); }
    // Told of each file left as it was because it is no patch by its content, with the reason, in the
    // patches' order among the failures.
    void setNotPatchReport(FailureReport report) { m_notPatchReport = std::move(report); }

    void run();

    std::size_t total() const { return m_patches.size(); }
    const std::vector<std::string> &patches() const { return m_patches; }
    // The patches stamped, year-updated or unstamped (in a dry run: those that would be).
    std::size_t changed() const { return m_changed; }
    std::size_t failed() const { return m_failed; }
    // The files left as they were because they are no patches by their content (any action but Check).
    std::size_t notPatches() const { return count(Outcome::NotPatch); }
    // The patches left as they were: when stamping, those whose Notes already held the stamp (another
    // run's stamp put in meanwhile included); when unstamping, those whose Notes did not hold it.
    std::size_t skipped() const { return m_skipped; }
    // Stamping: the skipped patches that hold the stamp (with any year), those of them whose years
    // fall short of the job's year, and the patches whose year was updated.
    std::size_t alreadyStamped() const;
    std::size_t withEarlierYear() const;
    std::size_t yearUpdated() const { return count(Outcome::YearUpdated); }
    // The patches read whose Notes hold the message with any year, and those of them with years short
    // of the job's year (for Check; any action counts them).
    std::size_t held() const;
    std::size_t heldWithEarlierYear() const;
    std::size_t count(Outcome outcome) const;

    // Each patch's outcome, what its Notes held of the message when read, and its error (empty unless
    // it failed or, for NotPatch, why it is no patch: "Not a patch: …; it was left as it is"), by its
    // position in patches().
    Outcome outcome(std::size_t patch) const { return m_outcomes[patch]; }
    StampHold::State hold(std::size_t patch) const { return m_holds[patch]; }
    // The year text of the held block (see StampHold::years).
    const std::string &years(std::size_t patch) const { return m_years[patch]; }
    const std::string &error(std::size_t patch) const { return m_errors[patch]; }
    // Replacing: how many occurrences the patch's notes held (and, unless it failed, had replaced).
    std::size_t occurrences(std::size_t patch) const { return m_occurrences[patch]; }
    std::size_t occurrences() const;
    // Repairing: how many blocks of the message the patch's repair takes out (or took out), and how
    // many "." lines it makes blank again.
    struct RepairCounts {
        std::size_t stamps = 0;
        std::size_t blankLines = 0;
    };
    const RepairCounts &repairCounts(std::size_t patch) const { return m_repairs[patch]; }
    // The patches whose notes hold another author's notice (see NoticeFinder), among those read.
    std::size_t withForeignNotice() const;
    bool holdsForeignNotice(std::size_t patch) const { return m_foreign[patch] != 0; }
    // Whether the patch's first bytes show it is no patch (see notPatchReason): the actions but Check
    // leave it as it is (Outcome::NotPatch); Check reads and counts its notes all the same.
    bool notPatch(std::size_t patch) const { return m_notPatch[patch] != 0; }

    std::vector<std::string> skippedPatches() const;
    // The patches that were read and prepared without a fault (in a dry run: those that would be
    // changed), in the order given; the skipped ones are not among them.
    std::vector<std::string> preparedPatches() const;

private:
    struct Worker;
    struct Decision;
    Decision decide(const LineList &notes, const StampFields &fields) const;
    Decision replaced(const LineList &notes) const;
    StampFields fieldsFor(const std::string &patch) const;
    void prepareOne(std::size_t index, Worker &worker);
    void prepareRepair(const PatchPath &patch, const StampFields &fields, std::size_t index, Worker &worker);
    void prepareAll();
    void runWorkers(const std::function<void(Worker &)> &work, std::size_t &running, std::mutex &mutex,
        std::condition_variable &finished, const std::function<void()> &tick);
    void commitAll();
    void fail(const std::string &path, const std::string &message);

    MessageTemplate m_message;
    std::string m_date;
    std::vector<std::string> m_patches;
    std::vector<std::size_t> m_walkedFrom; // by patch (see PatchPath)
    bool m_dryRun = false;
    Action m_action = Action::Stamp;
    bool m_force = false;
    bool m_updateYear = false;
    Journal *m_journal = nullptr;
    bool m_keepTimes = false;
    Progress m_progress;
    StopTest m_stop;
    FailureReport m_report;
    FailureReport m_notPatchReport;

    std::vector<Worker> m_workers;
    std::vector<Outcome> m_outcomes; // by patch
    std::vector<StampHold::State> m_holds; // by patch
    std::vector<std::string> m_years; // by patch
    std::vector<std::string> m_errors; // by patch; empty when it went well
    std::vector<std::size_t> m_occurrences; // by patch
    std::vector<RepairCounts> m_repairs; // by patch
    std::vector<char> m_foreign; // by patch: whether its notes hold another author's notice
    std::vector<char> m_notPatch; // by patch: whether its content shows it is no patch
    std::string m_from;
    std::string m_to;
    std::size_t m_changed = 0;
    std::size_t m_failed = 0;
    std::size_t m_skipped = 0;
};

// What a run would find before it starts: the patches whose Notes hold the message with any year,
// those of them whose years fall short of the date's year, those that hold another author's notice,
// and the files that are no patches by their content (see notPatchReason), which the run names and
// leaves as they are; those are counted in no other field.
struct StampCount {
    std::size_t held = 0;
    std::size_t earlierYear = 0;
    std::size_t foreignNotice = 0;
    std::size_t notPatch = 0;
};

// Whether a text can be looked for or put in place inside notes lines: it holds no line end (CR or
// LF) and no Ctrl-Z, which no notes line holds.
bool isReplacementText(std::string_view text);

// Counts the patches that hold the message on `date`, and the files that are no patches, each
// opened once; a patch that cannot be read counts as not holding it.
StampCount countStampedPatches(
    const MessageTemplate &message, const std::string &date, const std::vector<std::string> &patches);
// The same for patches found by walking folders: none is read through a link below the folder walked.
StampCount countStampedPatches(
    const MessageTemplate &message, const std::string &date, const std::vector<PatchPath> &patches);

// How many of the patches already hold the stamp in their Notes with any year, dated today.
std::size_t countStampedPatches(const LineList &stamp, const std::vector<std::string> &patches);

} // namespace korvel
