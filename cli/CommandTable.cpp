/*
 * Holds korvel-stamp's options and commands as rows of two tables, from which both the parsing and
 * the help text come. Each command row ties option names to members of that command's struct;
 * commandRow turns the pairs into a parse function that fills a new struct through takeApart and
 * then checks the options together. Building the command table looks every option up, so the
 * option table is built first, on demand. The usage lines and help walk the same rows, so their
 * order in the tables is the order on screen.
 */
#include "CommandTable.h"

#include "core/stamp/CatalogueWriter.h"
#include "core/stamp/MessageTemplate.h"
#include "core/stamp/StampJob.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace korvel {

namespace {

// Like the other checks of a single value, returns the error text, or an empty string when the
// value passes; takeOption raises UsageError with whatever comes back.
std::string checkSection(const std::string &value)
{
    // A CR or LF ends a line of a patch and a Ctrl-Z ends its text, so a name holding one of them
    // could not stand on a header line.
    if (value.empty() || value.find_first_of("\r\n\x1a") != std::string::npos)
        return "the section name must be a non-empty line";
    return {};
}

std::string checkDate(const std::string &value)
{
    return isStampDate(value) ? std::string() : "--date needs a date YYYY-MM-DD, not '" + value + "'";
}

// takeOption lets "--config=" through with an empty value, since something was given after the
// name. This refuses it, in the same words takeOption uses when the value is missing altogether.
std::string checkConfig(const std::string &value)
{
    return value.empty() ? "--config needs a value" : std::string();
}

std::string checkFormat(const std::string &value)
{
    // The format found here is thrown away: a check only sees the text. setField looks the same
    // name up again to fill the command's field.
    CatalogueWriter::Format format{};
    return CatalogueWriter::formatNamed(value, format) ? std::string()
                                                       : "--format takes json, csv or html, not '" + value + "'";
}

// Serves --from and --to alike, so an empty text is not its concern: --to may be empty, and
// checkReplace turns down an empty --from.
std::string checkReplacement(const std::string &value)
{
    return isReplacementText(value) ? std::string() : "the text must be one line without a Ctrl-Z";
}

// Runs after the whole command line is read, because the check of one option cannot notice that
// the other is absent. The optional fields tell an option left out from one given empty: "--to="
// passes, while no --to at all is refused.
std::string checkReplace(const ReplaceOptions &options)
{
    if (!options.from || !options.to)
        return "replace needs --from TEXT and --to TEXT";
    // Reads through the optional, which the test above has shown to be set; the two tests must
    // keep this order.
    return options.from->empty() ? "--from needs a text to look for" : std::string();
}

// An unset output field means standard output, so an empty name is refused here rather than kept
// as a file name.
std::string checkOutput(const std::string &value)
{
    return value.empty() ? "--output needs a file name" : std::string();
}

// undo --list lists the runs: it restores none, so it takes no RUN and no --dry-run.
std::string checkUndo(const UndoOptions &options)
{
    if (!options.list)
        return {};
    // The first fault found is the one reported: "undo --list --dry-run X" complains about the RUN
    // and does not mention --dry-run.
    if (options.run)
        return "undo --list takes no RUN";
    return options.dryRun ? "--dry-run does not go with --list" : std::string();
}

// stamp, unstamp and repair list names only in a dry run.
template<typename Options> std::string checkNullListing(const Options &options)
{
    // A template because the two fields come from different bases, nullSeparated from BatchOptions
    // and dryRun from SaveOptions. CheckOptions has no dryRun, so check, which may list names in
    // any run, cannot use this.
    return options.nullSeparated && !options.dryRun ? "--null goes with --dry-run" : std::string();
}

// An option's value into its field. A flag's field is a bool, which its being given sets; the other
// fields take the value, which the option's own check has passed.
void setField(bool &field, const std::string & /*value*/)
{
    // Giving a flag twice is no error and changes nothing further.
    field = true;
}

void setField(std::string &field, const std::string &value)
{
    // A repeated option overwrites the earlier value, so "--section A --section B" leaves "B".
    field = value;
}

void setField(std::optional<std::string> &field, const std::string &value)
{
    // Assigning sets the optional even when the value is empty, which is how checkReplace tells
    // "--to=" from a missing --to.
    field = value;
}

void setField(CatalogueWriter::Format &field, const std::string &value)
{
    // The result can be ignored because checkFormat has accepted the same text before the value
    // gets here.
    CatalogueWriter::formatNamed(value, field);
}

// The operands into their field, whose type says how many the command takes: one (a string), at most
// one (an optional string) or one or more (a list). takeApart has checked their count.
template<typename Operand> constexpr Operands operandsOf()
{
    // The test is made at compile time and the branches not taken are dropped, so the assertion in
    // the last one is judged only for types that are neither a string nor an optional string. A
    // field of a new type thus fails to compile until it gets a branch here and a setOperands to
    // match.
    if constexpr (std::is_same_v<Operand, std::string>) {
        return Operands::One;
    } else if constexpr (std::is_same_v<Operand, std::optional<std::string>>) {
        return Operands::AtMostOne;
    } else {
        static_assert(
            std::is_same_v<Operand, std::vector<std::string>>, "operands go to a string, an optional or a list");
        return Operands::OneOrMore;
    }
}

void setOperands(std::string &field, std::vector<std::string> operands)
{
    // front() needs an element: a string field makes the row Operands::One, and checkOperands has
    // let exactly one operand through.
    field = std::move(operands.front());
}

void setOperands(std::optional<std::string> &field, std::vector<std::string> operands)
{
    // Without an operand the optional stays unset, which for undo means the last run not undone
    // yet.
    if (!operands.empty())
        field = std::move(operands.front());
}

void setOperands(std::vector<std::string> &field, std::vector<std::string> operands)
{
    // Keeps the operands in the order they were typed, duplicates included.
    field = std::move(operands);
}

// One option of a command whose options are an `Options`, and the field of it that the option fills.
template<typename Options> struct Field {
    // Owner is deduced apart from Options because a pointer to an inherited member has the base's
    // type: &StampOptions::config is a member of MessageOptions, not of StampOptions. The lambda
    // picks the setField overload from Value at compile time, so the type of the field alone
    // decides how the text is stored.
    template<typename Value, typename Owner>
    Field(std::string_view name, Value Owner::*member)
        : option(name)
        , flag(std::is_same_v<Value, bool>)
        , set([member](Options &options, const std::string &value) { setField(options.*member, value); })
    {
        // Without this, a field of another command's struct would fail inside the lambda with a
        // far less readable error.
        static_assert(std::is_base_of_v<Owner, Options>, "an option fills a field of its own command's options");
    }

    // A view, copied on into the command's row. The tables last until the program ends, so the
    // name must be a string literal and not text from a temporary.
    std::string_view option;
    bool flag; // whether the field is a flag's, which takes no value
    // Hides the type of the member, so that flags, strings and optionals of one command fit in one
    // vector.
    std::function<void(Options &, const std::string &)> set;
};

// A command of the table, its options filling an `Options`; `operand` is the field its operands go to
// (none for a command that takes none), `check` what says whether its options go together.
template<typename Options, typename Operand, typename Owner>
CommandRow commandRow(std::string_view name, std::vector<Field<Options>> fields, Operand Owner::*operand,
    std::string_view operandName, std::vector<std::string_view> help, std::string (*check)(const Options &) = nullptr)
{
    // Owner may be a base here too: &StampOptions::paths belongs to BatchOptions.
    static_assert(std::is_base_of_v<Owner, Options>, "operands fill a field of their own command's options");
    // The options and the parse function start empty and are filled in below. A null member
    // pointer, as the overload without operands passes, gives Operands::None, and checkOperands
    // then refuses any operand.
    CommandRow row{name, {}, operand ? operandsOf<Operand>() : Operands::None, operandName, std::move(help), {}};
    for (const auto &field : fields) {
        // A field that does not fit its option is a fault of this table, which no command line can
        // cause: every run fails on it, so that the tests find it.
        const OptionRow *option = findOption(field.option);
        // Equal values mean a mismatch, as the two questions are opposites. "--json" into a bool
        // has takesValue() false and flag true, and fits; "--section" into a bool would have both
        // true and raise.
        if (!option || option->takesValue() == field.flag)
            throw std::logic_error("korvel-stamp's command table: " + std::string(field.option) + " of "
                + std::string(name) + " does not fit its field");
        // Keeps row.options in step with `fields`. takeApart reports an option by its place in
        // row.options and the parse function uses that number as an index into `fields`, so
        // skipping or reordering an entry here would set the wrong field.
        row.options.push_back(field.option);
    }
    // The parse function owns its fields, since it lives on in the table after this call returns;
    // they are moved only now because the loop above still reads them. The row comes in as `self`,
    // as a reference to the local `row` would not outlive this function.
    row.parse = [fields = std::move(fields), operand, check](
                    const CommandRow &self, const std::vector<std::string> &args) -> CommandLine {
        // A new struct for each call, so options not given keep the defaults of the struct. For
        // "stamp --dry-run a.pch", --dry-run is at place 5 of the stamp row, fields[5] sets
        // dryRun, and takeApart returns "a.pch" for paths.
        Options options;
        std::vector<std::string> operands =
            takeApart(self, args, [&](std::size_t i, const std::string &value) { fields[i].set(options, value); });
        // A null member pointer must not be applied to the struct. Nothing is lost by skipping it,
        // as takeApart has already refused operands for such a command.
        if (operand)
            setOperands(options.*operand, std::move(operands));
        // Comes after the operands are stored because a check may look at them as well: checkUndo
        // reads the RUN.
        if (check) {
            if (const std::string wrong = check(options); !wrong.empty())
                throw UsageError(wrong);
        }
        // Converts to the CommandLine variant, so each struct used in a row must be one of that
        // variant's alternatives.
        return options;
    };
    return row;
}

// A command of the table that takes no operands.
template<typename Options>
CommandRow commandRow(std::string_view name, std::vector<Field<Options>> fields, std::vector<std::string_view> help)
{
    // The cast gives the null pointer a type from which Operand and Owner can be deduced. A list
    // is merely one of the types operandsOf and setOperands accept; being null, the pointer is
    // never applied.
    return commandRow<Options>(
        name, std::move(fields), static_cast<std::vector<std::string> Options::*>(nullptr), "", std::move(help));
}

// Lines of --help, indented under a name of the given width.
void appendHelp(std::string &out, std::string_view name, std::size_t width, const std::vector<std::string_view> &lines)
{
    std::string first = "  " + std::string(name);
    // Pads the name to the width, but leaves at least one space after it. With width 10, "  show"
    // grows from 6 characters to 10, while "  catalogue" already has 11 and becomes 12, so its
    // first help line starts two columns further right than the lines below it.
    first.resize(std::max(first.size() + 1, width), ' ');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only the first line carries the name; the others get blanks up to the same width.
        out += i == 0 ? first : std::string(width, ' ');
        out += lines[i];
        out += '\n';
    }
}

// Ends with a line feed, as stampHelpText adds only the blank line that follows it.
constexpr std::string_view kIntro =
    "Reads or replaces one section of a Nord Modular patch file (*.pch), lists the message\n"
    "library of KoRvel, and stamps a message into the notes of many patches at once, or\n"
    "takes it back out.\n";

// Plain text that nothing checks against the code: the field names, the exit statuses and the
// journal's limits of 20 runs and 64 MiB must be changed by hand when the behaviour changes. The
// help of --config and --json points to the headings "Configuration file" and "JSON output" here,
// so a renamed heading must be renamed there too.
constexpr std::string_view kClosing =
    "Fields: a message line may hold {year} (the stamp's year, four digits), {date}\n"
    "(the stamp's date, YYYY-MM-DD) and {patch} (the patch's file name without\n"
    "\".pch\", in Windows-1252; a name it cannot hold fails that patch). Any other text,\n"
    "braces included, is literal. In an earlier stamp, {year} matches any year text:\n"
    "a year, a range (\"2003-2026\", \"2003 - 2026\", with a hyphen or an en dash) or a\n"
    "list of those separated by commas; {date} matches any date and {patch} the\n"
    "patch's own name. An empty message line matches an empty line or \".\".\n"
    "\n"
    "JSON output (--json): one document on standard output; failures go into it, not\n"
    "to standard error. show gives {\"patch\", \"section\", \"lines\"}; list gives\n"
    "{\"config\", \"current\" (index or null), \"messages\": [{\"name\", \"lines\"}]};\n"
    "stamp, unstamp, check and repair give {\"command\", \"dryRun\", \"config\", \"message\":\n"
    "{\"name\", \"lines\"}, \"date\", \"current\" (check only), \"counts\", \"patches\":\n"
    "[{\"path\", \"outcome\", \"hold\", \"years\", \"error\"}], \"signal\"}; see the manual\n"
    "page for every field. Text is UTF-8; a path that is not valid UTF-8 shows its\n"
    "other bytes as U+FFFD in \"path\" and comes whole, in hexadecimal, in \"pathBytes\".\n"
    "\n"
    "Message lines and names are shown in UTF-8; the patches get the library's bytes.\n"
    "Control characters in names and lines are shown escaped (\\x1B, \\u009B, and \\xHH\n"
    "for a byte that is not UTF-8), so that nothing reaches the terminal raw.\n"
    "\n"
    "Journal:\n"
    "  Each stamp, unstamp, replace and repair run (and each stamping of several\n"
    "  patches in the window) keeps a journal of what its saves replaced in every\n"
    "  patch, and the new content's size, time and hash; it is on disk before the\n"
    "  first patch is replaced, so after a crash undo still finds every patch that\n"
    "  changed. It is kept beside the configuration file (korvel-journal/), or,\n"
    "  when that is in ~/.config/korvel, in $XDG_STATE_HOME/korvel/journal/\n"
    "  (~/.local/state/...).\n"
    "  The journals of the last 20 runs are kept, at most 64 MiB in all.\n"
    "\n"
    "Errors name the file they are about: \"korvel-stamp: PATH: Disk full\".\n"
    "\n"
    "Exit status: 0 on success, 1 when the work failed (for stamp, unstamp, repair\n"
    "and undo: when any patch failed, or the message or the run is missing; for\n"
    "check: when any patch lacks the message or could not be read), 2 for a usage\n"
    "error, 129, 130 or 143 when SIGHUP, SIGINT or SIGTERM stopped the run.\n"
    "\n"
    "Configuration file:\n"
    "  korvel-stamp reads the message library of the KoRvel window, korvel.INI. Run\n"
    "  from a build folder or a portable copy, the two programs keep it beside them\n"
    "  (build/korvel.INI). Installed, they keep it in $XDG_CONFIG_HOME/korvel/\n"
    "  (~/.config/korvel/korvel.INI when XDG_CONFIG_HOME is unset), unless a\n"
    "  korvel.INI sits beside them, which makes the install portable.\n";

} // namespace

// One row for each option name, shared by all the commands that take it, which is why some help
// lines say which command they mean. A row holds the name, the name of its value, the help lines
// and, where there is one, the check of the value. Rows with "" as the value's name are flags and
// go with bool fields.
const std::vector<OptionRow> &stampOptions()
{
    // Built on the first call and never changed afterwards, so the pointers findOption hands out
    // stay good. No command row names --help or --version, so takeOption refuses them after a
    // command; their rows here supply the help text.
    static const std::vector<OptionRow> options{
        {"--section", "NAME", {"the section to work on (default: Notes)"}, checkSection},
        {"--config", "FILE",
            {"the configuration file holding the message library (default: the",
                "KoRvel window's own, korvel.INI; see \"Configuration file\" below)"},
            checkConfig},
        {"--message", "NAME",
            {"the message to stamp, unstamp or repair with, by its exact name (the",
                "first of that name); default: the library's current message"}},
        {"--date", "DATE",
            {"the stamp's date, YYYY-MM-DD, for {year} and {date} (default: today;",
                "SOURCE_DATE_EPOCH, where set, gives it)"},
            checkDate},
        {"--update-year", "",
            {"bring the year of patches stamped with an earlier year up to the stamp's",
                R"(year ("2003" becomes "2003-2026") in place of skipping them)"}},
        {"--current", "", {"count a patch whose stamp's years do not reach the stamp's year as", "lacking it"}},
        {"--force", "", {"stamp patches that are already stamped, too"}},
        {"--dry-run", "",
            {"print the lines that would be appended (or removed), the patches",
                "that would be changed and those that would be skipped, and write",
                "nothing; with undo: the patches that would be restored"}},
        {"--keep-times", "", {"give each changed patch its old modification time"}},
        {"--no-journal", "", {"keep no journal of this run (it cannot be undone then)"}},
        {"--list", "", {"with undo: list the runs in the journal, oldest first"}},
        {"--null", "",
            {"print only the names of the patches listed (check: those lacking the",
                "message; with --dry-run: those that would be changed), each followed",
                "by a NUL byte (as find -print0); the summary goes to standard error"}},
        {"--format", "FORMAT", {"with catalogue: json (the default), csv or html"}, checkFormat},
        {"--output", "FILE",
            {"with catalogue: write the document to FILE (replaced in one step)", "in place of standard output"},
            checkOutput},
        {"--from", "TEXT", {"with replace: the text to look for in the notes lines, exactly"}, checkReplacement},
        {"--to", "TEXT", {"with replace: the text to put in its place (may be empty)"}, checkReplacement},
        {"--json", "", {"write one JSON document on standard output (see \"JSON output\" below)"}},
        {"--help", "", {"show this help"}},
        {"--version", "", {"show the version strings of this executable, one KEY=VALUE a line"}},
    };
    return options;
}

// To give a command another option, add a row to stampOptions() unless the option is there
// already, then pair its name with a field here. A new command also needs its struct among the
// alternatives of CommandLine, because its parse function returns one.
const std::vector<CommandRow> &stampCommands()
{
    // Each commandRow call looks its options up, so stampOptions() gets built during this
    // initialization; the option rows must therefore never call back into stampCommands(). If a
    // row does not fit, the logic_error leaves the table unbuilt, and the next call tries again
    // and fails the same way.
    static const std::vector<CommandRow> commands{
        commandRow<ShowOptions>("show", {{"--section", &ShowOptions::section}, {"--json", &ShowOptions::json}},
            &ShowOptions::patch, "PATCH",
            {"Writes the lines of the section to standard output, each followed by a",
                "line feed, bytes unchanged. A patch without the section prints nothing.",
                "A line of a patch ends at CR LF, at LF or at a lone CR; its text ends at", "the first Ctrl-Z."}),
        commandRow<WriteOptions>("write", {{"--section", &WriteOptions::section}}, &WriteOptions::patch, "PATCH",
            {"Replaces the section with the lines read from standard input (LF or CR LF",
                "line ends; a final line end adds no empty line). The first section of",
                "that name gets the new lines and any later section of that name is",
                "dropped, so that one section remains for every reader to agree on; a",
                "patch without one gets it appended, and a missing patch is created",
                "holding the section alone. Every other byte of",
                "the patch, line ends included, stays as it was; the section is written",
                "with the patch's own line end (that of its first line; CR LF in a new",
                "patch), and an empty line is stored as \".\". A line holding a CR or a",
                "Ctrl-Z, or reading as the section's closing marker, is refused."}),
        commandRow<ListOptions>("list", {{"--config", &ListOptions::config}, {"--json", &ListOptions::json}},
            {"Prints the message library, one block a message: \"Message INDEX: NAME\"",
                "(\"Message INDEX (current): NAME\" for the current message), then the",
                "message's lines, each indented by four spaces; a blank line between blocks."}),
        commandRow<StampOptions>("stamp",
            {{"--config", &StampOptions::config}, {"--message", &StampOptions::message},
                {"--date", &StampOptions::date}, {"--update-year", &StampOptions::updateYear},
                {"--force", &StampOptions::force}, {"--dry-run", &StampOptions::dryRun},
                {"--keep-times", &StampOptions::keepTimes}, {"--no-journal", &StampOptions::noJournal},
                {"--null", &StampOptions::nullSeparated}, {"--json", &StampOptions::json}},
            &StampOptions::paths, "PATCH|FOLDER",
            {"Appends the lines of a message to the Notes of each PATCH, as KoRvel's",
                R"("Stamp patch" then "Save patch" would (a patch without Notes gets the)",
                "section appended). A FOLDER is searched, with its subfolders, for \"*.pch\"",
                R"(in any case; names beginning with "." and lists of patches (".pchlist"))",
                "are passed over. A patch reached twice is stamped once. A patch that fails",
                "is named with its error and left unchanged, and the others go on. All",
                "patches are flushed to disk before any of them is replaced, so a crash",
                "leaves each patch complete, old or new. A patch that another program (or",
                "another korvel-stamp) changes meanwhile is read again, so no stamp is lost.",
                "A patch whose Notes already hold the message's lines as one block is",
                "\"already stamped\" and left as it is (an empty message line matches an",
                "empty line or \".\"), so running the same command again, or after a stop,",
                "gives each patch one stamp; --force stamps it again. A message of no", "lines stamps nothing.",
                "A folder walk follows no symbolic link, to a patch or to a folder: such",
                "links are named as not followed and counted in the summary; a link named",
                "as PATCH is followed. A patch or folder swapped for a link during the run",
                "fails, and so does a patch that disappears (\"File not found\"; it is not",
                "made anew). Notes larger than 1 MiB are refused, the patch left as it is.",
                "A save that cannot keep a patch's owner and group is refused.",
                "Ctrl-C (SIGINT), SIGTERM or SIGHUP stops the run between patches: each",
                "patch is left complete, old or new, no temporary file stays, and the",
                "summary says how many were stamped. A progress bar is drawn on standard",
                "error when it is a terminal; a summary line ends the output."},
            checkNullListing<StampOptions>),
        commandRow<UnstampOptions>("unstamp",
            {{"--config", &UnstampOptions::config}, {"--message", &UnstampOptions::message},
                {"--date", &UnstampOptions::date}, {"--dry-run", &UnstampOptions::dryRun},
                {"--keep-times", &UnstampOptions::keepTimes}, {"--no-journal", &UnstampOptions::noJournal},
                {"--null", &UnstampOptions::nullSeparated}, {"--json", &UnstampOptions::json}},
            &UnstampOptions::paths, "PATCH|FOLDER",
            {"Takes a stamp back: removes the message's lines from the Notes of each",
                "PATCH that holds them as one block, with any year (the last such block),",
                "and counts the patches without the stamp, which are left as they are.",
                "Stamping a patch and then unstamping it gives the bytes that saving its",
                "own notes would give; a patch that had no Notes keeps an empty Notes",
                "section. Folders, failures, crash safety, stops, the progress bar and the",
                "summary are as for stamp."},
            checkNullListing<UnstampOptions>),
        commandRow<CheckOptions>("check",
            {{"--config", &CheckOptions::config}, {"--message", &CheckOptions::message},
                {"--current", &CheckOptions::current}, {"--date", &CheckOptions::date},
                {"--null", &CheckOptions::nullSeparated}, {"--json", &CheckOptions::json}},
            &CheckOptions::paths, "PATCH|FOLDER",
            {"Prints the patches whose Notes do not hold the message, one a line, and",
                "a summary on standard error: \"12 of 500 patches lack 'Copyright'\". A",
                "stamp with any year counts as held; with --current, one whose years do",
                "not reach the stamp's year counts as lacking. Folders are searched as for",
                "stamp. Exit status 0 when every patch holds the message, 1 when any lacks",
                "it or could not be read (named with its error). Writes nothing and takes", "no lock."}),
        commandRow<RepairOptions>("repair",
            {{"--config", &RepairOptions::config}, {"--message", &RepairOptions::message},
                {"--dry-run", &RepairOptions::dryRun}, {"--keep-times", &RepairOptions::keepTimes},
                {"--no-journal", &RepairOptions::noJournal}, {"--null", &RepairOptions::nullSeparated},
                {"--json", &RepairOptions::json}},
            &RepairOptions::paths, "PATCH|FOLDER",
            {R"(Gives each version 2 PATCH (notes kept as keys, "Count=" and "L0=") that)",
                "an earlier KoRvel stamped as a block back its bytes from before that",
                "stamp, where undo no longer can: takes out the \"[/Notes]\" line that",
                "ends the patch and the blocks of the message that end the notes before",
                "it, and makes each \".\" line the blank line it was. --message names the",
                "message it was stamped with. A patch in which a line remains that is",
                "neither blank, nor a key, nor a section header (a stamp of another",
                "message, an edit) fails and is left as it is; the other patches are",
                "counted as not damaged and left alone. Folders are searched as for stamp.",
                "The saves are stamp's: crash-safe, locked, journalled, so that undo takes",
                "the run back byte for byte. --dry-run lists the patches it would repair."},
            checkNullListing<RepairOptions>),
        commandRow<UndoOptions>("undo", {{"--list", &UndoOptions::list}, {"--dry-run", &UndoOptions::dryRun}},
            &UndoOptions::run, "RUN",
            {"Takes the last run of stamp, unstamp, replace or repair that is not undone",
                "yet (or the RUN named) back: every patch it changed gets back its exact old bytes",
                "and its modification time from before the run, through the same",
                "crash-safe, locked saves. A patch changed since the run (its size, time",
                "or content differ from what the run left) is named and left as it is; one",
                "that already holds its old content is skipped. --list shows each run:",
                "its name (the RUN to give), time, command, patch count and message, and",
                "whether it was stopped or undone. Stops, the progress bar, the summary and",
                "the exit status are as for stamp."},
            checkUndo),
        commandRow<CatalogueOptions>("catalogue",
            {{"--format", &CatalogueOptions::format}, {"--output", &CatalogueOptions::output},
                {"--config", &CatalogueOptions::config}, {"--message", &CatalogueOptions::message},
                {"--date", &CatalogueOptions::date}},
            &CatalogueOptions::paths, "PATCH|FOLDER",
            {"Writes one record a patch (folders are searched as for stamp): its path,",
                R"(its name (the header's "Name=" where it has one, else the file name)",
                R"(without ".pch"), the form of its notes ("block" or "keys"), its notes)",
                "lines as show prints them, what they hold of the message (held, held",
                "with an earlier year and which, lacking; nothing without a message) and",
                R"(the other authors' notices in them (see notices). JSON: {"message",)",
                R"("date", "patches": [{"path", "name", "form", "notes", "stamp",)",
                R"("notices"}]}; CSV: RFC 4180, a header row, one row a patch, the lines of)",
                "a field joined by line feeds; HTML: one page with a table, every text",
                "escaped, for a web site as it is. Text is UTF-8. A patch that cannot be",
                "read is named on standard error and in its record; the exit status is 1."}),
        commandRow<NoticesOptions>("notices",
            {{"--config", &NoticesOptions::config}, {"--message", &NoticesOptions::message},
                {"--json", &NoticesOptions::json}},
            &NoticesOptions::paths, "PATCH|FOLDER",
            {"Prints every notes line that is another author's copyright notice, one",
                R"("PATH: LINE" a line in UTF-8, and a summary on standard error: "3 of)",
                R"(42 patches hold another author's notice". A line is a notice when it holds)",
                R"x("©", "(c)" or the word "copyright", in any case; it is another)x",
                "author's when it is no line of the message (with any year). Without a",
                "message (no library, or none current) every notice counts. Exit status",
                "0 when no patch holds one, 1 when any does or could not be read."}),
        commandRow<ReplaceOptions>("replace",
            {{"--from", &ReplaceOptions::from}, {"--to", &ReplaceOptions::to}, {"--dry-run", &ReplaceOptions::dryRun},
                {"--keep-times", &ReplaceOptions::keepTimes}, {"--no-journal", &ReplaceOptions::noJournal},
                {"--json", &ReplaceOptions::json}},
            &ReplaceOptions::paths, "PATCH|FOLDER",
            {"Replaces every occurrence of the text --from by --to inside the notes",
                "lines of each PATCH (folders are searched as for stamp), compared byte for",
                "byte in Windows-1252, and nothing outside the notes. Neither text may",
                "hold a line end or a Ctrl-Z; a replacement that would make a line read as",
                "the closing marker fails that patch, which is left as it is. The saves are",
                "stamp's: crash-safe, locked, journalled, so that undo takes the run back",
                "byte for byte. --dry-run lists the patches that would change. A summary",
                R"(ends the output: "Replaced 7 occurrences in 3 patches, 40 without the)",
                R"(text". Exit status 1 when any patch failed.)"},
            checkReplace),
    };
    return commands;
}

// Builds the usage from the row alone: undo gives "korvel-stamp undo [--list] [--dry-run] [RUN]"
// and write gives "korvel-stamp write [--section NAME] PATCH".
std::string CommandRow::usage() const
{
    std::string line = "korvel-stamp " + std::string(name);
    for (const auto optionName : options) {
        // Needs no test for null, because commandRow refuses a row with an option that findOption
        // does not know.
        const OptionRow *option = findOption(optionName);
        line += " [" + std::string(optionName);
        if (option->takesValue())
            line += " " + std::string(option->value);
        line += "]";
    }
    // Brackets mark an operand that may be left out. The name is shown as the table has it,
    // "PATCH|FOLDER", whereas the errors of checkOperands spell it "PATCH or FOLDER".
    if (operands == Operands::AtMostOne)
        line += " [" + std::string(operandName) + "]";
    else if (operands != Operands::None)
        line += " " + std::string(operandName);
    if (operands == Operands::OneOrMore)
        line += "...";
    return line;
}

// Matches the whole name, upper and lower case apart, and takes no abbreviation. Returns null for
// an unknown name, which parseCommandLine turns into a UsageError.
const CommandRow *findCommand(std::string_view name)
{
    // The loop variable has to be a reference: the address returned must be that of the row in the
    // table, not of a copy that ends with the loop.
    for (const auto &command : stampCommands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

// Expects the name with its dashes and without "=VALUE", which takeOption cuts off first. Null
// means that no command knows the option; whether a given command takes it is a separate question,
// answered by the row's own list.
const OptionRow *findOption(std::string_view name)
{
    for (const auto &option : stampOptions()) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

// stampHelpText does not include these; whoever wants them in the help adds stampExamplesText to
// it. The commands are plain text that is not run through the parser, so a renamed option must be
// changed here as well.
const std::vector<StampExample> &stampExamples()
{
    static const std::vector<StampExample> examples{
        {"Stamp the message \"Copyright\" into the patches below a folder, first dry:",
            {"korvel-stamp stamp --message Copyright --dry-run ~/patches",
                "korvel-stamp stamp --message Copyright ~/patches"}},
        {"Each new year, update the stamps' years; in CI, fail unless all are current:",
            {"korvel-stamp stamp --message Copyright --update-year ~/patches",
                "korvel-stamp check --message Copyright --current ~/patches"}},
        {"Undo the last run, giving each patch back the bytes and time it had:",
            {"korvel-stamp undo --list", "korvel-stamp undo"}},
    };
    return examples;
}

std::string stampExamplesText()
{
    // The leading line feed makes a blank line when this follows text that ends with a line feed,
    // as the help text does.
    std::string out = "\nExamples:\n";
    for (const auto &example : stampExamples()) {
        out += "  " + std::string(example.what) + "\n";
        for (const auto &command : example.commands)
            out += "    " + std::string(command) + "\n";
    }
    return out;
}

std::string stampHelpText()
{
    std::string out;
    // `out` is empty only before the first command, so that one gets "Usage: " and the others
    // seven spaces, which lines all the commands up.
    for (const auto &command : stampCommands())
        out += (out.empty() ? "Usage: " : "       ") + command.usage() + "\n";
    out += "\n";
    out += kIntro;
    out += "\n";
    // Width 10 leaves room for command names of up to seven letters after the two leading spaces
    // and before one blank.
    for (const auto &command : stampCommands())
        appendHelp(out, command.name, 10, command.help);
    out += "\nOptions:\n";
    for (const auto &option : stampOptions()) {
        std::string name(option.name);
        if (option.takesValue())
            name += " " + std::string(option.value);
        // The longest entry, "  --format FORMAT", has 17 characters, so within 19 every option's
        // help starts in the same column. A name and value of more than 16 characters together
        // would push its first line to the right.
        appendHelp(out, name, 19, option.help);
    }
    out += "\n";
    out += kClosing;
    return out;
}

} // namespace korvel
