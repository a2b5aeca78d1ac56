#pragma once

#include "core/io/TextFile.h"

#include <optional>
#include <string>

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

    // The lines with their fields filled in.
    LineList fill(const StampFields &fields) const;
    // Whether the notes hold the message as one block of consecutive lines, with any year text where
    // {year} stands, any date where {date} stands and this patch's name where {patch} stands; an empty
    // message line matches an empty line or ".". A message of no lines is never held.
    StampHold find(const LineList &notes, const StampFields &fields) const;
    // The notes with the filled-in message appended.
    LineList stamped(const LineList &notes, const StampFields &fields) const;
    // The notes without the last block that holds the message, whatever its years; unchanged when
    // they do not hold it.
    LineList unstamped(const LineList &notes, const StampFields &fields) const;
    // The notes with the year text of the last held block made one range reaching the stamp's year;
    // nothing when they do not hold the message or its years already reach that year.
    std::optional<LineList> yearUpdated(const LineList &notes, const StampFields &fields) const;

private:
    LineList m_lines;
};

// The stamp's date as "YYYY-MM-DD": from SOURCE_DATE_EPOCH (seconds since 1970, UTC) where that is
// set, today's local date otherwise.
std::string stampDateToday();

// The fields for stamping the patch at a path on a date ("YYYY-MM-DD"). Raises KorvelError naming the
// patch when its name cannot be written in Windows-1252.
StampFields stampFieldsFor(const std::string &patchPath, const std::string &date);

} // namespace korvel
