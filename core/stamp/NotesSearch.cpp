#include "core/stamp/NotesSearch.h"

#include "core/io/InOutError.h"
#include "core/io/Windows1252.h"

#include <string>

namespace korvel {

namespace {

// A Windows-1252 letter as its small letter: A-Z, the accented capitals of 0xC0-0xDE (but 0xD7, the
// multiplication sign), Š, Œ, Ž and Ÿ.
char foldWindows1252(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7))
        return static_cast<char>(byte + 0x20);
    switch (byte) {
    case 0x8A: return '\x9A';
    case 0x8C: return '\x9C';
    case 0x8E: return '\x9E';
    case 0x9F: return '\xFF';
    default: return c;
    }
}

void appendFolded(std::string &out, std::string_view text)
{
    for (const char c : text)
        out.push_back(foldWindows1252(c));
}

} // namespace

NotesSearch::NotesSearch(std::string_view utf8Text)
{
    std::string bytes;
    try {
        bytes = utf8ToWindows1252(std::string(utf8Text));
    } catch (const KorvelError &) {
        m_possible = false;
        return;
    }
    // No notes line holds a line end: a text with one is in no notes.
    if (bytes.find_first_of("\r\n") != std::string::npos) {
        m_possible = false;
        return;
    }
    appendFolded(m_text, bytes);
}

std::string NotesSearch::folded(const LineList &notes)
{
    std::size_t size = 0;
    for (const auto &line : notes)
        size += line.size() + 1;
    std::string out;
    out.reserve(size);
    for (const auto &line : notes) {
        appendFolded(out, line);
        out.push_back('\n');
    }
    return out;
}

bool NotesSearch::isIn(std::string_view foldedNotes) const
{
    return m_possible && foldedNotes.find(m_text) != std::string_view::npos;
}

} // namespace korvel
