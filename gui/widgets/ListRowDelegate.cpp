/*
 * Draws one row in layers: the indented item, then the stamp mark over its right end, then the
 * focus frame around the whole row. Whether a row has a mark is decided in markState, and its room
 * in markWidth, which both the painting and the cut-off test use, so a name half hidden by its
 * mark counts as cut and gets a tooltip with the full name. Level, mark and years are read from
 * the index through model roles; the delegate stores no state per row.
 */
#include "ListRowDelegate.h"

#include "FileListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace korvel {

namespace {
constexpr int kIndentPerLevel = 10;
constexpr int kMarkMargin = 3;
// How much of its colour the tick of an earlier year keeps.
constexpr double kFadedOpacity = 0.45;

bool isDark(const QColor &color)
{
    return color.lightnessF() < 0.5;
}

// A colour that reads on the background: the darker shade on a light one, the lighter on a dark one.
QColor onBackground(const QColor &background, const char *onLight, const char *onDark)
{
    return QColor::fromString(QLatin1String(isDark(background) ? onDark : onLight));
}
} // namespace

ListRowDelegate::ListRowDelegate(int rowHeight, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_rowHeight(rowHeight)
{
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    // The font wins over a row height that is too small: 16 asked with a font 19 high gives 19.
    // The indent is added to the width because paint() moves the item right by as much.
    return {natural.width() + indentOf(index), std::max(m_rowHeight, option.fontMetrics.height())};
}

void ListRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Only this copy is indented; the mark and the focus frame below work from the full row.
    QStyleOptionViewItem indented(option);
    indented.rect.setLeft(option.rect.left() + indentOf(index));
    QStyledItemDelegate::paint(painter, indented, index);
    paintMarkOf(painter, option, index);
    // The list that has the focus shows it on its current row, however the focus came to it (some
    // styles draw the frame only after a key has moved the focus).
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies the shared part, such as state and palette, but not type and version, so the
        // style still recognises a focus frame option.
        focus.QStyleOption::operator=(option);
        focus.rect = option.rect;
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.backgroundColor =
            option.palette.color(option.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Base);
        const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
    }
}

bool ListRowDelegate::isCut(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Repeats the layout that paint() gets from the style, since the item must be measured at the
    // same indent and with the same text. With a text area of 120 and a margin of 3, 114 remain; a
    // mark 24 wide leaves 90, so a name 95 wide is cut.
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    item.rect.setLeft(option.rect.left() + indentOf(index));
    const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
    int room = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget).width() - 2 * margin;
    room -= markWidth(option, index);
    return item.fontMetrics.horizontalAdvance(item.text) > room;
}

bool ListRowDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // A name cut short by its row, or by the list's edge while the list scrolls sideways, shows whole
    // as the row's tooltip, above what the row's own tooltip says.
    const QRect shown = view ? view->viewport()->rect() : option.rect;
    const bool cut = option.rect.left() < shown.left() || option.rect.right() > shown.right() || isCut(option, index);
    if (event && event->type() == QEvent::ToolTip && index.isValid() && cut) {
        QString tip = index.data(Qt::DisplayRole).toString();
        if (const QString own = index.data(Qt::ToolTipRole).toString(); !own.isEmpty())
            tip += QLatin1Char('\n') + own;
        // The row's rectangle makes the tip go away once the pointer leaves the row.
        QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

int ListRowDelegate::indentOf(const QModelIndex &index)
{
    // A model without levels returns an empty value, which reads as 0 and gives no indent; level 2
    // gives 20 pixels.
    return index.data(kLevelRole).toInt() * kIndentPerLevel;
}

int ListRowDelegate::markState(const QModelIndex &index)
{
    const QVariant mark = index.data(FileListModel::kMarkRole);
    const int state = mark.toInt();
    // An empty value also reads as 0, which could be a state's own number, so validity is tested
    // as well. A file that lacks the stamp looks the same as one not yet known: neither gets a
    // mark.
    if (!mark.isValid() || state == int(PatchMark::State::NotHeld) || state == int(PatchMark::State::Unknown))
        return -1;
    return state;
}

QString ListRowDelegate::markYears(const QModelIndex &index)
{
    // The detail of an unreadable file is a reason, not years, so it must not be drawn in the row.
    return markState(index) == int(PatchMark::State::EarlierYear)
        ? index.data(FileListModel::kMarkDetailRole).toString()
        : QString();
}

int ListRowDelegate::markWidth(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (markState(index) < 0)
        return 0;
    const QString years = markYears(index);
    // The symbol is a square one pixel clear of the row's top and bottom. A row 20 high gives 18,
    // and 24 with both margins; years 30 wide add 33, for 57 in all.
    const int side = option.rect.height() - 2;
    const int textWidth = years.isEmpty() ? 0 : option.fontMetrics.horizontalAdvance(years) + kMarkMargin;
    return side + textWidth + 2 * kMarkMargin;
}

void ListRowDelegate::paintMarkOf(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int state = markState(index);
    if (state < 0)
        return;
    const bool selected = option.state & QStyle::State_Selected;
    const QString years = markYears(index);
    const int side = option.rect.height() - 2;
    const int width = markWidth(option, index) - kMarkMargin;
    // One margin is left out of this area and added again by the fill. With a width of 21 and a
    // row ending at pixel 199, the area spans 178 to 198 and the fill 175 to 199, so no part of
    // the name shows beside the symbol.
    QRect area(option.rect.right() - width, option.rect.top(), width, option.rect.height());
    // The mark covers the end of a name too long for the row, on the row's own background.
    painter->save();
    painter->fillRect(area.adjusted(-kMarkMargin, 0, 1, 0),
        selected ? option.palette.brush(QPalette::Highlight) : option.palette.brush(QPalette::Base));
    if (!years.isEmpty()) {
        QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // At 0.65 the years stay easier to read than the faded tick at 0.45.
        text.setAlphaF(kFadedOpacity + 0.2);
        painter->setPen(text);
        // Leaves the symbol's square and a margin free on the right, so the years end just before
        // it.
        painter->drawText(area.adjusted(0, 0, -side - kMarkMargin, 0), Qt::AlignVCenter | Qt::AlignRight, years);
    }
    paintMark(painter, QRectF(area.right() - kMarkMargin - side + 1, area.top() + 1, side, side), state, option.palette,
        selected);
    painter->restore();
}

void ListRowDelegate::paintMark(QPainter *painter, const QRectF &box, int state, const QPalette &palette, bool selected)
{
    const QColor background = palette.color(selected ? QPalette::Highlight : QPalette::Base);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    const double w = box.width();
    // Strokes grow with the box, 18 wide giving about 2.6, but stay at 1.5 for boxes under 10.5 so
    // that small marks remain visible.
    const double stroke = std::max(1.5, w / 7.0);
    if (state == int(PatchMark::State::Held) || state == int(PatchMark::State::EarlierYear)) {
        // On a selected row the palette's own text colour is used, since the two greens are chosen
        // for the unselected background.
        QColor colour =
            selected ? palette.color(QPalette::HighlightedText) : onBackground(background, "#1b7f2a", "#7ddc8a");
        if (state == int(PatchMark::State::EarlierYear))
            colour.setAlphaF(kFadedOpacity);
        painter->setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        // The points are fractions of the width, for both directions, which relies on the box
        // being square.
        tick.moveTo(box.left() + 0.15 * w, box.top() + 0.55 * w);
        tick.lineTo(box.left() + 0.4 * w, box.top() + 0.8 * w);
        tick.lineTo(box.left() + 0.88 * w, box.top() + 0.22 * w);
        painter->drawPath(tick);
    } else if (state == int(PatchMark::State::Unreadable)) {
        const QColor colour =
            selected ? palette.color(QPalette::HighlightedText) : onBackground(background, "#c0261d", "#ff8a80");
        painter->setPen(QPen(colour, std::max(1.0, stroke * 0.75)));
        // The inset keeps the ring's stroke inside the box: at 18 wide it is 1.44, against half a
        // stroke of about 0.96.
        const QRectF ring = box.adjusted(0.08 * w, 0.08 * w, -0.08 * w, -0.08 * w);
        painter->drawEllipse(ring);
        // A fresh pen with round caps, as the point below takes its size and round shape from the
        // pen; with the line above it, it forms an exclamation mark.
        painter->setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
        const double x = ring.center().x();
        painter->drawLine(QPointF(x, ring.top() + 0.25 * ring.height()), QPointF(x, ring.top() + 0.55 * ring.height()));
        painter->drawPoint(QPointF(x, ring.top() + 0.75 * ring.height()));
    }
    painter->restore();
}

} // namespace korvel
