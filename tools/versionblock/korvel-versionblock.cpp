// korvel-versionblock: writes an executable's version block from its description. The build runs it
// for every program and puts the block into the program's ".korvel_version" section.

#include "VersionBlock.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

const char kUsage[] =
    "Usage: korvel-versionblock DESCRIPTION OUTPUT [KEY=VALUE...]\n"
    "\n"
    "Writes the version block that DESCRIPTION describes to OUTPUT, in the VS_VERSIONINFO layout.\n"
    "Each KEY=VALUE gives a string entry that the description already has a new value, in every\n"
    "string table and at the same place (the build sets OriginalFilename this way).\n";

// Binary mode hands the parser the bytes exactly as stored, line endings included. Only a failed
// open throws; an empty file comes back as an empty string.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw korvel::versionblock::DescriptionError("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes through a temporary file, so that a failed run never leaves half a block for the link.
void writeFile(const std::string &path, const std::string &bytes)
{
    // The temporary sits beside the output, so the rename below stays within one file system.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Buffered bytes may reach the disk only here, so the stream is tested after closing. That
        // one test covers a failed open, write or flush, since a stream keeps its error state.
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            throw korvel::versionblock::DescriptionError("cannot write " + path);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw korvel::versionblock::DescriptionError("cannot write " + path);
    }
}

} // namespace

// Returns 0 on success, 1 for a DescriptionError and 2 for too few arguments, so a build step can
// stop on any nonzero status.
int main(int argc, char *argv[])
{
    namespace vb = korvel::versionblock;
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string descriptionPath = argv[1];
    try {
        vb::Description description;
        // The inner try puts the description's path in front of the message; errors from the
        // KEY=VALUE arguments pass to the outer handler without it.
        try {
            description = vb::parseDescription(readFile(descriptionPath));
        } catch (const vb::DescriptionError &error) {
            throw vb::DescriptionError(descriptionPath + ": " + error.what());
        }
        for (int i = 3; i < argc; ++i) {
            const std::string assignment = argv[i];
            // Splitting at the first '=' lets a value contain more of them: "A=b=c" sets A to
            // "b=c", and "A=" passes an empty value. "=x" is rejected for its empty key.
            const std::size_t equals = assignment.find('=');
            if (equals == std::string::npos || equals == 0)
                throw vb::DescriptionError("'" + assignment + "' is not KEY=VALUE");
            vb::setEntry(description, assignment.substr(0, equals), assignment.substr(equals + 1));
        }
        // The block is fully encoded before writeFile is entered, so an encoding error leaves an
        // existing output untouched.
        writeFile(argv[2], vb::encode(vb::versionInfo(description)));
    } catch (const vb::DescriptionError &error) {
        std::fprintf(stderr, "korvel-versionblock: %s\n", error.what());
        return 1;
    }
    return 0;
}
