/*
 * Builds a catalogue entry from a patch file. entryFor() names the patch by its file name, checks
 * it, prefers a name from its header, reads the notes, then searches them for the user's message
 * and for other authors' notices, both with the same stamp fields. An exception from these steps
 * becomes the entry's error text.
 */
#include "core/stamp/Catalogue.h"

#include "core/files/PatchNames.h"
#include "core/io/AsciiCase.h"
#include "core/io/InOutError.h"
#include "core/io/Utf8Text.h"
#include "core/io/Windows1252.h"
#include "core/patch/NotesForm.h"
#include "core/patch/PatchFile.h"

#include <exception>

namespace korvel {

namespace {

// Header lines longer than this are no "Name=" line of any patch: they are read past.
constexpr std::size_t kLongestHeaderLine = 4096;

bool startsWithIgnoringCase(std::string_view line, std::string_view start)
{
    return line.size() >= start.size() && equalIgnoringAsciiCase(line.substr(0, start.size()), start);
}

std::string fileNameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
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
    std::string rest;
    while (!ended && reader.readLinePart(rest, kLongestHeaderLine, ended)) { }
    return true;
}

} // namespace

// Lines before the first section are passed over. The search ends at the second section, or at
// once if the first is not the header, so a "Name=" further down is not taken for the patch's
// name.
std::string headerPatchName(const std::string &path)
{
    TextReader reader;
    reader.open(path);
    bool inHeader = false;
    for (std::string line; readShortLine(reader, line);) {
        if (isSectionHeader(line)) {
            if (inHeader)
                break;
            inHeader = equalIgnoringAsciiCase(line, "[Header]");
            if (!inHeader)
                break; // the header is the first section
        } else if (inHeader && startsWithIgnoringCase(line, "Name=")) {
            return line.substr(5);
        }
    }
    return {};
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
    // Set before the steps that may raise, so that an entry with an error still has a name.
    entry.name = displayText(fileNameOf(path));
    try {
        checkExistingPatch(path);
        if (const std::string name = headerPatchName(path); !name.empty())
            entry.name = windows1252ToUtf8(name);
        entry.form = TPatchFile(path).ReadNotes(&entry.notes, &entry.problems);
        // Raises when the message uses {patch} and the file name cannot be written in
        // Windows-1252.
        const StampFields fields = m_message ? stampFieldsFor(*m_message, path, m_date) : StampFields{};
        if (m_message)
            entry.stamp = m_message->find(entry.notes, fields);
        entry.notices = m_notices.foreign(entry.notes, fields);
    } catch (const std::exception &error) {
        // The notes may already be filled when a later step raises, so what was gathered from them
        // is dropped; the name stays.
        entry.notes.clear();
        entry.problems.clear();
        entry.stamp.reset();
        entry.notices.clear();
        entry.error = failureMessage(error);
    }
    return entry;
}

} // namespace korvel
