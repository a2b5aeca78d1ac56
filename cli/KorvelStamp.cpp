// korvel-stamp: the command-line companion of KoRvel, for scripts and batch jobs.

#include "KorvelStamp.h"

#include "cli/CommandTable.h"
#include "cli/JsonReport.h"
#include "cli/PrintableText.h"
#include "cli/ProgressBar.h"
#include "core/config/MessageLibrary.h"
#include "core/files/PatchCollector.h"
#include "core/io/InOutError.h"
#include "core/io/Windows1252.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalFolder.h"
#include "core/journal/UndoJob.h"
#include "core/patch/PatchFile.h"
#include "core/session/RunSummary.h"
#include "core/stamp/MessageTemplate.h"
#include "core/stamp/StampJob.h"
#include "core/version/VersionStrings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <variant>

namespace korvel {

namespace {

// A failure that names what it is about: "PATH: Disk full".
[[noreturn]] void raiseAbout(const std::string &subject, const std::exception &error)
{
    throw KorvelError(subject + ": " + error.what());
}

// Failures of korvel-stamp's own standard streams, which are about no patch.
constexpr std::string_view kStandardInput = "standard input:";
constexpr std::string_view kStandardOutput = "standard output:";

bool isAboutStandardStream(const KorvelError &error)
{
    const std::string_view message = error.what();
    return message.starts_with(kStandardInput) || message.starts_with(kStandardOutput);
}

// Runs work on one patch; a failure comes out naming the patch, except one of korvel-stamp's own
// standard streams, which is about no patch and keeps its text.
template<typename Work> void aboutPatch(const std::string &patch, Work &&work)
{
    try {
        std::forward<Work>(work)();
    } catch (const KorvelError &error) {
        if (isAboutStandardStream(error))
            throw;
        raiseAbout(patch, error);
    } catch (const std::exception &error) {
        raiseAbout(patch, error);
    }
}

// "1 stamp, 2 blank lines": what a repair takes out of a patch and gives back.
std::string repairDetail(const StampJob::RepairCounts &counts)
{
    return std::to_string(counts.stamps) + (counts.stamps == 1 ? " stamp, " : " stamps, ")
        + std::to_string(counts.blankLines) + (counts.blankLines == 1 ? " blank line" : " blank lines");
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
    std::fprintf(m_env.err, "korvel-stamp: %s\n", printableText(message).c_str());
}

void KorvelStamp::writeOut(const std::string &bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_env.out) != bytes.size())
        throw KorvelError("standard output: " + errnoMessage(errno));
}

void KorvelStamp::flushOut()
{
    if (std::fflush(m_env.out) != 0)
        throw KorvelError("standard output: " + errnoMessage(errno));
}

int KorvelStamp::run(const std::vector<std::string> &args)
{
    try {
        return runCommand(args);
    } catch (const std::exception &error) {
        reportFailure(error);
    }
    return kExitFailure;
}

void KorvelStamp::reportFailure(const std::exception &error) noexcept
{
    try {
        printError(failureMessage(error));
    } catch (...) {
        // No memory left for the message's text: a text that takes none.
        std::fprintf(m_env.err, "korvel-stamp: %s\n", failureText(error));
    }
}

int KorvelStamp::runCommand(const std::vector<std::string> &args)
{
    for (const auto &arg : args) {
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            std::fputs(helpText(), m_env.out);
            std::fprintf(m_env.out, "  This korvel-stamp uses %s\n", m_env.configFile.c_str());
            if (!m_env.journalFolder.empty())
                std::fprintf(m_env.out, "  and keeps its journals in %s\n", m_env.journalFolder.c_str());
            std::fputs(stampExamplesText().c_str(), m_env.out);
            std::fflush(m_env.out);
            return kExitSuccess;
        }
        if (arg == "--version") {
            printVersion();
            return kExitSuccess;
        }
    }
    CommandLine command;
    try {
        command = parseCommandLine(args);
    } catch (const UsageError &error) {
        std::fprintf(m_env.err, "korvel-stamp: %s\nTry 'korvel-stamp --help' for more information.\n",
            printableText(error.what()).c_str());
        return kExitUsage;
    }
    try {
        const int status = runOptions(command);
        if (status != kExitSuccess)
            return status;
        // A single save is never cut short; a stop asked for meanwhile still ends the run so.
        if (const int signal = stopSignal())
            return kExitSignalBase + signal;
    } catch (const UsageError &error) {
        // Found once the command runs (SOURCE_DATE_EPOCH): one line, without the help's pointer.
        printError(error.what());
        return kExitUsage;
    } catch (const std::exception &error) {
        reportFailure(error);
        return kExitFailure;
    }
    return kExitSuccess;
}

int KorvelStamp::runOptions(const CommandLine &command)
{
    struct Run {
        KorvelStamp &stamp;
        int operator()(const ShowOptions &options) const { return stamp.show(options); }
        int operator()(const WriteOptions &options) const { return stamp.write(options); }
        int operator()(const ListOptions &options) const { return stamp.list(options); }
        int operator()(const StampOptions &options) const { return stamp.stamp(options); }
        int operator()(const UnstampOptions &options) const { return stamp.unstamp(options); }
        int operator()(const RepairOptions &options) const { return stamp.repair(options); }
        int operator()(const CheckOptions &options) const { return stamp.check(options); }
        int operator()(const UndoOptions &options) const { return stamp.undo(options); }
        int operator()(const CatalogueOptions &options) const { return stamp.catalogue(options); }
        int operator()(const NoticesOptions &options) const { return stamp.notices(options); }
        int operator()(const ReplaceOptions &options) const { return stamp.replace(options); }
    };
    return std::visit(Run{*this}, command);
}

// The strings the About window shows, read from this executable's own version block.
void KorvelStamp::printVersion()
{
    const VersionStrings strings = readOwnVersionStrings();
    for (std::size_t i = 0; i < strings.size(); ++i)
        std::fprintf(m_env.out, "%s=%s\n", kVersionStringKeys[i], windows1252ToUtf8(strings[i]).c_str());
    std::fflush(m_env.out);
}

int KorvelStamp::show(const ShowOptions &options)
{
    const std::string &patch = options.patch;
    const std::string &section = options.section;
    const bool notes = isNotesSectionName(section);
    // A name that no patch could have says so; a patch that is not there is a mistyped name.
    aboutPatch(patch, [&] { checkFileName(patch); });
    if (!operandsExist({patch}))
        return kExitUsage;
    std::optional<NotesForm> form;
    aboutPatch(patch, [&] {
        checkExistingPatch(patch);
        if (notes)
            form = TPatchFile(patch).ReadForm();
    });
    // Notes kept as keys are read whole (at most kMaxSectionBytes), as is every section for JSON.
    if (options.json || form == NotesForm::Keys) {
        LineList lines;
        std::vector<std::string> problems;
        aboutPatch(patch, [&] {
            if (notes)
                form = TPatchFile(patch).ReadNotes(&lines, &problems);
            else
                TPatchFile(patch).ReadSection(section, &lines);
        });
        if (options.json) {
            writeOut(showJson(patch, section, lines, form, problems));
        } else {
            for (const auto &problem : problems)
                printError(patch + ": " += problem);
            std::string out;
            for (const auto &line : lines) {
                out += line;
                out += '\n';
            }
            writeOut(out);
        }
        flushOut();
        return kExitSuccess;
    }
    // The section goes out as it is read, in pieces: a section of any size takes little memory.
    std::string out;
    const auto emit = [&](std::string_view part, bool ended) {
        out += part;
        if (ended)
            out += '\n';
        if (out.size() >= kLinePieceSize) {
            writeOut(out);
            out.clear();
        }
    };
    aboutPatch(patch, [&] {
        checkExistingPatch(patch);
        TPatchFile(patch).StreamSection(section, emit);
    });
    writeOut(out);
    flushOut();
    return kExitSuccess;
}

std::size_t KorvelStamp::readInput(char *buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(m_env.in, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw KorvelError(std::string(kStandardInput) + " "
                + std::string(errno == EBADF ? "not open" : inOutMessage(inOutCodeFromErrno(errno))));
    }
}

// The lines stream from standard input into the patch: a section of any size takes little memory.
int KorvelStamp::write(const WriteOptions &options)
{
    const std::string &patch = options.patch;
    // Told before anything is opened, which could otherwise take a closed standard input's number.
    if (::fcntl(m_env.in, F_GETFD) < 0)
        throw KorvelError(std::string(kStandardInput) + " not open");
    aboutPatch(patch, [&] {
        TPatchFile(patch).WriteSectionFrom(
            options.section, [this](char *buffer, std::size_t size) { return readInput(buffer, size); });
    });
    return kExitSuccess;
}

MessageLibrary KorvelStamp::loadLibrary(const std::optional<std::string> &config, std::string &configFile)
{
    configFile = config.value_or(m_env.configFile);
    // Reading never fails on its own (a missing file is an empty library), but a library that is not
    // there is far more likely a wrong path than a wish to list nothing.
    if (!fileExists(configFile))
        throw KorvelError(configFile + ": " + inOutMessage(kFileNotFound));
    MessageLibrary library = LoadMessages(configFile);
    if (library.ReadError != 0)
        throw KorvelError(configFile + ": cannot be read: "
            + (library.ReadError == EFBIG ? std::string("1 GiB or more, no configuration file")
                                          : errnoMessage(library.ReadError)));
    // What the read could not take as it stands is said once, before any work is done with it.
    if (library.Damaged)
        printError(
            configFile + " is damaged: a message count asks for more than the file holds; only what it holds was read");
    for (const std::size_t i : library.LostCharacters)
        printError(configFile + ": message " + std::to_string(i) + " (" + windows1252ToUtf8(library.Names[i])
            + ") holds characters that Windows-1252 cannot hold; they read as \"?\"");
    return library;
}

int KorvelStamp::list(const ListOptions &options)
{
    std::string configFile;
    const MessageLibrary library = loadLibrary(options.config, configFile);
    if (options.json) {
        writeOut(listJson(configFile, library));
        flushOut();
        return kExitSuccess;
    }
    std::string out;
    if (library.Names.empty())
        out = "No messages in " + configFile + "\n";
    for (std::size_t i = 0; i < library.Names.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += "Message " + std::to_string(i);
        if (static_cast<int>(i) == library.Current)
            out += " (current)";
        out += ": " + printableText(windows1252ToUtf8(library.Names[i])) + "\n";
        for (const auto &line : library.Notes.Items(i))
            out += "    " + printableText(windows1252ToUtf8(line)) + "\n";
    }
    writeOut(out);
    flushOut();
    return kExitSuccess;
}

// The message that --message names, or the library's current one.
std::size_t KorvelStamp::chosenMessage(
    const std::optional<std::string> &message, const MessageLibrary &library, const std::string &configFile) const
{
    if (message) {
        const std::string &name = *message;
        for (std::size_t i = 0; i < library.Names.size(); ++i) {
            if (windows1252ToUtf8(library.Names[i]) == name)
                return i;
        }
        throw KorvelError("no message named '" + name + "' in " + configFile + " (see 'korvel-stamp list')");
    }
    if (library.Current < 0 || static_cast<std::size_t>(library.Current) >= library.Names.size())
        throw KorvelError(
            "no current message in " + configFile + "; pick one with --message NAME (see 'korvel-stamp list')");
    return static_cast<std::size_t>(library.Current);
}

// The report of a batch before it runs: what the command line asks for and the message chosen.
BatchReport KorvelStamp::batchReport(const BatchOptions &options, const SaveOptions &save, const BatchRun &batch)
{
    BatchReport report;
    report.command = batch.command;
    report.dryRun = save.dryRun;
    report.nullSeparated = options.nullSeparated;
    report.current = batch.current;
    const MessageLibrary library = loadLibrary(options.config, report.configFile);
    const std::size_t index = chosenMessage(options.message, library, report.configFile);
    report.messageName = library.Names[index];
    report.messageLines = library.Notes.Items(index);
    report.date = stampDate(options.date);
    return report;
}

std::string KorvelStamp::stampDate(const std::optional<std::string> &given)
{
    if (given)
        return *given;
    if (const std::string problem = sourceDateEpochProblem(); !problem.empty())
        throw UsageError(problem);
    return stampDateToday();
}

// The journal of a run that changes patches, or null for a dry run, a check, --no-journal or an
// environment without a journal folder: those write nothing, a journal neither.
std::unique_ptr<Journal> KorvelStamp::batchJournal(
    const SaveOptions &save, const BatchRun &batch, const BatchReport &report) const
{
    if (batch.action == StampJob::Action::Check || report.dryRun || save.noJournal || m_env.journalFolder.empty())
        return nullptr;
    return std::make_unique<Journal>(m_env.journalFolder,
        JournalRecord::RunStart{{}, "korvel-stamp", std::string(batch.command), report.messageName, save.keepTimes});
}

// Closes the journal after the run; false when that failed (named on standard error): the run then
// fails, though no patch did.
void KorvelStamp::runJob(StampJob &job, bool json)
{
    ProgressBar bar(m_env.err, m_env.progressBar);
    job.setStopTest([this] { return stopSignal() != 0; });
    job.setFailureReport([&](const std::string &path, const std::string &message) {
        bar.clear();
        if (!json)
            printError(path + ": " + message);
    });
    // A file that is no patch is named as a failure is, but counts as none: the run leaves it as it
    // is, as it leaves one already stamped.
    job.setNotPatchReport([&](const std::string &path, const std::string &message) {
        bar.clear();
        if (!json)
            printError(path + ": " + message);
    });
    job.setProgress([&bar](StampJob::Phase phase, std::size_t done, std::size_t total) {
        bar.show(phase == StampJob::Phase::Preparing ? "Preparing" : "Saving", done, total);
    });
    job.run();
    bar.clear();
}

bool KorvelStamp::finishJournal(Journal *journal, const StampJob &job)
{
    if (!journal)
        return true;
    try {
        journal->finish(job.changed(), stopSignal() != 0);
    } catch (const std::exception &error) {
        printError(error.what()); // every patch's record is on disk: the end only says how it went
        return false;
    }
    return true;
}

PatchCollector KorvelStamp::collectOperands(const std::vector<std::string> &paths, bool json, bool dryRun)
{
    PatchCollector collector;
    for (const auto &operand : paths)
        collector.add(operand);
    if (json)
        return collector;
    for (const auto &failure : collector.failures())
        printError(failure.path + ": " + failure.message);
    if (!dryRun) {
        for (const auto &link : collector.linksNotFollowed())
            printError(link + ": " + kLinkNotFollowed);
    }
    return collector;
}

// Runs stamp, unstamp or check over the patches that the operands reach: failures are named as they
// come (on standard error, or in the JSON document), then the command's own output follows.
int KorvelStamp::runBatch(const BatchOptions &options, const SaveOptions &save, const BatchRun &batch)
{
    const StampJob::Action action = batch.action;
    if (!operandsExist(options.paths))
        return kExitUsage;
    BatchReport report = batchReport(options, save, batch);
    const bool json = options.json;
    if (report.messageLines.empty() && action != StampJob::Action::Check) {
        writeOut(json ? batchJson(report)
                      : "The message " + printableText(windows1252ToUtf8(report.messageName))
                    + " has no lines: nothing to " + std::string(batch.command) + "\n");
        flushOut();
        return kExitSuccess;
    }

    const PatchCollector collector = collectOperands(options.paths, json, report.dryRun);
    report.collectFailures = collector.failures();
    report.linksNotFollowed = collector.linksNotFollowed();

    const std::unique_ptr<Journal> journal = batchJournal(save, batch, report);
    StampJob job(MessageTemplate(report.messageLines), report.date, collector.patches());
    job.setAction(action);
    job.setDryRun(report.dryRun);
    job.setForce(batch.force);
    job.setUpdateYear(batch.updateYear);
    job.setJournal(journal.get());
    job.setKeepTimes(save.keepTimes);
    runJob(job, json);
    report.journalFailed = !finishJournal(journal.get(), job);
    report.job = &job;
    report.signal = stopSignal();
    return finishBatch(report, action, job.failed() + collector.failures().size(), json);
}

bool KorvelStamp::operandsExist(const std::vector<std::string> &paths)
{
    bool all = true;
    for (const auto &operand : paths) {
        struct stat st;
        if (::lstat(operand.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            printError(operand + ": No such patch or folder");
            all = false;
        }
    }
    return all;
}

// Prints what the batch did (the JSON document, the check's list or the stamp's summary) and
// returns the exit status.
int KorvelStamp::finishBatch(const BatchReport &report, StampJob::Action action, std::size_t failed, bool json)
{
    const StampJob &job = *report.job;
    std::size_t lacking = 0;
    if (action == StampJob::Action::Check) {
        for (std::size_t i = 0; i < job.total(); ++i)
            lacking += lacks(job, i, report.current);
    }
    if (json)
        writeOut(batchJson(report));
    else if (action == StampJob::Action::Check)
        printCheck(report, failed);
    else
        printStampSummary(report, failed);
    flushOut();
    if (report.signal)
        return kExitSignalBase + report.signal;
    return failed > 0 || lacking > 0 || report.journalFailed ? kExitFailure : kExitSuccess;
}

bool KorvelStamp::lacks(const StampJob &job, std::size_t patch, bool current)
{
    if (job.outcome(patch) != StampJob::Outcome::Checked)
        return false;
    const StampHold::State hold = job.hold(patch);
    return hold == StampHold::State::NotHeld || (current && hold == StampHold::State::EarlierYear);
}

// The patches that lack the message on standard output, one a line; the summary on standard error.
void KorvelStamp::printCheck(const BatchReport &report, std::size_t failed)
{
    const StampJob &job = *report.job;
    std::string out;
    std::size_t lacking = 0;
    for (std::size_t i = 0; i < job.total(); ++i) {
        if (lacks(job, i, report.current)) {
            out += report.nullSeparated ? job.patches()[i] + '\0' : printableText(job.patches()[i]) + "\n";
            ++lacking;
        }
    }
    writeOut(out);
    std::string summary = std::to_string(lacking) + " of " + patchCount(job.total() + report.collectFailures.size())
        + (lacking == 1 ? " lacks '" : " lack '") + printableText(windows1252ToUtf8(report.messageName)) + "'";
    if (report.current && job.heldWithEarlierYear() > 0)
        summary += " (" + std::to_string(job.heldWithEarlierYear()) + " with an earlier year)";
    if (failed > 0)
        summary += ", " + std::to_string(failed) + " could not be read";
    if (report.signal)
        summary += "; stopped by " + std::string(::strsignal(report.signal)) + " after "
            + patchCount(job.total() - job.count(StampJob::Outcome::NotReached));
    std::fprintf(m_env.err, "%s\n", summary.c_str());
}

// The lines as they stand in a patch, an empty one stored as "."; then the patches, by what would
// become of them.
std::string KorvelStamp::dryRunListing(const BatchReport &report) const
{
    const StampJob &job = *report.job;
    const bool unstamp = report.command == "unstamp";
    const bool repair = report.command == "repair";
    std::string out = "Message: " + printableText(windows1252ToUtf8(report.messageName)) + "\n";
    out += repair ? "Lines to remove from the end of the damaged notes:\n"
        : unstamp ? "Lines to remove from the Notes:\n"
                  : "Lines to append to the Notes:\n";
    // The fields filled as the run fills them, the patch's name left as its field: it differs from
    // patch to patch.
    const LineList lines = MessageTemplate(report.messageLines).fill(stampFieldsFor("{patch}.pch", report.date));
    for (const auto &line : lines)
        out += "  | " + printableText(windows1252ToUtf8(line.empty() ? std::string(".") : line)) + "\n";
    const auto section = [&](const char *title, StampJob::Outcome outcome) {
        std::string list;
        for (std::size_t i = 0; i < job.total(); ++i) {
            if (job.outcome(i) != outcome)
                continue;
            list += "  " + printableText(job.patches()[i]);
            if (outcome == StampJob::Outcome::Repaired)
                list += " (" + repairDetail(job.repairCounts(i)) + ")";
            list += "\n";
        }
        if (!list.empty())
            out += title + list;
    };
    section("Patches:\n",
        repair        ? StampJob::Outcome::Repaired
            : unstamp ? StampJob::Outcome::Unstamped
                      : StampJob::Outcome::Stamped);
    section("Years to update:\n", StampJob::Outcome::YearUpdated);
    section(repair    ? "Not damaged:\n"
            : unstamp ? "Without the stamp:\n"
                      : "Already stamped:\n",
        StampJob::Outcome::Skipped);
    section("Not patches:\n", StampJob::Outcome::NotPatch);
    if (!report.linksNotFollowed.empty())
        out += "Links not followed:\n";
    for (const auto &link : report.linksNotFollowed)
        out += "  " + printableText(link) + "\n";
    return out;
}

// "Stamped 120 patches, updated the year of 3 patches, 380 already stamped (41 with an earlier year),
// 2 failed": the window's summary says the same of its runs.
std::string KorvelStamp::stampSummary(const BatchReport &report, std::size_t failed)
{
    const StampJob &job = *report.job;
    const bool stamp = report.command == "stamp";
    RunSummary summary;
    summary.kind = report.command == "repair" ? RunSummary::Kind::Repair
        : stamp                               ? RunSummary::Kind::Stamp
                                              : RunSummary::Kind::Unstamp;
    summary.dryRun = report.dryRun;
    summary.changed = job.changed() - job.yearUpdated();
    summary.yearUpdated = job.yearUpdated();
    summary.skipped = job.skipped();
    summary.withEarlierYear = stamp ? job.withEarlierYear() : 0;
    summary.withForeignNotice = stamp ? job.withForeignNotice() : 0;
    summary.notPatch = job.notPatches();
    summary.failed = failed;
    summary.linksNotFollowed = report.linksNotFollowed.size();
    if (report.signal) {
        summary.stopped = true;
        summary.stoppedBy = ::strsignal(report.signal);
        summary.notReached = job.count(StampJob::Outcome::NotReached);
    }
    return summary.headline() + "\n";
}

// The summary on standard output, after the dry run's listing; with --null, the names of the
// patches changed (or that would be), each followed by a NUL byte, and the summary on standard error.
void KorvelStamp::printStampSummary(const BatchReport &report, std::size_t failed)
{
    const std::string summary = stampSummary(report, failed);
    if (!report.nullSeparated) {
        writeOut((report.dryRun ? dryRunListing(report) : std::string()) + summary);
        return;
    }
    // The names as they are, for a program to read; the summary goes beside the errors.
    const StampJob &job = *report.job;
    std::string names;
    for (std::size_t i = 0; i < job.total(); ++i) {
        const StampJob::Outcome outcome = job.outcome(i);
        if (outcome == StampJob::Outcome::Stamped || outcome == StampJob::Outcome::Unstamped
            || outcome == StampJob::Outcome::YearUpdated || outcome == StampJob::Outcome::Repaired)
            names += job.patches()[i] + '\0';
    }
    writeOut(names);
    std::fputs(summary.c_str(), m_env.err);
}

int KorvelStamp::stamp(const StampOptions &options)
{
    return runBatch(options, options, {"stamp", StampJob::Action::Stamp, options.force, options.updateYear, false});
}

int KorvelStamp::unstamp(const UnstampOptions &options)
{
    return runBatch(options, options, {"unstamp", StampJob::Action::Unstamp});
}

int KorvelStamp::check(const CheckOptions &options)
{
    return runBatch(options, SaveOptions{}, {"check", StampJob::Action::Check, false, false, options.current});
}

// Repairs through the stamping job, so that its saves are stamp's own: crash-safe, locked,
// journalled, and undone by undo.
int KorvelStamp::repair(const RepairOptions &options)
{
    return runBatch(options, options, {"repair", StampJob::Action::Repair});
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
    if (run.damagedBytes() > 0)
        state += ", damaged";
    return state;
}

// The folders that a run's patches are in, in the order first met, on a line after the run's:
// "    in /home/jane/patches, /home/jane/old"; nothing for a run of no patches.
std::string foldersOf(const JournalRun &run)
{
    std::vector<std::string> folders;
    for (const auto &patch : run.patches()) {
        const std::size_t slash = patch.path.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".")
            : slash == 0                                      ? std::string("/")
                                                              : patch.path.substr(0, slash);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    std::string line;
    for (const auto &folder : folders)
        line += (line.empty() ? "    in " : ", ") + printableText(folder);
    return line.empty() ? line : line + "\n";
}

} // namespace

std::vector<JournalRun> KorvelStamp::journalRuns()
{
    return JournalFolder(m_env.journalFolder).runs([this](const std::string &, const std::string &message) {
        printError(message);
    });
}

void KorvelStamp::listRuns()
{
    const auto runs = journalRuns();
    std::string out;
    if (runs.empty())
        out = "No runs in " + printableText(m_env.journalFolder) + "\n";
    for (const auto &run : runs) {
        out += run.id() + "  " + run.startedAt() + "  " + commandOf(run) + "  " + patchCount(run.patchCount()) + "  '"
            + printableText(windows1252ToUtf8(run.start().message)) + "'" + stateOf(run) + "\n";
        out += foldersOf(run);
    }
    writeOut(out);
    flushOut();
}

JournalRun KorvelStamp::chosenRun(const std::optional<std::string> &chosen)
{
    if (!chosen) {
        if (auto last = JournalFolder::lastToUndo(journalRuns()))
            return std::move(*last);
        throw KorvelError("nothing to undo in " + m_env.journalFolder + " (see 'korvel-stamp undo --list')");
    }
    for (auto &run : journalRuns()) {
        if (run.id() == *chosen)
            return std::move(run);
    }
    throw KorvelError("no run '" + *chosen + "' in " + m_env.journalFolder + " (see 'korvel-stamp undo --list')");
}

int KorvelStamp::undo(const UndoOptions &options)
{
    if (m_env.journalFolder.empty())
        throw KorvelError("no journal folder");
    if (options.list) {
        listRuns();
        return kExitSuccess;
    }
    ProgressBar bar(m_env.err, m_env.progressBar);
    UndoJob job(chosenRun(options.run));
    job.setDryRun(options.dryRun);
    job.setStopTest([this] { return stopSignal() != 0; });
    job.setFailureReport([&](const std::string &path, const std::string &message) {
        bar.clear();
        printError(path + ": " + message);
    });
    job.setProgress([&bar](UndoJob::Phase phase, std::size_t done, std::size_t total) {
        bar.show(phase == UndoJob::Phase::Preparing ? "Checking" : "Restoring", done, total);
    });
    job.setWaitReport([&] { printError("waiting for another undo of run " + job.journalRun().id() + " to end"); });
    job.open();
    const JournalRun &run = job.journalRun();
    if (run.damagedBytes() > 0)
        printError("journal " + run.path() + " is damaged: " + std::to_string(run.damagedBytes()) + " bytes from byte "
            + std::to_string(run.damagedAt())
            + " could not be read, and the patches they named are not restored; the records after them are");
    std::string out = "Run " + run.id() + " (" + run.startedAt() + ", " + commandOf(run) + " '"
        + printableText(windows1252ToUtf8(run.start().message)) + "', " + patchCount(run.patchCount()) + ")\n";
    int status = kExitSuccess;
    try {
        job.run();
    } catch (const std::exception &error) {
        printError(error.what()); // the patches are restored; only the journal does not say so
        status = kExitFailure;
    }
    bar.clear();
    if (options.dryRun && !job.patches(UndoJob::Outcome::Restored).empty()) {
        out += "Would restore:\n";
        for (const auto &patch : job.patches(UndoJob::Outcome::Restored))
            out += "  " + printableText(patch) + "\n";
    }
    const std::size_t restored = job.restored();
    const std::size_t notTaken = job.total() - restored - job.unchanged() - job.failed();
    if (const int signal = stopSignal())
        out += "Stopped by " + std::string(::strsignal(signal)) + ": restored " + patchCount(restored) + ", "
            + std::to_string(notTaken) + " not restored";
    else
        out += (options.dryRun ? "Would restore " : "Restored ") + patchCount(restored);
    if (job.unchanged() > 0)
        out += ", " + std::to_string(job.unchanged()) + " already as before the run";
    if (job.failed() > 0)
        out += ", " + std::to_string(job.failed()) + " failed";
    writeOut(out + "\n");
    flushOut();
    if (const int signal = stopSignal())
        return kExitSignalBase + signal;
    return job.failed() > 0 || run.damagedBytes() > 0 ? kExitFailure : status;
}

} // namespace korvel
