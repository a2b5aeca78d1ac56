/*
 * Gives the test suites their shared fixtures: files written and read as raw bytes, patch texts in
 * several encodings, folders and files that refuse access, and programs started, fed and stopped.
 * The byte helpers are the base the others build on, so copyRealPatches() goes through readBytes()
 * and writeBytes(). Programs go through run(), which also serves the closed-input variant outside
 * Windows and the console events on Windows. State kept for the whole process sits in
 * function-local statics: the mount namespace of makeReadOnly() and the private folder behind
 * stampBinary().
 */
#include "TestSupport.h"

#include "core/io/Windows1252.h"
#include "core/patch/PatchFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#endif
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#endif

namespace testsupport {

// A file that cannot be opened gives a text naming its path, so a comparison with the expected
// bytes fails with that path in the log.
std::string readBytes(const QString &path)
{
    QFile file(path);
    // Opened without QIODevice::Text, so that Qt translates no line ends: tests that count CR and
    // LF need the stored bytes.
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable: " + path.toStdString() + ">";
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A file that cannot be opened ends the whole test program through qFatal(), not just the running
// case.
void writeBytes(const QString &path, const std::string &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

#ifdef __linux__
// A plain user loses the write bits by mode 0555. Root passes over mode bits, so there the folder
// is mounted over itself read-only.
bool makeReadOnly(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::geteuid() != 0)
        return ::chmod(path.constData(), 0555) == 0;
    // Done once per process, however many folders follow. Making every mount private keeps the
    // later bind mounts from spreading to the namespace this process came from.
    static const bool ownNamespace =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    // Two mount calls are needed: the kernel ignores the read-only flag while it makes a bind
    // mount and takes it on the remount.
    return ownNamespace && ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0
        && ::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Must run under the same user as makeReadOnly(), since the user decides which of the two ways is
// undone. MNT_DETACH takes the mount away even while something in it is still open.
void undoReadOnly(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::geteuid() != 0)
        ::chmod(path.constData(), 0755);
    else
        ::umount2(path.constData(), MNT_DETACH);
}
#else
bool makeReadOnly(const QString &)
{
    return false;
}

void undoReadOnly(const QString &)
{
}
#endif

// The last line gets its CR LF too: {"a", "b"} gives "a\r\nb\r\n", and an empty list gives an
// empty text.
std::string crlf(const std::vector<std::string> &lines)
{
    std::string text;
    for (const auto &line : lines)
        text += line + "\r\n";
    return text;
}

// Where two long texts part, with a little of each from there.
std::string patchWithNotes(const std::vector<std::string> &notes)
{
    std::vector<std::string> lines{"[Header]", "Version=3.0", "[/Header]", "[Notes]"};
    lines.insert(lines.end(), notes.begin(), notes.end());
    lines.insert(lines.end(), {"[/Notes]", "[ModuleDump]", "1 2 3"});
    return crlf(lines);
}

// Where one text is the start of the other, the place is the end of the shorter one and its
// excerpt is empty. For "abc" and "abd" it is byte 2, with "c" instead of "d".
QString firstDifference(const std::string &actual, const std::string &expected)
{
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    auto around = [at](const std::string &text) {
        // Percent encoding makes control bytes and line ends visible in the log, CR as %0D for
        // one.
        return QString::fromLatin1(QByteArray::fromStdString(text.substr(at, 24)).toPercentEncoding());
    };
    // Both excerpts go in through one arg() call. In two calls, a "[" in the first, encoded as
    // %5B, would be taken for the place marker %5 and filled with the second.
    return QStringLiteral("sizes %1 and %2 (expected); first difference at byte %3: \"%4\" instead of \"%5\"")
        .arg(actual.size())
        .arg(expected.size())
        .arg(at)
        .arg(around(actual), around(expected));
}

// Hidden and System are asked for so that dot files and special files are listed as well; without
// them a leftover could go unseen.
QStringList temporaryFiles(const QString &folder)
{
    QStringList found;
    for (const QString &name :
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (korvel::isTemporaryFileName(QFile::encodeName(name).toStdString()))
            found << name;
    }
    return found;
}

// Line ends are added before the encoding, so in UTF-16 they become two-byte units like the rest.
std::string encodedText(const std::vector<std::string> &lines, const std::string &encoding, const std::string &lineEnd)
{
    std::string text;
    for (const auto &line : lines)
        text += line + lineEnd;
    if (encoding == "Windows-1252")
        return korvel::utf8ToWindows1252(text);
    if (encoding == "UTF-8")
        return text;
    if (encoding == "UTF-8 with mark")
        return "\xEF\xBB\xBF" + text;
    const bool bigEndian = encoding == "UTF-16BE";
    // A misspelt name stops the program here instead of passing for little-endian UTF-16.
    if (!bigEndian && encoding != "UTF-16LE")
        qFatal("no such encoding: %s", encoding.c_str());
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // "A" (0x0041) becomes 00 41 in big-endian order and 41 00 in little-endian order. A character
    // beyond 0xFFFF comes as two units, each written the same way.
    for (const char16_t unit : QString::fromStdString(text).toStdU16String()) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

QString realPatchesDir()
{
    const QString dir = QStringLiteral(KORVEL_SHARED_DIR "/fixtures/real-patches");
    return QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
}

QStringList copyRealPatches(const QString &folder)
{
    const QString dir = realPatchesDir();
    QStringList names;
    // Making "bank/lf" makes "bank" on the way, so both targets exist before the first write.
    if (dir.isEmpty() || !QDir(folder).mkpath("bank/lf"))
        return names;
    for (const QString &file : QDir(dir).entryList({"*.pch", "*.Pch"}, QDir::Files, QDir::Name)) {
        std::string bytes = readBytes(QDir(dir).filePath(file));
        writeBytes(QDir(folder).filePath("bank/" + file), bytes);
        // Each round drops the CR of the first CR LF left and searches again from the start. CR CR
        // LF therefore shrinks to one LF, while a CR with no LF after it stays.
        for (std::size_t at; (at = bytes.find("\r\n")) != std::string::npos;)
            bytes.erase(at, 1);
        writeBytes(QDir(folder).filePath("bank/lf/" + file), bytes);
        names << "bank/" + file << "bank/lf/" + file;
    }
    return names;
}

namespace {

// A temporary folder that goes when the process that made it ends, and only then: a child forked
// from it may end through exit() as well, and must leave the folder to its parent.
class ProcessFolder final {
public:
    ProcessFolder()
        : m_dir(QDir::tempPath() + QStringLiteral("/korvel-stamp-XXXXXX"))
        , m_owner(::getpid())
    {
        // Otherwise the destructor of QTemporaryDir would delete the folder in a forked child as
        // well, past the check of the owner.
        m_dir.setAutoRemove(false);
    }
    ~ProcessFolder()
    {
        if (::getpid() == m_owner)
            m_dir.remove();
    }
    ProcessFolder(const ProcessFolder &) = delete;
    ProcessFolder &operator=(const ProcessFolder &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return QDir(m_dir.path()).canonicalPath(); }

private:
    QTemporaryDir m_dir;
    pid_t m_owner;
};

// The build's korvel-stamp, hard-linked (or else copied) into a folder of its own, under its own
// name: Windows starts a program by the name with ".exe".
QString privateStampBinary()
{
    QString built = QStringLiteral(KORVEL_STAMP_BIN);
    static ProcessFolder folder;
    QString program = folder.path() + QLatin1Char('/') + QFileInfo(built).fileName();
    // A hard link works only within one file system; elsewhere the copy takes over and is given
    // the owner's right to run it.
    if (folder.isValid()
        && (::link(QFile::encodeName(built).constData(), QFile::encodeName(program).constData()) == 0
            || (QFile::copy(built, program)
                && QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))))
        return program;
    // Unreadable, it cannot run from anywhere: the suites that need it say so.
    qWarning("cannot link or copy %s into %s", qPrintable(built), qPrintable(folder.path()));
    return built;
}

} // namespace

QString stampBinary()
{
    static const QString program = privateStampBinary();
    return program;
}

RunResult run(const QString &program, const QStringList &args, const std::string &input,
    const QString &workingDirectory, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, args);
    RunResult result;
    // A run that gives no exit status says why in the test's log: a program that did not start, or
    // one that crashed (on Windows the status tells how, e.g. 0xC0000005 or a loader's failure).
    if (!process.waitForStarted(30000)) {
        qWarning("%s did not start: %s", qPrintable(program), qPrintable(process.errorString()));
        return result;
    }
    process.write(input.data(), static_cast<qint64>(input.size()));
    // Closing the channel gives the program its end of input; one that reads to the end would
    // otherwise wait until the time limit.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (result.exitCode == -1)
        qWarning("%s ended without an exit status (%s, status 0x%x)", qPrintable(program),
            qPrintable(process.errorString()), static_cast<unsigned>(process.exitCode()));
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    result.out.assign(out.constData(), static_cast<std::size_t>(out.size()));
    result.err.assign(err.constData(), static_cast<std::size_t>(err.size()));
    return result;
}

RunResult runWithoutStandardInput(const QString &program, const QStringList &args, const QString &workingDirectory)
{
#ifdef _WIN32
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *arguments) { arguments->startupInfo->hStdInput = INVALID_HANDLE_VALUE; });
    process.start(program, args);
    RunResult result;
    if (!process.waitForStarted(30000) || !process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
#else
    // After -c and its command, sh takes the next argument as $0 and the rest as $@, so quoted
    // names with spaces stay whole. Through exec the program replaces the shell, and its exit
    // status is the one returned.
    return run(
        QStringLiteral("/bin/sh"), QStringList{"-c", "exec \"$0\" \"$@\" <&-", program} + args, {}, workingDirectory);
#endif
}

bool makeSymbolicLink(const QString &target, const QString &link)
{
#ifdef _WIN32
    // Resolved only to learn whether the target is a folder, which Windows wants to know when the
    // link is made; the link itself keeps the target as given.
    const QString resolved = QDir(QFileInfo(link).absolutePath()).filePath(target);
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (QFileInfo(resolved).isDir())
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    const std::wstring from = QDir::toNativeSeparators(link).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    // Wine says yes and makes nothing: the link counts once the file system shows it.
    CreateSymbolicLinkW(from.c_str(), to.c_str(), flags);
    const DWORD attributes = GetFileAttributesW(from.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    return QFile::link(target, link);
#endif
}

// The path must still be free: CREATE_NEW and mkfifo() both fail on an existing name, and
// isValid() is then false.
UnreadableFile::UnreadableFile(const QString &path)
{
#ifdef _WIN32
    const HANDLE handle = CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), GENERIC_READ, 0, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    m_valid = handle != INVALID_HANDLE_VALUE;
    // INVALID_HANDLE_VALUE is not null, so a failure is stored as null for the destructor's test.
    m_handle = m_valid ? handle : nullptr;
#else
    m_valid = ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
#endif
}

// Gives back the Windows handle alone; the file or pipe keeps its name in the folder.
UnreadableFile::~UnreadableFile()
{
#ifdef _WIN32
    if (m_handle)
        CloseHandle(m_handle);
#endif
}

void ownConsole([[maybe_unused]] QProcess &process)
{
#ifdef _WIN32
    // A console of its own, without a window, whatever this process has.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= CREATE_NO_WINDOW; });
#endif
}

bool underWine()
{
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and the one of Windows does not.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// The process must be running: processId() is 0 otherwise, and kill() with 0 signals the caller's
// own process group.
bool sendStop(const QProcess &process, Stop stop)
{
#ifdef _WIN32
    if (stop != Stop::CtrlC && stop != Stop::CtrlBreak)
        return false;
    const QString pid = QString::number(process.processId());
    const RunResult sent = run(QStringLiteral(KORVEL_CONSOLE_EVENT_BIN), {pid, stop == Stop::CtrlC ? "c" : "break"});
    if (sent.exitCode != 0)
        qWarning("%s", sent.err.c_str());
    return sent.exitCode == 0;
#else
    // Ctrl-Break would fall through to SIGINT here, but the next line refuses it before kill() is
    // reached.
    const int signal = stop == Stop::Terminate ? SIGTERM : stop == Stop::HangUp ? SIGHUP : SIGINT;
    return stop != Stop::CtrlBreak && ::kill(static_cast<pid_t>(process.processId()), signal) == 0;
#endif
}

} // namespace testsupport
