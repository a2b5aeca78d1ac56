#include "ColumnSplitter.h"

#include "ErrorGuard.h"

#include <QPainter>
#include <QPalette>
#include <QSplitterHandle>

#include <algorithm>
#include <numeric>

namespace korvel {

namespace {

// A bar between two columns: a plain strip in the palette's colour for frames, which follows a dark
// palette as well as a light one. Qt makes a thin bar's grip wider than the strip it shows, through
// contents margins.
class ColumnBar final : public QSplitterHandle {
public:
    explicit ColumnBar(QSplitter *parent)
        : QSplitterHandle(Qt::Horizontal, parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(contentsRect(), palette().color(QPalette::Mid));
    }
};

} // namespace

QSplitterHandle *ColumnSplitter::createHandle()
{
    return new ColumnBar(this);
}

ColumnSplitter::ColumnSplitter(QWidget *parent)
    : QSplitter(Qt::Horizontal, parent)
{
    setOpaqueResize(false);
    setHandleWidth(3);
    setChildrenCollapsible(true);
    connect(this, &QSplitter::splitterMoved, this, [this](int, int bar) {
        guarded([this, bar] {
            barMoved(bar);
            if (OnMoved)
                OnMoved();
        });
    });
}

void ColumnSplitter::setColumnWidths(const QList<int> &widths)
{
    m_widths = widths;
    setSizes(widths);
}

void ColumnSplitter::setColumnWidth(int column, int width)
{
    // Until the splitter is first laid out, its columns have no real widths yet: the widths asked for
    // are kept and handed over when it is.
    QList<int> widths = m_laidOut ? sizes() : m_widths;
    if (column < 0 || column >= widths.size() - 1)
        return;
    widths.last() = std::max(0, widths.last() + widths[column] - std::max(0, width));
    widths[column] = std::max(0, width);
    setSizes(widths);
    m_widths = m_laidOut ? sizes() : widths;
}

int ColumnSplitter::columnWidth(int column) const
{
    const QList<int> widths = m_laidOut ? sizes() : m_widths;
    return column >= 0 && column < widths.size() ? widths[column] : 0;
}

void ColumnSplitter::resizeEvent(QResizeEvent *event)
{
    const QList<int> before = m_widths;
    QSplitter::resizeEvent(event);
    const QList<int> widths = sizes();
    // Qt gives the change to the last column; the shared column takes its part, in proportion to the
    // two widths before, so that a window widened and narrowed again gets its widths back.
    const int shared = m_sharedColumn;
    if (m_laidOut && shared >= 0 && shared < widths.size() - 1 && before.size() == widths.size()) {
        const int change =
            std::accumulate(widths.begin(), widths.end(), 0) - std::accumulate(before.begin(), before.end(), 0);
        const int both = before[shared] + before.last();
        if (change != 0 && both > 0 && before[shared] > 0) {
            QList<int> shares = before;
            const int part = static_cast<int>(static_cast<long long>(change) * before[shared] / both);
            shares[shared] += part;
            shares.last() += change - part;
            const int least = std::max(kCollapseWidth, widget(static_cast<int>(widths.size()) - 1)->minimumWidth());
            if (shares[shared] > 0 && shares.last() >= least)
                setSizes(shares);
        }
    }
    m_laidOut = true;
    m_widths = sizes();
}

// Only the column left of the moved bar changes; the columns after it keep their widths, and the last
// one takes up the difference.
void ColumnSplitter::barMoved(int bar)
{
    QList<int> widths = sizes();
    const int column = bar - 1;
    if (m_widths.size() != widths.size() || column < 0 || column >= widths.size() - 1) {
        m_widths = widths;
        return;
    }
    const int total = std::accumulate(widths.begin(), widths.end(), 0);
    QList<int> settled = m_widths;
    settled[column] = widths[column];
    settled.last() = 0;
    settled.last() = total - std::accumulate(settled.begin(), settled.end(), 0);
    apply(settled);
}

// A column left at 30 pixels or less collapses, and the last column is never left with less than 30
// pixels: the columns before it give way, nearest first.
void ColumnSplitter::apply(QList<int> widths)
{
    if (widths.isEmpty())
        return;
    for (int i = 0; i < widths.size() - 1; ++i) {
        if (widths[i] <= kCollapseWidth) {
            widths.last() += widths[i];
            widths[i] = 0;
        }
    }
    int need = kCollapseWidth - widths.last();
    for (qsizetype i = widths.size() - 2; i >= 0 && need > 0; --i) {
        const int take = std::min(need, widths[i]);
        widths[i] -= take;
        widths.last() += take;
        need -= take;
    }
    setSizes(widths);
    m_widths = sizes();
}

} // namespace korvel
