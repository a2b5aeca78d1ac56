/*
 * Offers the places where browsing can start and keeps the entry shown in step with the folder
 * list. readDrives collects the mounted volumes, browsableDrives picks and orders them, and the
 * entries are filled in the order of m_drives, so that one index serves both. A folder entered in
 * the list arrives through setDriveFor; a user's choice goes through chosen to the list's
 * chooseDirectory, and comes back through setDriveFor once the folder is entered.
 */
#include "DriveComboBox.h"

#include "DirectoryListBox.h"
#include "ErrorGuard.h"
#include "Pictures.h"
#include "TextConversion.h"
#include "core/files/FolderPath.h"
#include "core/io/InOutError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QStorageInfo>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolTip>

#include <algorithm>
#include <map>
#include <set>

namespace korvel {

namespace {

// File systems that hold no user files: kernel interfaces, memory-backed scratch space, and
// read-only images mounted by package systems.
bool isPseudoFileSystem(const QByteArray &type)
{
    static const std::set<QByteArray> pseudo = {
        "autofs",
        "binfmt_misc",
        "bpf",
        "cgroup",
        "cgroup2",
        "configfs",
        "debugfs",
        "devpts",
        "devtmpfs",
        "efivarfs",
        "fusectl",
        "hugetlbfs",
        "mqueue",
        "nsfs",
        "overlay",
        "proc",
        "pstore",
        "ramfs",
        "rpc_pipefs",
        "securityfs",
        "selinuxfs",
        "squashfs",
        "sysfs",
        "tmpfs",
        "tracefs",
    };
    return pseudo.count(type) > 0;
}

bool isSystemPlace(const std::string &mountPoint)
{
    // Judges by place, which also leaves out mounts there whose type is not in the set above.
    return isInFolder(mountPoint, "/proc") || isInFolder(mountPoint, "/sys") || isInFolder(mountPoint, "/dev");
}

} // namespace

DriveComboBox::DriveComboBox(QWidget *parent)
    : QComboBox(parent)
{
    readDrives();
    try {
        setDriveFor(currentDirectory());
    } catch (const InOutError &) {
        setDriveFor("/");
    }
    // activated is emitted for a user's choice and not for setCurrentIndex, so setDriveFor does
    // not lead back into chosen.
    connect(this, &QComboBox::activated, this, &DriveComboBox::chosen);
}

void DriveComboBox::setDirList(DirectoryListBox *list)
{
    // The former list lets go of the box first; otherwise its changes of folder would still move
    // the entry shown here.
    if (m_dirList && m_dirList != list)
        m_dirList->setDriveBox(nullptr);
    m_dirList = list;
    if (list)
        list->setDriveBox(this);
}

DirectoryListBox *DriveComboBox::dirList() const
{
    return m_dirList;
}

void DriveComboBox::setDriveFor(const std::string &folder)
{
    m_drive = driveOf(folder, m_drives);
    const auto found = std::find(m_drives.begin(), m_drives.end(), m_drive);
    // A drive that is not among the entries gives -1, and the box shows no entry.
    setCurrentIndex(found == m_drives.end() ? -1 : static_cast<int>(found - m_drives.begin()));
}

std::string DriveComboBox::driveOf(const std::string &folder, const std::vector<std::string> &mountPoints)
{
    // The longest place that holds the folder wins: "/media/usb/songs" belongs to "/media/usb" and
    // not to "/". Without a match the answer is "/", whether or not it is in the list.
    std::string best = "/";
    for (const auto &mountPoint : mountPoints) {
        if (mountPoint.size() > best.size() && isInFolder(folder, mountPoint))
            best = mountPoint;
    }
    return best;
}

bool DriveComboBox::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QComboBox::event(event);
    // A place cut short by the box's width shows whole as its tooltip.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const int iconWidth = itemIcon(currentIndex()).isNull() ? 0 : iconSize().width() + 4;
    if (fontMetrics().horizontalAdvance(currentText()) + iconWidth > field.width())
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), currentText(), this);
    else
        QToolTip::hideText();
    return true;
}

void DriveComboBox::showPopup()
{
    // Read again at each opening, so that media mounted or removed since then are shown correctly.
    readDrives();
    QComboBox::showPopup();
}

std::vector<std::string> DriveComboBox::browsableDrives(
    const std::string &home, const std::vector<std::string> &mountPoints)
{
    std::vector<std::string> drives;
    auto add = [&](const std::string &place) {
        // A home folder that is itself a mount point is listed once, in its place at the top.
        if (!place.empty() && std::find(drives.begin(), drives.end(), place) == drives.end())
            drives.push_back(place);
    };
    // Where paths begin with a drive (Windows: "C:/"), every drive is one and there is no "/".
    const bool driveLetters = !pathRoot("C:/").empty();
    add(home);
    if (!driveLetters)
        add("/");
    std::vector<std::string> media;
    for (const std::string &mountPoint : mountPoints) {
        const bool removable =
            isInFolder(mountPoint, "/media") || isInFolder(mountPoint, "/run/media") || isInFolder(mountPoint, "/mnt");
        // With drive letters "D:/" stays, being its own root, while a volume mounted in a folder
        // of "C:/" does not. Elsewhere "/mnt/data" stays and "/boot" does not.
        if (driveLetters ? pathRoot(mountPoint) == mountPoint : removable)
            media.push_back(mountPoint);
    }
    std::sort(media.begin(), media.end());
    for (const std::string &mountPoint : media)
        add(mountPoint);
    return drives;
}

void DriveComboBox::readDrives()
{
    std::vector<std::string> mountPoints;
    std::map<std::string, QString> labels;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const std::string mountPoint = QFile::encodeName(volume.rootPath()).toStdString();
        if (!volume.isValid() || !volume.isReady() || mountPoint.empty() || isPseudoFileSystem(volume.fileSystemType())
            || isSystemPlace(mountPoint) || !QFileInfo(volume.rootPath()).isDir())
            continue;
        mountPoints.push_back(mountPoint);
        labels[mountPoint] = volume.name();
    }
    const std::string home = QFile::encodeName(QDir::homePath()).toStdString();
    // Set after the volumes' names, so that a home folder on its own volume still reads "Home".
    labels[home] = QStringLiteral("Home");

    clear();
    m_drives = browsableDrives(home, mountPoints);
    const QIcon icon = picture(Picture::Drive);
    for (const std::string &drive : m_drives) {
        QString text = shownPath(drive);
        const QString label = labels[drive];
        if (!label.isEmpty())
            text += QStringLiteral(" [%1]").arg(label);
        addItem(icon, text);
    }
    // The first entry added to an emptied box becomes current, so the drive has to be chosen
    // again. If "/media/usb" is gone by now, setDriveFor falls back to the place that still holds
    // it, such as "/".
    if (!m_drive.empty())
        setDriveFor(m_drive);
}

void DriveComboBox::chosen(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_drives.size())
        return;
    const std::string root = m_drives[static_cast<std::size_t>(index)];
    // Choosing the drive already shown keeps the folder at hand instead of jumping to the drive's
    // top.
    if (root == m_drive)
        return;
    guarded([&] {
        if (!m_dirList) {
            m_drive = root;
            return;
        }
        // The box already shows the new entry at this point, so a refusal or an error has to put
        // back the drive of the folder still shown. The error is thrown on for guarded to handle.
        try {
            if (!m_dirList->chooseDirectory(root))
                setDriveFor(m_dirList->directory());
        } catch (...) {
            setDriveFor(m_dirList->directory());
            throw;
        }
    });
}

} // namespace korvel
