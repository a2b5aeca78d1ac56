// A save that fails, or that is cut short by a kill, never loses the patch: afterwards the patch holds
// its complete old (or, after a kill, its complete new) content, byte for byte and with the same
// permission bits, the failure is reported with its I/O message, and no temporary file is left.
//
// Root reads and writes whatever the permission bits say, so when started as root the suite mounts
// its small file system first and then runs as the unprivileged user "nobody" (see main()).

#include "TestSupport.h"

#include "core/io/InOutError.h"
#include "core/io/TextFile.h"
#include "core/journal/PatchBatch.h"
#include "core/patch/PatchFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using korvel::InOutError;
using korvel::LineList;
using korvel::TextWriter;
using korvel::TPatchFile;
using testsupport::crlf;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr mode_t kPatchMode = 0640; // not the default, so that a save that loses the bits shows

// No save leaves a temporary file of its own in the folder.
bool noTemporaryFiles(const QString &folder)
{
    return testsupport::temporaryFiles(folder).isEmpty();
}

// The small file system of the full-disk case, mounted by main() before the suite starts; empty
// when there is none, with the reason in smallDiskMissing.
QString smallDisk;
QString smallDiskMissing;

// ---- Patch content

// Number-line sections shaped like those of real patches, repeated until they hold at least
// `bytes` bytes. They follow the notes, so a save rewrites the notes early and copies these after.
std::string moduleDumps(std::size_t bytes)
{
    std::string text;
    char line[80];
    auto add = [&](int length) { text.append(line, static_cast<std::size_t>(length)); };
    for (int block = 0; text.size() < bytes; ++block) {
        add(std::snprintf(line, sizeof line, "[ModuleDump]\r\n%d \r\n", block % 2));
        for (int module = 1; module <= 24; ++module)
            add(std::snprintf(
                line, sizeof line, "%d %d %d %d \r\n", module, (module * 37 + block) % 128, module % 3, module * 4));
        add(std::snprintf(line, sizeof line, "[/ModuleDump]\r\n[CableDump]\r\n%d \r\n", block % 2));
        for (int cable = 1; cable <= 16; ++cable)
            add(std::snprintf(
                line, sizeof line, "%d %d 0 1 %d 0 0 \r\n", cable % 7, cable + 1, (cable * 5 + block) % 24 + 1));
        add(std::snprintf(line, sizeof line, "[/CableDump]\r\n[ParameterDump]\r\n%d \r\n", block % 2));
        for (int module = 1; module <= 12; ++module)
            add(std::snprintf(line, sizeof line, "%d 13 64 %d 0 1 0 127 %d 64 0 0 \r\n", module,
                (module * 11 + block) % 128, block % 64));
        add(std::snprintf(line, sizeof line, "[/ParameterDump]\r\n"));
    }
    return text;
}

// A patch with its header, the given notes near the top, and then `dumps`.
std::string patchWith(const LineList &notes, const std::string &dumps)
{
    LineList lines = {"[Header]", "Version=Nord Modular patch 3.0",
        "0 127 0 127 1 0 0 16 4000 2 1 0 1 1 1 1 1 0 0 0 1 1 1 ", "[/Header]", "[Notes]"};
    lines.insert(lines.end(), notes.begin(), notes.end());
    lines.push_back("[/Notes]");
    return crlf(lines) + dumps;
}

LineList notesOf(int count, const std::string &tag)
{
    LineList notes;
    for (int i = 1; i <= count; ++i)
        notes.push_back(
            tag + " notes, line " + std::to_string(i) + ": (c) 2024 a patch author, free to share with this line kept");
    return notes;
}

// ---- Files

QByteArray nativeName(const QString &path)
{
    return QFile::encodeName(path);
}

// Whether anything at all is under the name, a dangling symbolic link included.
bool present(const QString &path)
{
    struct stat st;
    return ::lstat(nativeName(path).constData(), &st) == 0;
}

void setMode(const QString &path, mode_t mode)
{
    if (::chmod(nativeName(path).constData(), mode) != 0)
        qFatal("cannot chmod %s: %s", qPrintable(path), std::strerror(errno));
}

void putFile(const QString &path, const std::string &bytes, mode_t mode)
{
    testsupport::writeBytes(path, bytes);
    setMode(path, mode);
}

void makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        qFatal("cannot create %s", qPrintable(path));
}

// Everything a failed save must leave as it was: the bytes and the permission bits.
struct FileState {
    bool exists = false;
    std::string bytes;
    mode_t mode = 0;

    friend bool operator==(const FileState &, const FileState &) = default;
};

char *toString(const FileState &state)
{
    if (!state.exists)
        return qstrdup("absent");
    // FNV-1a, so that two contents of one size still read differently in a failure message.
    quint32 hash = 2166136261u;
    for (const char c : state.bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return qstrdup(QStringLiteral("%1 bytes (hash %2), mode %3")
                       .arg(state.bytes.size())
                       .arg(hash, 8, 16, QLatin1Char('0'))
                       .arg(state.mode, 4, 8, QLatin1Char('0'))
                       .toUtf8()
                       .constData());
}

FileState stateOf(const QString &path)
{
    FileState state;
    struct stat st;
    const QByteArray name = nativeName(path);
    if (::stat(name.constData(), &st) != 0)
        return state;
    state.exists = true;
    state.mode = st.st_mode & 07777;
    // An unreadable patch is looked at through a moment's read permission of its owner.
    const bool unreadable = S_ISREG(st.st_mode) && ::access(name.constData(), R_OK) != 0;
    if (unreadable)
        setMode(path, state.mode | S_IRUSR);
    state.bytes = testsupport::readBytes(path);
    if (unreadable)
        setMode(path, state.mode);
    return state;
}

// Every entry of a folder, hidden ones included.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Gives the owner back the right to empty every folder of a tree, so that it can be removed.
void makeTreeRemovable(const QString &folder)
{
    ::chmod(nativeName(folder).constData(), 0700);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries)
        makeTreeRemovable(entry.filePath());
}

// ---- Calls

// What a call reports: the message of the I/O error it raised, or what happened instead.
template<typename Call> QString errorOf(Call call)
{
    try {
        call();
    } catch (const InOutError &error) {
        return QString::fromStdString(error.what());
    } catch (const std::exception &error) {
        return QStringLiteral("not an I/O error: ") + QString::fromStdString(error.what());
    }
    return QStringLiteral("no error");
}

void writeNotes(const QString &patch, const LineList &notes)
{
    TPatchFile(patch.toStdString()).WriteSection("Notes", &notes);
}

// The system's write, counting the calls; at call `failAt` it fails with `error` instead, or writes
// nothing at all when `error` is 0. failAt 0 never fails.
void countWrites(int *calls, int failAt = 0, int error = 0)
{
    TextWriter::setWriteFunctionForTesting([=](int fd, const void *data, std::size_t size) -> ssize_t {
        if (++*calls != failAt)
            return ::write(fd, data, size);
        if (error == 0)
            return 0;
        errno = error;
        return -1;
    });
}

// ---- The korvel-stamp child of the crash case

struct ChildEnd {
    bool killed = false;
    int exitCode = -1;
};

// Runs `korvel-stamp write PATCH` with `input` as its standard input and its errors into `errors`;
// kills it with SIGKILL after `killAfter` unless that is negative.
ChildEnd runStamp(
    const QString &patch, const QString &input, const QString &errors, std::chrono::microseconds killAfter)
{
    const QByteArray program = nativeName(testsupport::stampBinary());
    const QByteArray patchName = nativeName(patch);
    const QByteArray inputName = nativeName(input);
    const QByteArray errorsName = nativeName(errors);
    char *argv[] = {const_cast<char *>("korvel-stamp"), const_cast<char *>("write"),
        const_cast<char *>(patchName.constData()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputName.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(
        &actions, STDERR_FILENO, errorsName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawnError = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0)
        qFatal("cannot start %s: %s", program.constData(), std::strerror(spawnError));

    if (killAfter.count() >= 0) {
        std::this_thread::sleep_for(killAfter);
        ::kill(pid, SIGKILL); // a child that has already ended is a zombie until waited for
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    ChildEnd end;
    end.killed = WIFSIGNALED(status);
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return end;
}

// Where two contents part, for a failure message.
std::size_t firstDifference(const std::string &a, const std::string &b)
{
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

} // namespace

class TestPatchFileFailures final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void writeRefused_data();
    void writeRefused();
    void readRefused_data();
    void readRefused();
    void fullSmallDisk_data();
    void fullSmallDisk();
    void writeFails_data();
    void writeFails();
    void leftOverTemporaryFile_data();
    void leftOverTemporaryFile();
    void killedWhileSaving();

private:
    QString inDir(const QString &name) const { return m_dir->path() + QLatin1Char('/') + name; }

    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_permissionBitsApply = false;
};

void TestPatchFileFailures::initTestCase()
{
    // A user who holds CAP_DAC_OVERRIDE reads and writes whatever the bits say; the permission cases
    // mean something only where they apply.
    QTemporaryDir probeDir;
    QVERIFY(probeDir.isValid());
    const QString probe = probeDir.filePath(QStringLiteral("probe"));
    putFile(probe, "x", 0);
    const int fd = ::open(nativeName(probe).constData(), O_RDONLY);
    m_permissionBitsApply = fd < 0 && errno == EACCES;
    if (fd >= 0)
        ::close(fd);
    qInfo("running as uid %u; permission bits %s; small disk: %s", ::getuid(),
        m_permissionBitsApply ? "apply" : "are ignored",
        smallDisk.isEmpty() ? qPrintable(smallDiskMissing) : qPrintable(smallDisk));
}

void TestPatchFileFailures::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestPatchFileFailures::cleanup()
{
    TextWriter::setWriteFunctionForTesting({});
    if (m_dir)
        makeTreeRemovable(m_dir->path());
    m_dir.reset();
}

// ---- Saves that cannot start: the patch, its folder or its permissions stand in the way

void TestPatchFileFailures::writeRefused_data()
{
    QTest::addColumn<int>("folderMode"); // -1: the folder does not exist
    QTest::addColumn<int>("patchMode"); // -1: no patch yet
    QTest::addColumn<QString>("message");

    QTest::newRow("read-only folder") << 0555 << 0644 << "File access denied";
    QTest::newRow("read-only folder, new patch") << 0555 << -1 << "File access denied";
    QTest::newRow("unreadable patch") << 0755 << 0000 << "File access denied";
    QTest::newRow("read-only patch") << 0755 << 0444 << "File access denied";
    QTest::newRow("write-only patch") << 0755 << 0200 << "File access denied";
    QTest::newRow("missing folder") << -1 << -1 << "File not found";
}

void TestPatchFileFailures::writeRefused()
{
    QFETCH(int, folderMode);
    QFETCH(int, patchMode);
    QFETCH(QString, message);
    if (folderMode >= 0 && !m_permissionBitsApply)
        QSKIP("this user is not bound by permission bits");

    const QString folder = inDir(QStringLiteral("patches"));
    const QString patch = folder + QStringLiteral("/refused.pch");
    const QString other = folder + QStringLiteral("/other.pch");
    if (folderMode >= 0) {
        makeFolder(folder);
        putFile(other, patchWith(notesOf(2, "Other"), moduleDumps(1000)), 0644);
        if (patchMode >= 0)
            putFile(patch, patchWith(notesOf(2, "Old"), moduleDumps(3000)), patchMode);
        setMode(folder, folderMode);
    }
    const FileState patchBefore = stateOf(patch);
    const FileState otherBefore = stateOf(other);

    QCOMPARE(errorOf([&] { writeNotes(patch, notesOf(5, "New")); }), message);
    QCOMPARE(stateOf(patch), patchBefore);
    QCOMPARE(stateOf(other), otherBefore);
    QVERIFY(noTemporaryFiles(folder));
}

void TestPatchFileFailures::readRefused_data()
{
    QTest::addColumn<int>("patchMode");

    QTest::newRow("unreadable patch") << 0000;
    QTest::newRow("write-only patch") << 0200;
}

void TestPatchFileFailures::readRefused()
{
    QFETCH(int, patchMode);
    if (!m_permissionBitsApply)
        QSKIP("this user is not bound by permission bits");

    const QString patch = inDir(QStringLiteral("locked.pch"));
    putFile(patch, patchWith(notesOf(3, "Old"), moduleDumps(2000)), patchMode);
    const FileState patchBefore = stateOf(patch);
    const LineList given = {"what the caller", "had in the list"};
    LineList lines = given;

    QCOMPARE(errorOf([&] { TPatchFile(patch.toStdString()).ReadSection("Notes", &lines); }),
        QStringLiteral("File access denied"));
    QCOMPARE(lines, given);
    QCOMPARE(stateOf(patch), patchBefore);
}

// ---- A disk that fills up during the save

void TestPatchFileFailures::fullSmallDisk_data()
{
    QTest::addColumn<bool>("existing");

    QTest::newRow("rewritten patch outgrows the disk") << true;
    QTest::newRow("new patch larger than the disk") << false;
}

void TestPatchFileFailures::fullSmallDisk()
{
    QFETCH(bool, existing);
    if (smallDisk.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small file system: %1").arg(smallDiskMissing)));

    // The disk holds 64 KiB: the 24 KiB patch fits, but not its rewrite with 74 KiB of notes, nor a
    // new patch holding those notes alone.
    QTemporaryDir folderOnDisk(smallDisk + QStringLiteral("/case-XXXXXX"));
    QVERIFY(folderOnDisk.isValid());
    const QString patch = folderOnDisk.filePath(QStringLiteral("full.pch"));
    const std::string dumps = moduleDumps(24 * 1024);
    if (existing)
        putFile(patch, patchWith(notesOf(2, "Old"), dumps), kPatchMode);
    const FileState patchBefore = stateOf(patch);

    QCOMPARE(errorOf([&] { writeNotes(patch, notesOf(900, "Long")); }), QStringLiteral("Disk full"));
    QCOMPARE(stateOf(patch), patchBefore);
    QVERIFY(noTemporaryFiles(folderOnDisk.path()));

    // The failed save gave its space back: a save that fits beside the patch goes through.
    const LineList shortNotes = {"Short notes"};
    QCOMPARE(errorOf([&] { writeNotes(patch, shortNotes); }), QStringLiteral("no error"));
    QCOMPARE(
        stateOf(patch).bytes, existing ? patchWith(shortNotes, dumps) : crlf({"[Notes]", "Short notes", "[/Notes]"}));
    QVERIFY(noTemporaryFiles(folderOnDisk.path()));
}

void TestPatchFileFailures::writeFails_data()
{
    QTest::addColumn<int>("patchKiB"); // 0: no patch yet
    QTest::addColumn<int>("failAt"); // the write call that fails; 0: the last one of the save
    QTest::addColumn<int>("error"); // 0: the call writes nothing and reports nothing
    QTest::addColumn<QString>("message");

    // 2.5 MiB outgrow the writer's buffer, so the save hands its content over in several writes.
    QTest::newRow("disk full at the first write") << 4 << 1 << ENOSPC << "Disk full";
    QTest::newRow("disk full at the second write") << 2560 << 2 << ENOSPC << "Disk full";
    QTest::newRow("disk full at the last write") << 2560 << 0 << ENOSPC << "Disk full";
    QTest::newRow("disk full for a new patch") << 0 << 1 << ENOSPC << "Disk full";
    QTest::newRow("quota exceeded") << 2560 << 2 << EDQUOT << "Disk full";
    QTest::newRow("nothing written") << 2560 << 2 << 0 << "Disk full";
    QTest::newRow("I/O error at the first write") << 4 << 1 << EIO << "Input/output error";
    QTest::newRow("I/O error at the last write") << 2560 << 0 << EIO << "Input/output error";
}

void TestPatchFileFailures::writeFails()
{
    QFETCH(int, patchKiB);
    QFETCH(int, failAt);
    QFETCH(int, error);
    QFETCH(QString, message);

    const std::string content = patchWith(notesOf(3, "Old"), moduleDumps(patchKiB * 1024));
    const LineList newNotes = notesOf(40, "New");

    // How many writes the same save makes when nothing fails.
    const QString dryRun = inDir(QStringLiteral("dry-run.pch"));
    if (patchKiB > 0)
        putFile(dryRun, content, kPatchMode);
    int cleanWrites = 0;
    countWrites(&cleanWrites);
    writeNotes(dryRun, newNotes);
    if (failAt == 0)
        failAt = cleanWrites;
    QVERIFY2(failAt <= cleanWrites, qPrintable(QStringLiteral("the save makes only %1 writes").arg(cleanWrites)));
    if (patchKiB > 1024)
        QVERIFY2(cleanWrites > 1, "a patch larger than the buffer still went out in one write");

    const QString folder = inDir(QStringLiteral("patches"));
    makeFolder(folder);
    const QString patch = folder + QStringLiteral("/failing.pch");
    const QString other = folder + QStringLiteral("/other.pch");
    if (patchKiB > 0)
        putFile(patch, content, kPatchMode);
    putFile(other, patchWith(notesOf(2, "Other"), moduleDumps(1000)), 0644);
    const FileState patchBefore = stateOf(patch);
    const FileState otherBefore = stateOf(other);

    int calls = 0;
    countWrites(&calls, failAt, error);
    QCOMPARE(errorOf([&] { writeNotes(patch, newNotes); }), message);
    QCOMPARE(calls, failAt);
    QCOMPARE(stateOf(patch), patchBefore);
    QCOMPARE(stateOf(other), otherBefore);
    QVERIFY(noTemporaryFiles(folder));
}

// ---- Something left behind by a save that was killed, or by someone else

namespace {

// The id of a process that has ended: taken while it ran.
qint64 endedProcessId()
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ended.waitForStarted();
    const qint64 pid = ended.processId();
    ended.waitForFinished();
    return pid;
}

// A temporary file's name, as a save of the process would choose it.
QString temporaryName(qint64 pid)
{
    return QString::fromLatin1(korvel::TPatchBatch::kTempFilePrefix) + QString::number(pid) + QStringLiteral("-0")
        + QString::fromLatin1(korvel::TPatchBatch::kTempFileSuffix);
}

} // namespace

void TestPatchFileFailures::leftOverTemporaryFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");

    QTest::newRow("stale file") << "file" << true;
    QTest::newRow("read-only stale file") << "read-only file" << true;
    QTest::newRow("symbolic link to another patch") << "link" << false;
    QTest::newRow("dangling symbolic link") << "dangling link" << false;
    QTest::newRow("empty folder") << "folder" << false;
    QTest::newRow("folder holding a patch") << "folder with a patch" << false;
}

// What a killed save left never makes a later save fail. Its own temporary files go; anything else
// under such a name (a link, a folder and what it holds) is neither written through nor removed.
void TestPatchFileFailures::leftOverTemporaryFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, removed);

    const QString patch = inDir(QStringLiteral("stamped.pch"));
    const QString other = inDir(QStringLiteral("other.pch"));
    const QString temp = inDir(temporaryName(endedProcessId()));
    const QString inside = temp + QStringLiteral("/inside.pch");
    const std::string dumps = moduleDumps(4000);
    putFile(patch, patchWith(notesOf(2, "Old"), dumps), kPatchMode);
    putFile(other, patchWith(notesOf(2, "Other"), moduleDumps(1000)), 0644);
    const std::string stale = patchWith(notesOf(2, "Stale"), moduleDumps(500));
    if (kind == QLatin1String("file")) {
        putFile(temp, stale, 0644);
    } else if (kind == QLatin1String("read-only file")) {
        putFile(temp, stale, 0444);
    } else if (kind.startsWith(QLatin1String("folder"))) {
        makeFolder(temp);
        if (kind.endsWith(QLatin1String("patch")))
            putFile(inside, patchWith(notesOf(2, "Inside"), moduleDumps(500)), 0644);
    } else {
        const QString target = kind == QLatin1String("link") ? other : inDir(QStringLiteral("gone.pch"));
        QVERIFY(QFile::link(target, temp));
    }
    const FileState otherBefore = stateOf(other);
    const FileState insideBefore = stateOf(inside);

    const LineList newNotes = notesOf(4, "New");
    QCOMPARE(errorOf([&] { writeNotes(patch, newNotes); }), QStringLiteral("no error"));
    QCOMPARE(stateOf(patch), (FileState{true, patchWith(newNotes, dumps), kPatchMode}));
    QCOMPARE(stateOf(other), otherBefore);
    QCOMPARE(stateOf(inside), insideBefore);
    QCOMPARE(present(temp), !removed);
    QVERIFY(!present(inDir(QStringLiteral("gone.pch"))));
}

// ---- A save killed at a random moment

void TestPatchFileFailures::killedWhileSaving()
{
    const QString stamp = testsupport::stampBinary();
    if (::access(nativeName(stamp).constData(), X_OK) != 0) {
        const QString why = systemError();
        QSKIP(
            qPrintable(QStringLiteral("%1 cannot be run by uid %2 (%3); the build folder must be "
                                      "readable and searchable by others")
                           .arg(stamp, QString::number(::getuid()), why)));
    }

    const QString folder = inDir(QStringLiteral("patches"));
    makeFolder(folder);
    const QString patch = folder + QStringLiteral("/large.pch");
    const QString input = inDir(QStringLiteral("new-notes.txt"));
    const QString errors = inDir(QStringLiteral("stamp-errors.txt"));

    const std::string dumps = moduleDumps(3 << 20);
    const LineList newNotes = notesOf(1500, "New");
    const std::string oldContent = patchWith(notesOf(3, "Old"), dumps);
    const std::string newContent = patchWith(newNotes, dumps);
    std::string notesText;
    for (const auto &line : newNotes)
        notesText += line + "\n";
    testsupport::writeBytes(input, notesText);

    // Saves that run to their end give the range of moments to kill at; the longer of two, as the
    // time of one save varies with the load of the machine.
    std::chrono::microseconds saveTime{0};
    for (int run = 0; run < 2; ++run) {
        putFile(patch, oldContent, kPatchMode);
        QElapsedTimer timer;
        timer.start();
        const ChildEnd whole = runStamp(patch, input, errors, std::chrono::microseconds(-1));
        saveTime = std::max(saveTime, std::chrono::microseconds(timer.nsecsElapsed() / 1000));
        QVERIFY2(!whole.killed && whole.exitCode == 0, testsupport::readBytes(errors).c_str());
        QCOMPARE(stateOf(patch), (FileState{true, newContent, kPatchMode}));
    }

    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    constexpr int kTrials = 60;
    int keptOld = 0;
    int heldNew = 0;
    int finished = 0;
    FileState after = stateOf(patch);
    for (int trial = 1; trial <= kTrials; ++trial) {
        if (after.bytes != oldContent)
            testsupport::writeBytes(patch, oldContent);
        const auto delay =
            std::chrono::microseconds(1 + static_cast<qint64>(random.bounded(static_cast<double>(saveTime.count()))));
        const ChildEnd end = runStamp(patch, input, errors, delay);
        after = stateOf(patch);
        const QString where =
            QStringLiteral("trial %1, killed after %2 us (seed %3)").arg(trial).arg(delay.count()).arg(seed);

        if (after.bytes == oldContent) {
            ++keptOld;
        } else if (after.bytes == newContent) {
            ++heldNew;
        } else {
            QFAIL(qPrintable(where
                + QStringLiteral(": the patch holds %1 bytes, parting from the old "
                                 "content at %2 and from the new at %3")
                      .arg(after.exists ? after.bytes.size() : 0)
                      .arg(firstDifference(after.bytes, oldContent))
                      .arg(firstDifference(after.bytes, newContent))));
        }
        if (!end.killed) {
            // The kill came after the end: that save must have succeeded.
            ++finished;
            QVERIFY2(end.exitCode == 0 && after.bytes == newContent,
                qPrintable(where + QStringLiteral(": a save ran to its end with status %1: ").arg(end.exitCode)
                    + QString::fromStdString(testsupport::readBytes(errors))));
        }
        QVERIFY2(after.mode == kPatchMode, qPrintable(where + QStringLiteral(": mode %1").arg(after.mode, 0, 8)));
        // Nothing else appears beside the patch, whatever the moment of the kill.
        for (const QString &name : entriesOf(folder))
            QVERIFY2(name == QLatin1String("large.pch") || korvel::isTemporaryFileName(name.toStdString()),
                qPrintable(where + QStringLiteral(": left ") + name));
    }
    qInfo(
        "%d saves killed at random within %lld us: %d kept the old content, %d held the new; %d ran "
        "to their end first",
        kTrials, static_cast<long long>(saveTime.count()), keptOld, heldNew, finished);

    // A save after all that goes through, and takes away what the killed saves left behind.
    testsupport::writeBytes(folder + QLatin1Char('/') + temporaryName(endedProcessId()), std::string(65536, 'x'));
    testsupport::writeBytes(patch, oldContent);
    const ChildEnd last = runStamp(patch, input, errors, std::chrono::microseconds(-1));
    QVERIFY2(!last.killed && last.exitCode == 0, testsupport::readBytes(errors).c_str());
    QCOMPARE(stateOf(patch), (FileState{true, newContent, kPatchMode}));
    QVERIFY(noTemporaryFiles(folder));
}

// ---- Start-up

namespace {

int runSuite(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TestPatchFileFailures suite;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&suite, argc, argv);
}

// Mounts a 64 KiB tmpfs owned by nobody in a mount namespace of this process's own, so that the
// machine's mount table never sees it. Returns the mount point, or an empty string and the reason.
std::string mountSmallDisk(QString *whyNot)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        *whyNot = QStringLiteral("no private mount namespace (%1)").arg(systemError());
        return {};
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *whyNot = QStringLiteral("mounts cannot be made private (%1)").arg(systemError());
        return {};
    }
    char mountPoint[] = "/tmp/korvel-small-disk-XXXXXX";
    if (!::mkdtemp(mountPoint)) {
        *whyNot = QStringLiteral("no mount point (%1)").arg(systemError());
        return {};
    }
    const std::string options =
        "size=64k,mode=0755,uid=" + std::to_string(kNobody) + ",gid=" + std::to_string(kNoGroup);
    if (::mount("korvel-small-disk", mountPoint, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        *whyNot = QStringLiteral("tmpfs cannot be mounted (%1)").arg(systemError());
        ::rmdir(mountPoint);
        return {};
    }
    return mountPoint;
}

bool becomeNobody()
{
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0) {
        std::fprintf(stderr, "TestPatchFileFailures: cannot become nobody: %s\n", std::strerror(errno));
        return false;
    }
    // Dropping root makes a process undumpable, which also hides its /proc entries from itself and
    // keeps the leak checker from looking into it.
    ::prctl(PR_SET_DUMPABLE, 1);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (::geteuid() != 0) {
        smallDiskMissing = QStringLiteral("mounting one needs root");
        return runSuite(argc, argv);
    }

    // As root: mount the small disk, then run the suite as nobody in a child, so that this process
    // keeps the right to unmount the disk and remove its mount point afterwards.
    const std::string mountPoint = mountSmallDisk(&smallDiskMissing);
    smallDisk = QString::fromStdString(mountPoint);
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("TestPatchFileFailures: fork");
        return 1;
    }
    if (child == 0) {
        if (becomeNobody()) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // set after the drop, which clears it
            if (::getppid() != parent)
                _exit(1);
            // Everything the suite creates goes where nobody may write.
            ::setenv("TMPDIR", "/tmp", 1);
        }
        std::exit(runSuite(argc, argv));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (!mountPoint.empty()) {
        if (::umount2(mountPoint.c_str(), MNT_DETACH) != 0 || ::rmdir(mountPoint.c_str()) != 0)
            std::fprintf(
                stderr, "TestPatchFileFailures: cannot remove %s: %s\n", mountPoint.c_str(), std::strerror(errno));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#include "TestPatchFileFailures.moc"
