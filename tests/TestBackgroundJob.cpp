// The one way work leaves the window's thread: the end, progress and deliveries arrive on the thread
// that made the job, a cancel reaches the work, and an earlier start's end is never announced.

#include "gui/BackgroundJob.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

using korvel::BackgroundJob;

class TestBackgroundJob final : public QObject {
    Q_OBJECT

private slots:
    // Every thread runs the work once; finished() follows once all have ended, on the job's thread.
    void finishesOnceAfterEveryThread()
    {
        BackgroundJob job;
        std::atomic<int> runs{0};
        QThread *announcedOn = nullptr;
        connect(&job, &BackgroundJob::finished, this, [&] { announcedOn = QThread::currentThread(); });
        QSignalSpy finished(&job, &BackgroundJob::finished);
        job.start([&] { ++runs; }, 3);
        QVERIFY(job.running());
        QVERIFY2(finished.wait(5000), "the job never said it had finished");
        QCOMPARE(runs.load(), 3);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(announcedOn, QThread::currentThread());
        QVERIFY(!job.running());
    }

    // The work sees a cancel; a later start begins uncancelled.
    void cancelReachesTheWork()
    {
        BackgroundJob job;
        QSignalSpy finished(&job, &BackgroundJob::finished);
        std::atomic<bool> stopped{false};
        job.start([&] {
            while (!job.cancelled())
                std::this_thread::yield();
            stopped = true;
        });
        job.cancel();
        QVERIFY2(finished.wait(5000), "a cancelled job never finished");
        QVERIFY(stopped.load());
        job.start([] {});
        QVERIFY(!job.cancelled());
        QVERIFY(finished.wait(5000));
    }

    // A start that follows another waits for it, and only the last start's end is announced.
    void onlyTheLastStartIsAnnounced()
    {
        BackgroundJob job;
        QSignalSpy finished(&job, &BackgroundJob::finished);
        job.start([] {});
        job.wait(); // its end is posted, not yet announced
        job.start([] {});
        // Events arrive in their order: the first start's end came before the second's.
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.count(), 1);
    }

    // Progress is thinned out, but its end always arrives; many posts make few deliveries.
    void progressEndsAndDeliveriesGather()
    {
        BackgroundJob job;
        QSignalSpy progress(&job, &BackgroundJob::progress);
        QSignalSpy delivered(&job, &BackgroundJob::delivered);
        QSignalSpy finished(&job, &BackgroundJob::finished);
        constexpr std::size_t kSteps = 10000;
        job.start([&] {
            for (std::size_t done = 1; done <= kSteps; ++done) {
                job.reportProgress(1, done, kSteps);
                job.post();
            }
        });
        QVERIFY(finished.wait(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!delivered.isEmpty(), 5000);
        QVERIFY(progress.count() < int(kSteps));
        QCOMPARE(progress.last().at(1).toULongLong(), qulonglong(kSteps));
        QVERIFY(delivered.count() < int(kSteps));
    }
};

QTEST_GUILESS_MAIN(TestBackgroundJob)
#include "TestBackgroundJob.moc"
