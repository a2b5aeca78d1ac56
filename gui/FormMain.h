#pragma once

#include "core/config/Settings.h"
#include "core/io/TextFile.h"
#include "core/session/NotesSession.h"
#include "core/stamp/StampJob.h"

#include <QMainWindow>
#include <QPointer>

#include <string>
#include <vector>

class QAction;
class QFileSystemWatcher;
class QMessageBox;
class QPlainTextEdit;
class QThread;
class QTimer;
class QToolButton;

namespace korvel {

class ColumnSplitter;
class DirectoryListBox;
class DriveComboBox;
class FileListBox;
class FileNameEdit;
class FilterComboBox;
class BackgroundStamp;
class MainMenu;
class NotesFindBar;
class StampDateDialog;
class BatchUndo;
class CatalogueExportDialog;
class NotesReplaceDialog;
class StampMarker;
class StampProgressDialog;
class TFormAbout;
class TFormClaviaParams;
class TFormCopyright;

// The main window: a patch browser on the left, the current patch's notes on the right, and the
// tool buttons along the top. Its caption reads message name, title and current patch, with a "*"
// after the patch while the notes box holds unsaved edits.
//
// The notes box shows a NotesSession, which holds the rules: the notes of exactly one patch, or
// nothing, and only then can they be edited, stamped and saved. Unsaved edits are never dropped
// without a word: whatever would drop them (another patch, folder or filter, Exit, the close box)
// first asks whether to save them. The file list marks each patch that holds the current message,
// worked out off the window's thread (StampMarker), and can show only the patches that lack it.
class TFormMain final : public QMainWindow {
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
    // Takes a message as the current one: its name for the caption, its lines for Stamp and for the
    // file list's marks. The messages dialog's selection comes here.
    void setCurrentMessage(const std::string &name, const LineList &lines);
    // The Nord Modular Editor's program, as the Options dialog sets it.
    void setModularExe(const std::string &path) { FModularExe = path; }
    // "Stamp patch" on the notes box's patch, and "Save patch".
    void StampNotes();
    void SaveNotes();
    // The journal's side of batches: the summary's Undo, "Undo last batch…", "Keep modification times".
    BatchUndo *batchUndo() const { return m_batchUndo; }
    // Whether the window has taken its whole size, frame included, after its first showing; from
    // then on a change of its width widens or narrows the patch list and the notes in step.
    bool frameSettled() const { return m_frameSettled; }

    // Opens the patch that the command line names (an absolute path): the browser goes to its folder
    // and chooses it, and its notes show. What cannot be opened raises an error that says why and
    // where the browser is: a patch that is gone leaves the browser in its folder, when that exists.
    void OpenPatch(const std::string &Patch);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdateCaption();
    void AlignBrowserControls();
    void AlignToolButtons();
    void SetPatchFileName(const std::string &Value);
    void SetMessageName(const std::string &Value);
    // "Stamp patch" works on the notes box's one patch or on several selected patches; "Save patch"
    // only on the notes box's patch.
    void UpdatePatchButtons();
    // "Stamp patch" with several patches selected: asks once, then stamps them all with the current
    // message on a thread of its own, behind a progress window that can cancel, and ends with a
    // summary. Patches already stamped with it are skipped; those stamped with an earlier year get
    // their year updated when the user chooses so. The window takes no other command meanwhile. The
    // patches already stamped are counted off the window's thread first.
    void StampSelectedPatches();
    void AskToStampSelected(const std::vector<std::string> &patches, StampCount count);
    // Runs the batch once asked: `updateYear` brings the earlier years of held stamps up to date.
    void StartStampingSelected(const std::vector<std::string> &patches, std::size_t toChange, bool updateYear);
    void SelectedPatchesStamped();
    bool isStampingPatches() const;
    // Asks before stamping a patch that holds the message already; true when it is to be stamped.
    bool mayStampAgain(const NotesSession::StampCheck &check);
    // Stamp with no message, or one of no lines: says so and offers to open Messages.
    void OfferMessages(NotesSession::StampLack lack);
    // Writing into a file not named as a patch asks first, naming it; true when the user agreed (or
    // there was nothing to ask). `files` are those of a batch; empty means the notes box's file.
    bool mayWriteNonPatches(const std::vector<std::string> &files = {});
    // The notes session changed: the notes box, the buttons and the caption follow.
    void NotesChanged(NotesSession::Change change);
    // What the empty notes box says: what to choose, or what Stamp does with several patches chosen.
    QString notesHint() const;
    void fitPlaceholderColour();
    // Shows what the session says is shown, the browser's choice decides.
    void ChooseNotes();
    // Asks whether to save unsaved notes before they would be dropped; true when the caller may go on.
    // `question` replaces the usual "Save the notes of a.pch?".
    bool mayDropNotes(const QString &question = {});
    // Before the editor gets the chosen patch: unsaved notes are saved or given up (the notes box then
    // shows the patch as it is), so that the editor opens what the user sees; false on Cancel.
    bool mayHandNotesToEditor();
    // Another program changed the patch whose notes are shown, or may have: unedited notes follow the
    // disk; over unsaved edits the user is told once, and Save asks before it writes.
    void FollowShownPatch();
    void TellChangedUnderEdits();
    // Asks what becomes of edits whose patch another program changed since its notes were read.
    NotesSession::ChangedAnswer AskAboutChangedPatch();
    // The patch that the file list has chosen, or empty when none is.
    std::string chosenPatch() const;
    // The notes box's lines as bytes; raises an error naming a character that cannot be stored.
    LineList notesLines() const;
    // The file list's marks follow the folder, the disk and the current message.
    void buildMarks();
    // "Find in notes" (NotesFindBar) above the file list.
    void buildFindBar();
    void MarkFolder();
    void MarkAgain(const std::vector<std::string> &patches);
    void MarkVisibleFirst();
    void OnlyUnstampedToggled(bool only);
    // The menu bar: its commands go where the buttons' do, its checks follow the window's state.
    void buildMenu();
    void MenuAboutToShow();
    void ListFilterChosen(QAction *choice);
    // "Stamp date…": today's date or one the user picks, for every stamp and every mark from now on.
    void PickStampDate();
    // "Export catalogue…" of the browsed folder (CatalogueExportDialog).
    void ExportCatalogue();
    // "Find and replace in notes…" (NotesReplaceDialog), once unsaved notes are saved or given up.
    void ReplaceInNotes();
    void ShowStampDate();
    void LoadSettings();
    void SaveSettings();

    // Handing the current patch to the Nord Modular Editor.
    void SendToCurrentSlot(const std::string &FileName);
    void SendToSlotA(const std::string &FileName);
    void SendToSlotB(const std::string &FileName);
    void SendToSlotC(const std::string &FileName);
    void SendToSlotD(const std::string &FileName);
    void RunModularEditor(const std::string &Params);
    // Whether the editor's program is set and found; otherwise says which, opens Options and gives
    // false.
    bool editorFound();
    // Says why the editor did not start, then opens Options.
    void EditorNotStarted(const QString &why);
    void SelectModularEditor();

    // The messages dialog, shown modally; however it is left, its selected message becomes the
    // current one.
    void EditMessages();
    // Takes the messages dialog's selected message as the current one: its name into the caption,
    // its stored lines as the stamp lines, so that Stamp always appends the message the caption names.
    void TakeCurrentMessage();
    // The window's dialogs, made when first needed and owned by the window. The messages dialog is
    // made at the window's first showing and, as the one that holds the library, goes first.
    TFormCopyright *messagesDialog();
    TFormAbout *aboutDialog();
    TFormClaviaParams *editorDialog();

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void FormResize();
    void SplitterMoved();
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

    // Components, named as in the window's design.
    QWidget *PanelTop;
    QToolButton *SpeedButtonSetCopyRight;
    QToolButton *SpeedButton4;
    QToolButton *SpeedButton3;
    QToolButton *SpeedButton5;
    QToolButton *SpeedButton6;
    QToolButton *SpeedButton2;
    QToolButton *SpeedButtonOptions;
    QToolButton *SpeedButtonAbout;
    QToolButton *SpeedButtonExit;
    korvel::ColumnSplitter *PanelBottom;
    QWidget *PanelLeft;
    QWidget *PanelDrive;
    korvel::DriveComboBox *DriveComboBox;
    QWidget *PanelDir;
    korvel::DirectoryListBox *DirectoryListBox;
    QWidget *PanelMid;
    QWidget *PanelFilter;
    korvel::FilterComboBox *FilterComboBox;
    QToolButton *ButtonOnlyUnstamped;
    QWidget *PanelFiles;
    korvel::FileListBox *FileListBox;
    QWidget *PanelRight;
    QWidget *PanelFileName;
    korvel::FileNameEdit *EditFileName;
    QWidget *PanelMemo;
    QPlainTextEdit *MemoNotes;
    QWidget *PanelPatchButtons;
    QToolButton *SpeedButtonAppendCopyRight;
    QToolButton *SpeedButtonSavePatch;

    QToolButton *addToolButton(
        QWidget *parent, const QRect &geometry, const char *caption, const char *hint, int tag, const QIcon &icon);
    void buildComponents();
    QSize minimumWindowSize() const;
    // The bars and their controls take the size that the font needs, at least the designed one.
    void fitToFont();
    void fitButtonBars();
    void fitColumnStrips();
    // The columns' widths before any are stored: as designed, or wider for a large font.
    void fitColumnWidths();
    // Sizes the window so that, frame included, it is of that size; once the window manager has
    // drawn the frame (fitFrame), the size is set again to take it in.
    void setFrameSize(const QSize &frameSize);
    void fitFrame();

    std::string FPatchRoot;
    std::string FPatchFileName;
    std::string FModularExe;
    std::string FTitle;
    std::string FMessageName;
    NotesSession m_notes;
    StampMarker *m_marker = nullptr;
    NotesFindBar *m_findBar = nullptr;
    QTimer *m_priorityTimer = nullptr;
    QFileSystemWatcher *m_visibleWatcher = nullptr;
    // The whole window's size as loaded, until the frame is known; how long it has been waited for.
    QSize m_frameSize;
    QTimer *m_frameTimer = nullptr;
    int m_frameWaited = 0;
    bool m_frameSettled = false;

    QPointer<TFormCopyright> m_messagesDialog;
    QPointer<TFormAbout> m_aboutDialog;
    QPointer<TFormClaviaParams> m_editorDialog;
    QPointer<StampDateDialog> m_dateDialog;
    QPointer<CatalogueExportDialog> m_exportDialog;
    QPointer<NotesReplaceDialog> m_replaceDialog;
    MainMenu *m_menu = nullptr;
    QPointer<BackgroundStamp> m_backgroundStamp;
    QPointer<StampProgressDialog> m_stampProgress;
    // The count of patches already stamped before a batch, while it runs.
    QPointer<QThread> m_counting;
    // The note that the patch changed under unsaved edits, while it shows.
    QPointer<QMessageBox> m_changedNote;
    // While the notes box is filled from the session, its changes are no edits.
    bool m_showingNotes = false;
    // The marks are worked out once the file list has first been drawn.
    bool m_listPainted = false;
    BatchUndo *m_batchUndo = nullptr;
    bool m_shown = false;
    bool m_destroyed = false;
};

} // namespace korvel
