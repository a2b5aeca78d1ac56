#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QToolButton;
class QWidget;

namespace korvel {

class BatchUndo;
class CatalogueExportDialog;
class FileListBox;
class NotesFindBar;
class NotesReplaceDialog;
class NotesSession;
class StampMarker;

// The window's tools for a whole archive: "Find in notes" (a bar above the file list, searched by
// the list's marker), "Export catalogue…" of the browsed patches and "Find and replace in notes…".
// The window keeps the say over when a replacement may start, and hears when patches changed.
class ArchiveActions final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // Whether a replacement may start now: no batch running, unsaved notes saved or given up.
        std::function<bool()> mayReplace;
        // A replacement changed patches on disk.
        std::function<void()> replaced;
    };

    // The find bar goes into the file list's column as its second row, between the toggle and the
    // list in Tab order.
    ArchiveActions(QWidget *window, QWidget *column, FileListBox *list, QToolButton *toggle, StampMarker *marker,
        BatchUndo *undo, const NotesSession &notes, Hooks hooks);

    NotesFindBar *findBar() const { return m_findBar; }
    void exportCatalogue();
    void replaceInNotes();

private:
    QWidget *m_window;
    FileListBox *m_list;
    BatchUndo *m_undo;
    const NotesSession &m_notes;
    Hooks m_hooks;
    NotesFindBar *m_findBar;
    QPointer<CatalogueExportDialog> m_exportDialog;
    QPointer<NotesReplaceDialog> m_replaceDialog;
};

} // namespace korvel
