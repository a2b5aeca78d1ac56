#pragma once

#include "cli/CommandOptions.h"

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace korvel {

struct CommandRow;

// A command line that korvel-stamp cannot take, or a SOURCE_DATE_EPOCH that gives no date; what()
// says why.
class UsageError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One korvel-stamp command line taken apart: the options and operands of the command it names, in
// that command's own struct (see CommandOptions.h).
using CommandLine = std::variant<ShowOptions, WriteOptions, ListOptions, StampOptions, UnstampOptions, CheckOptions,
    RepairOptions, UndoOptions, CatalogueOptions, NoticesOptions, ReplaceOptions>;

// Takes a command line apart (without the program's name): the command, then its options as
// "--name VALUE" or "--name=VALUE" and its operands in any order, "--" ending the options. Raises
// UsageError for anything the command does not take, as the command table describes it.
CommandLine parseCommandLine(const std::vector<std::string> &args);

// How the command table fills a command's struct from the arguments after the command's name: each
// option, as it comes, goes to `take` with its place among the command's options and its value (empty
// for a flag), once the option's own check has passed; the operands are returned, their count checked.
// Raises UsageError as parseCommandLine does.
std::vector<std::string> takeApart(const CommandRow &command, const std::vector<std::string> &args,
    const std::function<void(std::size_t option, const std::string &value)> &take);

} // namespace korvel
