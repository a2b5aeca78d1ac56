#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace korvel {

// Gives a window the keyboard back once a dialog over it closes. A window manager does that; without
// one (a bare X server, a kiosk session) no window is active after a dialog closes, and keys go
// nowhere until a click. After any dialog hides, when no window is active, the dialog still open
// (a dialog under the one that closed) or else the window is activated, and the control that last
// had its focus gets it again.
class FocusKeeper final : public QObject {
    Q_OBJECT

public:
    // Watches every dialog of the application for `window`, which owns the keeper.
    explicit FocusKeeper(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void giveBack();

    QWidget *m_window;
};

} // namespace korvel
