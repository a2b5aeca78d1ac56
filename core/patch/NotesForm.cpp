#include "core/patch/NotesForm.h"

#include "core/io/AsciiCase.h"
#include "core/io/InOutError.h"
#include "core/io/TextFile.h"

#include <cstddef>
#include <string>

namespace korvel {

namespace {

constexpr std::string_view kHeaderMarker = "[Header]";
constexpr std::string_view kNotesMarker = "[Notes]";
constexpr std::string_view kNotesEnd = "[/Notes]";
constexpr std::string_view kVersion2 = "Version=Nord Modular patch 2.";
constexpr std::string_view kCountKey = "Count=";
// Enough of a line's first bytes to tell every line this rule looks for.
constexpr std::size_t kHeadSize = 64;

// The start of a line and whether it is a section header, whatever the line's length.
struct LineHead {
    std::string head; // its first bytes, at most kHeadSize
    bool sectionHeader = false;
};

// Reads the next line whole, keeping its head; false once the text has ended.
bool readHead(TextReader &reader, LineHead &line)
{
    std::string part;
    bool ended = false;
    if (!reader.readLinePart(part, kHeadSize, ended))
        return false;
    line.head = part;
    char last = part.empty() ? '\0' : part.back();
    while (!ended && reader.readLinePart(part, kHeadSize, ended)) {
        if (!part.empty())
            last = part.back();
    }
    line.sectionHeader = line.head.size() >= 2 && line.head.front() == '[' && last == ']';
    return true;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

bool findMarker(TextReader &reader, std::string_view marker)
{
    TextReader::Line found;
    return reader.findLine(
        '[', marker.size(), [marker](std::string_view line) { return equalIgnoringAsciiCase(line, marker); }, found);
}

// Whether the header section, before any notes, names a version 2 patch. Looking no further than the
// notes keeps the cost of the rule to the lines that any read of the notes passes over.
bool isVersion2(TextReader &reader)
{
    TextReader::Line found;
    std::string marker;
    const auto headerOrNotes = [&marker](std::string_view line) {
        if (!equalIgnoringAsciiCase(line, kHeaderMarker) && !equalIgnoringAsciiCase(line, kNotesMarker))
            return false;
        marker = line;
        return true;
    };
    if (!reader.findLine('[', kHeaderMarker.size(), headerOrNotes, found)
        || !equalIgnoringAsciiCase(marker, kHeaderMarker))
        return false;
    LineHead line;
    while (readHead(reader, line) && !line.sectionHeader) {
        if (startsWithIgnoringCase(line.head, kVersion2))
            return true;
    }
    return false;
}

NotesForm formFromStart(TextReader &reader, bool &version2)
{
    version2 = isVersion2(reader);
    if (!version2)
        return NotesForm::Block;
    reader.rewind();
    if (!findMarker(reader, kNotesMarker))
        return NotesForm::Keys;
    LineHead line;
    while (readHead(reader, line)) {
        if (line.sectionHeader)
            return equalIgnoringAsciiCase(line.head, kNotesEnd) ? NotesForm::Block : NotesForm::Keys;
    }
    return NotesForm::Keys;
}

// Whether a version 2 patch was stamped as a block by an earlier KoRvel, which took every line after
// "[Notes]" as notes and closed them with a "[/Notes]" at the text's end: the patch has a "[Notes]"
// line, that closing line ends the text, and the notes are keys (a module section came after them)
// or a block that holds their "Count=".
bool stampedAsBlock(TextReader &reader, NotesForm form)
{
    reader.rewind();
    LineHead line;
    std::string last;
    enum { BeforeNotes, InNotes, AfterNotes } where = BeforeNotes;
    bool count = false;
    while (readHead(reader, line)) {
        if (where == BeforeNotes && equalIgnoringAsciiCase(line.head, kNotesMarker))
            where = InNotes;
        else if (where == InNotes && equalIgnoringAsciiCase(line.head, kNotesEnd))
            where = AfterNotes;
        else if (where == InNotes)
            count = count || startsWithIgnoringCase(line.head, kCountKey);
        last = std::move(line.head);
    }
    return where != BeforeNotes && equalIgnoringAsciiCase(last, kNotesEnd) && (form == NotesForm::Keys || count);
}

} // namespace

bool isNotesSectionName(std::string_view name)
{
    return equalIgnoringAsciiCase(name, kNotesMarker.substr(1, kNotesMarker.size() - 2));
}

bool isSectionHeader(std::string_view line)
{
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

NotesForm notesFormOf(TextReader &reader, bool *version2)
{
    reader.rewind();
    bool named = false;
    const NotesForm form = formFromStart(reader, named);
    if (named && stampedAsBlock(reader, form))
        throw KorvelError(kStampedAsBlock);
    if (version2)
        *version2 = named;
    reader.rewind();
    return form;
}

bool namesVersion2(TextReader &reader)
{
    reader.rewind();
    const bool named = isVersion2(reader);
    reader.rewind();
    return named;
}

bool isStampedAsBlock(TextReader &reader)
{
    reader.rewind();
    bool named = false;
    const NotesForm form = formFromStart(reader, named);
    const bool damaged = named && stampedAsBlock(reader, form);
    reader.rewind();
    return damaged;
}

bool isVersion2BlockLine(std::string_view line)
{
    return !isSectionHeader(line) && !startsWithIgnoringCase(line, kCountKey);
}

std::string_view formName(NotesForm form)
{
    return form == NotesForm::Keys ? "keys" : "block";
}

} // namespace korvel
