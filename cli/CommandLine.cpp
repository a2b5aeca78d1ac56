/*
 * Turns the arguments into the options of one command, or raises UsageError. parseCommandLine
 * looks the first argument up in the command table and hands the rest to that row's parse
 * function, which calls back into takeApart. takeApart walks the arguments once, passes each
 * checked option to the callback by its place, and counts the operands last, so a bad option is
 * reported before a wrong number of operands.
 */
#include "CommandLine.h"

#include "cli/CommandTable.h"

#include <algorithm>

namespace korvel {

namespace {

// "PATCH|FOLDER" as an error names it: "PATCH or FOLDER".
std::string spokenOperand(std::string_view operand)
{
    std::string spoken;
    for (const char c : operand)
        spoken += c == '|' ? std::string(" or ") : std::string(1, c);
    return spoken;
}

void checkOperands(const CommandRow &command, const std::vector<std::string> &operands)
{
    switch (command.operands) {
    case Operands::None:
        if (!operands.empty())
            throw UsageError(std::string(command.name) + " takes no operands");
        break;
    case Operands::One:
        if (operands.size() != 1)
            throw UsageError(operands.empty() ? "missing " + spokenOperand(command.operandName)
                                              : "only one " + spokenOperand(command.operandName) + " is taken");
        break;
    case Operands::OneOrMore:
        if (operands.empty())
            throw UsageError("missing " + spokenOperand(command.operandName));
        break;
    case Operands::AtMostOne:
        if (operands.size() > 1)
            throw UsageError("only one " + spokenOperand(command.operandName) + " is taken");
        break;
    }
}

// Takes the option that `args[i]` names, with its value from "=VALUE" or the next argument.
void takeOption(const CommandRow &command, const std::vector<std::string> &args, std::size_t &i,
    const std::function<void(std::size_t, const std::string &)> &take)
{
    const std::string &arg = args[i];
    // Only the first "=" splits: "--from=a=b" gives the name "--from" and the value "a=b". Without
    // one, npos makes substr take the whole argument.
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionRow *option = findOption(name);
    if (!option)
        throw UsageError("unknown option '" + arg + "'");
    // The place is looked up in the command's own list, not the whole option table, because the
    // callback indexes the command's fields with it.
    const auto place = std::find(command.options.begin(), command.options.end(), name);
    if (place == command.options.end())
        throw UsageError(name + " does not go with '" + std::string(command.name) + "'");
    std::string value;
    if (!option->takesValue()) {
        if (equals != std::string::npos)
            throw UsageError(name + " takes no value");
    } else if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
        // Moving the caller's index consumes the value, so takeApart does not see it again. A
        // leading "-" does not matter here: "--message --json" makes "--json" the message.
        value = args[++i];
    } else {
        throw UsageError(name + " needs a value");
    }
    if (option->check) {
        if (const std::string wrong = option->check(value); !wrong.empty())
            throw UsageError(wrong);
    }
    take(static_cast<std::size_t>(place - command.options.begin()), value);
}

} // namespace

std::vector<std::string> takeApart(const CommandRow &command, const std::vector<std::string> &args,
    const std::function<void(std::size_t option, const std::string &value)> &take)
{
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // An empty argument and a lone "-" count as operands, and so does everything after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-')
            operands.push_back(arg);
        else if (arg == "--")
            optionsEnded = true;
        else
            takeOption(command, args, i, take);
    }
    checkOperands(command, operands);
    return operands;
}

CommandLine parseCommandLine(const std::vector<std::string> &args)
{
    if (args.empty())
        throw UsageError("missing command");
    const CommandRow *command = findCommand(args[0]);
    if (!command)
        throw UsageError("unknown command '" + args[0] + "'");
    return command->parse(*command, std::vector<std::string>(args.begin() + 1, args.end()));
}

} // namespace korvel
