#pragma once

#include <QSplitter>

#include <functional>

namespace korvel {

// Columns side by side with a thin bar between each two, as a desktop splitter behaves: while the
// bar is dragged a line shows the new border, and the column left of the bar takes its new width when
// the mouse button is released, pushing the columns after it along; the last column gives or takes
// the difference. A column dragged to 30 pixels or less collapses to nothing, and the last column
// always keeps at least 30 pixels. A change of the whole width goes to the last column as well, or,
// once setSharedColumn() has named another, is shared between the two in proportion to their widths.
class ColumnSplitter final : public QSplitter {
    Q_OBJECT

public:
    static constexpr int kCollapseWidth = 30;

    explicit ColumnSplitter(QWidget *parent = nullptr);

    // Sets every column's width at once, the last one included.
    void setColumnWidths(const QList<int> &widths);
    // Sets one column's width as given, from code; the last column takes up the difference.
    void setColumnWidth(int column, int width);
    int columnWidth(int column) const;
    // From now on a change of the whole width is shared between `column` and the last column; -1
    // gives it all to the last one again.
    void setSharedColumn(int column) { m_sharedColumn = column; }

    // Called after the user has moved a bar and the columns have their new widths.
    std::function<void()> OnMoved;

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The bars are 3 pixels wide, drawn in the palette's frame colour.
    QSplitterHandle *createHandle() override;

private:
    void barMoved(int bar);
    void apply(QList<int> widths);

    // The widths as they were before the user's drag, or as asked for before the first layout.
    QList<int> m_widths;
    bool m_laidOut = false;
    int m_sharedColumn = -1;
};

} // namespace korvel
