// KoRvel: the desktop program.

#include "core/config/ConfigFile.h"
#include "core/files/FolderPath.h"
#include "core/files/StartRequest.h"
#include "gui/FormAbout.h"
#include "gui/FormMain.h"
#include "gui/widgets/Application.h"
#include "gui/widgets/ErrorGuard.h"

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

    // The main window owns its dialogs; when it goes at the end of the run, the messages dialog goes
    // first and saves the library, then the window saves its settings.
    korvel::TFormMain window;
    window.show();
    if (!request.error.empty())
        korvel::reportError(request.error);
    else if (!request.patch.empty())
        korvel::guarded([&] { window.OpenPatch(request.patch); });
    return application.exec();
}
