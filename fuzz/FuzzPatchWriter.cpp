// The patch writer: a patch of any bytes and a section of any lines. Input: the section's name, the
// patch and then each line, cut by kPartSeparator ("Notes", then the whole input as the patch, when
// it holds no separator).
//
// A write gives exactly the bytes that the plain line rules give (every byte outside the section
// kept), reads back as written, and leaves no temporary file; a refused line leaves the patch as it
// was. A batch gives the same bytes, and so does writing into a patch that is not there yet. The
// notes of a version 2 patch are written as keys (only their "Count" and "L" lines change, an empty
// line stays empty), damaged keys are never written, and neither is any other section of such a
// patch.

#include "core/io/InOutError.h"
#include "core/journal/PatchBatch.h"
#include "core/patch/PatchFile.h"

#include "FuzzSupport.h"
#include "PlainKeyNotes.h"

#include <algorithm>

using namespace korvel;
using namespace korvel::fuzz;

namespace {

// What a writer must refuse: a line that the next read would cut, or that would close the section.
bool refused(const std::string &name, const LineList &lines)
{
    const std::string end = "[/" + name + "]";
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &line) {
        return line.find_first_of("\r\n\x1a") != std::string::npos || readsAs(line, end);
    });
}

// The lines as a read finds them after a write: an empty line is stored as ".".
LineList asStored(LineList lines)
{
    for (std::string &line : lines) {
        if (line.empty())
            line = ".";
    }
    return lines;
}

std::string context(const std::string &name, std::string_view patch, const LineList &lines)
{
    return "     section [" + name + "]\n     patch    " + shown(patch) + "\n     lines    " + shown(lines);
}

template<class Write>
void expectRefused(const std::string &path, std::string_view before, const std::string &what, Write write)
{
    bool raised = false;
    try {
        write();
    } catch (const KorvelError &) {
        raised = true;
    }
    FUZZ_CHECK(raised, what + ": a line that cannot be stored was written");
    const std::string after = readFile(path);
    FUZZ_CHECK(after == before, what + ": a refused write changed the patch to " + shown(after));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::string> parts = splitParts(std::string_view(reinterpret_cast<const char *>(data), size));
    if (parts.size() == 1)
        parts.insert(parts.begin(), "Notes");
    const std::string name = parts[0];
    const std::string patch = parts[1];
    const LineList lines(parts.begin() + 2, parts.end());
    // Names holding a line break or a Ctrl-Z make markers that no line can be; the program and
    // korvel-stamp refuse them before they reach the writer.
    if (name.find_first_of("\r\n\x1a") != std::string::npos)
        return 0;
    const std::string what = context(name, patch, lines);

    const std::string single = scratchPath("single.pch");
    const std::string batched = scratchPath("batched.pch");
    const std::string created = scratchPath("created.pch");
    writeFile(single, patch);
    writeFile(batched, patch);
    removeFile(created);
    const PlainPatch plain(patch);
    LineList current;
    plain.section(name, current);
    const PlainKeyNotes keys(plain);
    const bool asKeys = keys.keys && readsAs(name, "Notes");
    if (asKeys)
        current = keys.lines;

    // A version 2 patch takes no section but its notes.
    const bool otherOfVersion2 = keys.version2 && !readsAs(name, "Notes");
    if (refused(name, lines) || (readsAs(name, "Notes") && keys.refuses(lines)) || otherOfVersion2) {
        expectRefused(single, patch, what, [&] { TPatchFile(single).WriteSection(name, &lines); });
        expectRefused(batched, patch, what, [&] { TPatchBatch(name).Prepare(batched, lines); });
        FUZZ_CHECK(strayFiles({"single.pch", "batched.pch"}).empty(),
            what + "\n     left behind " + shown(strayFiles({"single.pch", "batched.pch"})));
        return 0;
    }

    // One save.
    TPatchFile(single).WriteSection(name, &lines);
    const std::string expected = asKeys ? keys.written(lines) : plain.written(name, lines);
    const std::string written = readFile(single);
    FUZZ_CHECK(written == expected, what + "\n     written  " + shown(written) + "\n     expected " + shown(expected));
    LineList readBack = {"left over"};
    TPatchFile(single).ReadSection(name, &readBack);
    FUZZ_CHECK(readBack == (asKeys ? lines : asStored(lines)), what + "\n     read back " + shown(readBack));

    // The same lines through a batch, which is handed the section the patch holds now.
    {
        TPatchBatch batch(name);
        LineList seen = {"not asked"};
        batch.Prepare(batched, [&](const LineList &now) {
            seen = now;
            return lines;
        });
        FUZZ_CHECK(seen == current, what + "\n     the batch saw " + shown(seen) + "\n     expected " + shown(current));
        const auto failures = batch.Commit();
        FUZZ_CHECK(
            failures.empty(), what + "\n     the batch failed: " + (failures.empty() ? "" : failures[0].Message));
    }
    const std::string batchWritten = readFile(batched);
    FUZZ_CHECK(batchWritten == written, what + "\n     the batch wrote " + shown(batchWritten));

    // A patch that is not there yet gets the section alone.
    TPatchFile(created).WriteSection(name, &lines);
    const std::string fresh = readFile(created);
    const std::string freshExpected = PlainPatch("").written(name, lines);
    FUZZ_CHECK(fresh == freshExpected, what + "\n     a new patch holds " + shown(fresh));

    const auto stray = strayFiles({"single.pch", "batched.pch", "created.pch"});
    FUZZ_CHECK(stray.empty(), what + "\n     left behind " + shown(stray));
    return 0;
}
