/*
 * Hands error messages to one reporter shared by the whole process, or to a built-in fallback
 * while none is set. The reporter is looked up at each message, so setting an empty function
 * brings the fallback back.
 */
#include "ErrorGuard.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>

namespace korvel {

namespace {

std::function<void(const std::string &)> &reporter()
{
    static std::function<void(const std::string &)> current;
    return current;
}

void showErrorBox(const std::string &message)
{
    // Messages may carry paths, which are the file system's bytes.
    const QString text = QFile::decodeName(QByteArray::fromStdString(message));
    // Message boxes need a QApplication; with a plain QCoreApplication, or none, the text goes to
    // standard error.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    // An executable named "korvel.v4.bin" gives the title "korvel".
    const QString title = QFileInfo(QCoreApplication::applicationFilePath()).fileName().section(u'.', 0, 0);
    QMessageBox::critical(QApplication::activeWindow(), title, text);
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
