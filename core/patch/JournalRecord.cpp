/*
 * Turns journal records into bytes and back. A record is a mark, a 4-byte payload length, a kind
 * byte, the payload and an 8-byte XXH3 hash, with numbers stored low byte first. The encode
 * functions chain fields through Writer; next() checks the frame and hands out the payload, which
 * the typed getters take apart through Reader. Payloads carry no field names, so each getter must
 * read its fields in exactly the order in which encode wrote them.
 */
#include "JournalRecord.h"

#include "core/io/InOutError.h"

#include <xxhash.h>

namespace korvel {

namespace {

// ---- Writing

class Writer {
public:
    // The kind is the first byte of the buffer, so the hash in record() covers it together with
    // the payload.
    explicit Writer(JournalRecord::Kind kind) { m_bytes.push_back(static_cast<char>(kind)); }

    Writer &number(std::uint64_t value)
    {
        // Shifting makes the bytes the same on every machine: 258 is stored as 2, 1 and six zeros.
        for (int i = 0; i < 8; ++i)
            m_bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
        return *this;
    }
    Writer &flag(bool value)
    {
        m_bytes.push_back(value ? 1 : 0);
        return *this;
    }
    Writer &text(std::string_view value)
    {
        // The length goes first, so the text may hold any bytes, zeros and the mark included; "ab"
        // takes 10 bytes.
        number(value.size());
        m_bytes.append(value);
        return *this;
    }
    Writer &time(const struct timespec &value)
    {
        // Seconds before 1970 wrap to large unsigned values here, and the cast in Reader::time()
        // turns them back.
        return number(static_cast<std::uint64_t>(value.tv_sec)).number(static_cast<std::uint64_t>(value.tv_nsec));
    }
    Writer &identity(const ContentIdentity &value)
    {
        return number(value.size).time(value.modified).number(value.hash.high).number(value.hash.low);
    }

    // The mark, length, kind and payload, and the hash.
    std::string record() const
    {
        std::string out(JournalRecord::kMark);
        // The length counts the payload alone, hence one less for the kind byte.
        const auto length = static_cast<std::uint32_t>(m_bytes.size() - 1);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
        out += m_bytes;
        // Mark and length are outside the hash. A damaged length still shows, because the hash is
        // then taken over other bytes.
        const std::uint64_t hash = XXH3_64bits(m_bytes.data(), m_bytes.size());
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<char>((hash >> (8 * i)) & 0xff));
        return out;
    }

private:
    std::string m_bytes;
};

std::uint64_t littleEndian(std::string_view bytes, std::size_t count)
{
    std::uint64_t value = 0;
    // Each byte goes through unsigned char first; a plain char of 0x80 or more could be negative
    // and would set all the higher bits.
    for (std::size_t i = 0; i < count; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
}

// ---- Reading

class Reader {
public:
    explicit Reader(std::string_view payload)
        : m_rest(payload)
    {
    }

    std::uint64_t number()
    {
        need(8);
        const std::uint64_t value = littleEndian(m_rest, 8);
        m_rest.remove_prefix(8);
        return value;
    }
    bool flag()
    {
        need(1);
        const bool value = m_rest[0] != 0;
        m_rest.remove_prefix(1);
        return value;
    }
    std::string text()
    {
        const std::uint64_t size = number();
        // The size is checked as a 64-bit number before it is narrowed, so a huge one raises
        // instead of being cut to something that fits.
        need(size);
        std::string value(m_rest.substr(0, static_cast<std::size_t>(size)));
        m_rest.remove_prefix(static_cast<std::size_t>(size));
        return value;
    }
    struct timespec time()
    {
        struct timespec value { };
        value.tv_sec = static_cast<time_t>(number());
        value.tv_nsec = static_cast<long>(number());
        return value;
    }
    ContentIdentity identity()
    {
        // Separate statements fix the order of the reads, which must match Writer::identity().
        ContentIdentity value;
        value.size = number();
        value.modified = time();
        value.hash.high = number();
        value.hash.low = number();
        return value;
    }

private:
    // Each read calls this before it touches the bytes, so a payload that ends early raises
    // instead of being read past its end.
    void need(std::uint64_t size) const
    {
        if (size > m_rest.size())
            throw KorvelError("A journal record is damaged");
    }

    std::string_view m_rest;
};

constexpr std::size_t kHeadSize = 4 + 1; // length and kind
constexpr std::size_t kHashSize = 8;

bool knownKind(char kind)
{
    using Kind = JournalRecord::Kind;
    // A new kind has to be added to this list as well, or next() will not accept its records.
    for (const Kind known : {Kind::Run, Kind::Patch, Kind::Placed, Kind::End, Kind::Undone}) {
        if (kind == static_cast<char>(known))
            return true;
    }
    return false;
}

} // namespace

std::string JournalRecord::encode(const RunStart &run)
{
    return Writer(Kind::Run)
        .time(run.time)
        .text(run.program)
        .text(run.action)
        .text(run.message)
        .flag(run.keepTimes)
        .record();
}

std::string JournalRecord::encode(const PatchEntry &entry)
{
    const SaveRecord &change = entry.change;
    return Writer(Kind::Patch)
        .text(entry.path)
        .flag(change.existed)
        .number(change.begin)
        .text(change.oldBytes)
        .number(change.newLength)
        .identity(change.before)
        .identity(change.after)
        .record();
}

std::string JournalRecord::encode(const RunEnd &end)
{
    return Writer(Kind::End).number(end.changed).flag(end.stopped).record();
}

std::string JournalRecord::encode(const UndoEnd &undo)
{
    return Writer(Kind::Undone)
        .time(undo.time)
        .number(undo.restored)
        .number(undo.unchanged)
        .number(undo.refused)
        .flag(undo.stopped)
        .record();
}

std::string JournalRecord::encodePlaced(const std::string &path)
{
    return Writer(Kind::Placed).text(path).record();
}

// Reads the record at `at` and moves `at` past it. When there is no whole, sound record there, it
// returns nothing and leaves `at` where it was. Without `marked`, the record is expected to begin
// at its length field.
std::optional<JournalRecord> JournalRecord::next(std::string_view bytes, std::size_t &at, bool marked)
{
    std::size_t from = at;
    if (marked) {
        // The range is tested first because substr() throws for a start beyond the end.
        if (at > bytes.size() || bytes.substr(at, kMark.size()) != kMark)
            return std::nullopt;
        from += kMark.size();
    }
    // The smallest record after the mark is 13 bytes: length, kind and hash around an empty
    // payload.
    if (from > bytes.size() || bytes.size() - from < kHeadSize + kHashSize)
        return std::nullopt;
    const std::uint64_t length = littleEndian(bytes.substr(from), 4);
    // The length is compared with what is left, not added to the position, so that no sum can
    // overflow.
    if (length > bytes.size() - from - kHeadSize - kHashSize)
        return std::nullopt;
    const std::string_view body = bytes.substr(from + 4, 1 + static_cast<std::size_t>(length));
    const std::uint64_t hash = littleEndian(bytes.substr(from + 4 + body.size()), kHashSize);
    if (hash != XXH3_64bits(body.data(), body.size()) || !knownKind(body[0]))
        return std::nullopt;
    // With a payload of 3 bytes the body is 4, and `at` moves 4 + 4 + 8 = 16 bytes past the mark.
    at = from + 4 + body.size() + kHashSize;
    return JournalRecord(static_cast<Kind>(body[0]), body.substr(1));
}

std::size_t JournalRecord::nextSound(std::string_view bytes, std::size_t at)
{
    // The search starts one byte on, so a damaged record at `at` is not found again.
    for (std::size_t mark = bytes.find(kMark, at + 1); mark != std::string_view::npos;
         mark = bytes.find(kMark, mark + 1)) {
        // The mark can also occur inside a payload, so a place counts only if a whole record
        // decodes there. next() moves its argument, hence the copy.
        std::size_t probe = mark;
        if (next(bytes, probe))
            return mark;
    }
    return std::string_view::npos;
}

JournalRecord::RunStart JournalRecord::runStart() const
{
    // Bytes after the last field read are ignored, here and in the other getters, while a missing
    // field raises.
    Reader in(m_payload);
    RunStart run;
    run.time = in.time();
    run.program = in.text();
    run.action = in.text();
    run.message = in.text();
    run.keepTimes = in.flag();
    return run;
}

JournalRecord::PatchEntry JournalRecord::patchEntry() const
{
    Reader in(m_payload);
    PatchEntry entry;
    entry.path = in.text();
    entry.change.existed = in.flag();
    entry.change.begin = in.number();
    entry.change.oldBytes = in.text();
    entry.change.newLength = in.number();
    entry.change.before = in.identity();
    entry.change.after = in.identity();
    // Not stored in the record: an entry read from a journal is journaled by that very fact.
    entry.change.journaled = true;
    return entry;
}

std::string JournalRecord::placedPath() const
{
    return Reader(m_payload).text();
}

JournalRecord::RunEnd JournalRecord::runEnd() const
{
    Reader in(m_payload);
    RunEnd end;
    end.changed = in.number();
    end.stopped = in.flag();
    return end;
}

JournalRecord::UndoEnd JournalRecord::undoEnd() const
{
    Reader in(m_payload);
    UndoEnd undo;
    undo.time = in.time();
    undo.restored = in.number();
    undo.unchanged = in.number();
    undo.refused = in.number();
    undo.stopped = in.flag();
    return undo;
}

} // namespace korvel
