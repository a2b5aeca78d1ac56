/*
 * Keeps the state behind a notes editor and tells one observer when the notes, the edited flag or
 * the message change. Every switch of what is shown goes through show(), which replaces patch,
 * lines and targets together and resets the edit and consent flags without asking about unsaved
 * edits. A caller that wants to keep those has to call mayDrop() before choose(), load() or
 * clear(). Edited lines come in only as arguments.
 */
#include "NotesSession.h"

#include "PatchFile.h"
#include "core/files/PatchNames.h"
#include "core/io/InOutError.h"

#include <algorithm>

namespace korvel {

void NotesSession::choose(const std::string &current, const std::vector<std::string> &selected)
{
    if (selected.size() > 1) {
        std::vector<std::string> targets;
        // Lists are left out here, so a choice of nothing but lists leaves no targets and
        // mayStamp() false.
        std::copy_if(selected.begin(), selected.end(), std::back_inserter(targets),
            [](const std::string &path) { return !isPatchList(path); });
        show({}, {}, std::move(targets));
    } else if (selected.size() == 1 && selected.front() == current && !current.empty()) {
        // The notes shown stay as they are, edits included, while the same patch stays chosen.
        if (m_patch != current)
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
    LineList lines;
    try {
        naming("Cannot read the notes of", patch, [&] { TPatchFile(patch).ReadSection(kSection, &lines); });
    } catch (...) {
        // With an empty patch name oneShown() is false, so save() does nothing, and choosing the
        // same file again reads it afresh.
        show({}, std::move(lines), {});
        throw;
    }
    show(patch, std::move(lines), {});
}

void NotesSession::clear()
{
    show({}, {}, {});
}

void NotesSession::show(std::string patch, LineList lines, std::vector<std::string> targets)
{
    m_patch = std::move(patch);
    m_lines = std::move(lines);
    m_targets = std::move(targets);
    m_modified = false;
    m_writeAllowed = false;
    // Told last, so that an observer reading the session back finds the new state whole.
    tell(Change::Shown);
}

void NotesSession::setModified(bool modified)
{
    if (modified == m_modified)
        return;
    m_modified = modified;
    tell(Change::Modified);
}

bool NotesSession::mayDrop(const std::function<Answer()> &ask, const std::function<LineList()> &edited)
{
    if (!holdsUnsavedEdits())
        return true;
    switch (ask()) {
    // A failed save raises out of here, so true is returned only after the write.
    case Answer::Save: save(edited()); return true;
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
    return m_date.empty() ? stampDateToday() : m_date;
}

NotesSession::StampCheck NotesSession::checkStamp(const LineList &edited) const
{
    StampCheck check;
    if (!oneShown() || m_message.empty())
        return check;
    const StampFields fields = stampFieldsFor(m_patch, stampDate());
    check.hold = m_message.find(edited, fields);
    check.lines = m_message.fill(fields);
    // For a message line {year}, notes holding 2003-2025 and a stamp in 2026 give EarlierYear, and
    // yearUpdated then holds 2003-2026.
    if (check.hold.state == StampHold::State::EarlierYear)
        check.yearUpdated = m_message.yearUpdated(edited, fields);
    return check;
}

void NotesSession::save(const LineList &lines)
{
    if (!oneShown())
        return;
    naming("Cannot save the notes of", m_patch, [&] {
        // The save would make a patch that went away anew, holding nothing but these notes.
        checkExistingPatch(m_patch);
        TPatchFile(m_patch).WriteSection(kSection, &lines);
    });
    // Reached only when the write did not raise, so after a failure the old lines and the edited
    // flag stand.
    m_lines = lines;
    m_modified = false;
    tell(Change::Modified);
}

void NotesSession::tell(Change change) const
{
    if (m_observer)
        m_observer(change);
}

} // namespace korvel
