#pragma once

#include <QStyledItemDelegate>

namespace korvel {

// Draws the rows of the browser's lists: every row of one height (never less than the font needs),
// each item moved right by its level (kLevelRole, 0 when unset), so that a folder list shows the
// depth of each folder.
class ListRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kLevelRole = Qt::UserRole + 1;

    ListRowDelegate(int rowHeight, QObject *parent);

    void setRowHeight(int height) { m_rowHeight = height; }
    int rowHeight() const { return m_rowHeight; }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    static int indentOf(const QModelIndex &index);

    int m_rowHeight;
};

} // namespace korvel
