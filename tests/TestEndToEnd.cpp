// The real korvel in a real X server, driven as a user would drive it: mouse and keyboard through
// xdotool, then the patch's bytes checked. After each action the test waits for the state it must
// produce (a window shown or gone, the caption, the patch's bytes) before the next one; see
// VirtualDisplay.

#include "TestSupport.h"
#include "VirtualDisplay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using testsupport::crlf;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// Designed places in the main window, in window coordinates: the first row of the file list (at two
// points, for a second click on it that must not make a double click), below the menu bar (about 22
// pixels high; the row is hit from 14 to 29), and the middle of the notes box.
constexpr int kMenuBar = 22;
const QPoint kFirstFile(172 + 30, kMenuBar + 27 + 23 + 7);
const QPoint kFirstFileAside = kFirstFile + QPoint(4 * testsupport::VirtualDisplay::kDoubleClickDistance, 0);
const QPoint kNotesBox(169 + 3 + 184 + 3 + 60, 120);
// In the messages dialog: the Add button and the middle of the message's lines.
const QPoint kAddMessage(193 + 12, 1 + 12);
const QPoint kMessageLines(150, 120);

const std::string kPatchA = crlf({"[Header]", "Version=3.0", "[/Header]", "[ModuleDump]", "1 2 3 4", "[/ModuleDump]",
    "[Notes]", "first line", "", "\xA9 someone", "[/Notes]", "[CableDump]", "1 0 2 1 3"});
const std::string kPatchB = crlf({"[Header]", "[/Header]"});

// How long a patch's bytes may take to change before the test fails.
constexpr int kTimeout = testsupport::VirtualDisplay::kStateTimeoutMs;

} // namespace

class TestEndToEnd final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        bool missing = false;
        const QString problem = m_x.start(missing);
        if (missing)
            QSKIP(qPrintable(problem));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // A failed check must not leave the program running.
    void cleanup()
    {
        if (m_korvel.state() != QProcess::NotRunning) {
            m_korvel.kill();
            m_korvel.waitForFinished(5000);
        }
    }

    void cleanupTestCase() { m_x.stop(); }

    void selectEditSaveAndExit()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = install(dir);
        const QString patchA = dir.filePath("patches/a.pch");
        // The configuration file names a recording editor, as a user's earlier run would have.
        const QString editor = dir.filePath("bin/editor.sh");
        writeBytes(editor,
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
            "mv \"$0.args.tmp\" \"$0.args\"\n");
        QVERIFY(QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        writeBytes(dir.filePath("bin/korvel.INI"), crlf({"[Settings]", "ModularExe=" + editor.toStdString()}));
        writeBytes(patchA, kPatchA);
        writeBytes(dir.filePath("patches/b.pch"), kPatchB);

        QProcess &korvel = m_korvel;
        start(program, dir.filePath("patches"));

        const QString window = waitForWindow("KoRvel - patch stamper");
        QVERIFY2(!window.isEmpty(), "the main window did not appear");
        QCOMPARE(windowName(window), QStringLiteral(" | KoRvel - patch stamper | *.pch"));

        KORVEL_ACT(click(window, kFirstFile));
        KORVEL_ACT(m_x.expectName(window, " | KoRvel - patch stamper | " + patchA));

        // A new message with a "©" line, taken over with Close and stamped into the notes.
        KORVEL_ACT(key(window, "alt+m"));
        const QString messages = waitForDialog("Edit messages");
        QVERIFY2(!messages.isEmpty(), "the messages dialog did not appear");
        KORVEL_ACT(click(messages, kAddMessage));
        const QString naming = waitForDialog("New copyrights stamp");
        QVERIFY2(!naming.isEmpty(), "the name dialog did not appear");
        KORVEL_ACT(type(naming, "Mine"));
        KORVEL_ACT(key(naming, "Return"));
        QVERIFY2(m_x.waitUntilGone("New copyrights stamp"), "the name dialog stayed");
        KORVEL_ACT(m_x.expectName(window, "Mine | KoRvel - patch stamper | " + patchA));
        KORVEL_ACT(click(messages, kMessageLines));
        KORVEL_ACT(type(messages, "© 2026 e2e"));
        KORVEL_ACT(key(messages, "alt+c"));
        QVERIFY2(m_x.waitUntilGone("Edit messages"), "the messages dialog stayed");
        KORVEL_ACT(key(window, "alt+s"));
        KORVEL_ACT(m_x.expectName(window, "Mine | KoRvel - patch stamper | " + patchA + "*"));

        KORVEL_ACT(click(window, kNotesBox));
        KORVEL_ACT(key(window, "ctrl+End"));
        KORVEL_ACT(key(window, "Return"));
        KORVEL_ACT(type(window, "typed in the real window"));
        KORVEL_ACT(key(window, "alt+v"));
        // The save is done once the patch holds the new line.
        QTRY_VERIFY_WITH_TIMEOUT(readBytes(patchA).find("typed in the real window") != std::string::npos, kTimeout);
        KORVEL_ACT(m_x.expectName(window, "Mine | KoRvel - patch stamper | " + patchA));

        // Alt+E hands the current patch to the editor.
        KORVEL_ACT(key(window, "alt+e"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(editor + ".args"), kTimeout);
        QCOMPARE(readBytes(editor + ".args"), patchA.toStdString() + "\n");

        KORVEL_ACT(key(window, "alt+x"));
        QVERIFY2(korvel.waitForFinished(15000), "korvel did not end after Exit");
        QCOMPARE(korvel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvel.exitCode(), 0);

        // Only the notes changed: the empty line is stored as ".", the rest byte for byte.
        const std::string saved = readBytes(patchA);
        const std::string expected = crlf({"[Header]", "Version=3.0", "[/Header]", "[ModuleDump]", "1 2 3 4",
            "[/ModuleDump]", "[Notes]", "first line", ".", "\xA9 someone", "\xA9 2026 e2e", "typed in the real window",
            "[/Notes]", "[CableDump]", "1 0 2 1 3"});
        QVERIFY2(saved == expected, qPrintable(testsupport::firstDifference(saved, expected)));
        QCOMPARE(readBytes(dir.filePath("patches/b.pch")), kPatchB);
        // The end of the run wrote the settings back, the editor's path among them.
        const std::string settings = readBytes(dir.filePath("bin/korvel.INI"));
        QVERIFY2(settings.find("ModularExe=" + editor.toStdString() + "\r\n") != std::string::npos, settings.c_str());
        QVERIFY2(settings.find("PatchRoot=") != std::string::npos, settings.c_str());
        // and the message library, its line as the byte 0xA9.
        QVERIFY2(settings.find(crlf({"[Notes0]", "Name=Mine", "Count=1", "L0=\xA9 2026 e2e"})) != std::string::npos,
            settings.c_str());
        QVERIFY2(settings.find("NotesCount=1\r\n") != std::string::npos, settings.c_str());
        QCOMPARE(QDir(dir.filePath("patches")).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.pch", "b.pch"}));
    }

    // A new user's first run: no configuration anywhere, a patch in the home folder. The first
    // message is made with the keyboard alone (New, its name, its line, Save, Close), stamped into
    // the patch and saved: the patch's bytes hold it.
    void firstUseStampsANewMessage()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = install(dir);
        QVERIFY(QDir(dir.path()).mkdir("home"));
        const QString home = QDir(dir.filePath("home")).canonicalPath();
        const QString patch = home + "/first.pch";
        writeBytes(patch, kPatchB);
        QProcessEnvironment environment = m_x.environment();
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/.config");
        start(program, home, {}, environment);

        const QString window = waitForWindow("KoRvel - patch stamper");
        QVERIFY2(!window.isEmpty(), "the main window did not appear");
        KORVEL_ACT(m_x.expectName(window, " | KoRvel - patch stamper | *.pch"));
        KORVEL_ACT(click(window, kFirstFile));
        KORVEL_ACT(m_x.expectName(window, " | KoRvel - patch stamper | " + patch));

        KORVEL_ACT(key(window, "alt+m"));
        const QString messages = waitForDialog("Edit messages");
        QVERIFY2(!messages.isEmpty(), "the messages dialog did not appear");
        KORVEL_ACT(key(messages, "ctrl+n"));
        const QString naming = waitForDialog("New copyrights stamp");
        QVERIFY2(!naming.isEmpty(), "the name dialog did not appear");
        KORVEL_ACT(type(naming, "First"));
        KORVEL_ACT(key(naming, "Return"));
        QVERIFY2(m_x.waitUntilGone("New copyrights stamp"), "the name dialog stayed");
        // Back in the messages dialog, the focus is in the lines box.
        KORVEL_ACT(type(messages, "© first use"));
        KORVEL_ACT(key(messages, "alt+s"));
        KORVEL_ACT(key(messages, "alt+c"));
        QVERIFY2(m_x.waitUntilGone("Edit messages"), "the messages dialog stayed");
        KORVEL_ACT(m_x.expectName(window, "First | KoRvel - patch stamper | " + patch));

        KORVEL_ACT(key(window, "alt+s"));
        KORVEL_ACT(m_x.expectName(window, "First | KoRvel - patch stamper | " + patch + "*"));
        KORVEL_ACT(key(window, "alt+v"));
        const std::string stamped = kPatchB + crlf({"[Notes]", "\xA9 first use", "[/Notes]"});
        QTRY_COMPARE_WITH_TIMEOUT(readBytes(patch), stamped, kTimeout);

        KORVEL_ACT(key(window, "ctrl+q"));
        QVERIFY2(m_korvel.waitForFinished(15000), "korvel did not end after Ctrl+Q");
        QCOMPARE(m_korvel.exitCode(), 0);
        // The message is kept for the next run, beside the program.
        const std::string settings = readBytes(dir.filePath("bin/korvel.INI"));
        QVERIFY2(settings.find(crlf({"[Notes0]", "Name=First", "Count=1", "L0=\xA9 first use"})) != std::string::npos,
            settings.c_str());
    }

    // What the user does in a second run: the stored current message is stamped from the start,
    // Save never writes several patches or an unedited patch's lines otherwise than read, and edits
    // are not lost to a click on another patch.
    void restartStampsTheStoredMessageAndLosesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = installWithStoredMessage(dir);
        const QString patchA = dir.filePath("patches/a.pch"), patchB = dir.filePath("patches/b.pch");
        const std::string notesEndEmpty =
            crlf({"[Header]", "[/Header]", "[Notes]", "My notes", "", "[/Notes]", "[Tail]"});
        writeBytes(patchA, notesEndEmpty);
        writeBytes(patchB, kPatchB);
        start(program, dir.path());

        const QString window = waitForWindow("KoRvel - patch stamper");
        QVERIFY2(!window.isEmpty(), "the main window did not appear");
        KORVEL_ACT(m_x.expectName(window, "Stored | KoRvel - patch stamper | "));

        // Two patches selected: the notes box is empty and Alt+V writes neither.
        KORVEL_ACT(click(window, kFirstFile));
        KORVEL_ACT(m_x.expectName(window, "Stored | KoRvel - patch stamper | " + patchA));
        KORVEL_ACT(key(window, "shift+Down"));
        KORVEL_ACT(m_x.expectName(window, "Stored | KoRvel - patch stamper | " + patchB));
        KORVEL_ACT(key(window, "alt+v"));
        KORVEL_ACT(key(window, "ctrl+s"));

        // One patch again, clicked beside the first click's spot so that the two never make one
        // double click (which leaves both selected): saved without an edit, its last empty line is
        // kept (written as ".").
        KORVEL_ACT(click(window, kFirstFileAside));
        KORVEL_ACT(m_x.expectName(window, "Stored | KoRvel - patch stamper | " + patchA));
        KORVEL_ACT(key(window, "alt+v"));
        QTRY_VERIFY_WITH_TIMEOUT(readBytes(patchA) != notesEndEmpty, kTimeout);
        QCOMPARE(readBytes(patchA), crlf({"[Header]", "[/Header]", "[Notes]", "My notes", ".", "[/Notes]", "[Tail]"}));
        QCOMPARE(readBytes(patchB), kPatchB);

        // Stamp appends the stored current message without the messages dialog ever opened.
        KORVEL_ACT(key(window, "alt+s"));
        KORVEL_ACT(m_x.expectName(window, "Stored | KoRvel - patch stamper | " + patchA + "*"));
        KORVEL_ACT(key(window, "alt+v"));
        const std::string stamped = crlf(
            {"[Header]", "[/Header]", "[Notes]", "My notes", ".", "stored line", "\xA9 stored", "[/Notes]", "[Tail]"});
        QTRY_COMPARE_WITH_TIMEOUT(readBytes(patchA), stamped, kTimeout);
        KORVEL_ACT(m_x.expectName(window, "Stored | KoRvel - patch stamper | " + patchA));

        // Edits to b.pch, then a click on a.pch: the question comes first. Esc keeps b.pch with
        // its edits; the next click answered with Enter saves them and moves on.
        KORVEL_ACT(key(window, "Down"));
        KORVEL_ACT(m_x.expectName(window, "Stored | KoRvel - patch stamper | " + patchB));
        KORVEL_ACT(click(window, kNotesBox));
        KORVEL_ACT(type(window, "unsaved"));
        KORVEL_ACT(m_x.expectName(window, "Stored | KoRvel - patch stamper | " + patchB + "*"));
        KORVEL_ACT(click(window, kFirstFile));
        QString question = waitForDialog("^KoRvel$");
        QVERIFY2(!question.isEmpty(), "no question before the edits would be lost");
        KORVEL_ACT(key(question, "Escape"));
        QVERIFY2(m_x.waitUntilGone("^KoRvel$"), "the question stayed after Esc");
        QCOMPARE(windowName(window), "Stored | KoRvel - patch stamper | " + patchB + "*");
        QCOMPARE(readBytes(patchB), kPatchB);
        KORVEL_ACT(click(window, kFirstFileAside));
        question = waitForDialog("^KoRvel$");
        QVERIFY2(!question.isEmpty(), "no question the second time");
        KORVEL_ACT(key(question, "Return"));
        KORVEL_ACT(m_x.expectName(window, "Stored | KoRvel - patch stamper | " + patchA));
        QCOMPARE(readBytes(patchB), kPatchB + crlf({"[Notes]", "unsaved", "[/Notes]"}));

        KORVEL_ACT(key(window, "ctrl+q"));
        QVERIFY2(m_korvel.waitForFinished(15000), "korvel did not end after Ctrl+Q");
        QCOMPARE(m_korvel.exitCode(), 0);
        QCOMPARE(readBytes(patchA), stamped);
    }

    // Three patches selected and Alt+S: one question, answered with Enter, then each is stamped with
    // the current message, a summary closes with Enter, and the fourth patch is untouched. (Skipping
    // patches already stamped is the widget tests' part.)
    void stampsThreeSelectedPatches()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = installWithStoredMessage(dir);
        const std::string patchB = crlf({"[Header]", "[/Header]", "[Notes]", "b", "[/Notes]"});
        writeBytes(dir.filePath("patches/a.pch"), kPatchA);
        writeBytes(dir.filePath("patches/b.pch"), patchB);
        writeBytes(dir.filePath("patches/c.pch"), kPatchB);
        writeBytes(dir.filePath("patches/d.pch"), kPatchB);
        start(program, dir.path());

        const QString window = waitForWindow("KoRvel - patch stamper");
        QVERIFY2(!window.isEmpty(), "the main window did not appear");
        KORVEL_ACT(click(window, kFirstFile));
        KORVEL_ACT(m_x.expectName(window, "Stored | KoRvel - patch stamper | " + dir.filePath("patches/a.pch")));
        for (const char *current : {"patches/b.pch", "patches/c.pch"}) {
            KORVEL_ACT(key(window, "shift+Down"));
            KORVEL_ACT(m_x.expectName(window, "Stored | KoRvel - patch stamper | " + dir.filePath(current)));
        }
        KORVEL_ACT(key(window, "alt+s"));
        const QString question = waitForDialog("^KoRvel$");
        QVERIFY2(!question.isEmpty(), "no question before stamping three patches");
        KORVEL_ACT(key(question, "Return"));

        const std::string stampedA = crlf({"[Header]", "Version=3.0", "[/Header]", "[ModuleDump]", "1 2 3 4",
            "[/ModuleDump]", "[Notes]", "first line", ".", "\xA9 someone", "stored line", "\xA9 stored", "[/Notes]",
            "[CableDump]", "1 0 2 1 3"});
        QTRY_COMPARE_WITH_TIMEOUT(readBytes(dir.filePath("patches/a.pch")), stampedA, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(readBytes(dir.filePath("patches/c.pch")),
            kPatchB + crlf({"[Notes]", "stored line", "\xA9 stored", "[/Notes]"}), kTimeout);
        QCOMPARE(readBytes(dir.filePath("patches/b.pch")),
            crlf({"[Header]", "[/Header]", "[Notes]", "b", "stored line", "\xA9 stored", "[/Notes]"}));
        QCOMPARE(readBytes(dir.filePath("patches/d.pch")), kPatchB);

        // The summary (a box of its own, not the question still going), closed with Enter; then the
        // window takes commands again.
        const QString summary = waitForDialog("^KoRvel$", {question});
        QVERIFY2(!summary.isEmpty(), "no summary after stamping three patches");
        KORVEL_ACT(key(summary, "Return"));
        QVERIFY2(m_x.waitUntilGone("^KoRvel$"), "the summary stayed");
        KORVEL_ACT(key(window, "ctrl+q"));
        QVERIFY2(m_korvel.waitForFinished(15000), "korvel did not end after Ctrl+Q");
        QCOMPARE(m_korvel.exitCode(), 0);
    }

    // A file manager's "Open with": the window starts in the patch's folder, whatever folder the
    // configuration file stored, with the patch chosen and its notes in the notes box.
    void startsWithThePatchGiven()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = install(dir);
        QVERIFY(QDir(dir.path()).mkpath("patches/deep"));
        const QString patch = dir.filePath("patches/deep/a.pch");
        writeBytes(patch, kPatchA);
        writeBytes(dir.filePath("patches/deep/b.pch"), kPatchB);
        writeBytes(dir.filePath("bin/korvel.INI"), crlf({"[Settings]", "PatchRoot=" + dir.path().toStdString()}));
        // Named relative to the folder korvel starts in, as a shell passes it.
        start(program, dir.filePath("patches"), {"deep/a.pch"});

        const QString window = waitForWindow("KoRvel - patch stamper");
        QVERIFY2(!window.isEmpty(), "the main window did not appear");
        KORVEL_ACT(m_x.expectName(window, " | KoRvel - patch stamper | " + patch));
        // The notes box holds the patch's notes: a line typed at their end is saved after them.
        KORVEL_ACT(click(window, kNotesBox));
        KORVEL_ACT(key(window, "ctrl+End"));
        KORVEL_ACT(key(window, "Return"));
        KORVEL_ACT(type(window, "opened"));
        KORVEL_ACT(key(window, "ctrl+s"));
        QTRY_COMPARE_WITH_TIMEOUT(readBytes(patch),
            crlf({"[Header]", "Version=3.0", "[/Header]", "[ModuleDump]", "1 2 3 4", "[/ModuleDump]", "[Notes]",
                "first line", ".", "\xA9 someone", "opened", "[/Notes]", "[CableDump]", "1 0 2 1 3"}),
            kTimeout);
        KORVEL_ACT(m_x.expectName(window, " | KoRvel - patch stamper | " + patch));
        KORVEL_ACT(key(window, "ctrl+q"));
        QVERIFY2(m_korvel.waitForFinished(15000), "korvel did not end after Ctrl+Q");
        QCOMPARE(m_korvel.exitCode(), 0);
        const std::string settings = readBytes(dir.filePath("bin/korvel.INI"));
        QVERIFY2(settings.find("PatchRoot=" + dir.filePath("patches/deep").toStdString() + "\r\n") != std::string::npos,
            settings.c_str());
    }

    // What korvel cannot do with its command line is explained in an error box; the window starts
    // all the same, in the folder of a patch that is gone.
    void badArgumentsAreExplained_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("caption"); // as a window that starts without a patch has, or one
                                              // that the browser moved to another folder
        QTest::newRow("an option") << QStringList{"--help"} << " | KoRvel - patch stamper | *.pch";
        QTest::newRow("two patches") << QStringList{"a.pch", "b.pch"} << " | KoRvel - patch stamper | *.pch";
        QTest::newRow("a patch that is gone") << QStringList{"patches/gone.pch"} << " | KoRvel - patch stamper | ";
    }

    void badArgumentsAreExplained()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, caption);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = install(dir);
        writeBytes(dir.filePath("a.pch"), kPatchB);
        start(program, dir.path(), args);

        const QString box = waitForDialog("^KoRvel$");
        QVERIFY2(!box.isEmpty(), "no error box");
        KORVEL_ACT(key(box, "Return"));
        QVERIFY2(m_x.waitUntilGone("^KoRvel$"), "the error box stayed");
        const QString window = waitForWindow("KoRvel - patch stamper");
        QVERIFY2(!window.isEmpty(), "the main window did not appear");
        QCOMPARE(windowName(window), caption);
        KORVEL_ACT(key(window, "ctrl+q"));
        QVERIFY2(m_korvel.waitForFinished(15000), "korvel did not end after Ctrl+Q");
        QCOMPARE(m_korvel.exitCode(), 0);
        // The browser was left where the patch's folder is, for a patch that is gone.
        const std::string settings = readBytes(dir.filePath("bin/korvel.INI"));
        const std::string root =
            args.first().startsWith("patches") ? dir.filePath("patches").toStdString() : dir.path().toStdString();
        QVERIFY2(settings.find("PatchRoot=" + root + "\r\n") != std::string::npos, settings.c_str());
    }

private:
    // A copy of the program of its own in dir/bin, so that its configuration file lands beside it,
    // and an empty dir/patches.
    QString install(const QTemporaryDir &dir)
    {
        const QString program = dir.filePath("bin/korvel");
        if (!QDir(dir.path()).mkdir("bin") || !QDir(dir.path()).mkdir("patches")
            || !QFile::copy(QStringLiteral(KORVEL_BIN), program))
            qFatal("cannot install korvel in %s", qPrintable(dir.path()));
        return program;
    }

    // An installed korvel whose configuration file browses dir/patches and holds one message,
    // "Stored" (current): "stored line", "© stored".
    QString installWithStoredMessage(const QTemporaryDir &dir)
    {
        const QString program = install(dir);
        writeBytes(dir.filePath("bin/korvel.INI"),
            crlf({"[Settings]", "PatchRoot=" + dir.filePath("patches").toStdString(), "NotesCount=1", "CurrentNotes=0",
                "[Notes0]", "Name=Stored", "Count=2", "L0=stored line", "L1=\xA9 stored"}));
        return program;
    }

    void start(const QString &program, const QString &workingDirectory, const QStringList &args = {},
        const QProcessEnvironment &environment = {})
    {
        // Unless the test gives its own, the folder korvel starts in is the home folder too, where it
        // browses when nothing is stored.
        QProcessEnvironment started = environment;
        if (started.isEmpty()) {
            started = m_x.environment();
            started.insert("HOME", workingDirectory);
        }
        m_korvel.setProcessEnvironment(started);
        m_korvel.setWorkingDirectory(workingDirectory);
        m_korvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_korvel.start(program, args);
        QVERIFY(m_korvel.waitForStarted());
    }

    QString windowName(const QString &window) { return m_x.windowName(window); }
    QString waitForWindow(const QString &name) { return m_x.waitForWindow(name); }
    QString waitForDialog(const QString &name, const QStringList &others = {})
    {
        return m_x.waitForDialog(name, others);
    }
    QString click(const QString &window, const QPoint &at) { return m_x.click(window, at); }
    QString key(const QString &window, const QString &keys) { return m_x.key(window, keys); }
    QString type(const QString &window, const QString &text) { return m_x.type(window, text); }

    testsupport::VirtualDisplay m_x;
    QProcess m_korvel;
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "TestEndToEnd.moc"
