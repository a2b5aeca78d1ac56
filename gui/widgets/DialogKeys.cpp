/*
 * Sorts a key press into Enter, Esc or neither, and clicks the button that has a window's focus.
 */
#include "DialogKeys.h"

#include <QAbstractButton>
#include <QWidget>

namespace korvel {

DialogKey dialogKey(int key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    if ((modifiers & ~Qt::KeypadModifier) != Qt::NoModifier || buttons != Qt::NoButton)
        return DialogKey::None;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return DialogKey::Enter;
    case Qt::Key_Escape: return DialogKey::Esc;
    default: return DialogKey::None;
    }
}

bool clickFocusedButton(QWidget *window)
{
    // The cast gives null both when nothing has the focus and when the focus is on another kind of
    // control.
    auto *button = qobject_cast<QAbstractButton *>(window->focusWidget());
    if (!button || !button->isEnabled() || !button->isVisible())
        return false;
    button->click();
    return true;
}

} // namespace korvel
