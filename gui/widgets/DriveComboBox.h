#pragma once

#include <QComboBox>
#include <QPointer>

#include <string>
#include <vector>

namespace korvel {

class DirectoryListBox;

// The drive box: the places a user starts browsing from. The home folder comes first, then the root,
// then the volumes mounted where removable media and other disks go (under /media, /run/media and
// /mnt). It shows the drive that holds the folder list's folder; choosing another enters that drive
// through the folder list, and when that fails (or the file list keeps its choice) the box goes back.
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
    // The places offered, in their order.
    const std::vector<std::string> &drives() const { return m_drives; }

    // The places offered for a home folder and the mount points of real file systems: the home
    // folder, the root, then the mount points under /media, /run/media and /mnt in name order.
    static std::vector<std::string> browsableDrives(
        const std::string &home, const std::vector<std::string> &mountPoints);

    // Of the mount points, the longest that holds the folder ("/" when none does).
    static std::string driveOf(const std::string &folder, const std::vector<std::string> &mountPoints);

    // Looks for drives mounted or removed since the box was last opened.
    void showPopup() override;

protected:
    // Shows the whole place as a tooltip when the box cuts it short.
    bool event(QEvent *event) override;

private:
    void readDrives();
    void chosen(int index);

    QPointer<DirectoryListBox> m_dirList;
    std::vector<std::string> m_drives;
    std::string m_drive;
};

} // namespace korvel
