#pragma once

#include "core/patch/SaveRecord.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// One record of a run's journal, in the bytes the journal holds. A journal file begins with kMagic;
// each record follows as kMark (4 bytes), its payload's length (4 bytes), its kind (1 byte), the
// payload and the XXH3 64-bit hash of kind and payload (8 bytes), numbers little-endian. The mark lets
// a reader find the next sound record behind a damaged one. Journals of the first form (kMagicV1) have
// no marks, and no Placed records: every patch they name counts as placed.
class JournalRecord final {
public:
    static constexpr std::string_view kMagic = "KoRvel journal 2\n";
    static constexpr std::string_view kMagicV1 = "KoRvel journal 1\n";
    static constexpr std::string_view kMark = "\x1eKR\x1f";

    enum class Kind : char {
        Run = 'R', // the run's start: its time, program, action and message
        Patch = 'P', // one patch the run is about to replace, and what it replaces
        Placed = 'D', // the patch of the last Patch record of its path was renamed into place
        End = 'E', // the run's end: how many patches it changed, and whether it was stopped
        Undone = 'U', // an undo of the run: its time, and the patches restored, left and refused
    };

    struct RunStart {
        struct timespec time { };
        std::string program; // "korvel-stamp" or "korvel"
        std::string action; // "stamp" or "unstamp"
        std::string message; // the message's name, in the library's bytes
        bool keepTimes = false;
    };
    struct PatchEntry {
        std::string path; // absolute, links resolved
        SaveRecord change;
        // Read from a journal whose record was too large to hold: the old bytes stay in the
        // journal file, `oldSize` of them from its byte `oldAt` on, and change.oldBytes is empty.
        bool oldInJournal = false;
        std::uint64_t oldAt = 0;
        std::uint64_t oldSize = 0;
    };
    struct RunEnd {
        std::uint64_t changed = 0;
        bool stopped = false;
    };
    struct UndoEnd {
        struct timespec time { };
        std::uint64_t restored = 0;
        std::uint64_t unchanged = 0; // already as before the run
        std::uint64_t refused = 0; // changed since the run, or failed
        bool stopped = false;
    };

    static std::string encode(const RunStart &run);
    // A Patch record of a change that holds its old bytes (SaveRecord::oldHeld).
    static std::string encode(const PatchEntry &entry);
    // Writes a Patch record through `write` a piece at a time, in the bytes encode() would give: the
    // old bytes that the change does not hold are read from the old content, open as `oldFd`, at
    // change.begin. Raises KorvelError for a change too large for a record (4 GiB), InOutError when
    // the old bytes cannot be read, and whatever `write` raises.
    static void writePatch(
        const PatchEntry &entry, int oldFd, const std::function<void(std::string_view bytes)> &write);
    static std::string encode(const RunEnd &end);
    static std::string encode(const UndoEnd &undo);
    // The mark that the patch at `path` was renamed into place.
    static std::string encodePlaced(const std::string &path);

    // Reads the record at `at` in a journal's bytes and moves `at` behind it; nothing when no whole,
    // sound record stands there. `marked`: the journal's records begin with kMark.
    static std::optional<JournalRecord> next(std::string_view bytes, std::size_t &at, bool marked = true);
    // The first place after `at` where a sound marked record begins, or npos.
    static std::size_t nextSound(std::string_view bytes, std::size_t at);

    // The largest payload a reader holds in memory; a larger one is read in pieces (see readFrom).
    static constexpr std::uint64_t kHeldPayload = std::uint64_t{1} << 20;
    // What readFrom finds at a place of a journal file.
    struct Found {
        std::uint64_t end = 0; // the byte after the record
        Kind kind = Kind::Run;
        std::string bytes; // the whole record, for a payload held in memory
        std::optional<PatchEntry> large; // a Patch record too large to hold, its old bytes left in the file
    };
    // Reads the record at byte `at` of the journal open as `fd`, `size` bytes long, in pieces of
    // bounded size; nothing when no whole, sound record stands there. Raises InOutError.
    static std::optional<Found> readFrom(int fd, std::uint64_t size, std::uint64_t at, bool marked);
    // The first place after `at` in that file where a sound marked record begins, or nothing.
    static std::optional<std::uint64_t> nextSoundIn(int fd, std::uint64_t size, std::uint64_t at);

    Kind kind() const { return m_kind; }
    // The payload read as its kind; raises KorvelError for a payload that does not hold one.
    RunStart runStart() const;
    PatchEntry patchEntry() const;
    std::string placedPath() const;
    RunEnd runEnd() const;
    UndoEnd undoEnd() const;

private:
    JournalRecord(Kind kind, std::string_view payload)
        : m_kind(kind)
        , m_payload(payload)
    {
    }

    Kind m_kind;
    std::string_view m_payload;
};

} // namespace korvel
