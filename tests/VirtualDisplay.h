#pragma once

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// An X server of a test's own (Xvfb) on a free display, and xdotool to drive the real programs
// shown on it as a user would.
class VirtualDisplay final {
public:
    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;
    ~VirtualDisplay() { stop(); }

    // Starts the server, unless it runs already. Empty when it runs; else why not, with `missing` set when Xvfb or
    // xdotool is not installed (a test skips then) rather than failing to start.
    QString start(bool &missing);
    void stop();

    // An environment for a program shown on this display.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    // xdotool's output, without its final line ends.
    QString xdotool(const QStringList &args) const;
    QString windowName(const QString &window) const;
    // The last visible window whose name matches the pattern, waiting up to 20 s; empty when none.
    QString waitForWindow(const QString &namePattern) const;
    // Waits up to 10 s for the window to bear that name.
    bool waitForName(const QString &window, const QString &name) const;
    // Waits up to 10 s for no visible window to match the pattern.
    bool waitUntilGone(const QString &namePattern) const;
    // A left click at a point of the window, in window coordinates.
    void click(const QString &window, const QPoint &at) const;

private:
    QString m_xdotool;
    QString m_display;
    QProcess m_server;
};

} // namespace testsupport
