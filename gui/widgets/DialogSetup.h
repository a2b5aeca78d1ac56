#pragma once

#include <QSize>

class QDialog;
class QWidget;

namespace korvel {

class BevelPanel;

// How our dialogs stand as designed: the object name and title, modal, the 8-point sans-serif face
// they are laid out for in pixels (as the main window), and their client size, fixed or the size
// they open at.
enum class DialogSize { Fixed, Sizeable };
void setUpDialog(QDialog *dialog, const char *objectName, const char *title, QSize clientSize, DialogSize size);

// The bar along a dialog's top that holds its buttons: a lowered bevelled panel named "Panel1".
BevelPanel *addButtonBar(QWidget *dialog);

} // namespace korvel
