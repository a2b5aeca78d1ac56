#include "FormClaviaParams.h"

#include "core/editor/Starter.h"
#include "gui/widgets/DialogLayout.h"
#include "gui/widgets/DialogSetup.h"
#include "gui/widgets/ErrorGuard.h"
#include "gui/widgets/FileDialog.h"
#include "gui/widgets/MessageBoxes.h"
#include "gui/widgets/Pictures.h"
#include "gui/widgets/SpeedButton.h"
#include "gui/widgets/TextConversion.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>

namespace korvel {

namespace {

// The designed client size: the dialog is never smaller.
constexpr QSize kClientSize(458, 105);

} // namespace

TFormClaviaParams::TFormClaviaParams(QWidget *parent)
    : KeyedDialog(parent)
{
    setUpDialog(this, "FormClaviaParams", "Modular editor settings");
    buildComponents();
}

void TFormClaviaParams::buildComponents()
{
    DialogLayout layout(this, kClientSize, DialogSize::Fixed);
    Panel1 = layout.bar();
    SpeedButtonOk = layout.addButton("SpeedButtonOk", "&Ok", "", picture(Picture::Ok), 96, 4);
    SpeedButtonCancel = layout.addButton("SpeedButtonCancel", "&Cancel", "", picture(Picture::Cancel), 96, 4);
    SpeedButton1 = layout.addButton("SpeedButton1", "&Browse ...", "", picture(Picture::OpenFolder), 89, -1);
    Panel2 = layout.panel();
    EditExeName = new QLineEdit;
    EditExeName->setObjectName(QStringLiteral("EditExeName"));
    Label1 = layout.addLabelledBox("Label1", QStringLiteral("Location of Nord Modular Editor"), EditExeName);
    layout.finish();

    connect(SpeedButtonOk, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonOkClick(); }); });
    connect(SpeedButtonCancel, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButtonCancelClick(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton1Click(); }); });
    connect(EditExeName, &QLineEdit::textChanged, this, [this] { guarded([this] { EditExeNameChange(); }); });

    // The edit box takes the focus first, so every key comes to it first: the dialog looks at each
    // one there before the box does.
    setKeyBox(EditExeName);
    // From the box on to the buttons in their row.
    chainTabOrder({EditExeName, SpeedButtonOk, SpeedButtonCancel, SpeedButton1});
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
    if (acceptsOk())
        done(kOk);
}

bool TFormClaviaParams::acceptsOk()
{
    // No path is a choice (no editor); a path that finds no program is most likely a slip, and Edit
    // would fail on it later without the user knowing why.
    if (FExeName.empty() || resolveCommandLine(FExeName).found)
        return true;
    const QString question =
        QStringLiteral("No program is found at \"%1\". Keep this path for the Nord Modular Editor anyway?")
            .arg(fromPath(FExeName));
    if (askToGoOn(this, question, QStringLiteral("&Keep")))
        return true;
    EditExeName->setFocus();
    return false;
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
