/*
 * Open and save requests both go through askForFile(), which records the request and then returns
 * an answer set beforehand or runs a modal QFileDialog, with the waiting answer and the last
 * request shared file-wide by both.
 */
#include "FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace korvel {

namespace {

// The answer waiting for the next dialog: a file, or an empty optional for a cancel.
std::optional<std::optional<QString>> g_nextAnswer;
FileDialog::Request g_lastRequest;

std::optional<QString> askForFile(QWidget *parent, const QString &title, const QString &fileName,
    const QStringList &filters, QFileDialog::AcceptMode mode)
{
    g_lastRequest = {title, fileName, filters};
    if (g_nextAnswer) {
        // The answer is copied out before the reset, so it serves one request and the next one
        // shows a dialog again.
        std::optional<QString> answer = *g_nextAnswer;
        g_nextAnswer.reset();
        return answer;
    }

    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(mode);
    // AnyFile accepts a name that does not exist yet, for opening as well as for saving.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    if (!fileName.isEmpty()) {
        const QFileInfo start(fileName);
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
}

} // namespace

std::optional<QString> FileDialog::getOpenFileName(
    QWidget *parent, const QString &title, const QString &fileName, const QStringList &filters)
{
    return askForFile(parent, title, fileName, filters, QFileDialog::AcceptOpen);
}

std::optional<QString> FileDialog::getSaveFileName(
    QWidget *parent, const QString &title, const QString &fileName, const QStringList &filters)
{
    return askForFile(parent, title, fileName, filters, QFileDialog::AcceptSave);
}

void FileDialog::setNextFileName(const QString &fileName)
{
    g_nextAnswer = std::optional<QString>(fileName);
}

void FileDialog::setNextCancel()
{
    // A filled outer optional around an empty inner one means cancel; assigning std::nullopt would
    // mean that no answer waits, and the dialog would be shown.
    g_nextAnswer = std::optional<QString>();
}

FileDialog::Request FileDialog::lastRequest()
{
    return g_lastRequest;
}

} // namespace korvel
