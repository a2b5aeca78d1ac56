// korvel's command line: one patch to open, or nothing; everything else is explained to the user.

#include "core/files/FolderPath.h"
#include "core/files/StartRequest.h"
#include "core/session/BrowserStart.h"

#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Checks how command line arguments become either a patch path or an error text, and how the many
// spellings of one path lead to the same browser folder. Qt Test runs each slot ending in _data
// first, then calls the slot of the same name once for each row, which fetches its columns by
// name. The path tests share one temporary folder, set up before the first test. They pass each
// spelling through absoluteFolder and hand the result to planOpen. The macro makes the argument
// vector known to Qt's meta type system, so that a table column can hold it.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {
// Compared character for character after the error text, including the blank line that separates
// the two, so any rewording of the usage must be made here too.
const QString kUsage = QStringLiteral(
    "\n\nUsage: korvel [PATCH]\n\nKoRvel opens the Nord Modular patch (*.pch) given, "
    "or starts without one. It takes no options; \"man korvel\" tells more.");
}

class TestStartRequest final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots and runs none of them if a check here fails.
    // Only bank/a.pch exists as a patch; sub stays empty and is there so that a path can go
    // through it and back out with "..".
    void initTestCase()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("bank")));
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("sub")));
        testsupport::writeBytes(m_dir->filePath(QStringLiteral("bank/a.pch")), testsupport::patchWithNotes({"a"}));
    }

    void startRequest_data()
    {
        QTest::addColumn<std::vector<std::string>>("args");
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("error"); // without the usage that follows every error
        using Args = std::vector<std::string>;
        QTest::newRow("nothing") << Args{} << ""
                                 << "";
        QTest::newRow("a patch") << Args{"a.pch"} << "a.pch"
                                 << "";
        QTest::newRow("a path with blanks") << Args{"/p/my patch.pch"} << "/p/my patch.pch"
                                            << "";
        // Only a dash with something after it counts as an option, so "-" comes through as the
        // patch.
        QTest::newRow("a lone dash is a name") << Args{"-"} << "-"
                                               << "";
        // The first "--" ends the options and is itself dropped, which leaves "-x.pch" as a name
        // instead of an unknown option.
        QTest::newRow("-- before a name with a dash") << Args{"--", "-x.pch"} << "-x.pch"
                                                      << "";
        QTest::newRow("-- alone") << Args{"--"} << ""
                                  << "";
        QTest::newRow("--help") << Args{"--help"} << ""
                                << "Unknown option \"--help\".";
        // An error leaves the patch empty even when a valid name came first: here "a.pch" is not
        // returned.
        QTest::newRow("an option after the patch") << Args{"a.pch", "-v"} << ""
                                                   << "Unknown option \"-v\".";
        QTest::newRow("two patches") << Args{"a.pch", "b.pch"} << ""
                                     << "KoRvel opens one patch at a time; it was given 2: a.pch, b.pch.";
        // Only the first "--" is a marker. The second one is a name like any other, so the count
        // is 2 and the message lists "--".
        QTest::newRow("two patches after --") << Args{"--", "a.pch", "--"} << ""
                                              << "KoRvel opens one patch at a time; it was given 2: a.pch, --.";
        // One empty argument differs from no argument at all: Args{} starts without a patch,
        // Args{""} is an error.
        QTest::newRow("an empty name") << Args{""} << ""
                                       << "The name of the patch to open is empty.";
    }

    void startRequest()
    {
        QFETCH(std::vector<std::string>, args);
        QFETCH(QString, patch);
        QFETCH(QString, error);
        const korvel::StartRequest request = korvel::startRequest(args);
        QCOMPARE(QString::fromStdString(request.patch), patch);
        QCOMPARE(QString::fromStdString(request.error), error.isEmpty() ? QString() : error + kUsage);
    }

    // Each form in which a user, a file manager or a script writes the path of a patch or a folder
    // of the temporary folder T, run in T, with the file T/bank/a.pch: the folder the browser shows,
    // the patch it chooses, and what the user is told, with the path in KoRvel's own form.
    void pathFormsOpenOneFolder_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("shown"); // below T
        QTest::addColumn<QString>("name"); // chosen; empty for a folder
        // QTemporaryDir gives this path with forward slashes, on Windows too, and the expected
        // folders are built from it.
        const QString t = m_dir->path();
        QTest::newRow("a patch by its full path") << t + "/bank/a.pch"
                                                  << "bank"
                                                  << "a.pch";
        QTest::newRow("a folder") << t + "/bank"
                                  << "bank"
                                  << "";
        QTest::newRow("a folder with a separator at its end") << t + "/bank/"
                                                              << "bank"
                                                              << "";
        QTest::newRow("relative, through ..") << "sub/../bank/./a.pch"
                                              << "bank"
                                              << "a.pch";
#ifdef _WIN32
        const QString native = QDir::toNativeSeparators(t); // "C:\users\...\Temp\..."
        QTest::newRow("backslashes") << native + "\\bank\\a.pch"
                                     << "bank"
                                     << "a.pch";
        QTest::newRow("a folder with a backslash at its end") << native + "\\bank\\"
                                                              << "bank"
                                                              << "";
        QTest::newRow("the long form") << "\\\\?\\" + native + "\\bank\\a.pch"
                                       << "bank"
                                       << "a.pch";
        QTest::newRow("a folder in the long form") << "\\\\?\\" + native + "\\bank"
                                                   << "bank"
                                                   << "";
        // Only the first character changes, for example "C:" to "c:", yet the folder is still
        // compared with the spelling in T.
        QTest::newRow("a drive letter in small") << native.left(1).toLower() + native.mid(1) + "\\bank\\a.pch"
                                                 << "bank"
                                                 << "a.pch";
        QTest::newRow("relative, with backslashes") << "sub\\..\\bank\\a.pch"
                                                    << "bank"
                                                    << "a.pch";
        // mid(2) cuts off the drive, so "C:\x" becomes "\x". This finds T because the test makes T
        // the current folder, and with it T's drive the current one.
        QTest::newRow("from the root of the current drive") << native.mid(2) + "\\bank\\a.pch"
                                                            << "bank"
                                                            << "a.pch";
        // left(2) keeps just "C:", giving "C:bank\a.pch" with no separator after the colon;
        // Windows resolves that against the current folder of drive C.
        QTest::newRow("relative to the drive's current folder") << native.left(2) + "bank\\a.pch"
                                                                << "bank"
                                                                << "a.pch";
#else
        // A backslash is part of a name here.
        QTest::newRow("a backslash in a name") << "bank\\a.pch"
                                               << ""
                                               << "";
#endif
    }

    void pathFormsOpenOneFolder()
    {
        QFETCH(QString, given);
        QFETCH(QString, shown);
        QFETCH(QString, name);
        const QString before = QDir::currentPath();
        // Relative rows are resolved against the current folder, so it must be T while
        // absoluteFolder runs. It is put back before the comparisons, since a failing QCOMPARE
        // leaves the function at once and would carry T over into later rows.
        QVERIFY(QDir::setCurrent(m_dir->path()));
        const std::string patch = korvel::absoluteFolder(given.toStdString());
        QVERIFY(QDir::setCurrent(before));
        const korvel::BrowserStart::OpenPlan plan = korvel::BrowserStart::planOpen(patch);
        const QString t = m_dir->path();
        if (shown.isEmpty()) {
            // The name is looked for in T, where there is no such patch.
            QCOMPARE(QString::fromStdString(plan.folder), t);
            QCOMPARE(QString::fromStdString(plan.failure),
                QStringLiteral("The patch %1/bank\\a.pch does not exist. The browser shows its folder.").arg(t));
            return;
        }
        // For shown "bank" this expects T/bank, whichever spelling was given.
        QCOMPARE(QString::fromStdString(plan.folder), t + "/" + shown);
        QCOMPARE(QString::fromStdString(plan.name), name);
        QCOMPARE(plan.folderGiven, name.isEmpty());
        // The fixed "bank" in the message works because each row with a folder names that one; a
        // row for another folder would need its own text. A patch that was found must give no
        // message.
        QCOMPARE(QString::fromStdString(plan.failure),
            name.isEmpty() ? QStringLiteral("%1/bank is a folder, not a patch. The browser shows it.").arg(t)
                           : QString());
    }

private:
    // Owns the folder on disk, which QTemporaryDir deletes on destruction, so it has to outlive
    // the last test.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Supplies a main with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestStartRequest)
#include "TestStartRequest.moc"
