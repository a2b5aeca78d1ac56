#pragma once

#include <QStyledItemDelegate>

namespace korvel {

// Draws the rows of the browser's lists: every row of one height (never less than the font needs),
// each item moved right by its level (kLevelRole, 0 when unset), so that a folder list shows the
// depth of each folder. With a mark column (setMarkColumn), every row keeps a square at its left for
// its stamp mark (FileListModel::kMarkRole), rows take the list's width rather than their names', and
// a name too long for its row ends in "…": the marks stay in sight whatever the names' length. A
// patch that holds another author's notice (FileListModel::kNoticeRole) shows a "©" at the row's
// right end, one that cannot be saved (FileListModel::kAccessRole) a padlock left of it; the years of
// a stamp with an earlier year stand left of those signs, or at the right end. The current row of a
// list that has the focus shows a focus frame; a name that the row cuts short shows whole as its
// tooltip.
class ListRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kLevelRole = Qt::UserRole + 1;

    ListRowDelegate(int rowHeight, QObject *parent);

    void setRowHeight(int height) { m_rowHeight = height; }
    int rowHeight() const { return m_rowHeight; }
    // Rows keep a column for their marks at their left and fit the list's width (off at first).
    void setMarkColumn(bool markColumn) { m_markColumn = markColumn; }
    bool markColumn() const { return m_markColumn; }
    // Where the row laid out as `option` draws its mark, and where its name (both empty without a
    // mark column).
    QRect markRect(const QStyleOptionViewItem &option) const;
    // Where the row draws its sign of another author's notice (empty when it shows none).
    QRect noticeRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // Where the row draws its sign of a patch that cannot be saved, left of the notice's sign (empty
    // when it shows none).
    QRect readOnlyRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QRect nameRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    // Whether the row, laid out as `option` says, shows less than its whole name.
    bool isCut(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    // Draws a mark (PatchMark::State as an int) into the square `box`, in colours that read on the
    // palette's base (or its highlight, for a selected row): a tick for a patch that holds the stamp,
    // the same tick faded for one that holds it with an earlier year, a circled "!" for one that
    // cannot be read, nothing otherwise.
    static void paintMark(QPainter *painter, const QRectF &box, int state, const QPalette &palette, bool selected);
    // Draws the sign of another author's notice, a ringed "c", into the square `box`.
    static void paintNotice(QPainter *painter, const QRectF &box, const QPalette &palette, bool selected);
    // Draws the sign of a patch that cannot be saved (FileListModel::kAccessRole), a padlock, into the
    // square `box`.
    static void paintReadOnly(QPainter *painter, const QRectF &box, const QPalette &palette, bool selected);

private:
    static int indentOf(const QModelIndex &index);
    // The row's mark as a PatchMark::State, or -1 when it shows none; the years an earlier-year mark
    // shows; the width those years take at the row's right end.
    static int markState(const QModelIndex &index);
    static QString markYears(const QModelIndex &index);
    static int yearsWidth(const QStyleOptionViewItem &option, const QModelIndex &index);
    // The width that the sign of another author's notice takes at the row's right end (0 without).
    int noticeWidth(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The width that the sign of a patch that cannot be saved takes (0 without), and both signs.
    int readOnlyWidth(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    int signsWidth(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The row as the style lays out its name: moved right by its level and past the mark column, and
    // short of the years at its right end.
    QStyleOptionViewItem nameOption(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    int markColumnWidth(const QStyleOptionViewItem &option) const;
    void paintMarkOf(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    int m_rowHeight;
    bool m_markColumn = false;
};

} // namespace korvel
