#include "Arguments.h"

#include <cstddef>

namespace korvel {

Arguments parseArguments(const std::vector<std::string> &args)
{
    Arguments parsed;
    if (args.empty())
        throw UsageError("missing command");
    parsed.verb = args[0];
    const bool onPatch = parsed.verb == "show" || parsed.verb == "write";
    const bool onPatches = parsed.verb == "stamp" || parsed.verb == "unstamp";
    const bool onLibrary = parsed.verb == "list" || onPatches;
    const bool onJournal = parsed.verb == "undo";
    if (!onPatch && !onLibrary && !onJournal)
        throw UsageError("unknown command '" + parsed.verb + "'");

    // "--name VALUE" or "--name=VALUE", only for the commands that take the option.
    std::size_t i = 1;
    auto valueOf = [&](const std::string &arg, const char *name, bool allowed, std::string &value) {
        const std::string option = name;
        if (arg != option && arg.rfind(option + "=", 0) != 0)
            return false;
        if (!allowed)
            throw UsageError(option + " does not go with '" + parsed.verb + "'");
        if (arg == option) {
            if (i + 1 >= args.size())
                throw UsageError(option + " needs a value");
            value = args[++i];
        } else {
            value = arg.substr(option.size() + 1);
        }
        if (value.empty() && option == "--config")
            throw UsageError(option + " needs a value");
        return true;
    };

    bool optionsEnded = false;
    for (; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (valueOf(arg, "--section", onPatch, parsed.section)
            || valueOf(arg, "--config", onLibrary, parsed.config)) {
        } else if (valueOf(arg, "--message", onPatches, parsed.message)) {
            parsed.hasMessage = true;
        } else if (arg == "--dry-run" && (onPatches || onJournal)) {
            parsed.dryRun = true;
        } else if (arg == "--keep-times" && onPatches) {
            parsed.keepTimes = true;
        } else if (arg == "--no-journal" && onPatches) {
            parsed.noJournal = true;
        } else if (arg == "--list" && onJournal) {
            parsed.listRuns = true;
        } else if (arg == "--force" && onPatches) {
            if (parsed.verb != "stamp")
                throw UsageError("--force does not go with '" + parsed.verb + "'");
            parsed.force = true;
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }
    if (onPatch) {
        if (parsed.section.empty() || parsed.section.find_first_of("\r\n\x1a") != std::string::npos)
            throw UsageError("the section name must be a non-empty line");
        if (parsed.operands.size() != 1)
            throw UsageError(parsed.operands.empty() ? "missing PATCH" : "only one PATCH is taken");
        parsed.patch = parsed.operands[0];
    } else if (parsed.verb == "list") {
        if (!parsed.operands.empty())
            throw UsageError("list takes no operands");
    } else if (onJournal) {
        if (parsed.operands.size() > (parsed.listRuns ? 0u : 1u))
            throw UsageError(parsed.listRuns ? "undo --list takes no RUN" : "only one RUN is taken");
        if (parsed.listRuns && parsed.dryRun)
            throw UsageError("--dry-run does not go with --list");
    } else if (parsed.operands.empty()) {
        throw UsageError("missing PATCH or FOLDER");
    }
    return parsed;
}

} // namespace korvel
