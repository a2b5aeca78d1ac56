/*
 * Builds a patch's catalogue entry in two reads of the file. A first scan, line by line in bounded
 * memory, takes the name from the header and tells the notes form from how the notes section ends.
 * A second read fetches the notes themselves, which are then searched for the user's stamp and for
 * other notices. Whatever fails on the way ends as text in the entry, so one bad patch does not
 * stop a caller that goes through many.
 */
#include "Catalogue.h"

#include "PatchFile.h"
#include "core/files/PatchNames.h"
#include "core/io/AsciiCase.h"
#include "core/io/InOutError.h"
#include "core/io/Utf8Text.h"
#include "core/io/Windows1252.h"

#include <exception>

namespace korvel {

namespace {

// Header lines longer than this are no "Name=" or "Version=" line of any patch: they are read past.
constexpr std::size_t kLongestHeaderLine = 4096;

bool isSectionHeader(std::string_view line)
{
    // The size test comes first because front() and back() may not be called on an empty line.
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

bool startsWithIgnoringCase(std::string_view line, std::string_view start)
{
    return line.size() >= start.size() && equalIgnoringAsciiCase(line.substr(0, start.size()), start);
}

std::string fileNameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "a/Bass.pch" gives "Bass": the four bytes cut are the dot and the three letters.
    if (hasPatchExtension(name))
        name.erase(name.size() - 4);
    return name;
}

// Reads one line of at most kLongestHeaderLine bytes; a longer one comes back cut, the rest passed.
bool readShortLine(TextReader &reader, std::string &line)
{
    bool ended = false;
    if (!reader.readLinePart(line, kLongestHeaderLine, ended))
        return false;
    // The tail must be read to its end here, or the next call would take it for a new line, and a
    // "[Notes]" in it for a section header.
    std::string rest;
    while (!ended && reader.readLinePart(rest, kLongestHeaderLine, ended)) { }
    return true;
}

} // namespace

const char *notesFormName(NotesForm form)
{
    return form == NotesForm::Keys ? "keys" : "block";
}

// A patch is in the key form when its header says version 2 and its "[Notes]" section ends at the
// next section header, not at a closing marker.
PatchHeader PatchHeader::of(const std::string &path)
{
    TextReader reader;
    reader.open(path);
    PatchHeader header;
    // Sections ahead of "[Header]" leave the place at Before; the one that follows it moves it to
    // Between, where "Name=" and "Version=" no longer count.
    enum class Place { Before, Header, Between, Notes } place = Place::Before;
    bool version2 = false;
    bool notesClosed = false;
    for (std::string line; !notesClosed && readShortLine(reader, line);) {
        if (isSectionHeader(line)) {
            // Leaving here keeps notesClosed false, which is what marks the key form below.
            if (place == Place::Notes)
                break;
            if (equalIgnoringAsciiCase(line, "[Header]") && place == Place::Before) {
                place = Place::Header;
            } else if (equalIgnoringAsciiCase(line, "[Notes]")) {
                place = Place::Notes;
            } else if (place == Place::Header) {
                place = Place::Between;
            }
            continue;
        }
        if (place == Place::Header) {
            if (startsWithIgnoringCase(line, "Name=") && header.name.empty())
                header.name = line.substr(5);
            else if (startsWithIgnoringCase(line, "Version=Nord Modular patch 2."))
                version2 = true;
        } else if (place == Place::Notes && equalIgnoringAsciiCase(line, "[/Notes]")) {
            notesClosed = true;
        }
    }
    // Both signs are needed: without the version 2 line, notes that lack a closing marker still
    // count as Block.
    if (version2 && !notesClosed)
        header.form = NotesForm::Keys;
    return header;
}

Catalogue::Catalogue(const MessageTemplate *message, std::string date)
    : m_message(message)
    , m_date(std::move(date))
    , m_notices(message)
{
}

CatalogueEntry Catalogue::entryFor(const std::string &path) const
{
    CatalogueEntry entry;
    entry.path = path;
    // Set before anything can throw, so that an unreadable patch still has a name to show; the
    // header's name replaces it once read.
    entry.name = displayText(fileNameOf(path));
    try {
        checkExistingPatch(path);
        const PatchHeader header = PatchHeader::of(path);
        if (!header.name.empty())
            entry.name = windows1252ToUtf8(header.name);
        entry.form = header.form;
        TPatchFile(path).ReadSection("Notes", &entry.notes);
        // Without a message the fields stay empty, and the search for notices below still runs
        // with them.
        const StampFields fields = m_message ? stampFieldsFor(*m_message, path, m_date) : StampFields{};
        if (m_message)
            entry.stamp = m_message->find(entry.notes, fields);
        entry.notices = m_notices.foreign(entry.notes, fields);
    } catch (const std::exception &error) {
        // The failure may come after the notes were read, so what was gathered is dropped rather
        // than shown beside an error.
        entry.notes.clear();
        entry.stamp.reset();
        entry.notices.clear();
        entry.error = failureMessage(error);
    }
    return entry;
}

} // namespace korvel
