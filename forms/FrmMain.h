#pragma once

#include "platform/io/TextFile.h"

#include <QMainWindow>

#include <string>

class QPlainTextEdit;
class QToolButton;

namespace korvel {

class ColumnSplitter;
class DirectoryListBox;
class DriveComboBox;
class FileListBox;
class FileNameEdit;
class FilterComboBox;

// The main window: a patch browser on the left, the current patch's notes on the right, and the
// tool buttons along the top. Its caption reads message name, title and current patch.
class TFormMain final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr const char *kDesignedCaption = "KoRvel - patch stamper";
    static constexpr const char *kNotesSection = "Notes";

    explicit TFormMain(QWidget *parent = nullptr);
    ~TFormMain() override;

    // State. Strings are Windows-1252 bytes (the patch's path: the file system's bytes).
    std::string FPatchRoot;
    LineList FStampLines;
    std::string FPatchFileName;
    std::string FModularExe;
    std::string FTitle;
    std::string FMessageName;

    void UpdateCaption();
    void SetMessageName(const std::string &Value);
    void AlignBrowserControls();
    void AlignToolButtons();

    void SetPatchRoot(const std::string &Value);
    void SetPatchFileName(const std::string &Value);
    void LoadNotes(const std::string &FileName);
    void StampNotes();
    void SaveNotes();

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

    // The messages dialog: shown modally; Close hands its lines over as the stamp lines.
    void EditMessages();
    // The dialog's selection changed: its name goes into the caption.
    void WMUser();

    // The notes box's lines as bytes; raises an error naming a character that cannot be stored.
    LineList notesLines() const;
    void setNotesLines(const LineList &lines);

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

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QToolButton *addToolButton(QWidget *parent, const QRect &geometry, const char *caption, const char *hint,
                               int tag, const QIcon &icon);
    void buildComponents();

    bool m_shown = false;
    bool m_destroyed = false;
};

} // namespace korvel
