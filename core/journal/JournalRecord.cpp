/*
 * Turns the events of a run into checksummed byte records and reads them back, from memory or from
 * an open file. Writer builds a payload field by field and closes it with mark, length and hash;
 * writePatch() gives the same layout as a stream. On the way back next() or readFrom() proves
 * length, hash and kind before a record is handed out, and the accessors decode the payload
 * through Reader. No field carries a tag, so the field order in an encoder, its accessor and, for
 * patches, readLargePatch() must change together. A JournalRecord views the bytes it was read
 * from, which must outlive it.
 */
#include "core/journal/JournalRecord.h"

#include "core/io/InOutError.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include <xxhash.h>

namespace korvel {

namespace {

// ---- Writing

// The most bytes a record's payload holds: its length is kept in 4 bytes.
constexpr std::uint64_t kMaxPayload = 0xffffffffu;

[[noreturn]] void raiseTooLarge()
{
    throw KorvelError(
        "The patch's change is too large for the journal (over 4 GiB); it was left as it is, and "
        "--no-journal changes it without a journal");
}

// The mark and the payload's length, which every record begins with.
std::string recordHead(std::uint64_t payloadLength)
{
    // Checked before the cast below, which would cut a larger length down to its low 32 bits and
    // give a record whose length is wrong.
    if (payloadLength > kMaxPayload)
        raiseTooLarge();
    std::string out(JournalRecord::kMark);
    const auto length = static_cast<std::uint32_t>(payloadLength);
    // Low byte first: a length of 300 (0x12c) becomes the bytes 2c 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
    return out;
}

std::string littleEndianBytes(std::uint64_t value)
{
    std::string out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

class Writer {
public:
    explicit Writer(JournalRecord::Kind kind) { m_bytes.push_back(static_cast<char>(kind)); }
    // A part of a payload, without the kind.
    Writer() = default;

    Writer &number(std::uint64_t value)
    {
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
        // The count goes first, so the text may hold any byte, zeros and kMark included, without
        // an end sign.
        number(value.size());
        m_bytes.append(value);
        return *this;
    }
    Writer &time(const struct timespec &value)
    {
        // Seconds before 1970 wrap to a large unsigned number, and Reader::time() casts them back
        // to the negative value.
        return number(static_cast<std::uint64_t>(value.tv_sec)).number(static_cast<std::uint64_t>(value.tv_nsec));
    }
    Writer &identity(const ContentIdentity &value)
    {
        return number(value.size).time(value.modified).number(value.hash.high).number(value.hash.low);
    }

    // The mark, length, kind and payload, and the hash.
    std::string record() const
    {
        // The kind is the first byte of m_bytes and is not counted in the length, so this needs a
        // Writer made with a kind; on an empty one the subtraction would wrap round.
        std::string out = recordHead(m_bytes.size() - 1);
        out += m_bytes;
        // The hash covers kind and payload, not mark or length. A wrong length still shows,
        // because the reader then hashes another stretch of bytes and compares it with eight bytes
        // from the wrong place.
        out += littleEndianBytes(XXH3_64bits(m_bytes.data(), m_bytes.size()));
        return out;
    }
    const std::string &bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

std::uint64_t littleEndian(std::string_view bytes, std::size_t count)
{
    std::uint64_t value = 0;
    // The step through unsigned char keeps a byte such as 0xff from being sign-extended over the
    // higher bytes. The caller has made sure that `count` bytes are there.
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
        // Compared in 64 bits before the casts below, so a damaged count of, say, 2^40 raises
        // instead of reaching past the payload.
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
        ContentIdentity value;
        value.size = number();
        value.modified = time();
        value.hash.high = number();
        value.hash.low = number();
        return value;
    }

private:
    void need(std::uint64_t size) const
    {
        if (size > m_rest.size())
            throw KorvelError("A journal record is damaged");
    }

    std::string_view m_rest;
};

constexpr std::size_t kHeadSize = 4 + 1; // length and kind
constexpr std::size_t kHashSize = 8;

// A kind missing from this list makes next() and readFrom() treat its records as damage, so a new
// Kind must be added here too.
bool knownKind(char kind)
{
    using Kind = JournalRecord::Kind;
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
    if (!change.oldHeld())
        throw std::invalid_argument("JournalRecord::encode: the record does not hold its old bytes");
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

// The length and the old bytes' count stand before the old bytes, so the payload around them is
// built first and its size added up; the old bytes then pass through hash and output, from the old
// content in pieces when the change does not hold them.
void JournalRecord::writePatch(
    const PatchEntry &entry, int oldFd, const std::function<void(std::string_view bytes)> &write)
{
    const SaveRecord &change = entry.change;
    // The payload up to the old bytes (their count included), and after them.
    Writer head(Kind::Patch);
    head.text(entry.path).flag(change.existed).number(change.begin).number(change.oldLength);
    Writer tail;
    tail.number(change.newLength).identity(change.before).identity(change.after);
    const std::uint64_t length = head.bytes().size() - 1 + change.oldLength + tail.bytes().size();
    // oldLength is tested by itself as well because the sum above could wrap: near 2^64 it would
    // come out as a small length and pass.
    if (length > kMaxPayload || change.oldLength > kMaxPayload)
        raiseTooLarge();

    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    if (!state || XXH3_64bits_reset(state.get()) != XXH_OK)
        throw std::bad_alloc();
    // Hashes what it writes. The mark and length go out through `write` directly, since the hash
    // begins at the kind.
    const auto put = [&](std::string_view bytes) {
        XXH3_64bits_update(state.get(), bytes.data(), bytes.size());
        write(bytes);
    };
    write(recordHead(length));
    put(head.bytes());
    if (change.oldHeld()) {
        put(change.oldBytes);
    } else {
        // Read from the old content a piece at a time, into a buffer of the thread's own.
        thread_local std::vector<char> piece(std::size_t{64} << 10);
        for (std::uint64_t done = 0; done < change.oldLength;) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), change.oldLength - done));
            // pread() leaves the descriptor's offset alone. With begin 100 and 70000 old bytes,
            // the first piece asks for 65536 bytes at 100 and, if that comes back whole, the next
            // for 4464 at 65636.
            const ssize_t n = ::pread(oldFd, piece.data(), want, static_cast<off_t>(change.begin + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                raiseInOutFromErrno(errno);
            if (n == 0)
                throw InOutError(kReadBeyondEnd); // the old content is shorter than it was
            put({piece.data(), static_cast<std::size_t>(n)});
            done += static_cast<std::uint64_t>(n);
        }
    }
    put(tail.bytes());
    write(littleEndianBytes(XXH3_64bits_digest(state.get())));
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

std::optional<JournalRecord> JournalRecord::next(std::string_view bytes, std::size_t &at, bool marked)
{
    std::size_t from = at;
    if (marked) {
        if (at > bytes.size() || bytes.substr(at, kMark.size()) != kMark)
            return std::nullopt;
        from += kMark.size();
    }
    // Thirteen bytes is the least a record takes behind its mark: length 4, kind 1, an empty
    // payload, hash 8. The first test keeps the subtraction from wrapping and substr() from
    // raising.
    if (from > bytes.size() || bytes.size() - from < kHeadSize + kHashSize)
        return std::nullopt;
    const std::uint64_t length = littleEndian(bytes.substr(from), 4);
    if (length > bytes.size() - from - kHeadSize - kHashSize)
        return std::nullopt;
    // The kind is hashed with the payload but not counted in the length, hence 1 + length. With
    // length 8 the body is 9 bytes, the hash starts at from + 13 and the record ends at from + 21.
    const std::string_view body = bytes.substr(from + 4, 1 + static_cast<std::size_t>(length));
    const std::uint64_t hash = littleEndian(bytes.substr(from + 4 + body.size()), kHashSize);
    if (hash != XXH3_64bits(body.data(), body.size()) || !knownKind(body[0]))
        return std::nullopt;
    at = from + 4 + body.size() + kHashSize;
    return JournalRecord(static_cast<Kind>(body[0]), body.substr(1));
}

// Tries the marks behind `at` in turn. The same four bytes may also stand inside a payload, so a
// mark counts only when next() accepts a whole record there; after a failure the search steps on
// by one byte, not by a record.
std::size_t JournalRecord::nextSound(std::string_view bytes, std::size_t at)
{
    for (std::size_t mark = bytes.find(kMark, at + 1); mark != std::string_view::npos;
         mark = bytes.find(kMark, mark + 1)) {
        std::size_t probe = mark;
        if (next(bytes, probe))
            return mark;
    }
    return std::string_view::npos;
}

namespace {

constexpr std::size_t kPiece = std::size_t{64} << 10;

// Reads `count` bytes at `at`; false when the file ends first.
bool readAt(int fd, std::uint64_t at, std::size_t count, std::string &out)
{
    out.resize(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, out.data() + got, count - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            raiseInOutFromErrno(errno);
        if (n == 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The fields of a Patch payload after its old bytes: the new length and the two identities.
constexpr std::size_t kPatchTail = 8 + 2 * (8 + 16 + 16);

// A Patch record too large to hold: its hash checked in pieces, its fields read from its head and
// tail, its old bytes left where they are.
std::optional<JournalRecord::PatchEntry> readLargePatch(
    int fd, std::uint64_t payloadAt, std::uint64_t length, std::uint64_t hashAt)
{
    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    if (!state || XXH3_64bits_reset(state.get()) != XXH_OK)
        throw std::bad_alloc();
    const char kind = static_cast<char>(JournalRecord::Kind::Patch);
    XXH3_64bits_update(state.get(), &kind, 1);
    std::string piece;
    for (std::uint64_t at = payloadAt; at < payloadAt + length; at += kPiece) {
        if (!readAt(fd, at, static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, payloadAt + length - at)), piece))
            return std::nullopt;
        XXH3_64bits_update(state.get(), piece.data(), piece.size());
    }
    std::string hash;
    if (!readAt(fd, hashAt, 8, hash) || littleEndian(hash, 8) != XXH3_64bits_digest(state.get()))
        return std::nullopt;

    // path (8 + n), existed (1), begin (8), old bytes (8 + n), then the tail.
    std::string head;
    if (!readAt(fd, payloadAt, static_cast<std::size_t>(std::min<std::uint64_t>(length, kPiece)), head)
        || head.size() < 8)
        return std::nullopt;
    const std::uint64_t pathSize = littleEndian(head, 8);
    // A path of 20 bytes gives fixed = 45: the old bytes start at payloadAt + 45, and a payload of
    // 2000000 bytes must name 2000000 - 45 - 88 = 1999867 of them.
    const std::uint64_t fixed = 8 + pathSize + 1 + 8 + 8;
    // Path and fixed fields must lie in the first 64 KiB, read above. The test of pathSize comes
    // first, since a huge one would make `fixed` wrap to a small number.
    if (pathSize > head.size() || fixed > head.size() || fixed + kPatchTail > length)
        return std::nullopt;
    JournalRecord::PatchEntry entry;
    entry.path = head.substr(8, static_cast<std::size_t>(pathSize));
    const std::string_view rest = std::string_view(head).substr(static_cast<std::size_t>(8 + pathSize));
    entry.change.existed = rest[0] != 0;
    entry.change.begin = littleEndian(rest.substr(1), 8);
    entry.oldSize = littleEndian(rest.substr(9), 8);
    entry.change.oldLength = entry.oldSize;
    entry.oldAt = payloadAt + fixed;
    entry.oldInJournal = true;
    // The count must fill the space between head and tail exactly; otherwise oldAt and oldSize
    // would take in bytes of other fields or miss some.
    if (entry.oldSize != length - fixed - kPatchTail)
        return std::nullopt;
    std::string tail;
    if (!readAt(fd, payloadAt + length - kPatchTail, kPatchTail, tail))
        return std::nullopt;
    Reader in(tail);
    entry.change.newLength = in.number();
    entry.change.before = in.identity();
    entry.change.after = in.identity();
    entry.change.journaled = true;
    return entry;
}

} // namespace

// Reads the head alone first and sizes everything else from it. A payload up to kHeldPayload is
// read whole and checked by next(); a longer one must be a Patch and goes through
// readLargePatch(), which leaves the Found's `bytes` empty.
std::optional<JournalRecord::Found> JournalRecord::readFrom(int fd, std::uint64_t size, std::uint64_t at, bool marked)
{
    const std::uint64_t head = (marked ? kMark.size() : 0) + kHeadSize;
    std::string bytes;
    if (at > size || size - at < head + kHashSize || !readAt(fd, at, static_cast<std::size_t>(head), bytes))
        return std::nullopt;
    if (marked && std::string_view(bytes).substr(0, kMark.size()) != kMark)
        return std::nullopt;
    const std::string_view lead = std::string_view(bytes).substr(marked ? kMark.size() : 0);
    const std::uint64_t length = littleEndian(lead, 4);
    const char kind = lead[4];
    if (!knownKind(kind) || length > size - at - head - kHashSize)
        return std::nullopt;
    Found found;
    found.end = at + head + length + kHashSize;
    found.kind = static_cast<Kind>(kind);
    if (length > kHeldPayload) {
        if (found.kind != Kind::Patch)
            return std::nullopt;
        found.large = readLargePatch(fd, at + head, length, at + head + length);
        if (!found.large)
            return std::nullopt;
        return found;
    }
    if (!readAt(fd, at, static_cast<std::size_t>(found.end - at), found.bytes))
        return std::nullopt;
    std::size_t probe = 0;
    if (!next(found.bytes, probe, marked))
        return std::nullopt;
    return found;
}

std::optional<std::uint64_t> JournalRecord::nextSoundIn(int fd, std::uint64_t size, std::uint64_t at)
{
    std::string piece;
    for (std::uint64_t from = at + 1; from < size; from += kPiece) {
        // Each piece reaches three bytes into the next one, so a mark across the border is seen
        // whole: one at offset 65534 ends at 65537, and the read covers up to 65538. Marks at
        // kPiece or later are left to the next round.
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPiece + kMark.size() - 1, size - from));
        if (!readAt(fd, from, count, piece))
            return std::nullopt;
        for (std::size_t mark = piece.find(kMark); mark != std::string::npos && mark < kPiece;
             mark = piece.find(kMark, mark + 1)) {
            if (readFrom(fd, size, from + mark, true))
                return from + mark;
        }
    }
    return std::nullopt;
}

// Like the other accessors, this does not look at kind(): called on a record of another kind it
// raises or gives meaningless fields, so the caller checks the kind first.
JournalRecord::RunStart JournalRecord::runStart() const
{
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
    entry.change.oldLength = entry.change.oldBytes.size();
    entry.change.newLength = in.number();
    entry.change.before = in.identity();
    entry.change.after = in.identity();
    entry.change.journaled = true;
    return entry;
}

std::string JournalRecord::placedPath() const
{
    // text() returns a copy, so the path outlives the payload.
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
