#include "core/session/NotesSession.h"

#include "core/files/PatchNames.h"
#include "core/files/WriteAccess.h"
#include "core/io/InOutError.h"
#include "core/journal/Journal.h"
#include "core/journal/PatchBatch.h"
#include "core/patch/PatchContent.h"
#include "core/patch/PatchFile.h"

#include <algorithm>

namespace korvel {

void NotesSession::choose(const std::string &current, const std::vector<std::string> &selected)
{
    m_chosen = current;
    if (selected.size() > 1) {
        std::vector<std::string> targets;
        std::copy_if(selected.begin(), selected.end(), std::back_inserter(targets),
            [](const std::string &path) { return !isPatchList(path); });
        show({}, {}, std::move(targets));
    } else if (selected.size() == 1 && selected.front() == current && !current.empty()) {
        // The notes shown stay as they are, edits included, while the same patch stays chosen. A
        // patch whose read failed is not read again, nor its failure told again, until it changes
        // or another patch's notes were shown: the browser may choose it many times as it settles.
        if (m_patch == current)
            return;
        if (current == m_failed.patch && PatchMark::identityOf(current) == m_failed.read)
            show({}, m_failed.lines, {});
        else
            load(current);
    } else {
        clear();
    }
}

void NotesSession::load(const std::string &patch)
{
    if (!fileExists(patch) || isPatchList(patch)) {
        clear();
        return;
    }
    // Looked at before the read: a change in between shows as a change later, never the reverse.
    const PatchMark::Identity read = PatchMark::identityOf(patch);
    LineList lines;
    try {
        naming("Cannot read the notes of", patch, [&] { TPatchFile(patch).ReadSection(kSection, &lines); });
    } catch (...) {
        m_failed = {patch, read, lines};
        show({}, std::move(lines), {});
        throw;
    }
    m_failed = {};
    show(patch, std::move(lines), {}, read);
}

void NotesSession::clear()
{
    show({}, {}, {});
}

void NotesSession::show(std::string patch, LineList lines, std::vector<std::string> targets, PatchMark::Identity read)
{
    m_patch = std::move(patch);
    m_lines = std::move(lines);
    m_targets = std::move(targets);
    m_modified = false;
    m_writeAllowed = false;
    m_notPatch = m_patch.empty() ? std::string() : notPatchReasonOf(m_patch);
    m_read = read;
    m_changedUnderEdits = false;
    tell(Change::Shown);
}

void NotesSession::setModified(bool modified)
{
    if (modified == m_modified)
        return;
    m_modified = modified;
    tell(Change::Modified);
}

bool NotesSession::mayDrop(const std::function<Answer()> &ask, const std::function<LineList()> &edited,
    const std::function<ChangedAnswer()> &askChanged)
{
    if (!holdsUnsavedEdits())
        return true;
    switch (ask()) {
    case Answer::Save: return saveAsking(edited(), askChanged);
    case Answer::Discard: return true;
    case Answer::Cancel: return false;
    }
    return false;
}

void NotesSession::setMessage(std::string name, LineList lines)
{
    if (name == m_messageName && lines == m_message.lines())
        return;
    m_messageName = std::move(name);
    m_message = MessageTemplate(std::move(lines));
    tell(Change::Message);
}

NotesSession::StampLack NotesSession::stampLack() const
{
    if (!m_message.empty())
        return StampLack::None;
    return m_messageName.empty() ? StampLack::NoMessage : StampLack::NoLines;
}

std::string NotesSession::stampDate() const
{
    return m_date.empty() ? stampDateTodayOrLocal() : m_date;
}

NotesSession::StampCheck NotesSession::checkStamp(const LineList &edited) const
{
    StampCheck check;
    if (!oneShown() || m_message.empty())
        return check;
    const StampFields fields = stampFieldsFor(m_patch, stampDate());
    check.hold = m_message.find(edited, fields);
    check.lines = m_message.fill(fields);
    if (check.hold.state == StampHold::State::EarlierYear)
        check.yearUpdated = m_message.yearUpdated(edited, fields);
    return check;
}

bool NotesSession::save(const LineList &lines, bool overwrite)
{
    if (!oneShown())
        return true;
    bool written = true;
    naming("Cannot save the notes of", m_patch, [&] {
        // The save would make a patch that went away anew, holding nothing but these notes.
        checkExistingPatch(m_patch);
        // Said plainly, rather than as the bare "File access denied" the write would raise.
        switch (writeAccessOf(m_patch)) {
        case WriteAccess::FileReadOnly:
            throw KorvelError("it is read-only (File access denied). Give it write permission, then save again");
        case WriteAccess::FolderReadOnly:
            throw KorvelError(
                "its folder does not allow writing (File access denied). Give the folder write "
                "permission, then save again");
        case WriteAccess::ReadOnlyFileSystem:
            throw KorvelError("it is on a read-only file system, where nothing can be saved");
        case WriteAccess::Allowed: break;
        }
        if (!m_journalFolder.empty()) {
            written = saveJournaled(lines, overwrite);
            return;
        }
        TPatchFile patch(m_patch);
        if (overwrite)
            patch.WriteSection(kSection, &lines);
        else
            written = patch.WriteSectionOver(kSection, m_lines, lines);
    });
    if (!written) {
        m_changedUnderEdits = true; // the caller says so now: the change is not told again
        return false;
    }
    m_read = PatchMark::identityOf(m_patch);
    m_lines = lines;
    m_modified = false;
    m_changedUnderEdits = false;
    tell(Change::Modified);
    return true;
}

bool NotesSession::saveJournaled(const LineList &lines, bool overwrite)
{
    // A batch of one: what the save replaces is in the journal, on disk, before the rename, and the
    // notes are compared under the patch's lock as WriteSectionOver compares them.
    Journal journal(m_journalFolder, JournalRecord::RunStart{{}, "korvel", kJournalAction, m_messageName, false});
    TPatchBatch batch(kSection);
    batch.setJournal(&journal);
    bool held = true;
    const auto edit = [&](const LineList &current) -> std::optional<LineList> {
        // Asked under the patch's lock, which a read of its form does not wait for.
        held = overwrite || sameAsStored(current, m_lines, TPatchFile(m_patch).ReadForm());
        return held ? std::optional<LineList>(lines) : std::nullopt;
    };
    if (batch.Prepare(PatchPath{m_patch, 0}, edit)) {
        const std::vector<TPatchBatch::Failure> failures = batch.Commit();
        if (!failures.empty())
            throw KorvelError(failures.front().Message);
    }
    if (!held)
        return false;
    // The patch's record is on disk before its rename: a run's end that cannot be written only
    // leaves an undo to look at the patch, as it does after a crash, and the save stands.
    try {
        journal.finish(batch.Committed(), false);
    } catch (const std::exception &) {
    }
    return true;
}

bool NotesSession::saveAsking(const LineList &lines, const std::function<ChangedAnswer()> &askChanged)
{
    if (save(lines))
        return true;
    switch (askChanged()) {
    case ChangedAnswer::Reload: load(m_patch); return true;
    case ChangedAnswer::Overwrite: save(lines, true); return true;
    case ChangedAnswer::Cancel: break;
    }
    return false;
}

NotesSession::DiskChange NotesSession::followDisk()
{
    if (!oneShown())
        return DiskChange::None;
    const PatchMark::Identity now = PatchMark::identityOf(m_patch);
    if (now == m_read || now == PatchMark::Identity{})
        return DiskChange::None;
    LineList onDisk;
    NotesForm form = NotesForm::Block;
    try {
        form = TPatchFile(m_patch).ReadNotes(&onDisk);
    } catch (const std::exception &) {
        return DiskChange::None; // the next save says what is wrong with it
    }
    m_read = now;
    if (sameAsStored(onDisk, m_lines, form))
        return DiskChange::None;
    if (!m_modified) {
        m_lines = std::move(onDisk);
        tell(Change::Shown);
        return DiskChange::Reloaded;
    }
    if (m_changedUnderEdits)
        return DiskChange::None;
    m_changedUnderEdits = true;
    return DiskChange::UnderEdits;
}

void NotesSession::tell(Change change) const
{
    if (m_observer)
        m_observer(change);
}

} // namespace korvel
