#pragma once

#include "core/io/TextFile.h"
#include "core/session/NotesSession.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QMessageBox;
class QPlainTextEdit;
class QWidget;

namespace korvel {

// The questions the main window asks about the notes it shows, each a message box over the window:
// whether to save edits that would be dropped, whether to write into a file not named as a patch,
// whether to stamp a patch again, what to do with edits whose patch another program changed. The
// rules of when to ask are the session's (NotesSession); this class only asks and returns the answer.
class NotesQuestions final {
public:
    // `notes` box shows the session's lines, which a question about a second stamp may replace.
    NotesQuestions(QWidget *window, NotesSession &session, QPlainTextEdit &notes);

    // Told after mayDrop() let the caller go on with the notes unmodified (saved, given up or never
    // edited): the patch's mark may have changed.
    void setOnDropped(std::function<void()> dropped) { m_dropped = std::move(dropped); }
    // Asks whether to save unsaved notes before they would be dropped ("Save the notes of a.pch?" or
    // `question`); true when the caller may go on, the edits saved or given up.
    bool mayDrop(const QString &question = {});
    // Before the editor gets the chosen patch: unsaved notes are saved or given up, the notes box then
    // showing the patch as it is; false on Cancel.
    bool mayHandToEditor();
    // Writing into a file not named as a patch asks first, naming it; true when the user agreed (or
    // there was nothing to ask). `files` are those of a batch; empty means the notes box's file.
    bool mayWriteNonPatches(const std::vector<std::string> &files = {});
    // Asks before stamping a patch that holds the message already; true when it is to be stamped. An
    // "Update the year" answer replaces the notes box's text as one edit and gives false.
    bool mayStampAgain(const NotesSession::StampCheck &check);
    // Stamp with no message, or one of no lines: says so; true when the user asked for Messages.
    bool wantsMessages(NotesSession::StampLack lack);
    // Tells once, without waiting, that the patch changed under unsaved edits.
    void tellChangedUnderEdits();
    // Asks what becomes of edits whose patch another program changed since its notes were read.
    NotesSession::ChangedAnswer askAboutChangedPatch();

private:
    QString shownName() const;

    QWidget *m_window;
    NotesSession *m_session;
    QPlainTextEdit *m_notes;
    // The note that the patch changed under unsaved edits, while it shows.
    QPointer<QMessageBox> m_changedNote;
    std::function<void()> m_dropped;
};

} // namespace korvel
