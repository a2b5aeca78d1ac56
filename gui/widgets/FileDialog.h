#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace korvel {

// The file-open and file-save dialogs, answerable by tests in place of a user.
class FileDialog final {
public:
    // What a dialog was asked to show.
    struct Request {
        QString title;
        QString fileName;
        QStringList filters;
    };

    // Asks for a file, starting at `fileName` (its folder and name), with the filters in their order
    // (such as "exe files (*.exe)"), the first one chosen. The chosen file need not exist. Returns its
    // full path, or nothing when the user cancels.
    static std::optional<QString> getOpenFileName(
        QWidget *parent, const QString &title, const QString &fileName, const QStringList &filters);
    // Asks for a file to write, as above; a file that exists is written over only once the user has
    // agreed to that in the dialog.
    static std::optional<QString> getSaveFileName(
        QWidget *parent, const QString &title, const QString &fileName, const QStringList &filters);

    // For tests: the next dialog is not shown and answers with this file, or as cancelled.
    static void setNextFileName(const QString &fileName);
    static void setNextCancel();
    // For tests: what the last dialog was asked.
    static Request lastRequest();
};

} // namespace korvel
