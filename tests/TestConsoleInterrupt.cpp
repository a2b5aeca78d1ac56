// Ctrl-C in the console of a korvel-stamp.exe run, delivered as Windows delivers it: the console sends
// CTRL_C_EVENT to every process attached to it (GenerateConsoleCtrlEvent), and the run's
// SetConsoleCtrlHandler handler stops it between two patches. This suite gives itself a console of
// its own, starts korvel-stamp in it, presses Ctrl-C there once the run has stamped its first patch,
// and checks what the run leaves: every patch whole, old bytes or new, no temporary file, the
// summary, and a journal from which undo gives every patch its old bytes back.

#include "TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <memory>

using testsupport::crlf;
using testsupport::patchWithNotes;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// The suite's own handler: the Ctrl-C it sends reaches it as well, and must not end it.
BOOL WINAPI ignoreCtrlC(DWORD event)
{
    return event == CTRL_C_EVENT ? TRUE : FALSE;
}

// A handle that a child process inherits.
HANDLE inheritable(const QString &path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), access,
        FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The size of a file, read from its attributes: unlike an open for reading, that never stands in the
// way of a save that replaces the file meanwhile. -1 when there is none.
qint64 sizeOf(const QString &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), GetFileExInfoStandard, &data))
        return -1;
    return (qint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

QString patchCount(int n)
{
    return n == 1 ? QStringLiteral("1 patch") : QStringLiteral("%1 patches").arg(n);
}

const std::string kLibrary =
    crlf({"[Settings]", "NotesCount=1", "CurrentNotes=0", "[Notes0]", "Name=Short", "Count=1", "L0=short line"});

} // namespace

class TestConsoleInterrupt final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Wine gives a program started from a pipe a console that takes no control events
        // (GenerateConsoleCtrlEvent fails with ERROR_INVALID_ACCESS); a console made here takes
        // them, as every console on Windows does. The test log goes to a file (wine-run.sh).
        FreeConsole();
        QVERIFY2(AllocConsole(), qPrintable(QStringLiteral("AllocConsole: error %1").arg(GetLastError())));
        QVERIFY(SetConsoleCtrlHandler(ignoreCtrlC, TRUE));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void ctrlCStopsABatchBetweenPatches()
    {
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("bank")));
        constexpr int kPatches = 1500;
        const std::string bulk = crlf(std::vector<std::string>(2000, "1 2 3 4 5 6 7 8 9 10 11 12"));
        const std::string before = patchWithNotes({"own"}) + bulk;
        const std::string after = patchWithNotes({"own", "short line"}) + bulk;
        for (int i = 0; i < kPatches; ++i)
            writeBytes(patchPath(i), before);
        writeBytes(m_dir->filePath(QStringLiteral("lib.INI")), kLibrary);

        // korvel-stamp in this console, as a user's command prompt runs it: no process group of its
        // own, so that Ctrl-C reaches it. Its output goes to a file.
        const QString outPath = m_dir->filePath(QStringLiteral("out.txt"));
        const HANDLE out = inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
        const HANDLE in = inheritable(QStringLiteral("NUL"), GENERIC_READ, OPEN_EXISTING);
        QVERIFY(out != INVALID_HANDLE_VALUE && in != INVALID_HANDLE_VALUE);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = out;
        const QString program = QDir::toNativeSeparators(testsupport::stampBinary());
        std::wstring line =
            (QStringLiteral("\"%1\" stamp --config lib.INI --message Short bank").arg(program)).toStdWString();
        const std::wstring folder = QDir::toNativeSeparators(m_dir->path()).toStdWString();
        PROCESS_INFORMATION process{};
        const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
            nullptr, folder.c_str(), &startup, &process);
        CloseHandle(out);
        CloseHandle(in);
        QVERIFY2(started, qPrintable(QStringLiteral("CreateProcessW: error %1").arg(GetLastError())));
        CloseHandle(process.hThread);
        const auto closeProcess = qScopeGuard([&] {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hProcess);
        });

        // Ctrl-C once the first patch is stamped, while the run still has most of the batch before it.
        const auto running = [&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; };
        const qint64 stampedSize = qint64(after.size());
        QVERIFY(QTest::qWaitFor([&] { return !running() || sizeOf(patchPath(0)) == stampedSize; }, kRunMs));
        QVERIFY2(running(), "the run ended before Ctrl-C");
        QVERIFY2(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0),
            qPrintable(QStringLiteral("GenerateConsoleCtrlEvent: error %1").arg(GetLastError())));
        QCOMPARE(WaitForSingleObject(process.hProcess, kRunMs), DWORD(WAIT_OBJECT_0));
        DWORD status = 0;
        QVERIFY(GetExitCodeProcess(process.hProcess, &status));
        const QString summary = QString::fromStdString(readBytes(outPath));
        QVERIFY2(status == 130, qPrintable(QStringLiteral("exit status %1: %2").arg(status).arg(summary)));

        int stamped = 0;
        for (int i = 0; i < kPatches; ++i) {
            const std::string bytes = readBytes(patchPath(i));
            QVERIFY2(bytes == before || bytes == after, qPrintable(patchPath(i)));
            stamped += bytes == after;
        }
        QVERIFY2(stamped > 0 && stamped < kPatches, qPrintable(summary));
        QCOMPARE(testsupport::temporaryFiles(m_dir->filePath(QStringLiteral("bank"))), QStringList{});
        QCOMPARE(summary,
            QStringLiteral("Stopped by Interrupt: stamped %1, %2 not stamped\n")
                .arg(patchCount(stamped))
                .arg(kPatches - stamped));

        // The journal of the stopped run takes back what it did, and only that.
        const testsupport::RunResult undo = testsupport::run(testsupport::stampBinary(), {"undo"}, {}, m_dir->path());
        QCOMPARE(undo.err, std::string());
        QCOMPARE(undo.exitCode, 0);
        const QRegularExpression undone(QStringLiteral("^Run \\S+ \\([^)]*, stamp 'Short', %1\\)\nRestored %1\n$")
                                            .arg(QRegularExpression::escape(patchCount(stamped))));
        QVERIFY2(undone.match(QString::fromStdString(undo.out)).hasMatch(), undo.out.c_str());
        for (int i = 0; i < kPatches; ++i)
            QVERIFY2(readBytes(patchPath(i)) == before, qPrintable(patchPath(i)));
        QCOMPARE(testsupport::temporaryFiles(m_dir->filePath(QStringLiteral("bank"))), QStringList{});
    }

private:
    // Bounds a wait that fails; a run under Wine on a busy machine is slow.
    static constexpr int kRunMs = 300000;

    QString patchPath(int i) const
    {
        return m_dir->filePath(QStringLiteral("bank/p%1.pch").arg(i, 4, 10, QLatin1Char('0')));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestConsoleInterrupt)
#include "TestConsoleInterrupt.moc"
