#include "core/stamp/StampJob.h"

#include "core/io/InOutError.h"
#include "core/journal/PatchBatch.h"
#include "core/patch/PatchContent.h"
#include "core/patch/PatchFile.h"
#include "core/patch/SectionSave.h"
#include "core/stamp/NoticeFinder.h"
#include "core/stamp/StampRepair.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <thread>

namespace korvel {

namespace {

// The threads that read and prepare patches side by side.
constexpr std::size_t kMaxWorkers = 4;
// How many patches a thread takes at least, so that small jobs stay on one thread.
constexpr std::size_t kPatchesPerWorker = 64;
// How often the preparing phase reports its progress.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

} // namespace

// One thread's share: a run of neighbouring patches, a batch of its own for them, and the patches it
// prepared, in the batch's order.
struct StampJob::Worker {
    std::size_t first = 0;
    std::size_t last = 0; // one past
    std::unique_ptr<TPatchBatch> batch;
    std::vector<std::size_t> prepared;
};

// What the job does with one patch, worked out from its Notes.
struct StampJob::Decision {
    Outcome outcome = Outcome::Skipped;
    StampHold hold;
    LineList notes; // the new Notes, when they change
    std::size_t occurrences = 0; // replacing: the occurrences of the text
    bool foreignNotice = false;
};

namespace {

// Replaces every occurrence of `from` in the line, left to right, none overlapping; returns how many.
std::size_t replaceIn(std::string &line, const std::string &from, const std::string &to)
{
    std::size_t count = 0;
    for (std::size_t at = 0; (at = line.find(from, at)) != std::string::npos; at += to.size()) {
        line.replace(at, from.size(), to);
        ++count;
    }
    return count;
}

} // namespace

bool isReplacementText(std::string_view text)
{
    return text.find_first_of("\r\n\x1a") == std::string_view::npos;
}

// A replacement that would make a line read as the section's closing marker fails the patch: the
// save would end the notes there.
StampJob::Decision StampJob::replaced(const LineList &notes) const
{
    Decision decision;
    LineList lines = notes;
    for (auto &line : lines) {
        const std::size_t count = replaceIn(line, m_from, m_to);
        if (count > 0 && isMarker(line, "[/Notes]"))
            throw KorvelError(
                "Replacing the text would make a notes line read as the closing marker \"[/Notes]\"; "
                "the patch is left as it is");
        decision.occurrences += count;
    }
    if (decision.occurrences > 0) {
        decision.outcome = Outcome::Replaced;
        decision.notes = std::move(lines);
    }
    return decision;
}

StampJob::StampJob(MessageTemplate message, std::string date, std::vector<std::string> patches)
    : m_message(std::move(message))
    , m_date(std::move(date))
    , m_patches(std::move(patches))
    , m_walkedFrom(m_patches.size(), 0)
    , m_outcomes(m_patches.size(), Outcome::NotReached)
    , m_holds(m_patches.size(), StampHold::State::NotHeld)
    , m_years(m_patches.size())
    , m_errors(m_patches.size())
    , m_occurrences(m_patches.size(), 0)
    , m_repairs(m_patches.size())
    , m_foreign(m_patches.size(), 0)
    , m_notPatch(m_patches.size(), 0)
{
}

StampJob::StampJob(MessageTemplate message, std::string date, const std::vector<PatchPath> &patches)
    : StampJob(std::move(message), std::move(date), std::vector<std::string>(patches.size()))
{
    for (std::size_t i = 0; i < patches.size(); ++i) {
        m_patches[i] = patches[i].path;
        m_walkedFrom[i] = patches[i].walkedFrom;
    }
}

StampJob::StampJob(LineList stamp, std::vector<std::string> patches)
    : StampJob(MessageTemplate(std::move(stamp)), stampDateToday(), std::move(patches))
{
}

StampJob::~StampJob() = default;

void StampJob::run()
{
    prepareAll();
    if (!m_dryRun && m_action != Action::Check)
        commitAll();
    m_changed = count(Outcome::Stamped) + count(Outcome::YearUpdated) + count(Outcome::Unstamped)
        + count(Outcome::Replaced) + count(Outcome::Repaired);
    m_skipped = count(Outcome::Skipped);
}

void StampJob::fail(const std::string &path, const std::string &message)
{
    ++m_failed;
    if (m_report)
        m_report(path, message);
}

StampFields StampJob::fieldsFor(const std::string &patch) const
{
    return stampFieldsFor(m_message, patch, m_date);
}

StampJob::Decision StampJob::decide(const LineList &notes, const StampFields &fields) const
{
    if (m_action == Action::Replace)
        return replaced(notes);
    const StampHold hold = m_message.find(notes, fields);
    Decision decision{Outcome::Skipped, hold, {}, 0, NoticeFinder(&m_message).holdsForeign(notes, fields)};
    if (m_action == Action::Check) {
        decision.outcome = Outcome::Checked;
    } else if (m_action == Action::Unstamp) {
        if (hold.held()) {
            decision.outcome = Outcome::Unstamped;
            decision.notes = m_message.unstamped(notes, fields);
        }
    } else if (!hold.held() || m_force) {
        decision.outcome = Outcome::Stamped;
        decision.notes = m_message.stamped(notes, fields);
    } else if (m_updateYear && hold.state == StampHold::State::EarlierYear) {
        if (auto updated = m_message.yearUpdated(notes, fields)) {
            decision.outcome = Outcome::YearUpdated;
            decision.notes = std::move(*updated);
        }
    }
    // Notes that the next read would refuse are never written: counted as that read counts them.
    std::size_t bytes = 0;
    for (const auto &line : decision.notes)
        bytes += std::max<std::size_t>(line.size(), 1) + 1;
    if (bytes > kMaxSectionBytes)
        throw KorvelError("The stamped Notes would hold more than " + std::to_string(kMaxSectionBytes >> 20)
            + " MiB, the most KoRvel reads to edit; the patch was left as it is");
    return decision;
}

// Asked when the batch reads the patch, and again under its lock when it changed since, as an edit
// of its notes is.
void StampJob::prepareRepair(const PatchPath &patch, const StampFields &fields, std::size_t index, Worker &worker)
{
    const auto repair = [this, fields, index](TextReader &reader) -> std::optional<ContentSplice> {
        std::optional<StampRepair> found = stampRepairOf(reader, m_message, fields);
        m_outcomes[index] = found ? Outcome::Repaired : Outcome::Skipped;
        if (!found) {
            m_repairs[index] = {};
            return std::nullopt;
        }
        m_repairs[index] = {found->stamps, found->blankLines};
        return ContentSplice{found->begin, found->end, std::move(found->bytes)};
    };
    if (m_dryRun)
        worker.batch->CheckContent(patch, repair);
    else if (worker.batch->PrepareContent(patch, repair))
        worker.prepared.push_back(index);
}

void StampJob::prepareOne(std::size_t index, Worker &worker)
{
    TPatchBatch &batch = *worker.batch;
    // Check: why the patch's first bytes show it is no patch, told by the read itself, which goes on
    // (and may fail) after it.
    std::string notPatch;
    try {
        const PatchPath patch{m_patches[index], m_walkedFrom[index]};
        // A file that is no patch by its content is named and left as it is, whatever its name says:
        // a skip the run announced, not a failure.
        if (m_action != Action::Check) {
            if (std::string why = notPatchReasonOf(patch.path); !why.empty()) {
                m_errors[index] = "Not a patch: " + why + "; it was left as it is";
                m_outcomes[index] = Outcome::NotPatch;
                m_notPatch[index] = 1;
                return;
            }
        }
        const StampFields fields = fieldsFor(patch.path);
        if (m_action == Action::Repair) {
            prepareRepair(patch, fields, index, worker);
            return;
        }
        // Asked when the batch reads the patch, and again under the patch's lock when it changed since:
        // a stamp that another run put in (or took out) meanwhile is not doubled (or a line too many
        // taken out), and the patch is then left as it is and counted so. The batch keeps it until the
        // commit, after this function has returned.
        const auto edit = [this, fields, index](const LineList &current) -> std::optional<LineList> {
            Decision decision = decide(current, fields);
            m_holds[index] = decision.hold.state;
            m_years[index] = decision.hold.years;
            m_outcomes[index] = decision.outcome;
            m_occurrences[index] = decision.occurrences;
            m_foreign[index] = decision.foreignNotice ? 1 : 0;
            if (decision.outcome == Outcome::Skipped || decision.outcome == Outcome::Checked)
                return std::nullopt;
            return std::move(decision.notes);
        };
        if (m_action == Action::Check)
            batch.Inspect(patch, edit, &notPatch);
        else if (m_dryRun)
            batch.Check(patch, edit);
        else if (batch.Prepare(patch, edit))
            worker.prepared.push_back(index);
    } catch (const std::exception &error) {
        m_outcomes[index] = Outcome::Failed;
        try {
            m_errors[index] = failureMessage(error);
        } catch (const std::bad_alloc &) {
            m_errors[index].clear(); // told as running out of memory once the threads have ended
        }
    }
    m_notPatch[index] = notPatch.empty() ? 0 : 1;
}

namespace {

// Joins the threads on every way out: a thread still joinable when it is destroyed ends the process.
struct ThreadsJoined {
    std::vector<std::thread> &threads;
    ~ThreadsJoined()
    {
        for (auto &thread : threads) {
            if (thread.joinable())
                thread.join();
        }
    }
};

} // namespace

// Runs `work` for each worker on a thread of its own, and on this thread those for which no thread
// can be had (the system's limits, little memory); `tick` is called while they run. Each worker is
// counted out of `running` when its work ends, however it ends; the first failure (running out of
// memory where no patch could take it) is raised once every thread has ended.
void StampJob::runWorkers(const std::function<void(Worker &)> &work, std::size_t &running, std::mutex &mutex,
    std::condition_variable &finished, const std::function<void()> &tick)
{
    std::exception_ptr failure;
    const auto guarded = [&](Worker &worker) {
        std::exception_ptr failed;
        try {
            work(worker);
        } catch (...) {
            failed = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(mutex);
        if (failed && !failure)
            failure = failed;
        if (--running == 0)
            finished.notify_all();
    };
    std::vector<std::thread> threads;
    std::vector<Worker *> here;
    // Reserved first: once a thread runs, nothing but the work may fail before it is joined.
    threads.reserve(m_workers.size());
    here.reserve(m_workers.size());
    const ThreadsJoined joined{threads};
    for (auto &worker : m_workers) {
        try {
            threads.emplace_back(guarded, std::ref(worker));
        } catch (const std::exception &) {
            here.push_back(&worker);
        }
    }
    for (Worker *worker : here)
        guarded(*worker);
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished.wait_for(lock, kProgressInterval, [&] { return running == 0; })) {
            lock.unlock();
            tick();
            lock.lock();
        }
    }
    for (auto &thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

// The patches are read and prepared by a few threads at once: most of the time goes to waiting for
// the file system, and that waiting overlaps. Results are kept by position and reported in the
// patches' order.
void StampJob::prepareAll()
{
    const std::size_t total = m_patches.size();
    const std::size_t workers = std::min(kMaxWorkers, std::max<std::size_t>(1, total / kPatchesPerWorker));
    m_workers.clear();
    for (std::size_t w = 0; w < workers; ++w) {
        m_workers.push_back(
            {total * w / workers, total * (w + 1) / workers, std::make_unique<TPatchBatch>("Notes"), {}});
        m_workers.back().batch->setJournal(m_journal);
        m_workers.back().batch->setKeepTimes(m_keepTimes);
    }

    std::atomic<std::size_t> prepared{0};
    std::size_t running = workers;
    std::mutex mutex;
    std::condition_variable finished;
    auto work = [&](Worker &worker) {
        for (std::size_t i = worker.first; i < worker.last && !(m_stop && m_stop()); ++i) {
            prepareOne(i, worker);
            ++prepared;
        }
    };
    runWorkers(work, running, mutex, finished, [&] {
        if (m_progress)
            m_progress(Phase::Preparing, prepared, total);
    });
    if (m_progress)
        m_progress(Phase::Preparing, prepared, total);

    for (std::size_t i = 0; i < total; ++i) {
        if (m_outcomes[i] == Outcome::NotPatch && m_notPatchReport)
            m_notPatchReport(m_patches[i], m_errors[i]);
        if (m_outcomes[i] != Outcome::Failed)
            continue;
        if (m_errors[i].empty())
            m_errors[i] = errnoMessage(ENOMEM);
        fail(m_patches[i], m_errors[i]);
    }
}

// The workers' batches become one: every new content is on disk, with one flush for all, before
// any patch is renamed, and each folder is flushed once after its patches are renamed. A stop leaves
// the patches not yet renamed as they were, and their temporary files go with the batch.
void StampJob::commitAll()
{
    TPatchBatch &batch = *m_workers.front().batch;
    std::vector<std::size_t> prepared; // the patches in the batch's order
    for (auto &worker : m_workers) {
        if (worker.batch.get() != &batch)
            batch.Absorb(*worker.batch);
        prepared.insert(prepared.end(), worker.prepared.begin(), worker.prepared.end());
    }
    const std::size_t ready = batch.Count();
    std::size_t processed = 0;
    const auto failures = batch.Commit(
        [&](std::size_t done, std::size_t) {
            processed = done;
            if (m_progress)
                m_progress(Phase::Saving, done, ready);
        },
        m_stop);
    // The batch puts its patches in place in the order they were prepared.
    for (std::size_t k = processed; k < prepared.size(); ++k)
        m_outcomes[prepared[k]] = Outcome::NotReached;
    for (const auto &failure : failures) {
        for (const std::size_t i : prepared) {
            if (m_patches[i] == failure.FileName && m_outcomes[i] != Outcome::Failed) {
                m_outcomes[i] = Outcome::Failed;
                m_errors[i] = failure.Message;
                break;
            }
        }
        fail(failure.FileName, failure.Message);
    }
    // Asked again under its lock, a patch that another run had changed meanwhile so that it needs
    // nothing more was left as it is; its outcome is already Skipped.
    m_workers.clear();
}

std::size_t StampJob::count(Outcome outcome) const
{
    return static_cast<std::size_t>(std::count(m_outcomes.begin(), m_outcomes.end(), outcome));
}

std::size_t StampJob::alreadyStamped() const
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < m_patches.size(); ++i)
        count += m_outcomes[i] == Outcome::Skipped && m_holds[i] != StampHold::State::NotHeld;
    return count;
}

std::size_t StampJob::withEarlierYear() const
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < m_patches.size(); ++i)
        count += m_outcomes[i] == Outcome::Skipped && m_holds[i] == StampHold::State::EarlierYear;
    return count;
}

std::size_t StampJob::held() const
{
    return static_cast<std::size_t>(std::count_if(
        m_holds.begin(), m_holds.end(), [](StampHold::State state) { return state != StampHold::State::NotHeld; }));
}

std::size_t StampJob::heldWithEarlierYear() const
{
    return static_cast<std::size_t>(std::count(m_holds.begin(), m_holds.end(), StampHold::State::EarlierYear));
}

std::size_t StampJob::occurrences() const
{
    std::size_t total = 0;
    for (std::size_t i = 0; i < m_patches.size(); ++i)
        total += m_outcomes[i] == Outcome::Replaced ? m_occurrences[i] : 0;
    return total;
}

std::size_t StampJob::withForeignNotice() const
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < m_patches.size(); ++i)
        count += m_foreign[i] != 0 && m_outcomes[i] != Outcome::Failed;
    return count;
}

std::vector<std::string> StampJob::preparedPatches() const
{
    std::vector<std::string> patches;
    for (std::size_t i = 0; i < m_patches.size(); ++i) {
        const Outcome outcome = m_outcomes[i];
        if (outcome == Outcome::Stamped || outcome == Outcome::YearUpdated || outcome == Outcome::Unstamped
            || outcome == Outcome::Replaced || outcome == Outcome::Repaired)
            patches.push_back(m_patches[i]);
    }
    return patches;
}

std::vector<std::string> StampJob::skippedPatches() const
{
    std::vector<std::string> patches;
    for (std::size_t i = 0; i < m_patches.size(); ++i) {
        if (m_outcomes[i] == Outcome::Skipped)
            patches.push_back(m_patches[i]);
    }
    return patches;
}

namespace {

// A file that is no patch by its content is counted as such and in nothing else: the run leaves it
// as it is, whatever its notes seemed to hold.
StampCount countHeld(StampJob &job)
{
    job.setAction(StampJob::Action::Check);
    job.run();
    StampCount count;
    for (std::size_t i = 0; i < job.total(); ++i) {
        if (job.notPatch(i)) {
            ++count.notPatch;
            continue;
        }
        count.held += job.hold(i) != StampHold::State::NotHeld;
        count.earlierYear += job.hold(i) == StampHold::State::EarlierYear;
        count.foreignNotice += job.holdsForeignNotice(i) && job.outcome(i) != StampJob::Outcome::Failed;
    }
    return count;
}

} // namespace

StampCount countStampedPatches(
    const MessageTemplate &message, const std::string &date, const std::vector<std::string> &patches)
{
    StampJob job(message, date, patches);
    return countHeld(job);
}

StampCount countStampedPatches(
    const MessageTemplate &message, const std::string &date, const std::vector<PatchPath> &patches)
{
    StampJob job(message, date, patches);
    return countHeld(job);
}

std::size_t countStampedPatches(const LineList &stamp, const std::vector<std::string> &patches)
{
    return countStampedPatches(MessageTemplate(stamp), stampDateToday(), patches).held;
}

} // namespace korvel
