#pragma once

#include <QObject>

#include <string>
#include <vector>

class QFileSystemWatcher;
class QTimer;

namespace korvel {

class FileListBox;
class NotesSession;
class StampMarker;

// The file list's stamp marks, following the folder, the disk and the session's current message:
// worked out off the window's thread (StampMarker) once the list has first been drawn, the rows on
// screen first, again for a patch that changes in place (the patches on screen and the one whose
// notes are shown are watched) or in its folder.
class ListMarks final : public QObject {
    Q_OBJECT

public:
    ListMarks(FileListBox &list, const NotesSession &notes, QObject *parent);

    // The folder's marks anew, for the session's message and date.
    void markFolder();
    // The marks of these patches (paths), which may have changed; empty paths are passed over.
    void markAgain(const std::vector<std::string> &patches);
    // Every patch is looked at again (patches were stamped or restored).
    void recheck();
    // Follows the patch whose notes are shown, wherever the list has scrolled.
    void watchShown();
    void stop();
    // The marker, whose readings also search the notes (NotesFindBar).
    StampMarker *marker() const { return m_marker; }

signals:
    // A patch on screen, or the folder, changed on disk: the notes shown may have too.
    void diskChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void markVisibleFirst();

    FileListBox *m_list;
    QObject *m_viewport = nullptr;
    const NotesSession *m_notes;
    StampMarker *m_marker;
    QTimer *m_priorityTimer;
    QFileSystemWatcher *m_watcher;
    // The marks are worked out once the file list has first been drawn.
    bool m_listPainted = false;
};

} // namespace korvel
