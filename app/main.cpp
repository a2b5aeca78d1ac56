// KoRvel: the desktop program.

#include "app/Globals.h"
#include "forms/FrmMain.h"
#include "platform/widgets/Application.h"

#include <memory>

int main(int, char *argv[])
{
    korvel::Application application(argv[0]);
    // The configuration file's place is fixed before any window exists.
    (void)korvel::IniFileName();

    auto FormMain = std::make_unique<korvel::TFormMain>();
    FormMain->show();
    const int result = application.exec();

    // The forms go in the reverse order of their creation; the main window saves its settings last.
    FormMain.reset();
    return result;
}
