#pragma once

#include "core/stamp/CatalogueWriter.h"

#include <optional>
#include <string>
#include <vector>

// What each korvel-stamp command was asked, one struct a command. The command table (CommandTable.h)
// says which option and operand fills which field; a command only reads its own struct. A field that
// its command does not take keeps the value given here.
namespace korvel {

// The message library and the message in it that a command works with.
struct MessageOptions {
    std::optional<std::string> config; // --config FILE; none: the window's own library
    std::optional<std::string> message; // --message NAME (UTF-8); none: the library's current message
};

// How a command that changes patches saves them.
struct SaveOptions {
    bool dryRun = false; // --dry-run: tell what would change and write nothing
    bool keepTimes = false; // --keep-times: each changed patch keeps its modification time
    bool noJournal = false; // --no-journal: keep no journal, so the run cannot be undone
};

// show: one section of one patch on standard output.
struct ShowOptions {
    std::string section = "Notes"; // --section NAME
    bool json = false; // --json
    std::string patch; // PATCH
};

// write: one section of one patch from standard input.
struct WriteOptions {
    std::string section = "Notes"; // --section NAME
    std::string patch; // PATCH
};

// list: the message library.
struct ListOptions {
    std::optional<std::string> config; // --config FILE; none: the window's own library
    bool json = false; // --json
};

// What stamp, unstamp and check share: the message, its date and how the patches are listed.
struct BatchOptions : MessageOptions {
    std::optional<std::string> date; // --date YYYY-MM-DD; none: today
    bool nullSeparated = false; // --null: the names listed, each followed by a NUL byte
    bool json = false; // --json
    std::vector<std::string> paths; // PATCH|FOLDER...
};

struct StampOptions : BatchOptions, SaveOptions {
    bool updateYear = false; // --update-year: bring an earlier year up to the stamp's
    bool force = false; // --force: stamp patches already stamped, too
};

struct UnstampOptions : BatchOptions, SaveOptions { };

// repair: version 2 patches that an earlier KoRvel stamped as a block; the date plays no part.
struct RepairOptions : BatchOptions, SaveOptions { };

struct CheckOptions : BatchOptions {
    bool current = false; // --current: a stamp whose years do not reach the stamp's year is lacking
};

// undo, and undo --list.
struct UndoOptions {
    bool list = false; // --list: list the runs, restore nothing
    bool dryRun = false; // --dry-run
    std::optional<std::string> run; // RUN; none: the last run not undone yet
};

// catalogue: one record a patch.
struct CatalogueOptions : MessageOptions {
    CatalogueWriter::Format format = CatalogueWriter::Format::Json; // --format json|csv|html
    std::optional<std::string> output; // --output FILE; none: standard output
    std::optional<std::string> date; // --date YYYY-MM-DD; none: today
    std::vector<std::string> paths; // PATCH|FOLDER...
};

// notices: other authors' notices in the notes.
struct NoticesOptions : MessageOptions {
    bool json = false; // --json
    std::vector<std::string> paths; // PATCH|FOLDER...
};

// replace: a text in the notes lines.
struct ReplaceOptions : SaveOptions {
    // Both are always given, --from never empty: the command table refuses the command line otherwise.
    std::optional<std::string> from; // --from TEXT (UTF-8)
    std::optional<std::string> to; // --to TEXT (UTF-8), may be empty
    bool json = false; // --json
    std::vector<std::string> paths; // PATCH|FOLDER...
};

} // namespace korvel
