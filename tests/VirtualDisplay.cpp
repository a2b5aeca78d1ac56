#include "VirtualDisplay.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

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

QString VirtualDisplay::waitForWindow(const QString &namePattern) const
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        const QStringList found =
            xdotool({"search", "--onlyvisible", "--name", namePattern}).split('\n', Qt::SkipEmptyParts);
        if (!found.isEmpty()) {
            QThread::msleep(300); // a window just mapped may not take input yet
            return found.last();
        }
        QThread::msleep(100);
    }
    return {};
}

bool VirtualDisplay::waitForName(const QString &window, const QString &name) const
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        if (windowName(window) == name)
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool VirtualDisplay::waitUntilGone(const QString &namePattern) const
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        if (xdotool({"search", "--onlyvisible", "--name", namePattern}).isEmpty())
            return true;
        QThread::msleep(50);
    }
    return false;
}

void VirtualDisplay::click(const QString &window, const QPoint &at) const
{
    xdotool({"windowfocus", "--sync", window});
    xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y())});
    xdotool({"click", "1"});
    QThread::msleep(200);
}

} // namespace testsupport
