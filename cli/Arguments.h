#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {

// A command line that korvel-stamp cannot take; what() says why.
class UsageError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One korvel-stamp command line, taken apart.
struct Arguments {
    std::string verb;
    std::string section = "Notes";
    std::string patch;
    std::string config; // empty: the window's configuration file
    bool hasMessage = false;
    std::string message; // UTF-8, as typed
    bool dryRun = false;
    bool force = false;
    bool keepTimes = false; // stamp, unstamp
    bool noJournal = false; // stamp, unstamp
    bool listRuns = false; // undo --list
    std::vector<std::string> operands;
};

// Takes a command line apart (without the program's name): the command, then its options as
// "--name VALUE" or "--name=VALUE" and its operands in any order, "--" ending the options. Raises
// UsageError for anything the command does not take.
Arguments parseArguments(const std::vector<std::string> &args);

} // namespace korvel
