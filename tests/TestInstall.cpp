// KoRvel installed as a user or a distribution installs it: `cmake --install` of this build into a
// temporary prefix, the tree checked file by file, the desktop files run through their validators,
// and the installed programs run to see where they keep their configuration.

#include "TestSupport.h"
#include "VirtualDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <sys/stat.h>

using testsupport::crlf;
using testsupport::readBytes;
using testsupport::run;
using testsupport::RunResult;
using testsupport::writeBytes;

namespace {

// Installs the build once into a shared temporary prefix, then checks that one tree from many
// sides: the files themselves, the text and rendering of desktop data and manual pages, shell
// completion, and the running programs. Paths into the tree go through installed(). Functions that
// need an outside tool skip when it is absent. The tests that run completion, the stamper or the
// window point the XDG folders at a temporary folder of their own, so results do not depend on the
// developer's settings. Window tests share one virtual display, stopped after the last test.
const QString kAppId = QStringLiteral(KORVEL_APP_ID);
const QString kPatchType = QStringLiteral("application/x-nord-modular-patch");
const QString kCaption = QStringLiteral(" | KoRvel - patch stamper | *.pch");

// A message library of one message, named after where the test put it.
std::string libraryNamed(const std::string &name)
{
    // The name works as a fingerprint: stampFindsItsConfiguration puts the row's place here and
    // expects `list` to print it as message 0, current, with "line" indented below. CurrentNotes=0
    // and L0=line are therefore part of what that test compares.
    return crlf({"[Settings]", "NotesCount=1", "CurrentNotes=0", "[Notes0]", "Name=" + name, "Count=1", "L0=line"});
}

// The explicit length keeps an embedded zero byte from ending the text. Bytes that are not valid
// UTF-8 turn into replacement characters, so a comparison fails visibly instead of the conversion
// failing.
QString text(const std::string &bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The lines of a validator's output that report a problem ("E: ...", "W: ..."), joined.
QString problemsIn(const QString &output)
{
    QStringList problems;
    // Splitting first lets "^" stand for the start of each line without a multiline option. Output
    // "I: a", "W: b" gives "W: b"; output with neither letter gives an empty string, which is what
    // the caller compares with.
    for (const QString &line : output.split('\n'))
        if (line.contains(QRegularExpression(QStringLiteral("^[EW]: "))))
            problems << line;
    return problems.join('\n');
}

// The tool's path, or a skip of the test function that needs it.
#define FIND_OR_SKIP(variable, tool, package)                                                                          \
    const QString variable = QStandardPaths::findExecutable(tool);                                                     \
    if (variable.isEmpty())                                                                                            \
    QSKIP(tool " is not installed (Debian package " package "; tools/install-deps.sh --tests installs it)")

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the function whose name it extends. The helpers at the end are plain
// private methods, so they are not run as tests.
class TestInstall final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the test functions and runs none of them if it fails, so a broken
    // install is reported once. --prefix replaces the prefix the build was configured with.
    void initTestCase()
    {
        // Checked before the install, because a folder that could not be made has no usable path
        // to hand to --prefix.
        QVERIFY(m_prefix.isValid());
        const RunResult installed = run(
            QStringLiteral(KORVEL_CMAKE), {"--install", QStringLiteral(KORVEL_BUILD_DIR), "--prefix", m_prefix.path()});
        QVERIFY2(installed.exitCode == 0, installed.err.c_str());
    }

    // windowKeepsItsConfiguration starts the display and leaves it running. A run limited to other
    // test functions comes here without any start, so stop() has to cope with that too.
    void cleanupTestCase() { m_x.stop(); }

    // Paths are relative to the prefix. A newly installed file is checked only once it has a row
    // here.
    void installedTree_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("pngSize"); // a PNG icon's width and height; 0 for other files
        QTest::addColumn<bool>("executable");
        QTest::newRow("korvel") << "bin/korvel" << 0 << true;
        QTest::newRow("korvel-stamp") << "bin/korvel-stamp" << 0 << true;
        QTest::newRow("desktop entry") << "share/applications/" + kAppId + ".desktop" << 0 << false;
        QTest::newRow("metainfo") << "share/metainfo/" + kAppId + ".metainfo.xml" << 0 << false;
        QTest::newRow("patch file type") << "share/mime/packages/" + kAppId + ".xml" << 0 << false;
        QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/" + kAppId + ".svg" << 0 << false;
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            // Both %1 places take the size and %2 the application id: size 16 gives
            // share/icons/hicolor/16x16/apps/, then the id and ".png". The same number goes into
            // pngSize, so the folder's name and the picture's real size are held together.
            QTest::addRow("%dx%d icon", size, size)
                << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId) << size << false;
        }
        QTest::newRow("korvel(1)") << "share/man/man1/korvel.1" << 0 << false;
        QTest::newRow("korvel-stamp(1)") << "share/man/man1/korvel-stamp.1" << 0 << false;
        QTest::newRow("bash completion") << "share/bash-completion/completions/korvel-stamp" << 0 << false;
        QTest::newRow("the installed marker") << "share/korvel/installed" << 0 << false;
        QTest::newRow("licence") << "share/doc/korvel/copyright" << 0 << false;
    }

    void installedTree()
    {
        QFETCH(QString, path);
        QFETCH(int, pngSize);
        QFETCH(bool, executable);
        const QFileInfo file(installed(path));
        QVERIFY2(file.isFile() && file.size() > 0, qPrintable(path + " is not installed"));
        // Compared in both directions: a program without its execute permission fails, and so does
        // a data file installed with one.
        QCOMPARE(file.isExecutable(), executable);
        if (pngSize > 0) {
            // A file that cannot be read as an image gives a null image of size 0 by 0, so the
            // size comparison also catches a damaged PNG.
            const QImage image(file.filePath(), "PNG");
            QCOMPARE(image.size(), QSize(pngSize, pngSize));
            QVERIFY(image.hasAlphaChannel());
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // the rounded corner lets the desktop show through
        }
    }

    // The PNGs are drawn by the window's code and the SVG is written by hand: they stay one picture.
    void pngIconsMatchTheScalableOne_data()
    {
        QTest::addColumn<int>("size");
        // Each size here needs a PNG installed at that size, as listed in installedTree_data;
        // without one the loaded image is null and the size comparison fails.
        for (const int size : {32, 64, 256})
            QTest::addRow("%d", size) << size;
    }

    void pngIconsMatchTheScalableOne()
    {
        QFETCH(int, size);
        FIND_OR_SKIP(rsvg, "rsvg-convert", "librsvg2-bin");
        QTemporaryDir dir;
        const QString rendered = dir.filePath("svg.png");
        const RunResult drawn = run(rsvg,
            {"-w", QString::number(size), "-h", QString::number(size), "-o", rendered,
                installed("share/icons/hicolor/scalable/apps/" + kAppId + ".svg")});
        QVERIFY2(drawn.exitCode == 0, drawn.err.c_str());
        // Both pictures are brought to one 32-bit format with alpha, so the sums below compare
        // like with like whatever colour type either PNG file uses.
        const QImage svg = QImage(rendered).convertToFormat(QImage::Format_ARGB32);
        const QImage png =
            QImage(installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId)))
                .convertToFormat(QImage::Format_ARGB32);
        // The loops below index both images up to size, so equal sizes have to be established
        // before the first pixel() call.
        QCOMPARE(svg.size(), png.size());
        // Antialiasing differs along the edges; the shapes and colours must not.
        double difference = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb a = svg.pixel(x, y), b = png.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
                    + std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b));
            }
        }
        // Four channels per pixel: at size 32 the sum is divided by 4096. If 16 of the 1024 pixels
        // differed by 255 in all four channels, the sum would be 16320 and the mean 3.98, just
        // within the limit; a sum of 16384 gives exactly 4.0 and fails.
        const double meanPerChannel = difference / (4.0 * size * size);
        QVERIFY2(meanPerChannel < 4.0, qPrintable(QStringLiteral("mean difference %1 of 255").arg(meanPerChannel)));
    }

    void desktopEntryValidates()
    {
        const QString entry = installed("share/applications/" + kAppId + ".desktop");
        const QString content = text(readBytes(entry));
        // The line ends on both sides make each search match a whole line, so "TryExec=korvel %f"
        // or a longer command would not do. %f stands for a single file, which fits a program that
        // takes one patch.
        QVERIFY(content.contains("\nExec=korvel %f\n"));
        QVERIFY(content.contains("\nIcon=" + kAppId + "\n"));
        QVERIFY(content.contains("\nMimeType=" + kPatchType + ";\n"));
        // The skip comes after the content checks on purpose of order: those still count on a
        // machine without the validator, since QSKIP leaves the function at this point.
        FIND_OR_SKIP(validator, "desktop-file-validate", "desktop-file-utils");
        const RunResult result = run(validator, {entry});
        qInfo(
            "desktop-file-validate: exit %d, output \"%s%s\"", result.exitCode, result.out.c_str(), result.err.c_str());
        QCOMPARE(result.exitCode, 0);
        // Nothing may be printed at all, so a remark that leaves the exit status at 0 still fails
        // the test.
        QCOMPARE(text(result.out + result.err), QString());
    }

    void metainfoValidates()
    {
        const QString metainfo = installed("share/metainfo/" + kAppId + ".metainfo.xml");
        const QString content = text(readBytes(metainfo));
        // The text searched for ends with the quote that closes the version. Further attributes
        // may follow it, but a version 1.2 cannot be satisfied by 1.20.
        QVERIFY(content.contains("<release version=\"" KORVEL_VERSION "\""));
        QVERIFY(content.contains("<launchable type=\"desktop-id\">" + kAppId + ".desktop</launchable>"));
        QVERIFY(content.contains("<binary>korvel-stamp</binary>"));
        QVERIFY(content.contains("<project_license>GPL-3.0-or-later</project_license>"));
        FIND_OR_SKIP(appstreamcli, "appstreamcli", "appstream");
        // --no-net keeps the validator from looking up the web addresses in the file, so the
        // result does not depend on a connection.
        const RunResult result = run(appstreamcli, {"validate", "--no-net", metainfo});
        const QString output = text(result.out + result.err).trimmed();
        qInfo("appstreamcli validate --no-net: exit %d, output \"%s\"", result.exitCode, qPrintable(output));
        QCOMPARE(result.exitCode, 0);
        // Unlike the desktop file validator, this tool also prints lines when all is well, so only
        // errors and warnings are held against the file.
        QCOMPARE(problemsIn(output), QString());
    }

    // A file manager learns the type from the installed package: "*.pch" in any case, and the
    // patch's first lines when the name says nothing.
    void patchFileTypeRegisters()
    {
        FIND_OR_SKIP(updater, "update-mime-database", "shared-mime-info");
        QTemporaryDir dir;
        // The tool expects a packages folder inside the folder it is given and writes its results
        // beside it. Working on a copy keeps those generated files out of the shared prefix.
        QVERIFY(QDir(dir.path()).mkpath("mime/packages"));
        QVERIFY(QFile::copy(
            installed("share/mime/packages/" + kAppId + ".xml"), dir.filePath("mime/packages/" + kAppId + ".xml")));
        // With the folder among the data folders, what the tool says is a problem of the package.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_DIRS", dir.path());
        const RunResult result = run(updater, {dir.filePath("mime")}, {}, {}, environment);
        QVERIFY2(result.exitCode == 0, result.err.c_str());
        QCOMPARE(result.err, std::string());
        const QString globs = text(readBytes(dir.filePath("mime/globs2")));
        // A line of globs2 reads weight, type, pattern, here
        // "50:application/x-nord-modular-patch:*.pch". The multiline option lets "^" and "$" match
        // at each line of the file, and the "$" leaves no room for flags after the pattern.
        QVERIFY2(globs.contains(QRegularExpression("^50:" + QRegularExpression::escape(kPatchType) + ":\\*\\.pch$",
                     QRegularExpression::MultilineOption)),
            qPrintable(globs));
        QVERIFY(!globs.contains(":cs")); // not case-sensitive: "A.PCH" is a patch too
        // Searched as raw bytes, without going through text(), because the magic file mixes binary
        // fields with its strings.
        QVERIFY(readBytes(dir.filePath("mime/magic")).find("Version=Nord Modular patch") != std::string::npos);
        QVERIFY(QFileInfo(dir.filePath("mime/application/x-nord-modular-patch.xml")).isFile());
    }

    // The manual pages render without a warning and say what `--help` says: every command, option,
    // exit status and place of the configuration file.
    void manPagesFollowTheHelp()
    {
        FIND_OR_SKIP(groff, "groff", "groff-base");
        QString pages[2];
        for (const int page : {0, 1}) {
            const QString name = page == 0 ? QStringLiteral("korvel-stamp.1") : QStringLiteral("korvel.1");
            // The long line length keeps phrases from being broken or hyphenated, and the -P
            // options stop the terminal driver from adding colour codes and overstrikes. Either
            // would split the words searched for below. -ww turns on all warnings, which the check
            // of the error output then rejects.
            const RunResult rendered = run(groff,
                {"-man", "-ww", "-Tutf8", "-rLL=300n", "-P-c", "-P-b", "-P-o", "-P-u",
                    installed("share/man/man1/" + name)});
            QVERIFY2(rendered.exitCode == 0 && rendered.err.empty(), qPrintable(name + ": " + text(rendered.err)));
            // Runs of spaces and line ends shrink to one space, so a fact of several words such as
            // "korvel [PATCH]" is found however the page lays it out.
            pages[page] = text(rendered.out).simplified();
        }
        const QString &stampPage = pages[0];
        const QString &korvelPage = pages[1];
        QVERIFY(stampPage.contains("KoRvel " KORVEL_VERSION));

        const RunResult help = run(installed("bin/korvel-stamp"), {"--help"});
        QCOMPARE(help.exitCode, 0);
        QStringList facts;
        // Takes the word after the program's name: "korvel-stamp stamp" yields "stamp". The help's
        // sentence "This korvel-stamp uses ..." matches as well, so "uses" is among the words
        // looked for in the page.
        const QRegularExpression usage(QStringLiteral("korvel-stamp (\\w+)"));
        for (auto match = usage.globalMatch(text(help.out)); match.hasNext();)
            facts << match.next().captured(1);
        // The class includes the hyphen, so "--dry-run" is taken whole, while a space, "=" or
        // bracket ends the name.
        const QRegularExpression option(QStringLiteral("(--[a-z-]+)"));
        for (auto match = option.globalMatch(text(help.out)); match.hasNext();)
            facts << match.next().captured(1);
        // These are written out by hand because the two patterns do not collect them. They are
        // required of the page and are not looked up in the help.
        facts << "129"
              << "130"
              << "143"
              << "$XDG_CONFIG_HOME/korvel/"
              << "~/.config/korvel/korvel.INI"
              << "build/korvel.INI";
        facts.removeDuplicates();
        // Guards the loop below: had the patterns found nothing in the help, only the handwritten
        // facts would be checked and the test would pass without comparing anything from it.
        QVERIFY(facts.contains("stamp") && facts.contains("--dry-run"));
        for (const QString &fact : facts)
            QVERIFY2(stampPage.contains(fact), qPrintable("korvel-stamp(1) does not mention " + fact));
        for (const char *fact : {"korvel [PATCH]", "$XDG_CONFIG_HOME/korvel/korvel.INI", "~/.config/korvel/korvel.INI"})
            QVERIFY2(korvelPage.contains(fact), qPrintable(QStringLiteral("korvel(1) does not mention ") + fact));
    }

    // What bash offers after the words typed; the last word is the one being completed.
    void completion_data()
    {
        QTest::addColumn<QStringList>("words");
        // Must be listed in sorted order, since completion() sorts what it got before comparing.
        // The sort goes by character code, which puts capitals first: "B.PCH" comes before
        // "a.pch".
        QTest::addColumn<QStringList>("offered");
        const QString p = QStringLiteral("korvel-stamp");
        QTest::newRow("commands") << QStringList{p, ""}
                                  << QStringList{"--help", "--version", "catalogue", "check", "list", "notices",
                                         "repair", "replace", "show", "stamp", "undo", "unstamp", "write"};
        QTest::newRow("a command begun") << QStringList{p, "st"} << QStringList{"stamp"};
        QTest::newRow("stamp's options") << QStringList{p, "stamp", "--"}
                                         << QStringList{"--config", "--date", "--dry-run", "--force", "--json",
                                                "--keep-times", "--message", "--no-journal", "--null", "--update-year"};
        QTest::newRow("unstamp's options") << QStringList{p, "unstamp", "--"}
                                           << QStringList{"--config", "--date", "--dry-run", "--json", "--keep-times",
                                                  "--message", "--no-journal", "--null"};
        QTest::newRow("repair's options")
            << QStringList{p, "repair", "--"}
            << QStringList{"--config", "--dry-run", "--json", "--keep-times", "--message", "--no-journal", "--null"};
        QTest::newRow("undo's options") << QStringList{p, "undo", "--"} << QStringList{"--dry-run", "--list"};
        // Empty because completion() points XDG_STATE_HOME at a folder it never creates, so there
        // are no journals to offer.
        QTest::newRow("no runs to undo") << QStringList{p, "undo", ""} << QStringList{};
        QTest::newRow("show's options") << QStringList{p, "show", "-"} << QStringList{"--json", "--section"};
        QTest::newRow("a section") << QStringList{p, "write", "--section", ""} << QStringList{"Notes"};
        // The folder also holds notes.txt and other.INI; their absence here shows that only
        // patches and folders are offered.
        QTest::newRow("patches and folders") << QStringList{p, "stamp", ""} << QStringList{"B.PCH", "a.pch", "sub"};
        QTest::newRow("a patch for show") << QStringList{p, "show", "--section", "Notes", "a"} << QStringList{"a.pch"};
        QTest::newRow("list takes no operand") << QStringList{p, "list", ""} << QStringList{};
        QTest::newRow("a configuration file") << QStringList{p, "list", "--config", "o"} << QStringList{"other.INI"};
        // Bash breaks words at "=", so "--config=o" reaches a completion function as three words,
        // "--config", "=" and "o". The row passes them in that form.
        QTest::newRow("a configuration file after =")
            << QStringList{p, "stamp", "--config", "=", "o"} << QStringList{"other.INI"};
        QTest::newRow("message names") << QStringList{p, "stamp", "--message", ""}
                                       << QStringList{"Copy\\ right", "Short"};
        QTest::newRow("message names of another library")
            << QStringList{p, "stamp", "--config", "other.INI", "--message", ""} << QStringList{"Other"};
    }

    void completion()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, offered);
        FIND_OR_SKIP(bash, "bash", "bash");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("folder/sub") && QDir(dir.path()).mkpath("xdg/korvel"));
        for (const char *name : {"a.pch", "B.PCH", "notes.txt"})
            writeBytes(dir.filePath("folder/") + name, "");
        writeBytes(dir.filePath("folder/other.INI"), libraryNamed("Other"));
        // This is the library found through XDG_CONFIG_HOME. Its two names differ from the one in
        // other.INI, so the rows for message names show which file was read.
        writeBytes(dir.filePath("xdg/korvel/korvel.INI"),
            crlf({"[Settings]", "NotesCount=2", "[Notes0]", "Name=Short", "[Notes1]", "Name=Copy right"}));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The installed folder goes first, so a korvel-stamp looked up by name is the one under
        // test and not another on the machine.
        environment.insert("PATH", installed("bin") + ":" + environment.value("PATH"));
        environment.insert("XDG_CONFIG_HOME", dir.filePath("xdg"));
        environment.insert("XDG_STATE_HOME", dir.filePath("state"));
        // After `bash -c script`, the word "bash" becomes $0 and the completion file $1; shift
        // drops that file and leaves the typed words. For "korvel-stamp", "stamp", "--" the index
        // of the last word is 3 - 1 = 2. The quoted "$@" keeps an empty last word, which many rows
        // depend on.
        const QString script = QStringLiteral(
            "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _korvel_stamp; "
            "printf '%s\\n' \"${COMPREPLY[@]}\"");
        const RunResult result = run(bash,
            QStringList{"-c", script, "bash", installed("share/bash-completion/completions/korvel-stamp")} + words, {},
            dir.filePath("folder"), environment);
        QCOMPARE(result.exitCode, 0);
        // With no completions, printf still prints one empty line. Skipping empty parts turns that
        // into an empty list, as the rows without offers expect.
        QStringList got = text(result.out).split('\n', Qt::SkipEmptyParts);
        got.sort();
        QCOMPARE(got, offered);
    }

    // Installed, korvel-stamp reads the library in the user's configuration folder; a korvel.INI
    // beside it makes a portable install; a build folder or a copy keeps it beside itself.
    void stampFindsItsConfiguration_data()
    {
        // Does two jobs: it selects the setup in stampFindsItsConfiguration, and it is the message
        // name written into the library. A place added here needs a branch there unless the plain
        // installed program will do.
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("library"); // below the test's folder; "%B" for the build folder
        QTest::addColumn<QString>("journal"); // the journals' folder, which follows the library
        QTest::newRow("installed") << "installed"
                                   << "xdg/korvel/korvel.INI"
                                   << "state/korvel/journal";
        QTest::newRow("installed, XDG_CONFIG_HOME unset") << "installed, no XDG_CONFIG_HOME"
                                                          << "home/.config/korvel/korvel.INI"
                                                          << "home/.local/state/korvel/journal";
        QTest::newRow("installed with a korvel.INI beside it") << "portable install"
                                                               << "usr/bin/korvel.INI"
                                                               << "usr/bin/korvel-journal";
        QTest::newRow("a copy of the program") << "copy"
                                               << "copy/korvel.INI"
                                               << "copy/korvel-journal";
        QTest::newRow("the build folder") << "build"
                                          << "%B/korvel.INI"
                                          << "%B/korvel-journal";
    }

    void stampFindsItsConfiguration()
    {
        QFETCH(QString, place);
        QFETCH(QString, library);
        QFETCH(QString, journal);
        QTemporaryDir dir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", dir.filePath("xdg"));
        environment.insert("XDG_STATE_HOME", dir.filePath("state"));
        // HOME is redirected for every place, so that once the XDG variables are removed the
        // fallback folders still lie in the temporary folder and not in the developer's home.
        environment.insert("HOME", dir.filePath("home"));
        QString program = installed("bin/korvel-stamp");
        if (place == "installed, no XDG_CONFIG_HOME") {
            environment.remove("XDG_CONFIG_HOME");
            environment.remove("XDG_STATE_HOME");
        } else if (place == "portable install") {
            // The copy carries the installed marker. What makes it portable is the korvel.INI
            // written beside it further down, before the program first runs.
            program = copyInstalled(dir, "bin/korvel-stamp");
        } else if (place == "copy") {
            // Only the program is copied, without share/korvel/installed, and that is the
            // difference between this place and the portable install.
            QVERIFY(QDir(dir.path()).mkdir("copy"));
            program = dir.filePath("copy/korvel-stamp");
            QVERIFY(QFile::copy(installed("bin/korvel-stamp"), program));
        } else if (place == "build") {
            program = QStringLiteral(KORVEL_BUILD_DIR "/korvel-stamp");
        }
        // "%B/korvel.INI" becomes a path in the build folder; "xdg/korvel/korvel.INI" becomes one
        // in this test's temporary folder. replace() changes its string in place, hence the copy
        // of the const argument.
        const auto below = [&dir](const QString &path) {
            return path.startsWith("%B") ? QString(path).replace("%B", KORVEL_BUILD_DIR) : dir.filePath(path);
        };
        const QString file = below(library);
        // The build folder's library is the developer's own: that korvel-stamp is only asked where it is.
        if (place != "build") {
            // The library has to exist before --help runs, because a korvel.INI beside the program
            // decides which file the portable install uses. mkpath also succeeds where the folder
            // is already there.
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            writeBytes(file, libraryNamed(place.toStdString()));
        }
        const RunResult help = run(program, {"--help"}, {}, {}, environment);
        QCOMPARE(help.exitCode, 0);
        // The match includes the line end after each path, so a longer path that merely begins
        // with the expected one does not pass.
        QVERIFY2(text(help.out).contains(
                     "  This korvel-stamp uses " + file + "\n  and keeps its journals in " + below(journal) + "\n"),
            help.out.c_str());
        if (place == "build")
            return;
        const RunResult list = run(program, {"list"}, {}, {}, environment);
        QVERIFY2(list.exitCode == 0, list.err.c_str());
        // The whole output is compared. Since the message bears the name of its place, this shows
        // that the file named in the help is the one actually read.
        QCOMPARE(list.out, "Message 0 (current): " + place.toStdString() + "\n    line\n");
    }

    // The installed window under a real X server: its first run creates the user's configuration
    // folder and writes its settings there, the next run reads them; a portable install keeps them
    // beside the program and leaves the user's folder alone.
    void windowKeepsItsConfiguration_data()
    {
        QTest::addColumn<bool>("portable");
        QTest::newRow("installed") << false;
        QTest::newRow("portable install") << true;
    }

    void windowKeepsItsConfiguration()
    {
        QFETCH(bool, portable);
        bool missing = false;
        // start() answers in two ways: missing set means the test is skipped, otherwise any text
        // it returns is a failure. Declaring problem in the if statement keeps it in reach of the
        // else branch.
        if (const QString problem = m_x.start(missing); missing)
            QSKIP(qPrintable(problem));
        else
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QTemporaryDir dir;
        // Based on the display's environment instead of the system's, since the window has to open
        // on that display.
        QProcessEnvironment environment = m_x.environment();
        environment.insert("XDG_CONFIG_HOME", dir.filePath("xdg"));
        // With nothing stored the window browses the home folder; here that is the folder it starts
        // in, so the file name box keeps its mask and the caption shows it.
        environment.insert("HOME", m_prefix.path());
        QString program = installed("bin/korvel");
        QString file = dir.filePath("xdg/korvel/korvel.INI");
        if (portable) {
            program = copyInstalled(dir, "bin/korvel");
            file = dir.filePath("usr/bin/korvel.INI");
            // An empty file is enough to make the install portable. The settings check after the
            // first run then proves that the window filled it.
            writeBytes(file, "");
        }

        runWindow(program, environment, kCaption);
        // A failed QVERIFY inside runWindow returns only from runWindow. Without this check the
        // test would go on to examine settings that may never have been written.
        if (QTest::currentTestFailed())
            return;
        const QString settings = text(readBytes(file));
        QVERIFY2(settings.startsWith("[Settings]\r\n") && settings.contains("\r\nPatchRoot=")
                && settings.contains("\r\nWidth="),
            qPrintable(settings));
        // The test itself never makes the xdg folder, so its existence shows whether the program
        // touched the user's configuration: required when installed, forbidden when portable.
        QCOMPARE(QFileInfo::exists(dir.filePath("xdg")), !portable);
        if (!portable) {
            // The folders the program made are its user's alone.
            for (const char *folder : {"xdg", "xdg/korvel"}) {
                struct stat st { };
                QCOMPARE(::stat(QFile::encodeName(dir.filePath(folder)).constData(), &st), 0);
                // st_mode also holds the file type, so the mask leaves just the permission bits.
                // 0700 gives the owner full access and group and others none.
                QCOMPARE(st.st_mode & 0777, 0700u);
            }
        }
        // Replaces the whole file with a title that differs from the one in kCaption, so the
        // second caption can only come from reading this file.
        writeBytes(file, crlf({"[Settings]", "Title=Read back"}));
        runWindow(program, environment, " | Read back | *.pch");
    }

private:
    QString installed(const QString &relative) const { return m_prefix.filePath(relative); }

    // A copy of one installed program in dir/usr, with the marker that makes it an installed one.
    QString copyInstalled(const QTemporaryDir &dir, const QString &program)
    {
        // The folders are made first because QFile::copy does not create them. Only usr/bin is
        // made for programs, so the program argument has to begin with "bin/". A failure ends the
        // whole run through qFatal, since QVERIFY's bare return does not compile in a function
        // that returns a value.
        const QString marker = QStringLiteral("share/korvel/installed");
        if (!QDir(dir.path()).mkpath("usr/bin") || !QDir(dir.path()).mkpath("usr/share/korvel")
            || !QFile::copy(installed(program), dir.filePath("usr/" + program))
            || !QFile::copy(installed(marker), dir.filePath("usr/" + marker)))
            qFatal("cannot copy %s into %s", qPrintable(program), qPrintable(dir.path()));
        return dir.filePath("usr/" + program);
    }

    // Starts the window, waits for its caption and ends it with Ctrl+Q, as a user would.
    void runWindow(const QString &program, const QProcessEnvironment &environment, const QString &caption)
    {
        QProcess korvel;
        korvel.setProcessEnvironment(environment);
        korvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The same folder that the caller sets as HOME; the two have to agree for the file name
        // box to keep its mask and the caption to end in "*.pch".
        korvel.setWorkingDirectory(m_prefix.path());
        korvel.start(program, {});
        QVERIFY(korvel.waitForStarted());
        // Looks for either title, because the second run shows "Read back". Finding a window is
        // not enough: waitForName then waits for the exact caption.
        const QString window = m_x.waitForWindow("KoRvel - patch stamper|Read back");
        const bool shown = !window.isEmpty() && m_x.waitForName(window, caption);
        // Results are stored here and checked only after the process has ended, so a failed check
        // cannot return while a window is still open. If the caption never came, no key is sent
        // and the program is killed after 15 seconds.
        const QString quitProblem = shown ? m_x.key(window, "ctrl+q") : QString();
        if (!korvel.waitForFinished(15000)) {
            korvel.kill();
            korvel.waitForFinished();
        }
        QVERIFY2(shown, qPrintable(window.isEmpty() ? "the main window did not appear" : m_x.windowName(window)));
        QVERIFY2(quitProblem.isEmpty(), qPrintable(quitProblem));
        // Checked before the exit code, which means something only after a normal exit. A window
        // that ignored Ctrl+Q and was killed fails here.
        QCOMPARE(korvel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvel.exitCode(), 0);
    }

    // Removes the installed tree when the test object is destroyed, which is after the last test
    // function.
    QTemporaryDir m_prefix;
    testsupport::VirtualDisplay m_x;
};

// The test process itself needs no display: QImage works without a GUI application, and the window
// runs as a separate program.
QTEST_GUILESS_MAIN(TestInstall)
#include "TestInstall.moc"
