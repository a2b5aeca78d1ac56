#include "DialogSetup.h"

#include "Screen.h"

#include <QDialog>
#include <QLayout>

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
    window->move(over.center() - QPoint(frame.width() / 2, frame.height() / 2));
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
