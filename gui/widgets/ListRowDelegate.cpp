#include "ListRowDelegate.h"

#include <algorithm>

namespace korvel {

namespace {
constexpr int kIndentPerLevel = 10;
}

ListRowDelegate::ListRowDelegate(int rowHeight, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_rowHeight(rowHeight)
{
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    return {natural.width() + indentOf(index), std::max(m_rowHeight, option.fontMetrics.height())};
}

void ListRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem indented(option);
    indented.rect.setLeft(option.rect.left() + indentOf(index));
    QStyledItemDelegate::paint(painter, indented, index);
}

int ListRowDelegate::indentOf(const QModelIndex &index)
{
    return index.data(kLevelRole).toInt() * kIndentPerLevel;
}

} // namespace korvel
