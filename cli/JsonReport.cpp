#include "JsonReport.h"

#include "core/config/MessageLibrary.h"
#include "core/io/Windows1252.h"
#include "core/patch/PatchFile.h"
#include "core/patch/StampJob.h"

#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace korvel {

namespace {

using Json = nlohmann::ordered_json;
using Outcome = StampJob::Outcome;

// The length of the UTF-8 sequence at `at`, or 0 where none begins (overlong forms, surrogates and
// code points past U+10FFFF included).
std::size_t utf8Length(std::string_view bytes, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > bytes.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// The bytes as UTF-8 text, each byte that begins no UTF-8 sequence shown as U+FFFD.
std::string displayText(std::string_view bytes)
{
    std::string text;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8Length(bytes, at);
        text += length ? bytes.substr(at, length) : std::string_view("\xEF\xBF\xBD");
        at += length ? length : 1;
    }
    return text;
}

std::string hex(std::string_view bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        text += kDigits[static_cast<unsigned char>(c) >> 4];
        text += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return text;
}

// Adds a path under `key`, and its exact bytes under `key` + "Bytes" when it is not UTF-8.
void putPath(Json &object, const std::string &key, const std::string &path)
{
    object[key] = displayText(path);
    if (!isValidUtf8(path))
        object[key + "Bytes"] = hex(path);
}

Json textLines(const LineList &lines)
{
    Json array = Json::array();
    for (const auto &line : lines)
        array.push_back(windows1252ToUtf8(line));
    return array;
}

std::string dumped(const Json &document)
{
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
    case Outcome::Skipped: return report.command == "stamp" ? "already-stamped" : "not-stamped";
    case Outcome::Failed: return "failed";
    case Outcome::Checked: break;
    }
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
    if (job.outcome(i) == Outcome::Failed) {
        entry["error"] = displayText(job.error(i));
    } else if (job.outcome(i) != Outcome::NotReached) {
        entry["hold"] = holdName(job.hold(i));
        if (const auto form = formOf(job.patches()[i]))
            entry["form"] = formName(*form);
        if (!job.years(i).empty())
            entry["years"] = windows1252ToUtf8(job.years(i));
    }
    return entry;
}

Json counts(const BatchReport &report, const Json &patches)
{
    std::map<std::string, std::size_t> byOutcome;
    for (const auto &entry : patches)
        ++byOutcome[entry["outcome"].get<std::string>()];
    Json counts = Json::object();
    counts["patches"] = patches.size();
    const auto put = [&](const char *key, const char *outcome) { counts[key] = byOutcome[outcome]; };
    const std::size_t earlier = report.job ? report.job->heldWithEarlierYear() : 0;
    if (report.command == "stamp") {
        put("stamped", "stamped");
        put("yearUpdated", "year-updated");
        put("alreadyStamped", "already-stamped");
        counts["earlierYear"] = report.job ? report.job->withEarlierYear() : 0;
    } else if (report.command == "unstamp") {
        put("unstamped", "unstamped");
        put("notStamped", "not-stamped");
    } else {
        put("held", "held");
        put("lacking", "lacking");
        counts["earlierYear"] = earlier;
    }
    put("failed", "failed");
    if (report.command != "check")
        put("notReached", "not-reached");
    return counts;
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8Length(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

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
    for (const auto &failure : report.collectFailures) {
        Json entry = Json::object();
        putPath(entry, "path", failure.path);
        entry["outcome"] = "failed";
        entry["error"] = displayText(failure.message);
        patches.push_back(std::move(entry));
    }
    if (report.job) {
        for (std::size_t i = 0; i < report.job->total(); ++i)
            patches.push_back(patchEntry(report, i));
    }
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

} // namespace korvel
