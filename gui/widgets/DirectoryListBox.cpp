/*
 * Shows a folder's place in the tree as list rows and carries each change of folder to the linked
 * file list and drive box. A double click or Enter takes the row's stored path through enterItem
 * to chooseDirectory, which may be refused by the file list, and on to setDirectory, which reads
 * and enters the folder and has showFolder rebuild the rows. Code that calls setDirectory itself
 * skips the question to the file list.
 */
#include "DirectoryListBox.h"

#include "DriveComboBox.h"
#include "ErrorGuard.h"
#include "FileListBox.h"
#include "ListRowDelegate.h"
#include "Pictures.h"
#include "TextConversion.h"
#include "core/files/FolderPath.h"
#include "core/files/FolderScan.h"
#include "core/io/InOutError.h"
#include "core/io/PathName.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>

#include <optional>

namespace korvel {

namespace {

constexpr int kDefaultItemHeight = 16;
// Holds a row's full path as raw bytes. The row's text is only for show, so paths are read back
// from here.
constexpr int kPathRole = Qt::UserRole;

// A folder's name, or the root ("C:\\" on Windows) with the platform's separator.
QString shown(const std::string &name)
{
    return shownPath(name);
}

} // namespace

DirectoryListBox::DirectoryListBox(QWidget *parent)
    : QListWidget(parent)
    , m_delegate(new ListRowDelegate(kDefaultItemHeight, this))
{
    setItemDelegate(m_delegate);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setUniformItemSizes(true);

    // The list starts in the process's current directory. A folder that cannot be read still shows
    // where it is, without sub-folders.
    try {
        m_directory = currentDirectory();
    } catch (const InOutError &) {
        m_directory = "/";
    }
    std::vector<std::string> subFolders;
    try {
        subFolders = FolderScan(m_directory).folders();
    } catch (const InOutError &) {
    }
    showFolder(m_directory, subFolders);
}

void DirectoryListBox::setDirectory(const std::string &folder)
{
    if (folder.empty())
        return;
    const std::string target = absoluteFolder(folder);
    if (target == m_directory)
        return;

    std::vector<std::string> subFolders;
    std::optional<FolderScan> scan; // kept for the file list, which reads the same names
    // Reading and entering both come before m_directory is assigned, so an error here leaves the
    // old folder and its rows in place. A folder whose names cannot be read is not entered either,
    // as folders() runs before enter().
    naming("Cannot open the folder", target, [&] {
        scan.emplace(target);
        subFolders = scan->folders();
        scan->enter();
    });

    // Assigned before the others are told, so that a slot of changed() reads the new folder from
    // directory().
    m_directory = target;
    showFolder(target, subFolders);
    // The scan is a local of this call, so the file list may use the pointer only until its
    // setDirectory returns.
    if (m_fileList)
        m_fileList->setDirectory(target, &*scan);
    if (m_driveBox)
        m_driveBox->setDriveFor(target);
    emit changed();
}

bool DirectoryListBox::chooseDirectory(const std::string &folder)
{
    if (folder.empty() || absoluteFolder(folder) == m_directory)
        return true;
    if (m_fileList && !m_fileList->mayChange()) {
        // The list goes back to the folder still shown, quietly: nothing changed.
        const QSignalBlocker quiet(this);
        // Rows are compared by path because texts can repeat: in "/music/music" two rows both read
        // "music".
        for (int row = 0; row < count(); ++row) {
            if (item(row)->data(kPathRole).toByteArray().toStdString() == m_directory)
                setCurrentRow(row);
        }
        return false;
    }
    setDirectory(folder);
    return true;
}

void DirectoryListBox::setFileList(FileListBox *list)
{
    m_fileList = list;
    if (list && list->directory() != m_directory)
        list->setDirectory(m_directory);
}

void DirectoryListBox::setDriveBox(DriveComboBox *box)
{
    // This links one way. DriveComboBox::setDirList makes both links and calls this method, with
    // null to release a former list.
    m_driveBox = box;
    if (box)
        box->setDriveFor(m_directory);
}

FileListBox *DirectoryListBox::fileList() const
{
    return m_fileList;
}

DriveComboBox *DirectoryListBox::driveBox() const
{
    return m_driveBox;
}

void DirectoryListBox::setItemHeight(int height)
{
    // The height lives in the delegate, so the view has to be told to lay its rows out again.
    m_delegate->setRowHeight(height);
    doItemsLayout();
}

int DirectoryListBox::itemHeight() const
{
    return m_delegate->rowHeight();
}

void DirectoryListBox::showFolder(const std::string &folder, const std::vector<std::string> &subFolders)
{
    clear();
    const QIcon openFolder = picture(Picture::OpenFolder);
    const QIcon closedFolder = picture(Picture::Folder);
    auto add = [&](const std::string &text, const std::string &path, int level, const QIcon &icon) {
        auto *item = new QListWidgetItem(icon, shown(text), this);
        item->setData(kPathRole, QByteArray::fromStdString(path));
        item->setData(ListRowDelegate::kLevelRole, level);
        return item;
    };

    // The root ("/", or a drive such as "C:/"), then one item per path component down to the
    // folder itself.
    const std::string root = pathRoot(folder).empty() ? std::string("/") : pathRoot(folder);
    QListWidgetItem *current = add(root, root, 0, openFolder);
    std::string path = root;
    int level = 0;
    std::size_t start = root.size();
    // For "/home/user/patches" this adds "home", "user" and "patches" at levels 1 to 3 below the
    // root at level 0; sub-folders then get level 4. Empty names from doubled separators are
    // skipped. `current` ends on the folder itself, or on the root row when there is nothing below
    // it.
    while (start < folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        const std::string name = folder.substr(start, end - start);
        if (!name.empty()) {
            path = joinPath(path, name);
            current = add(name, path, ++level, openFolder);
        }
        start = end + 1;
    }
    for (const auto &name : subFolders)
        add(name, joinPath(folder, name), level + 1, closedFolder);
    setCurrentItem(current);
}

void DirectoryListBox::enterItem(const QListWidgetItem *item)
{
    // The item goes away with the list it belongs to, so its path is taken first.
    const std::string path = item->data(kPathRole).toByteArray().toStdString();
    guarded([&] { chooseDirectory(path); });
}

void DirectoryListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (const QListWidgetItem *item = itemAt(event->position().toPoint())) {
            enterItem(item);
            // The base class must not see this event any more, as entering the folder may have
            // deleted the item under the mouse.
            return;
        }
    }
    QListWidget::mouseDoubleClickEvent(event);
}

void DirectoryListBox::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries the keypad flag, which is masked out so that it counts as a plain
    // Enter.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && currentItem()) {
        enterItem(currentItem());
        return;
    }
    QListWidget::keyPressEvent(event);
}

} // namespace korvel
