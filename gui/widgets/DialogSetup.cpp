#include "DialogSetup.h"

#include "Screen.h"

#include <QDialog>
#include <QLayout>
#include <QScreen>

#include <algorithm>

namespace korvel {

void setUpDialog(QDialog *dialog, const char *objectName, const char *title)
{
    dialog->setObjectName(QString::fromLatin1(objectName));
    dialog->setWindowTitle(QString::fromLatin1(title));
    dialog->setModal(true);
}

void centreOnOwner(QWidget *window)
{
    // Its size as its layout will make it; a window not yet made knows no frame, and its size stands
    // for it.
    if (QLayout *layout = window->layout())
        layout->activate();
    const QSize frame = window->testAttribute(Qt::WA_WState_Created) ? window->frameGeometry().size() : window->size();
    const QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const QRect over = owner ? owner->frameGeometry() : QRect(QPoint(), screenSize());
    QPoint at = over.center() - QPoint(frame.width() / 2, frame.height() / 2);
    // A window wider or taller than its owner keeps its top left corner, and so its title and the
    // start of its lines, on the screen.
    if (const QScreen *screen = owner ? owner->screen() : window->screen()) {
        const QRect room = screen->availableGeometry();
        at.setX(std::max(at.x(), room.left()));
        at.setY(std::max(at.y(), room.top()));
    }
    window->move(at);
}

void chainTabOrder(std::initializer_list<QWidget *> controls)
{
    QWidget *previous = nullptr;
    for (QWidget *control : controls) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

} // namespace korvel
