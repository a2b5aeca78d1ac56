#pragma once

#include "core/patch/ContentHash.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace korvel {

// A patch's content as a journal knows it: enough to tell whether the patch still holds it.
struct ContentIdentity {
    std::uint64_t size = 0;
    struct timespec modified { };
    ContentHash::Digest hash;

    bool sameContent(const ContentIdentity &other) const { return size == other.size && hash == other.hash; }
    bool operator==(const ContentIdentity &other) const
    {
        return sameContent(other) && modified.tv_sec == other.modified.tv_sec
            && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// Where a save's new content parts from the old: the bytes [begin, end) of the old content gave way
// to others, and every byte before and after them stayed as it was.
struct ReplacedRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// What one save replaced, exactly and nothing more: the `oldLength` old bytes that stood at `begin`,
// the length of those that took their place (every other byte of the two contents is the same), and
// the two contents' identities. From the new content it gives back the old one byte for byte. The old
// bytes are held in `oldBytes` when they are few; more are left in the old content, from which a
// journal copies them a piece at a time while the patch still holds it (see oldHeld()).
struct SaveRecord {
    // The most old bytes a record holds in memory by default: a stamp's replaced lines, a few KB.
    static constexpr std::size_t kHeldOldBytes = std::size_t{64} << 10;

    bool existed = true; // false: the save created the patch
    std::uint64_t begin = 0;
    std::uint64_t oldLength = 0;
    std::string oldBytes; // the old bytes when held, else empty
    std::uint64_t newLength = 0;
    ContentIdentity before;
    ContentIdentity after;
    bool journaled = false; // set once a journal holds it

    // Whether `oldBytes` holds every old byte.
    bool oldHeld() const { return oldBytes.size() == oldLength; }

    struct Finish {
        bool keepTime = false; // the temporary file gets the old modification time ...
        bool durable = false; // ... flushed to disk with it
        SaveRecord *record = nullptr; // filled when given
        std::size_t holdAtMost = kHeldOldBytes; // more old bytes than these stay in the old content
    };
    // Finishes a save's temporary file (`tempName` in the folder open as `dirFd`), whose content is written, before it
    // is renamed over the patch: gives it the old modification time when asked, then fills the record from the old
    // content (`oldFd`, -1 for a patch that did not exist, and its `old` status) and the temporary
    // file, the bytes outside `replaced` being the same in both. Raises; the caller then drops the
    // temporary file.
    static void finishTempFile(int dirFd, const std::string &tempName, int oldFd, const struct stat &old,
        ReplacedRange replaced, const Finish &finish);
    // The same for a temporary file open for reading as `tempFd`, its content complete as `temp`
    // says: nothing is opened or looked at again.
    static void finishTempFile(
        int tempFd, struct stat temp, int oldFd, const struct stat &old, ReplacedRange replaced, const Finish &finish);
};

} // namespace korvel
