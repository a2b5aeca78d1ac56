#pragma once

#include "core/version/VersionStrings.h"

#include <QDialog>

#include <array>
#include <string>

class QGridLayout;
class QLabel;

namespace korvel {

class AboutPicture;
class BevelPanel;

// ---- The running executable's version strings, read once at start-up.

// The keys of the ten rows; row 1 is index 0. Each is asked for as "\StringFileInfo\040904E4\" and
// the key.
inline constexpr const auto &VersionInfoKeys = kVersionStringKeys;

// The ten strings of this run (Windows-1252 bytes), at the keys' indexes; "Unknown" until
// ReadVersionInfo finds them.
extern VersionStrings VersionInfoValues;

// Reads the strings from the running executable's own version block. The program calls it once at
// start-up, before any window exists; the strings cannot change while it runs.
void ReadVersionInfo();

// Copies of the entries of VersionInfoValues, rows 1 to 10.
std::string GetCompanyName();
std::string GetFileDescription();
std::string GetFileVersion();
std::string GetInternalName();
std::string GetLegalCopyRight();
std::string GetLegalTradeMarks();
std::string GetOriginalFileName();
std::string GetProductName();
std::string GetProductVersion();
std::string GetComments();

// ---- The About window

// A borderless black window in the middle of the main window: a picture at left and the ten version
// strings in yellow beside it, each beside its caption, in the desktop's font; the window is as large
// as designed or as the strings need. Any click on it, or Esc or Enter pressed alone,
// closes it. Made by the main window when first asked for and shown modally as often as the user asks.
class TFormAbout final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 636;
    static constexpr int kClientHeight = 275;

    explicit TFormAbout(QWidget *parent = nullptr);

    // The caption and value labels in row order.
    std::array<QLabel *, kVersionStringCount> captionLabels() const;
    std::array<QLabel *, kVersionStringCount> valueLabels() const;

    // Shows the window centred on its main window (on the screen when it has none).
    void setVisible(bool visible) override;

private:
    // Handlers.
    void FormCreate();
    void AllClick();
    // Closes the window on Esc or Enter when the shift state is empty: no Shift, Ctrl, Alt or Meta
    // held and no mouse button down. Keypad Enter counts as Enter.
    void FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons);

    // Components, named as in the window's design.
    BevelPanel *Panel1;
    AboutPicture *ImageLogo;
    QLabel *StaticText1;
    QLabel *StaticText2;
    QLabel *StaticText3;
    QLabel *StaticText4;
    QLabel *StaticText5;
    QLabel *StaticText6;
    QLabel *StaticText7;
    QLabel *StaticText8;
    QLabel *StaticText9;
    QLabel *StaticText10;
    QLabel *StaticTextCompanyName;
    QLabel *StaticTextFileDescription;
    QLabel *StaticTextFileVersion;
    QLabel *StaticTextInternalName;
    QLabel *StaticTextLegalCopyRight;
    QLabel *StaticTextLegalTradeMarks;
    QLabel *StaticTextOriginalFileName;
    QLabel *StaticTextProductName;
    QLabel *StaticTextProductVersion;
    QLabel *StaticTextComments;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void buildComponents();
    // A label in column 0 (captions) or 1 (values) of row 1 to 10.
    QLabel *addLabel(const char *name, int column, int row, const QString &caption);

    QGridLayout *m_rows = nullptr;
    bool handleClick(QWidget *widget, QEvent *event);
};

} // namespace korvel
