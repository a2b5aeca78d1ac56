/*
 * Builds the JSON text for the show, list, batch and replace commands and returns it as a string;
 * the caller writes it out. Each public function fills one ordered object key by key, so keys come
 * out in the order the code adds them, and ends in dumped(). Batch and replace documents read a
 * StampJob that has already run: patchEntry() turns each patch's state into an entry, and counts()
 * then tallies the outcome names found in those entries. Message and section text is converted
 * from Windows-1252 on the way in, while paths go through putPath().
 */
#include "JsonReport.h"

#include "core/config/MessageLibrary.h"
#include "core/io/Utf8Text.h"
#include "core/io/Windows1252.h"
#include "core/patch/PatchFile.h"
#include "core/stamp/StampJob.h"

#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace korvel {

namespace {

using Json = nlohmann::ordered_json;
using Outcome = StampJob::Outcome;

// Adds a path under `key`, and its exact bytes under `key` + "Bytes" when it is not UTF-8.
void putPath(Json &object, const std::string &key, const std::string &path)
{
    object[key] = displayText(path);
    // The suffix joins whatever key was given, so an undecodable configuration path under "config"
    // gets its bytes under "configBytes".
    if (!isValidUtf8(path))
        object[key + "Bytes"] = hexBytes(path);
}

Json textLines(const LineList &lines)
{
    // Starting from an explicit array makes a message or section without lines come out as [] and
    // not as null.
    Json array = Json::array();
    for (const auto &line : lines)
        array.push_back(windows1252ToUtf8(line));
    return array;
}

std::string dumped(const Json &document)
{
    // The replace handler turns any invalid UTF-8 left in a string into U+FFFD; the library's
    // default handler would throw and the whole document would be lost.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// What became of a patch, as the document names it.
const char *outcomeName(const BatchReport &report, std::size_t i)
{
    const StampJob &job = *report.job;
    switch (job.outcome(i)) {
    case Outcome::NotReached: return "not-reached";
    case Outcome::Stamped: return "stamped";
    case Outcome::YearUpdated: return "year-updated";
    case Outcome::Unstamped: return "unstamped";
    case Outcome::Replaced: return "replaced";
    case Outcome::Repaired: return "repaired";
    // Skipped means that the run had nothing to do, so the command decides the word: for stamp the
    // notice was already there, for unstamp it was absent.
    case Outcome::Skipped:
        if (report.command == "repair")
            return "not-damaged";
        return report.command == "stamp" ? "already-stamped" : "not-stamped";
    case Outcome::NotPatch: return "not-a-patch";
    case Outcome::Failed: return "failed";
    case Outcome::Checked: break;
    }
    // Only Checked gets here. An earlier year counts as held unless the check asked for the
    // current one, the same rule as KorvelStamp::lacks(), so the names agree with the exit status.
    // With three patches held, one of an earlier year and one without, a plain check gives 4 held
    // and 1 lacking; with `current` set it gives 3 and 2.
    const StampHold::State hold = job.hold(i);
    const bool held = hold == StampHold::State::Held || (hold == StampHold::State::EarlierYear && !report.current);
    return held ? "held" : "lacking";
}

const char *holdName(StampHold::State state)
{
    switch (state) {
    case StampHold::State::Held: return "held";
    case StampHold::State::EarlierYear: return "earlier-year";
    case StampHold::State::NotHeld: break;
    }
    return "none";
}

// The form of a patch's notes as it stands after the run; nothing once it can no longer be read.
std::optional<NotesForm> formOf(const std::string &patch)
{
    try {
        // Opens the patch again after the run. A failure only leaves "form" out of the entry,
        // since an exception here would cost the report of work already done.
        return TPatchFile(patch).ReadForm();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

Json patchEntry(const BatchReport &report, std::size_t i)
{
    const StampJob &job = *report.job;
    Json entry = Json::object();
    putPath(entry, "path", job.patches()[i]);
    const char *outcome = outcomeName(report, i);
    entry["outcome"] = outcome;
    // Error text belongs to Failed and NotPatch alone, and hold, form and years to patches that
    // were processed. A patch not reached keeps just its path and outcome.
    if (job.outcome(i) == Outcome::Failed) {
        entry["error"] = displayText(job.error(i));
    } else if (job.outcome(i) == Outcome::NotPatch) {
        entry["reason"] = displayText(job.error(i));
    } else if (job.outcome(i) != Outcome::NotReached) {
        entry["hold"] = holdName(job.hold(i));
        if (const auto form = formOf(job.patches()[i]))
            entry["form"] = formName(*form);
        if (!job.years(i).empty())
            entry["years"] = windows1252ToUtf8(job.years(i));
        if (job.outcome(i) == Outcome::Repaired)
            entry["repair"] = {{"stamps", job.repairCounts(i).stamps}, {"blankLines", job.repairCounts(i).blankLines}};
    }
    return entry;
}

Json counts(const BatchReport &report, const Json &patches)
{
    std::map<std::string, std::size_t> byOutcome;
    // Tallies the finished entries rather than the job, so operands that failed during collection
    // count too: three stamped patches and one such failure give "patches" 4, "stamped" 3 and
    // "failed" 1. The strings passed to put() must match outcomeName() exactly, or the count stays
    // 0.
    for (const auto &entry : patches)
        ++byOutcome[entry["outcome"].get<std::string>()];
    Json counts = Json::object();
    counts["patches"] = patches.size();
    // Indexing the map yields 0 for an outcome that never occurred, so its key is still written.
    const auto put = [&](const char *key, const char *outcome) { counts[key] = byOutcome[outcome]; };
    const std::size_t earlier = report.job ? report.job->heldWithEarlierYear() : 0;
    if (report.command == "stamp") {
        put("stamped", "stamped");
        put("yearUpdated", "year-updated");
        put("alreadyStamped", "already-stamped");
        counts["earlierYear"] = report.job ? report.job->withEarlierYear() : 0;
        counts["otherNotices"] = report.job ? report.job->withForeignNotice() : 0;
    } else if (report.command == "unstamp") {
        put("unstamped", "unstamped");
        put("notStamped", "not-stamped");
    } else if (report.command == "repair") {
        put("repaired", "repaired");
        put("notDamaged", "not-damaged");
    } else {
        put("held", "held");
        put("lacking", "lacking");
        counts["earlierYear"] = earlier;
    }
    put("failed", "failed");
    if (report.command != "check") {
        put("notPatch", "not-a-patch");
        put("notReached", "not-reached");
    }
    return counts;
}

} // namespace

std::string showJson(const std::string &patch, const std::string &section, const LineList &lines,
    std::optional<NotesForm> form, const std::vector<std::string> &problems)
{
    Json document = Json::object();
    putPath(document, "patch", patch);
    document["section"] = windows1252ToUtf8(section);
    if (form)
        document["form"] = formName(*form);
    document["lines"] = textLines(lines);
    if (!problems.empty())
        document["problems"] = textLines(problems);
    return dumped(document);
}

std::string listJson(const std::string &configFile, const MessageLibrary &library)
{
    Json document = Json::object();
    putPath(document, "config", configFile);
    // The sign is tested before the cast, as a negative index would become a huge unsigned one.
    // With three messages, 2 is written as it is, while 3 or -1 gives null.
    const bool hasCurrent = library.Current >= 0 && static_cast<std::size_t>(library.Current) < library.Names.size();
    document["current"] = hasCurrent ? Json(library.Current) : Json(nullptr);
    Json messages = Json::array();
    for (std::size_t i = 0; i < library.Names.size(); ++i)
        messages.push_back(
            {{"name", windows1252ToUtf8(library.Names[i])}, {"lines", textLines(library.Notes.Items(i))}});
    document["messages"] = std::move(messages);
    return dumped(document);
}

std::string batchJson(const BatchReport &report)
{
    Json document = Json::object();
    document["command"] = report.command;
    document["dryRun"] = report.dryRun;
    putPath(document, "config", report.configFile);
    document["message"] = {{"name", windows1252ToUtf8(report.messageName)}, {"lines", textLines(report.messageLines)}};
    document["date"] = report.date;
    if (report.command == "check")
        document["current"] = report.current;
    Json patches = Json::array();
    // Operands that could not be collected never became part of the job, so they get entries of
    // their own, ahead of the job's patches.
    for (const auto &failure : report.collectFailures) {
        Json entry = Json::object();
        putPath(entry, "path", failure.path);
        entry["outcome"] = "failed";
        entry["error"] = displayText(failure.message);
        patches.push_back(std::move(entry));
    }
    // Without a job, as when the message has no lines, the document keeps its shape, with the
    // counts that would come from the job at 0.
    if (report.job) {
        for (std::size_t i = 0; i < report.job->total(); ++i)
            patches.push_back(patchEntry(report, i));
    }
    // Must come before `patches` is moved into the document below, because counts() reads its
    // entries.
    document["counts"] = counts(report, patches);
    document["counts"]["linksNotFollowed"] = report.linksNotFollowed.size();
    document["patches"] = std::move(patches);
    Json links = Json::array();
    for (const auto &link : report.linksNotFollowed) {
        Json entry = Json::object();
        putPath(entry, "path", link);
        links.push_back(std::move(entry));
    }
    document["linksNotFollowed"] = std::move(links);
    document["signal"] = report.signal ? Json(report.signal) : Json(nullptr);
    return dumped(document);
}

std::string replaceJson(const ReplaceReport &report)
{
    // Unlike batchJson(), this needs a job: report.job is dereferenced without a null test.
    const StampJob &job = *report.job;
    Json document = Json::object();
    document["command"] = "replace";
    document["dryRun"] = report.dryRun;
    document["from"] = windows1252ToUtf8(report.from);
    document["to"] = windows1252ToUtf8(report.to);
    Json patches = Json::array();
    std::map<std::string, std::size_t> byOutcome;
    // `entry` arrives holding the fields special to its outcome, and path and outcome are added
    // after them. Every entry passes through here, which keeps byOutcome in step with the array.
    const auto add = [&](const std::string &path, const char *outcome, Json entry) {
        putPath(entry, "path", path);
        entry["outcome"] = outcome;
        ++byOutcome[outcome];
        patches.push_back(std::move(entry));
    };
    for (const auto &failure : report.collectFailures)
        add(failure.path, "failed", {{"error", displayText(failure.message)}});
    for (std::size_t i = 0; i < job.total(); ++i) {
        switch (job.outcome(i)) {
        case Outcome::Replaced: add(job.patches()[i], "replaced", {{"occurrences", job.occurrences(i)}}); break;
        case Outcome::Failed: add(job.patches()[i], "failed", {{"error", displayText(job.error(i))}}); break;
        case Outcome::NotReached: add(job.patches()[i], "not-reached", Json::object()); break;
        case Outcome::NotPatch: add(job.patches()[i], "not-a-patch", {{"reason", displayText(job.error(i))}}); break;
        // Any other outcome means the patch was processed without a replacement, and it is counted
        // as "without".
        default: add(job.patches()[i], "without", Json::object()); break;
        }
    }
    // "replaced" counts patches, while "occurrences" is the job's total over them. The array's
    // size is read here, before the move below empties it.
    document["counts"] = {{"patches", patches.size()}, {"replaced", byOutcome["replaced"]},
        {"occurrences", job.occurrences()}, {"without", byOutcome["without"]}, {"failed", byOutcome["failed"]},
        {"notPatch", byOutcome["not-a-patch"]}, {"notReached", byOutcome["not-reached"]}};
    document["patches"] = std::move(patches);
    document["signal"] = report.signal ? Json(report.signal) : Json(nullptr);
    return dumped(document);
}

} // namespace korvel
