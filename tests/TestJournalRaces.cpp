// korvel-stamp runs that meet on one tree and one journal folder: an undo while the stamp it would
// undo goes on, two stamps racing for the same patches, two undos of one run at once, a journal that
// cannot be completed. The races are timed by stopping one program before a chosen call (see
// CallPause.cpp) until the test lets it go on.

#include "TestSupport.h"

#include "core/journal/JournalFolder.h"
#include "core/journal/JournalRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using korvel::JournalFolder;
using korvel::JournalRun;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

constexpr int kPatches = 12;
// How long a program may take to reach a state before the test fails.
constexpr qint64 kStateLimitMs = 120'000;

// Where a program is stopped: before its `count`-th call of `call` on a path that holds `match`.
struct PausePoint {
    QString call;
    QString match;
    int count = 1;
};

// A korvel-stamp started in the background, maybe stopped at a pause point.
class Started {
public:
    Started(const QString &program, const QStringList &args, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(program, args);
    }
    ~Started()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Started(const Started &) = delete;
    Started &operator=(const Started &) = delete;

    // Waits until `reached` holds or the program has ended; true when `reached` holds.
    template<typename Test> bool waitFor(const Test &reached)
    {
        QElapsedTimer timer;
        timer.start();
        while (!reached()) {
            if (m_process.state() == QProcess::NotRunning || timer.elapsed() > kStateLimitMs)
                return reached();
            m_process.waitForFinished(10);
            m_err += m_process.readAllStandardError().toStdString();
        }
        return true;
    }
    testsupport::RunResult finish()
    {
        m_process.waitForFinished(static_cast<int>(kStateLimitMs));
        m_err += m_process.readAllStandardError().toStdString();
        return {m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1,
            m_process.readAllStandardOutput().toStdString(), m_err};
    }
    const std::string &err() const { return m_err; }

private:
    QProcess m_process;
    std::string m_err;
};

} // namespace

class TestJournalRaces : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::map<QString, std::string> m_original;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString program() const { return path(QStringLiteral("bin/korvel-stamp")); }
    QString tree() const { return path(QStringLiteral("tree")); }
    std::string journalFolder() const { return path(QStringLiteral("bin/korvel-journal")).toStdString(); }

    // The environment of a korvel-stamp with the pausing library loaded, told `call` and `match`.
    static QProcessEnvironment withPause(const QString &call, const QString &match)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KORVEL_CALL_PAUSE_LIB));
        // A sanitized build wants its runtime first; the library only passes calls on.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
            env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        env.insert(QStringLiteral("KORVEL_PAUSE_CALL"), call);
        env.insert(QStringLiteral("KORVEL_PAUSE_MATCH"), match);
        return env;
    }

    // Stopped at `pause` until the file `name`.go appears, having made `name`.ready; no pause when
    // none is given.
    static QProcessEnvironment environment(const PausePoint &pause = {}, const QString &name = {})
    {
        if (pause.call.isEmpty())
            return QProcessEnvironment::systemEnvironment();
        QProcessEnvironment env = withPause(pause.call, pause.match);
        env.insert(QStringLiteral("KORVEL_PAUSE_COUNT"), QString::number(pause.count));
        env.insert(QStringLiteral("KORVEL_PAUSE_READY"), name + QStringLiteral(".ready"));
        env.insert(QStringLiteral("KORVEL_PAUSE_UNTIL"), name + QStringLiteral(".go"));
        return env;
    }

    // Starts korvel-stamp stopped at `pause`; waits until it has stopped there.
    std::unique_ptr<Started> startPaused(const QStringList &args, const PausePoint &pause, const QString &name)
    {
        const QString marks = path(name);
        auto started = std::make_unique<Started>(program(), args, environment(pause, marks));
        if (!started->waitFor([&] { return QFileInfo::exists(marks + QStringLiteral(".ready")); }))
            return nullptr;
        return started;
    }
    void letGo(const QString &name) { writeBytes(path(name) + QStringLiteral(".go"), {}); }

    testsupport::RunResult stamp(const QStringList &more = {})
    {
        return testsupport::run(program(), QStringList{QStringLiteral("stamp")} + more + QStringList{tree()});
    }
    testsupport::RunResult undo(const QStringList &args = {})
    {
        return testsupport::run(program(), QStringList{QStringLiteral("undo")} + args);
    }

    // The runs' names, oldest first.
    std::vector<QString> runIds() const
    {
        std::vector<QString> ids;
        for (const auto &run : JournalFolder(journalFolder()).runs())
            ids.push_back(QString::fromStdString(run.id()));
        return ids;
    }

    // Whether every patch holds its bytes from before the runs.
    bool treeAsBefore() const
    {
        for (const auto &[file, bytes] : m_original) {
            if (readBytes(file) != bytes)
                return false;
        }
        return true;
    }
    std::size_t stampedPatches() const
    {
        std::size_t stamped = 0;
        for (const auto &[file, bytes] : m_original)
            stamped += readBytes(file).find("Copyright 2026") != std::string::npos;
        return stamped;
    }

private slots:
    // A portable copy of korvel-stamp with a library of its own (and so a journal folder of its
    // own), and a tree of patches.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(path(QStringLiteral("bin"))));
        QVERIFY(QDir().mkpath(tree()));
        QVERIFY(QFile::copy(testsupport::stampBinary(), program()));
        writeBytes(path(QStringLiteral("bin/korvel.INI")),
            "[Settings]\r\nNotesCount=1\r\nCurrentNotes=0\r\n[Notes0]\r\nName=Copyright\r\nCount=1\r\n"
            "L0=Copyright 2026 Someone\r\n");
        m_original.clear();
        for (int i = 0; i < kPatches; ++i) {
            const QString file = tree() + QStringLiteral("/%1.pch").arg(i, 2, 10, QLatin1Char('0'));
            m_original[file] = testsupport::patchWithNotes({"patch " + std::to_string(i)});
            writeBytes(file, m_original[file]);
        }
    }

    // An undo while the stamp goes on is refused and leaves the run as it is; once the stamp has
    // ended, the undo gives every patch back.
    void undoWaitsForTheRunToEnd()
    {
        const auto running = startPaused({QStringLiteral("stamp"), tree()}, {"rename", ".pch", 5}, "stamp");
        QVERIFY(running);
        const auto early = undo();
        QCOMPARE(early.exitCode, 1);
        QVERIFY2(early.err.find("is still going") != std::string::npos, early.err.c_str());
        letGo("stamp");
        const auto stamped = running->finish();
        QCOMPARE(stamped.exitCode, 0);
        QCOMPARE(stampedPatches(), std::size_t(kPatches));
        const auto undone = undo();
        QCOMPARE(undone.exitCode, 0);
        QVERIFY2(undone.out.find("Restored 12 patches") != std::string::npos, undone.out.c_str());
        QVERIFY(treeAsBefore());
    }

    // Two stamps race for the same patches: the one that renamed them is the one undone, and the one
    // that found them stamped under their locks has nothing to undo, with or without kept times.
    void racingStampsUndoWhatEachPlaced_data()
    {
        QTest::addColumn<bool>("keepTimes");
        QTest::newRow("new times") << false;
        QTest::newRow("times kept") << true;
    }
    void racingStampsUndoWhatEachPlaced()
    {
        QFETCH(bool, keepTimes);
        const QStringList args = keepTimes
            ? QStringList{QStringLiteral("stamp"), QStringLiteral("--keep-times"), tree()}
            : QStringList{QStringLiteral("stamp"), tree()};
        // Both runs prepare every patch and are stopped before their journals are written (holding
        // no patch's lock); the first then renames every patch, and the second finds them stamped.
        const auto first = startPaused(args, {"write", ".journal", 1}, "first");
        QVERIFY(first);
        const auto second = startPaused(args, {"write", ".journal", 1}, "second");
        QVERIFY(second);
        letGo("first");
        QCOMPARE(first->finish().exitCode, 0);
        letGo("second");
        const auto late = second->finish();
        QCOMPARE(late.exitCode, 0);
        QVERIFY2(late.out.find("Stamped 0 patches") != std::string::npos, late.out.c_str());
        QCOMPARE(stampedPatches(), std::size_t(kPatches));
        const auto ids = runIds();
        QCOMPARE(ids.size(), std::size_t(2));

        // The later run placed nothing: naming it restores nothing and takes no stamp out.
        const auto nothing = undo({ids[1]});
        QCOMPARE(nothing.exitCode, 0);
        QVERIFY2(nothing.out.find("Restored 0 patches") != std::string::npos, nothing.out.c_str());
        QCOMPARE(stampedPatches(), std::size_t(kPatches));
        // A plain undo passes it over for the run that stamped the tree.
        const auto undone = undo();
        QCOMPARE(undone.exitCode, 0);
        QVERIFY2(undone.out.find("Run " + ids[0].toStdString()) != std::string::npos, undone.out.c_str());
        QVERIFY(treeAsBefore());
        QCOMPARE(undo().exitCode, 1); // nothing left to undo
    }

    // Two undos of one run at once: the second waits for the first, finds every patch as before the
    // run, and both outcomes stay in the journal.
    void overlappingUndosTakeTurns_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("match");
        QTest::addColumn<int>("count");
        QTest::newRow("stopped at a rename") << "rename"
                                             << ".pch" << 5;
        QTest::newRow("stopped at its journal write") << "write"
                                                      << ".journal" << 1;
    }
    void overlappingUndosTakeTurns()
    {
        QFETCH(QString, call);
        QFETCH(QString, match);
        QFETCH(int, count);
        QCOMPARE(stamp().exitCode, 0);
        const auto ids = runIds();
        QCOMPARE(ids.size(), std::size_t(1));
        const auto first = startPaused({QStringLiteral("undo")}, {call, match, count}, "first");
        QVERIFY(first);
        Started second(program(), {QStringLiteral("undo"), ids[0]}, environment());
        second.waitFor([&] { return second.err().find("waiting for another undo") != std::string::npos; });
        letGo("first");
        const auto one = first->finish();
        const auto two = second.finish();
        QCOMPARE(one.exitCode, 0);
        QVERIFY2(one.out.find("Restored 12 patches") != std::string::npos, one.out.c_str());
        QVERIFY2(two.exitCode == 0, two.err.c_str());
        QVERIFY2(
            two.out.find("Restored 0 patches, 12 already as before the run") != std::string::npos, two.out.c_str());
        QVERIFY(treeAsBefore());
        const JournalRun run = JournalRun::read(JournalFolder(journalFolder()).journals().at(0));
        QCOMPARE(run.undos().size(), std::size_t(2));
        QVERIFY(run.undone());
    }

    // A run of many patches, in one folder and in many, holds a bounded number of files open: it
    // stamps and undoes them all within a limit far below their number.
    void bigRunWithFewDescriptors()
    {
        for (int i = 0; i < 1200; ++i) {
            const QString file = tree() + QStringLiteral("/flat/%1.pch").arg(i);
            QDir().mkpath(QFileInfo(file).path());
            m_original[file] = testsupport::patchWithNotes({"flat"});
            writeBytes(file, m_original[file]);
        }
        for (int i = 0; i < 400; ++i) {
            const QString file = tree() + QStringLiteral("/many/%1/p.pch").arg(i);
            QDir().mkpath(QFileInfo(file).path());
            m_original[file] = testsupport::patchWithNotes({"many"});
            writeBytes(file, m_original[file]);
        }
        const auto limited = [&](const QStringList &args) {
            return testsupport::run(QStringLiteral("/bin/sh"),
                QStringList{QStringLiteral("-c"), QStringLiteral("ulimit -n 512 && exec \"$0\" \"$@\""), program()}
                    + args);
        };
        const auto stamped = limited({QStringLiteral("stamp"), tree()});
        QVERIFY2(stamped.exitCode == 0, stamped.err.substr(0, 2000).c_str());
        QCOMPARE(stampedPatches(), m_original.size());
        const auto undone = limited({QStringLiteral("undo")});
        QVERIFY2(undone.exitCode == 0, undone.err.substr(0, 2000).c_str());
        QVERIFY(treeAsBefore());
    }

    // A patch in a folder deeper than the system's longest path fails by name, and says how it can
    // be stamped; nothing aborts.
    void patchDeeperThanTheLongestPath()
    {
        const QString script = QStringLiteral(
            "top=$1; cd \"$top\" && for i in $(seq 1 25); do d=$(printf 'd%0200d' $i); mkdir $d && cd $d || exit 9; "
            "done; "
            "printf '[Notes]\\r\\nx\\r\\n[/Notes]\\r\\n' > x.pch && shift && \"$0\" \"$@\"; s=$?; cd \"$top\" && rm "
            "-rf d*; exit $s");
        const auto inDeepFolder = [&](const QStringList &args) {
            // bash, whose cd goes deeper than the longest path a system call takes
            return testsupport::run(QStringLiteral("/bin/bash"),
                QStringList{QStringLiteral("-c"), script, program(), path(QStringLiteral("deep"))} + args);
        };
        QVERIFY(QDir().mkpath(path(QStringLiteral("deep"))));
        auto result = inDeepFolder({QStringLiteral("stamp"), QStringLiteral("x.pch")});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.find("korvel-stamp: x.pch: The journal cannot name the patch") != std::string::npos
                && result.err.find("--no-journal") != std::string::npos,
            result.err.c_str());
        result = inDeepFolder({QStringLiteral("stamp"), QStringLiteral("--no-journal"), QStringLiteral("x.pch")});
        QVERIFY2(result.exitCode == 0, result.err.c_str());
        QCOMPARE(result.out, std::string("Stamped 1 patch\n"));
    }

    // A journal whose end cannot be written fails the run, and no patch is counted as failed.
    void failedJournalWriteIsNoFailedPatch()
    {
        const QString tally = path(QStringLiteral("tally"));
        QProcessEnvironment counting = withPause(QStringLiteral("write"), QStringLiteral(".journal"));
        counting.insert(QStringLiteral("KORVEL_PAUSE_COUNT"), QStringLiteral("1000000"));
        counting.insert(QStringLiteral("KORVEL_PAUSE_TALLY"), tally);
        const auto counted = testsupport::run(program(), {QStringLiteral("stamp"), tree()}, {}, {}, counting);
        QVERIFY2(counted.exitCode == 0, counted.err.c_str());
        const int writes = QString::fromStdString(readBytes(tally)).trimmed().toInt();
        QVERIFY(writes > 1);
        for (const auto &[file, bytes] : m_original)
            writeBytes(file, bytes);

        // The same run again, its last journal write (the run's end) failing as on a full disk.
        QProcessEnvironment failing = counting;
        failing.insert(QStringLiteral("KORVEL_PAUSE_COUNT"), QString::number(writes));
        failing.insert(QStringLiteral("KORVEL_PAUSE_FAIL"), QString::number(ENOSPC));
        const auto run = testsupport::run(program(), {QStringLiteral("stamp"), tree()}, {}, {}, failing);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.find("Stamped 12 patches\n") != std::string::npos, run.out.c_str());
        QVERIFY2(run.err.find("journal") != std::string::npos && run.err.find("Disk full") != std::string::npos,
            run.err.c_str());
        QCOMPARE(stampedPatches(), std::size_t(kPatches));
        // Every patch's record and mark are on disk: the undo gives them all back.
        QCOMPARE(undo().exitCode, 0);
        QVERIFY(treeAsBefore());
    }
};

QTEST_GUILESS_MAIN(TestJournalRaces)
#include "TestJournalRaces.moc"
