#pragma once

#include <string>
#include <string_view>
#include <vector>

// Starting a program from one command line, the way a Windows program does it: the line names the
// program and carries its arguments, and the program runs on its own, never waited for.
namespace korvel {

// What a start reports. Every value of 32 or more means the program was started; the failures are the
// Windows codes that a Windows program expects to see.
enum StartResult : int {
    kStartOutOfResources = 0, // the system could not make a new process (memory, process limit)
    kStartFileNotFound = 2,
    kStartPathNotFound = 3,
    kStartAccessDenied = 5, // not executable, a folder, or a folder on the way not searchable
    kStartBadFormat = 11, // not a program the system can run (no Wine for a Windows program)
    kStartSucceeded = 33,
};

// Splits the arguments of a command line (the text after the program's name) by the rules of the
// Microsoft C runtime: blanks and tabs separate arguments outside double quotes; a double quote opens
// or closes a quoted part, and inside one a doubled double quote stands for one double quote;
// backslashes are plain characters except in front of a double quote, where each pair gives one
// backslash and a remaining odd one makes the double quote a plain character.
std::vector<std::string> splitArguments(std::string_view arguments);

// `argument` written so that it reads back between double quotes as itself: every double quote and
// every run of backslashes in front of one (or in front of the closing quote) escaped.
std::string escapeForQuotes(std::string_view argument);

// `argument` as one argument of a command line: unchanged when it holds no blank, tab or double quote
// and is not empty, otherwise between double quotes and escaped. splitArguments() gives it back whole.
std::string quoteArgument(std::string_view argument);

// A command line's program, found as Windows finds it, and its arguments.
struct ResolvedCommand {
    bool found = false;
    int failure = kStartFileNotFound; // when not found: the code the start reports
    std::string program; // the file to run: a name with a "/" as written, a bare name from PATH
    std::vector<std::string> arguments;
};

// Finds the program of a command line. A program name in double quotes ends at the closing quote. An
// unquoted one may hold blanks: it is tried up to each blank in turn, shortest first, and the first
// part that names an existing file other than a folder is the program (the whole line is the last
// try). A name without a "/" is looked for in the folders of PATH only, never in the current folder.
// A line that is empty or begins with a blank names no program. The rest of the line is split by
// splitArguments().
ResolvedCommand resolveCommandLine(std::string_view commandLine);

// Whether a file begins with "MZ", the mark of a Windows executable.
bool isWindowsExecutable(const std::string &path);

// What a start that failed with kStartBadFormat adds to its sentence: on a system that runs Windows
// programs through Wine, " (a Windows program needs Wine)"; nothing on Windows.
extern const char *const kBadFormatHint;

// Whether WinExec() starts this program through Wine: a Windows executable on a system that is not
// Windows (StarterPosix.cpp); never on Windows itself (StarterWindows.cpp).
bool startsThroughWine(const std::string &program);

// The Windows form of an absolute path as Wine shows the root folder, on drive Z:
// "/home/me/a b.pch" gives "Z:\home\me\a b.pch".
std::string windowsPathForm(const std::string &absolutePath);

// The place of an executable file `name` in the folders of PATH, or an empty string.
std::string findOnPath(const std::string &name);

// Starts the file argv[0] (a path, never looked for on PATH) with the arguments argv as a process of
// its own in a session of its own, and returns once it runs or has failed to start: it is never waited
// for and leaves no zombie behind. No shell is involved; standard input is /dev/null and no other
// descriptor of this process reaches the program.
int startDetached(const std::vector<std::string> &argv);

// Starts a command line (see resolveCommandLine()). A Windows executable is started through the
// `wine` found on PATH, and each of its arguments that names an existing file by an absolute path is
// given in its Windows form, so that the program can open it; without Wine the start fails with
// kStartBadFormat. The line ends at its first NUL byte, as a C string would. Returns a StartResult.
int WinExec(const std::string &commandLine);

} // namespace korvel
