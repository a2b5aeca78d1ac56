#pragma once

#include <QSplitter>

#include <functional>

namespace korvel {

// Columns side by side with a thin bar between each two, as a desktop splitter behaves: while the
// bar is dragged a line shows the new border, the column takes its new width when the mouse button
// is released, a column dragged to 30 pixels or less collapses to nothing, and the last column
// always keeps at least 30 pixels.
class ColumnSplitter final : public QSplitter {
    Q_OBJECT

public:
    static constexpr int kCollapseWidth = 30;

    explicit ColumnSplitter(QWidget *parent = nullptr);

    // Sets one column's width; the last column takes up the difference.
    void setColumnWidth(int column, int width);
    int columnWidth(int column) const;

    // Called after the user has moved a bar and the columns have their new widths.
    std::function<void()> OnMoved;

private:
    void settle();
};

} // namespace korvel
