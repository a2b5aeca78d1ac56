#include "ErrorGuard.h"

#include "MessageBoxes.h"
#include "TextConversion.h"
#include "core/io/InOutError.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace korvel {

namespace {

std::function<void(const std::string &)> &reporter()
{
    // A local static is made on first use, so it is ready even for calls made while other static
    // objects are being initialised.
    static std::function<void(const std::string &)> current;
    return current;
}

void showErrorBox(const std::string &message)
{
    // Messages may carry paths, which are the file system's bytes.
    const QString text = shownMessage(message);
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    // The box stands on the window it is about: the active one, or else the main window. Told before
    // the main window shows (at start-up), it waits until the window is up, so that it is not left
    // in the middle of the screen.
    QWidget *owner = QApplication::activeWindow();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!owner && qobject_cast<QMainWindow *>(window))
            owner = window;
    }
    if (owner && !owner->isVisible()) {
        QTimer::singleShot(
            0, owner, [text, owner] { messageBox(QMessageBox::Critical, text, QMessageBox::Ok, owner)->exec(); });
        return;
    }
    messageBox(QMessageBox::Critical, text, QMessageBox::Ok, owner)->exec();
}

} // namespace

void setErrorReporter(std::function<void(const std::string &message)> newReporter)
{
    reporter() = std::move(newReporter);
}

void reportError(const std::string &message)
{
    if (reporter())
        reporter()(message);
    else
        showErrorBox(message);
}

} // namespace korvel
