#pragma once

#include "WindowTestFolder.h"

#include "core/io/TextFile.h"
#include "gui/FormMain.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QPlainTextEdit;
class QToolButton;

namespace korvel {
class FileListBox;
}

namespace testsupport {

// What the main window's tests share: a fresh folder of their own (WindowTestFolder) and a window
// shown on it, and the ways a user reaches the window's controls. A test class derives from it, calls
// setUpFolder() and openWindow() from init() and tearDown() from cleanup().
class MainWindowFixture {
protected:
    // A new folder, the current directory: m_folder and m_path.
    void setUpFolder();
    // A new window, shown and exposed; it browses `folder` when one is given.
    void openWindow(const QString &folder = {});
    // The window goes first (it waits for a batch still going), then the folder.
    void tearDown();

    // A path below the test's folder.
    QString file(const QString &name) const { return m_path + QLatin1Char('/') + name; }

    korvel::FileListBox *fileList() const;
    QPlainTextEdit *notesBox() const;
    QToolButton *stampButton() const;
    QToolButton *saveButton() const;
    // The notes box's lines, as a save would write them.
    korvel::LineList notesLines() const;

    // A listed file's data in the list's model (its mark, its tooltip…); invalid when it is not listed.
    QVariant rowData(const QString &name, int role) const;
    // The names the file list shows, in their order.
    QStringList listed() const;

    // Clicks a file of the list as the user does; the test fails when the list does not hold it.
    void clickFile(const QString &name, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Makes the window the active one, as a user's click on it does.
    void activate();

    std::unique_ptr<WindowTestFolder> m_folder;
    QString m_path;
    std::unique_ptr<korvel::TFormMain> m_form;
};

} // namespace testsupport
