#pragma once

#include <QComboBox>
#include <QPointer>

#include <string>
#include <vector>

namespace korvel {

class DirectoryListBox;

// The drive box. A drive is a mounted volume: the root and the mount points of real file systems.
// It shows the drive that holds the folder list's folder; choosing another enters that drive's root
// through the folder list, and when that fails the error is reported and the box goes back.
class DriveComboBox final : public QComboBox {
    Q_OBJECT

public:
    explicit DriveComboBox(QWidget *parent = nullptr);

    // Links the folder list both ways: the list tells this box of every folder it enters.
    void setDirList(DirectoryListBox *list);
    DirectoryListBox *dirList() const;

    // Shows the drive that holds the folder.
    void setDriveFor(const std::string &folder);
    // The mount point of the drive shown.
    std::string drive() const { return m_drive; }
    // The mount points offered, the root first.
    const std::vector<std::string> &drives() const { return m_drives; }

    // Of the mount points, the longest that holds the folder ("/" when none does).
    static std::string driveOf(const std::string &folder, const std::vector<std::string> &mountPoints);

    // Looks for drives mounted or removed since the box was last opened.
    void showPopup() override;

private:
    void readDrives();
    void chosen(int index);

    QPointer<DirectoryListBox> m_dirList;
    std::vector<std::string> m_drives;
    std::string m_drive;
};

} // namespace korvel
