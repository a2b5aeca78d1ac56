// korvel-stamp: the command-line companion of KoRvel, for scripts and batch jobs.

#include "KorvelStamp.h"

#include "cli/ProgressBar.h"
#include "core/config/MessageLibrary.h"
#include "core/files/PatchCollector.h"
#include "core/io/InOutError.h"
#include "core/io/Windows1252.h"
#include "core/patch/PatchFile.h"
#include "core/patch/StampJob.h"
#include "core/version/VersionStrings.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korvel {

namespace {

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
    static const std::string text = stampHelpText();
    return text.c_str();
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
            std::fputs(helpText(), m_env.out);
            std::fprintf(m_env.out, "  This korvel-stamp uses %s\n", m_env.configFile.c_str());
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
        const int status = (this->*command.command->run)(command);
        if (status != kExitSuccess)
            return status;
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

int KorvelStamp::show(const Arguments &command)
{
    const std::string &patch = command.operands[0];
    LineList lines;
    try {
        checkExistingPatch(patch);
        TPatchFile(patch).ReadSection(command.value("--section", "Notes"), &lines);
    } catch (const std::exception &error) {
        raiseAbout(patch, error);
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
    return kExitSuccess;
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

int KorvelStamp::write(const Arguments &command)
{
    const std::string &patch = command.operands[0];
    const LineList lines = splitLines(readInput());
    try {
        TPatchFile(patch).WriteSection(command.value("--section", "Notes"), &lines);
    } catch (const std::exception &error) {
        raiseAbout(patch, error);
    }
    return kExitSuccess;
}

MessageLibrary KorvelStamp::loadLibrary(const Arguments &command, std::string &configFile)
{
    configFile = command.value("--config", m_env.configFile);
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

int KorvelStamp::list(const Arguments &command)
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
    return kExitSuccess;
}

int KorvelStamp::stampPatches(const Arguments &command)
{
    const bool unstamp = command.verb == "unstamp";
    const bool dryRun = command.has("--dry-run");
    std::string configFile;
    const MessageLibrary library = loadLibrary(command, configFile);
    std::size_t index = library.Names.size();
    if (command.has("--message")) {
        const std::string name = command.value("--message");
        for (std::size_t i = 0; i < library.Names.size() && index == library.Names.size(); ++i) {
            if (windows1252ToUtf8(library.Names[i]) == name)
                index = i;
        }
        if (index == library.Names.size())
            throw KorvelError("no message named '" + name + "' in " + configFile + " (see 'korvel-stamp list')");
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
    if (dryRun) {
        // The lines as they stand in a patch, an empty one stored as ".".
        out += "Message: " + windows1252ToUtf8(library.Names[index]) + "\n";
        out += unstamp ? "Lines to remove from the Notes:\n" : "Lines to append to the Notes:\n";
        for (const auto &line : lines)
            out += "  | " + windows1252ToUtf8(line.empty() ? std::string(".") : line) + "\n";
        out += "Patches:\n";
    }

    StampJob job(lines, collector.patches());
    job.setAction(unstamp ? StampJob::Action::Unstamp : StampJob::Action::Stamp);
    job.setDryRun(dryRun);
    job.setForce(command.has("--force"));
    job.setStopTest([this] { return stopSignal() != 0; });
    job.setFailureReport(report);
    job.setProgress([&bar](StampJob::Phase phase, std::size_t done, std::size_t total) {
        bar.show(phase == StampJob::Phase::Preparing ? "Preparing" : "Saving", done, total);
    });
    job.run();
    bar.clear();
    // Those left as they were: already stamped, or (unstamping) without the stamp.
    const char *skippedWhy = unstamp ? " without the stamp" : " already stamped";
    if (dryRun) {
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
        out += "Stopped by " + std::string(::strsignal(signal)) + ": " + (dryRun ? "would " + command.verb : done) + " "
            + plural(changed) + ", " + std::to_string(job.total() - changed - job.skipped()) + " not " + done;
    } else {
        out += (dryRun ? "Would " + command.verb : (unstamp ? "Unstamped" : "Stamped")) + " " + plural(changed);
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
