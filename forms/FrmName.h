#pragma once

#include "platform/widgets/KeyedDialog.h"
#include <QString>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;

namespace korvel {

class BevelPanel;

// "New copyrights stamp": asks for the name of a message to add to the library. It ends with OK (1)
// or Cancel (2); its title bar's close box is Cancel. Created once at start-up, hidden between uses
// and never reset: the name and the box's text stay as the last use left them.
class TFormName final : public KeyedDialog {
    Q_OBJECT

public:
    explicit TFormName(QWidget *parent = nullptr);

    // The name the dialog hands back after OK, as typed (the caller converts it to the code page
    // it stores). Empty until the user first edits the box: the designed text is no name.
    const QString &NewName() const { return FNewName; }
    void SetNewName(const QString &Value);

    // Handlers.
    void EditNameChange();
    void SpeedButtonOkClick();
    void SpeedButtonCancelClick();

    // Components, named as in the dialog's design.
    BevelPanel *Panel1;
    QToolButton *SpeedButtonOk;
    QToolButton *SpeedButtonCancel;
    BevelPanel *Panel2;
    QLabel *Label1;
    QLineEdit *EditName;

private:
    void buildComponents();

    QString FNewName;
};

// The one name dialog, created at start-up after the editor location dialog.
extern TFormName *FormName;

} // namespace korvel
