#pragma once

#include <Qt>

class QWidget;

namespace korvel {

// The two keys a dialog answers itself.
enum class DialogKey { None, Enter, Esc };

// Enter (either one) or Esc pressed on its own: no Shift, Ctrl, Alt or Meta held and no mouse button
// down. The keypad flag only says where a key is, so the keypad's Enter counts.
DialogKey dialogKey(int key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

// Enter on a button that has the keyboard focus presses it, as Space does: true when `window`'s focus
// is on an enabled button, which has then been clicked.
bool clickFocusedButton(QWidget *window);

} // namespace korvel
