#pragma once

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace testsupport {

// An X server of a test's own (Xvfb) on a free display, and xdotool to drive the real programs
// shown on it as a user would.
//
// A program on the display answers in its own time, so nothing here waits for a fixed time: each
// wait polls for a state until it comes and gives up only after kStateTimeoutMs, a bound for a
// failure and never a pace. Each action first waits for the state it needs (the window it goes to
// holds the keyboard focus; a press cannot pair with the last one into a double click) and returns
// an empty string once done, or else which state never came, having done nothing; wrap it in
// KORVEL_ACT.
class VirtualDisplay final {
public:
    // How long a state may take to come before a wait fails: far more than a loaded machine needs.
    static constexpr int kStateTimeoutMs = 20000;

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
    // The visible windows whose names match the pattern, in xdotool's order.
    QStringList visibleWindows(const QString &namePattern) const;

    // The last visible window whose name matches the pattern and which is none of `others` (a
    // window that the same pattern found before, say); empty when none came.
    QString waitForWindow(const QString &namePattern, const QStringList &others = {}) const;
    // Like waitForWindow, for a dialog or message box, which its program gives the keyboard focus as
    // it opens: only once it holds the focus, so that no later activation of the window under it can
    // take a key meant for it. Empty when it never came, with a warning when it showed unfocused.
    QString waitForDialog(const QString &namePattern, const QStringList &others = {}) const;
    // Whether the window came to bear that name.
    bool waitForName(const QString &window, const QString &name) const;
    // Empty once the window bears that name; else the name that never came and the one it bears.
    [[nodiscard]] QString expectName(const QString &window, const QString &name) const;
    // Whether every visible window matching the pattern went.
    bool waitUntilGone(const QString &namePattern) const;

    // Gives the window the keyboard focus, as a click on its frame would, and waits until it holds it.
    [[nodiscard]] QString focus(const QString &window) const;
    // Keys (xdotool's names, "alt+v") pressed in the window, once it holds the focus.
    [[nodiscard]] QString key(const QString &window, const QString &keys) const;
    // Text typed into the window's focused control, once the window holds the focus.
    [[nodiscard]] QString type(const QString &window, const QString &text) const;
    // A left click at a point of the window, in window coordinates, once the window holds the focus.
    // Two presses close together at one spot are one double click to the program, however long the
    // test meant between them, so a click within kDoubleClickDistance of the last press in the same
    // window is refused: the test clicks a control at another of its points the second time.
    [[nodiscard]] QString click(const QString &window, const QPoint &at);

    // How near two presses count as one spot, with room to spare over Qt's own 5 pixels.
    static constexpr int kDoubleClickDistance = 10;

private:
    QString m_xdotool;
    QString m_display;
    QProcess m_server;
    QString m_lastPressWindow; // the program and the window of the last press
    QPoint m_lastPress;
};

// Polls `state` until it holds or `timeoutMs` passed, handling the test's own events meanwhile.
bool waitUntil(const std::function<bool()> &state, int timeoutMs = VirtualDisplay::kStateTimeoutMs);

} // namespace testsupport

// Fails the test with the state an action of VirtualDisplay waited for in vain.
#define KORVEL_ACT(action)                                                                                             \
    do {                                                                                                               \
        const QString korvelActProblem = (action);                                                                     \
        QVERIFY2(korvelActProblem.isEmpty(), qPrintable(korvelActProblem));                                            \
    } while (false)
