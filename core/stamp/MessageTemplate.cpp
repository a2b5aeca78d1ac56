#include "core/stamp/MessageTemplate.h"

#include "core/files/PatchNames.h"
#include "core/io/InOutError.h"
#include "core/io/Windows1252.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace korvel {

namespace {

constexpr char kEnDash = '\x96'; // Windows-1252's en dash

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The position after four digits at `at`, or npos.
std::size_t fourDigits(std::string_view text, std::size_t at)
{
    if (at + 4 > text.size())
        return std::string_view::npos;
    for (std::size_t i = at; i < at + 4; ++i) {
        if (!isDigit(text[i]))
            return std::string_view::npos;
    }
    return at + 4;
}

std::size_t skipSpaces(std::string_view text, std::size_t at)
{
    while (at < text.size() && text[at] == ' ')
        ++at;
    return at;
}

// The ends of a year or a range of years that begins at `at`: "2003", "2003-2026", "2003 – 2026".
void addItemEnds(std::string_view text, std::size_t at, std::vector<std::size_t> &ends)
{
    const std::size_t year = fourDigits(text, at);
    if (year == std::string_view::npos)
        return;
    ends.push_back(year);
    const std::size_t dash = skipSpaces(text, year);
    if (dash < text.size() && (text[dash] == '-' || text[dash] == kEnDash)) {
        const std::size_t last = fourDigits(text, skipSpaces(text, dash + 1));
        if (last != std::string_view::npos)
            ends.push_back(last);
    }
}

// Every place where a year text that begins at `at` may end, the longest first: one item or a list of
// items separated by commas.
std::vector<std::size_t> yearTextEnds(std::string_view text, std::size_t at)
{
    std::vector<std::size_t> ends;
    addItemEnds(text, at, ends);
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const std::size_t comma = skipSpaces(text, ends[i]);
        if (comma < text.size() && text[comma] == ',') {
            std::vector<std::size_t> more;
            addItemEnds(text, skipSpaces(text, comma + 1), more);
            for (const std::size_t end : more) {
                if (std::find(ends.begin(), ends.end(), end) == ends.end())
                    ends.push_back(end);
            }
        }
    }
    std::sort(ends.rbegin(), ends.rend());
    return ends;
}

std::string fourDigitYear(int year)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d", year);
    return text;
}

// The dash of the first range in a year text, with the blanks around it; "-" when it has no range.
std::string dashIn(std::string_view yearText)
{
    const std::size_t dash = yearText.find_first_of(std::string_view("-\x96", 2));
    if (dash == std::string_view::npos)
        return "-";
    std::size_t first = dash;
    while (first > 0 && yearText[first - 1] == ' ')
        --first;
    return std::string(yearText.substr(first, skipSpaces(yearText, dash + 1) - first));
}

} // namespace

std::vector<int> yearsIn(std::string_view yearText)
{
    std::vector<int> years;
    for (std::size_t i = 0; i < yearText.size();) {
        if (fourDigits(yearText, i) != std::string_view::npos) {
            years.push_back(std::atoi(std::string(yearText.substr(i, 4)).c_str()));
            i += 4;
        } else {
            ++i;
        }
    }
    return years;
}

MessageTemplate::MessageTemplate(LineList lines)
    : m_lines(std::move(lines))
{
    m_pieces.reserve(m_lines.size());
    for (const auto &line : m_lines)
        m_pieces.push_back(parse(line));
}

// Only "{year}", "{date}" and "{patch}" are fields; every other byte, braces included, is text.
MessageTemplate::Pieces MessageTemplate::parse(const std::string &line)
{
    static const std::pair<std::string_view, Piece::Kind> kFields[] = {
        {"{year}", Piece::Kind::Year}, {"{date}", Piece::Kind::Date}, {"{patch}", Piece::Kind::Patch}};
    Pieces pieces;
    std::string text;
    for (std::size_t at = 0; at < line.size();) {
        bool field = false;
        for (const auto &[name, kind] : kFields) {
            if (std::string_view(line).substr(at, name.size()) == name) {
                if (!text.empty())
                    pieces.push_back({Piece::Kind::Text, std::move(text)});
                text.clear();
                pieces.push_back({kind, {}});
                at += name.size();
                field = true;
                break;
            }
        }
        if (!field)
            text += line[at++];
    }
    if (!text.empty())
        pieces.push_back({Piece::Kind::Text, std::move(text)});
    return pieces;
}

bool MessageTemplate::hasFields() const
{
    for (const auto &pieces : m_pieces) {
        for (const auto &piece : pieces) {
            if (piece.kind != Piece::Kind::Text)
                return true;
        }
    }
    return false;
}

bool MessageTemplate::usesPatchName() const
{
    for (const auto &pieces : m_pieces) {
        for (const auto &piece : pieces) {
            if (piece.kind == Piece::Kind::Patch)
                return true;
        }
    }
    return false;
}

LineList MessageTemplate::fill(const StampFields &fields) const
{
    LineList lines;
    lines.reserve(m_pieces.size());
    for (const auto &pieces : m_pieces) {
        std::string line;
        for (const auto &piece : pieces) {
            switch (piece.kind) {
            case Piece::Kind::Text: line += piece.text; break;
            case Piece::Kind::Year: line += fourDigitYear(fields.year); break;
            case Piece::Kind::Date: line += fields.date; break;
            case Piece::Kind::Patch: line += fields.patch; break;
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Matches the pieces from `piece` on against the line from `at` on, to its end. A year text may end in
// several places ("2003-2010" or only "2003"); each is tried, the longest first.
bool MessageTemplate::matchFrom(const Pieces &pieces, std::size_t piece, std::string_view line, std::size_t at,
    const StampFields &fields, std::size_t notesLine, std::vector<YearPlace> &years) const
{
    if (piece == pieces.size())
        return at == line.size();
    const Piece &p = pieces[piece];
    const auto literal = [&](std::string_view text) {
        return line.substr(at, text.size()) == text
            && matchFrom(pieces, piece + 1, line, at + text.size(), fields, notesLine, years);
    };
    switch (p.kind) {
    case Piece::Kind::Text: return literal(p.text);
    case Piece::Kind::Patch: return literal(fields.patch);
    case Piece::Kind::Date:
        return isStampDate(line.substr(at, 10))
            && matchFrom(pieces, piece + 1, line, at + 10, fields, notesLine, years);
    case Piece::Kind::Year:
        for (const std::size_t end : yearTextEnds(line, at)) {
            years.push_back({notesLine, at, end - at});
            if (matchFrom(pieces, piece + 1, line, end, fields, notesLine, years))
                return true;
            years.pop_back();
        }
        return false;
    }
    return false;
}

// An empty message line matches an empty line or ".", as an empty line is stored.
bool MessageTemplate::matchLine(const Pieces &pieces, std::string_view line, const StampFields &fields,
    std::size_t notesLine, std::vector<YearPlace> &years) const
{
    if (pieces.empty())
        return line.empty() || line == ".";
    return matchFrom(pieces, 0, line, 0, fields, notesLine, years);
}

bool MessageTemplate::isLineOf(std::string_view line, const StampFields &fields) const
{
    std::vector<YearPlace> years;
    for (const auto &pieces : m_pieces) {
        if (!pieces.empty() && matchLine(pieces, line, fields, 0, years))
            return true;
        years.clear();
    }
    return false;
}

std::optional<MessageTemplate::Block> MessageTemplate::lastBlock(const LineList &notes, const StampFields &fields) const
{
    if (m_pieces.empty() || m_pieces.size() > notes.size())
        return std::nullopt;
    const std::size_t starts = notes.size() - m_pieces.size() + 1;
    for (std::size_t n = starts; n-- > 0;) {
        Block block{n, {}};
        bool held = true;
        for (std::size_t i = 0; i < m_pieces.size() && held; ++i)
            held = matchLine(m_pieces[i], notes[n + i], fields, n + i, block.years);
        if (held)
            return block;
    }
    return std::nullopt;
}

// Whether every year text of the block names the stamp's year or a later one.
bool MessageTemplate::blockReaches(const LineList &notes, const Block &block, int year) const
{
    for (const auto &place : block.years) {
        const auto years = yearsIn(std::string_view(notes[place.line]).substr(place.offset, place.length));
        if (*std::max_element(years.begin(), years.end()) < year)
            return false;
    }
    return true;
}

StampHold MessageTemplate::find(const LineList &notes, const StampFields &fields) const
{
    StampHold hold;
    const auto block = lastBlock(notes, fields);
    if (!block)
        return hold;
    hold.state = blockReaches(notes, *block, fields.year) ? StampHold::State::Held : StampHold::State::EarlierYear;
    if (!block->years.empty()) {
        const YearPlace &first = block->years.front();
        hold.years = notes[first.line].substr(first.offset, first.length);
    }
    return hold;
}

LineList MessageTemplate::stamped(const LineList &notes, const StampFields &fields) const
{
    LineList lines = notes;
    const LineList stamp = fill(fields);
    lines.insert(lines.end(), stamp.begin(), stamp.end());
    return lines;
}

bool MessageTemplate::endsNotes(const LineList &notes, const StampFields &fields) const
{
    if (m_pieces.empty() || m_pieces.size() > notes.size())
        return false;
    const std::size_t start = notes.size() - m_pieces.size();
    std::vector<YearPlace> years;
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        if (!matchLine(m_pieces[i], notes[start + i], fields, start + i, years))
            return false;
    }
    return true;
}

LineList MessageTemplate::unstamped(const LineList &notes, const StampFields &fields) const
{
    LineList lines = notes;
    if (const auto block = lastBlock(notes, fields)) {
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(block->start);
        lines.erase(first, first + static_cast<std::ptrdiff_t>(m_lines.size()));
    }
    return lines;
}

// Each year text that falls short becomes one range from its earliest year to the stamp's, written
// with the dash it used; the bytes around it stay as they are. Texts are rewritten from the last, so
// that the places of those before stay true.
std::optional<LineList> MessageTemplate::yearUpdated(const LineList &notes, const StampFields &fields) const
{
    const auto block = lastBlock(notes, fields);
    if (!block || blockReaches(notes, *block, fields.year))
        return std::nullopt;
    LineList lines = notes;
    for (std::size_t k = block->years.size(); k-- > 0;) {
        const auto &place = block->years[k];
        std::string &line = lines[place.line];
        const std::string_view text = std::string_view(line).substr(place.offset, place.length);
        const auto years = yearsIn(text);
        if (*std::max_element(years.begin(), years.end()) >= fields.year)
            continue;
        const std::string range =
            fourDigitYear(*std::min_element(years.begin(), years.end())) + dashIn(text) + fourDigitYear(fields.year);
        line.replace(place.offset, place.length, range);
    }
    return lines;
}

bool isStampDate(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!isDigit(text[i]))
            return false;
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        return std::atoi(std::string(text.substr(at, length)).c_str());
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

namespace {

// The latest second that a stamp date can hold: 9999-12-31 23:59:59 UTC.
constexpr long long kLastEpochSecond = 253402300799LL;
// How much of a value SOURCE_DATE_EPOCH holds that a message about it shows.
constexpr std::size_t kShownValueBytes = 40;

std::string shownValue(const char *value)
{
    std::string shown(value);
    if (shown.size() <= kShownValueBytes)
        return shown;
    // Cut before a character, never inside one of UTF-8's.
    std::size_t end = kShownValueBytes;
    while (end > 0 && (static_cast<unsigned char>(shown[end]) & 0xC0) == 0x80)
        --end;
    return shown.substr(0, end) + "\xE2\x80\xA6";
}

// The seconds SOURCE_DATE_EPOCH gives, or none when it is unset or empty; `problem` gets why a value
// that is set gives none (and is left empty otherwise).
std::optional<std::time_t> epochSeconds(std::string &problem)
{
    problem.clear();
    const char *epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch)
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (*end != '\0' || !isDigit(*epoch)) {
        problem = "SOURCE_DATE_EPOCH is not a number of seconds since 1970: " + shownValue(epoch);
        return std::nullopt;
    }
    if (errno == ERANGE || seconds > kLastEpochSecond) {
        problem = "SOURCE_DATE_EPOCH is past the year 9999: " + shownValue(epoch);
        return std::nullopt;
    }
    return static_cast<std::time_t>(seconds);
}

// The date of the seconds in UTC, counted here rather than by gmtime(), which Windows' C runtime
// gives only up to the year 3000.
std::string utcDateOf(std::time_t seconds)
{
    using namespace std::chrono;
    const year_month_day day{floor<days>(sys_seconds{std::chrono::seconds{seconds}})};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
        static_cast<unsigned>(day.day()));
    return text;
}

// The date of the seconds in UTC, or today's local date without them (today's UTC date where the
// system gives no local time).
std::string dateOf(const std::optional<std::time_t> &seconds)
{
    if (seconds)
        return utcDateOf(*seconds);
    const std::time_t now = std::time(nullptr);
    std::tm date{};
    char text[32];
    if (!localtime_r(&now, &date) || std::strftime(text, sizeof text, "%Y-%m-%d", &date) == 0)
        return utcDateOf(now);
    return text;
}

} // namespace

std::string sourceDateEpochProblem()
{
    std::string problem;
    epochSeconds(problem);
    return problem;
}

// SOURCE_DATE_EPOCH is how reproducible builds fix "now"; a value that is set but is no count of
// seconds is refused rather than quietly replaced by today.
std::string stampDateToday()
{
    std::string problem;
    const std::optional<std::time_t> seconds = epochSeconds(problem);
    if (!problem.empty())
        throw KorvelError(problem);
    return dateOf(seconds);
}

std::string stampDateTodayOrLocal()
{
    std::string problem;
    return dateOf(epochSeconds(problem));
}

// The name as the file list shows it: the file system's bytes read as UTF-8, held in Windows-1252.
StampFields stampFieldsFor(const std::string &patchPath, const std::string &date)
{
    StampFields fields;
    fields.date = date;
    fields.year = std::atoi(date.substr(0, 4).c_str());
    const std::size_t slash = patchPath.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? patchPath : patchPath.substr(slash + 1);
    std::string name = fileName;
    if (hasPatchExtension(name))
        name.erase(name.size() - 4);
    try {
        fields.patch = utf8ToWindows1252(name);
    } catch (const KorvelError &) {
        throw KorvelError(
            "The name of the patch \"" + fileName + "\" cannot be written in Windows-1252, which {patch} needs");
    }
    return fields;
}

StampFields stampFieldsFor(const MessageTemplate &message, const std::string &patchPath, const std::string &date)
{
    if (message.usesPatchName())
        return stampFieldsFor(patchPath, date);
    return {std::atoi(date.substr(0, 4).c_str()), date, {}};
}

} // namespace korvel
