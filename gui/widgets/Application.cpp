#include "Application.h"

#include "ErrorGuard.h"
#include "Pictures.h"

namespace korvel {

namespace {

// QApplication keeps these for its whole life.
int g_argc = 1;
char *g_argv[2] = {nullptr, nullptr};

int &programArguments(char *programPath)
{
    g_argv[0] = programPath;
    return g_argc;
}

} // namespace

Application::Application(char *programPath)
    : QApplication(programArguments(programPath), g_argv)
{
    // Every window and message box shows KoRvel's own icon unless it has one of its own.
    setWindowIcon(programIcon());
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    bool handled = false;
    guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace korvel
