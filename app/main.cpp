// KoRvel: the desktop program.

#include "core/config/ConfigFile.h"
#include "gui/FormAbout.h"
#include "gui/FormMain.h"
#include "gui/widgets/Application.h"

int main(int, char *argv[])
{
    korvel::Application application(argv[0]);
    // The configuration file's place is fixed before any window exists.
    (void)korvel::IniFileName();
    // The About window's strings come from this executable's own version block, read once.
    korvel::ReadVersionInfo();

    // The main window owns its dialogs; when it goes at the end of the run, the messages dialog goes
    // first and saves the library, then the window saves its settings.
    korvel::TFormMain window;
    window.show();
    return application.exec();
}
