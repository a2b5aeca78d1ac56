#pragma once

#include <QDialog>
#include <QPointer>

#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace korvel {

class BackgroundStamp;
class BatchUndo;
class StampProgressDialog;

// "Find and replace in notes…": replaces every occurrence of a text inside the notes lines of many
// patches (the patches selected, those listed, or the folder's whole tree) as `korvel-stamp replace`
// does, through the same crash-safe, locked saves, journaled so that the summary's Undo and "Undo
// last batch…" take it back byte for byte. The patches are first read without a write, off the
// window's thread, and the user is asked with what they hold ("Replace 7 occurrences … in 3 of 40
// patches?"); then they are saved behind a progress window that can stop the run. A text that
// Windows-1252 cannot hold, or one with a line end or a Ctrl-Z, is refused before anything is read.
class NotesReplaceDialog final : public QDialog {
    Q_OBJECT

public:
    NotesReplaceDialog(BatchUndo *undo, QWidget *parent);
    ~NotesReplaceDialog() override;
    NotesReplaceDialog(const NotesReplaceDialog &) = delete;
    NotesReplaceDialog &operator=(const NotesReplaceDialog &) = delete;

    // Asks and replaces in the folder's files: `selected` and `listed` are full paths, in the list's
    // order. Does nothing while a replacement is going.
    void replaceIn(const std::string &folder, std::vector<std::string> selected, std::vector<std::string> listed);
    bool isReplacing() const;

signals:
    // A run that may have changed patches has ended, and its summary is up.
    void replaced();

private:
    void start(std::vector<std::string> patches);
    void counted();
    void finished();

    BatchUndo *m_undo;
    QLineEdit *m_from;
    QLineEdit *m_to;
    QRadioButton *m_selected;
    QRadioButton *m_listed;
    QRadioButton *m_tree;
    QPushButton *m_go;
    std::string m_fromText; // Windows-1252, for the run at hand
    std::string m_toText;
    std::vector<std::string> m_patches;
    QPointer<BackgroundStamp> m_run;
    QPointer<StampProgressDialog> m_progress;
};

} // namespace korvel
