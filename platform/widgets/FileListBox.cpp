/*
 * Lists the files of one folder that match a mask and reports changes to a linked edit box and to
 * callbacks. Setting the folder or mask and refreshing go through read(), which replaces the
 * names, and then change(), which announces them. User input goes through userAction(), which lets
 * the base view finish the event before click() runs. A current item moved from code goes from
 * currentChanged() straight to change(); m_reading and m_inUserEvent tell these cases apart.
 */
#include "FileListBox.h"

#include "ErrorGuard.h"
#include "FileListModel.h"
#include "FileMask.h"
#include "FileNameEdit.h"
#include "FolderPath.h"
#include "FolderScan.h"
#include "ListRowDelegate.h"
#include "platform/io/InOutError.h"

#include <QMouseEvent>
#include <QScopedValueRollback>

namespace korvel {

namespace {
constexpr int kDefaultItemHeight = 13;
}

FileListBox::FileListBox(QWidget *parent)
    : QListView(parent)
    , m_model(new FileListModel(this))
    , m_delegate(new ListRowDelegate(kDefaultItemHeight, this))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setUniformItemSizes(true);
    // The list starts in the process's current directory and reads it when first asked to.
    try {
        m_directory = currentDirectory();
    } catch (const InOutError &) {
        m_directory = "/";
    }
}

void FileListBox::setDirectory(const std::string &folder)
{
    read(absoluteFolder(folder), m_mask);
    change();
}

void FileListBox::setMask(const std::string &mask)
{
    if (mask == m_mask)
        return;
    read(m_directory, mask);
    change();
}

// Rereads the folder even when nothing was set anew; unlike QWidget::update() it does not merely
// schedule a repaint.
void FileListBox::update()
{
    read(m_directory, m_mask);
    change();
}

// The current item counts only while it is selected. After a read the first item is current but
// unselected, so the result is empty.
std::string FileListBox::FileName() const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !selectionModel()->isSelected(current))
        return {};
    return joinPath(m_directory, m_model->names()[static_cast<std::size_t>(current.row())]);
}

int FileListBox::SelCount() const
{
    return static_cast<int>(selectionModel()->selectedRows().size());
}

const std::vector<std::string> &FileListBox::fileNames() const
{
    return m_model->names();
}

void FileListBox::setFileEdit(FileNameEdit *edit)
{
    if (edit == m_fileEdit)
        return;
    m_fileEdit = edit;
    if (!edit)
        return;
    // The read announces itself before the box learns anything, so the box ends up holding the mask.
    read(m_directory, m_mask);
    change(false);
    edit->setText(m_mask);
}

FileNameEdit *FileListBox::fileEdit() const
{
    return m_fileEdit;
}

void FileListBox::setItemHeight(int height)
{
    m_delegate->setRowHeight(height);
    // With uniform item sizes the view does not measure each row again, so a new height needs a
    // fresh layout.
    doItemsLayout();
}

int FileListBox::itemHeight() const
{
    return m_delegate->rowHeight();
}

void FileListBox::read(const std::string &folder, const std::string &mask)
{
    // Scanning, matching and entering come before the members change, so an exception from any of
    // them leaves the old names, folder and mask in place.
    FolderScan scan(folder);
    std::vector<std::string> names = scan.files(FileMask(mask));
    scan.enter();

    // Replacing the names and setting the current item both move it while m_directory and m_mask
    // are still old. The flag silences those moves, and the caller announces the finished state
    // once.
    const QScopedValueRollback reading(m_reading, true);
    m_model->setNames(std::move(names));
    // As in a Windows list box the focus frame starts on the first item, with nothing selected.
    if (m_model->rowCount() > 0)
        selectionModel()->setCurrentIndex(m_model->index(0), QItemSelectionModel::NoUpdate);
    m_directory = folder;
    m_mask = mask;
}

void FileListBox::change(bool writeEdit)
{
    // Recorded before the edit box and OnChange are reached, so that click() can tell whether this
    // row was already announced.
    m_lastChangeRow = currentRow();
    if (writeEdit && m_fileEdit) {
        const QModelIndex current = currentIndex();
        const bool selected = current.isValid() && selectionModel()->isSelected(current);
        m_fileEdit->setText(selected ? m_model->names()[static_cast<std::size_t>(current.row())] : m_mask);
    }
    if (OnChange)
        OnChange();
}

template<class F>
void FileListBox::userAction(F &&event, bool isClick)
{
    // Selection changes during the event only set this flag, so several of them lead to one
    // click().
    m_userTouched = false;
    {
        // The inner scope lowers the flag before click(), so a callback that moves the current
        // item is announced as a move from code.
        const QScopedValueRollback inUserEvent(m_inUserEvent, true);
        event();
    }
    // A press on an item counts as a click even if it changes nothing, as when the only selected
    // item is pressed again.
    if (isClick || m_userTouched)
        guarded([this] { click(); });
}

void FileListBox::click()
{
    if (OnClick)
        OnClick();
    // Going from row 2 to row 5 gives OnClick and then change(); pressing row 5 again gives
    // OnClick alone.
    if (currentRow() != m_lastChangeRow)
        change();
}

int FileListBox::currentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void FileListBox::mousePressEvent(QMouseEvent *event)
{
    const bool onItem = event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid();
    userAction([&] { QListView::mousePressEvent(event); }, onItem);
}

void FileListBox::mouseMoveEvent(QMouseEvent *event)
{
    userAction([&] { QListView::mouseMoveEvent(event); });
}

void FileListBox::mouseReleaseEvent(QMouseEvent *event)
{
    userAction([&] { QListView::mouseReleaseEvent(event); });
}

void FileListBox::keyPressEvent(QKeyEvent *event)
{
    userAction([&] { QListView::keyPressEvent(event); });
}

void FileListBox::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    if (m_reading)
        return;
    if (m_inUserEvent) {
        m_userTouched = true;
        return;
    }
    // Moved from code (or by the view itself): announced like every other move of the current item.
    guarded([this] { change(); });
}

void FileListBox::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QListView::selectionChanged(selected, deselected);
    // Catches a selection that changes while the current item stays, as when Ctrl+click deselects
    // it.
    if (m_inUserEvent && !m_reading)
        m_userTouched = true;
}

} // namespace korvel
