// korvel-stamp: the command-line companion of KoRvel, for scripts and batch jobs.

#include "app/Globals.h"
#include "app/MessageLibrary.h"
#include "app/VersionStrings.h"
#include "patch/PatchFiles.h"
#include "platform/io/InOutError.h"
#include "platform/io/Windows1252.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Exit statuses after SIGHUP, SIGINT and SIGTERM are 128 and the signal's number, as a shell's are.
constexpr int kExitSignalBase = 128;
// The threads that read and prepare patches side by side.
constexpr std::size_t kWorkers = 4;

const char kHelp[] =
    "Usage: korvel-stamp show [--section NAME] PATCH\n"
    "       korvel-stamp write [--section NAME] PATCH\n"
    "       korvel-stamp list [--config FILE]\n"
    "       korvel-stamp stamp [--config FILE] [--message NAME] [--dry-run] PATCH|FOLDER...\n"
    "\n"
    "Reads or replaces one section of a Nord Modular patch file (*.pch), lists the message\n"
    "library of KoRvel, and stamps a message into the notes of many patches at once.\n"
    "\n"
    "  show    Writes the lines of the section to standard output, each followed by a\n"
    "          line feed, bytes unchanged. A patch without the section prints nothing.\n"
    "          A line of a patch ends at CR LF, at LF or at a lone CR; its text ends at\n"
    "          the first Ctrl-Z.\n"
    "  write   Replaces the section with the lines read from standard input (LF or CR LF\n"
    "          line ends; a final line end adds no empty line). Every section of that\n"
    "          name gets the new lines; a patch without one gets it appended, and a\n"
    "          missing patch is created holding the section alone. Every other byte of\n"
    "          the patch, line ends included, stays as it was; the section is written\n"
    "          with the patch's own line end (that of its first line; CR LF in a new\n"
    "          patch), and an empty line is stored as \".\". A line holding a CR or a\n"
    "          Ctrl-Z, or reading as the section's closing marker, is refused.\n"
    "  list    Prints the message library, one block a message: \"Message INDEX: NAME\"\n"
    "          (\"Message INDEX (current): NAME\" for the current message), then the\n"
    "          message's lines, each indented by four spaces; a blank line between blocks.\n"
    "  stamp   Appends the lines of a message to the Notes of each PATCH, as KoRvel's\n"
    "          \"Stamp patch\" then \"Save patch\" would (a patch without Notes gets the\n"
    "          section appended). A FOLDER is searched, with its subfolders, for \"*.pch\"\n"
    "          in any case; names beginning with \".\" and lists of patches (\".pchlist\")\n"
    "          are passed over. A patch reached twice is stamped once. A patch that fails\n"
    "          is named with its error and left unchanged, and the others go on. All\n"
    "          patches are flushed to disk before any of them is replaced, so a crash\n"
    "          leaves each patch complete, old or new. A patch that another program (or\n"
    "          another korvel-stamp) changes meanwhile is read again, so no stamp is lost.\n"
    "          Ctrl-C (SIGINT), SIGTERM or SIGHUP stops the run between patches: each\n"
    "          patch is left complete, old or new, no temporary file stays, and the\n"
    "          summary says how many were stamped. A progress bar is drawn on standard\n"
    "          error when it is a terminal; a summary line ends the output.\n"
    "\n"
    "Options:\n"
    "  --section NAME   the section to work on (default: Notes)\n"
    "  --config FILE    the configuration file holding the message library (default: the\n"
    "                   KoRvel window's own, korvel.INI; see \"Configuration file\" below)\n"
    "  --message NAME   the message to stamp, by its exact name (the first of that name);\n"
    "                   default: the library's current message\n"
    "  --dry-run        print the lines that would be appended and the patches that would\n"
    "                   get them, and write nothing\n"
    "  --help           show this help\n"
    "  --version        show the version strings of this executable, one KEY=VALUE a line\n"
    "\n"
    "Message lines and names are shown in UTF-8; the patches get the library's bytes.\n"
    "\n"
    "Errors name the file they are about: \"korvel-stamp: PATH: Disk full\".\n"
    "\n"
    "Exit status: 0 on success, 1 when the work failed (for stamp: when any patch failed,\n"
    "or the message is missing), 2 for a usage error, 129, 130 or 143 when SIGHUP, SIGINT\n"
    "or SIGTERM stopped the run.\n"
    "\n"
    "Configuration file:\n"
    "  korvel-stamp reads the message library of the KoRvel window, korvel.INI. Run\n"
    "  from a build folder or a portable copy, the two programs keep it beside them\n"
    "  (build/korvel.INI). Installed, they keep it in $XDG_CONFIG_HOME/korvel/\n"
    "  (~/.config/korvel/korvel.INI when XDG_CONFIG_HOME is unset), unless a\n"
    "  korvel.INI sits beside them, which makes the install portable.\n";

struct UsageError {
    std::string message;
};

// The signal that asked the run to stop, or 0.
std::atomic<int> stopSignal{0};

void onStopSignal(int signal)
{
    stopSignal = signal;
}

// SIGHUP, SIGINT and SIGTERM end the run between two patches, never in the middle of one.
void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGHUP, SIGINT, SIGTERM})
        ::sigaction(signal, &action, nullptr);
}

// A failure that names what it is about: "PATH: Disk full".
[[noreturn]] void raiseAbout(const std::string &subject, const std::exception &error)
{
    throw korvel::KorvelError(subject + ": " + error.what());
}

// A patch that must exist: a name that Windows refuses and that names nothing is invalid; any other
// name that cannot be looked at gets the reason it cannot.
void checkExistingPatch(const std::string &path)
{
    korvel::checkFileName(path);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        korvel::raiseInOutFromErrno(errno);
    if (!S_ISREG(st.st_mode))
        throw korvel::InOutError(korvel::kFileAccessDenied);
}

struct Command {
    std::string verb;
    std::string section = "Notes";
    std::string patch;
    std::string config;        // empty: the window's configuration file
    bool hasMessage = false;
    std::string message;       // UTF-8, as typed
    bool dryRun = false;
    std::vector<std::string> operands;
};

Command parseArguments(const std::vector<std::string> &args)
{
    Command command;
    if (args.empty())
        throw UsageError{"missing command"};
    command.verb = args[0];
    const bool onPatch = command.verb == "show" || command.verb == "write";
    const bool onLibrary = command.verb == "list" || command.verb == "stamp";
    if (!onPatch && !onLibrary)
        throw UsageError{"unknown command '" + command.verb + "'"};

    // "--name VALUE" or "--name=VALUE", only for the commands that take the option.
    std::size_t i = 1;
    auto valueOf = [&](const std::string &arg, const char *name, bool allowed, std::string &value) {
        const std::string option = name;
        if (arg != option && arg.rfind(option + "=", 0) != 0)
            return false;
        if (!allowed)
            throw UsageError{option + " does not go with '" + command.verb + "'"};
        if (arg == option) {
            if (i + 1 >= args.size())
                throw UsageError{option + " needs a value"};
            value = args[++i];
        } else {
            value = arg.substr(option.size() + 1);
        }
        if (value.empty() && option == "--config")
            throw UsageError{option + " needs a value"};
        return true;
    };

    bool optionsEnded = false;
    for (; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            command.operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (valueOf(arg, "--section", onPatch, command.section)
                   || valueOf(arg, "--config", onLibrary, command.config)) {
        } else if (valueOf(arg, "--message", command.verb == "stamp", command.message)) {
            command.hasMessage = true;
        } else if (arg == "--dry-run" && command.verb == "stamp") {
            command.dryRun = true;
        } else {
            throw UsageError{"unknown option '" + arg + "'"};
        }
    }
    if (onPatch) {
        if (command.section.empty() || command.section.find_first_of("\r\n\x1a") != std::string::npos)
            throw UsageError{"the section name must be a non-empty line"};
        if (command.operands.size() != 1)
            throw UsageError{command.operands.empty() ? "missing PATCH" : "only one PATCH is taken"};
        command.patch = command.operands[0];
    } else if (command.verb == "list") {
        if (!command.operands.empty())
            throw UsageError{"list takes no operands"};
    } else if (command.operands.empty()) {
        throw UsageError{"missing PATCH or FOLDER"};
    }
    return command;
}

void writeOut(const std::string &bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
        throw korvel::KorvelError("standard output: " + korvel::inOutMessage(korvel::inOutCodeFromErrno(errno)));
}

void flushOut()
{
    if (std::fflush(stdout) != 0)
        throw korvel::KorvelError("standard output: " + korvel::inOutMessage(korvel::inOutCodeFromErrno(errno)));
}

void show(const Command &command)
{
    korvel::LineList lines;
    try {
        checkExistingPatch(command.patch);
        korvel::TPatchFile(command.patch).ReadSection(command.section, &lines);
    } catch (const std::exception &error) {
        raiseAbout(command.patch, error);
    }
    std::string out;
    for (const auto &line : lines) {
        out += line;
        out += '\n';
        if (out.size() > (1 << 20)) {
            writeOut(out);
            out.clear();
        }
    }
    writeOut(out);
    flushOut();
}

korvel::LineList readStandardInput()
{
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw korvel::KorvelError("standard input: " + std::string(errno == EBADF ? "not open" : korvel::inOutMessage(korvel::inOutCodeFromErrno(errno))));
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    korvel::LineList lines;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\n', start);
        const bool ended = end != std::string::npos;
        if (!ended)
            end = data.size();
        std::size_t stop = end;
        if (ended && stop > start && data[stop - 1] == '\r')
            --stop;
        lines.emplace_back(data, start, stop - start);
        start = end + 1;
    }
    return lines;
}

void write(const Command &command)
{
    const korvel::LineList lines = readStandardInput();
    try {
        korvel::TPatchFile(command.patch).WriteSection(command.section, &lines);
    } catch (const std::exception &error) {
        raiseAbout(command.patch, error);
    }
}

// ---- The message library

// The configuration file of the KoRvel window, which is built and installed in the same folder as
// this program: the window's korvel.INI is found by the window's own rule.
std::string defaultConfigFile()
{
    const std::string self = korvel::executablePath();
    const auto slash = self.rfind('/');
    const std::string window = self.substr(0, slash == std::string::npos ? 0 : slash + 1) + "korvel";
    return korvel::configurationFileFor(window, korvel::userConfigFolder()).path;
}

korvel::MessageLibrary loadLibrary(const Command &command, std::string &configFile)
{
    configFile = command.config.empty() ? defaultConfigFile() : command.config;
    // Reading never fails on its own (a missing file is an empty library), but a library that is not
    // there is far more likely a wrong path than a wish to list nothing.
    if (!korvel::fileExists(configFile))
        throw korvel::KorvelError(configFile + ": " + korvel::inOutMessage(korvel::kFileNotFound));
    korvel::MessageLibrary library = korvel::LoadMessages(configFile);
    // What the read could not take as it stands is said once, before any work is done with it.
    if (library.Damaged)
        std::fprintf(stderr, "korvel-stamp: %s is damaged: a message count asks for more than the file holds; "
                             "only what it holds was read\n", configFile.c_str());
    for (const std::size_t i : library.LostCharacters)
        std::fprintf(stderr, "korvel-stamp: %s: message %zu (%s) holds characters that Windows-1252 cannot hold; "
                             "they read as \"?\"\n", configFile.c_str(), i,
                     korvel::windows1252ToUtf8(library.Names[i]).c_str());
    return library;
}

void list(const Command &command)
{
    std::string configFile;
    const korvel::MessageLibrary library = loadLibrary(command, configFile);
    std::string out;
    if (library.Names.empty())
        out = "No messages in " + configFile + "\n";
    for (std::size_t i = 0; i < library.Names.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += "Message " + std::to_string(i);
        if (static_cast<int>(i) == library.Current)
            out += " (current)";
        out += ": " + korvel::windows1252ToUtf8(library.Names[i]) + "\n";
        for (const auto &line : library.Notes.Items(i))
            out += "    " + korvel::windows1252ToUtf8(line) + "\n";
    }
    writeOut(out);
    flushOut();
}

// ---- Stamping

// What went wrong with one patch (or one folder), reported on standard error as it happens.
struct Failure {
    std::string path;
    std::string message;
};

// The patches to stamp, in the order given, each folder's in name order; each file once.
class PatchCollector {
public:
    std::vector<std::string> patches;
    std::vector<Failure> failures;

    void addOperand(const std::string &path)
    {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            walk(path);
        else
            addPatch(path);
    }

private:
    void addPatch(const std::string &path)
    {
        if (korvel::isPatchList(path)) {
            failures.push_back({path, "A list of patches, never stamped"});
            return;
        }
        // Files reached twice (by two operands, or by links) are stamped once. What cannot be
        // looked at is kept, to fail with its error when it is read.
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && !m_seen.insert({st.st_dev, st.st_ino}).second)
            return;
        patches.push_back(path);
    }

    void walk(const std::string &folder)
    {
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0 && !m_seenFolders.insert({st.st_dev, st.st_ino}).second)
            return;
        DIR *dir = ::opendir(folder.c_str());
        if (!dir) {
            failures.push_back({folder, korvel::inOutMessage(korvel::inOutCodeFromErrno(errno))});
            return;
        }
        std::vector<std::string> names;
        while (const dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        const std::string prefix = folder.back() == '/' ? folder : folder + "/";
        for (const auto &name : names) {
            const std::string path = prefix + name;
            // Folders are walked, links to folders are not (they could lead in circles); any other
            // entry named "*.pch" is a patch, a link that leads nowhere included (it fails).
            struct stat entry;
            if (::lstat(path.c_str(), &entry) != 0)
                continue;
            if (S_ISDIR(entry.st_mode))
                walk(path);
            else if (korvel::hasPatchExtension(name))
                addPatch(path);
        }
    }

    std::set<std::pair<dev_t, ino_t>> m_seen;
    std::set<std::pair<dev_t, ino_t>> m_seenFolders;
};

// A bar on standard error, redrawn when it changes, for terminals only.
class ProgressBar {
public:
    ProgressBar() : m_enabled(::isatty(STDERR_FILENO) == 1) {}

    void show(const char *phase, std::size_t done, std::size_t total)
    {
        if (!m_enabled || total == 0)
            return;
        constexpr std::size_t kWidth = 30;
        const std::size_t filled = done * kWidth / total;
        const std::size_t percent = done * 100 / total;
        if (phase == m_phase && percent == m_percent && done != total)
            return;
        m_phase = phase;
        m_percent = percent;
        std::fprintf(stderr, "\r%-9s [%s%s] %zu/%zu", phase, std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, '.').c_str(), done, total);
        std::fflush(stderr);
        m_drawn = true;
    }

    bool enabled() const { return m_enabled; }

    // Clears the bar so that a line can be written in its place.
    void clear()
    {
        if (!m_drawn)
            return;
        std::fputs("\r\033[K", stderr);
        m_drawn = false;
        m_phase = nullptr;
    }

private:
    bool m_enabled;
    bool m_drawn = false;
    const char *m_phase = nullptr;
    std::size_t m_percent = 0;
};

std::string plural(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " patch" : " patches");
}

// Stamps the patches; returns the exit status.
int stamp(const Command &command)
{
    std::string configFile;
    const korvel::MessageLibrary library = loadLibrary(command, configFile);
    std::size_t index = library.Names.size();
    if (command.hasMessage) {
        for (std::size_t i = 0; i < library.Names.size() && index == library.Names.size(); ++i) {
            if (korvel::windows1252ToUtf8(library.Names[i]) == command.message)
                index = i;
        }
        if (index == library.Names.size())
            throw korvel::KorvelError("no message named '" + command.message + "' in " + configFile
                                      + " (see 'korvel-stamp list')");
    } else {
        if (library.Current < 0 || static_cast<std::size_t>(library.Current) >= library.Names.size())
            throw korvel::KorvelError("no current message in " + configFile
                                      + "; pick one with --message NAME (see 'korvel-stamp list')");
        index = static_cast<std::size_t>(library.Current);
    }
    const korvel::LineList &lines = library.Notes.Items(index);
    const auto stampInto = [&lines](const korvel::LineList &notes) { return korvel::stampedNotes(notes, lines); };

    PatchCollector collector;
    for (const auto &operand : command.operands)
        collector.addOperand(operand);

    ProgressBar bar;
    std::size_t failed = 0;
    auto report = [&](const std::string &path, const std::string &message) {
        bar.clear();
        std::fprintf(stderr, "korvel-stamp: %s: %s\n", path.c_str(), message.c_str());
        ++failed;
    };
    for (const auto &failure : collector.failures)
        report(failure.path, failure.message);

    std::string out;
    if (command.dryRun) {
        // The lines as they land in a patch, an empty one stored as ".".
        out += "Message: " + korvel::windows1252ToUtf8(library.Names[index]) + "\n";
        out += "Lines to append to the Notes:\n";
        for (const auto &line : lines)
            out += "  | " + korvel::windows1252ToUtf8(line.empty() ? std::string(".") : line) + "\n";
        out += "Patches:\n";
    }

    // The patches are read and prepared by a few threads at once, each with a batch of its own
    // over a run of neighbouring patches: most of the time goes to waiting for the file system, and
    // that waiting overlaps. Results are kept by position and reported in the patches' order.
    const std::size_t total = collector.patches.size();
    std::vector<std::string> errors(total);
    std::vector<char> taken(total, 0);
    std::atomic<std::size_t> prepared{0};
    const std::size_t workers = std::min<std::size_t>(kWorkers, std::max<std::size_t>(1, total / 64));
    std::vector<std::unique_ptr<korvel::TPatchBatch>> batches;
    for (std::size_t w = 0; w < workers; ++w)
        batches.push_back(std::make_unique<korvel::TPatchBatch>("Notes"));
    auto work = [&](std::size_t w) {
        korvel::TPatchBatch &batch = *batches[w];
        for (std::size_t i = total * w / workers; i < total * (w + 1) / workers && stopSignal == 0; ++i) {
            const std::string &patch = collector.patches[i];
            taken[i] = 1;
            try {
                // The window only ever stamps a patch that exists: no patch is created here.
                checkExistingPatch(patch);
                if (command.dryRun) {
                    korvel::LineList notes;
                    korvel::TPatchFile(patch).ReadSection("Notes", &notes);
                    batch.Check(patch, stampInto(notes));
                } else {
                    batch.Prepare(patch, stampInto);
                }
            } catch (const std::exception &error) {
                errors[i] = error.what();
                if (errors[i].empty())
                    errors[i] = "failed";
            }
            ++prepared;
        }
    };
    {
        std::vector<std::thread> threads;
        for (std::size_t w = 1; w < workers; ++w)
            threads.emplace_back(work, w);
        std::thread watcher;
        std::atomic<bool> done{false};
        if (bar.enabled()) {
            watcher = std::thread([&] {
                while (!done) {
                    bar.show("Preparing", prepared, total);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
        }
        if (workers > 0)
            work(0);
        for (auto &thread : threads)
            thread.join();
        done = true;
        if (watcher.joinable())
            watcher.join();
    }
    bar.show("Preparing", prepared, total);
    std::size_t ready = 0;
    for (std::size_t i = 0; i < total; ++i) {
        if (!errors[i].empty())
            report(collector.patches[i], errors[i]);
        else if (taken[i])
            ++ready;
        if (command.dryRun && taken[i] && errors[i].empty())
            out += "  " + collector.patches[i] + "\n";
    }

    std::size_t stamped = ready;
    if (!command.dryRun) {
        // Every batch is on disk before it renames anything. A stop leaves the patches not yet
        // renamed as they were, and their temporary files go with their batch.
        stamped = 0;
        std::size_t saved = 0;
        for (auto &batch : batches) {
            const std::size_t before = saved;
            const std::size_t count = batch->Count();
            const auto failures = batch->Commit(
                [&](std::size_t done, std::size_t) {
                    saved = before + done;
                    bar.show("Saving", saved, ready);
                },
                [] { return stopSignal != 0; });
            saved = before + count;
            for (const auto &failure : failures)
                report(failure.FileName, failure.Message);
            stamped += batch->Committed();
        }
    }
    bar.clear();

    if (const int signal = stopSignal) {
        out += "Stopped by " + std::string(::strsignal(signal)) + ": " + (command.dryRun ? "would stamp " : "stamped ")
            + plural(stamped) + ", " + std::to_string(total - stamped) + " not stamped";
    } else {
        out += (command.dryRun ? "Would stamp " : "Stamped ") + plural(stamped);
    }
    if (failed > 0)
        out += ", " + std::to_string(failed) + " failed";
    out += "\n";
    writeOut(out);
    flushOut();
    if (const int signal = stopSignal)
        return kExitSignalBase + signal;
    return failed > 0 ? kExitFailure : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto &arg : args) {
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            std::printf("  This korvel-stamp uses %s\n", defaultConfigFile().c_str());
            return 0;
        }
        if (arg == "--version") {
            // The strings the About window shows, read from this executable's own version block.
            const korvel::VersionStrings strings = korvel::readOwnVersionStrings();
            for (std::size_t i = 0; i < strings.size(); ++i)
                std::printf("%s=%s\n", korvel::kVersionStringKeys[i], korvel::windows1252ToUtf8(strings[i]).c_str());
            return 0;
        }
    }
    Command command;
    try {
        command = parseArguments(args);
    } catch (const UsageError &error) {
        std::fprintf(stderr, "korvel-stamp: %s\nTry 'korvel-stamp --help' for more information.\n",
                     error.message.c_str());
        return kExitUsage;
    }
    catchStopSignals();
    try {
        if (command.verb == "show")
            show(command);
        else if (command.verb == "write")
            write(command);
        else if (command.verb == "list")
            list(command);
        else
            return stamp(command);
        // A single save is never cut short; a stop asked for meanwhile still ends the run so.
        if (const int signal = stopSignal)
            return kExitSignalBase + signal;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "korvel-stamp: %s\n", error.what());
        return kExitFailure;
    }
    return 0;
}
