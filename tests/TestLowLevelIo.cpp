// The low-level pieces every writer shares: paths taken apart, the descriptor's owner, the folder
// opened below another without a link, and the crash-safe replacement of a whole file.

#include "TestSupport.h"

#include "core/io/FileDescriptor.h"
#include "core/io/FileReplacement.h"
#include "core/io/FolderBelow.h"
#include "core/io/InOutError.h"
#include "core/io/PathName.h"
#include "core/io/ScopeExit.h"
#include "core/io/TextFile.h"
#include "core/io/WholeFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using korvel::FileDescriptor;
using korvel::FileReplacement;
using testsupport::readBytes;
using testsupport::temporaryFiles;
using testsupport::writeBytes;

Q_DECLARE_METATYPE(std::string)

namespace {

// Whether the descriptor is open in this process.
bool isOpenHere(int fd)
{
    return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}

FileDescriptor openFolder(const QString &path)
{
    return FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

mode_t modeOf(const QString &path)
{
    struct stat st { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

class TestLowLevelIo final : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    void pathParts_data()
    {
        QTest::addColumn<std::string>("path");
        QTest::addColumn<std::string>("folder");
        QTest::addColumn<std::string>("name");
        QTest::newRow("bare name") << std::string("a.pch") << std::string(".") << std::string("a.pch");
        QTest::newRow("in the root") << std::string("/a.pch") << std::string("/") << std::string("a.pch");
        QTest::newRow("absolute") << std::string("/x/y/a.pch") << std::string("/x/y") << std::string("a.pch");
        QTest::newRow("relative") << std::string("x/a.pch") << std::string("x") << std::string("a.pch");
        QTest::newRow("folder with a slash at its end") << std::string("x/") << std::string("x") << std::string();
    }
    void pathParts()
    {
        QFETCH(std::string, path);
        QFETCH(std::string, folder);
        QFETCH(std::string, name);
        QCOMPARE(korvel::folderOf(path), folder);
        QCOMPARE(korvel::nameOf(path), name);
    }

    void joinPath()
    {
        QCOMPARE(korvel::joinPath("/", "a"), std::string("/a"));
        QCOMPARE(korvel::joinPath("/x", "a"), std::string("/x/a"));
        QCOMPARE(korvel::joinPath("/x/", "a"), std::string("/x/a"));
        QCOMPARE(korvel::joinPath(".", "a"), std::string("./a"));
    }

    // The last copy closes the descriptor, on every way out; close() reports, release() hands over.
    void descriptorOwner()
    {
        int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        {
            FileDescriptor owner(fd);
            FileDescriptor copy = owner;
            owner.reset();
            QVERIFY(isOpenHere(fd));
            QCOMPARE(copy.release(), fd);
            QVERIFY(!copy.isOpen());
        }
        QVERIFY(isOpenHere(fd)); // released: the caller owns it
        ::close(fd);

        fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        try {
            const FileDescriptor owner(fd);
            throw std::runtime_error("on the way out");
        } catch (const std::runtime_error &) {
        }
        QVERIFY(!isOpenHere(fd));

        FileDescriptor shared(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        const FileDescriptor other = shared;
        QCOMPARE(shared.release(), -1); // another copy keeps it
        QCOMPARE(shared.close(), 0);
        QVERIFY(isOpenHere(other.get()));
        QCOMPARE(FileDescriptor().close(), 0);
    }

    void scopeExitRunsUnlessDismissed()
    {
        int runs = 0;
        {
            korvel::ScopeExit count([&] { ++runs; });
        }
        {
            korvel::ScopeExit count([&] { ++runs; });
            count.dismiss();
        }
        QCOMPARE(runs, 1);
    }

    // A folder below another is opened only when it is a folder itself, never through a link.
    void folderBelowFollowsNoLink()
    {
        QVERIFY(QDir(m_dir.path()).mkpath("real"));
        QVERIFY(QFile::link(m_dir.filePath("real"), m_dir.filePath("link")));
        writeBytes(m_dir.filePath("file"), "x");
        const FileDescriptor parent = openFolder(m_dir.path());
        QVERIFY(korvel::openFolderBelow(parent.get(), "real").isOpen());
        try {
            korvel::openFolderBelow(parent.get(), "link");
            QFAIL("a link was followed");
        } catch (const korvel::KorvelError &error) {
            QCOMPARE(std::string(error.what()), std::string(korvel::kLinkNotFollowed));
        }
        errno = 0;
        QVERIFY(!korvel::openFolderBelow(parent.get(), "missing").isOpen());
        QCOMPARE(errno, ENOENT);
        QVERIFY(!korvel::openFolderBelow(parent.get(), "file").isOpen());
        QCOMPARE(errno, ENOTDIR);
    }

    // The new content takes the file's place with its permission bits; a new file gets the bits the
    // umask leaves.
    void replacementReplaces()
    {
        const QString file = m_dir.filePath("doc.txt");
        writeBytes(file, "old");
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0640) == 0);
        {
            FileReplacement replacement(openFolder(m_dir.path()), "doc.txt", m_dir.path().toStdString());
            replacement.keepAttributes();
            replacement.write("new ");
            replacement.write("content");
            QCOMPARE(readBytes(file), std::string("old")); // nothing in place before the commit
            replacement.commit();
        }
        QCOMPARE(readBytes(file), std::string("new content"));
        QCOMPARE(modeOf(file), mode_t(0640));
        QCOMPARE(temporaryFiles(m_dir.path()), QStringList());

        const mode_t mask = ::umask(022);
        ::umask(mask);
        korvel::replaceWholeFile(m_dir.filePath("fresh.txt").toStdString(), "fresh");
        QCOMPARE(readBytes(m_dir.filePath("fresh.txt")), std::string("fresh"));
        QCOMPARE(modeOf(m_dir.filePath("fresh.txt")), mode_t(0666 & ~mask));
    }

    // Given up before its commit, or failing in it, the replacement leaves the file as it was and no
    // temporary file.
    void failedReplacementLeavesTheFile()
    {
        const QTemporaryDir dir; // a folder of its own: it must hold the file alone
        const QString file = dir.filePath("doc.txt");
        writeBytes(file, "old");
        {
            FileReplacement replacement(openFolder(dir.path()), "doc.txt", dir.path().toStdString());
            replacement.write("half");
        }
        QCOMPARE(readBytes(file), std::string("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});

        // A flush to disk that fails stops the commit before the rename.
        korvel::TextWriter::setSyncFunctionForTesting([](int, korvel::SyncKind) { return EIO; });
        const korvel::ScopeExit restore([] { korvel::TextWriter::setSyncFunctionForTesting({}); });
        QVERIFY_THROWS_EXCEPTION(korvel::InOutError, korvel::replaceWholeFile(file.toStdString(), "new"));
        QCOMPARE(readBytes(file), std::string("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});
    }

    void tempFileNames()
    {
        const std::string name = korvel::newTempFileName();
        QCOMPARE(korvel::tempFileProcess(name), static_cast<long>(::getpid()));
        QVERIFY(name != korvel::newTempFileName());
        QCOMPARE(korvel::tempFileProcess("doc.txt"), 0L);
        QCOMPARE(korvel::tempFileProcess(".korvel-12-xyz.tmp"), 0L);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestLowLevelIo)
#include "TestLowLevelIo.moc"
