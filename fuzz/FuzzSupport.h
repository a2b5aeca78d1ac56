#pragma once

// What every fuzz target shares: a scratch folder of the process's own, whole-file reads and writes,
// an input cut into parts, the line rules of patch files written out plainly, and a check that stops
// the run with the input's story when an invariant breaks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::fuzz {

// Parts of one input are cut at this pair of bytes (record and unit separator), which patches,
// INI files and command lines almost never hold. fuzz/dictionaries/*.dict offer it to the mutator.
inline constexpr std::string_view kPartSeparator = "\x1e\x1f";

std::vector<std::string> splitParts(std::string_view input);

// A folder of this process's own, made on first use in $KORVEL_FUZZ_TMPDIR, /dev/shm or $TMPDIR (in
// that order) and removed with its content when the process ends normally.
const std::string &scratchFolder();
std::string scratchPath(std::string_view name);
// Every file of the scratch folder but those named, sorted: what a step left behind.
std::vector<std::string> strayFiles(const std::vector<std::string> &expected);

void writeFile(const std::string &path, std::string_view bytes);
std::string readFile(const std::string &path);
void removeFile(const std::string &path);

// Bytes as a C string literal, for the report of a broken invariant.
std::string shown(std::string_view bytes);
std::string shown(const std::vector<std::string> &lines);

// Prints what broke and aborts, which libFuzzer reports as a crash and keeps the input.
[[noreturn]] void failed(const char *file, int line, const char *condition, const std::string &details);

#define FUZZ_CHECK(condition, details)                                                                                 \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::korvel::fuzz::failed(__FILE__, __LINE__, #condition, (details));                                         \
    } while (false)

// ---- Patch files as plain code: the reading rules, without buffers.

// One line of a text: [begin, contentEnd) is its content, [contentEnd, end) its line end.
struct PlainLine {
    std::size_t begin = 0;
    std::size_t contentEnd = 0;
    std::size_t end = 0;
};

// Whether a line reads as a marker: equal with ASCII letters folded, every other byte exactly.
bool readsAs(std::string_view line, std::string_view marker);

// Lines end at CR LF, at LF or at a CR that no LF follows; the last one needs no line end.
std::vector<PlainLine> plainLines(std::string_view text);

// A patch as its reader must see it: the text up to the first Ctrl-Z and its lines.
struct PlainPatch {
    explicit PlainPatch(std::string_view bytes);

    std::string_view line(std::size_t i) const;
    // The first line of the text from `from` on that reads as `marker` (ASCII letters folded), or
    // lines.size().
    std::size_t find(std::string_view marker, std::size_t from) const;
    // The lines of the first section of the name, and whether there is one. `toNextHeader`: the
    // section also ends at a line that is a section header, as in a version 2 patch.
    bool section(const std::string &name, std::vector<std::string> &content, bool toNextHeader = false) const;
    // The bytes that writing `lines` as the section must give.
    std::string written(const std::string &name, const std::vector<std::string> &lines) const;

    std::string_view bytes;
    std::string_view text; // up to the first Ctrl-Z
    std::vector<PlainLine> lines;
    std::string_view lineEnd; // that of the first line that has one; CR LF when none has
};

} // namespace korvel::fuzz
