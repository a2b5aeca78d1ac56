#pragma once

#include "core/stamp/PatchMark.h"

#include <QFileSystemWatcher>
#include <QListView>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

class FileListModel;
class FileNameEdit;
class FolderScan;
class ListRowDelegate;

// The files of one folder that match a mask: regular files only (links followed), no dot-files, in
// browsing order, several selectable at once. Each re-read makes the folder the current directory.
//
// Its current item is the one with the focus frame, selected or not. On every change of the current
// item, and after every re-read, the list first writes into the linked file name box the bare name of
// the current item when it is selected, or else the mask, and only then says changed(). A user's
// click or selecting key says fileClicked() first, then that change when the current item is another
// than at the last change. A move of the current item made from code is announced as a change too.
// After a read the focus frame rests on the first item, with nothing selected; the first Up or Down
// then selects the item under the frame.
//
// Before a user's action (a click, a key, a choice in a linked control) changes the current item or
// the selection, OnChanging is asked; when it says no, the list goes back to where it was and nothing
// is announced.
//
// The list follows its folder on disk: files added, removed or renamed by other programs show up on
// their own, the current item and the selection staying on the same files. Such a re-read announces
// itself only when it moved the current item or the selection, and not while HoldsUnsavedWork says
// that the handlers hold work that an announcement would drop.
//
// Each file may carry a stamp mark (see FileListModel), which the list can also filter by: it can
// list only the files whose mark does not say that they hold the stamp, or only those that hold it
// with an earlier year, and besides only those whose mark says that their notes hold the text
// searched for (files still selected stay listed until the selection moves on).
//
// Calls from code raise their errors (InOutError, or what OnChanging raises) to their caller; the
// errors of a user's action, and of anything that comes through Qt's selection machinery, are
// reported. Handlers of the signals report their own errors.
class FileListBox final : public QListView {
    Q_OBJECT

public:
    // Which files the marks let through.
    enum class MarkFilter { All, WithoutStamp, EarlierYear };

    explicit FileListBox(QWidget *parent = nullptr);

    // The folder listed: absolute and normalised. Setting it reads that folder; on failure nothing changes.
    // `opened`, when given, is that folder opened already (by the folder list): its names are read once
    // for both lists.
    void setDirectory(const std::string &folder, FolderScan *opened = nullptr);
    std::string directory() const { return m_directory; }

    // Setting another mask reads the folder again; on failure nothing changes.
    void setMask(const std::string &mask);
    std::string mask() const { return m_mask; }

    // Reads the folder again with the current mask.
    void update();
    // Reads the folder again after a change on disk, keeping the current item and the selection on
    // the files they were on (see above). Errors are reported.
    void refresh();
    // Asks OnChanging, when set, whether the user may move away from the current choice.
    bool mayChange();
    // Chooses the listed file of that bare name as a user's click on it does: it becomes the current
    // item, alone selected, announced by OnClick and then a change. OnChanging is not asked. False,
    // with nothing changed, when the list does not hold the name.
    bool chooseFile(const std::string &name);

    // The current item's full path when it is selected, else an empty string.
    std::string FileName() const;
    // How many items are selected.
    int SelCount() const;
    // The selected items' full paths, in the list's order.
    std::vector<std::string> selectedFileNames() const;
    // The names listed, in their order.
    const std::vector<std::string> &fileNames() const;
    // The names of the folder's files that match the mask, whether listed or filtered out.
    const std::vector<std::string> &folderNames() const { return m_folderNames; }
    // The names of the rows on screen, from the top.
    std::vector<std::string> visibleNames() const;

    // Stamp marks by file name, and the message they are about (named in their tooltips).
    void setMarks(const std::vector<std::pair<std::string, PatchMark>> &marks);
    void clearMarks(const QString &messageName);
    // Lists only the files whose mark is not Held or EarlierYear (off at first).
    void setOnlyUnmarked(bool only) { setMarkFilter(only ? MarkFilter::WithoutStamp : MarkFilter::All); }
    bool onlyUnmarked() const { return m_markFilter == MarkFilter::WithoutStamp; }
    // Lists all files, those without the stamp, or those with the stamp of an earlier year.
    void setMarkFilter(MarkFilter filter);
    MarkFilter markFilter() const { return m_markFilter; }
    // Lists only the files whose mark says that their notes hold the text searched for (see
    // PatchMark::holdsText), on top of the mark filter; a file whose mark is not known yet is left
    // out until it is. Off at first.
    void setTextFilter(bool on);
    bool textFilter() const { return m_textFilter; }
    // Where the row of the listed file of that bare name shows its mark and its name, in the
    // viewport's coordinates; empty when the list does not hold the name.
    QRect markRectOf(const std::string &name) const;
    QRect nameRectOf(const std::string &name) const;
    // Where that row shows the sign of a patch that cannot be saved; empty when it shows none.
    QRect readOnlyRectOf(const std::string &name) const;

    // Links the file name box. Linking reads the folder afresh: OnChange first, then the box takes
    // the mask, as nothing is selected yet.
    void setFileEdit(FileNameEdit *edit);
    FileNameEdit *fileEdit() const;

    // The designed row height; rows never get lower than the font needs.
    void setItemHeight(int height);
    int itemHeight() const;

    // Asked before a user's action changes the choice; false keeps it.
    std::function<bool()> OnChanging;
    // Asked before a change on disk is announced; true keeps the announcement back.
    std::function<bool()> HoldsUnsavedWork;

signals:
    void changed();
    void fileClicked();
    // The folder was read anew (another folder or mask, or update()): folderNames() are new.
    void listed();
    // A change on disk was read: files may have been added, removed or changed.
    void folderTouched();
    // Other rows came on screen.
    void visibleRowsChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The current row and the selected rows, to go back to when a change is refused.
    struct Choice {
        int current = -1;
        std::vector<int> selected;
        bool operator==(const Choice &) const = default;
    };
    Choice choice() const;
    // The row of the listed file of that bare name as the delegate lays it out; `index` is invalid
    // when the list does not hold the name.
    QStyleOptionViewItem rowOption(const std::string &name, QModelIndex &index) const;
    void restore(const Choice &choice);
    void watch(const std::string &folder);
    // refresh() without its error report.
    void rescan();
    // The folder's names that the filter lets through, the selected ones always.
    std::vector<std::string> filtered() const;
    // Shows other names, keeping the current item and the selection on the files they were on.
    void showNames(std::vector<std::string> names);

    // Reads `folder` with `mask` (through `opened`, when given) and shows the result, entering the
    // folder; nothing changes on failure.
    void read(const std::string &folder, const std::string &mask, FolderScan *opened = nullptr);
    // Writes the current item's name or the mask into the linked box, then calls OnChange.
    void change(bool writeEdit = true);
    // Runs a user's mouse or key event and handles it as a click when it is one or when it moved the
    // current item or the selection.
    template<class F> void userAction(F &&event, bool isClick = false);
    void click();
    int currentRow() const;

    FileListModel *m_model;
    QFileSystemWatcher *m_watcher;
    QTimer *m_refreshTimer;
    QTimer *m_filterTimer;
    ListRowDelegate *m_delegate;
    QPointer<FileNameEdit> m_fileEdit;
    std::string m_directory;
    std::string m_mask = "*.*";
    std::vector<std::string> m_folderNames;
    MarkFilter m_markFilter = MarkFilter::All;
    bool m_textFilter = false;
    int m_lastChangeRow = -1;
    bool m_inUserEvent = false;
    bool m_userTouched = false;
    bool m_reading = false;
};

} // namespace korvel
