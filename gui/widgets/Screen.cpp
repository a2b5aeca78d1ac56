/*
 * Gives the primary display's size, or the test size while that is not empty; with no display it
 * answers 640 by 480.
 */
#include "Screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace korvel {

namespace {
QSize g_testScreen;
}

QSize screenSize()
{
    if (!g_testScreen.isEmpty())
        return g_testScreen;
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(640, 480);
}

void setScreenSizeForTesting(const QSize &size)
{
    g_testScreen = size;
}

} // namespace korvel
