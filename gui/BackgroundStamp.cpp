#include "BackgroundStamp.h"

#include "core/files/WriteAccess.h"
#include "core/stamp/StampJob.h"
#include "gui/BackgroundJob.h"

namespace korvel {

BackgroundStamp::BackgroundStamp(
    MessageTemplate message, std::string date, std::vector<std::string> patches, QObject *parent)
    : BackgroundStamp(std::make_unique<StampJob>(std::move(message), std::move(date), std::move(patches)), parent)
{
}

BackgroundStamp::BackgroundStamp(
    MessageTemplate message, std::string date, const std::vector<PatchPath> &patches, QObject *parent)
    : BackgroundStamp(std::make_unique<StampJob>(std::move(message), std::move(date), patches), parent)
{
}

BackgroundStamp::BackgroundStamp(std::unique_ptr<StampJob> job, QObject *parent)
    : QObject(parent)
    , m_job(std::move(job))
    , m_thread(new BackgroundJob(this))
{
    m_job->setStopTest([this] { return m_thread->cancelled(); });
    // Told on the job's thread, which also looks at a refused patch's access to name the cause.
    m_job->setFailureReport([this](const std::string &patch, const std::string &why) {
        m_failures.push_back({patch, failureWithAccessReason(patch, why)});
    });
    m_job->setNotPatchReport([this](const std::string &patch, const std::string &why) {
        m_notPatches.push_back({patch, why});
    });
    // Told on the job's thread; the signal crosses to the receivers' thread as an event, a few times
    // a second at most (and at each phase's end), however many patches go by.
    m_job->setProgress([this](StampJob::Phase phase, std::size_t done, std::size_t total) {
        m_thread->reportProgress(phase == StampJob::Phase::Preparing ? Preparing : Saving, done, total);
    });
    connect(m_thread, &BackgroundJob::progress, this, &BackgroundStamp::progress);
    connect(m_thread, &BackgroundJob::finished, this, &BackgroundStamp::finished);
}

// The job's threads end before the job they run: m_thread is waited for first.
BackgroundStamp::~BackgroundStamp()
{
    delete m_thread;
}

void BackgroundStamp::setJournal(Journal *journal)
{
    m_job->setJournal(journal);
}

void BackgroundStamp::setKeepTimes(bool keepTimes)
{
    m_job->setKeepTimes(keepTimes);
}

void BackgroundStamp::setUpdateYear(bool update)
{
    m_job->setUpdateYear(update);
}

void BackgroundStamp::setReplacement(std::string from, std::string to)
{
    m_job->setAction(StampJob::Action::Replace);
    m_job->setReplacement(std::move(from), std::move(to));
}

void BackgroundStamp::setDryRun(bool dryRun)
{
    m_job->setDryRun(dryRun);
}

void BackgroundStamp::start()
{
    if (m_started)
        return;
    m_started = true;
    m_thread->start([this] { m_job->run(); });
}

void BackgroundStamp::cancel()
{
    m_thread->cancel();
}

std::size_t BackgroundStamp::total() const
{
    return m_job->total();
}

std::size_t BackgroundStamp::stamped() const
{
    return m_job->changed();
}

std::size_t BackgroundStamp::yearUpdated() const
{
    return m_job->yearUpdated();
}

std::size_t BackgroundStamp::occurrences() const
{
    return m_job->occurrences();
}

std::size_t BackgroundStamp::alreadyStamped() const
{
    return m_job->skipped();
}

std::size_t BackgroundStamp::withEarlierYear() const
{
    return m_job->withEarlierYear();
}

std::size_t BackgroundStamp::withForeignNotice() const
{
    return m_job->withForeignNotice();
}

} // namespace korvel
