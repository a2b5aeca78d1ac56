/*
 * Turns each answer of EditorHandOff into a message box, a menu bar notice or the Options dialog.
 * Both found() and start() pass failures to notStarted(), which shows the answer's sentence and
 * then runs selectEditor(). The path is read through m_modularExe at every call, so one accepted
 * in Options counts from the next check on.
 */
#include "EditorLauncher.h"

#include "core/session/EditorHandOff.h"
#include "gui/FormClaviaParams.h"
#include "gui/MainMenu.h"
#include "gui/widgets/MessageBoxes.h"

#include <QMessageBox>

namespace korvel {

namespace {

// How long the notice that Wine is starting the editor stays in the menu bar.
constexpr int kWineNoticeMs = 10000;

} // namespace

EditorLauncher::EditorLauncher(QWidget *window, std::string &modularExe, MainMenu &menu)
    : m_window(window)
    , m_modularExe(&modularExe)
    , m_menu(&menu)
{
}

TFormClaviaParams *EditorLauncher::dialog()
{
    // Made on first use; the QPointer goes null if the dialog is deleted, and a new one is then
    // made.
    if (!m_dialog)
        m_dialog = new TFormClaviaParams(m_window);
    return m_dialog;
}

bool EditorLauncher::found()
{
    const EditorHandOff check = EditorHandOff::check(*m_modularExe);
    if (check.started())
        return true;
    notStarted(check);
    // Options has closed by now and may have changed the path; a second failure shows no further
    // box.
    return EditorHandOff::check(*m_modularExe).started();
}

void EditorLauncher::start(int slot, const std::string &patch)
{
    const EditorHandOff handOff = EditorHandOff::start(*m_modularExe, slot, patch);
    switch (handOff.outcome()) {
    case EditorHandOff::Outcome::Started: break;
    case EditorHandOff::Outcome::StartedThroughWine:
        // Wine takes a while before the editor's window shows: the window says that it is coming.
        m_menu->showNotice(QString::fromUtf8(EditorHandOff::kWineNotice), kWineNoticeMs);
        break;
    // Kept out of the default case, which would open Options.
    case EditorHandOff::Outcome::WineMissing: {
        const auto box =
            messageBox(QMessageBox::Information, QString::fromStdString(handOff.sentence()), QMessageBox::Ok, m_window);
        box->setObjectName(QStringLiteral("WineMissing"));
        box->exec();
        break;
    }
    // A path chosen now serves the next call: this patch is not sent again.
    default: notStarted(handOff); break;
    }
}

void EditorLauncher::notStarted(const EditorHandOff &handOff)
{
    const auto box =
        messageBox(QMessageBox::Information, QString::fromStdString(handOff.sentence()), QMessageBox::Ok, m_window);
    box->setObjectName(QStringLiteral("EditorNotStarted"));
    box->exec();
    selectEditor();
}

void EditorLauncher::selectEditor()
{
    TFormClaviaParams *options = dialog();
    // The reused dialog may still hold a path typed before a Cancel.
    options->SetExeName(*m_modularExe);
    if (options->exec() == TFormClaviaParams::kOk)
        *m_modularExe = options->ExeName();
}

} // namespace korvel
