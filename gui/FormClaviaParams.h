#pragma once

#include "gui/widgets/KeyedDialog.h"

#include <string>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;

namespace korvel {

class BevelPanel;

// "Modular editor settings": where the Nord Modular Editor's program lives. The dialog shows the path
// in an edit box, lets the user type or browse for another one, and ends with OK (1) or Cancel (2);
// its title bar's close box is Cancel. OK with a path that finds no program asks first whether to
// keep it; an empty path means no editor and is kept without a word. Shown modally and reused.
class TFormClaviaParams final : public KeyedDialog {
    Q_OBJECT

public:
    explicit TFormClaviaParams(QWidget *parent = nullptr);

    // The path the dialog shows and hands back after OK: the file system's bytes.
    const std::string &ExeName() const { return FExeName; }
    void SetExeName(const std::string &Value);

private:
    // Handlers.
    void SpeedButtonOkClick();
    void SpeedButtonCancelClick();
    void SpeedButton1Click();
    void EditExeNameChange();

    // Components, named as in the dialog's design.
    BevelPanel *Panel1;
    QToolButton *SpeedButtonOk;
    QToolButton *SpeedButtonCancel;
    QToolButton *SpeedButton1;
    BevelPanel *Panel2;
    QLabel *Label1;
    QLineEdit *EditExeName;

protected:
    // OK keeps a path that finds no program only when the user says so.
    bool acceptsOk() override;

private:
    void buildComponents();

    std::string FExeName;
};

} // namespace korvel
