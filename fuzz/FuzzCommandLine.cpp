// The editor's command line: any bytes as arguments, as the editor's parameter and as a whole line.
// Input: the arguments, cut by kPartSeparator; the whole input is also split as a line.
//
// A quoted argument splits back to itself, alone or among others; every send button's parameter
// hands the editor the patch's path as one argument, exactly its bytes; a line whose program is an
// editor on PATH or an editor named by a path with blanks resolves to it, with the parameter's
// arguments. Nothing is ever started: execve() aborts the run.

#include "core/editor/EditorCommand.h"
#include "core/editor/Starter.h"

#include "FuzzSupport.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvel;
using namespace korvel::fuzz;

// The fuzzer must never start a program: any path to execve() is a finding.
extern "C" int execve(const char *path, char *const[], char *const[]) noexcept
{
    failed(__FILE__, __LINE__, "nothing is started", std::string("     execve ") + shown(path));
}

namespace {

// Two editors: "korvel-editor" on PATH, and one in a folder whose name holds a blank.
struct Editors {
    Editors()
    {
        const std::string bin = scratchPath("bin");
        ::mkdir(bin.c_str(), 0755);
        onPath = bin + "/korvel-editor";
        writeFile(onPath, "#!/bin/sh\n");
        ::chmod(onPath.c_str(), 0755);
        const std::string folder = scratchPath("Nord Modular");
        ::mkdir(folder.c_str(), 0755);
        withBlank = folder + "/Editor 3.03.exe";
        writeFile(withBlank, "MZ");
        ::setenv("PATH", bin.c_str(), 1);
    }
    std::string onPath;
    std::string withBlank;
};

std::string joined(const std::vector<std::string> &arguments)
{
    std::string line;
    for (const std::string &argument : arguments)
        line += " " + quoteArgument(argument);
    return line;
}

void expectResolved(
    const std::string &line, const std::string &program, const std::string &parameter, const std::string &what)
{
    if (line.find('\0') != std::string::npos)
        return; // a command line ends at its first NUL, as a C string does
    const ResolvedCommand command = resolveCommandLine(line);
    FUZZ_CHECK(command.found && command.program == program && command.arguments == splitArguments(parameter),
        what + "\n     line " + shown(line) + "\n     resolved " + shown(command.program) + " "
            + shown(command.arguments));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const Editors editors;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::vector<std::string> arguments = splitParts(input);
    const std::string what = "     arguments " + shown(arguments);

    // Any line splits without harm, and what it splits into splits back the same once quoted.
    const std::vector<std::string> split = splitArguments(input);
    FUZZ_CHECK(splitArguments(joined(split)) == split, what + "\n     split " + shown(split));
    (void)resolveCommandLine(input);

    // Quoted arguments come back as they were, one or many.
    for (const std::string &argument : arguments) {
        FUZZ_CHECK(splitArguments(quoteArgument(argument)) == std::vector<std::string>{argument},
            what + "\n     quoted " + shown(quoteArgument(argument)));
        FUZZ_CHECK(splitArguments("\"" + escapeForQuotes(argument) + "\"") == std::vector<std::string>{argument},
            what + "\n     escaped " + shown(escapeForQuotes(argument)));
    }
    FUZZ_CHECK(splitArguments(joined(arguments)) == arguments, what + "\n     joined " + shown(joined(arguments)));

    // Each send button hands over the patch's path whole; the slot A form drops an empty one.
    const std::string &patch = arguments.front();
    const std::vector<std::vector<std::string>> expected = {{patch},
        patch.empty() ? std::vector<std::string>{"/A"} : std::vector<std::string>{"/A", patch}, {"/SlotB", patch},
        {"/SlotC", patch}, {"/SlotD", patch}};
    for (int tag = kCurrentSlot; tag <= kSlotD; ++tag) {
        const std::optional<std::string> parameter = editorParameter(tag, patch);
        FUZZ_CHECK(parameter && splitArguments(*parameter) == expected[static_cast<std::size_t>(tag)],
            what + "\n     tag " + std::to_string(tag) + " gives " + shown(parameter.value_or("(nothing)")));
        expectResolved(editorCommandLine("korvel-editor", *parameter), editors.onPath, *parameter, what);
        expectResolved(editorCommandLine(editors.withBlank, *parameter), editors.withBlank, *parameter, what);
        expectResolved(
            editorCommandLine("\"" + editors.withBlank + "\"", *parameter), editors.withBlank, *parameter, what);
    }
    FUZZ_CHECK(!editorParameter(kSlotD + 1, patch) && !editorParameter(-1, patch), what);
    return 0;
}
