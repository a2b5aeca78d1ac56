#pragma once

#include <QWidget>
#include <QWindow>

namespace testsupport {

// A window's caption as the window system shows it: Qt's "[*]" turned into "*" while the window holds
// unsaved work and dropped otherwise.
inline QString shownCaption(const QWidget *window)
{
    return window->windowHandle() ? window->windowHandle()->title() : window->windowTitle();
}

} // namespace testsupport
