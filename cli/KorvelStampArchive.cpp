// korvel-stamp's commands over a whole archive of patches: the catalogue and other authors' notices.

#include "KorvelStamp.h"

#include "cli/JsonReport.h"
#include "cli/PrintableText.h"
#include "cli/ProgressBar.h"
#include "core/config/MessageLibrary.h"
#include "core/files/PatchCollector.h"
#include "core/io/InOutError.h"
#include "core/io/WholeFile.h"
#include "core/io/Windows1252.h"
#include "core/journal/Journal.h"
#include "core/stamp/Catalogue.h"
#include "core/stamp/CatalogueWriter.h"
#include "core/stamp/MessageTemplate.h"
#include "core/stamp/StampJob.h"

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

namespace {

std::string patchCount(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " patch" : " patches");
}

std::string occurrenceCount(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " occurrence" : " occurrences");
}

// A text of the command line (UTF-8) as the notes hold it.
std::string notesText(const std::string &utf8, const char *option)
{
    try {
        return utf8ToWindows1252(utf8);
    } catch (const KorvelError &error) {
        throw KorvelError(std::string(option) + ": " + error.what());
    }
}

// "Replaced 7 occurrences in 3 patches, 40 without the text, 1 failed"
std::string replaceSummary(const ReplaceReport &report, std::size_t failed, std::size_t links)
{
    const StampJob &job = *report.job;
    const std::string what = occurrenceCount(job.occurrences()) + " in " + patchCount(job.changed());
    std::string summary;
    if (report.signal)
        summary = "Stopped by " + std::string(::strsignal(report.signal)) + ": "
            + (report.dryRun ? "would replace " : "replaced ") + what + ", "
            + std::to_string(job.count(StampJob::Outcome::NotReached)) + " not reached";
    else
        summary = (report.dryRun ? "Would replace " : "Replaced ") + what;
    if (job.skipped() > 0)
        summary += ", " + std::to_string(job.skipped()) + " without the text";
    if (const std::size_t notPatches = job.notPatches(); notPatches > 0)
        summary +=
            ", " + std::to_string(notPatches) + (notPatches == 1 ? " file is not a patch" : " files are not patches");
    if (failed > 0)
        summary += ", " + std::to_string(failed) + " failed";
    if (links > 0)
        summary += ", " + std::to_string(links) + (links == 1 ? " link" : " links") + " not followed";
    return summary + "\n";
}

} // namespace

// The message that the patches are looked at with: the one --message names, or the library's
// current one. None when the library has no current message, or when no --config nor --message was
// given and the window's library does not exist: every notice then counts as another author's.
KorvelStamp::OwnMessage KorvelStamp::ownMessage(const MessageOptions &options)
{
    std::string configFile = options.config.value_or(m_env.configFile);
    if (!options.config && !options.message && !fileExists(configFile))
        return {};
    const MessageLibrary library = loadLibrary(options.config, configFile);
    const bool hasCurrent = library.Current >= 0 && static_cast<std::size_t>(library.Current) < library.Names.size();
    if (!options.message && !hasCurrent)
        return {};
    const std::size_t index = chosenMessage(options.message, library, configFile);
    return {true, library.Names[index], library.Notes.Items(index)};
}

// Reads the entry of every patch that the operands reach, in their order; the paths that are no patch
// or folder to read come first, as entries with their error, each also named on standard error.
std::vector<CatalogueEntry> KorvelStamp::catalogueEntries(
    const std::vector<std::string> &paths, const Catalogue &catalogue, bool tellFailures)
{
    PatchCollector collector;
    for (const auto &operand : paths)
        collector.add(operand);
    std::vector<CatalogueEntry> entries;
    entries.reserve(collector.failures().size() + collector.patches().size());
    for (const auto &failure : collector.failures()) {
        CatalogueEntry entry;
        entry.path = failure.path;
        entry.error = failure.message;
        entries.push_back(std::move(entry));
    }
    for (const auto &patch : collector.patches())
        entries.push_back(catalogue.entryFor(patch.path));
    if (tellFailures) {
        for (const auto &entry : entries) {
            if (!entry.error.empty())
                printError(entry.path + ": " + entry.error);
        }
    }
    return entries;
}

int KorvelStamp::catalogue(const CatalogueOptions &options)
{
    if (!operandsExist(options.paths))
        return kExitUsage;
    const OwnMessage own = ownMessage(options);
    const MessageTemplate message(own.lines);
    const std::string date = stampDate(options.date);
    const Catalogue catalogue(own.found ? &message : nullptr, date);
    const auto entries = catalogueEntries(options.paths, catalogue, true);
    const std::string document = CatalogueWriter::write(options.format, {own.found, own.name, date}, entries);
    if (options.output) {
        const std::string &output = *options.output;
        try {
            replaceWholeFile(output, document);
        } catch (const std::exception &error) {
            throw KorvelError(output + ": " + error.what());
        }
    } else {
        writeOut(document);
        flushOut();
    }
    for (const auto &entry : entries) {
        if (!entry.error.empty())
            return kExitFailure;
    }
    return kExitSuccess;
}

// "PATH: LINE" for every notice of another author, a summary on standard error; exit status 1 when
// any patch holds one or could not be read.
int KorvelStamp::notices(const NoticesOptions &options)
{
    if (!operandsExist(options.paths))
        return kExitUsage;
    const OwnMessage own = ownMessage(options);
    const MessageTemplate message(own.lines);
    const Catalogue catalogue(own.found ? &message : nullptr, stampDate(std::nullopt));
    const bool json = options.json;
    const auto entries = catalogueEntries(options.paths, catalogue, !json);
    std::size_t holding = 0;
    std::size_t failed = 0;
    std::string out;
    for (const auto &entry : entries) {
        failed += !entry.error.empty();
        holding += !entry.notices.empty();
        for (const auto &line : entry.notices)
            out += printableText(entry.path) + ": " + printableText(windows1252ToUtf8(line)) + "\n";
    }
    if (json) {
        writeOut(CatalogueWriter::noticesJson({own.found, own.name, {}}, entries));
    } else {
        writeOut(out);
        std::string summary = std::to_string(holding) + " of " + patchCount(entries.size())
            + (holding == 1 ? " holds" : " hold") + " another author's notice";
        if (failed > 0)
            summary += ", " + std::to_string(failed) + " could not be read";
        std::fprintf(m_env.err, "%s\n", summary.c_str());
    }
    flushOut();
    return holding > 0 || failed > 0 ? kExitFailure : kExitSuccess;
}

// Replaces a text inside the notes lines through the stamping job, so that its saves are stamp's
// own: crash-safe, locked, journalled.
int KorvelStamp::replace(const ReplaceOptions &options)
{
    if (!operandsExist(options.paths))
        return kExitUsage;
    ReplaceReport report;
    report.dryRun = options.dryRun;
    report.from = notesText(options.from.value_or(std::string()), "--from");
    report.to = notesText(options.to.value_or(std::string()), "--to");
    const bool json = options.json;

    const PatchCollector collector = collectOperands(options.paths, json, report.dryRun);
    report.collectFailures = collector.failures();
    std::unique_ptr<Journal> journal;
    if (!report.dryRun && !options.noJournal && !m_env.journalFolder.empty())
        journal = std::make_unique<Journal>(m_env.journalFolder,
            JournalRecord::RunStart{
                {}, "korvel-stamp", "replace", report.from + " -> " + report.to, options.keepTimes});
    // The date fills no field here: nothing is stamped.
    StampJob job(MessageTemplate({}), "2000-01-01", collector.patches());
    job.setAction(StampJob::Action::Replace);
    job.setReplacement(report.from, report.to);
    job.setDryRun(report.dryRun);
    job.setJournal(journal.get());
    job.setKeepTimes(options.keepTimes);
    runJob(job, json);
    const bool journalFailed = !finishJournal(journal.get(), job);
    const std::size_t failed = job.failed() + collector.failures().size();
    report.job = &job;
    report.signal = stopSignal();

    if (json) {
        writeOut(replaceJson(report));
    } else {
        std::string out;
        if (report.dryRun) {
            out = "Patches:\n";
            for (std::size_t i = 0; i < job.total(); ++i) {
                if (job.outcome(i) == StampJob::Outcome::Replaced)
                    out += "  " + printableText(job.patches()[i]) + " (" + occurrenceCount(job.occurrences(i)) + ")\n";
            }
        }
        writeOut(out + replaceSummary(report, failed, collector.linksNotFollowed().size()));
    }
    flushOut();
    if (report.signal)
        return kExitSignalBase + report.signal;
    return failed > 0 || journalFailed ? kExitFailure : kExitSuccess;
}

} // namespace korvel
