#pragma once

#include "gui/widgets/KeyedDialog.h"
#include <QString>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;

namespace korvel {

class BevelPanel;

// "New copyrights stamp": asks for the name of a message to add to the library. It ends with OK (1)
// or Cancel (2); its title bar's close box is Cancel. Made by the messages dialog when first
// needed and hidden between uses; each use starts with an empty box, and OK (its button or Enter) works only while the
// box holds a name that is not blank. The name handed back is the box's text as shown.
class TFormName final : public KeyedDialog {
    Q_OBJECT

public:
    explicit TFormName(QWidget *parent = nullptr);

    // The name the dialog hands back after OK, as typed (the caller converts it to the code page
    // it stores): always the text that the box shows.
    const QString &NewName() const { return FNewName; }
    void SetNewName(const QString &Value);

private:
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

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildComponents();

    QString FNewName;
};

} // namespace korvel
