// The real korvel in a real X server, driven as a user would drive it: mouse and keyboard through
// xdotool, then the patch's bytes checked.

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using testsupport::crlf;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// Designed places in the main window, in window coordinates: the first row of the file list and the
// middle of the notes box.
const QPoint kFirstFile(172 + 30, 27 + 23 + 7);
const QPoint kNotesBox(169 + 3 + 184 + 3 + 60, 120);
// In the messages dialog: the Add button and the middle of the message's lines.
const QPoint kAddMessage(193 + 12, 1 + 12);
const QPoint kMessageLines(150, 120);

const std::string kPatchA = crlf({"[Header]", "Version=3.0", "[/Header]", "[ModuleDump]", "1 2 3 4",
                                  "[/ModuleDump]", "[Notes]", "first line", "", "\xA9 someone", "[/Notes]",
                                  "[CableDump]", "1 0 2 1 3"});
const std::string kPatchB = crlf({"[Header]", "[/Header]"});

} // namespace

class TestEndToEnd final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_xvfb = QStandardPaths::findExecutable("Xvfb");
        m_xdotool = QStandardPaths::findExecutable("xdotool");
        if (m_xvfb.isEmpty() || m_xdotool.isEmpty())
            QSKIP("Xvfb and xdotool are needed (tools/install-deps.sh --tests installs them)");
        for (int display = 90; display < 140 && m_display.isEmpty(); ++display) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))
                || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
                continue;
            m_server.start(m_xvfb, {QStringLiteral(":%1").arg(display), "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
            if (!m_server.waitForStarted(10000))
                QSKIP("Xvfb does not start");
            QElapsedTimer waited;
            waited.start();
            while (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) && waited.elapsed() < 15000
                   && m_server.state() == QProcess::Running)
                QThread::msleep(50);
            if (m_server.state() == QProcess::Running)
                m_display = QStringLiteral(":%1").arg(display);
        }
        QVERIFY2(!m_display.isEmpty(), "no free X display for Xvfb");
    }

    // A failed check must not leave the program running.
    void cleanup()
    {
        if (m_korvel.state() != QProcess::NotRunning) {
            m_korvel.kill();
            m_korvel.waitForFinished(5000);
        }
    }

    void cleanupTestCase()
    {
        if (m_server.state() == QProcess::Running) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    void selectEditSaveAndExit()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = install(dir);
        const QString patchA = dir.filePath("patches/a.pch");
        // The configuration file names a recording editor, as a user's earlier run would have.
        const QString editor = dir.filePath("bin/editor.sh");
        writeBytes(editor, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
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

        click(window, kFirstFile);
        QVERIFY2(waitForName(window, " | KoRvel - patch stamper | " + patchA), qPrintable(windowName(window)));

        // A new message with a "©" line, taken over with Close and stamped into the notes.
        xdotool({"key", "--clearmodifiers", "alt+m"});
        const QString messages = waitForWindow("Edit messages");
        QVERIFY2(!messages.isEmpty(), "the messages dialog did not appear");
        click(messages, kAddMessage);
        const QString naming = waitForWindow("New copyrights stamp");
        QVERIFY2(!naming.isEmpty(), "the name dialog did not appear");
        xdotool({"windowfocus", "--sync", naming});
        xdotool({"type", "--delay", "20", "Mine"});
        xdotool({"key", "--clearmodifiers", "Return"});
        QVERIFY2(waitForName(window, "Mine | KoRvel - patch stamper | " + patchA), qPrintable(windowName(window)));
        click(messages, kMessageLines);
        xdotool({"type", "--delay", "20", "© 2026 e2e"});
        xdotool({"key", "--clearmodifiers", "alt+c"});
        QTRY_VERIFY_WITH_TIMEOUT(xdotool({"search", "--onlyvisible", "--name", "Edit messages"}).isEmpty(), 10000);
        xdotool({"windowfocus", "--sync", window});
        xdotool({"key", "--clearmodifiers", "alt+s"});

        click(window, kNotesBox);
        xdotool({"key", "--clearmodifiers", "ctrl+End"});
        xdotool({"key", "--clearmodifiers", "Return"});
        xdotool({"type", "--delay", "20", "typed in the real window"});
        xdotool({"key", "--clearmodifiers", "alt+v"});
        // The save is done once the patch holds the new line.
        QTRY_VERIFY_WITH_TIMEOUT(readBytes(patchA).find("typed in the real window") != std::string::npos, 10000);

        // Alt+E hands the current patch to the editor.
        xdotool({"key", "--clearmodifiers", "alt+e"});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(editor + ".args"), 10000);
        QCOMPARE(readBytes(editor + ".args"), patchA.toStdString() + "\n");

        xdotool({"key", "--clearmodifiers", "alt+x"});
        QVERIFY2(korvel.waitForFinished(15000), "korvel did not end after Exit");
        QCOMPARE(korvel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvel.exitCode(), 0);

        // Only the notes changed: the empty line is stored as ".", the rest byte for byte.
        QCOMPARE(readBytes(patchA),
                 crlf({"[Header]", "Version=3.0", "[/Header]", "[ModuleDump]", "1 2 3 4", "[/ModuleDump]",
                       "[Notes]", "first line", ".", "\xA9 someone", "\xA9 2026 e2e", "typed in the real window", "[/Notes]",
                       "[CableDump]", "1 0 2 1 3"}));
        QCOMPARE(readBytes(dir.filePath("patches/b.pch")), kPatchB);
        // The end of the run wrote the settings back, the editor's path among them.
        const std::string settings = readBytes(dir.filePath("bin/korvel.INI"));
        QVERIFY2(settings.find("ModularExe=" + editor.toStdString() + "\r\n") != std::string::npos, settings.c_str());
        QVERIFY2(settings.find("PatchRoot=") != std::string::npos, settings.c_str());
        // and the message library, its line as the byte 0xA9.
        QVERIFY2(settings.find(crlf({"[Notes0]", "Name=Mine", "Count=1", "L0=\xA9 2026 e2e"})) != std::string::npos,
                 settings.c_str());
        QVERIFY2(settings.find("NotesCount=1\r\n") != std::string::npos, settings.c_str());
        QCOMPARE(QDir(dir.filePath("patches")).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"a.pch", "b.pch"}));
    }

    // What the user does in a second run: the stored current message is stamped from the start,
    // Save never writes several patches or an unedited patch's lines otherwise than read, and edits
    // are not lost to a click on another patch.
    void restartStampsTheStoredMessageAndLosesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = install(dir);
        const QString patches = dir.filePath("patches");
        writeBytes(dir.filePath("bin/korvel.INI"),
                   crlf({"[Settings]", "PatchRoot=" + patches.toStdString(), "NotesCount=1", "CurrentNotes=0",
                         "[Notes0]", "Name=Stored", "Count=2", "L0=stored line", "L1=\xA9 stored"}));
        const QString patchA = dir.filePath("patches/a.pch"), patchB = dir.filePath("patches/b.pch");
        const std::string notesEndEmpty = crlf({"[Header]", "[/Header]", "[Notes]", "My notes", "", "[/Notes]", "[Tail]"});
        writeBytes(patchA, notesEndEmpty);
        writeBytes(patchB, kPatchB);
        start(program, dir.path());

        const QString window = waitForWindow("KoRvel - patch stamper");
        QVERIFY2(!window.isEmpty(), "the main window did not appear");
        QVERIFY2(waitForName(window, "Stored | KoRvel - patch stamper | "), qPrintable(windowName(window)));

        // Two patches selected: the notes box is empty and Alt+V writes neither.
        click(window, kFirstFile);
        QVERIFY2(waitForName(window, "Stored | KoRvel - patch stamper | " + patchA), qPrintable(windowName(window)));
        xdotool({"key", "--clearmodifiers", "shift+Down"});
        xdotool({"key", "--clearmodifiers", "alt+v"});
        xdotool({"key", "--clearmodifiers", "ctrl+s"});

        // One patch again: saved without an edit, its last empty line is kept (written as ".").
        click(window, kFirstFile);
        xdotool({"key", "--clearmodifiers", "alt+v"});
        QTRY_VERIFY_WITH_TIMEOUT(readBytes(patchA) != notesEndEmpty, 10000);
        QCOMPARE(readBytes(patchA), crlf({"[Header]", "[/Header]", "[Notes]", "My notes", ".", "[/Notes]", "[Tail]"}));
        QCOMPARE(readBytes(patchB), kPatchB);

        // Stamp appends the stored current message without the messages dialog ever opened.
        xdotool({"key", "--clearmodifiers", "alt+s"});
        xdotool({"key", "--clearmodifiers", "alt+v"});
        const std::string stamped = crlf({"[Header]", "[/Header]", "[Notes]", "My notes", ".", "stored line",
                                          "\xA9 stored", "[/Notes]", "[Tail]"});
        QTRY_COMPARE_WITH_TIMEOUT(readBytes(patchA), stamped, 10000);

        // Edits to b.pch, then a click on a.pch: the question comes first. Esc keeps b.pch with
        // its edits; the next click answered with Enter saves them and moves on.
        xdotool({"key", "--clearmodifiers", "Down"});
        QVERIFY2(waitForName(window, "Stored | KoRvel - patch stamper | " + patchB), qPrintable(windowName(window)));
        click(window, kNotesBox);
        xdotool({"type", "--delay", "20", "unsaved"});
        QVERIFY2(waitForName(window, "Stored | KoRvel - patch stamper | " + patchB + "*"), qPrintable(windowName(window)));
        click(window, kFirstFile);
        QString question = waitForWindow("^KoRvel$");
        QVERIFY2(!question.isEmpty(), "no question before the edits would be lost");
        xdotool({"key", "--clearmodifiers", "Escape"});
        QTRY_VERIFY_WITH_TIMEOUT(xdotool({"search", "--onlyvisible", "--name", "^KoRvel$"}).isEmpty(), 10000);
        QCOMPARE(windowName(window), "Stored | KoRvel - patch stamper | " + patchB + "*");
        QCOMPARE(readBytes(patchB), kPatchB);
        click(window, kFirstFile);
        question = waitForWindow("^KoRvel$");
        QVERIFY2(!question.isEmpty(), "no question the second time");
        xdotool({"key", "--clearmodifiers", "Return"});
        QVERIFY2(waitForName(window, "Stored | KoRvel - patch stamper | " + patchA), qPrintable(windowName(window)));
        QCOMPARE(readBytes(patchB), kPatchB + crlf({"[Notes]", "unsaved", "[/Notes]"}));

        xdotool({"windowfocus", "--sync", window});
        xdotool({"key", "--clearmodifiers", "ctrl+q"});
        QVERIFY2(m_korvel.waitForFinished(15000), "korvel did not end after Ctrl+Q");
        QCOMPARE(m_korvel.exitCode(), 0);
        QCOMPARE(readBytes(patchA), stamped);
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

    void start(const QString &program, const QString &workingDirectory)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", m_display);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        m_korvel.setProcessEnvironment(environment);
        m_korvel.setWorkingDirectory(workingDirectory);
        m_korvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_korvel.start(program, {});
        QVERIFY(m_korvel.waitForStarted());
    }

    QString xdotool(const QStringList &args)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", m_display);
        process.setProcessEnvironment(environment);
        process.start(m_xdotool, args);
        process.waitForFinished(20000);
        QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        while (out.endsWith('\n'))
            out.chop(1);
        return out;
    }

    QString windowName(const QString &window) { return xdotool({"getwindowname", window}); }

    QString waitForWindow(const QString &name)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000) {
            const QStringList found = xdotool({"search", "--onlyvisible", "--name", name}).split('\n', Qt::SkipEmptyParts);
            if (!found.isEmpty()) {
                QThread::msleep(300); // a window just mapped may not take input yet
                return found.last();
            }
            QThread::msleep(100);
        }
        return {};
    }

    bool waitForName(const QString &window, const QString &name)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            if (windowName(window) == name)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    void click(const QString &window, const QPoint &at)
    {
        xdotool({"windowfocus", "--sync", window});
        xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y())});
        xdotool({"click", "1"});
        QThread::msleep(200);
    }

    QString m_xvfb;
    QString m_xdotool;
    QString m_display;
    QProcess m_server;
    QProcess m_korvel;
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "TestEndToEnd.moc"
