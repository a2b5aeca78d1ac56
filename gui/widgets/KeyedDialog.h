#pragma once

#include <QDialog>

class QKeyEvent;

namespace korvel {

// A small modal dialog that answers Enter and Esc itself: Enter ends it with OK (1) while its OK button
// (if it names one) is enabled, Esc with Cancel (2), each only when pressed on its own (no Shift, Ctrl
// or Alt held); its title bar's close box
// is Cancel. Its one edit box takes the focus when it shows and sees every key after the dialog has
// looked at it. It shows centred on the primary display.
class KeyedDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;

    explicit KeyedDialog(QWidget *parent = nullptr);

    // Enter or Esc on its own ends the dialog (Enter not while the OK button is disabled); every other
    // key, and those with a modifier, do nothing.
    void FormKeyDown(const QKeyEvent &Key);

    // Ends the dialog with Cancel, as the close box does.
    void reject() override;

protected:
    // The box whose keys the dialog looks at first.
    void setKeyBox(QWidget *box);
    // The button whose state Enter follows.
    void setOkButton(QWidget *button) { m_okButton = button; }

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_keyBox = nullptr;
    QWidget *m_okButton = nullptr;
};

} // namespace korvel
