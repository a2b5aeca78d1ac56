#pragma once

#include <QDialog>

#include <string>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;

namespace korvel {

class BevelPanel;

// "Modular editor settings": where the Nord Modular Editor's program lives. The dialog shows the path
// in an edit box, lets the user type or browse for another one, and ends with OK (1) or Cancel (2);
// its title bar's close box is Cancel. Shown modally and reused.
class TFormClaviaParams final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;

    explicit TFormClaviaParams(QWidget *parent = nullptr);

    // The path the dialog shows and hands back after OK: the file system's bytes.
    const std::string &ExeName() const { return FExeName; }
    void SetExeName(const std::string &Value);

    // Handlers.
    void SpeedButtonOkClick();
    void SpeedButtonCancelClick();
    void SpeedButton1Click();
    void EditExeNameChange();
    void FormKeyDown(const QKeyEvent &Key);

    // Ends the dialog with Cancel, as the close box does.
    void reject() override;

    // Components, named as in the dialog's design.
    BevelPanel *Panel1;
    QToolButton *SpeedButtonOk;
    QToolButton *SpeedButtonCancel;
    QToolButton *SpeedButton1;
    BevelPanel *Panel2;
    QLabel *Label1;
    QLineEdit *EditExeName;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildComponents();

    std::string FExeName;
};

// The one editor location dialog, created at start-up after the main window.
extern TFormClaviaParams *FormClaviaParams;

} // namespace korvel
