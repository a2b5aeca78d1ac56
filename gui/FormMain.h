#pragma once

#include "core/config/Settings.h"
#include "core/io/TextFile.h"
#include "core/session/MessageStore.h"
#include "core/session/NotesSession.h"
#include "gui/FormMainUi.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <string>

class QAction;

namespace korvel {

class ArchiveActions;
class BatchStampFlow;
class BatchUndo;
class EditorLauncher;
class ListMarks;
class MainMenu;
class NotesQuestions;
class StampDateDialog;
class TFormAbout;
class TFormCopyright;

// The main window: a patch browser on the left, the current patch's notes on the right, and the
// tool buttons along the top (FormMainUi). Its caption reads message name, title and current patch,
// with a "*" after the patch while the notes box holds unsaved edits.
//
// The window holds the run's session: the notes being edited (NotesSession, which holds the rules),
// the message library (MessageStore, read at the first showing and saved at the end of the run) and
// the settings. It connects the controls to them and shows their answers; the questions it asks are
// NotesQuestions', a batch is BatchStampFlow's, the editor EditorLauncher's, and the file list's
// marks are worked out off the window's thread (StampMarker).
class TFormMain final : public QMainWindow, private FormMainUi {
    Q_OBJECT

public:
    static constexpr const char *kDesignedCaption = Settings::kDefaultTitle;

    explicit TFormMain(QWidget *parent = nullptr);
    ~TFormMain() override;

    // The notes being edited, which the notes box shows.
    const NotesSession &notes() const { return m_notes; }
    // The settings as the window would store them now.
    Settings settings() const;

    // The browser shows the folder, below which it stays.
    void SetPatchRoot(const std::string &Value);
    // Takes a message as the current one: its name for the caption, its lines for Stamp and marks.
    void setCurrentMessage(const std::string &name, const LineList &lines);
    // The Nord Modular Editor's program, as the Options dialog sets it.
    void setModularExe(const std::string &path) { FModularExe = path; }
    // "Stamp patch" on the notes box's patch, and "Save patch".
    void StampNotes();
    // "Stamp folder tree…": the browsed folder's patches and its subfolders' (see BatchStampFlow).
    void stampFolderTree();
    void SaveNotes();
    // The journal's side of batches: the summary's Undo, "Undo last batch…", "Keep modification times".
    BatchUndo *batchUndo() const { return m_batchUndo; }
    // Whether the window has taken its whole size, frame included, after its first showing.
    bool frameSettled() const { return m_frameSettled; }

    // Opens the patch that the command line names (an absolute path) as BrowserStart::planOpen() plans
    // it: its folder browsed, it chosen and its notes shown. What cannot be opened raises the plan's
    // error, which says why and where the browser is.
    void OpenPatch(const std::string &Patch);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectControls();
    void UpdateCaption();
    void SetPatchFileName(const std::string &Value);
    // "Stamp patch" works on the notes box's one patch or on several selected patches; "Save patch"
    // only on the notes box's patch.
    void updatePatchButtons();
    // The notes session changed: the notes box, the buttons and the caption follow.
    void notesChanged(NotesSession::Change change);
    // What the empty notes box says: what to choose, or what Stamp does with several patches chosen.
    QString notesHint() const;
    bool mayDropNotes(); // see NotesQuestions::mayDrop()
    // Whether the current message has lines to stamp; when not, offers to open Messages.
    bool hasStamp();
    // Another program changed the patch whose notes are shown, or may have: unedited notes follow the
    // disk; over unsaved edits the user is told once, and Save asks before it writes.
    void followShownPatch();
    std::string chosenPatch() const; // the file list's choice, or empty when none
    void onlyUnstampedToggled(bool only);
    // The menu bar: its commands go where the buttons' do, its checks follow the window's state.
    void buildMenu();
    void menuAboutToShow();
    void listFilterChosen(QAction *choice);
    // "Stamp date…": today's date or one the user picks, for every stamp and every mark from now on.
    void pickStampDate();
    void LoadSettings();
    void SaveSettings();

    // The messages dialog, shown modally; however it is left, its selection is the current message.
    void editMessages();
    void takeCurrentMessage();
    TFormCopyright *messagesDialog();

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void SpeedButtonExitClick();
    void SpeedButtonAboutClick();
    void SpeedButtonSetCopyRightClick();
    void PatchSendClick(QToolButton *Sender);
    void SpeedButtonOptionsClick();
    void DirectoryListBoxChange();
    void FileListBoxChange();
    void EditFileNameChange();
    void SpeedButtonAppendCopyRightClick();
    void SpeedButtonSavePatchClick();

    std::string FPatchRoot;
    std::string FModularExe;
    std::string FTitle;
    NotesSession m_notes;
    MessageStore m_messages;
    std::unique_ptr<NotesQuestions> m_questions;
    std::unique_ptr<EditorLauncher> m_editor;
    BatchStampFlow *m_batch = nullptr;
    ListMarks *m_marks = nullptr;
    ArchiveActions *m_archive = nullptr; // find in notes, export, replace

    QPointer<TFormCopyright> m_messagesDialog;
    QPointer<TFormAbout> m_aboutDialog;
    QPointer<StampDateDialog> m_dateDialog;
    MainMenu *m_menu = nullptr;
    // While the notes box is filled from the session, its changes are no edits.
    bool m_showingNotes = false;
    BatchUndo *m_batchUndo = nullptr;
    bool m_shown = false;
    bool m_destroyed = false;
};

} // namespace korvel
