#include "MessageLibrary.h"

#include "core/config/IniFile.h"
#include "core/io/InOutError.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace korvel {

std::size_t MessageLibrary::Add(std::string Name, LineList Lines)
{
    Names.push_back(std::move(Name));
    return Notes.Add(std::move(Lines));
}

void MessageLibrary::Remove(std::size_t Index)
{
    Notes.Delete(Index);
    Names.erase(Names.begin() + static_cast<std::ptrdiff_t>(Index));
    if (Current == static_cast<int>(Index))
        Current = -1;
    else if (Current > static_cast<int>(Index))
        --Current;
}

std::string MessageLibrary::CurrentName() const
{
    if (Current < 0 || static_cast<std::size_t>(Current) >= Names.size())
        return {};
    return Names[static_cast<std::size_t>(Current)];
}

LineList MessageLibrary::CurrentLines() const
{
    if (Current < 0 || static_cast<std::size_t>(Current) >= Notes.Count())
        return {};
    return Notes.Items(static_cast<std::size_t>(Current));
}

namespace {

const std::string kSettings = "Settings";

std::string notesSection(std::size_t index)
{
    return "Notes" + std::to_string(index);
}

std::string lineKey(std::size_t index)
{
    return "L" + std::to_string(index);
}

// The index in a name "<prefix><digits>" (prefix compared with ASCII letters folded), when a read of
// prefix + std::to_string(index) would find that name: decimal digits, no leading zero, within int.
bool indexIn(const std::string &name, const std::string &prefix, std::int64_t &index)
{
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 10)
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        char p = prefix[i];
        if (p >= 'A' && p <= 'Z')
            p = static_cast<char>(p - 'A' + 'a');
        if (c != p)
            return false;
    }
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 1 && digits.front() == '0')
        return false;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > INT32_MAX)
        return false;
    index = value;
    return true;
}

// The indices in the names that a read of prefix + std::to_string(index) finds, sorted, each once.
std::vector<std::int64_t> heldIndices(const std::vector<std::string> &names, const std::string &prefix)
{
    std::vector<std::int64_t> held;
    for (const auto &name : names) {
        std::int64_t index = 0;
        if (indexIn(name, prefix, index))
            held.push_back(index);
    }
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    return held;
}

// How many entries (messages, or lines of one message) to read for a count from the file, when at
// most `allowance` of them may be made up for entries the file does not hold. `held` lists, when
// asked, the indices that the file holds. A count within the allowance is taken as written; a larger
// one is damage and is cut after the last held entry that the allowance still reaches.
template<class Held> std::size_t entriesToRead(int count, std::size_t allowance, Held held, bool &damaged)
{
    if (count <= 0)
        return 0;
    const auto wanted = static_cast<std::size_t>(count);
    if (wanted <= allowance)
        return wanted;
    const std::vector<std::int64_t> indices = held();
    const auto heldBelowWanted = static_cast<std::size_t>(
        std::lower_bound(indices.begin(), indices.end(), static_cast<std::int64_t>(wanted)) - indices.begin());
    if (wanted - heldBelowWanted <= allowance)
        return wanted;
    damaged = true;
    std::size_t result = 0;
    for (std::size_t k = 0; k < heldBelowWanted; ++k) {
        const auto end = static_cast<std::size_t>(indices[k]) + 1; // reading up to here makes up end - (k + 1)
        if (end - (k + 1) <= allowance)
            result = end;
    }
    return result;
}

} // namespace

MessageLibrary LoadMessages(const std::string &IniFileName)
{
    MessageLibrary library;
    const TIniFile ini(IniFileName);
    library.ReadError = ini.ReadError();
    // Made-up messages and lines together: no more than the entries the file holds.
    std::size_t allowance = ini.EntryCount();

    const int storedCount = ini.ReadInteger(kSettings, "NotesCount", -1);
    const int current = ini.ReadInteger(kSettings, "CurrentNotes", -1);
    const std::size_t count = entriesToRead(
        storedCount, allowance, [&] { return heldIndices(ini.SectionNames(), "Notes"); }, library.Damaged);

    // The messages made up for missing sections take their share first: lines made up in an earlier
    // message could otherwise leave less than they need, and the allowance would wrap around.
    for (std::size_t i = 0; i < count; ++i) {
        if (!ini.SectionExists(notesSection(i)))
            --allowance;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t replacedBefore = ini.ReplacedCharacters();
        const std::string section = notesSection(i);
        // The name goes in before its lines, so that both lists always grow in step.
        library.Names.push_back(ini.ReadString(section, "Name", "Noname" + std::to_string(i)));
        LineList lines;
        const std::size_t lineCount = entriesToRead(
            ini.ReadInteger(section, "Count", -1), allowance, [&] { return heldIndices(ini.KeyNames(section), "L"); },
            library.Damaged);
        lines.reserve(lineCount);
        for (std::size_t j = 0; j < lineCount; ++j) {
            const std::string key = lineKey(j);
            if (!ini.ValueExists(section, key))
                --allowance;
            lines.push_back(ini.ReadString(section, key, std::string()));
        }
        library.Notes.Add(std::move(lines));
        if (ini.ReplacedCharacters() != replacedBefore)
            library.LostCharacters.push_back(i);
    }

    if (current >= 0 && static_cast<std::size_t>(current) < count)
        library.Current = current;
    return library;
}

void SaveMessages(
    const std::string &IniFileName, const std::vector<std::string> &Names, const TNotesList &Notes, int Current)
{
    if (Names.size() != Notes.Count())
        throw std::logic_error("SaveMessages: the names and the line lists differ in count");
    const std::size_t count = Notes.Count();
    TIniFile ini(IniFileName);

    // Erasing first drops the line keys of a message that has since become shorter, and keeps the
    // keys of every section in the order Name, Count, L0, L1, ...
    for (std::size_t i = 0; i < count; ++i)
        ini.EraseSection(notesSection(i));
    ini.WriteInteger(kSettings, "NotesCount", static_cast<int>(count));
    ini.WriteInteger(kSettings, "CurrentNotes", Current);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string section = notesSection(i);
        const LineList &lines = Notes.Items(i);
        ini.WriteString(section, "Name", Names[i]);
        ini.WriteInteger(section, "Count", static_cast<int>(lines.size()));
        for (std::size_t j = 0; j < lines.size(); ++j)
            ini.WriteString(section, lineKey(j), lines[j]);
    }
    ini.UpdateFile();
}

void EraseMessageSection(const std::string &IniFileName, int Index)
{
    TIniFile ini(IniFileName);
    ini.EraseSection("Notes" + std::to_string(Index));
    ini.UpdateFile();
}

} // namespace korvel
