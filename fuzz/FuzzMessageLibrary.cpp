// The message library: a configuration file of any bytes. It loads in memory bounded by the file,
// and saving what was loaded, into the same file or a new one, loads back as the same library.

#include "core/config/MessageLibrary.h"

#include "FuzzSupport.h"

#include <algorithm>

using namespace korvel;
using namespace korvel::fuzz;

namespace {

// The library in a few lines: a damaged file may make a very large one.
std::string describe(const MessageLibrary &library)
{
    constexpr std::size_t kShown = 8;
    std::string text =
        "current " + std::to_string(library.Current) + ", " + std::to_string(library.Names.size()) + " messages";
    for (std::size_t i = 0; i < std::min(library.Names.size(), kShown); ++i) {
        const LineList &lines = library.Notes.Items(i);
        text += "\n       " + shown(library.Names[i]) + ", " + std::to_string(lines.size()) + " lines "
            + shown(
                LineList(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), kShown))));
    }
    return text;
}

bool same(const MessageLibrary &a, const MessageLibrary &b)
{
    if (a.Names != b.Names || a.Current != b.Current || a.Notes.Count() != b.Notes.Count())
        return false;
    for (std::size_t i = 0; i < a.Notes.Count(); ++i) {
        if (a.Notes.Items(i) != b.Notes.Items(i))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::string path = scratchPath("korvel.INI");
    const std::string fresh = scratchPath("new.INI");
    writeFile(path, bytes);
    removeFile(fresh);

    const MessageLibrary loaded = LoadMessages(path);
    std::string what = "     file " + shown(bytes) + "\n     loaded " + describe(loaded);
    FUZZ_CHECK(loaded.Names.size() == loaded.Notes.Count(), what);
    FUZZ_CHECK(loaded.Current >= -1 && loaded.Current < static_cast<int>(loaded.Names.size()), what);
    // What counts make up is bounded by what the file holds: no file of n bytes gives more than n
    // messages and lines (each header or key takes two bytes at least), and an empty one gives none.
    std::size_t entries = loaded.Names.size();
    for (std::size_t i = 0; i < loaded.Notes.Count(); ++i)
        entries += loaded.Notes.Items(i).size();
    FUZZ_CHECK(entries <= size, what + "\n     entries " + std::to_string(entries));

    for (const std::string &target : {path, fresh}) {
        SaveMessages(target, loaded);
        const MessageLibrary again = LoadMessages(target);
        const std::string story = what + "\n     saved to " + target + " " + shown(readFile(target))
            + "\n     loaded again " + describe(again);
        FUZZ_CHECK(same(loaded, again), story);
        FUZZ_CHECK(!again.Damaged && again.LostCharacters.empty(), story + "\n     damaged or lost characters");
    }
    FUZZ_CHECK(strayFiles({"korvel.INI", "new.INI"}).empty(),
        what + "\n     left behind " + shown(strayFiles({"korvel.INI", "new.INI"})));
    return 0;
}
