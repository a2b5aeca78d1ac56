#include "BackgroundStamp.h"

#include "core/stamp/StampJob.h"

#include <chrono>

namespace korvel {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(50);

} // namespace

BackgroundStamp::BackgroundStamp(
    MessageTemplate message, std::string date, std::vector<std::string> patches, QObject *parent)
    : QObject(parent)
    , m_job(std::make_unique<StampJob>(std::move(message), std::move(date), std::move(patches)))
{
    m_job->setStopTest([this] { return m_cancel.load(); });
    m_job->setFailureReport([this](const std::string &patch, const std::string &why) {
        m_failures.push_back({patch, why});
    });
    // Told on the job's thread; the signal crosses to the receivers' thread as an event, a few times
    // a second at most (and at each phase's end), however many patches go by.
    m_job->setProgress([this, last = std::chrono::steady_clock::time_point()](
                           StampJob::Phase phase, std::size_t done, std::size_t total) mutable {
        const auto now = std::chrono::steady_clock::now();
        if (done < total && now - last < kProgressInterval)
            return;
        last = now;
        emit progress(phase == StampJob::Phase::Preparing ? Preparing : Saving, done, total);
    });
}

BackgroundStamp::~BackgroundStamp()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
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
    if (m_running || m_thread.joinable())
        return;
    m_running = true;
    m_thread = std::thread([this] {
        m_job->run();
        // The end is announced on this object's own thread, once the job's thread has been joined;
        // an object deleted meanwhile hears nothing.
        QMetaObject::invokeMethod(this, &BackgroundStamp::finish, Qt::QueuedConnection);
    });
}

void BackgroundStamp::cancel()
{
    m_cancel = true;
}

void BackgroundStamp::finish()
{
    m_thread.join();
    m_running = false;
    emit finished();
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

} // namespace korvel
