#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel {

// The one way a core job leaves the window's thread: a stamp, an undo, the marks, a count. The work
// runs on threads of its own; whatever it tells the window (progress, results waiting, its end)
// arrives as a signal on the thread that made the job, which an object deleted meanwhile never hears.
//
// The work looks at cancelled() between its steps; cancel() only asks, and every step it began ends
// as the job's own rules say (a patch stays complete, old or new). Deleting the job cancels it and
// waits for its threads.
class BackgroundJob final : public QObject {
    Q_OBJECT

public:
    explicit BackgroundJob(QObject *parent = nullptr);
    ~BackgroundJob() override;

    // Runs `work` on `threads` threads side by side (each runs it once). Threads of an earlier start
    // are waited for first, and that start's finished() is no longer sent.
    void start(const std::function<void()> &work, unsigned threads = 1);
    // Asks the work to stop; it goes on until it next looks at cancelled().
    void cancel() { m_cancel = true; }
    bool cancelled() const { return m_cancel.load(); }
    // Waits until every thread of the last start has ended.
    void wait();
    // Started and finished() not yet sent.
    bool running() const { return m_running; }

    // From the work's threads: how far it is. Sent on as progress() a few times a second at most,
    // and always when `done` reaches `total`.
    void reportProgress(int phase, std::size_t done, std::size_t total);
    // From any thread: results wait to be taken. delivered() follows a moment later, once for any
    // number of calls in between, so that a window repaints a few times a second, not for each.
    void post();

signals:
    void progress(int phase, qulonglong done, qulonglong total);
    void delivered();
    // Every thread of the last start has ended.
    void finished();

private:
    void threadEnded(std::uint64_t generation);

    std::vector<std::thread> m_threads;
    std::atomic<bool> m_cancel{false};
    std::atomic<unsigned> m_left{0};
    std::atomic<bool> m_posted{false};
    std::uint64_t m_generation = 0;
    bool m_running = false;
    std::mutex m_progressMutex;
    std::chrono::steady_clock::time_point m_lastProgress;
    QTimer *m_deliveryTimer;
};

} // namespace korvel
