#pragma once

#include "core/files/PatchCollector.h"
#include "core/io/TextFile.h"
#include "core/io/Utf8Text.h"
#include "core/patch/NotesForm.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The JSON documents that korvel-stamp writes with --json, one a run. Their shape is written in
// README.md and the manual page. Text from patches and the library (Windows-1252) comes out as UTF-8;
// a path is "path" (UTF-8, any byte that is not UTF-8 shown as U+FFFD) and, only when it is not valid
// UTF-8, also "pathBytes": its exact bytes in hexadecimal, so that a script loses nothing.
namespace korvel {

class StampJob;
struct MessageLibrary;

// `korvel-stamp show --json`.
// `form` is the notes' form when the section is the notes, `problems` what is wrong with notes kept
// as keys.
std::string showJson(const std::string &patch, const std::string &section, const LineList &lines,
    std::optional<NotesForm> form = std::nullopt, const std::vector<std::string> &problems = {});

// `korvel-stamp list --json`.
std::string listJson(const std::string &configFile, const MessageLibrary &library);

// What a stamp, unstamp or check run did.
struct BatchReport {
    std::string command; // "stamp", "unstamp", "check" or "repair"
    bool dryRun = false;
    bool nullSeparated = false; // --null: the names listed, each followed by a NUL byte
    bool current = false; // check --current
    std::string configFile;
    std::string messageName; // Windows-1252
    LineList messageLines; // Windows-1252
    std::string date;
    int signal = 0; // the signal that stopped the run, or 0
    std::vector<PatchCollector::Failure> collectFailures; // paths that were no patch or folder to read
    std::vector<std::string> linksNotFollowed; // symbolic links that the folder walks met
    const StampJob *job = nullptr; // null: nothing was run (a message of no lines)
    bool journalFailed = false; // the journal could not be completed (named on standard error)
};

// `korvel-stamp stamp|unstamp|check|repair --json`.
std::string batchJson(const BatchReport &report);

// What a replace run did.
struct ReplaceReport {
    bool dryRun = false;
    std::string from; // Windows-1252
    std::string to; // Windows-1252
    int signal = 0;
    std::vector<PatchCollector::Failure> collectFailures;
    const StampJob *job = nullptr;
};

// `korvel-stamp replace --json`: {"command", "dryRun", "from", "to", "counts": {"patches", "replaced",
// "occurrences", "without", "failed", "notReached"}, "patches": [{"path", "outcome", "occurrences",
// "error"}], "signal"}.
std::string replaceJson(const ReplaceReport &report);

} // namespace korvel
