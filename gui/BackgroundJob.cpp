/*
 * Runs work on plain threads and brings its end and its waiting results back to the owner's thread
 * through queued calls. A generation number ties each end to its start, and a single-shot timer
 * groups result notices.
 */
#include "BackgroundJob.h"

#include <QMetaObject>

namespace korvel {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// How often results arrive at most: each delivery may make a list repaint.
constexpr int kDeliveryIntervalMs = 50;

} // namespace

BackgroundJob::BackgroundJob(QObject *parent)
    : QObject(parent)
    , m_deliveryTimer(new QTimer(this))
{
    m_deliveryTimer->setSingleShot(true);
    m_deliveryTimer->setInterval(kDeliveryIntervalMs);
    connect(m_deliveryTimer, &QTimer::timeout, this, &BackgroundJob::delivered);
}

BackgroundJob::~BackgroundJob()
{
    cancel();
    wait();
}

void BackgroundJob::start(const std::function<void()> &work, unsigned threads)
{
    // Old threads must be gone before the cancel flag is cleared, or they would miss their
    // cancellation.
    wait();
    m_cancel = false;
    m_running = true;
    const std::uint64_t generation = ++m_generation;
    // Set before the first thread exists, since a short work may end while others are still being
    // created.
    m_left = threads;
    for (unsigned i = 0; i < threads; ++i) {
        m_threads.emplace_back([this, work, generation] {
            work();
            // The last thread to end has the end announced on the job's own thread, where the
            // threads are joined.
            if (--m_left == 0)
                QMetaObject::invokeMethod(
                    this, [this, generation] { threadEnded(generation); }, Qt::QueuedConnection);
        });
    }
}

void BackgroundJob::wait()
{
    for (std::thread &thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
    m_threads.clear();
}

void BackgroundJob::threadEnded(std::uint64_t generation)
{
    // An end queued by start 1 may arrive after start 2 has begun; it must not join or finish the
    // newer run.
    if (generation != m_generation)
        return;
    wait();
    // Cleared before the signal, so a directly connected slot can call start() again.
    m_running = false;
    emit finished();
}

void BackgroundJob::reportProgress(int phase, std::size_t done, std::size_t total)
{
    {
        const std::lock_guard lock(m_progressMutex);
        const auto now = std::chrono::steady_clock::now();
        if (done < total && now - m_lastProgress < kProgressInterval)
            return;
        m_lastProgress = now;
    }
    // Emitted after the lock is released, so slots never run under the mutex.
    emit progress(phase, done, total);
}

void BackgroundJob::post()
{
    if (m_posted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before delivery, so a later post() queues a new call. A timer already
            // running is not restarted, otherwise steady posts would keep delaying delivery.
            m_posted = false;
            if (!m_deliveryTimer->isActive())
                m_deliveryTimer->start();
        },
        Qt::QueuedConnection);
}

} // namespace korvel
