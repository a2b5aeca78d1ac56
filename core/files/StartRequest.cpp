/*
 * Sorts the command line into a patch to open, a plain start or an error text. One pass stops at
 * the first unknown option; the names are counted only after it.
 */
#include "StartRequest.h"

namespace korvel {

namespace {

constexpr const char *kUsage =
    "Usage: korvel [PATCH]\n\n"
    "KoRvel opens the Nord Modular patch (*.pch) given, or starts without one. "
    "It takes no options; \"man korvel\" tells more.";

StartRequest refused(const std::string &why)
{
    return {{}, why + "\n\n" + kUsage};
}

} // namespace

StartRequest startRequest(const std::vector<std::string> &args)
{
    std::vector<std::string> patches;
    bool optionsEnded = false;
    for (const std::string &arg : args) {
        // Only the first "--" is dropped; a second one is taken as a name, as is a lone "-"
        // anywhere.
        if (!optionsEnded && arg == "--")
            optionsEnded = true;
        else if (!optionsEnded && arg.size() > 1 && arg[0] == '-')
            return refused("Unknown option \"" + arg + "\".");
        else
            patches.push_back(arg);
    }
    if (patches.empty())
        return {};
    if (patches.size() > 1) {
        std::string names;
        for (const std::string &patch : patches)
            names += (names.empty() ? "" : ", ") + patch;
        return refused(
            "KoRvel opens one patch at a time; it was given " + std::to_string(patches.size()) + ": " + names + ".");
    }
    // An empty patch in the result means a start without one, so an empty argument must be refused
    // here.
    if (patches[0].empty())
        return refused("The name of the patch to open is empty.");
    return {patches[0], {}};
}

} // namespace korvel
