// Stamping a tree that someone else controls: links inside it, folders and patches swapped under a
// run at known points (the walk's, the save's and the job's own steps), private temporary files,
// pipes in a patch's place, patches that go away, failed flushes, owners that a save cannot keep and
// two runs at once. KoRvel writes nothing outside what it was given, never blocks and counts right.

#include "TestSupport.h"

#include "cli/KorvelStamp.h"
#include "cli/PrintableText.h"
#include "core/files/PatchCollector.h"
#include "core/io/InOutError.h"
#include "core/io/TextFile.h"
#include "core/journal/PatchBatch.h"
#include "core/patch/PatchFile.h"
#include "core/patch/SectionSave.h"
#include "core/stamp/StampJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <memory>
#include <new>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using korvel::LineList;
using korvel::PatchCollector;
using korvel::PatchPath;
using korvel::SaveStep;
using korvel::StampJob;
using korvel::TextWriter;
using korvel::TPatchBatch;
using korvel::TPatchFile;
using testsupport::crlf;
using testsupport::readBytes;
using testsupport::writeBytes;
using namespace std::string_literals;

Q_DECLARE_METATYPE(std::string)

namespace {

const LineList kStamp = {"(c) 2024 Someone"};
const std::string kPatch = crlf({"[Header]", "Version=3.0", "[/Header]", "[Notes]", "old", "[/Notes]"});
const std::string kStamped =
    crlf({"[Header]", "Version=3.0", "[/Header]", "[Notes]", "old", "(c) 2024 Someone", "[/Notes]"});
const char kLinkNotFollowed[] = "A symbolic link, not followed";

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool isLink(const QString &path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

// What a stamp job reported, patch by patch.
struct JobResult {
    std::size_t changed = 0;
    std::size_t skipped = 0;
    std::size_t failed = 0;
    QStringList failures; // "NAME: MESSAGE", the name without its folder
};

QString baseName(const std::string &path)
{
    return QString::fromStdString(path.substr(path.rfind('/') + 1));
}

// Runs a stamp job over the folder as korvel-stamp does; `atSaving` is called once, when every patch
// has been prepared and none saved yet.
JobResult stampFolder(const QString &folder, const std::function<void()> &atSaving = {})
{
    PatchCollector collector;
    collector.add(folder.toStdString());
    korvel::StampJob job(korvel::MessageTemplate(kStamp), korvel::stampDateToday(), collector.patches());
    JobResult result;
    job.setFailureReport([&](const std::string &path, const std::string &message) {
        result.failures << baseName(path) + QStringLiteral(": ") + QString::fromStdString(message);
    });
    bool called = false;
    job.setProgress([&](StampJob::Phase phase, std::size_t done, std::size_t total) {
        if (phase == StampJob::Phase::Preparing && done == total && !called && atSaving) {
            called = true;
            atSaving();
        }
    });
    job.run();
    result.changed = job.changed();
    result.skipped = job.skipped();
    result.failed = job.failed();
    return result;
}

// korvel-stamp run in this process on streams of its own.
struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

CliResult runCli(const std::vector<std::string> &args, const QString &config)
{
    char *outText = nullptr;
    char *errText = nullptr;
    std::size_t outSize = 0;
    std::size_t errSize = 0;
    std::FILE *out = ::open_memstream(&outText, &outSize);
    std::FILE *err = ::open_memstream(&errText, &errSize);
    korvel::KorvelStamp::Environment environment;
    environment.out = out;
    environment.err = err;
    environment.in = -1;
    environment.configFile = config.toStdString();
    CliResult result;
    result.status = korvel::KorvelStamp(environment).run(args);
    std::fclose(out);
    std::fclose(err);
    result.out.assign(outText, outSize);
    result.err.assign(errText, errSize);
    std::free(outText);
    std::free(errText);
    return result;
}

// A library of one current message, the stamp.
void writeLibrary(const QString &path)
{
    writeBytes(path,
        crlf({"[Settings]", "NotesCount=1", "CurrentNotes=0", "[Notes0]", "Name=Mine", "Count=1",
            "L0=(c) 2024 Someone"}));
}

} // namespace

class TestHostileFolders final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void walkFollowsNoLink_data();
    void walkFollowsNoLink();
    void folderSwappedForLinkBeforeTheSave_data();
    void folderSwappedForLinkBeforeTheSave();
    void patchSwappedAtTheOpen_data();
    void patchSwappedAtTheOpen();
    void temporaryFileIsPrivateUntilComplete_data();
    void temporaryFileIsPrivateUntilComplete();
    void takenTemporaryNamesCostNothing();
    void patchGoneBeforeTheSave_data();
    void patchGoneBeforeTheSave();
    void failedFlushFailsThePatches_data();
    void failedFlushFailsThePatches();
    void groupMembersSaveRefused();
    void twoRunsAtOnceCountRight();
    void outOfMemoryNamedAndLeavesNothing();
    void failureWhileThreadsWorkWaitsForThem();
    void lowAddressSpaceNeverAborts();
    void closedErrorPipeLeavesNoTemporaryFile();
    void unreadableLibraryIsAnError();
    void printableText_data();
    void printableText();
    void controlBytesShownEscaped();
    void nullSeparatedNames();
    void hugeNotesLine_data();
    void hugeNotesLine();
    void hugeNotesRefusedToTheWindowsRead();
    void hugeSectionWrittenFromAPipe_data();
    void hugeSectionWrittenFromAPipe();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_outside;
};

void TestHostileFolders::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_outside = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid() && m_outside->isValid());
    QVERIFY(QDir().mkpath(path("tree/sub")));
}

void TestHostileFolders::cleanup()
{
    korvel::setSaveStepHookForTesting({});
    PatchCollector::setWalkHookForTesting({});
    TextWriter::setWriteFunctionForTesting({});
    TextWriter::setSyncFunctionForTesting({});
    m_dir.reset();
    m_outside.reset();
}

// ---- 1. A link in the tree, to a patch or a folder outside it

void TestHostileFolders::walkFollowsNoLink_data()
{
    QTest::addColumn<bool>("dryRun");
    QTest::newRow("stamp") << false;
    QTest::newRow("dry run") << true;
}

void TestHostileFolders::walkFollowsNoLink()
{
    QFETCH(bool, dryRun);
    const QString outsidePatch = m_outside->filePath("secret.pch");
    writeBytes(outsidePatch, kPatch);
    QVERIFY(QDir().mkpath(m_outside->filePath("folder")));
    writeBytes(m_outside->filePath("folder/deep.pch"), kPatch);
    writeBytes(path("tree/mine.pch"), kPatch);
    QVERIFY(QFile::link(outsidePatch, path("tree/sub/link.pch")));
    QVERIFY(QFile::link(m_outside->filePath("folder"), path("tree/folder-link")));
    const QString config = path("korvel.INI");
    writeLibrary(config);

    std::vector<std::string> args = {"stamp", path("tree").toStdString()};
    if (dryRun)
        args.insert(args.begin() + 1, "--dry-run");
    const CliResult result = runCli(args, config);

    QCOMPARE(result.status, 0);
    QCOMPARE(readBytes(outsidePatch), kPatch);
    QCOMPARE(readBytes(m_outside->filePath("folder/deep.pch")), kPatch);
    QVERIFY(isLink(path("tree/sub/link.pch")));
    QCOMPARE(readBytes(path("tree/mine.pch")), dryRun ? kPatch : kStamped);
    const std::string summary =
        dryRun ? "Would stamp 1 patch, 2 links not followed\n" : "Stamped 1 patch, 2 links not followed\n";
    QVERIFY2(result.out.ends_with(summary), result.out.c_str());
    const std::string folderLink = path("tree/folder-link").toStdString();
    const std::string patchLink = path("tree/sub/link.pch").toStdString();
    if (dryRun) {
        QVERIFY2(
            result.out.find("Links not followed:\n  " + folderLink + "\n  " + patchLink + "\n") != std::string::npos,
            result.out.c_str());
    } else {
        QCOMPARE(result.err,
            "korvel-stamp: " + folderLink + ": " + kLinkNotFollowed + "\nkorvel-stamp: " + patchLink + ": "
                + kLinkNotFollowed + "\n");
    }
    // A link named on the command line is followed, as the user means it.
    QCOMPARE(runCli({"stamp", path("tree/sub/link.pch").toStdString()}, config).status, 0);
    QCOMPARE(readBytes(outsidePatch), kStamped);
}

// ---- 2. A folder of the tree swapped for a link once the walk has passed

void TestHostileFolders::folderSwappedForLinkBeforeTheSave_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("after the walk") << "walk";
    QTest::newRow("between preparing and saving") << "saving";
}

void TestHostileFolders::folderSwappedForLinkBeforeTheSave()
{
    QFETCH(QString, moment);
    writeBytes(path("tree/sub/a.pch"), kPatch);
    writeBytes(m_outside->filePath("a.pch"), kPatch);
    const auto swap = [&] {
        QVERIFY(QDir().rename(path("tree/sub"), path("tree/moved")));
        QVERIFY(QFile::link(m_outside->path(), path("tree/sub")));
    };
    if (moment == "walk")
        PatchCollector::setWalkHookForTesting([&](const std::string &folder) {
            if (folder.ends_with("/sub"))
                swap();
        });

    const JobResult result = stampFolder(path("tree"), moment == "saving" ? std::function<void()>(swap) : nullptr);

    QCOMPARE(readBytes(m_outside->filePath("a.pch")), kPatch);
    QCOMPARE(result.changed, std::size_t{0});
    QCOMPARE(result.failed, std::size_t{1});
    QCOMPARE(result.failures, QStringList{QStringLiteral("a.pch: ") + kLinkNotFollowed});
    QCOMPARE(testsupport::temporaryFiles(m_outside->path()), QStringList{});
    QCOMPARE(testsupport::temporaryFiles(path("tree/moved")), QStringList{});
}

// ---- 3 and 5. A patch swapped, between its check and its open, for a link or a pipe

void TestHostileFolders::patchSwappedAtTheOpen_data()
{
    QTest::addColumn<QString>("swappedFor");
    QTest::addColumn<bool>("batch");
    QTest::addColumn<QString>("message");
    for (const bool batch : {true, false}) {
        const char *how = batch ? "stamp job" : "single save";
        QTest::addRow("link to a root-only file, %s", how) << "link" << batch << kLinkNotFollowed;
        QTest::addRow("named pipe, %s", how) << "fifo" << batch << "File access denied";
    }
}

void TestHostileFolders::patchSwappedAtTheOpen()
{
    QFETCH(QString, swappedFor);
    QFETCH(bool, batch);
    QFETCH(QString, message);
    const QString patch = path("tree/sub/a.pch");
    const QString secret = m_outside->filePath("shadow.pch");
    writeBytes(patch, kPatch);
    writeBytes(secret, crlf({"[Notes]", "root's own", "[/Notes]"}));
    QVERIFY(::chmod(native(secret).constData(), 0600) == 0);
    int swaps = 0;
    korvel::setSaveStepHookForTesting([&](SaveStep step, const std::string &name) {
        if (step != SaveStep::Open || name != "a.pch" || swaps++ > 0)
            return;
        QVERIFY(QFile::remove(patch));
        if (swappedFor == "link")
            QVERIFY(QFile::link(secret, patch));
        else
            QVERIFY(::mkfifo(native(patch).constData(), 0666) == 0);
    });

    QStringList failures;
    if (batch) {
        failures = stampFolder(path("tree")).failures;
    } else {
        try {
            const LineList lines = {"new"};
            TPatchFile(patch.toStdString()).WriteSection("Notes", &lines);
        } catch (const std::exception &error) {
            failures << QStringLiteral("a.pch: ") + QString::fromStdString(error.what());
        }
    }

    QCOMPARE(swaps, 1);
    QCOMPARE(failures, QStringList{QStringLiteral("a.pch: ") + message});
    QCOMPARE(readBytes(secret), crlf({"[Notes]", "root's own", "[/Notes]"}));
    QCOMPARE(swappedFor == "link", isLink(patch));
    // Nothing of the file behind the link reached the tree.
    QCOMPARE(QDir(path("tree/sub")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{"a.pch"});
}

// ---- 4. The temporary file opens to nobody else before its content is complete

void TestHostileFolders::temporaryFileIsPrivateUntilComplete_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("rewritten patch") << true;
    QTest::newRow("new patch") << false;
}

void TestHostileFolders::temporaryFileIsPrivateUntilComplete()
{
    QFETCH(bool, existing);
    const QString patch = path("tree/a.pch");
    if (existing) {
        writeBytes(patch, kPatch);
        QVERIFY(::chmod(native(patch).constData(), 0666) == 0);
    }
    const mode_t oldMask = ::umask(0);
    QList<mode_t> modesAtWrites;
    TextWriter::setWriteFunctionForTesting([&](int fd, const void *data, std::size_t size) -> ssize_t {
        struct stat st;
        if (::fstat(fd, &st) == 0)
            modesAtWrites << (st.st_mode & 07777);
        return ::write(fd, data, size);
    });
    const LineList lines = {"new"};
    TPatchFile(patch.toStdString()).WriteSection("Notes", &lines);
    TextWriter::setWriteFunctionForTesting({});
    ::umask(oldMask);

    QVERIFY(!modesAtWrites.isEmpty());
    for (const mode_t mode : modesAtWrites)
        QVERIFY2((mode & 077) == 0, qPrintable(QString::number(mode, 8)));
    struct stat st;
    QVERIFY(::stat(native(patch).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t{0666}); // the patch's own mode, or 0666 less the umask 000
}

// Names of temporary files taken by someone else cost a save nothing: its names are random.
void TestHostileFolders::takenTemporaryNamesCostNothing()
{
    const QString patch = path("tree/a.pch");
    writeBytes(patch, kPatch);
    const QString prefix = QString::fromLatin1(TPatchBatch::kTempFilePrefix) + QString::number(::getpid()) + "-";
    for (int i = 0; i < 1100; ++i)
        writeBytes(path("tree/") + prefix + QString::number(i) + TPatchBatch::kTempFileSuffix, "taken");
    const LineList lines = {"new"};
    TPatchFile(patch.toStdString()).WriteSection("Notes", &lines);
    QCOMPARE(readBytes(patch), crlf({"[Header]", "Version=3.0", "[/Header]", "[Notes]", "new", "[/Notes]"}));
}

// ---- 6. A patch removed or moved away between the walk and its save

void TestHostileFolders::patchGoneBeforeTheSave_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("moved");
    QTest::newRow("removed before preparing") << "walk" << false;
    QTest::newRow("removed between preparing and saving") << "saving" << false;
    QTest::newRow("moved away at the rename") << "rename" << true;
}

void TestHostileFolders::patchGoneBeforeTheSave()
{
    QFETCH(QString, moment);
    QFETCH(bool, moved);
    const QString patch = path("tree/sub/gone.pch");
    writeBytes(patch, kPatch);
    writeBytes(path("tree/sub/kept.pch"), kPatch);
    const auto remove = [&] {
        if (moved)
            QVERIFY(QDir().rename(patch, path("tree/elsewhere.txt")));
        else
            QVERIFY(QFile::remove(patch));
    };
    if (moment == "walk")
        PatchCollector::setWalkHookForTesting([&](const std::string &folder) {
            if (folder.ends_with("/sub"))
                remove();
        });
    if (moment == "rename")
        korvel::setSaveStepHookForTesting([&](SaveStep step, const std::string &name) {
            if (step == SaveStep::Rename && name == "gone.pch" && exists(patch))
                remove();
        });

    const JobResult result = stampFolder(path("tree"), moment == "saving" ? std::function<void()>(remove) : nullptr);

    QVERIFY(!exists(patch));
    QCOMPARE(result.failures, QStringList{"gone.pch: File not found"});
    QCOMPARE(result.changed, std::size_t{1});
    QCOMPARE(readBytes(path("tree/sub/kept.pch")), kStamped);
    QCOMPARE(testsupport::temporaryFiles(path("tree/sub")), QStringList{});
}

// ---- 9. A flush that fails fails the patches that it concerns

void TestHostileFolders::failedFlushFailsThePatches_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("message");
    QTest::newRow("the folder's flush") << "folder"
                                        << "The folder could not be flushed to disk: Input/output error";
    QTest::newRow("the files' flush") << "files"
                                      << "Input/output error";
}

void TestHostileFolders::failedFlushFailsThePatches()
{
    QFETCH(QString, failing);
    QFETCH(QString, message);
    writeBytes(path("tree/a.pch"), kPatch);
    writeBytes(path("tree/sub/b.pch"), kPatch);
    writeBytes(path("tree/sub/c.pch"), kPatch);
    const QByteArray failingFolder = native(path("tree/sub"));
    TextWriter::setSyncFunctionForTesting([&](int fd, korvel::SyncKind kind) {
        struct stat st;
        struct stat sub;
        ::fstat(fd, &st);
        const bool inSub = ::stat(failingFolder.constData(), &sub) == 0 && st.st_ino == sub.st_ino;
        if (failing == "folder" && kind == korvel::SyncKind::File && inSub)
            return EIO;
        if (failing == "files" && kind != korvel::SyncKind::File)
            return EIO;
        return 0;
    });

    const JobResult result = stampFolder(path("tree"));

    if (failing == "folder") {
        // Only the folder whose flush failed: its patches are counted as failed, the other as stamped.
        QCOMPARE(result.changed, std::size_t{1});
        QCOMPARE(result.failures, (QStringList{"b.pch: " + message, "c.pch: " + message}));
    } else {
        QCOMPARE(result.changed, std::size_t{0});
        QCOMPARE(result.failures, (QStringList{"a.pch: " + message, "b.pch: " + message, "c.pch: " + message}));
        QCOMPARE(readBytes(path("tree/a.pch")), kPatch);
    }
    QCOMPARE(result.failed, result.failures.size());
    QCOMPARE(testsupport::temporaryFiles(path("tree/sub")), QStringList{});
}

// ---- 10. A member of the patch's group cannot keep its owner: the save is refused

void TestHostileFolders::groupMembersSaveRefused()
{
    if (::geteuid() != 0)
        QSKIP("giving a patch to one user and saving it as another needs root");
    constexpr uid_t kOwner = 4242;
    constexpr gid_t kGroup = 4343;
    constexpr uid_t kMember = 65534;
    QVERIFY(::chmod(native(m_dir->path()).constData(), 0755) == 0);
    const QString folder = path("tree/shared");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chmod(native(path("tree")).constData(), 0755) == 0);
    QVERIFY(::chown(native(folder).constData(), kOwner, kGroup) == 0);
    QVERIFY(::chmod(native(folder).constData(), 0775) == 0);
    const QString patch = folder + "/a.pch";
    writeBytes(patch, kPatch);
    QVERIFY(::chown(native(patch).constData(), kOwner, kGroup) == 0);
    QVERIFY(::chmod(native(patch).constData(), 0664) == 0);

    int pipeFds[2];
    QVERIFY(::pipe(pipeFds) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const gid_t groups[] = {kGroup};
        std::string message = "no error";
        if (::setgroups(1, groups) != 0 || ::setgid(kMember) != 0 || ::setuid(kMember) != 0) {
            message = "cannot become the member";
        } else {
            try {
                const LineList lines = {"new"};
                TPatchFile(patch.toStdString()).WriteSection("Notes", &lines);
            } catch (const std::exception &error) {
                message = error.what();
            }
        }
        const ssize_t written = ::write(pipeFds[1], message.data(), message.size());
        ::_exit(written < 0 ? 2 : 0);
    }
    ::close(pipeFds[1]);
    char buffer[1024];
    std::string message;
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    QCOMPARE(QString::fromStdString(message),
        QStringLiteral("The patch belongs to 4242 (group 4343); a save by nobody could not keep its owner and "
                       "group, so nothing was written"));
    QCOMPARE(readBytes(patch), kPatch);
    struct stat st;
    QVERIFY(::stat(native(patch).constData(), &st) == 0);
    QCOMPARE(st.st_uid, kOwner);
    QCOMPARE(testsupport::temporaryFiles(folder), QStringList{});
}

// ---- 15. Two runs at once: the patch is stamped once, and counted once

void TestHostileFolders::twoRunsAtOnceCountRight()
{
    writeBytes(path("tree/a.pch"), kPatch);
    JobResult first;
    // The second run has read the patch unstamped; the first stamps it all before the second saves.
    const JobResult second = stampFolder(path("tree"), [&] { first = stampFolder(path("tree")); });
    QCOMPARE(first.changed, std::size_t{1});
    QCOMPARE(second.changed, std::size_t{0});
    QCOMPARE(second.skipped, std::size_t{1});
    QCOMPARE(second.failed, std::size_t{0});
    QCOMPARE(readBytes(path("tree/a.pch")), kStamped);
}

// ---- 11. Memory that runs out is a failure of the patch concerned, with the system's text

void TestHostileFolders::outOfMemoryNamedAndLeavesNothing()
{
    writeBytes(path("tree/a.pch"), kPatch);
    writeBytes(path("tree/b.pch"), kPatch);
    TextWriter::setWriteFunctionForTesting([](int fd, const void *data, std::size_t size) -> ssize_t {
        struct stat st;
        if (::fstat(fd, &st) == 0 && st.st_size == 0 && size > 0 && static_cast<const char *>(data)[0] == '[')
            throw std::bad_alloc();
        return ::write(fd, data, size);
    });
    const JobResult result = stampFolder(path("tree"));
    TextWriter::setWriteFunctionForTesting({});
    QCOMPARE(result.failures, (QStringList{"a.pch: Cannot allocate memory", "b.pch: Cannot allocate memory"}));
    QCOMPARE(readBytes(path("tree/a.pch")), kPatch);
    QCOMPARE(testsupport::temporaryFiles(path("tree")), QStringList{});
}

// Running out of memory on the job's own thread while its threads prepare patches (the progress report
// fails): the failure is raised once the threads have ended, never as an abort, and the batches take
// their temporary files with them.
void TestHostileFolders::failureWhileThreadsWorkWaitsForThem()
{
    writeBytes(path("tree/a.pch"), kPatch);
    writeBytes(path("tree/b.pch"), kPatch);
    // Each patch is opened slowly enough for the job to report progress meanwhile.
    korvel::setSaveStepHookForTesting([](SaveStep step, const std::string &) {
        if (step == SaveStep::Open)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    bool raised = false;
    {
        PatchCollector collector;
        collector.add(path("tree").toStdString());
        StampJob job(korvel::MessageTemplate(kStamp), korvel::stampDateToday(), collector.patches());
        job.setProgress([](StampJob::Phase phase, std::size_t done, std::size_t total) {
            if (phase == StampJob::Phase::Preparing && done < total)
                throw std::bad_alloc();
        });
        try {
            job.run();
        } catch (const std::bad_alloc &) {
            raised = true;
        }
    }
    QVERIFY(raised);
    QCOMPARE(readBytes(path("tree/a.pch")), kPatch);
    QCOMPARE(readBytes(path("tree/b.pch")), kPatch);
    QCOMPARE(testsupport::temporaryFiles(path("tree")), QStringList{});
}

// korvel-stamp in an address space of a few MiB up to what it needs: a clear failure or a stamp,
// never an abort and never a temporary file left. Sanitizers need terabytes of address space, so
// this runs only in a build without them.
void TestHostileFolders::lowAddressSpaceNeverAborts()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP(
        "korvel-stamp is built with AddressSanitizer, which cannot run in a small address space; "
        "run this test from a build without KORVEL_SANITIZE");
#endif
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        QSKIP("prlimit (util-linux) is not installed");
    const QString config = path("korvel.INI");
    writeLibrary(config);
    // Enough patches for every thread the job may start, whose stacks take much of the space.
    QStringList patches;
    for (int i = 0; i < 150; ++i)
        patches << path(QStringLiteral("tree/p%1.pch").arg(i)) << path(QStringLiteral("tree/sub/q%1.pch").arg(i));
    for (int mib = 8; mib <= 64; mib += 4) {
        const QString what = QStringLiteral("%1 MiB").arg(mib);
        for (const QString &patch : std::as_const(patches))
            writeBytes(patch, kPatch);
        const auto result = testsupport::run(QStringLiteral("prlimit"),
            {QStringLiteral("--as=%1").arg(qint64(mib) << 20), testsupport::stampBinary(), "stamp", "--config", config,
                "--no-journal", path("tree")});
        // Too little for the dynamic loader to map the libraries: the program never started.
        if (result.exitCode == 127 && result.err.find("error while loading shared libraries") != std::string::npos)
            continue;
        const QString told = what + QStringLiteral(": exit %1, ").arg(result.exitCode)
            + QString::fromStdString(result.err.substr(0, 300));
        QVERIFY2(result.exitCode == 0 || result.exitCode == 1, qPrintable(told));
        QVERIFY2(result.err.find("terminate") == std::string::npos, qPrintable(told));
        QVERIFY2(
            result.exitCode == 0 || result.err.find("Cannot allocate memory") != std::string::npos, qPrintable(told));
        QCOMPARE(testsupport::temporaryFiles(path("tree")), QStringList{});
        QCOMPARE(testsupport::temporaryFiles(path("tree/sub")), QStringList{});
        for (const QString &patch : std::as_const(patches)) {
            const std::string bytes = readBytes(patch);
            QVERIFY2(bytes == kPatch || bytes == kStamped, qPrintable(what + ": " + patch));
        }
    }
}

// ---- 8. Standard error into a closed pipe: the run goes on and removes its temporary files

void TestHostileFolders::closedErrorPipeLeavesNoTemporaryFile()
{
    for (int i = 0; i < 40; ++i)
        writeBytes(path("tree/sub/p%1.pch").arg(i, 2, 10, QLatin1Char('0')), kPatch);
    // A patch that fails makes the run write to standard error between its two phases.
    writeBytes(path("tree/sub/bad.pch"), kPatch);
    QVERIFY(::chmod(native(path("tree/sub/bad.pch")).constData(), 0444) == 0);
    const QString config = path("korvel.INI");
    writeLibrary(config);

    int errPipe[2];
    QVERIFY(::pipe(errPipe) == 0);
    ::close(errPipe[0]);
    const QByteArray program = native(testsupport::stampBinary());
    const QByteArray configArg = native(config);
    const QByteArray tree = native(path("tree"));
    char *argv[] = {const_cast<char *>("korvel-stamp"), const_cast<char *>("stamp"), const_cast<char *>("--config"),
        const_cast<char *>(configArg.constData()), const_cast<char *>(tree.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The test runner may ignore SIGPIPE itself; the child starts with its default action.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    QCOMPARE(posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(errPipe[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }

    QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), 1);
    QCOMPARE(testsupport::temporaryFiles(path("tree/sub")), QStringList{});
    QCOMPARE(readBytes(path("tree/sub/p00.pch")), kStamped);
}

// ---- 12. A library that cannot be read is an error naming it, not a library without messages

void TestHostileFolders::unreadableLibraryIsAnError()
{
    const QString config = path("korvel.INI");
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(qint64{1} << 30)); // sparse: 1 GiB that takes no room
    file.close();
    const CliResult result = runCli({"list"}, config);
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err,
        "korvel-stamp: " + config.toStdString() + ": cannot be read: 1 GiB or more, no configuration file\n");
    QCOMPARE(result.out, std::string());
}

// ---- 13. Control characters reach no terminal raw; --null carries names of any bytes

void TestHostileFolders::printableText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("plain UTF-8") << QByteArray("R\xC3\xA9n\xC3\xA9 \xC2\xA9 \\ ok")
                                 << QByteArray("R\xC3\xA9n\xC3\xA9 \xC2\xA9 \\ ok");
    QTest::newRow("escape sequence") << QByteArray("\x1B]0;owned\x07") << QByteArray("\\x1B]0;owned\\x07");
    QTest::newRow("newline and tab") << QByteArray("a\nb\tc\r") << QByteArray("a\\x0Ab\\x09c\\x0D");
    QTest::newRow("DEL") << QByteArray("a\x7F") << QByteArray("a\\x7F");
    QTest::newRow("C1 control as UTF-8") << QByteArray(
        "a\xC2\x9B"
        "2J") << QByteArray("a\\u009B2J");
    QTest::newRow("lone C1 byte") << QByteArray(
        "a\x9B"
        "2J") << QByteArray("a\\x9B2J");
    QTest::newRow("cut sequence") << QByteArray("\xE2\x82") << QByteArray("\\xE2\\x82");
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QByteArray("\\xED\\xA0\\x80");
}

void TestHostileFolders::printableText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(korvel::printableText(text.toStdString())), shown);
}

void TestHostileFolders::controlBytesShownEscaped()
{
    const QString config = path("korvel.INI");
    writeBytes(config,
        crlf({"[Settings]", "NotesCount=1", "CurrentNotes=0", "[Notes0]", "Name=Evil\x1B[2J", "Count=1",
            "L0=(c) \x1B]0;title\x07"}));
    const QString patch = path("tree/new\nline\x1B[31m.pch");
    writeBytes(patch, kPatch);
    QVERIFY(::chmod(native(patch).constData(), 0444) == 0); // a failure names it on standard error

    const CliResult listed = runCli({"list"}, config);
    QCOMPARE(listed.out, std::string("Message 0 (current): Evil\\x1B[2J\n    (c) \\x1B]0;title\\x07\n"));
    const CliResult dryRun = runCli({"stamp", "--dry-run", path("tree").toStdString()}, config);
    const std::string shownName = path("tree").toStdString() + "/new\\x0Aline\\x1B[31m.pch";
    QCOMPARE(dryRun.err, "korvel-stamp: " + shownName + ": File access denied\n");
    QVERIFY2(
        dryRun.out.starts_with("Message: Evil\\x1B[2J\nLines to append to the Notes:\n  | (c) \\x1B]0;title\\x07\n"),
        dryRun.out.c_str());
    for (const std::string &output : {listed.out, dryRun.out, dryRun.err})
        QVERIFY(output.find_first_of("\x1B\x07") == std::string::npos);
}

void TestHostileFolders::nullSeparatedNames()
{
    const QString config = path("korvel.INI");
    writeLibrary(config);
    writeBytes(path("tree/a\nb.pch"), kPatch);
    writeBytes(path("tree/sub/c.pch"), kPatch);
    writeBytes(path("tree/sub/done.pch"), kStamped);
    const std::string tree = path("tree").toStdString();

    const CliResult result = runCli({"stamp", "--dry-run", "--null", tree}, config);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, tree + "/a\nb.pch" + '\0' + tree + "/sub/c.pch" + '\0');
    QCOMPARE(result.err, std::string("Would stamp 2 patches, 1 already stamped\n"));
    QCOMPARE(readBytes(path("tree/sub/c.pch")), kPatch);
    QCOMPARE(runCli({"stamp", "--null", tree}, config).status, 2);
}

// ---- 7. A Notes section of one 256 MiB line

namespace {

constexpr std::size_t kHugeLine = std::size_t{256} << 20;

// A patch whose Notes hold one line of 256 MiB, written in pieces.
void writeHugeNotesPatch(const QString &patch)
{
    QFile file(patch);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Header]\r\n[/Header]\r\n[Notes]\r\n");
    const QByteArray piece(1 << 20, 'x');
    for (std::size_t written = 0; written < kHugeLine; written += static_cast<std::size_t>(piece.size()))
        file.write(piece);
    file.write("\r\n[/Notes]\r\n[Module]\r\n");
}

// Runs korvel-stamp through PeakMemory, its standard output into `out` and its standard input from the
// shell command `input` when one is given: its result and its peak resident size in MiB.
testsupport::RunResult runMeasured(
    const QStringList &args, const QString &out, long *peakMiB, const QString &input = QString())
{
    const QByteArray options = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", "quarantine_size_mb=0");
    const QString script = (input.isEmpty() ? QString() : input + " | ") + "exec \"$@\" > \"$out\"";
    auto result = testsupport::run(QStringLiteral("/bin/sh"),
        QStringList{"-c", "out=$1; shift; " + script, "sh", out, QStringLiteral(KORVEL_PEAK_MEMORY_BIN),
            testsupport::stampBinary()}
            + args);
    if (options.isNull())
        qunsetenv("ASAN_OPTIONS");
    else
        qputenv("ASAN_OPTIONS", options);
    const auto last = result.err.rfind("peak-kib=");
    *peakMiB = last == std::string::npos ? -1 : std::stol(result.err.substr(last + 9)) / 1024;
    if (last != std::string::npos)
        result.err.erase(last);
    return result;
}

} // namespace

void TestHostileFolders::hugeNotesLine_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("show streams it") << "show";
    QTest::newRow("stamp refuses it") << "stamp";
    QTest::newRow("unstamp refuses it") << "unstamp";
}

// show streams a section of any size; stamp and unstamp refuse Notes over 1 MiB, naming the patch
// and the limit, and leave it as it is. Each in far less memory than the line.
void TestHostileFolders::hugeNotesLine()
{
    QFETCH(QString, command);
    const QString patch = path("tree/huge.pch");
    writeHugeNotesPatch(patch);
    const QString config = path("korvel.INI");
    writeLibrary(config);
    struct stat before;
    QVERIFY(::stat(native(patch).constData(), &before) == 0);

    long peakMiB = 0;
    QStringList args{command};
    if (command != "show")
        args << "--config" << config;
    const QString out = path("out.txt");
    const auto result = runMeasured(args << patch, out, &peakMiB);

    if (command == "show") {
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(static_cast<std::size_t>(QFileInfo(out).size()), kHugeLine + 1);
    } else {
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err,
            "korvel-stamp: " + patch.toStdString()
                + ": The section [Notes] holds more than 1 MiB, the most KoRvel reads to edit; the patch was left "
                  "as it is\n");
    }
    QVERIFY2(peakMiB > 0 && peakMiB < 96, qPrintable(QStringLiteral("peak %1 MiB").arg(peakMiB)));
    struct stat after;
    QVERIFY(::stat(native(patch).constData(), &after) == 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QCOMPARE(testsupport::temporaryFiles(path("tree")), QStringList{});
}

// The window reads a patch's Notes through ReadSection: a huge section is refused at once, and the
// read holds a small part of it.
void TestHostileFolders::hugeNotesRefusedToTheWindowsRead()
{
    const QString patch = path("tree/huge.pch");
    writeHugeNotesPatch(patch);
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    const long peakBefore = usage.ru_maxrss;
    LineList lines = {"shown before"};
    QString raised;
    try {
        TPatchFile(patch.toStdString()).ReadSection("Notes", &lines);
    } catch (const korvel::KorvelError &error) {
        raised = QString::fromStdString(error.what());
    }
    ::getrusage(RUSAGE_SELF, &usage);
    QCOMPARE(raised,
        QStringLiteral(
            "The section [Notes] holds more than 1 MiB, the most KoRvel reads to edit; the patch was left as it is"));
    QCOMPARE(lines, LineList{"shown before"});
    QVERIFY2(usage.ru_maxrss - peakBefore < 64 * 1024, qPrintable(QString::number(usage.ru_maxrss - peakBefore)));
}

namespace {

// The bytes [from, from + size) of a file, read without holding the rest.
std::string bytesAt(const QString &path, qint64 from, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return {};
    return file.read(size).toStdString();
}

// Sixteen-byte lines ("0123456789abcde" and LF), 64 MiB in all: four million lines, which held as a
// list of lines would take far more than the bound.
constexpr std::size_t kManyLinesSize = std::size_t{64} << 20;
const QString kManyLines = QStringLiteral("yes 0123456789abcde | head -c %1").arg(kManyLinesSize);
constexpr std::size_t kManyLinesCount = kManyLinesSize / 16;

} // namespace

void TestHostileFolders::hugeSectionWrittenFromAPipe_data()
{
    QTest::addColumn<std::string>("patch"); // empty: no patch there
    QTest::addColumn<QString>("input");
    QTest::addColumn<std::string>("before"); // the new content: these bytes, then the lines, then `after`
    QTest::addColumn<std::string>("lineEnd");
    QTest::addColumn<std::string>("after");
    QTest::addColumn<std::string>("error");

    // One line of 256 MiB; the first Notes section gets it, the second one goes.
    QTest::newRow("one huge line, CR LF patch, a second section dropped")
        << crlf({"[Header]", "[/Header]", "[Notes]", "old", "[/Notes]", "[Module]", "[Notes]", "second", "[/Notes]",
               "[End]"})
        << QStringLiteral("head -c %1 /dev/zero | tr '\\0' x").arg(kHugeLine) << "[Header]\r\n[/Header]\r\n[Notes]\r\n"s
        << "\r\n"s
        << "[/Notes]\r\n[Module]\r\n[End]\r\n"s << std::string();
    QTest::newRow("many lines, LF patch")
        << "[Header]\n[/Header]\n[Notes]\nold\n[/Notes]\n"s << kManyLines << "[Header]\n[/Header]\n[Notes]\n"s
        << "\n"s
        << "[/Notes]\n"s << std::string();
    QTest::newRow("many lines, a missing patch created") << std::string() << kManyLines << "[Notes]\r\n"s
                                                         << "\r\n"s
                                                         << "[/Notes]\r\n"s << std::string();
    QTest::newRow("a Ctrl-Z after 64 MiB: nothing written")
        << kPatch << "{ " + kManyLines + "; printf 'x\\032y'; }" << std::string() << std::string() << std::string()
        << "A line holds a carriage return, line feed or Ctrl-Z character, which would cut the patch short; nothing "
           "was written"s;
}

// write streams its standard input into the patch through the save's temporary file, in far less
// memory than the lines take; the lines are checked to their end before the patch is touched.
void TestHostileFolders::hugeSectionWrittenFromAPipe()
{
    QFETCH(std::string, patch);
    QFETCH(QString, input);
    QFETCH(std::string, before);
    QFETCH(std::string, lineEnd);
    QFETCH(std::string, after);
    QFETCH(std::string, error);
    const QString file = path("tree/written.pch");
    struct stat old { };
    if (!patch.empty()) {
        writeBytes(file, patch);
        QVERIFY(::stat(native(file).constData(), &old) == 0);
    }

    long peakMiB = 0;
    const auto result = runMeasured({"write", file}, path("out.txt"), &peakMiB, input);
    QVERIFY2(peakMiB > 0 && peakMiB < 96, qPrintable(QStringLiteral("peak %1 MiB").arg(peakMiB)));
    QCOMPARE(testsupport::temporaryFiles(path("tree")), QStringList{});
    if (!error.empty()) {
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err, "korvel-stamp: " + file.toStdString() + ": " + error + "\n");
        QCOMPARE(readBytes(file), patch);
        struct stat now;
        QVERIFY(::stat(native(file).constData(), &now) == 0);
        QCOMPARE(now.st_ino, old.st_ino);
        return;
    }
    QCOMPARE(result.err, std::string());
    QCOMPARE(result.exitCode, 0);
    const bool oneLine = input.contains("/dev/zero");
    const std::size_t lines = oneLine ? 1 : kManyLinesCount;
    const std::size_t body = (oneLine ? kHugeLine : kManyLinesSize - kManyLinesCount) + lines * lineEnd.size();
    QCOMPARE(static_cast<std::size_t>(QFileInfo(file).size()), before.size() + body + after.size());
    QCOMPARE(bytesAt(file, 0, static_cast<qint64>(before.size())), before);
    const std::string firstLine = oneLine ? std::string(64, 'x') : "0123456789abcde" + lineEnd;
    QCOMPARE(bytesAt(file, static_cast<qint64>(before.size()), static_cast<qint64>(firstLine.size())), firstLine);
    const auto tail = static_cast<qint64>(lineEnd.size() + after.size());
    QCOMPARE(bytesAt(file, QFileInfo(file).size() - tail - 1, tail + 1), (oneLine ? "x" : "e") + lineEnd + after);
}

QTEST_GUILESS_MAIN(TestHostileFolders)
#include "TestHostileFolders.moc"
