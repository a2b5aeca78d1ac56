#include "FormName.h"

#include "gui/widgets/DialogLayout.h"
#include "gui/widgets/DialogSetup.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/Pictures.h"
#include "gui/widgets/SpeedButton.h"

#include <QLabel>
#include <QLineEdit>

namespace korvel {

namespace {

// The designed client size: the dialog is never smaller.
constexpr QSize kClientSize(362, 116);

} // namespace

TFormName::TFormName(QWidget *parent)
    : KeyedDialog(parent)
{
    setUpDialog(this, "FormName", "New copyrights stamp");
    buildComponents();
}

void TFormName::buildComponents()
{
    DialogLayout layout(this, kClientSize, DialogSize::Fixed);
    Panel1 = layout.bar();
    SpeedButtonOk = layout.addButton("SpeedButtonOk", "&Ok", "", picture(Picture::Ok), 96, 4);
    SpeedButtonCancel = layout.addButton("SpeedButtonCancel", "&Cancel", "", picture(Picture::Cancel), 96, 4);
    Panel2 = layout.panel();
    EditName = new QLineEdit;
    EditName->setObjectName(QStringLiteral("EditName"));
    Label1 = layout.addLabelledBox(
        "Label1", QStringLiteral("Please enter a name for the new copyrights section to add"), EditName);
    layout.finish();

    connect(SpeedButtonOk, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonOkClick(); }); });
    connect(SpeedButtonCancel, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonCancelClick(); }); });
    connect(EditName, &QLineEdit::textChanged, this, [this] { guarded([this] { EditNameChange(); }); });

    // The edit box takes the focus first, so every key comes to it first: the dialog looks at each
    // one there before the box does.
    setKeyBox(EditName);
    setOkButton(SpeedButtonOk);
    SpeedButtonOk->setEnabled(false);
    // From the box on to the buttons.
    chainTabOrder({EditName, SpeedButtonOk, SpeedButtonCancel});
}

void TFormName::AskForNewName(const QStringList &taken)
{
    setWindowTitle(QStringLiteral("New copyrights stamp"));
    Label1->setText(QStringLiteral("Please enter a name for the new copyrights section to add"));
    m_startName.clear();
    m_taken = taken;
}

void TFormName::AskForRename(const QString &current, const QStringList &taken)
{
    setWindowTitle(QStringLiteral("Rename message"));
    Label1->setText(QStringLiteral("Please enter a new name for the message \"%1\"").arg(current));
    m_startName = current;
    m_taken = taken;
    // Its own name is no other message's.
    m_taken.removeOne(current);
}

void TFormName::showEvent(QShowEvent *event)
{
    // Every use asks afresh: no name is offered that the user did not type this time, except the
    // name being changed.
    EditName->setText(m_startName);
    EditName->selectAll();
    KeyedDialog::showEvent(event);
}

bool TFormName::acceptsOk()
{
    if (!SpeedButtonOk->isEnabled())
        return false;
    // Names pick messages in korvel-stamp, so two messages never share one.
    if (m_taken.contains(FNewName)) {
        reportError("A message named \u201C" + FNewName.toStdString()
            + "\u201D is already in the library. Please choose another name.");
        EditName->setFocus();
        return false;
    }
    return true;
}

void TFormName::SetNewName(const QString &Value)
{
    if (Value == FNewName)
        return;
    FNewName = Value;
    // When the value came from the box, the box already shows it and stays as it is.
    EditName->setText(FNewName);
}

void TFormName::EditNameChange()
{
    SetNewName(EditName->text());
    SpeedButtonOk->setEnabled(!FNewName.trimmed().isEmpty());
}

void TFormName::SpeedButtonOkClick()
{
    if (acceptsOk())
        done(kOk);
}

void TFormName::SpeedButtonCancelClick()
{
    done(kCancel);
}

} // namespace korvel
