#include "VirtualDisplay.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

#include <cstdlib>

namespace testsupport {

QString VirtualDisplay::start(bool &missing)
{
    missing = false;
    if (!m_display.isEmpty())
        return {};
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    m_xdotool = QStandardPaths::findExecutable("xdotool");
    missing = xvfb.isEmpty() || m_xdotool.isEmpty();
    if (missing)
        return QStringLiteral("Xvfb and xdotool are needed (tools/install-deps.sh --tests installs them)");
    // Xvfb chooses a free display itself and writes its number once it takes connections, so that
    // two test runs side by side never share a server; it never resets, so that a program started
    // just as the last one ended is not refused.
    m_server.start(xvfb, {"-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!m_server.waitForStarted(10000)) {
        missing = true;
        return QStringLiteral("Xvfb does not start");
    }
    QByteArray number;
    QElapsedTimer waited;
    waited.start();
    while (!number.endsWith('\n') && waited.elapsed() < 15000 && m_server.state() == QProcess::Running) {
        m_server.waitForReadyRead(100);
        number += m_server.readAllStandardOutput();
    }
    if (!number.endsWith('\n'))
        return QStringLiteral("Xvfb found no free display");
    m_display = ':' + QString::fromLatin1(number.trimmed());
    // A keyboard with "©" on it (AltGr+C): xdotool types a character the keyboard lacks by mapping it
    // to a spare key for a moment, and a program that reads the key after the mapping is undone sees
    // nothing. Without setxkbmap the characters are typed that way still.
    const QString setxkbmap = QStandardPaths::findExecutable("setxkbmap");
    if (!setxkbmap.isEmpty()) {
        QProcess keyboard;
        keyboard.setProcessEnvironment(environment());
        keyboard.start(setxkbmap, {"-layout", "us", "-variant", "altgr-intl"});
        keyboard.waitForFinished(10000);
    }
    return {};
}

void VirtualDisplay::stop()
{
    if (m_server.state() == QProcess::Running) {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
}

QProcessEnvironment VirtualDisplay::environment(QProcessEnvironment base) const
{
    base.insert("DISPLAY", m_display);
    base.insert("QT_QPA_PLATFORM", "xcb");
    return base;
}

QString VirtualDisplay::xdotool(const QStringList &args) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(m_xdotool, args);
    process.waitForFinished(20000);
    QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    while (out.endsWith('\n'))
        out.chop(1);
    return out;
}

QString VirtualDisplay::windowName(const QString &window) const
{
    return xdotool({"getwindowname", window});
}

QStringList VirtualDisplay::visibleWindows(const QString &namePattern) const
{
    return xdotool({"search", "--onlyvisible", "--name", namePattern}).split('\n', Qt::SkipEmptyParts);
}

QString VirtualDisplay::waitForWindow(const QString &namePattern, const QStringList &others) const
{
    QString found;
    waitUntil([&] {
        for (const QString &window : visibleWindows(namePattern)) {
            if (!others.contains(window))
                found = window;
        }
        return !found.isEmpty();
    });
    return found;
}

QString VirtualDisplay::waitForDialog(const QString &namePattern, const QStringList &others) const
{
    const QString dialog = waitForWindow(namePattern, others);
    if (dialog.isEmpty())
        return {};
    if (!waitUntil([&] { return xdotool({"getwindowfocus", "-f"}) == dialog; })) {
        qWarning("the window %s (\"%s\") showed but never took the keyboard focus", qPrintable(dialog),
            qPrintable(windowName(dialog)));
        return {};
    }
    return dialog;
}

bool VirtualDisplay::waitForName(const QString &window, const QString &name) const
{
    return waitUntil([&] { return windowName(window) == name; });
}

QString VirtualDisplay::expectName(const QString &window, const QString &name) const
{
    if (waitForName(window, name))
        return {};
    return QStringLiteral("the window %1 never came to bear the name \"%2\"; it bears \"%3\"")
        .arg(window, name, windowName(window));
}

bool VirtualDisplay::waitUntilGone(const QString &namePattern) const
{
    return waitUntil([&] { return visibleWindows(namePattern).isEmpty(); });
}

QString VirtualDisplay::focus(const QString &window) const
{
    // Without a window manager nobody moves the focus to a window its program did not activate
    // itself, and a key pressed elsewhere is lost. A window under a modal dialog of its program
    // passes the focus on to the dialog, so a test that addresses it mostly fails here at once.
    const auto focused = [&] { return xdotool({"getwindowfocus", "-f"}) == window; };
    if (!waitUntil([&] {
            if (focused())
                return true;
            xdotool({"windowfocus", "--sync", window});
            return focused();
        }))
        return QStringLiteral("the window %1 (\"%2\") never held the keyboard focus").arg(window, windowName(window));
    return {};
}

QString VirtualDisplay::key(const QString &window, const QString &keys) const
{
    if (QString problem = focus(window); !problem.isEmpty())
        return problem + " for " + keys;
    xdotool({"key", "--clearmodifiers", keys});
    return {};
}

QString VirtualDisplay::type(const QString &window, const QString &text) const
{
    if (QString problem = focus(window); !problem.isEmpty())
        return problem + " to type \"" + text + '"';
    xdotool({"type", "--delay", "20", text});
    return {};
}

QString VirtualDisplay::click(const QString &window, const QPoint &at)
{
    // Presses pair within one program only, and another program's windows may bear the same
    // numbers: the last press is known by its program and window.
    const QString pressWindow = xdotool({"getwindowpid", window}) + ':' + window;
    if (pressWindow == m_lastPressWindow && std::abs(at.x() - m_lastPress.x()) <= kDoubleClickDistance
        && std::abs(at.y() - m_lastPress.y()) <= kDoubleClickDistance)
        return QStringLiteral("a click at (%1, %2) of %3 would pair with the last one into a double click")
            .arg(at.x())
            .arg(at.y())
            .arg(window);
    if (QString problem = focus(window); !problem.isEmpty())
        return problem + " for a click";
    xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y())});
    xdotool({"click", "1"});
    m_lastPressWindow = pressWindow;
    m_lastPress = at;
    return {};
}

bool waitUntil(const std::function<bool()> &state, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!state()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20); // the polling's pace only: the state, not the time, ends the wait
    }
    return true;
}

} // namespace testsupport
