#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace korvel {

class FileListBox;
class StampMarker;

// "Find in notes": a strip above the patch list with a search box. While it holds a text, the list
// shows only the patches whose notes hold it (letters in any case, see NotesSearch), on top of the
// stamp filter; the notes are searched off the window's thread by the marker that reads the marks.
// Beside the box stands how many of the folder's patches are listed, or "Searching…" while the marks
// are still being worked out. Escape in the box, or its close button, empties the box and hides the
// strip, and the whole list is back. Hidden at first.
class NotesFindBar final : public QWidget {
    Q_OBJECT

public:
    NotesFindBar(StampMarker *marker, FileListBox *list, QWidget *parent = nullptr);

    // Shows the strip and puts the keyboard focus into the box, its text selected.
    void open();
    // Empties the box and hides the strip; the list gets the focus when the box had it.
    void close();

    QLineEdit *edit() const { return m_edit; }
    // The text searched for now (what the box held when the search last started).
    QString searchedText() const { return m_searched; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void search();
    void showCount();

    StampMarker *m_marker;
    FileListBox *m_list;
    QLineEdit *m_edit;
    QLabel *m_count;
    QToolButton *m_close;
    QTimer *m_typing;
    QString m_searched;
};

} // namespace korvel
