#include "MessageLibrary.h"

#include "platform/io/IniFile.h"
#include "platform/io/InOutError.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>

namespace korvel {

TNotesList::~TNotesList()
{
    Clear();
}

void TNotesList::Clear()
{
    while (!FItems.empty())
        FItems.pop_back();
}

std::size_t TNotesList::Add(LineList Lines)
{
    FItems.push_back(std::move(Lines));
    return FItems.size() - 1;
}

void TNotesList::Delete(std::size_t Index)
{
    if (Index >= FItems.size())
        throw std::out_of_range("TNotesList::Delete: index out of range");
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Index));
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

// The count to use for a count read from the file. Up to kMaxTrustedCount it is taken as written.
// A larger one is damage and becomes one more than the highest index held among `names` (0 when none
// is). Indices are believed only as far as the entries held plus kMaxTrustedCount reach, so that a
// lone huge index cannot make the read fill memory with defaults either.
std::size_t believedCount(int count, const std::vector<std::string> &names, const std::string &prefix)
{
    if (count <= 0)
        return 0;
    if (count <= kMaxTrustedCount)
        return static_cast<std::size_t>(count);
    std::set<std::int64_t> held;
    for (const auto &name : names) {
        std::int64_t index = 0;
        if (indexIn(name, prefix, index))
            held.insert(index);
    }
    const auto reach = static_cast<std::int64_t>(held.size()) + kMaxTrustedCount;
    std::size_t result = 0;
    for (const std::int64_t index : held) {
        if (index < reach)
            result = static_cast<std::size_t>(index) + 1;
    }
    return result;
}

} // namespace

MessageLibrary LoadMessages(const std::string &IniFileName)
{
    MessageLibrary library;
    const TIniFile ini(IniFileName);

    const int storedCount = ini.ReadInteger(kSettings, "NotesCount", -1);
    const int current = ini.ReadInteger(kSettings, "CurrentNotes", -1);
    const std::size_t count =
        storedCount > kMaxTrustedCount ? believedCount(storedCount, ini.SectionNames(), "Notes")
                                       : believedCount(storedCount, {}, {});

    for (std::size_t i = 0; i < count; ++i) {
        const std::string section = notesSection(i);
        // The name goes in before its lines, so that both lists always grow in step.
        library.Names.push_back(ini.ReadString(section, "Name", "Noname" + std::to_string(i)));
        LineList lines;
        const int storedLines = ini.ReadInteger(section, "Count", -1);
        const std::size_t lineCount =
            storedLines > kMaxTrustedCount ? believedCount(storedLines, ini.KeyNames(section), "L")
                                           : believedCount(storedLines, {}, {});
        lines.reserve(lineCount);
        for (std::size_t j = 0; j < lineCount; ++j)
            lines.push_back(ini.ReadString(section, lineKey(j), std::string()));
        library.Notes.Add(std::move(lines));
    }

    if (current >= 0 && static_cast<std::size_t>(current) < count)
        library.Current = current;
    return library;
}

void SaveMessages(const std::string &IniFileName, const std::vector<std::string> &Names,
                  const TNotesList &Notes, int Current)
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
