#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

struct CommandSpec;

// A command line that korvel-stamp cannot take; what() says why.
class UsageError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One korvel-stamp command line, taken apart by the command table (see CommandTable.h).
struct Arguments {
    const CommandSpec *command = nullptr;
    std::string verb;
    std::map<std::string, std::string, std::less<>> options; // by name; a flag's value is empty
    std::vector<std::string> operands;

    // Whether the option was given.
    bool has(std::string_view option) const { return options.find(option) != options.end(); }
    // The option's value, or `fallback` when it was not given.
    std::string value(std::string_view option, const std::string &fallback = {}) const
    {
        const auto found = options.find(option);
        return found == options.end() ? fallback : found->second;
    }
};

// Takes a command line apart (without the program's name): the command, then its options as
// "--name VALUE" or "--name=VALUE" and its operands in any order, "--" ending the options. Raises
// UsageError for anything the command does not take, as the command table describes it.
Arguments parseArguments(const std::vector<std::string> &args);

} // namespace korvel
