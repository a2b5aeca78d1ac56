#pragma once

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

} // namespace testsupport
