#pragma once

#include "core/config/Settings.h"
#include "core/io/TextFile.h"

#include <QMainWindow>
#include <QPointer>

#include <string>
#include <vector>

class QPlainTextEdit;
class QToolButton;

namespace korvel {

class ColumnSplitter;
class DirectoryListBox;
class DriveComboBox;
class FileListBox;
class FileNameEdit;
class FilterComboBox;
class BackgroundStamp;
class BatchUndo;
class StampProgressDialog;
class TFormAbout;
class TFormClaviaParams;
class TFormCopyright;

// The main window: a patch browser on the left, the current patch's notes on the right, and the
// tool buttons along the top. Its caption reads message name, title and current patch, with a "*"
// after the patch while the notes box holds unsaved edits.
//
// The notes box holds the notes of exactly one patch, or nothing: only then can it be edited,
// stamped and saved. Unsaved edits are never dropped without a word: whatever would drop them (another
// patch, folder or filter, Exit, the close box) first asks whether to save them.
class TFormMain final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr const char *kDesignedCaption = Settings::kDefaultTitle;
    static constexpr const char *kNotesSection = "Notes";

    explicit TFormMain(QWidget *parent = nullptr);
    ~TFormMain() override;

    // The window's state. Strings are Windows-1252 bytes (paths: the file system's bytes).
    const std::string &patchRoot() const { return FPatchRoot; }
    // The lines that Stamp appends: the current message's, taken whenever it changes.
    const LineList &stampLines() const { return FStampLines; }
    void setStampLines(const LineList &lines) { FStampLines = lines; }
    const std::string &patchFileName() const { return FPatchFileName; }
    // The Nord Modular Editor's program, as the Options dialog sets it.
    const std::string &modularExe() const { return FModularExe; }
    void setModularExe(const std::string &path) { FModularExe = path; }
    const std::string &title() const { return FTitle; }
    const std::string &messageName() const { return FMessageName; }

    // The browser shows the folder, below which it stays.
    void SetPatchRoot(const std::string &Value);
    // The current message's name, as the caption shows it.
    void SetMessageName(const std::string &Value);
    // "Stamp patch" and "Save patch".
    void StampNotes();
    void SaveNotes();
    // "Stamp patch" with several patches selected: asks once, then stamps them all with the current
    // message on a thread of its own, behind a progress window that can cancel, and ends with a
    // summary. Patches already stamped with it are skipped. The window takes no other command
    // meanwhile.
    void StampSelectedPatches();
    bool isStampingPatches() const;
    // The journal's side of batches: the summary's Undo, "Undo last batch…", "Keep modification times".
    BatchUndo *batchUndo() const { return m_batchUndo; }
    // The selected patches, lists of patches left out, in the list's order.
    std::vector<std::string> selectedPatches() const;

    // The window's dialogs, made when first needed and owned by the window. The messages dialog is
    // made at the window's first showing and, as the one that holds the library, goes first.
    TFormCopyright *messagesDialog();
    TFormAbout *aboutDialog();
    TFormClaviaParams *editorDialog();

    // The patch whose notes the notes box shows, or empty when it shows none (several or no patches
    // selected, a patch list, a read that failed).
    const std::string &notesPatch() const { return m_notesPatch; }
    // True while the notes box holds edits that are not saved.
    bool notesModified() const;
    // Asks whether to save unsaved notes before they would be dropped; true when the caller may go on.
    bool mayDropNotes();
    // The patch that the file list has chosen, or empty when none is.
    std::string chosenPatch() const;

    // The notes box's lines as bytes; raises an error naming a character that cannot be stored.
    LineList notesLines() const;
    void setNotesLines(const LineList &lines);

    // Opens the patch that the command line names (an absolute path): the browser goes to its folder
    // and chooses it, and its notes show. What cannot be opened raises an error that says why and
    // where the browser is: a patch that is gone leaves the browser in its folder, when that exists.
    void OpenPatch(const std::string &Patch);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdateCaption();
    void AlignBrowserControls();
    void AlignToolButtons();
    void SetPatchFileName(const std::string &Value);
    // "Stamp patch" works on the notes box's one patch or on several selected patches; "Save patch"
    // only on the notes box's patch.
    void UpdatePatchButtons();
    void SelectedPatchesStamped();
    void LoadNotes(const std::string &FileName);
    void LoadSettings();
    void SaveSettings();

    // Handing the current patch to the Nord Modular Editor.
    void SendToCurrentSlot(const std::string &FileName);
    void SendToSlotA(const std::string &FileName);
    void SendToSlotB(const std::string &FileName);
    void SendToSlotC(const std::string &FileName);
    void SendToSlotD(const std::string &FileName);
    void RunModularEditor(const std::string &Params);
    void SelectModularEditor();

    // The messages dialog, shown modally; however it is left, its selected message becomes the
    // current one.
    void EditMessages();
    // The dialog's selection changed: its name goes into the caption.
    void WMUser();
    // Takes the messages dialog's selected message as the current one: its name into the caption,
    // its stored lines as the stamp lines, so that Stamp always appends the message the caption names.
    void TakeCurrentMessage();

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
    void buildShortcuts();
    void setNotesPatch(const std::string &patch);
    QSize minimumWindowSize() const;

    std::string FPatchRoot;
    LineList FStampLines;
    std::string FPatchFileName;
    std::string FModularExe;
    std::string FTitle;
    std::string FMessageName;

    QPointer<TFormCopyright> m_messagesDialog;
    QPointer<TFormAbout> m_aboutDialog;
    QPointer<TFormClaviaParams> m_editorDialog;
    QPointer<BackgroundStamp> m_backgroundStamp;
    QPointer<StampProgressDialog> m_stampProgress;
    BatchUndo *m_batchUndo = nullptr;
    std::string m_notesPatch;
    bool m_shown = false;
    bool m_destroyed = false;
};

} // namespace korvel
