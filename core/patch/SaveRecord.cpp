#include "core/patch/SaveRecord.h"

#include "core/io/FileDescriptor.h"
#include "core/io/InOutError.h"
#include "core/io/TextFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace korvel {

namespace {

// The pieces in which the two contents are compared and hashed; the buffers are the thread's own and
// kept, so that a record of any size costs two pieces of memory.
constexpr std::size_t kPiece = std::size_t{64} << 10;

void readInto(int fd, std::uint64_t from, char *bytes, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes + got, count - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            raiseInOutFromErrno(errno);
        if (n == 0)
            throw InOutError(kReadBeyondEnd);
        got += static_cast<std::size_t>(n);
    }
}

struct Pieces {
    std::vector<char> a = std::vector<char>(kPiece);
    std::vector<char> b = std::vector<char>(kPiece);
};

Pieces &pieces()
{
    thread_local Pieces buffers;
    return buffers;
}

// How many of the `count` bytes at `oldAt` of the old content and `newAt` of the new are the same,
// counted from their start (or, `backwards`, from their end).
std::uint64_t sameBytes(
    int oldFd, std::uint64_t oldAt, int newFd, std::uint64_t newAt, std::uint64_t count, bool backwards)
{
    Pieces &buffers = pieces();
    std::uint64_t same = 0;
    while (same < count) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, count - same));
        const std::uint64_t offset = backwards ? count - same - n : same;
        readInto(oldFd, oldAt + offset, buffers.a.data(), n);
        readInto(newFd, newAt + offset, buffers.b.data(), n);
        std::size_t run = 0;
        if (backwards) {
            while (run < n && buffers.a[n - 1 - run] == buffers.b[n - 1 - run])
                ++run;
        } else {
            while (run < n && buffers.a[run] == buffers.b[run])
                ++run;
        }
        same += run;
        if (run < n)
            break;
    }
    return same;
}

// Narrows the record to the bytes that really differ between the old bytes [begin, oldEnd) and the
// new ones [begin, newEnd): a stamp that appends lines replaces nothing, it inserts them before the
// closing marker. The old bytes are held when they are no more than `holdAtMost`.
void narrow(SaveRecord &record, int oldFd, std::uint64_t oldEnd, int newFd, std::uint64_t newEnd, std::uint64_t begin,
    std::size_t holdAtMost)
{
    const std::uint64_t oldMiddle = oldEnd - begin;
    const std::uint64_t newMiddle = newEnd - begin;
    const std::uint64_t shorter = std::min(oldMiddle, newMiddle);
    const std::uint64_t head = oldFd >= 0 ? sameBytes(oldFd, begin, newFd, begin, shorter, false) : 0;
    const std::uint64_t tail = oldFd >= 0
        ? sameBytes(oldFd, oldEnd - (shorter - head), newFd, newEnd - (shorter - head), shorter - head, true)
        : 0;
    record.begin = begin + head;
    record.oldLength = oldMiddle - head - tail;
    record.newLength = newMiddle - head - tail;
    if (record.oldLength <= holdAtMost)
        record.oldBytes = readFileRange(oldFd, record.begin, record.begin + record.oldLength);
}

// Adds the bytes [from, to) of a file to both hashes, read once.
void addToBoth(ContentHash &first, ContentHash &second, int fd, std::uint64_t from, std::uint64_t to)
{
    std::vector<char> &piece = pieces().a;
    for (std::uint64_t at = from; at < to; at += kPiece) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, to - at));
        readInto(fd, at, piece.data(), n);
        first.add({piece.data(), n});
        second.add({piece.data(), n});
    }
}

void fillRecord(SaveRecord &record, int oldFd, const struct stat &old, ReplacedRange replaced, int newFd,
    const struct stat &temp, std::size_t holdAtMost)
{
    record = {};
    record.existed = oldFd >= 0;
    const auto oldSize = record.existed ? static_cast<std::uint64_t>(old.st_size) : 0;
    const auto newSize = static_cast<std::uint64_t>(temp.st_size);
    if (!record.existed)
        replaced = {0, 0};
    const std::uint64_t unchangedTail = oldSize - replaced.end;
    if (replaced.begin > replaced.end || replaced.end > oldSize || newSize < replaced.begin + unchangedTail)
        throw KorvelError("The new content does not match what the save replaced");
    const std::uint64_t newEnd = newSize - unchangedTail;
    narrow(record, oldFd, replaced.end, newFd, newEnd, replaced.begin, holdAtMost);

    // Both hashes share the bytes around the change, which are read once, from the old content.
    ContentHash before;
    ContentHash after;
    if (record.existed) {
        addToBoth(before, after, oldFd, 0, replaced.begin);
        before.addFile(oldFd, replaced.begin, replaced.end);
    }
    after.addFile(newFd, replaced.begin, newEnd);
    if (record.existed)
        addToBoth(before, after, oldFd, replaced.end, oldSize);
    record.before = {oldSize, record.existed ? old.st_mtim : timespec{}, before.digest()};
    record.after = {newSize, temp.st_mtim, after.digest()};
}

} // namespace

void SaveRecord::finishTempFile(int dirFd, const std::string &tempName, int oldFd, const struct stat &old,
    ReplacedRange replaced, const Finish &finish)
{
    const bool keepTime = finish.keepTime && oldFd >= 0;
    if (!finish.record && !keepTime)
        return;
    const FileDescriptor temp(::openat(dirFd, tempName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!temp.isOpen())
        raiseInOutFromErrno(errno);
    struct stat st;
    if (::fstat(temp.get(), &st) != 0)
        raiseInOutFromErrno(errno);
    finishTempFile(temp.get(), st, oldFd, old, replaced, finish);
}

void SaveRecord::finishTempFile(
    int tempFd, struct stat temp, int oldFd, const struct stat &old, ReplacedRange replaced, const Finish &finish)
{
    if (finish.keepTime && oldFd >= 0) {
        // The access time is now; the modification time the patch's own, to the nanosecond.
        const struct timespec times[2] = {{0, UTIME_OMIT}, old.st_mtim};
        if (::futimens(tempFd, times) != 0 || (finish.durable && ::fsync(tempFd) != 0))
            raiseInOutFromErrno(errno);
        temp.st_mtim = old.st_mtim;
    }
    if (finish.record)
        fillRecord(*finish.record, oldFd, old, replaced, tempFd, temp, finish.holdAtMost);
}

} // namespace korvel
