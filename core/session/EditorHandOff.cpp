/*
 * Checks and starts the external editor, turning each result into an outcome and the sentence to
 * show. check() and start() both return through the private constructor, which adds the advice to
 * choose another program, so the sentences built elsewhere leave it out. start() does not rely on
 * an earlier check(): it starts the command first and resolves the program afterwards, to word the
 * result.
 */
#include "EditorHandOff.h"

#include "core/editor/EditorCommand.h"
#include "core/editor/Starter.h"

#include <exception>
#include <utility>

namespace korvel {

namespace {

constexpr const char *kChooseAnother = " Choose the editor's program in Options.";

// Why a start of the editor's program failed, from what the start reported.
std::string startFailure(int result, const std::string &program)
{
    switch (result) {
    case kStartFileNotFound:
    case kStartPathNotFound: return "The Nord Modular Editor " + program + " does not exist.";
    case kStartAccessDenied:
        return "The Nord Modular Editor " + program
            + " cannot be run: it is not executable, or its folder cannot be entered.";
    case kStartBadFormat:
        return "The Nord Modular Editor " + program + " is not a program this system can run" + kBadFormatHint + ".";
    default: return "The system could not start the Nord Modular Editor " + program + ".";
    }
}

} // namespace

EditorHandOff::EditorHandOff(Outcome outcome, std::string why)
    : m_outcome(outcome)
    , m_sentence(std::move(why))
{
    // needsAnotherProgram() reads m_outcome, which is already set here. NotSet thus ends with the
    // advice about Options, while a started editor keeps its empty sentence and WineMissing its
    // own advice.
    if (needsAnotherProgram())
        m_sentence += kChooseAnother;
}

bool EditorHandOff::isSet(const std::string &modularExe)
{
    return modularExe.find_first_not_of(" \t") != std::string::npos;
}

EditorHandOff EditorHandOff::check(const std::string &modularExe)
{
    // Comes first so that a setting of blanks alone gives NotSet, not a NotFound sentence with a
    // blank name in it.
    if (!isSet(modularExe))
        return {Outcome::NotSet, "No Nord Modular Editor is set."};
    if (!resolveCommandLine(modularExe).found)
        return {Outcome::NotFound, "The Nord Modular Editor set in Options, " + modularExe + ", does not exist."};
    return {Outcome::Started, {}};
}

EditorHandOff EditorHandOff::start(const std::string &modularExe, int slot, const std::string &patch)
{
    int result = kStartFileNotFound;
    try {
        // With no patch the parameter stays empty and `slot` is not looked at.
        const std::string parameter = patch.empty() ? std::string() : editorParameter(slot, patch).value_or("");
        result = WinExec(editorCommandLine(modularExe, parameter));
    } catch (const std::exception &error) {
        return {Outcome::Failed, error.what()};
    }
    // A program that is not found (gone since Options checked it) is named as the user set it.
    const ResolvedCommand command = resolveCommandLine(modularExe);
    const std::string program = command.found ? command.program : modularExe;
    const bool windows = startsThroughWine(program);
    // Must precede the general failure below, where the same result would become Failed and send
    // the user to Options.
    if (result < kStartSucceeded && windows && result == kStartBadFormat) {
        // The program is right; what is missing is Wine, which Options cannot give.
        return {Outcome::WineMissing,
            "The Nord Modular Editor " + program
                + " is a Windows program, and Wine, which runs it, is not installed. Install Wine (the Debian "
                  "package wine), then press Edit again."};
    }
    if (result < kStartSucceeded)
        return {Outcome::Failed, startFailure(result, program)};
    return {windows ? Outcome::StartedThroughWine : Outcome::Started, {}};
}

} // namespace korvel
