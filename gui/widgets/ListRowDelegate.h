#pragma once

#include <QStyledItemDelegate>

namespace korvel {

// Draws the rows of the browser's lists: every row of one height (never less than the font needs),
// each item moved right by its level (kLevelRole, 0 when unset), so that a folder list shows the
// depth of each folder. A row with a stamp mark (FileListModel::kMarkRole) shows it at its right end.
class ListRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kLevelRole = Qt::UserRole + 1;

    ListRowDelegate(int rowHeight, QObject *parent);

    void setRowHeight(int height) { m_rowHeight = height; }
    int rowHeight() const { return m_rowHeight; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Draws a mark (PatchMark::State as an int) into the square `box`, in colours that read on the
    // palette's base (or its highlight, for a selected row): a tick for a patch that holds the stamp,
    // the same tick faded for one that holds it with an earlier year, a circled "!" for one that
    // cannot be read, nothing otherwise.
    static void paintMark(QPainter *painter, const QRectF &box, int state, const QPalette &palette, bool selected);

private:
    static int indentOf(const QModelIndex &index);
    void paintMarkOf(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    int m_rowHeight;
};

} // namespace korvel
