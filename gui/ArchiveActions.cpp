/*
 * Connects the archive tools to the window's file list and notes session. The find bar is built at
 * once, while each dialog is made on first use and then kept for later calls. Both actions read
 * the list and the session when they are called, so the dialogs receive the current state.
 */
#include "ArchiveActions.h"

#include "core/io/PathName.h"
#include "core/session/NotesSession.h"
#include "gui/CatalogueExportDialog.h"
#include "gui/NotesFindBar.h"
#include "gui/NotesReplaceDialog.h"
#include "gui/widgets/FileListBox.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvel {

ArchiveActions::ArchiveActions(QWidget *window, QWidget *column, FileListBox *list, QToolButton *toggle,
    StampMarker *marker, BatchUndo *undo, const NotesSession &notes, Hooks hooks)
    : QObject(window)
    , m_window(window)
    , m_list(list)
    , m_undo(undo)
    , m_notes(notes)
    , m_hooks(std::move(hooks))
    , m_findBar(new NotesFindBar(marker, list, column))
{
    // The cast is unchecked: the column must already have a QVBoxLayout.
    static_cast<QVBoxLayout *>(column->layout())->insertWidget(1, m_findBar);
    QWidget::setTabOrder(toggle, m_findBar->edit());
    QWidget::setTabOrder(m_findBar->edit(), list);
}

void ArchiveActions::exportCatalogue()
{
    if (!m_exportDialog)
        m_exportDialog = new CatalogueExportDialog(m_window);
    m_exportDialog->exportFrom(m_list->directory(), m_list->fileNames(), m_notes.message().lines(),
        m_notes.messageName(), m_notes.stampDate());
}

void ArchiveActions::replaceInNotes()
{
    // Asked before anything else, so a refusal neither creates nor opens the dialog.
    if (!m_hooks.mayReplace())
        return;
    if (!m_replaceDialog) {
        m_replaceDialog = new NotesReplaceDialog(m_undo, m_window);
        // The patches changed are new files now: the window's marks and notes follow.
        connect(m_replaceDialog, &NotesReplaceDialog::replaced, this, [this] { m_hooks.replaced(); });
    }
    // Every listed patch goes in with its folder joined on, whereas the selection is passed as
    // bare names beside the directory.
    std::vector<std::string> listed;
    for (const std::string &name : m_list->fileNames())
        listed.push_back(joinPath(m_list->directory(), name));
    m_replaceDialog->replaceIn(m_list->directory(), m_list->selectedFileNames(), std::move(listed));
}

} // namespace korvel
