#pragma once

#include "gui/widgets/KeyedDialog.h"
#include <QString>
#include <QStringList>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;

namespace korvel {

class BevelPanel;

// "New copyrights stamp": asks for the name of a message to add to the library, or for a message's
// new name. It ends with OK (1) or Cancel (2); its title bar's close box is Cancel. Made by the
// messages dialog when first needed and hidden between uses. Each use starts with the box as the
// caller prepared it (empty for a new message), and OK (its button or Enter) works only while the box
// holds a name that is not blank and that no other message has: such a name is refused with a word
// and the dialog stays open. The name handed back is the box's text as shown.
class TFormName final : public KeyedDialog {
    Q_OBJECT

public:
    explicit TFormName(QWidget *parent = nullptr);

    // The name the dialog hands back after OK, as typed (the caller converts it to the code page
    // it stores): always the text that the box shows.
    const QString &NewName() const { return FNewName; }
    void SetNewName(const QString &Value);

    // Prepares the next showing to ask for a new message's name; `taken` are the names in the library.
    void AskForNewName(const QStringList &taken);
    // Prepares the next showing to ask for a new name of the message `current`, which the box offers.
    void AskForRename(const QString &current, const QStringList &taken);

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
    bool acceptsOk() override;

private:
    void buildComponents();

    QString FNewName;
    // What the next showing starts from: the box's text and the names it refuses.
    QString m_startName;
    QStringList m_taken;
};

} // namespace korvel
