/*
 * Puts questions about the notes into message boxes and turns the button clicked into an answer
 * for the session or the caller. mayDrop() joins most of them: it gives the session callbacks that
 * ask, fetch the box's text and settle a change on disk, and these lead on to mayWriteNonPatches()
 * and askAboutChangedPatch(). mayHandToEditor() builds on mayDrop() in turn. In the boxes built
 * here that wait for an answer, Escape counts as Cancel. The window, the session and the notes box
 * are not owned and must outlive this object.
 */
#include "NotesQuestions.h"

#include "core/io/PathName.h"
#include "core/session/BatchPlan.h"
#include "gui/widgets/EditorLines.h"
#include "gui/widgets/MessageBoxes.h"
#include "gui/widgets/TextConversion.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

namespace korvel {

NotesQuestions::NotesQuestions(QWidget *window, NotesSession &session, QPlainTextEdit &notes)
    : m_window(window)
    , m_session(&session)
    , m_notes(&notes)
{
}

QString NotesQuestions::shownName() const
{
    return fromPath(nameOf(m_session->patch()));
}

bool NotesQuestions::mayDrop(const QString &question)
{
    const QString asked = question.isEmpty() ? QStringLiteral("Save the notes of %1?").arg(shownName()) : question;
    // The session decides which of the three callbacks are called. The first refers to the local
    // `asked`, so they are good only during this call.
    const bool mayGo = m_session->mayDrop(
        [&] {
            switch (askToSave(m_window, asked)) {
            case SaveAnswer::Save:
                // A file that is not a patch is written only when the user says so once more.
                return mayWriteNonPatches() ? NotesSession::Answer::Save : NotesSession::Answer::Cancel;
            case SaveAnswer::Discard: return NotesSession::Answer::Discard;
            case SaveAnswer::Cancel: break;
            }
            // Cancel comes here through its break; the caller then keeps the edits and does not go
            // on.
            return NotesSession::Answer::Cancel;
        },
        [this] { return editorLines(*m_notes); }, [this] { return askAboutChangedPatch(); });
    // Nothing is told while the session still counts as modified, even when the caller may go on,
    // nor when no callback was set.
    if (mayGo && !m_session->modified() && m_dropped)
        m_dropped();
    return mayGo;
}

bool NotesQuestions::mayHandToEditor()
{
    if (!m_session->holdsUnsavedEdits())
        return true;
    if (!mayDrop(QStringLiteral("Save the notes of %1 before the editor opens it?").arg(shownName())))
        return false;
    // The edits were given up: the notes box shows the patch as the editor gets it.
    if (m_session->modified())
        m_session->load(m_session->patch());
    return true;
}

bool NotesQuestions::mayWriteNonPatches(const std::vector<std::string> &files)
{
    // An empty list stands for the notes box's own file, so a batch of no files must not be passed
    // here as a batch.
    const bool notesBox = files.empty();
    if (notesBox && !m_session->needsWriteConsent())
        return true;
    const WriteConsent consent = notesBox ? WriteConsent{{nameOf(m_session->patch())}, m_session->notPatchReason()}
                                          : WriteConsent::nonPatches(files);
    if (!consent.needed())
        return true;
    if (!askToGoOn(m_window, QString::fromStdString(consent.question()), QString::fromStdString(consent.choice())))
        return false;
    // The session remembers the consent for the notes box's file, while consent to a batch is not
    // kept here: the next batch asks again.
    if (notesBox)
        m_session->allowWriting();
    return true;
}

bool NotesQuestions::mayStampAgain(const NotesSession::StampCheck &check)
{
    if (!check.hold.held())
        return true;
    const QString years =
        check.hold.years.empty() ? QString() : QStringLiteral(" (%1)").arg(fromAnsi(check.hold.years));
    // The three texts are put in by one arg() call, so a "%1" inside a message's name is not taken
    // for a place to fill. With the years 1999 the question reads "a.pch already holds 'Name'
    // (1999). Stamp it again?".
    const QString question = QStringLiteral("%1 already holds '%2'%3. Stamp it again?")
                                 .arg(shownName(), fromAnsi(m_session->messageName()), years);
    const auto box = messageBox(QMessageBox::Question, question, QMessageBox::Cancel, m_window);
    box->setObjectName(QStringLiteral("RestampQuestion"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    QPushButton *again = box->addButton(QStringLiteral("&Stamp again"), QMessageBox::AcceptRole);
    // The button is there only when the check brought a text with the year updated; otherwise
    // `update` is null, which is why it is tested before it is compared.
    QPushButton *update =
        check.yearUpdated ? box->addButton(QStringLiteral("&Update the year"), QMessageBox::ApplyRole) : nullptr;
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    box->exec();
    if (update && box->clickedButton() == update) {
        // The whole text is replaced as one edit, which the user can undo.
        QTextCursor cursor(m_notes->document());
        // Going through a cursor keeps the undo history, which setPlainText() would clear.
        cursor.select(QTextCursor::Document);
        cursor.insertText(editorText(*check.yearUpdated));
        // False, as the new text already is the answer and must not be stamped on top. Only the
        // box has changed; the patch is not written here.
        return false;
    }
    return box->clickedButton() == again;
}

bool NotesQuestions::wantsMessages(NotesSession::StampLack lack)
{
    // A lack other than NoMessage is worded as a message without lines.
    const QString text = lack == NotesSession::StampLack::NoMessage
        ? QStringLiteral("No message is chosen: nothing to stamp. Open Messages to write one?")
        : QStringLiteral("The message '%1' has no lines: nothing to stamp. Open Messages to write them?")
              .arg(fromAnsi(m_session->messageName()));
    const auto box = messageBox(QMessageBox::Information, text, QMessageBox::Cancel, m_window);
    box->setObjectName(QStringLiteral("NothingToStamp"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    QPushButton *open = box->addButton(QStringLiteral("Open &Messages"), QMessageBox::AcceptRole);
    box->setDefaultButton(open);
    box->setEscapeButton(QMessageBox::Cancel);
    box->exec();
    return box->clickedButton() == open;
}

void NotesQuestions::tellChangedUnderEdits()
{
    // The pointer turns null by itself once the box is deleted, so there is one note at a time,
    // and a later change can be told again.
    if (m_changedNote)
        return;
    const QString text = QStringLiteral(
        "%1 was changed by another program while you edited its notes. Your edits are kept; Save asks "
        "before it writes over the change.")
                             .arg(shownName());
    // The box has to live on after this method returns, so it is released from its owner here;
    // closing it deletes it.
    QMessageBox *box = messageBox(QMessageBox::Information, text, QMessageBox::Ok, m_window).release();
    box->setObjectName(QStringLiteral("ChangedUnderEdits"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_changedNote = box;
    // Told without waiting for an answer: whatever the user was doing goes on.
    box->open();
}

NotesSession::ChangedAnswer NotesQuestions::askAboutChangedPatch()
{
    // The question below covers what the note says, so the note goes first and the two do not
    // stand over the window together.
    if (m_changedNote)
        m_changedNote->close();
    const QString question = QStringLiteral(
        "%1 was changed by another program since its notes were read. Reload shows its notes as they are "
        "now, and your edits are lost; Overwrite writes your notes over the change.")
                                 .arg(shownName());
    // Cancel is both the default and the escape button: a hasty Enter or Escape loses neither the
    // edits nor the other program's change.
    const auto box = messageBox(QMessageBox::Warning, question, QMessageBox::Cancel, m_window);
    box->setObjectName(QStringLiteral("ChangedOnDiskQuestion"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
    // Both are actions of their own, shown in this order whatever the desktop's order of roles.
    QPushButton *reload = box->addButton(QStringLiteral("&Reload"), QMessageBox::ActionRole);
    QPushButton *overwrite = box->addButton(QStringLiteral("&Overwrite"), QMessageBox::ActionRole);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    box->exec();
    if (box->clickedButton() == reload)
        return NotesSession::ChangedAnswer::Reload;
    if (box->clickedButton() == overwrite)
        return NotesSession::ChangedAnswer::Overwrite;
    return NotesSession::ChangedAnswer::Cancel;
}

} // namespace korvel
