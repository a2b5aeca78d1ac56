// KoRvel: the desktop program.

#include "app/Globals.h"
#include "app/StartRequest.h"
#include "forms/FrmAbout.h"
#include "forms/FrmClaPm.h"
#include "forms/FrmCprt.h"
#include "forms/FrmMain.h"
#include "forms/FrmName.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/ErrorGuard.h"
#include "platform/widgets/FolderPath.h"

#include <memory>
#include <string>
#include <utility>

int main(int argc, char *argv[])
{
    korvel::Application application(argv[0]);
    // The window system matches the window to the desktop entry of this id, and so to its icon.
    korvel::Application::setDesktopFileName(QStringLiteral(KORVEL_APP_ID));
    // The patch to open, made absolute now: the browser changes the current directory.
    korvel::StartRequest request = korvel::startRequest({argv + 1, argv + argc});
    if (!request.patch.empty()) {
        const std::string given = std::exchange(request.patch, {});
        korvel::guarded([&] { request.patch = korvel::absoluteFolder(given); });
    }
    // The configuration file's place is fixed before any window exists.
    (void)korvel::IniFileName();
    // The About window's strings come from this executable's own version block, read once.
    korvel::ReadVersionInfo();

    // The forms, created hidden in this order; the main window first, so that it is the main window.
    auto FormMain = std::make_unique<korvel::TFormMain>();
    auto FormAbout = std::make_unique<korvel::TFormAbout>();
    korvel::FormAbout = FormAbout.get();
    auto FormClaviaParams = std::make_unique<korvel::TFormClaviaParams>();
    korvel::FormClaviaParams = FormClaviaParams.get();
    auto FormName = std::make_unique<korvel::TFormName>();
    korvel::FormName = FormName.get();

    FormMain->show();
    if (!request.error.empty())
        korvel::reportError(request.error);
    else if (!request.patch.empty())
        korvel::guarded([&] { FormMain->OpenPatch(request.patch); });
    const int result = application.exec();

    // The forms go in the reverse order of their creation; the main window saves its settings last.
    // The messages dialog, made when the main window was first shown, goes first and saves the library.
    delete korvel::FormCopyright;
    korvel::FormCopyright = nullptr;
    korvel::FormName = nullptr;
    FormName.reset();
    korvel::FormClaviaParams = nullptr;
    FormClaviaParams.reset();
    korvel::FormAbout = nullptr;
    FormAbout.reset();
    FormMain.reset();
    return result;
}
