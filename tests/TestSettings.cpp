// The window's settings: what a run reads from the configuration file at start and writes at the end.

#include "TestSupport.h"
#include "WidgetSupport.h"

#include "core/config/ConfigFile.h"
#include "core/config/Settings.h"
#include "gui/FormMain.h"
#include "gui/widgets/ColumnSplitter.h"
#include "gui/widgets/DirectoryListBox.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/FileListBox.h"
#include "gui/widgets/Screen.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using testsupport::child;
using testsupport::makeReadOnly;
using testsupport::undoReadOnly;

using korvel::TFormMain;
using testsupport::crlf;
using testsupport::readBytes;
using testsupport::shownCaption;
using testsupport::writeBytes;

// Runs the main window and the settings class against an INI file in a temporary folder, then
// compares the window's state and the file's bytes with what is expected. A typical test writes
// the file, constructs the form, which loads it, checks the widgets, and destroys the form, which
// saves; the bytes can be read only after that. The INI name, screen size, error reporter, current
// folder and HOME belong to the whole process, so they are set before each test and put back after
// it. The metatype lets std::string be a column type in the data tables.
Q_DECLARE_METATYPE(std::string)

class TestSettings final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_startDir = QDir::currentPath(); }

    // Runs before each test and each data row, so no row sees a file an earlier one saved. A
    // QVERIFY that fails here returns at once and the test itself is not run.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        // Symbolic links are resolved because the tests compare this path with
        // QDir::currentPath(), which on Unix gives the resolved folder.
        m_path = QDir(m_dir->path()).canonicalPath();
        QVERIFY(QDir(m_path).mkpath("config"));
        QVERIFY(QDir(m_path).mkpath("start"));
        QVERIFY(QDir(m_path).mkpath("stored"));
        QVERIFY(QDir(m_path).mkpath("home"));
        // The user's home folder, where the browser starts when no folder is stored.
        m_home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_path + "/home"));
        // Only the name is set; the file is not created, so a test that writes nothing gets a
        // first run.
        m_ini = m_path + "/config/korvel.INI";
        korvel::setIniFileNameForTesting(m_ini.toStdString());
        // A fixed screen makes the geometry limits the same on every machine: the tests below
        // count on 1024 by 768.
        korvel::setScreenSizeForTesting(QSize(1024, 768));
        // A folder apart from "home" and "stored", so a test can tell a browser that stayed where
        // it was from one that moved.
        QVERIFY(QDir::setCurrent(m_path + "/start"));
        m_errors.clear();
        // Messages are collected instead of shown, so a test can compare the whole list; an empty
        // list means nothing was reported.
        korvel::setErrorReporter([this](const std::string &message) { m_errors << QString::fromStdString(message); });
    }

    void cleanup()
    {
        // The form goes first: destroying it saves the settings, which still needs the test's INI
        // name and error reporter.
        m_form.reset();
        korvel::setErrorReporter({});
        korvel::setIniFileNameForTesting({});
        korvel::setScreenSizeForTesting({});
        // Leaves the temporary folder before the next init() replaces, and so deletes, it.
        QDir::setCurrent(m_startDir);
        qputenv("HOME", m_home);
    }

    // A first run starts the browser in the home folder and writes every key, in the table's order.
    void firstRunStartsAtHomeAndWritesEveryKey()
    {
        m_form.reset(new TFormMain);
        QCOMPARE(m_form->settings().title, std::string("KoRvel - patch stamper"));
        QCOMPARE(
            child<korvel::DirectoryListBox>(m_form, "DirectoryListBox")->directory(), (m_path + "/home").toStdString());
        // With no file the columns keep 169 and 184, the same numbers expected as LeftPanel and
        // MidPanel in the saved file.
        QCOMPARE(child<korvel::ColumnSplitter>(m_form, "PanelBottom")->columnWidth(0), 169);
        QCOMPARE(child<korvel::ColumnSplitter>(m_form, "PanelBottom")->columnWidth(1), 184);
        // Taken while the form exists, since the size without a stored one is the form's own and
        // the saved numbers must match it, frame included.
        const QRect frame = m_form->frameGeometry();
        m_form.reset();
        QCOMPARE(m_errors, QStringList());
        // Comparing the whole file also pins the key order, the CR LF line ends and that an empty
        // value is still written as "ModularExe=".
        QCOMPARE(readBytes(m_ini),
            crlf({"[Settings]", "PatchRoot=" + (m_path + "/home").toStdString(), "Title=KoRvel - patch stamper",
                "ModularExe=", "Left=" + std::to_string(frame.x()), "Top=" + std::to_string(frame.y()),
                "Width=" + std::to_string(frame.width()), "Height=" + std::to_string(frame.height()), "LeftPanel=169",
                "MidPanel=184", "OnlyUnstamped=0", "KeepTimes=0"}));
    }

    // Every key of the table goes through load and save: a file of them all reads into the fields
    // and is written back byte for byte.
    void everyKeyLoadsAndSaves()
    {
        // The list is spelled out so that a key added to the table fails here until the round trip
        // below covers it.
        QCOMPARE(korvel::Settings::keyNames(),
            (std::vector<std::string>{"PatchRoot", "Title", "ModularExe", "Left", "Top", "Width", "Height", "LeftPanel",
                "MidPanel", "OnlyUnstamped", "KeepTimes"}));
        // The six numbers all differ, so two keys swapped in the table would show up.
        const std::string stored = crlf({"[Settings]", "PatchRoot=/p/q r", "Title=T \xA9", "ModularExe=/e x", "Left=1",
            "Top=2", "Width=3", "Height=4", "LeftPanel=5", "MidPanel=6", "OnlyUnstamped=1", "KeepTimes=1"});
        writeBytes(m_ini, stored);
        // Used without a window, so no screen limits apply and a Width of 3 comes through as it
        // is.
        korvel::Settings settings;
        settings.load(m_ini.toStdString());
        QCOMPARE(settings.patchRoot, std::string("/p/q r"));
        QCOMPARE(settings.title, std::string("T \xA9"));
        QCOMPARE(settings.modularExe, std::string("/e x"));
        QCOMPARE((std::vector<int>{settings.left, settings.top, settings.width, settings.height, settings.leftPanel,
                     settings.midPanel}),
            (std::vector<int>{1, 2, 3, 4, 5, 6}));
        QVERIFY(settings.onlyUnstamped);
        QVERIFY(settings.keepTimes);
        // With the file gone, save() has to build every line from the fields and cannot lean on
        // lines already there.
        QVERIFY(QFile::remove(m_ini));
        settings.save(m_ini.toStdString());
        QCOMPARE(readBytes(m_ini), stored);
        // A key the file lacks keeps the value held.
        writeBytes(m_ini, crlf({"[Settings]", "Width=9"}));
        settings.load(m_ini.toStdString());
        QCOMPARE(settings.width, 9);
        QCOMPARE(settings.height, 4);
        QVERIFY(settings.keepTimes);
    }

    void storedSettingsComeBackAndAreWrittenBack()
    {
        // Holds lines that are not in the settings table (the comment, NotesCount, CurrentNotes,
        // the Notes0 section) and leaves out KeepTimes, to show what a save keeps and what it
        // adds.
        const std::string stored = crlf(
            {"; my settings", "[Settings]", "PatchRoot=" + (m_path + "/stored").toStdString(), "Title=My \xA9 stamper",
                "ModularExe=/opt/nm/editor.exe", "Left=10", "Top=20", "Width=700", "Height=500", "LeftPanel=120",
                "MidPanel=250", "OnlyUnstamped=0", "NotesCount=0", "CurrentNotes=-1", "[Notes0]", "Name=kept"});
        writeBytes(m_ini, stored);
        m_form.reset(new TFormMain);
        m_form->show();
        // The frame's size is known for certain only once the window system has shown the window,
        // which is why the geometry below is polled too.
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QCOMPARE(m_form->settings().patchRoot, (m_path + "/stored").toStdString());
        // Opening the stored folder also makes it the process's current folder.
        QCOMPARE(QDir::currentPath(), m_path + "/stored");
        QCOMPARE(m_form->settings().title, std::string("My \xA9 stamper"));
        QCOMPARE(shownCaption(m_form.get()), QStringLiteral(" | My \u00A9 stamper | "));
        QCOMPARE(m_form->settings().modularExe, std::string("/opt/nm/editor.exe"));
        // The place and size are the whole window's, its frame included.
        QTRY_COMPARE(m_form->frameGeometry(), QRect(10, 20, 700, 500));
        QCOMPARE(child<korvel::ColumnSplitter>(m_form, "PanelBottom")->columnWidth(0), 120);
        QCOMPARE(child<korvel::ColumnSplitter>(m_form, "PanelBottom")->columnWidth(1), 250);
        m_form.reset();
        QCOMPARE(m_errors, QStringList());
        // Written back unchanged, the library's keys and the comment untouched; the key the file
        // lacked joins the section.
        std::string expected = stored;
        // The end of [Settings] is just before "[Notes0]", so the added key lands after
        // CurrentNotes and not at the end of the file.
        expected.insert(expected.find("[Notes0]"), "KeepTimes=0\r\n");
        QCOMPARE(readBytes(m_ini), expected);
    }

    // Each limit is tried on both sides. Left may reach 974, 50 short of the screen's 1024, and
    // Top 748, 20 short of 768; past that or below 0 they become 0. A width or height that is
    // negative or too large becomes the screen's.
    void windowPlaceIsChecked_data()
    {
        QTest::addColumn<std::string>("key");
        QTest::addColumn<std::string>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("left 974 stays") << std::string("Left") << std::string("974") << 974;
        QTest::newRow("left 975 becomes 0") << std::string("Left") << std::string("975") << 0;
        QTest::newRow("left -1 becomes 0") << std::string("Left") << std::string("-1") << 0;
        QTest::newRow("top 748 stays") << std::string("Top") << std::string("748") << 748;
        QTest::newRow("top 749 becomes 0") << std::string("Top") << std::string("749") << 0;
        QTest::newRow("width 1024 stays") << std::string("Width") << std::string("1024") << 1024;
        QTest::newRow("width 1025 becomes 1024") << std::string("Width") << std::string("1025") << 1024;
        QTest::newRow("width -1 becomes 1024") << std::string("Width") << std::string("-1") << 1024;
        QTest::newRow("height 768 stays") << std::string("Height") << std::string("768") << 768;
        QTest::newRow("height 769 becomes 768") << std::string("Height") << std::string("769") << 768;
        // 0x280 is 2*256 + 8*16 = 640, and $2BC in the next row is 2*256 + 11*16 + 12 = 700: both
        // prefixes mean hexadecimal.
        QTest::newRow("width in hexadecimal") << std::string("Width") << std::string("0x280") << 640;
        QTest::newRow("width after $") << std::string("Width") << std::string("$2BC") << 700;
    }

    void windowPlaceIsChecked()
    {
        QFETCH(std::string, key);
        QFETCH(std::string, value);
        QFETCH(int, expected);
        std::vector<std::string> lines{"[Settings]", key + "=" + value};
        for (const std::string other : {"Left=100", "Top=100", "Width=600", "Height=400"}) {
            // True unless the line starts with the key under test, so that key stands in the file
            // once: for "Width", "Width=600" is left out.
            if (other.rfind(key + "=", 0) != 0)
                lines.push_back(other);
        }
        writeBytes(m_ini, crlf(lines));
        m_form.reset(new TFormMain);
        // The form is not shown here, so pos() and size() are what the constructor set, with no
        // window manager to change them.
        const QRect place(m_form->pos(), m_form->size());
        const int actual = key == "Left" ? place.x()
            : key == "Top"               ? place.y()
            : key == "Width"             ? place.width()
                                         : place.height();
        QCOMPARE(actual, expected);
    }

    // Numbers far outside any screen, as a damaged file holds them, still put the window on it.
    void damagedGeometryFitsTheScreen()
    {
        writeBytes(m_ini,
            crlf({"[Settings]", "Left=-2000000000", "Top=2000000000", "Width=2000000000", "Height=-2147483648"}));
        m_form.reset(new TFormMain);
        // Left below 0 and Top past its limit both become 0; Width is cut to 1024 and the negative
        // Height becomes 768.
        QCOMPARE(QRect(m_form->pos(), m_form->size()), QRect(0, 0, 1024, 768));
    }

    // A file a Linux editor saved in UTF-8: the folder's name is the file system's bytes, the title
    // Windows-1252 text, and the file stays UTF-8.
    void utf8FileWithAFolderOutsideAscii()
    {
        const QString folder = m_path + QString::fromUtf8("/stored/Caf\xC3\xA9");
        QVERIFY(QDir().mkpath(folder));
        writeBytes(m_ini, crlf({"[Settings]", "PatchRoot=" + folder.toStdString(), "Title=Caf\xC3\xA9 \xE2\x82\xAC"}));
        m_form.reset(new TFormMain);
        QCOMPARE(m_form->settings().patchRoot, folder.toStdString());
        QCOMPARE(QDir::currentPath(), folder);
        // The title is converted on load: C3 A9 becomes the single byte E9 and E2 82 AC becomes
        // 80. Saving must turn both back, while the folder's bytes pass through untouched.
        QCOMPARE(m_form->settings().title, std::string("Caf\xE9 \x80"));
        m_form.reset();
        QCOMPARE(m_errors, QStringList());
        const std::string written = readBytes(m_ini);
        QVERIFY(written.find("PatchRoot=" + folder.toStdString() + "\r\n") != std::string::npos);
        QVERIFY(written.find("Title=Caf\xC3\xA9 \xE2\x82\xAC\r\n") != std::string::npos);
    }

    // Left and Width are checked each on its own, not as a sum: 900 is within 974 and 1024 fits
    // the screen, so the window stays even though its right edge is at 1924.
    void farRightWindowIsAppliedUnchanged()
    {
        writeBytes(m_ini, crlf({"[Settings]", "Left=900", "Top=0", "Width=1024", "Height=600"}));
        m_form.reset(new TFormMain);
        QCOMPARE(m_form->pos(), QPoint(900, 0));
        QCOMPARE(m_form->width(), 1024);
    }

    void notANumberKeepsTheCurrentValue()
    {
        // A first form, made without a file, gives the size to expect; the file it saves when
        // destroyed is then overwritten.
        m_form.reset(new TFormMain);
        const QSize designed = m_form->size();
        m_form.reset();
        // A value must be a number as a whole: "12px" is not read as 12, and an empty value counts
        // as no number.
        writeBytes(m_ini, crlf({"[Settings]", "Width=wide", "Height=", "LeftPanel=12px"}));
        m_form.reset(new TFormMain);
        QCOMPARE(m_form->size(), designed);
        QCOMPARE(child<korvel::ColumnSplitter>(m_form, "PanelBottom")->columnWidth(0), 169);
    }

    // Unlike the window's place, the column widths have no lower limit: 0 stays 0 and is saved as
    // 0 again.
    void columnWidthsAreAppliedUnchecked()
    {
        writeBytes(m_ini, crlf({"[Settings]", "Width=800", "LeftPanel=0", "MidPanel=12"}));
        m_form.reset(new TFormMain);
        QCOMPARE(child<korvel::ColumnSplitter>(m_form, "PanelBottom")->columnWidth(0), 0);
        QCOMPARE(child<korvel::ColumnSplitter>(m_form, "PanelBottom")->columnWidth(1), 12);
        m_form.reset();
        const std::string saved = readBytes(m_ini);
        QVERIFY(saved.find("LeftPanel=0\r\n") != std::string::npos);
        QVERIFY(saved.find("MidPanel=12\r\n") != std::string::npos);
    }

    // A Title key that is present but empty gives another text than a missing key, which leaves
    // "KoRvel - patch stamper". The fallback is then saved like any title.
    void emptyTitleFallsBack()
    {
        writeBytes(m_ini, crlf({"[Settings]", "Title="}));
        m_form.reset(new TFormMain);
        QCOMPARE(m_form->settings().title, std::string("DE vavez everero"));
        m_form.reset();
        QVERIFY(readBytes(m_ini).find("Title=DE vavez everero\r\n") != std::string::npos);
    }

    // "Only patches without the stamp" is a setting of its own, off unless stored on.
    void onlyUnstampedComesBack_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("on");
        QTest::newRow("not stored") << QString() << false;
        QTest::newRow("stored on") << "OnlyUnstamped=1" << true;
        QTest::newRow("stored off") << "OnlyUnstamped=0" << false;
    }

    void onlyUnstampedComesBack()
    {
        QFETCH(QString, stored);
        QFETCH(bool, on);
        // For the "not stored" row the string is empty, which puts a blank line in the section and
        // no key.
        writeBytes(m_ini, crlf({"[Settings]", stored.toStdString()}));
        m_form.reset(new TFormMain);
        QCOMPARE(child<QToolButton>(m_form, "ButtonOnlyUnstamped")->isChecked(), on);
        QCOMPARE(child<korvel::FileListBox>(m_form, "FileListBox")->onlyUnmarked(), on);
        // The click flips the state, so the file must end up with the opposite of what was loaded;
        // this shows the save follows the button, not the old file.
        child<QToolButton>(m_form, "ButtonOnlyUnstamped")->click();
        m_form.reset();
        QVERIFY(readBytes(m_ini).find(on ? "OnlyUnstamped=0\r\n" : "OnlyUnstamped=1\r\n") != std::string::npos);
    }

    // An empty folder, as an earlier version wrote when the user never changed the folder, counts as
    // none: the browser starts in the home folder; without a home folder it stays where it starts.
    void emptyPatchRootStartsAtHome_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("shown");
        QTest::newRow("home folder") << "/home"
                                     << "/home";
        // init() creates no "gone" folder, so HOME names one that does not exist and the browser
        // stays in the current folder.
        QTest::newRow("home folder gone") << "/gone"
                                          << "/start";
    }

    void emptyPatchRootStartsAtHome()
    {
        QFETCH(QString, home);
        QFETCH(QString, shown);
        // Replaces the HOME that init() set, and must come before the form is constructed, which
        // is when the starting folder is chosen.
        qputenv("HOME", QFile::encodeName(m_path + home));
        writeBytes(m_ini, crlf({"[Settings]", "PatchRoot="}));
        m_form.reset(new TFormMain);
        QCOMPARE(
            child<korvel::DirectoryListBox>(m_form, "DirectoryListBox")->directory(), (m_path + shown).toStdString());
        // The setting takes the home folder only when the browser really went there; otherwise it
        // stays empty.
        QCOMPARE(m_form->settings().patchRoot, shown == "/home" ? (m_path + shown).toStdString() : std::string());
        QCOMPARE(m_errors, QStringList());
    }

    void goneFolderIsReportedAndTheRestStillComesBack()
    {
        const std::string gone = (m_path + "/gone").toStdString();
        writeBytes(m_ini,
            crlf({"[Settings]", "PatchRoot=" + gone, "Title=Mine", "ModularExe=/opt/editor", "Left=30", "Top=40",
                "Width=700", "Height=500", "LeftPanel=100", "MidPanel=200"}));
        m_form.reset(new TFormMain);
        // The message names the folder that is gone and the one the browser shows instead.
        QCOMPARE(m_errors,
            QStringList{"The folder " + QString::fromStdString(gone) + " no longer exists. The browser starts in "
                + m_path + "/start instead."});
        // A stored folder that is gone leaves the browser in the current folder, although the home
        // folder exists; only an empty PatchRoot leads to the home folder.
        QCOMPARE(child<korvel::DirectoryListBox>(m_form, "DirectoryListBox")->directory(),
            (m_path + "/start").toStdString());
        QCOMPARE(m_form->settings().patchRoot, gone);
        QCOMPARE(m_form->settings().title, std::string("Mine"));
        QCOMPARE(m_form->settings().modularExe, std::string("/opt/editor"));
        QCOMPARE(m_form->pos(), QPoint(30, 40));
        QCOMPARE(m_form->size(), QSize(700, 500));
        QCOMPARE(child<korvel::ColumnSplitter>(m_form, "PanelBottom")->columnWidth(0), 100);
        QCOMPARE(child<korvel::ColumnSplitter>(m_form, "PanelBottom")->columnWidth(1), 200);
        m_form.reset();
        // The stored folder is kept for a later run, when it may be back.
        QVERIFY(readBytes(m_ini).find("PatchRoot=" + gone + "\r\n") != std::string::npos);
    }

    void titleIsSavedFromTheTitleNotTheCaption()
    {
        writeBytes(m_ini, crlf({"[Settings]", "Title=Mine"}));
        m_form.reset(new TFormMain);
        // Puts a message's name into the caption, so that the caption and the title differ before
        // the save.
        m_form->setCurrentMessage("Message", {});
        // The browser went to the home folder, which chose no patch.
        QCOMPARE(shownCaption(m_form.get()), QStringLiteral("Message | Mine | "));
        m_form.reset();
        QVERIFY(readBytes(m_ini).find("Title=Mine\r\n") != std::string::npos);
    }

    void windowsWrittenFileLoads()
    {
        // As written on Windows: CR LF, Windows-1252 bytes, keys in any case, blanks around "=".
        writeBytes(
            m_ini, crlf({"[SETTINGS]", "title = Caf\xE9 \xA9", "WIDTH=0x2BC", "height = 500 ", "leftpanel=150"}));
        m_form.reset(new TFormMain);
        // E9 followed by a blank is not valid UTF-8, so these bytes can only be taken as
        // single-byte text and must come back unchanged.
        QCOMPARE(m_form->settings().title, std::string("Caf\xE9 \xA9"));
        QCOMPARE(m_form->size(), QSize(700, 500));
        QCOMPARE(child<korvel::ColumnSplitter>(m_form, "PanelBottom")->columnWidth(0), 150);
    }

    void readOnlyFolderReportsAndChangesNothing()
    {
        const std::string stored = crlf({"[Settings]", "Title=Mine", "Width=700"});
        writeBytes(m_ini, stored);
        const QString folder = m_path + "/config";
        if (!makeReadOnly(folder))
            QSKIP("this machine cannot make a folder read-only for this process");
        m_form.reset(new TFormMain);
        // Makes the size differ from the stored one, so a save that did go through would change
        // the file.
        m_form->resize(800, 600);
        m_form.reset();
        // Undone before the checks, because a failing QCOMPARE returns at once and would leave a
        // folder that cannot be cleaned up.
        undoReadOnly(folder);
        QCOMPARE(m_errors, QStringList{"Unable to write to " + m_ini});
        QCOMPARE(readBytes(m_ini), stored);
        // Hidden files are listed too, so a temporary file left behind by the failed save would be
        // found.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"korvel.INI"});
    }

private:
    QString m_startDir;
    QByteArray m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    QString m_ini;
    // Owned here and not by the test function, so that cleanup() can destroy the form even when a
    // failed check ends a test early.
    std::unique_ptr<TFormMain> m_form;
    QStringList m_errors;
};

// The class uses Q_OBJECT inside a .cpp file, so the generated moc code has to be included after
// it, as the next line does.
QTEST_MAIN(TestSettings)
#include "TestSettings.moc"
