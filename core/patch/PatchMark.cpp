/*
 * Works out whether a patch's Notes hold a message and pairs the answer with the file's time, size
 * and inode, for a later comparison.
 */
#include "PatchMark.h"

#include "PatchFile.h"

#include <exception>
#include <sys/stat.h>

namespace korvel {

PatchMark::Identity PatchMark::identityOf(const std::string &path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return {};
    return {static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
        static_cast<std::uint64_t>(status.st_size), static_cast<std::uint64_t>(status.st_ino)};
}

PatchMark PatchMark::of(const std::string &path, const MessageTemplate &message, const std::string &date)
{
    PatchMark mark;
    // Taken before the read, so a change made in between leaves an identity that no longer matches
    // the file; taken afterwards, it would hide that change.
    mark.identity = identityOf(path);
    try {
        // ReadSection returns quietly for a missing file, which would pass for empty Notes; this
        // raises instead.
        checkExistingPatch(path);
        LineList notes;
        TPatchFile(path).ReadSection("Notes", &notes);
        const StampHold hold = message.find(notes, stampFieldsFor(path, date));
        switch (hold.state) {
        case StampHold::State::NotHeld: mark.state = State::NotHeld; break;
        case StampHold::State::Held: mark.state = State::Held; break;
        case StampHold::State::EarlierYear: mark.state = State::EarlierYear; break;
        }
        mark.detail = hold.years;
    } catch (const std::exception &error) {
        mark.state = State::Unreadable;
        mark.detail = error.what();
    }
    return mark;
}

} // namespace korvel
