#pragma once

#include "core/files/PatchNames.h"
#include "core/io/TextFile.h"
#include "core/stamp/MessageTemplate.h"
#include "core/stamp/PatchMark.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The notes being edited: the one patch whose Notes are shown (or none, or several patches chosen
// for a stamp), the lines as last read or saved, whether they were edited since, and the current
// message that Stamp appends. It holds the rules of what Stamp and Save may do and of when unsaved
// edits must be asked about; a window shows it, tells it what the user did and follows its changes.
//
// The edit box keeps the lines being typed: the session learns only whether they differ from the
// lines it holds (setModified) and gets them when it saves or checks a stamp. Paths are the file
// system's bytes, lines and message names Windows-1252 bytes.
class NotesSession final {
public:
    enum class Change {
        Shown, // another patch's notes, or none: patch(), lines(), stampTargets() and modified()
        Modified, // modified() alone
        Message, // the current message
    };
    using Observer = std::function<void(Change change)>;
    enum class Answer { Save, Discard, Cancel };
    // What to do with edits whose patch another program changed since its notes were read: read them
    // again (the edits given up), write the edits over the change, or neither.
    enum class ChangedAnswer { Reload, Overwrite, Cancel };
    // What followDisk() found.
    enum class DiskChange {
        None, // the notes on disk are those shown (or there is nothing to follow)
        Reloaded, // they changed and, without unsaved edits, were read again
        UnderEdits, // they changed under unsaved edits, which stay; told once for each change
    };
    // Why Stamp has nothing to append: no message is current, or the current one has no lines.
    enum class StampLack { None, NoMessage, NoLines };

    // What Stamp would do to the notes shown.
    struct StampCheck {
        StampHold hold; // what the notes hold of the message already
        LineList lines; // the message's lines, fields filled in for this patch
        std::optional<LineList> yearUpdated; // the notes with the held stamp's years brought up to date
    };

    static constexpr const char *kSection = "Notes";

    // Told of every change after it happened; one observer at a time.
    void setObserver(Observer observer) { m_observer = std::move(observer); }

    // The browser's choice: `current` is the file name box's text (a patch's path, a mask or
    // nothing), `selected` the selected files in the list's order. One selected file that is the
    // current one shows its notes (read again only when another patch's notes were shown), several
    // make them the targets of Stamp, anything else shows nothing. Raises as load() does, once for
    // a patch that cannot be read: chosen again unchanged, it shows what was read of it.
    void choose(const std::string &current, const std::vector<std::string> &selected);
    // The file name box's text as last chosen, whatever it names.
    const std::string &chosen() const { return m_chosen; }
    // Shows the notes of one patch. A file that does not exist or is a list of patches shows nothing.
    // A read that fails raises KorvelError naming the patch; what was read before the failure shows,
    // but belongs to no patch and cannot be saved.
    void load(const std::string &patch);
    // Shows nothing.
    void clear();

    // The patch whose notes are shown, empty when none are.
    const std::string &patch() const { return m_patch; }
    // The notes as last read, saved or shown; an edit box may hold newer ones (modified()).
    const LineList &lines() const { return m_lines; }
    // The patches that Stamp stamps when several are chosen (lists of patches left out).
    const std::vector<std::string> &stampTargets() const { return m_targets; }
    bool oneShown() const { return !m_patch.empty(); }
    // Whether the patch chosen shows no notes because they could not be read.
    bool chosenUnreadable() const
    {
        return m_patch.empty() && m_targets.empty() && !m_failed.patch.empty() && m_failed.patch == m_chosen;
    }
    bool mayStamp() const { return oneShown() || !m_targets.empty(); }
    bool maySave() const { return oneShown(); }
    // Whether the notes shown are those of a file not named as a patch (*.pch), as the browser's
    // "All files" lists them, or of one that is no patch by its content (notPatchReason()): they are
    // read, but written (saved or stamped) only once the user has agreed, which allowWriting()
    // records until other notes are shown.
    bool needsWriteConsent() const
    {
        return oneShown() && !m_writeAllowed && (!hasPatchExtension(m_patch) || !m_notPatch.empty());
    }
    // Why the file shown is no patch by its content, as looked at when its notes were read; empty
    // when it may be one (or none is shown).
    const std::string &notPatchReason() const { return m_notPatch; }
    void allowWriting() { m_writeAllowed = true; }

    // The edit box says whether its lines differ from lines().
    void setModified(bool modified);
    bool modified() const { return m_modified; }
    // Whether anything that shows other notes would drop edits: then it must ask first.
    bool holdsUnsavedEdits() const { return m_modified && oneShown(); }
    // Whether the notes may be dropped: at once when they hold no unsaved edits; otherwise `ask` is
    // asked, Save saves `edited()` as saveAsking() does (a failure raises, and the edits stay),
    // Discard drops them and Cancel keeps them.
    bool mayDrop(const std::function<Answer()> &ask, const std::function<LineList()> &edited,
        const std::function<ChangedAnswer()> &askChanged);

    void setMessage(std::string name, LineList lines);
    const std::string &messageName() const { return m_messageName; }
    const MessageTemplate &message() const { return m_message; }
    // What keeps Stamp from appending anything, whatever is chosen.
    StampLack stampLack() const;
    // The date that fields take ("YYYY-MM-DD"); today's unless one was set (as stampDateTodayOrLocal()
    // gives it: the window tells once why a SOURCE_DATE_EPOCH that gives no date is passed over).
    void setStampDate(std::string date) { m_date = std::move(date); }
    std::string stampDate() const;

    // What stamping the notes shown, as the edit box holds them now, would do. Nothing to stamp
    // (no patch shown, a message of no lines) gives no lines. Raises KorvelError naming the patch
    // when its name cannot be written in Windows-1252.
    StampCheck checkStamp(const LineList &edited) const;

    // Writes the lines as the Notes of the patch shown; they become lines(), unmodified. The write
    // happens only while the patch's Notes still hold lines(), the notes read or last saved (an empty
    // line the same as "."), looked at under the patch's lock up to the rename: when another program
    // changed them since, nothing is written and the result is false. `overwrite` writes whatever
    // they hold. A patch that is gone is not made anew: that raises, naming it, as every other
    // failure does, and then nothing changes. Does nothing (true) when no patch's notes are shown.
    bool save(const LineList &lines, bool overwrite = false);
    // Journals every save from now on in that folder as a run of its own, of one patch (action
    // kJournalAction), so that undoing the run gives the patch back the bytes it had; the journal
    // failing fails the save, which then writes nothing. Empty (the default) journals nothing.
    static constexpr const char *kJournalAction = "save";
    void setJournalFolder(std::string folder) { m_journalFolder = std::move(folder); }
    // Saves as save() does; when the patch's Notes changed on disk, asks `askChanged`: Reload shows
    // them as they are now, the edits given up, Overwrite writes the lines all the same, Cancel
    // leaves everything as it is. False only on Cancel.
    bool saveAsking(const LineList &lines, const std::function<ChangedAnswer()> &askChanged);

    // Looks whether another program changed the patch shown since its notes were read or saved (a
    // cheap look at its size, time and inode first, then its Notes): with no unsaved edits, notes that
    // changed are read again and shown. A patch that is gone or cannot be read is left to the next
    // save to report. Never raises.
    DiskChange followDisk();
    // Whether the notes shown hold unsaved edits over a patch whose Notes changed on disk since.
    bool changedUnderEdits() const { return m_changedUnderEdits && holdsUnsavedEdits(); }

private:
    void show(std::string patch, LineList lines, std::vector<std::string> targets, PatchMark::Identity read = {});
    void tell(Change change) const;
    bool saveJournaled(const LineList &lines, bool overwrite);

    Observer m_observer;
    std::string m_chosen;
    std::string m_patch;
    LineList m_lines;
    std::vector<std::string> m_targets;
    bool m_modified = false;
    bool m_writeAllowed = false;
    std::string m_notPatch;
    std::string m_journalFolder;
    // The last patch whose read failed, as it was then, and what was read of it.
    struct FailedRead {
        std::string patch;
        PatchMark::Identity read;
        LineList lines;
    };
    FailedRead m_failed;
    // The patch shown as it was when its notes were read or saved, and whether its Notes changed on
    // disk under unsaved edits since.
    PatchMark::Identity m_read;
    bool m_changedUnderEdits = false;
    std::string m_messageName;
    MessageTemplate m_message{{}};
    std::string m_date;
};

} // namespace korvel
