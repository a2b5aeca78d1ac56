#include "StampJob.h"

#include "PatchBatch.h"
#include "PatchFile.h"
#include "Stamp.h"
#include "core/io/InOutError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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

// The Notes of a patch that exists; raises for one that cannot be read.
LineList notesOf(const std::string &patch)
{
    checkExistingPatch(patch);
    LineList notes;
    TPatchFile(patch).ReadSection("Notes", &notes);
    return notes;
}

} // namespace

// One thread's share: a run of neighbouring patches and a batch of its own for them.
struct StampJob::Worker {
    std::size_t first = 0;
    std::size_t last = 0; // one past
    std::unique_ptr<TPatchBatch> batch;
};

StampJob::StampJob(LineList stamp, std::vector<std::string> patches)
    : m_stamp(std::move(stamp))
    , m_patches(std::move(patches))
{
}

StampJob::~StampJob() = default;

void StampJob::run()
{
    prepareAll();
    if (!m_dryRun)
        commitAll();
}

void StampJob::fail(const std::string &path, const std::string &message)
{
    ++m_failed;
    if (m_report)
        m_report(path, message);
}

// The patches are read and prepared by a few threads at once: most of the time goes to waiting for
// the file system, and that waiting overlaps. Results are kept by position and reported in the
// patches' order.
void StampJob::prepareAll()
{
    const std::size_t total = m_patches.size();
    m_errors.assign(total, {});
    m_taken.assign(total, 0);
    m_skip.assign(total, 0);
    const std::size_t workers = std::min(kMaxWorkers, std::max<std::size_t>(1, total / kPatchesPerWorker));
    m_workers.clear();
    for (std::size_t w = 0; w < workers; ++w) {
        m_workers.push_back({total * w / workers, total * (w + 1) / workers, std::make_unique<TPatchBatch>("Notes")});
        m_workers.back().batch->setJournal(m_journal);
        m_workers.back().batch->setKeepTimes(m_keepTimes);
    }

    // Whether a patch with these Notes is left as it is.
    const auto skips = [this](const LineList &notes) {
        if (m_action == Action::Unstamp)
            return !holdsStamp(notes, m_stamp);
        return !m_force && holdsStamp(notes, m_stamp);
    };
    const auto edited = [this](const LineList &notes) {
        return m_action == Action::Unstamp ? unstampedNotes(notes, m_stamp) : stampedNotes(notes, m_stamp);
    };
    // Asked again under the patch's lock when the patch changed since it was read: a stamp that
    // another run put in (or took out) meanwhile is not doubled (or a line too many taken out). The
    // batch keeps it until the commit, after this function has returned.
    const auto editUnderLock = [skips, edited](const LineList &notes) { return skips(notes) ? notes : edited(notes); };
    std::atomic<std::size_t> prepared{0};
    std::size_t running = workers;
    std::mutex mutex;
    std::condition_variable finished;
    auto work = [&](Worker &worker) {
        for (std::size_t i = worker.first; i < worker.last && !(m_stop && m_stop()); ++i) {
            const std::string &patch = m_patches[i];
            m_taken[i] = 1;
            try {
                const LineList notes = notesOf(patch);
                if (skips(notes))
                    m_skip[i] = 1;
                else if (m_dryRun)
                    worker.batch->Check(patch, edited(notes));
                else
                    worker.batch->Prepare(patch, editUnderLock);
            } catch (const std::exception &error) {
                m_errors[i] = error.what();
                if (m_errors[i].empty())
                    m_errors[i] = "failed";
            }
            ++prepared;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0)
            finished.notify_all();
    };
    std::vector<std::thread> threads;
    for (auto &worker : m_workers)
        threads.emplace_back(work, std::ref(worker));
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished.wait_for(lock, kProgressInterval, [&] { return running == 0; })) {
            lock.unlock();
            if (m_progress)
                m_progress(Phase::Preparing, prepared, total);
            lock.lock();
        }
    }
    for (auto &thread : threads)
        thread.join();
    if (m_progress)
        m_progress(Phase::Preparing, prepared, total);

    m_changed = 0;
    m_skipped = 0;
    for (std::size_t i = 0; i < total; ++i) {
        if (!m_errors[i].empty())
            fail(m_patches[i], m_errors[i]);
        else if (m_skip[i])
            ++m_skipped;
        else if (m_taken[i])
            ++m_changed;
    }
}

// Every batch is on disk before it renames anything. A stop leaves the patches not yet renamed as
// they were, and their temporary files go with their batch.
void StampJob::commitAll()
{
    const std::size_t ready = m_changed;
    m_changed = 0;
    std::size_t saved = 0;
    for (auto &worker : m_workers) {
        const std::size_t before = saved;
        const std::size_t count = worker.batch->Count();
        const auto failures = worker.batch->Commit(
            [&](std::size_t done, std::size_t) {
                saved = before + done;
                if (m_progress)
                    m_progress(Phase::Saving, saved, ready);
            },
            m_stop);
        saved = before + count;
        for (const auto &failure : failures)
            fail(failure.FileName, failure.Message);
        m_changed += worker.batch->Committed();
    }
    m_workers.clear();
}

std::vector<std::string> StampJob::preparedPatches() const
{
    std::vector<std::string> patches;
    for (std::size_t i = 0; i < m_patches.size(); ++i) {
        if (i < m_taken.size() && m_taken[i] && m_errors[i].empty() && !m_skip[i])
            patches.push_back(m_patches[i]);
    }
    return patches;
}

std::vector<std::string> StampJob::skippedPatches() const
{
    std::vector<std::string> patches;
    for (std::size_t i = 0; i < m_skip.size(); ++i) {
        if (m_skip[i] && m_errors[i].empty())
            patches.push_back(m_patches[i]);
    }
    return patches;
}

std::size_t countStampedPatches(const LineList &stamp, const std::vector<std::string> &patches)
{
    std::size_t count = 0;
    for (const auto &patch : patches) {
        try {
            if (holdsStamp(notesOf(patch), stamp))
                ++count;
        } catch (const std::exception &) {
            // The job reports it when it comes to it.
        }
    }
    return count;
}

} // namespace korvel
