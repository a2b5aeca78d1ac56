/*
 * Treats a message as literal lines: find, stamped and unstamped each hand the result of fill,
 * which is the stored lines unchanged, to the stamp functions together with the notes. The two
 * free functions supply the date and the per-patch values that callers pass in as fields.
 */
#include "MessageTemplate.h"

#include "Stamp.h"

#include <ctime>

namespace korvel {

// A first form that knows no fields: the lines are matched exactly as they read.
MessageTemplate::MessageTemplate(LineList lines)
    : m_lines(std::move(lines))
{
}

bool MessageTemplate::hasFields() const
{
    return false;
}

LineList MessageTemplate::fill(const StampFields &) const
{
    return m_lines;
}

StampHold MessageTemplate::find(const LineList &notes, const StampFields &fields) const
{
    StampHold hold;
    if (holdsStamp(notes, fill(fields)))
        hold.state = StampHold::State::Held;
    return hold;
}

LineList MessageTemplate::stamped(const LineList &notes, const StampFields &fields) const
{
    return stampedNotes(notes, fill(fields));
}

LineList MessageTemplate::unstamped(const LineList &notes, const StampFields &fields) const
{
    return unstampedNotes(notes, fill(fields));
}

std::optional<LineList> MessageTemplate::yearUpdated(const LineList &, const StampFields &) const
{
    return std::nullopt;
}

std::string stampDateToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own struct, so no static buffer is shared between threads.
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

StampFields stampFieldsFor(const std::string &patchPath, const std::string &date)
{
    StampFields fields;
    fields.date = date;
    // std::stoi throws when the date does not begin with a number; "2026-03-14" gives 2026.
    fields.year = std::stoi(date.substr(0, 4));
    const std::size_t slash = patchPath.find_last_of('/');
    std::string name = slash == std::string::npos ? patchPath : patchPath.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // Only the last ending goes: "a/b.c.pch" gives "b.c". Without a dot the name stays whole, as
    // erase would throw on npos.
    if (dot != std::string::npos)
        name.erase(dot);
    fields.patch = name;
    return fields;
}

} // namespace korvel
