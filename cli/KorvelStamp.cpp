// korvel-stamp: the command-line companion of KoRvel, for scripts and batch jobs.

#include "KorvelStamp.h"

#include "cli/ProgressBar.h"
#include "core/config/MessageLibrary.h"
#include "core/files/PatchCollector.h"
#include "core/io/InOutError.h"
#include "core/io/Windows1252.h"
#include "core/patch/Journal.h"
#include "core/patch/JournalFolder.h"
#include "core/patch/PatchFile.h"
#include "core/patch/StampJob.h"
#include "core/patch/UndoJob.h"
#include "core/version/VersionStrings.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korvel {

namespace {

const char kHelp[] =
    "Usage: korvel-stamp show [--section NAME] PATCH\n"
    "       korvel-stamp write [--section NAME] PATCH\n"
    "       korvel-stamp list [--config FILE]\n"
    "       korvel-stamp stamp [--config FILE] [--message NAME] [--force] [--dry-run]\n"
    "                          [--keep-times] [--no-journal] PATCH|FOLDER...\n"
    "       korvel-stamp unstamp [--config FILE] [--message NAME] [--dry-run]\n"
    "                            [--keep-times] [--no-journal] PATCH|FOLDER...\n"
    "       korvel-stamp undo [--list] [--dry-run] [RUN]\n"
    "\n"
    "Reads or replaces one section of a Nord Modular patch file (*.pch), lists the message\n"
    "library of KoRvel, and stamps a message into the notes of many patches at once, or\n"
    "takes it back out.\n"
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
    "          A patch whose Notes already hold the message's lines as one block is\n"
    "          \"already stamped\" and left as it is (an empty message line matches an\n"
    "          empty line or \".\"), so running the same command again, or after a stop,\n"
    "          gives each patch one stamp; --force stamps it again. A message of no\n"
    "          lines stamps nothing.\n"
    "          Ctrl-C (SIGINT), SIGTERM or SIGHUP stops the run between patches: each\n"
    "          patch is left complete, old or new, no temporary file stays, and the\n"
    "          summary says how many were stamped. A progress bar is drawn on standard\n"
    "          error when it is a terminal; a summary line ends the output.\n"
    "  unstamp Takes a stamp back: removes the message's lines from the Notes of each\n"
    "          PATCH that holds them as one block (the last such block; an empty\n"
    "          message line matches an empty line or \".\"), and counts the patches\n"
    "          without the stamp, which are left as they are. Stamping a patch and then\n"
    "          unstamping it gives the bytes that saving its own notes would give; a\n"
    "          patch that had no Notes keeps an empty Notes section. Folders, failures,\n"
    "          crash safety, stops, the progress bar and the summary are as for stamp.\n"
    "  undo    Takes the last run of stamp or unstamp that is not undone yet (or the\n"
    "          RUN named) back: every patch it changed gets back its exact old bytes\n"
    "          and its modification time from before the run, through the same\n"
    "          crash-safe, locked saves. A patch changed since the run (its size, time\n"
    "          or content differ from what the run left) is named and left as it is; one\n"
    "          that already holds its old content is skipped. --list shows each run:\n"
    "          its name (the RUN to give), time, command, patch count and message, and\n"
    "          whether it was stopped or undone. Stops, the progress bar, the summary and\n"
    "          the exit status are as for stamp.\n"
    "\n"
    "Journal:\n"
    "  Each stamp and unstamp run (and each stamping of several patches in the\n"
    "  window) keeps a journal of what its saves replaced in every patch, and the\n"
    "  new content's size, time and hash; it is on disk before the first patch is\n"
    "  replaced, so after a crash undo still finds every patch that changed. It is\n"
    "  kept beside the configuration file (korvel-journal/), or, when that is in\n"
    "  ~/.config/korvel, in $XDG_STATE_HOME/korvel/journal/ (~/.local/state/...).\n"
    "  The journals of the last 20 runs are kept, at most 64 MiB in all.\n"
    "\n"
    "Options:\n"
    "  --section NAME   the section to work on (default: Notes)\n"
    "  --config FILE    the configuration file holding the message library (default: the\n"
    "                   KoRvel window's own, korvel.INI; see \"Configuration file\" below)\n"
    "  --message NAME   the message to stamp or unstamp, by its exact name (the first of\n"
    "                   that name); default: the library's current message\n"
    "  --force          stamp patches that are already stamped, too\n"
    "  --dry-run        print the lines that would be appended (or removed), the patches\n"
    "                   that would be changed and those that would be skipped, and write\n"
    "                   nothing; with undo: the patches that would be restored\n"
    "  --keep-times     give each changed patch its old modification time\n"
    "  --no-journal     keep no journal of this run (it cannot be undone then)\n"
    "  --list           with undo: list the runs in the journal, oldest first\n"
    "  --help           show this help\n"
    "  --version        show the version strings of this executable, one KEY=VALUE a line\n"
    "\n"
    "Message lines and names are shown in UTF-8; the patches get the library's bytes.\n"
    "\n"
    "Errors name the file they are about: \"korvel-stamp: PATH: Disk full\".\n"
    "\n"
    "Exit status: 0 on success, 1 when the work failed (for stamp, unstamp and undo: when\n"
    "any patch failed, or the message or the run is missing), 2 for a usage error, 129,\n"
    "130 or 143 when SIGHUP, SIGINT or SIGTERM stopped the run.\n"
    "\n"
    "Configuration file:\n"
    "  korvel-stamp reads the message library of the KoRvel window, korvel.INI. Run\n"
    "  from a build folder or a portable copy, the two programs keep it beside them\n"
    "  (build/korvel.INI). Installed, they keep it in $XDG_CONFIG_HOME/korvel/\n"
    "  (~/.config/korvel/korvel.INI when XDG_CONFIG_HOME is unset), unless a\n"
    "  korvel.INI sits beside them, which makes the install portable.\n";

// A failure that names what it is about: "PATH: Disk full".
[[noreturn]] void raiseAbout(const std::string &subject, const std::exception &error)
{
    throw KorvelError(subject + ": " + error.what());
}

// The lines of a text: LF or CR LF line ends; a final line end adds no empty line.
LineList splitLines(const std::string &data)
{
    LineList lines;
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

std::string plural(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " patch" : " patches");
}

} // namespace

KorvelStamp::KorvelStamp(Environment environment)
    : m_env(std::move(environment))
{
}

const char *KorvelStamp::helpText()
{
    return kHelp;
}

int KorvelStamp::stopSignal() const
{
    return m_env.stopSignal ? m_env.stopSignal->load() : 0;
}

void KorvelStamp::printError(const std::string &message)
{
    std::fprintf(m_env.err, "korvel-stamp: %s\n", message.c_str());
}

void KorvelStamp::writeOut(const std::string &bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_env.out) != bytes.size())
        throw KorvelError("standard output: " + inOutMessage(inOutCodeFromErrno(errno)));
}

void KorvelStamp::flushOut()
{
    if (std::fflush(m_env.out) != 0)
        throw KorvelError("standard output: " + inOutMessage(inOutCodeFromErrno(errno)));
}

int KorvelStamp::run(const std::vector<std::string> &args)
{
    for (const auto &arg : args) {
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, m_env.out);
            std::fprintf(m_env.out, "  This korvel-stamp uses %s\n", m_env.configFile.c_str());
            if (!m_env.journalFolder.empty())
                std::fprintf(m_env.out, "  and keeps its journals in %s\n", m_env.journalFolder.c_str());
            std::fflush(m_env.out);
            return kExitSuccess;
        }
        if (arg == "--version") {
            printVersion();
            return kExitSuccess;
        }
    }
    Arguments command;
    try {
        command = parseArguments(args);
    } catch (const UsageError &error) {
        std::fprintf(m_env.err, "korvel-stamp: %s\nTry 'korvel-stamp --help' for more information.\n", error.what());
        return kExitUsage;
    }
    try {
        if (command.verb == "show")
            show(command);
        else if (command.verb == "write")
            write(command);
        else if (command.verb == "list")
            list(command);
        else if (command.verb == "undo")
            return undo(command);
        else
            return stampPatches(command);
        // A single save is never cut short; a stop asked for meanwhile still ends the run so.
        if (const int signal = stopSignal())
            return kExitSignalBase + signal;
    } catch (const std::exception &error) {
        printError(error.what());
        return kExitFailure;
    }
    return kExitSuccess;
}

// The strings the About window shows, read from this executable's own version block.
void KorvelStamp::printVersion()
{
    const VersionStrings strings = readOwnVersionStrings();
    for (std::size_t i = 0; i < strings.size(); ++i)
        std::fprintf(m_env.out, "%s=%s\n", kVersionStringKeys[i], windows1252ToUtf8(strings[i]).c_str());
    std::fflush(m_env.out);
}

void KorvelStamp::show(const Arguments &command)
{
    LineList lines;
    try {
        checkExistingPatch(command.patch);
        TPatchFile(command.patch).ReadSection(command.section, &lines);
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

std::string KorvelStamp::readInput()
{
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_env.in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw KorvelError("standard input: "
                + std::string(errno == EBADF ? "not open" : inOutMessage(inOutCodeFromErrno(errno))));
        }
        if (n == 0)
            return data;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

void KorvelStamp::write(const Arguments &command)
{
    const LineList lines = splitLines(readInput());
    try {
        TPatchFile(command.patch).WriteSection(command.section, &lines);
    } catch (const std::exception &error) {
        raiseAbout(command.patch, error);
    }
}

MessageLibrary KorvelStamp::loadLibrary(const Arguments &command, std::string &configFile)
{
    configFile = command.config.empty() ? m_env.configFile : command.config;
    // Reading never fails on its own (a missing file is an empty library), but a library that is not
    // there is far more likely a wrong path than a wish to list nothing.
    if (!fileExists(configFile))
        throw KorvelError(configFile + ": " + inOutMessage(kFileNotFound));
    MessageLibrary library = LoadMessages(configFile);
    // What the read could not take as it stands is said once, before any work is done with it.
    if (library.Damaged)
        std::fprintf(m_env.err,
            "korvel-stamp: %s is damaged: a message count asks for more than the file holds; "
            "only what it holds was read\n",
            configFile.c_str());
    for (const std::size_t i : library.LostCharacters)
        std::fprintf(m_env.err,
            "korvel-stamp: %s: message %zu (%s) holds characters that Windows-1252 cannot hold; "
            "they read as \"?\"\n",
            configFile.c_str(), i, windows1252ToUtf8(library.Names[i]).c_str());
    return library;
}

void KorvelStamp::list(const Arguments &command)
{
    std::string configFile;
    const MessageLibrary library = loadLibrary(command, configFile);
    std::string out;
    if (library.Names.empty())
        out = "No messages in " + configFile + "\n";
    for (std::size_t i = 0; i < library.Names.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += "Message " + std::to_string(i);
        if (static_cast<int>(i) == library.Current)
            out += " (current)";
        out += ": " + windows1252ToUtf8(library.Names[i]) + "\n";
        for (const auto &line : library.Notes.Items(i))
            out += "    " + windows1252ToUtf8(line) + "\n";
    }
    writeOut(out);
    flushOut();
}

int KorvelStamp::stampPatches(const Arguments &command)
{
    const bool unstamp = command.verb == "unstamp";
    std::string configFile;
    const MessageLibrary library = loadLibrary(command, configFile);
    std::size_t index = library.Names.size();
    if (command.hasMessage) {
        for (std::size_t i = 0; i < library.Names.size() && index == library.Names.size(); ++i) {
            if (windows1252ToUtf8(library.Names[i]) == command.message)
                index = i;
        }
        if (index == library.Names.size())
            throw KorvelError(
                "no message named '" + command.message + "' in " + configFile + " (see 'korvel-stamp list')");
    } else {
        if (library.Current < 0 || static_cast<std::size_t>(library.Current) >= library.Names.size())
            throw KorvelError(
                "no current message in " + configFile + "; pick one with --message NAME (see 'korvel-stamp list')");
        index = static_cast<std::size_t>(library.Current);
    }
    const LineList &lines = library.Notes.Items(index);
    if (lines.empty()) {
        writeOut("The message " + windows1252ToUtf8(library.Names[index]) + " has no lines: nothing to " + command.verb
            + "\n");
        flushOut();
        return kExitSuccess;
    }

    PatchCollector collector;
    for (const auto &operand : command.operands)
        collector.add(operand);

    ProgressBar bar(m_env.err, m_env.progressBar);
    std::size_t failed = 0;
    auto report = [&](const std::string &path, const std::string &message) {
        bar.clear();
        printError(path + ": " + message);
        ++failed;
    };
    for (const auto &failure : collector.failures())
        report(failure.path, failure.message);

    std::string out;
    if (command.dryRun) {
        // The lines as they stand in a patch, an empty one stored as ".".
        out += "Message: " + windows1252ToUtf8(library.Names[index]) + "\n";
        out += unstamp ? "Lines to remove from the Notes:\n" : "Lines to append to the Notes:\n";
        for (const auto &line : lines)
            out += "  | " + windows1252ToUtf8(line.empty() ? std::string(".") : line) + "\n";
        out += "Patches:\n";
    }

    // A dry run writes nothing, a journal neither.
    std::unique_ptr<Journal> journal;
    if (!command.dryRun && !command.noJournal && !m_env.journalFolder.empty())
        journal = std::make_unique<Journal>(m_env.journalFolder,
            JournalRecord::RunStart{{}, "korvel-stamp", command.verb, library.Names[index], command.keepTimes});

    StampJob job(lines, collector.patches());
    job.setAction(unstamp ? StampJob::Action::Unstamp : StampJob::Action::Stamp);
    job.setDryRun(command.dryRun);
    job.setForce(command.force);
    job.setJournal(journal.get());
    job.setKeepTimes(command.keepTimes);
    job.setStopTest([this] { return stopSignal() != 0; });
    job.setFailureReport(report);
    job.setProgress([&bar](StampJob::Phase phase, std::size_t done, std::size_t total) {
        bar.show(phase == StampJob::Phase::Preparing ? "Preparing" : "Saving", done, total);
    });
    job.run();
    bar.clear();
    if (journal) {
        try {
            journal->finish(job.changed(), stopSignal() != 0);
        } catch (const std::exception &error) {
            printError(error.what()); // every patch's record is on disk: the end only says how it went
            ++failed;
        }
    }
    // Those left as they were: already stamped, or (unstamping) without the stamp.
    const char *skippedWhy = unstamp ? " without the stamp" : " already stamped";
    if (command.dryRun) {
        for (const auto &patch : job.preparedPatches())
            out += "  " + patch + "\n";
        const auto skipped = job.skippedPatches();
        if (!skipped.empty())
            out += unstamp ? "Without the stamp:\n" : "Already stamped:\n";
        for (const auto &patch : skipped)
            out += "  " + patch + "\n";
    }

    const std::size_t changed = job.changed();
    const std::string done = unstamp ? "unstamped" : "stamped";
    if (const int signal = stopSignal()) {
        out += "Stopped by " + std::string(::strsignal(signal)) + ": "
            + (command.dryRun ? "would " + command.verb : done) + " " + plural(changed) + ", "
            + std::to_string(job.total() - changed - job.skipped()) + " not " + done;
    } else {
        out += (command.dryRun ? "Would " + command.verb : (unstamp ? "Unstamped" : "Stamped")) + " " + plural(changed);
    }
    if (job.skipped() > 0)
        out += ", " + std::to_string(job.skipped()) + skippedWhy;
    if (failed > 0)
        out += ", " + std::to_string(failed) + " failed";
    out += "\n";
    writeOut(out);
    flushOut();
    if (const int signal = stopSignal())
        return kExitSignalBase + signal;
    return failed > 0 ? kExitFailure : kExitSuccess;
}

} // namespace korvel

namespace korvel {

namespace {

// "stamp", or "stamp (window)" for a run of the KoRvel window.
std::string commandOf(const JournalRun &run)
{
    return run.start().action + (run.start().program == "korvel" ? " (window)" : "");
}

// How a run ended and what became of it since, as --list shows it after the message.
std::string stateOf(const JournalRun &run)
{
    std::string state;
    if (run.start().keepTimes)
        state += ", times kept";
    if (!run.end())
        state += ", did not end";
    else if (run.end()->stopped)
        state += ", stopped";
    if (run.undone())
        state += ", undone";
    else if (!run.undos().empty())
        state += ", undone in part";
    return state;
}

} // namespace

void KorvelStamp::listRuns()
{
    const auto runs = JournalFolder(m_env.journalFolder).runs();
    std::string out;
    if (runs.empty())
        out = "No runs in " + m_env.journalFolder + "\n";
    for (const auto &run : runs) {
        out += run.id() + "  " + run.startedAt() + "  " + commandOf(run) + "  " + plural(run.patchCount()) + "  '"
            + windows1252ToUtf8(run.start().message) + "'" + stateOf(run) + "\n";
    }
    writeOut(out);
    flushOut();
}

int KorvelStamp::undo(const Arguments &command)
{
    if (m_env.journalFolder.empty())
        throw KorvelError("no journal folder");
    if (command.listRuns) {
        listRuns();
        return kExitSuccess;
    }
    // The run named, or the last one not undone yet.
    std::optional<JournalRun> chosen;
    for (auto &run : JournalFolder(m_env.journalFolder).runs()) {
        if (command.operands.empty() ? !run.undone() : run.id() == command.operands[0])
            chosen = std::move(run);
    }
    if (!chosen && !command.operands.empty())
        throw KorvelError(
            "no run '" + command.operands[0] + "' in " + m_env.journalFolder + " (see 'korvel-stamp undo --list')");
    if (!chosen)
        throw KorvelError("nothing to undo in " + m_env.journalFolder + " (see 'korvel-stamp undo --list')");

    ProgressBar bar(m_env.err, m_env.progressBar);
    UndoJob job(std::move(*chosen));
    job.setDryRun(command.dryRun);
    job.setStopTest([this] { return stopSignal() != 0; });
    job.setFailureReport([&](const std::string &path, const std::string &message) {
        bar.clear();
        printError(path + ": " + message);
    });
    job.setProgress([&bar](UndoJob::Phase phase, std::size_t done, std::size_t total) {
        bar.show(phase == UndoJob::Phase::Preparing ? "Checking" : "Restoring", done, total);
    });
    const JournalRun &run = job.journalRun();
    std::string out = "Run " + run.id() + " (" + run.startedAt() + ", " + commandOf(run) + " '"
        + windows1252ToUtf8(run.start().message) + "', " + plural(run.patchCount()) + ")\n";
    int status = kExitSuccess;
    try {
        job.run();
    } catch (const std::exception &error) {
        printError(error.what()); // the patches are restored; only the journal does not say so
        status = kExitFailure;
    }
    bar.clear();
    if (command.dryRun) {
        out += "Would restore:\n";
        for (const auto &patch : job.patches(UndoJob::Outcome::Restored))
            out += "  " + patch + "\n";
    }
    const std::size_t restored = job.restored();
    const std::size_t notTaken = job.total() - restored - job.unchanged() - job.failed();
    if (const int signal = stopSignal())
        out += "Stopped by " + std::string(::strsignal(signal)) + ": restored " + plural(restored) + ", "
            + std::to_string(notTaken) + " not restored";
    else
        out += (command.dryRun ? "Would restore " : "Restored ") + plural(restored);
    if (job.unchanged() > 0)
        out += ", " + std::to_string(job.unchanged()) + " already as before the run";
    if (job.failed() > 0)
        out += ", " + std::to_string(job.failed()) + " failed";
    writeOut(out + "\n");
    flushOut();
    if (const int signal = stopSignal())
        return kExitSignalBase + signal;
    return job.failed() > 0 ? kExitFailure : status;
}

} // namespace korvel
