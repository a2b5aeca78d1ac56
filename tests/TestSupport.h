#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// Skips a case whose fixture needs what Windows has not: mode bits beyond read-only, symbolic
// links made by a plain user, POSIX programs (sh, sleep) or names that Windows refuses. `why` says
// which, in the test log of a Windows build.
#ifdef _WIN32
#define KORVEL_POSIX_FIXTURE(why) QSKIP(why)
#else
#define KORVEL_POSIX_FIXTURE(why) static_cast<void>(0)
#endif

// Small helpers shared by the test suites.
namespace testsupport {

// Whether files have POSIX mode bits; a Windows file has the read-only attribute alone.
#ifdef _WIN32
constexpr bool kModeBits = false;
#else
constexpr bool kModeBits = true;
#endif

// A file time as the file system keeps it: to the nanosecond on Linux, in the 100 ns steps of a
// FILETIME on Windows.
#ifdef _WIN32
constexpr long kFileTimeStepNs = 100;
#else
constexpr long kFileTimeStepNs = 1;
#endif
constexpr long storedNanoseconds(long nanoseconds)
{
    return nanoseconds / kFileTimeStepNs * kFileTimeStepNs;
}

std::string readBytes(const QString &path);
void writeBytes(const QString &path, const std::string &bytes);

// The lines joined, each followed by CR LF.
std::string crlf(const std::vector<std::string> &lines);

// A small patch (CR LF) whose Notes hold these lines, between a header and a module dump.
std::string patchWithNotes(const std::vector<std::string> &notes);

// Where two long texts part, with a little of each from there.
QString firstDifference(const std::string &actual, const std::string &expected);

// Makes a folder refuse writes, also for root (which ignores permission bits): its mode for a plain
// user, a read-only bind mount in a mount namespace of this process alone for root. Returns false
// where that is not possible (and on Windows). undoReadOnly() gives the folder its writes back.
bool makeReadOnly(const QString &folder);
void undoReadOnly(const QString &folder);

// The temporary files of saves in a folder, sorted.
QStringList temporaryFiles(const QString &folder);
// The lines, given in UTF-8, as a user's editor saves them: each followed by `lineEnd`, in the
// encoding named "Windows-1252", "UTF-8", "UTF-8 with mark", "UTF-16LE" or "UTF-16BE" (the UTF-16
// ones with their mark).
std::string encodedText(
    const std::vector<std::string> &lines, const std::string &encoding, const std::string &lineEnd = "\r\n");

// The folder of real patches beside the project, or an empty string when this clone has none.
QString realPatchesDir();

// Copies every real patch into `folder`/bank as it comes and into `folder`/bank/lf with LF line ends;
// returns their paths relative to `folder` ("bank/x.pch", "bank/lf/x.pch"), or none when this clone
// has no real patches.
QStringList copyRealPatches(const QString &folder);

// The real korvel-stamp of this build, as a program of this test process's own: on the first call it is
// linked into a temporary folder of its own, which goes when the process ends. Its configuration
// file (korvel.INI) and its journals (korvel-journal) are then that folder's, never those beside the
// build's korvel-stamp, which suites run at the same time would share with each other and with the
// developer's own runs.
QString stampBinary();

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program with arguments and standard input, waiting for it to end.
RunResult run(const QString &program, const QStringList &args, const std::string &input = {},
    const QString &workingDirectory = {},
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// Runs a program without any standard input (descriptor 0 closed; on Windows no handle at all),
// waiting for it to end.
RunResult runWithoutStandardInput(const QString &program, const QStringList &args, const QString &workingDirectory);

// Makes `link` a symbolic link to `target` (a relative target from the link's folder), as a user may
// keep one among patches. Linux always can; Windows only for a user allowed to (developer mode, an
// administrator), and Wine never: false there, so that a case can go on without the link.
bool makeSymbolicLink(const QString &target, const QString &link);
#ifdef _WIN32
constexpr bool kSymbolicLinksOptional = true;
#else
constexpr bool kSymbolicLinksOptional = false;
#endif

// A file in a patch's place that exists but cannot be read, while this object lives: a named pipe
// on Linux (opened without waiting for a writer, it reads as an error); on Windows a file that this
// process holds open without sharing it, as another program may.
class UnreadableFile final {
public:
    explicit UnreadableFile(const QString &path);
    ~UnreadableFile();
    UnreadableFile(const UnreadableFile &) = delete;
    UnreadableFile &operator=(const UnreadableFile &) = delete;
    bool isValid() const { return m_valid; }

private:
    bool m_valid = false;
    void *m_handle = nullptr;
};

// How a user stops a running program: a signal on Linux; on Windows, where signals do not pass
// between processes, the console events Ctrl-C and Ctrl-Break. A Windows program to be stopped
// needs a console of its own, which ownConsole gives it before it starts (nothing on Linux).
enum class Stop { CtrlC, CtrlBreak, Terminate, HangUp };
// Whether this is a Windows program running under Wine, which lacks a little of what Windows does.
bool underWine();
void ownConsole(QProcess &process);
bool sendStop(const QProcess &process, Stop stop);

} // namespace testsupport
