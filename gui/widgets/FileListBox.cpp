/*
 * Lists a folder's files by mask, follows the disk and announces moves of the current row. A
 * deliberate load goes through read() and then change(); disk changes and filters go through
 * filtered() and showNames(), which carry the choice over by name. User events run through
 * userAction(), which lets Qt move the choice first and puts it back when OnChanging refuses. Two
 * flags steer the view's callbacks: m_reading silences them, m_inUserEvent makes them just note
 * the move. m_lastChangeRow holds the row last accounted for, so that click() does not announce it
 * again.
 */
#include "FileListBox.h"

#include "ErrorGuard.h"
#include "FileListModel.h"
#include "FileNameEdit.h"
#include "ListRowDelegate.h"
#include "core/files/FileMask.h"
#include "core/files/FolderPath.h"
#include "core/files/FolderScan.h"
#include "core/io/InOutError.h"
#include "core/io/PathName.h"

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>

namespace korvel {

namespace {
constexpr int kDefaultItemHeight = 13;
// Changes on disk come in bursts (a copy of many patches, a save's temporary file and rename): they
// are read once the burst has settled.
constexpr int kRefreshDelayMs = 150;
// Marks arrive in many small batches: the filter follows them a few times a second.
constexpr int kFilterDelayMs = 200;

bool holdsStamp(PatchMark::State state)
{
    return state == PatchMark::State::Held || state == PatchMark::State::EarlierYear;
}
} // namespace

FileListBox::FileListBox(QWidget *parent)
    : QListView(parent)
    , m_model(new FileListModel(this))
    , m_watcher(new QFileSystemWatcher(this))
    , m_refreshTimer(new QTimer(this))
    , m_filterTimer(new QTimer(this))
    , m_delegate(new ListRowDelegate(kDefaultItemHeight, this))
{
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(kRefreshDelayMs);
    // Starting a running timer starts its wait over, so refresh() runs 150 ms after the last
    // change of a burst, not after the first.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_refreshTimer, qOverload<>(&QTimer::start));
    connect(m_refreshTimer, &QTimer::timeout, this, &FileListBox::refresh);
    m_filterTimer->setSingleShot(true);
    m_filterTimer->setInterval(kFilterDelayMs);
    connect(m_filterTimer, &QTimer::timeout, this, [this] { guarded([this] { showNames(filtered()); }); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &FileListBox::visibleRowsChanged);
    setModel(m_model);
    setItemDelegate(m_delegate);
    // The marks stand in a column of their own at the rows' left and names too long end in "…": the
    // list never scrolls sideways, which would take the marks out of sight.
    m_delegate->setMarkColumn(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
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

// When read() raises, change() is not reached: the old listing stays and nothing is announced. A
// scan passed in `opened` is listed as it is instead of opening the folder again.
void FileListBox::setDirectory(const std::string &folder, FolderScan *opened)
{
    read(absoluteFolder(folder), m_mask, opened);
    change();
}

void FileListBox::setMask(const std::string &mask)
{
    if (mask == m_mask)
        return;
    read(m_directory, mask);
    change();
}

// Reads again even though folder and mask stay the same, a case in which setMask() returns early.
void FileListBox::update()
{
    read(m_directory, m_mask);
    change();
}

// The current row alone is not a chosen file: after a read the focus frame rests on row 0 with
// nothing selected, and the result is empty until that row is selected too.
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

std::vector<std::string> FileListBox::selectedFileNames() const
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(selected.size()));
    for (const QModelIndex &row : selected)
        rows.push_back(row.row());
    // selectedRows() promises no order, so the rows are sorted to give the paths in list order.
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> paths;
    paths.reserve(rows.size());
    for (const int row : rows)
        paths.push_back(joinPath(m_directory, m_model->names()[static_cast<std::size_t>(row)]));
    return paths;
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
    // With uniform item sizes the view reuses the size it has measured, so a new height shows only
    // after a fresh layout.
    doItemsLayout();
}

int FileListBox::itemHeight() const
{
    return m_delegate->rowHeight();
}

void FileListBox::refresh()
{
    guarded([this] { rescan(); });
}

// Unlike read(), this keeps the marks and the choice and does not enter the folder. The names are
// gathered in a local first, so a failed scan leaves the list as it was. folderTouched() is
// emitted even when the names turn out the same, since a file's content may have changed.
void FileListBox::rescan()
{
    std::vector<std::string> names;
    naming("Cannot read the folder", m_directory, [&] { names = FolderScan(m_directory).files(FileMask(m_mask)); });
    m_folderNames = std::move(names);
    showNames(filtered());
    emit folderTouched();
}

// Picks from m_folderNames, in its order, the names that pass both the mark filter and the text
// filter. Selected names stay in whatever their marks say, so that a filter does not take the
// chosen file away: with WithoutStamp on, a selected file whose mark turns to Held remains listed
// until it is no longer selected and the filter runs again.
std::vector<std::string> FileListBox::filtered() const
{
    if (m_markFilter == MarkFilter::All && !m_textFilter)
        return m_folderNames;
    std::vector<std::string> chosen;
    for (const QModelIndex &row : selectionModel()->selectedRows())
        chosen.push_back(m_model->names()[static_cast<std::size_t>(row.row())]);
    std::sort(chosen.begin(), chosen.end());
    std::vector<std::string> names;
    for (const std::string &name : m_folderNames) {
        const PatchMark::State mark = m_model->markOf(name);
        const bool passes = (m_markFilter == MarkFilter::All
                                || (m_markFilter == MarkFilter::WithoutStamp ? !holdsStamp(mark)
                                                                             : mark == PatchMark::State::EarlierYear))
            && (!m_textFilter || m_model->holdsText(name));
        if (passes || std::binary_search(chosen.begin(), chosen.end(), name))
            names.push_back(name);
    }
    return names;
}

// Swaps the rows while keeping the choice by name, because row numbers shift when files come or
// go. With c current in a, b, c, removing a moves the choice from row 2 to row 1 without an
// announcement. `old` refers to the model's own list, so whatever is needed from it is copied
// before setNames() replaces it.
void FileListBox::showNames(std::vector<std::string> names)
{
    if (names == m_model->names())
        return;

    // The choice by name, to find it again among the new names.
    const std::vector<std::string> &old = m_model->names();
    const int oldCurrent = currentRow();
    const std::string currentName = oldCurrent >= 0 ? old[static_cast<std::size_t>(oldCurrent)] : std::string();
    const bool currentSelected = oldCurrent >= 0 && selectionModel()->isSelected(currentIndex());
    std::vector<std::string> selectedNames;
    for (const QModelIndex &row : selectionModel()->selectedRows())
        selectedNames.push_back(old[static_cast<std::size_t>(row.row())]);
    std::sort(selectedNames.begin(), selectedNames.end());

    Choice kept;
    for (std::size_t row = 0; row < names.size(); ++row) {
        if (oldCurrent >= 0 && names[row] == currentName)
            kept.current = static_cast<int>(row);
        if (std::binary_search(selectedNames.begin(), selectedNames.end(), names[row]))
            kept.selected.push_back(static_cast<int>(row));
    }
    // The choice is the same when the current name and each selected name were found again; a lost
    // name leaves one of the two short.
    const bool sameChoice = kept.current >= 0 && kept.selected.size() == selectedNames.size();
    // When the current file is gone, the frame stays at its row number, held within the list: with
    // b current at row 1 of a, b, c, removing b puts it on c, and removing b and c puts it on a.
    // It is not selected there.
    if (kept.current < 0 && !names.empty())
        kept.current = std::min(std::max(oldCurrent, 0), static_cast<int>(names.size()) - 1);
    {
        const QScopedValueRollback reading(m_reading, true);
        m_model->setNames(std::move(names));
    }
    restore(kept);
    if (sameChoice && currentSelected == selectionModel()->isSelected(currentIndex())) {
        // The same file may now stand on another row; noting that row keeps a later click on it
        // from counting as a move.
        m_lastChangeRow = currentRow();
        return;
    }
    // The choice moved (a chosen file went away): announced, unless that would drop unsaved work.
    if (HoldsUnsavedWork && HoldsUnsavedWork()) {
        // No row has the number -1, so the next click on a row is announced even if the current
        // one has not moved since.
        m_lastChangeRow = -1;
        return;
    }
    change();
}

std::vector<std::string> FileListBox::visibleNames() const
{
    std::vector<std::string> names;
    const QModelIndex top = indexAt(QPoint(0, 0));
    if (!top.isValid())
        return names;
    const int viewHeight = viewport()->height();
    for (int row = top.row(); row < m_model->rowCount(); ++row) {
        // A row counts while its top edge lies inside the view, so one cut off at the bottom is
        // included.
        if (visualRect(m_model->index(row)).top() >= viewHeight)
            break;
        names.push_back(m_model->names()[static_cast<std::size_t>(row)]);
    }
    return names;
}

void FileListBox::setMarks(const std::vector<std::pair<std::string, PatchMark>> &marks)
{
    m_model->setMarks(marks);
    // A running timer is left alone, so a steady stream of marks cannot keep putting the filter
    // off; it runs 200 ms after the first batch.
    if ((m_markFilter != MarkFilter::All || m_textFilter) && !m_filterTimer->isActive())
        m_filterTimer->start();
}

void FileListBox::clearMarks(const QString &messageName)
{
    m_model->clearMarks();
    m_model->setMarkSubject(messageName);
    if (m_markFilter != MarkFilter::All || m_textFilter)
        showNames(filtered());
}

void FileListBox::setMarkFilter(MarkFilter filter)
{
    if (filter == m_markFilter)
        return;
    m_markFilter = filter;
    showNames(filtered());
}

void FileListBox::setTextFilter(bool on)
{
    if (on == m_textFilter)
        return;
    m_textFilter = on;
    showNames(filtered());
}

// Sets `index` to the name's row, or to an invalid index when the name is not listed; the callers
// must test it before using the option, whose rectangle is then empty.
QStyleOptionViewItem FileListBox::rowOption(const std::string &name, QModelIndex &index) const
{
    const auto &names = m_model->names();
    const auto found = std::find(names.begin(), names.end(), name);
    index = found == names.end() ? QModelIndex() : m_model->index(static_cast<int>(found - names.begin()));
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return option;
}

QRect FileListBox::markRectOf(const std::string &name) const
{
    QModelIndex index;
    const QStyleOptionViewItem option = rowOption(name, index);
    return index.isValid() ? m_delegate->markRect(option) : QRect();
}

QRect FileListBox::readOnlyRectOf(const std::string &name) const
{
    QModelIndex index;
    const QStyleOptionViewItem option = rowOption(name, index);
    return index.isValid() ? m_delegate->readOnlyRect(option, index) : QRect();
}

QRect FileListBox::nameRectOf(const std::string &name) const
{
    QModelIndex index;
    const QStyleOptionViewItem option = rowOption(name, index);
    return index.isValid() ? m_delegate->nameRect(option, index) : QRect();
}

// Without an OnChanging handler the answer is yes.
bool FileListBox::mayChange()
{
    return !OnChanging || OnChanging();
}

// restore() moves the choice silently and click() then announces it as a user's click would.
// OnChanging is not asked here, so a caller that needs its consent calls mayChange() first. A name
// that a filter hides counts as not found.
bool FileListBox::chooseFile(const std::string &name)
{
    const std::vector<std::string> &names = m_model->names();
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        return false;
    const int row = static_cast<int>(found - names.begin());
    restore(Choice{row, {row}});
    scrollTo(m_model->index(row));
    click();
    return true;
}

FileListBox::Choice FileListBox::choice() const
{
    Choice result;
    result.current = currentRow();
    for (const QModelIndex &row : selectionModel()->selectedRows())
        result.selected.push_back(row.row());
    // Sorted, so that userAction() can compare two choices whatever order the rows were selected
    // in.
    std::sort(result.selected.begin(), result.selected.end());
    return result;
}

// Puts a choice back without announcing it, as m_reading silences both callbacks. The selection is
// set first and the current row moved with NoUpdate, so that the move does not disturb the
// selection. The rows must belong to the names now in the model.
void FileListBox::restore(const Choice &choice)
{
    const QScopedValueRollback reading(m_reading, true);
    QItemSelection selection;
    for (const int row : choice.selected)
        selection.select(m_model->index(row), m_model->index(row));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (choice.current >= 0)
        selectionModel()->setCurrentIndex(m_model->index(choice.current), QItemSelectionModel::NoUpdate);
    else
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void FileListBox::watch(const std::string &folder)
{
    const QStringList watched = m_watcher->directories();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    // A folder that cannot be watched is still listed; it is only not followed.
    m_watcher->addPath(QFile::decodeName(QByteArray::fromStdString(folder)));
}

// Loads a folder without calling change(), which is left to the caller. Whatever can fail in the
// scan runs first, into a local, so that an error leaves the list, folder, mask and watch
// untouched. The folder is entered only once its files have been listed.
void FileListBox::read(const std::string &folder, const std::string &mask, FolderScan *opened)
{
    std::vector<std::string> names;
    naming("Cannot read the folder", folder, [&] {
        if (opened) {
            names = opened->files(FileMask(mask));
            opened->enter();
            return;
        }
        FolderScan scan(folder);
        names = scan.files(FileMask(mask));
        scan.enter();
    });
    // The watcher drops a folder that is deleted, so an empty watch list means that even the same
    // folder has to be added again.
    if (folder != m_directory || m_watcher->directories().isEmpty())
        watch(folder);

    // Held to the end of the function, so a slot on listed() that moves the current row causes no
    // announcement of its own.
    const QScopedValueRollback reading(m_reading, true);
    // Marks belong to what was read: those of another folder, or of files read again, would mislead.
    m_model->clearMarks();
    m_folderNames = std::move(names);
    m_model->setNames(filtered());
    // As in a Windows list box the focus frame starts on the first item, with nothing selected.
    if (m_model->rowCount() > 0)
        selectionModel()->setCurrentIndex(m_model->index(0), QItemSelectionModel::NoUpdate);
    m_directory = folder;
    m_mask = mask;
    emit listed();
}

// Announces the current row and records it for click(). The linked box gets the current file's
// name if it is selected, otherwise the mask; setFileEdit() passes false because it writes the
// mask itself.
void FileListBox::change(bool writeEdit)
{
    m_lastChangeRow = currentRow();
    if (writeEdit && m_fileEdit) {
        const QModelIndex current = currentIndex();
        const bool selected = current.isValid() && selectionModel()->isSelected(current);
        m_fileEdit->setText(selected ? m_model->names()[static_cast<std::size_t>(current.row())] : m_mask);
    }
    emit changed();
}

// Runs a Qt event and settles afterwards whether its move stands. Say row 2 was chosen and the
// user presses on row 5: the view moves, the callbacks set m_userTouched, and OnChanging is asked.
// On no, row 2 comes back and nothing is emitted; on yes, click() emits fileClicked() and, as 5
// differs from 2, change(). An event that ends on the choice it began with is not asked about.
template<class F> void FileListBox::userAction(F &&event, bool isClick)
{
    const Choice before = choice();
    m_userTouched = false;
    {
        const QScopedValueRollback inUserEvent(m_inUserEvent, true);
        event();
    }
    if (m_userTouched && OnChanging && choice() != before) {
        // Starts as a refusal, so an OnChanging that raises is reported and the old choice comes
        // back.
        bool go = false;
        guarded([&] { go = OnChanging(); });
        if (!go) {
            restore(before);
            return;
        }
    }
    if (isClick || m_userTouched)
        guarded([this] { click(); });
}

// Each click is passed on, but change() follows only when the current row differs from the one
// last recorded; widening the selection around the same current row gives fileClicked() alone.
void FileListBox::click()
{
    emit fileClicked();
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
    // Tested before the view handles the press. A left press on a row counts as a click even when
    // it alters nothing, so pressing the chosen file again still emits fileClicked().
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
    // With nothing selected yet the focus frame rests on a row: the first Up or Down selects that row
    // rather than the one beside it, so that the first Down after a read selects the first patch.
    const bool arrow = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up;
    // Arrows on the numeric pad carry KeypadModifier and count as plain; with Shift or Ctrl held
    // the view handles the key as usual.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (arrow && plain && currentIndex().isValid() && !selectionModel()->hasSelection()) {
        userAction([&] { selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect); });
        return;
    }
    userAction([&] { QListView::keyPressEvent(event); });
}

// Qt calls this on each move of the current row, and the source decides: during a read or restore
// it is ignored, during a user event it is noted for userAction() to judge, and otherwise it is
// announced at once.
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

void FileListBox::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    emit visibleRowsChanged();
}

// Catches user events that alter the selection but leave the current row in place, which
// currentChanged() does not see. A selection altered from code is not announced here.
void FileListBox::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QListView::selectionChanged(selected, deselected);
    if (m_inUserEvent && !m_reading)
        m_userTouched = true;
}

} // namespace korvel
