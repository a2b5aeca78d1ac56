#pragma once

#include <QStyledItemDelegate>

namespace korvel {

// Draws the rows of the browser's lists: every row of one height (never less than the font needs),
// each item moved right by its level (kLevelRole, 0 when unset), so that a folder list shows the
// depth of each folder. A row with a stamp mark (FileListModel::kMarkRole) shows it at its right end.
// The current row of a list that has the focus shows a focus frame; a name that the row cuts short
// shows whole as its tooltip.
class ListRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kLevelRole = Qt::UserRole + 1;

    ListRowDelegate(int rowHeight, QObject *parent);

    void setRowHeight(int height) { m_rowHeight = height; }
    int rowHeight() const { return m_rowHeight; }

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

private:
    static int indentOf(const QModelIndex &index);
    // The row's mark as a PatchMark::State, or -1 when it shows none; the years an earlier-year mark
    // shows; the width the mark covers at the row's right end.
    static int markState(const QModelIndex &index);
    static QString markYears(const QModelIndex &index);
    static int markWidth(const QStyleOptionViewItem &option, const QModelIndex &index);
    void paintMarkOf(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    int m_rowHeight;
};

} // namespace korvel
