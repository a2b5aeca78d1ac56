#include "core/patch/SaveRecord.h"

#include "core/io/FileDescriptor.h"
#include "core/io/InOutError.h"
#include "core/io/TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvel {

namespace {

// Narrows the record to the bytes that really differ: a stamp that appends lines replaces nothing,
// it inserts them before the closing marker.
void narrow(SaveRecord &record, std::string_view oldMiddle, std::string_view newMiddle, std::uint64_t begin)
{
    std::size_t head = 0;
    const std::size_t shorter = std::min(oldMiddle.size(), newMiddle.size());
    while (head < shorter && oldMiddle[head] == newMiddle[head])
        ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && oldMiddle[oldMiddle.size() - 1 - tail] == newMiddle[newMiddle.size() - 1 - tail])
        ++tail;
    record.begin = begin + head;
    record.oldBytes = std::string(oldMiddle.substr(head, oldMiddle.size() - head - tail));
    record.newLength = newMiddle.size() - head - tail;
}

void fillRecord(
    SaveRecord &record, int oldFd, const struct stat &old, ReplacedRange replaced, int newFd, const struct stat &temp)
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
    const std::string oldMiddle = record.existed ? readFileRange(oldFd, replaced.begin, replaced.end) : std::string();
    const std::string newMiddle = readFileRange(newFd, replaced.begin, newEnd);
    narrow(record, oldMiddle, newMiddle, replaced.begin);

    // Both hashes share the bytes around the change, which are read once.
    ContentHash before;
    if (record.existed)
        before.addFile(oldFd, 0, replaced.begin);
    ContentHash after(before);
    before.add(oldMiddle);
    after.add(newMiddle);
    if (record.existed) {
        // The unchanged tail, read from the old file once for both.
        constexpr std::uint64_t kPiece = std::uint64_t{64} * 1024;
        for (std::uint64_t at = replaced.end; at < oldSize; at += kPiece) {
            const std::string piece = readFileRange(oldFd, at, std::min(oldSize, at + kPiece));
            before.add(piece);
            after.add(piece);
        }
    }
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
        fillRecord(*finish.record, oldFd, old, replaced, tempFd, temp);
}

} // namespace korvel
