/*
 * Turns the words after the program's name into an Arguments, or throws UsageError at the first
 * thing wrong. The first word picks the command from the command table; the rest are sorted into
 * options and operands, each option being checked as it is met. The operand count and the
 * command's own check come last, when the whole line is known.
 */
#include "Arguments.h"

#include "cli/CommandTable.h"

#include <cstddef>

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

void checkOperands(const CommandSpec &command, const std::vector<std::string> &operands)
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
void takeOption(Arguments &parsed, const std::vector<std::string> &args, std::size_t &i)
{
    const std::string &arg = args[i];
    // Splits at the first "=": "--config=a=b" gives the name "--config" and the value "a=b".
    // Without one, npos makes the whole argument the name.
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionSpec *option = findOption(name);
    if (!option)
        throw UsageError("unknown option '" + arg + "'");
    // The option exists, but this command's list must name it too.
    if (!parsed.command->takes(name))
        throw UsageError(name + " does not go with '" + parsed.verb + "'");
    std::string value;
    if (!option->takesValue()) {
        if (equals != std::string::npos)
            throw UsageError(name + " takes no value");
    } else if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
        // Advances the caller's index, so that the loop does not read the value again as an
        // operand. The next argument is taken whatever it looks like, even "--" or another option.
        value = args[++i];
    } else {
        throw UsageError(name + " needs a value");
    }
    if (option->check) {
        if (const std::string wrong = option->check(value); !wrong.empty())
            throw UsageError(wrong);
    }
    parsed.options[name] = value;
}

} // namespace

Arguments parseArguments(const std::vector<std::string> &args)
{
    Arguments parsed;
    if (args.empty())
        throw UsageError("missing command");
    parsed.verb = args[0];
    parsed.command = findCommand(parsed.verb);
    if (!parsed.command)
        throw UsageError("unknown command '" + parsed.verb + "'");
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A lone "-" and an empty argument are operands; so is everything after "--", which lets a
        // patch name begin with a dash.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-')
            parsed.operands.push_back(arg);
        else if (arg == "--")
            optionsEnded = true;
        else
            takeOption(parsed, args, i);
    }
    // Options may follow operands, so the count is final only after the loop.
    checkOperands(*parsed.command, parsed.operands);
    if (parsed.command->check) {
        if (const std::string wrong = parsed.command->check(parsed); !wrong.empty())
            throw UsageError(wrong);
    }
    return parsed;
}

} // namespace korvel
