#include "core/stamp/StampRepair.h"

#include "core/io/AsciiCase.h"
#include "core/io/InOutError.h"
#include "core/patch/NotesForm.h"
#include "core/patch/SectionSave.h"
#include "core/stamp/MessageTemplate.h"

#include <string_view>
#include <vector>

namespace korvel {

namespace {

constexpr std::string_view kNotesMarker = "[Notes]";
constexpr std::string_view kNotesEnd = "[/Notes]";
// How much of a line a refusal quotes.
constexpr std::size_t kQuoted = 40;

// A line of the text after "[Notes]" and the line end that follows it (empty for the last line
// without one).
struct TailLine {
    std::string_view text;
    std::string_view end;
};

// Splits the text into lines as TextReader does: at CR LF, at LF, or at a CR that no LF follows.
std::vector<TailLine> splitLines(std::string_view text)
{
    std::vector<TailLine> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            lines.push_back({text.substr(at), {}});
            break;
        }
        const std::size_t length = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
        lines.push_back({text.substr(at, end - at), text.substr(end, length)});
        at = end + length;
    }
    return lines;
}

bool isBlank(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Whether a line may stand among a version 2 patch's sections once repaired: a blank line, a key, or
// the header of a section other than the notes' own.
bool belongsToSections(std::string_view line)
{
    if (isSectionHeader(line))
        return !equalIgnoringAsciiCase(line, kNotesMarker) && !equalIgnoringAsciiCase(line, kNotesEnd);
    return isBlank(line) || line.find('=') != std::string_view::npos;
}

std::string quoted(std::string_view line)
{
    return "\"" + std::string(line.substr(0, kQuoted)) + (line.size() > kQuoted ? "…" : "") + "\"";
}

} // namespace

std::optional<StampRepair> stampRepairOf(TextReader &reader, const MessageTemplate &message, const StampFields &fields)
{
    if (!isStampedAsBlock(reader))
        return std::nullopt;
    TextReader::Line notes;
    const auto isNotes = [](std::string_view line) { return equalIgnoringAsciiCase(line, kNotesMarker); };
    if (!reader.findLine('[', kNotesMarker.size(), isNotes, notes))
        return std::nullopt;
    // On to the text's end, passing over the lines without holding them: its place is known there.
    TextReader::Line none;
    reader.findLine(
        '[', 0, [](std::string_view) { return false; }, none);
    const std::uint64_t textEnd = reader.textEnd();
    if (textEnd - notes.end > kMaxSectionBytes)
        throw KorvelError(sectionTooLargeMessage(Markers("Notes"), kMaxSectionBytes));
    const std::string tail = readFileRange(reader.fd(), notes.end, textEnd);
    std::vector<TailLine> lines = splitLines(tail);
    if (lines.empty() || !equalIgnoringAsciiCase(lines.back().text, kNotesEnd))
        return std::nullopt;
    // The stamp ended its closing marker with a line end only where the text had ended with one.
    const bool endsLine = !lines.back().end.empty();
    lines.pop_back();

    StampRepair repair;
    LineList texts;
    texts.reserve(lines.size());
    for (const auto &line : lines)
        texts.emplace_back(line.text);
    while (message.endsNotes(texts, fields)) {
        texts.resize(texts.size() - message.lines().size());
        ++repair.stamps;
    }
    lines.resize(texts.size());
    for (const auto &line : lines) {
        if (line.text == ".")
            ++repair.blankLines;
        else if (!belongsToSections(line.text))
            throw KorvelError("The line " + quoted(line.text)
                + " is neither a key nor a section header: the patch was stamped with another message, or its "
                  "notes were edited since; name the message it was stamped with, or undo its run. The patch "
                  "was left as it is");
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].text != ".")
            repair.bytes += lines[i].text;
        if (i + 1 < lines.size() || endsLine)
            repair.bytes += lines[i].end;
    }
    // A "[Notes]" line that ended the text got its line end from the stamp too.
    repair.begin = lines.empty() && !endsLine ? notes.contentEnd : notes.end;
    repair.end = textEnd;
    return repair;
}

} // namespace korvel
