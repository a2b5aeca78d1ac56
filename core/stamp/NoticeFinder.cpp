#include "core/stamp/NoticeFinder.h"

#include "core/io/AsciiCase.h"

#include <algorithm>

namespace korvel {

namespace {

bool holdsIgnoringAsciiCase(std::string_view line, std::string_view word)
{
    if (word.size() > line.size())
        return false;
    // A 5-byte line is tried for "(c)" at 0, 1 and 2, the last start where the word still fits.
    for (std::size_t at = 0; at + word.size() <= line.size(); ++at) {
        if (equalIgnoringAsciiCase(line.substr(at, word.size()), word))
            return true;
    }
    return false;
}

} // namespace

NoticeFinder::NoticeFinder(const MessageTemplate *own)
    : m_own(own)
{
}

bool NoticeFinder::isNotice(std::string_view line)
{
    return line.find('\xA9') != std::string_view::npos || holdsIgnoringAsciiCase(line, "(c)")
        || holdsIgnoringAsciiCase(line, "copyright");
}

bool NoticeFinder::isForeign(std::string_view line, const StampFields &fields) const
{
    // One matching line is enough to count as the user's own, even where the notes lack the rest
    // of the message.
    return isNotice(line) && !(m_own && m_own->isLineOf(line, fields));
}

LineList NoticeFinder::foreign(const LineList &notes, const StampFields &fields) const
{
    LineList found;
    for (const auto &line : notes) {
        if (isForeign(line, fields))
            found.push_back(line);
    }
    return found;
}

bool NoticeFinder::holdsForeign(const LineList &notes, const StampFields &fields) const
{
    return std::any_of(notes.begin(), notes.end(), [&](const std::string &line) { return isForeign(line, fields); });
}

} // namespace korvel
