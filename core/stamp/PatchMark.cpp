/*
 * Works out a patch's mark from one opening of the file: its status first, then its notes, then
 * the message and the foreign notices found in them. A std::exception on the way turns the mark
 * into an Unreadable one that carries the error's text. identityOf() looks at the path without
 * reading the content, which gives a value to compare with a stored identity.
 */
#include "core/stamp/PatchMark.h"

#include "core/io/TextFile.h"
#include "core/patch/KeyNotes.h"
#include "core/patch/NotesForm.h"
#include "core/patch/PatchFile.h"
#include "core/stamp/NoticeFinder.h"

#include <exception>
#include <sys/stat.h>

namespace korvel {

namespace {

PatchMark::Identity identityOfStatus(const struct stat &status)
{
    // The seconds are widened to 64 bits before the multiplication; 2 s and 5 ns give 2000000005.
    return {static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
        static_cast<std::uint64_t>(status.st_size), static_cast<std::uint64_t>(status.st_ino)};
}

} // namespace

PatchMark::Identity PatchMark::identityOf(const std::string &path, WriteAccess *access)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0) {
        if (access)
            *access = WriteAccess::Allowed;
        return {};
    }
    if (access)
        *access = writeAccessOf(path, status);
    return identityOfStatus(status);
}

PatchMark PatchMark::of(const std::string &path, const MessageTemplate &message, const std::string &date)
{
    TextReader reader;
    return of(path, message, date, reader);
}

PatchMark PatchMark::of(const std::string &path, const MessageTemplate &message, const std::string &date,
    TextReader &reader, LineList *notesOut)
{
    PatchMark mark;
    LineList notes;
    try {
        // The open follows links and takes a regular file only, as reading a patch by its name does.
        reader.open(path);
        // Taken before the notes are read, so a patch whose reading fails later keeps the identity
        // of the file that was opened.
        mark.identity = identityOfStatus(reader.status());
        mark.access = writeAccessOf(path, reader.status());
        // The notes as the notes box shows them: the key form's values, not its keys.
        if (notesFormOf(reader) == NotesForm::Keys)
            notes = readKeyNotes(reader, kMaxSectionBytes).lines;
        else
            readSectionLines(reader, Markers("Notes"), &notes);
        reader.close();
        // This overload converts the patch's name even when the message has no {patch}, so a name
        // outside Windows-1252 ends in the catch below.
        const StampFields fields = stampFieldsFor(path, date);
        const StampHold hold = message.find(notes, fields);
        mark.notices = NoticeFinder(&message).foreign(notes, fields);
        switch (hold.state) {
        case StampHold::State::NotHeld: mark.state = State::NotHeld; break;
        case StampHold::State::Held: mark.state = State::Held; break;
        case StampHold::State::EarlierYear: mark.state = State::EarlierYear; break;
        }
        mark.detail = hold.years;
    } catch (const std::exception &error) {
        // The reader may still be open on the failed patch, and the caller may use it for the next
        // one.
        reader.discard();
        notes.clear();
        mark.notices.clear();
        mark.state = State::Unreadable;
        mark.detail = error.what();
        // A patch that cannot be read is read again only once it changes.
        if (mark.identity == Identity{})
            mark.identity = identityOf(path, &mark.access);
    }
    // Placed after the catch, so that a failure hands over an empty list instead of leaving the
    // caller an earlier patch's notes.
    if (notesOut)
        *notesOut = std::move(notes);
    return mark;
}

} // namespace korvel
