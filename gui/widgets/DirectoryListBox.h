#pragma once

#include <QListWidget>
#include <QPointer>

#include <string>
#include <vector>

namespace korvel {

class DriveComboBox;
class FileListBox;
class ListRowDelegate;

// The folder list: the current folder's ancestors from the root down, each indented one step more,
// the current folder with an open folder, then its sub-folders (dot-folders hidden). A double click
// or Enter on an item enters that folder.
//
// Entering a folder makes it the current directory, then points the linked file list at it (which
// refreshes the list and its file name box), then tells the linked drive box, and only then says
// changed(). A folder that cannot be entered raises an error naming it before anything changes; from
// a user's action the error is reported. A user's choice of another folder first asks the linked file
// list whether its choice may change.
class DirectoryListBox final : public QListWidget {
    Q_OBJECT

public:
    explicit DirectoryListBox(QWidget *parent = nullptr);

    // The folder shown: absolute, normalised, without a "/" at the end except for the root.
    std::string directory() const { return m_directory; }
    // Enters the folder; a relative path counts from the current directory. Does nothing for an
    // empty path or the folder already shown.
    void setDirectory(const std::string &folder);
    // The user's choice of a folder: enters it once the linked file list agrees to leave its choice.
    // False when the list refused; errors are raised as setDirectory's.
    bool chooseDirectory(const std::string &folder);

    // Links the file list, pointing it at this folder when it shows another.
    void setFileList(FileListBox *list);
    FileListBox *fileList() const;
    // Links the drive box, which then shows the drive of this folder.
    void setDriveBox(DriveComboBox *box);
    DriveComboBox *driveBox() const;

    // The designed row height; rows never get lower than the font needs.
    void setItemHeight(int height);
    int itemHeight() const;

signals:
    // A folder was entered.
    void changed();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showFolder(const std::string &folder, const std::vector<std::string> &subFolders);
    void enterItem(const QListWidgetItem *item);

    ListRowDelegate *m_delegate;
    QPointer<FileListBox> m_fileList;
    QPointer<DriveComboBox> m_driveBox;
    std::string m_directory;
};

} // namespace korvel
