#pragma once

#include "core/config/Settings.h"

#include <QIcon>
#include <QRect>
#include <QSize>

class QMainWindow;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class QWidget;

namespace korvel {

class ColumnSplitter;
class DirectoryListBox;
class DriveComboBox;
class FileListBox;
class FileNameEdit;
class FilterComboBox;

// The main window's controls, named as in the window's design, and their layout: the top bar of
// buttons, the three columns of browser and notes, each bar and strip as high as the desktop's font
// needs and at least as designed, and the whole window's size with its frame. The window (TFormMain)
// connects the controls to its work; nothing here acts on a patch.
class FormMainUi {
public:
    // What the empty notes box says on a first start.
    static constexpr const char *kNotesHint = "Choose a folder of patches, then a patch.";

protected:
    // Makes the controls inside `window`, unconnected.
    void setupUi(QMainWindow *window);
    // The links between the browser's controls, once the window listens to them: linking the file
    // name box reads the current folder and puts the mask into it. Then the order of Tab.
    void linkBrowser();

    QSize minimumWindowSize() const;
    // The bars and their controls take the size that the font needs, at least the designed one.
    void fitToFont();
    // The columns' widths before any are stored: as designed, or wider for a large font.
    void fitColumnWidths();
    void AlignBrowserControls();
    void AlignToolButtons();
    // The hint of the empty notes box reads on a dark palette as on a light one.
    void fitPlaceholderColour();
    // The window's place and size, frame included, and the columns' widths, as stored.
    void storePlace(Settings &settings) const;
    // Takes them back, kept on the screen.
    void restorePlace(Settings settings);
    // Sizes the window so that, frame included, it is of that size; once the window manager has
    // drawn the frame (after waitForFrame()), the size is set again to take it in.
    void setFrameSize(const QSize &frameSize);
    void waitForFrame();
    // Whether the window has taken its whole size after its first showing; from then on a change of
    // its width widens or narrows the patch list and the notes in step.
    bool m_frameSettled = false;

    // Components, named as in the window's design.
    QWidget *PanelTop = nullptr;
    QToolButton *SpeedButtonSetCopyRight = nullptr;
    QToolButton *SpeedButton4 = nullptr;
    QToolButton *SpeedButton3 = nullptr;
    QToolButton *SpeedButton5 = nullptr;
    QToolButton *SpeedButton6 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QToolButton *SpeedButtonOptions = nullptr;
    QToolButton *SpeedButtonAbout = nullptr;
    QToolButton *SpeedButtonExit = nullptr;
    ColumnSplitter *PanelBottom = nullptr;
    QWidget *PanelLeft = nullptr;
    QWidget *PanelDrive = nullptr;
    korvel::DriveComboBox *DriveComboBox = nullptr;
    QWidget *PanelDir = nullptr;
    korvel::DirectoryListBox *DirectoryListBox = nullptr;
    QWidget *PanelMid = nullptr;
    QWidget *PanelFilter = nullptr;
    korvel::FilterComboBox *FilterComboBox = nullptr;
    QToolButton *ButtonOnlyUnstamped = nullptr;
    QWidget *PanelFiles = nullptr;
    korvel::FileListBox *FileListBox = nullptr;
    QWidget *PanelRight = nullptr;
    QWidget *PanelFileName = nullptr;
    korvel::FileNameEdit *EditFileName = nullptr;
    QWidget *PanelMemo = nullptr;
    QPlainTextEdit *MemoNotes = nullptr;
    QWidget *PanelPatchButtons = nullptr;
    QToolButton *SpeedButtonAppendCopyRight = nullptr;
    QToolButton *SpeedButtonSavePatch = nullptr;

private:
    QToolButton *addToolButton(
        QWidget *parent, const QRect &geometry, const char *caption, const char *hint, int tag, const QIcon &icon);
    void fitButtonBars();
    void fitColumnStrips();
    void fitFrame();

    QMainWindow *m_window = nullptr;
    // The whole window's size as loaded, until the frame is known; how long it has been waited for.
    QSize m_frameSize;
    QTimer *m_frameTimer = nullptr;
    int m_frameWaited = 0;
};

} // namespace korvel
