#pragma once

#include "platform/io/TextFile.h"

#include <string>

namespace korvel {

// Reads and replaces one named section of a patch file. A section named N runs from a line "[N]" to
// the next line "[/N]" (letters compared without regard to case, nothing trimmed); every other line of
// the file is opaque text that a write passes through byte for byte. One object serves one call.
class TPatchFile final {
public:
    // The name of the temporary file that a write prepares in the patch's own folder.
    static constexpr const char *kTempFileName = "_.___";

    explicit TPatchFile(std::string FileName);
    TPatchFile(const TPatchFile &) = delete;
    TPatchFile &operator=(const TPatchFile &) = delete;

    // Fills Lines with the content of the first section named SectionName. When no regular file of
    // this name exists, or Lines is null, Lines is left exactly as it was.
    void ReadSection(const std::string &SectionName, LineList *Lines);

    // Writes Lines as the section named SectionName, in place of every section of that name or
    // appended at the end; creates the file when it is missing. An empty line is stored as ".".
    // The patch always holds its complete old or its complete new content: the new content is
    // written to a temporary file beside it, flushed to disk and renamed over it in one step.
    void WriteSection(const std::string &SectionName, const LineList *Lines);

    const std::string &FileName() const { return FFileName; }

private:
    TextReader FReader;
    TextWriter FWriter;
    std::string FFileName;
};

} // namespace korvel
