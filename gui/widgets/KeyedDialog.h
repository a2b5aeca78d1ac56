#pragma once

#include <QDialog>

class QKeyEvent;

namespace korvel {

// A small modal dialog that answers Enter and Esc itself: Enter ends it with OK (1) while its OK button
// (if it names one) is enabled, Esc with Cancel (2), each only when pressed on its own (no Shift, Ctrl
// or Alt held); its title bar's close box
// is Cancel. Its one edit box takes the focus when it shows and sees every key after the dialog has
// looked at it. It shows centred on the window it belongs to (the primary display when none).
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
    // Shows the dialog centred on its owner, each time it opens.
    void setVisible(bool visible) override;

protected:
    // The box whose keys the dialog looks at first.
    void setKeyBox(QWidget *box);
    // The button whose state Enter follows.
    void setOkButton(QWidget *button) { m_okButton = button; }

    // Whether OK may end the dialog now; a dialog that refuses says why. By default: while its OK
    // button (if it names one) is enabled.
    virtual bool acceptsOk();

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_keyBox = nullptr;
    QWidget *m_okButton = nullptr;
};

} // namespace korvel
