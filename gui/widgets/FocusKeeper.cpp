#include "FocusKeeper.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace korvel {

FocusKeeper::FocusKeeper(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    qApp->installEventFilter(this);
}

bool FocusKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        const auto *widget = static_cast<QWidget *>(watched);
        // Only a dialog's own window going: its controls hide with it, menus and tooltips are popups.
        if (widget->isWindow() && widget->windowType() == Qt::Dialog && widget != m_window)
            QTimer::singleShot(0, this, [this] { giveBack(); });
    }
    return QObject::eventFilter(watched, event);
}

void FocusKeeper::giveBack()
{
    // A dialog gone may still count as the active window until another is activated.
    const QWidget *active = QApplication::activeWindow();
    if ((active && active->isVisible()) || !m_window->isVisible())
        return;
    QWidget *next = QApplication::activeModalWidget();
    if (!next)
        next = m_window;
    next->activateWindow();
    // The window's last focus stays recorded while no window is active; taking it again shows it.
    if (QWidget *focus = next->focusWidget())
        focus->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace korvel
