// The patch reader: any bytes as a patch file, read through the text-file layer's small buffer.
// The sections it finds are those that the plain line rules find, line for line, and the notes of a
// version 2 patch those that its keys give; its other sections end at the next section header.

#include "core/io/InOutError.h"
#include "core/patch/PatchFile.h"
#include "core/stamp/MessageTemplate.h"
#include "core/stamp/StampRepair.h"

#include "FuzzSupport.h"
#include "PlainKeyNotes.h"

#include <array>
#include <optional>

using namespace korvel;
using namespace korvel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::string path = scratchPath("read.pch");
    writeFile(path, bytes);
    const PlainPatch plain(bytes);

    // The names the program reads, one in another case, and names whose markers are short or odd.
    static const std::array<std::string, 6> names = {"Notes", "NOTES", "Header", "ModuleDump", "", "/"};
    for (const std::string &name : names) {
        LineList lines = {"left over"};
        const PlainKeyNotes keys(plain);
        const bool notes = readsAs(name, "Notes");
        bool raised = false;
        try {
            TPatchFile(path).ReadSection(name, &lines);
        } catch (const KorvelError &) {
            raised = true;
        }
        // A version 2 patch that an earlier KoRvel stamped as a block is refused, and only that.
        FUZZ_CHECK(
            raised == (notes && keys.stampedAsBlock), "section [" + name + "]: refused " + std::to_string(raised));
        if (raised)
            continue;
        LineList expected;
        plain.section(name, expected, keys.version2 && !notes);
        if (keys.keys && notes)
            expected = keys.lines;
        FUZZ_CHECK(lines == expected,
            "section [" + name + "]\n     read     " + shown(lines) + "\n     expected " + shown(expected));
    }
    TPatchFile(path).ReadSection("Notes", nullptr);

    // A repair is offered for a patch stamped as a block alone, changes nothing before the place it
    // names, and leaves a patch whose notes are keys again; or it refuses.
    {
        const MessageTemplate message({"(c) {year} x", ""});
        TextReader reader;
        reader.open(path);
        std::optional<StampRepair> repair;
        bool refused = false;
        try {
            repair = stampRepairOf(reader, message, stampFieldsFor(message, path, "2026-01-01"));
        } catch (const KorvelError &) {
            refused = true;
        }
        const PlainKeyNotes keys(plain);
        FUZZ_CHECK(refused ? keys.stampedAsBlock : repair.has_value() == keys.stampedAsBlock,
            "repair offered " + std::to_string(repair.has_value()) + ", refused " + std::to_string(refused));
        if (repair) {
            FUZZ_CHECK(repair->begin <= repair->end && repair->end == plain.text.size(), "repair out of place");
            const std::string after =
                std::string(bytes.substr(0, repair->begin)) + repair->bytes + std::string(bytes.substr(repair->end));
            const PlainPatch repaired(after);
            const PlainKeyNotes again(repaired);
            FUZZ_CHECK(again.keys && !again.stampedAsBlock, "repaired to " + shown(after));
        }
    }

    // findLine never hands its test a line longer than asked for, at the text's end neither.
    for (const std::size_t maxLength : {std::size_t{0}, std::size_t{2}, std::size_t{7}}) {
        TextReader reader;
        reader.open(path);
        TextReader::Line found;
        while (reader.findLine(
            '[', maxLength,
            [&](std::string_view line) {
                FUZZ_CHECK(line.size() <= maxLength,
                    "findLine handed a line of " + std::to_string(line.size()) + " bytes for at most "
                        + std::to_string(maxLength));
                return false;
            },
            found)) { }
    }
    return 0;
}
