#include "FormName.h"

#include "gui/widgets/BevelPanel.h"
#include "gui/widgets/DialogSetup.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/Pictures.h"
#include "gui/widgets/Screen.h"
#include "gui/widgets/SpeedButton.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

namespace korvel {

namespace {

constexpr int kClientWidth = 362;
constexpr int kClientHeight = 116;
constexpr int kBarHeight = 27;

SpeedButton *addButton(QWidget *parent, const char *name, const QRect &geometry, const char *caption, const QIcon &icon)
{
    return SpeedButton::create(parent, name, geometry, caption, "", icon, 4);
}

} // namespace

TFormName::TFormName(QWidget *parent)
    : KeyedDialog(parent)
{
    setUpDialog(this, "FormName", "New copyrights stamp", {kClientWidth, kClientHeight}, DialogSize::Fixed);
    buildComponents();
}

void TFormName::buildComponents()
{
    Panel1 = addButtonBar(this);
    Panel1->setGeometry(0, 0, kClientWidth, kBarHeight);
    SpeedButtonOk = addButton(Panel1, "SpeedButtonOk", {1, 1, 96, 25}, "&Ok", stylePicture(QStyle::SP_DialogOkButton));
    SpeedButtonCancel =
        addButton(Panel1, "SpeedButtonCancel", {97, 1, 96, 25}, "&Cancel", stylePicture(QStyle::SP_DialogCancelButton));

    Panel2 = new BevelPanel(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setBevelOuter(BevelPanel::Bevel::Lowered);
    Panel2->setGeometry(0, kBarHeight, kClientWidth, kClientHeight - kBarHeight);
    Label1 = new QLabel(QStringLiteral("Please enter a name for the new copyrights section to add"), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 16);
    Label1->adjustSize();
    EditName = new QLineEdit(Panel2);
    EditName->setObjectName(QStringLiteral("EditName"));
    EditName->setGeometry(8, 32, 345, 21);

    connect(SpeedButtonOk, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonOkClick(); }); });
    connect(SpeedButtonCancel, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonCancelClick(); }); });
    connect(EditName, &QLineEdit::textChanged, this, [this] { guarded([this] { EditNameChange(); }); });

    // The edit box is the only control that takes the focus, so every key comes to it first: the
    // dialog looks at each one there before the box does.
    setKeyBox(EditName);
    setOkButton(SpeedButtonOk);
    SpeedButtonOk->setEnabled(false);
}

void TFormName::showEvent(QShowEvent *event)
{
    // Every use asks afresh: no name is offered that the user did not type this time.
    EditName->clear();
    KeyedDialog::showEvent(event);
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
    if (SpeedButtonOk->isEnabled())
        done(kOk);
}

void TFormName::SpeedButtonCancelClick()
{
    done(kCancel);
}

} // namespace korvel
