/*
 * Lays columns out in a row, with the last one taking up what the others gain or lose. Each bar
 * move runs settle() and then OnMoved inside one guarded call, so the callback reads the settled
 * widths. setColumnWidth() does not call settle(), so a width set from code is not collapsed by
 * that rule.
 */
#include "ColumnSplitter.h"

#include "ErrorGuard.h"

#include <QPalette>

#include <algorithm>
#include <numeric>

namespace korvel {

ColumnSplitter::ColumnSplitter(QWidget *parent)
    : QSplitter(Qt::Horizontal, parent)
{
    setOpaqueResize(false);
    setHandleWidth(3);
    setChildrenCollapsible(true);
    connect(this, &QSplitter::splitterMoved, this, [this] {
        guarded([this] {
            settle();
            if (OnMoved)
                OnMoved();
        });
    });
}

void ColumnSplitter::setColumnWidth(int column, int width)
{
    QList<int> widths = sizes();
    // The last column is refused as well, since its width is the remainder.
    if (column < 0 || column >= widths.size() - 1)
        return;
    const int total = std::accumulate(widths.begin(), widths.end(), 0);
    widths[column] = width;
    int others = 0;
    for (int i = 0; i < widths.size() - 1; ++i)
        others += widths[i];
    // With widths 100, 80, 220 and column 0 set to 150, others is 230 and the last column gets
    // 170. The floor of 0 prevents a negative size.
    widths.last() = std::max(0, total - others);
    setSizes(widths);
}

int ColumnSplitter::columnWidth(int column) const
{
    const QList<int> widths = sizes();
    return column >= 0 && column < widths.size() ? widths[column] : 0;
}

// A column left at 30 pixels or less collapses, and the last column gives up no more than down to
// 30 pixels.
void ColumnSplitter::settle()
{
    QList<int> widths = sizes();
    if (widths.size() < 2)
        return;
    bool changed = false;
    for (int i = 0; i < widths.size() - 1; ++i) {
        if (widths[i] > 0 && widths[i] <= kCollapseWidth) {
            widths.last() += widths[i];
            widths[i] = 0;
            changed = true;
        }
    }
    if (widths.last() < kCollapseWidth) {
        int need = kCollapseWidth - widths.last();
        // Takes from the nearest column first: 200, 90, 10 needs 20 and becomes 200, 70, 30.
        for (int i = widths.size() - 2; i >= 0 && need > 0; --i) {
            const int take = std::min(need, widths[i]);
            widths[i] -= take;
            widths.last() += take;
            need -= take;
        }
        changed = true;
    }
    if (changed)
        setSizes(widths);
}

} // namespace korvel
