#pragma once

#include "cli/CommandLine.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// korvel-stamp's commands and options, each described once: the parser, the struct that each
// command's options fill and --help are derived from this table, and the tests hold the manual page
// and the bash completion to it.
namespace korvel {

// One option: "--config" with a value named "FILE", or a flag ("--force", no value name).
struct OptionRow {
    std::string_view name;
    std::string_view value; // empty for a flag
    std::vector<std::string_view> help; // lines of its help, as --help prints them
    // Says what is wrong with a value, or returns an empty string; none: every value goes.
    std::string (*check)(const std::string &value) = nullptr;

    bool takesValue() const { return !value.empty(); }
};

// How many operands a command takes.
enum class Operands { None, One, OneOrMore, AtMostOne };

// One command: its name, the options it takes (in the order its usage line shows them), its operands,
// its help and how its command line fills its struct of options.
struct CommandRow {
    std::string_view name;
    std::vector<std::string_view> options;
    Operands operands = Operands::None;
    std::string_view operandName; // "PATCH", "PATCH|FOLDER"
    std::vector<std::string_view> help; // lines of its description, as --help prints them
    // The command's struct, filled from the arguments after its name (this row of the table given as
    // `command`): each option into its field, the operands into theirs, the command's check of them
    // together passed. Raises UsageError as parseCommandLine does.
    std::function<CommandLine(const CommandRow &command, const std::vector<std::string> &args)> parse;

    // "korvel-stamp stamp [--config FILE] [--force] PATCH|FOLDER...", "korvel-stamp undo [--list] [RUN]"
    std::string usage() const;
};

// Every command, in the order --help lists them.
const std::vector<CommandRow> &stampCommands();
// Every option: those of the commands, then those that stand alone (--help, --version).
const std::vector<OptionRow> &stampOptions();

// The command or option of that name, or null.
const CommandRow *findCommand(std::string_view name);
const OptionRow *findOption(std::string_view name);

// One example of use: what it does and the command lines that do it, as --help and the manual page's
// EXAMPLES show them.
struct StampExample {
    std::string_view what;
    std::vector<std::string_view> commands;
};
const std::vector<StampExample> &stampExamples();

// The whole text of `korvel-stamp --help`, without the closing lines naming the configuration file
// and the examples after them.
std::string stampHelpText();
// The examples that end `korvel-stamp --help`, after an "Examples:" heading.
std::string stampExamplesText();

} // namespace korvel
