/*
 * Passes failure messages to the reporter that is set, or to an error box when there is none.
 */
#include "ErrorGuard.h"

#include "MessageBoxes.h"
#include "core/io/InOutError.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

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
    const QString text = QFile::decodeName(QByteArray::fromStdString(message));
    // A message box needs a QApplication; with none, or only a QCoreApplication, the message goes
    // to stderr.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    messageBox(QMessageBox::Critical, text, QMessageBox::Ok, QApplication::activeWindow())->exec();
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
