#include "FormClaviaParams.h"

#include "gui/widgets/BevelPanel.h"
#include "gui/widgets/DialogSetup.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/FileDialog.h"
#include "gui/widgets/Pictures.h"
#include "gui/widgets/Screen.h"
#include "gui/widgets/SpeedButton.h"
#include "gui/widgets/TextConversion.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

namespace korvel {

namespace {

constexpr int kClientWidth = 458;
constexpr int kClientHeight = 105;
constexpr int kBarHeight = 27;

SpeedButton *addButton(
    QWidget *parent, const char *name, const QRect &geometry, const char *caption, int margin, const QIcon &icon)
{
    return SpeedButton::create(parent, name, geometry, caption, "", icon, margin);
}

} // namespace

TFormClaviaParams::TFormClaviaParams(QWidget *parent)
    : KeyedDialog(parent)
{
    setUpDialog(this, "FormClaviaParams", "Modular editor settings", {kClientWidth, kClientHeight}, DialogSize::Fixed);
    buildComponents();
}

void TFormClaviaParams::buildComponents()
{
    Panel1 = addButtonBar(this);
    Panel1->setGeometry(0, 0, kClientWidth, kBarHeight);
    SpeedButtonOk =
        addButton(Panel1, "SpeedButtonOk", {1, 1, 96, 25}, "&Ok", 4, stylePicture(QStyle::SP_DialogOkButton));
    SpeedButtonCancel = addButton(
        Panel1, "SpeedButtonCancel", {97, 1, 96, 25}, "&Cancel", 4, stylePicture(QStyle::SP_DialogCancelButton));
    SpeedButton1 =
        addButton(Panel1, "SpeedButton1", {193, 1, 89, 25}, "&Browse ...", -1, stylePicture(QStyle::SP_DirOpenIcon));

    Panel2 = new BevelPanel(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setBevelOuter(BevelPanel::Bevel::Lowered);
    Panel2->setGeometry(0, kBarHeight, kClientWidth, kClientHeight - kBarHeight);
    Label1 = new QLabel(QStringLiteral("Location of Nord Modular Editor"), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 16);
    Label1->adjustSize();
    EditExeName = new QLineEdit(Panel2);
    EditExeName->setObjectName(QStringLiteral("EditExeName"));
    EditExeName->setGeometry(8, 32, 441, 21);

    connect(SpeedButtonOk, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonOkClick(); }); });
    connect(SpeedButtonCancel, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonCancelClick(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton1Click(); }); });
    connect(EditExeName, &QLineEdit::textChanged, this, [this] { guarded([this] { EditExeNameChange(); }); });

    // The edit box is the only control that takes the focus, so every key comes to it first: the
    // dialog looks at each one there before the box does.
    setKeyBox(EditExeName);
}

void TFormClaviaParams::SetExeName(const std::string &Value)
{
    if (Value == FExeName)
        return;
    FExeName = Value;
    EditExeName->setText(fromPath(FExeName));
}

void TFormClaviaParams::EditExeNameChange()
{
    // A typed path is what OK hands back. The box shows a path whose bytes are no valid text with
    // stand-in characters; as long as it shows the same path, the path keeps its own bytes.
    if (EditExeName->text() != fromPath(FExeName))
        FExeName = toPath(EditExeName->text());
}

void TFormClaviaParams::SpeedButtonOkClick()
{
    done(kOk);
}

void TFormClaviaParams::SpeedButtonCancelClick()
{
    done(kCancel);
}

void TFormClaviaParams::SpeedButton1Click()
{
    const std::optional<QString> chosen = FileDialog::getOpenFileName(this, QStringLiteral("Select modular editor"),
        fromPath(FExeName), {QStringLiteral("exe files (*.exe)"), QStringLiteral("All files (*)")});
    if (chosen)
        SetExeName(toPath(*chosen));
}

} // namespace korvel
