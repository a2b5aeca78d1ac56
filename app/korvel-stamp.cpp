// korvel-stamp: the command-line companion of KoRvel, for scripts and batch jobs.

#include "app/VersionStrings.h"
#include "patch/PatchFiles.h"
#include "platform/io/InOutError.h"
#include "platform/io/Windows1252.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kHelp[] =
    "Usage: korvel-stamp show [--section NAME] PATCH\n"
    "       korvel-stamp write [--section NAME] PATCH\n"
    "\n"
    "Reads or replaces one section of a Nord Modular patch file (*.pch).\n"
    "\n"
    "  show    Writes the lines of the section to standard output, each followed by a\n"
    "          line feed, bytes unchanged. A patch without the section prints nothing.\n"
    "  write   Replaces the section with the lines read from standard input (LF or CR LF\n"
    "          line ends; a final line end adds no empty line). Every section of that\n"
    "          name gets the new lines; a patch without one gets it appended, and a\n"
    "          missing patch is created holding the section alone. Every other line of\n"
    "          the patch stays as it was, and an empty line is stored as \".\".\n"
    "\n"
    "Options:\n"
    "  --section NAME   the section to work on (default: Notes)\n"
    "  --help           show this help\n"
    "  --version        show the version strings of this executable, one KEY=VALUE a line\n"
    "\n"
    "Exit status: 0 on success, 1 when the work failed, 2 for a usage error.\n";

struct UsageError {
    std::string message;
};

struct Command {
    std::string verb;
    std::string section = "Notes";
    std::string patch;
};

Command parseArguments(const std::vector<std::string> &args)
{
    Command command;
    if (args.empty())
        throw UsageError{"missing command"};
    command.verb = args[0];
    if (command.verb != "show" && command.verb != "write")
        throw UsageError{"unknown command '" + command.verb + "'"};
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "--section") {
            if (i + 1 >= args.size())
                throw UsageError{"--section needs a name"};
            command.section = args[++i];
        } else if (!optionsEnded && arg.rfind("--section=", 0) == 0) {
            command.section = arg.substr(std::strlen("--section="));
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"unknown option '" + arg + "'"};
        } else {
            operands.push_back(arg);
        }
    }
    if (command.section.empty() || command.section.find_first_of("\r\n\x1a") != std::string::npos)
        throw UsageError{"the section name must be a non-empty line"};
    if (operands.size() != 1)
        throw UsageError{operands.empty() ? "missing PATCH" : "only one PATCH is taken"};
    command.patch = operands[0];
    return command;
}

void writeOut(const std::string &bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
        korvel::raiseInOutFromErrno(errno);
}

void show(const Command &command)
{
    struct stat st;
    if (korvel::isInvalidFileName(command.patch) || ::stat(command.patch.c_str(), &st) != 0)
        throw korvel::InOutError(korvel::kFileNotFound);
    if (!S_ISREG(st.st_mode))
        throw korvel::InOutError(korvel::kFileAccessDenied);
    korvel::LineList lines;
    korvel::TPatchFile(command.patch).ReadSection(command.section, &lines);
    std::string out;
    for (const auto &line : lines) {
        out += line;
        out += '\n';
        if (out.size() > (1 << 20)) {
            writeOut(out);
            out.clear();
        }
    }
    writeOut(out);
    if (std::fflush(stdout) != 0)
        korvel::raiseInOutFromErrno(errno);
}

korvel::LineList readStandardInput()
{
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            korvel::raiseInOutFromErrno(errno);
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    korvel::LineList lines;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\n', start);
        const bool ended = end != std::string::npos;
        if (!ended)
            end = data.size();
        std::size_t stop = end;
        if (ended && stop > start && data[stop - 1] == '\r')
            --stop;
        lines.emplace_back(data, start, stop - start);
        start = end + 1;
    }
    return lines;
}

void write(const Command &command)
{
    const korvel::LineList lines = readStandardInput();
    korvel::TPatchFile(command.patch).WriteSection(command.section, &lines);
}

} // namespace

int main(int argc, char *argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto &arg : args) {
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--version") {
            // The strings the About window shows, read from this executable's own version block.
            const korvel::VersionStrings strings = korvel::readOwnVersionStrings();
            for (std::size_t i = 0; i < strings.size(); ++i)
                std::printf("%s=%s\n", korvel::kVersionStringKeys[i], korvel::windows1252ToUtf8(strings[i]).c_str());
            return 0;
        }
    }
    Command command;
    try {
        command = parseArguments(args);
    } catch (const UsageError &error) {
        std::fprintf(stderr, "korvel-stamp: %s\nTry 'korvel-stamp --help' for more information.\n",
                     error.message.c_str());
        return kExitUsage;
    }
    try {
        if (command.verb == "show")
            show(command);
        else
            write(command);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "korvel-stamp: %s\n", error.what());
        return kExitFailure;
    }
    return 0;
}
