#pragma once

#include <initializer_list>

class QDialog;
class QWidget;

namespace korvel {

// How our dialogs stand: the object name and title, and modal. They keep the desktop's font.
void setUpDialog(QDialog *dialog, const char *objectName, const char *title);

// Places a window that is about to show with its middle on the middle of the window it belongs to
// (its parent's window, frame included), or of the screen when it has none; wherever either has
// moved since it last showed.
void centreOnOwner(QWidget *window);

// Tab goes from each control to the next in the order given, and from the last back to the first.
void chainTabOrder(std::initializer_list<QWidget *> controls);

} // namespace korvel
