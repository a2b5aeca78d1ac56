#pragma once

#include "core/io/TextFile.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The values a message's fields take in one stamp. Text is Windows-1252 bytes.
struct StampFields {
    int year = 0; // {year}: the stamp's year, four digits
    std::string date; // {date}: the stamp's date, "YYYY-MM-DD"
    std::string patch; // {patch}: the patch's file name without ".pch"
};

// What a patch's Notes hold of a message.
struct StampHold {
    enum class State { NotHeld, Held, EarlierYear };
    State state = State::NotHeld;
    // The year text of the last held block as it stands in the notes ("2003-2025"); empty when the
    // message has no {year} or the notes do not hold it.
    std::string years;

    bool held() const { return state != State::NotHeld; }
};

// A message's lines, in which {year}, {date} and {patch} are fields and any other text is literal.
// A message without a field is stamped and recognised exactly as its lines read.
class MessageTemplate final {
public:
    explicit MessageTemplate(LineList lines);

    const LineList &lines() const { return m_lines; }
    bool empty() const { return m_lines.empty(); }
    bool hasFields() const;
    // Whether a line holds {patch}: only then does a patch's name play a part.
    bool usesPatchName() const;

    // The lines with their fields filled in.
    LineList fill(const StampFields &fields) const;
    // Whether the notes hold the message as one block of consecutive lines, with any year text where
    // {year} stands, any date where {date} stands and this patch's name where {patch} stands; an empty
    // message line matches an empty line or ".". A message of no lines is never held.
    StampHold find(const LineList &notes, const StampFields &fields) const;
    // Whether the line reads as one of the message's lines that are not empty, with any year text,
    // any date and this patch's name in its fields.
    bool isLineOf(std::string_view line, const StampFields &fields) const;
    // The notes with the filled-in message appended.
    LineList stamped(const LineList &notes, const StampFields &fields) const;
    // Whether the notes end with a block that holds the message, with any year as find() matches it.
    bool endsNotes(const LineList &notes, const StampFields &fields) const;
    // The notes without the last block that holds the message, whatever its years; unchanged when
    // they do not hold it.
    LineList unstamped(const LineList &notes, const StampFields &fields) const;
    // The notes with the year text of the last held block made one range reaching the stamp's year;
    // nothing when they do not hold the message or its years already reach that year.
    std::optional<LineList> yearUpdated(const LineList &notes, const StampFields &fields) const;

private:
    // A message line taken apart: literal text and the fields between it.
    struct Piece {
        enum class Kind { Text, Year, Date, Patch };
        Kind kind = Kind::Text;
        std::string text; // the literal bytes of a Text piece
    };
    using Pieces = std::vector<Piece>;
    // Where a {year} field's text stands in the notes: line, first byte, length.
    struct YearPlace {
        std::size_t line = 0;
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    // A held block: its first notes line and the places of its year texts.
    struct Block {
        std::size_t start = 0;
        std::vector<YearPlace> years;
    };

    static Pieces parse(const std::string &line);
    bool matchLine(const Pieces &pieces, std::string_view line, const StampFields &fields, std::size_t notesLine,
        std::vector<YearPlace> &years) const;
    bool matchFrom(const Pieces &pieces, std::size_t piece, std::string_view line, std::size_t at,
        const StampFields &fields, std::size_t notesLine, std::vector<YearPlace> &years) const;
    std::optional<Block> lastBlock(const LineList &notes, const StampFields &fields) const;
    bool blockReaches(const LineList &notes, const Block &block, int year) const;

    LineList m_lines;
    std::vector<Pieces> m_pieces; // by line
};

// The stamp's date as "YYYY-MM-DD": from SOURCE_DATE_EPOCH (seconds since 1970, UTC) where that is
// set, today's local date otherwise. Raises KorvelError (sourceDateEpochProblem()) when
// SOURCE_DATE_EPOCH is set but is not a number of seconds, or one past the year 9999.
std::string stampDateToday();
// As stampDateToday(), never raising: where SOURCE_DATE_EPOCH gives no date, today's local date. For
// the window, which says once why it stamps today (sourceDateEpochProblem()).
std::string stampDateTodayOrLocal();
// Why SOURCE_DATE_EPOCH gives no stamp date, on one line with (the start of) its value; empty when it
// is unset, empty or gives one.
std::string sourceDateEpochProblem();

// Whether the text is a date "YYYY-MM-DD" that the calendar has (years 0001 to 9999).
bool isStampDate(std::string_view text);

// The years written in a year text, in their order: "2003-2010, 2020" gives 2003, 2010, 2020.
std::vector<int> yearsIn(std::string_view yearText);

// The fields for stamping the patch at a path on a date ("YYYY-MM-DD"). Raises KorvelError naming the
// patch when its name cannot be written in Windows-1252.
StampFields stampFieldsFor(const std::string &patchPath, const std::string &date);
// The same for a message: a patch's name takes part only through {patch}, so without it a name that
// Windows-1252 cannot hold is no failure.
StampFields stampFieldsFor(const MessageTemplate &message, const std::string &patchPath, const std::string &date);

} // namespace korvel
