/*
 * Lays out and paints one list row, from left to right: the mark column, the indented name, the
 * years, the padlock and the notice sign. The width helpers reserve the room and the rect helpers
 * place the signs in it, so painting, the name's eliding and the tooltip test agree only while
 * both use the same margins. What a row shows is read from the model by role, and a role the model
 * does not answer counts as nothing to show. Without the mark column the row is just an indented
 * name with its picture.
 */
#include "ListRowDelegate.h"

#include "FileListModel.h"

#include "core/files/WriteAccess.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace korvel {

namespace {
// Pixels for each level of kLevelRole: a row at level 3 starts its name 30 pixels in.
constexpr int kIndentPerLevel = 10;
// Kept free on both sides of a sign, hence the 2 * kMarkMargin in the widths.
constexpr int kMarkMargin = 3;
// How much of its colour the tick of an earlier year keeps.
constexpr double kFadedOpacity = 0.45;

// lightnessF() is the HSL lightness from 0 to 1: #202020 gives about 0.13 and is dark, #f0f0f0
// about 0.94 and is not.
bool isDark(const QColor &color)
{
    return color.lightnessF() < 0.5;
}

// A colour that reads on the row: the selection's text colour on a selected row, else the darker
// shade on a light background, the lighter on a dark one.
QColor signColour(const QPalette &palette, bool selected, const char *onLight, const char *onDark)
{
    if (selected)
        return palette.color(QPalette::HighlightedText);
    // Base is the list's background, so the choice follows the palette in use.
    return QColor::fromString(QLatin1String(isDark(palette.color(QPalette::Base)) ? onDark : onLight));
}
} // namespace

ListRowDelegate::ListRowDelegate(int rowHeight, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_rowHeight(rowHeight)
{
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The designed height is a minimum: with 18 designed and a font 21 high, the row is 21 high.
    const int height = std::max(m_rowHeight, option.fontMetrics.height());
    // A row of a list with a mark column asks for no width of its own, so that it takes the list's
    // width and its name is elided rather than scrolled out of sight with the marks.
    if (m_markColumn)
        return {indentOf(index) + markColumnWidth(option), height};
    // Without the column the row asks for its full width, the indent added because the base class
    // does not know of it.
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    return {natural.width() + indentOf(index), height};
}

void ListRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (m_markColumn) {
        // The row's background and selection span the whole row, the mark column included.
        QStyleOptionViewItem background(option);
        initStyleOption(&background, index);
        // With text, picture and the display feature gone, the style draws just the row's panel;
        // the name is drawn once, further down, in its narrower rect.
        background.text.clear();
        background.icon = QIcon();
        background.features &= ~QStyleOptionViewItem::HasDisplay;
        const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    }
    // Must follow the background, which would otherwise cover the name; the marks come after both
    // for the same reason.
    QStyledItemDelegate::paint(painter, nameOption(option, index), index);
    paintMarkOf(painter, option, index);
    // The list that has the focus shows it on its current row, however the focus came to it (some
    // styles draw the frame only after a key has moved the focus).
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies only the QStyleOption base (state, palette, font metrics and the like);
        // backgroundColor belongs to the focus option and is set below.
        focus.QStyleOption::operator=(option);
        focus.rect = option.rect;
        // Styles that hold the frame back until a key moves the focus look at this flag.
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.backgroundColor =
            option.palette.color(option.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Base);
        const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
    }
}

// The option for the name's part of the row, shared by paint(), nameRect() and isCut(), so that
// what is measured is what is drawn.
QStyleOptionViewItem ListRowDelegate::nameOption(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem name(option);
    name.rect.setLeft(option.rect.left() + indentOf(index) + (m_markColumn ? markColumnWidth(option) : 0));
    // QRect::right() is the last pixel inside: a row ending at 199 with one sign 24 wide leaves
    // the name up to 175.
    name.rect.setRight(option.rect.right() - yearsWidth(option, index) - signsWidth(option, index));
    name.textElideMode = Qt::ElideRight;
    // A picture never spills over its row, whatever the font makes the row's height.
    const int side = std::max(1, option.rect.height() - 2);
    // A row 20 high bounds the picture to 18 by 18, a pixel free above and below; max() keeps the
    // side at least 1 in a very low row.
    name.decorationSize = name.decorationSize.boundedTo(QSize(side, side));
    // The focus frame is drawn over the whole row, not the name's part of it.
    name.state &= ~QStyle::State_HasFocus;
    return name;
}

int ListRowDelegate::markColumnWidth(const QStyleOptionViewItem &option) const
{
    // The sign's side plus both margins. With a row height of 20 and a lower font that is 18 + 6 =
    // 24. It uses the same height as sizeHint(), so it matches the rects, which work from
    // option.rect, as long as rows get the height asked for.
    return std::max(m_rowHeight, option.fontMetrics.height()) - 2 + 2 * kMarkMargin;
}

QRect ListRowDelegate::markRect(const QStyleOptionViewItem &option) const
{
    if (!m_markColumn)
        return {};
    const int side = option.rect.height() - 2;
    // The indent is left out: marks stand in one column at the row's left edge, whatever the level
    // of the name.
    return {option.rect.left() + kMarkMargin, option.rect.top() + 1, side, side};
}

int ListRowDelegate::noticeWidth(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // An unknown mark gives an invalid variant, which toInt() turns into 0, so no room is taken.
    return m_markColumn && index.data(FileListModel::kNoticeRole).toInt() > 0 ? markColumnWidth(option) : 0;
}

QRect ListRowDelegate::noticeRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (noticeWidth(option, index) == 0)
        return {};
    const int side = option.rect.height() - 2;
    // The + 1 makes up for the inclusive right(): with right 199 and side 18 the sign covers 179
    // to 196, leaving 197 to 199 as its margin.
    return {option.rect.right() - kMarkMargin - side + 1, option.rect.top() + 1, side, side};
}

int ListRowDelegate::readOnlyWidth(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A missing mark reads as 0, which is Allowed, so a file not yet looked at shows no padlock.
    return m_markColumn && index.data(FileListModel::kAccessRole).toInt() != int(WriteAccess::Allowed)
        ? markColumnWidth(option)
        : 0;
}

int ListRowDelegate::signsWidth(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // With signs 24 wide this is 0, 24 or 48.
    return noticeWidth(option, index) + readOnlyWidth(option, index);
}

QRect ListRowDelegate::readOnlyRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (readOnlyWidth(option, index) == 0)
        return {};
    const int side = option.rect.height() - 2;
    // The padlock moves left only when there is a notice sign: with right 199, side 18 and a
    // notice 24 wide it covers 155 to 172; without one it takes 179 to 196, the notice's own
    // place.
    const int right = option.rect.right() - noticeWidth(option, index) - kMarkMargin;
    return {right - side + 1, option.rect.top() + 1, side, side};
}

QRect ListRowDelegate::nameRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!m_markColumn)
        return {};
    QStyleOptionViewItem item = nameOption(option, index);
    // Fills in the text, font and picture from the index, which the style needs to work out where
    // the text goes.
    initStyleOption(&item, index);
    const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    return style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
}

bool ListRowDelegate::isCut(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = nameOption(option, index);
    initStyleOption(&item, index);
    const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    // The free space styles leave on each side of an item's text, which the text rect still
    // includes. With a frame margin of 2, a text rect 120 wide has room for 114, so a name 116
    // wide counts as cut.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
    const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget).width() - 2 * margin;
    return item.fontMetrics.horizontalAdvance(item.text) > room;
}

bool ListRowDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // A name cut short by its row, or by the list's edge while the list scrolls sideways, shows whole
    // as the row's tooltip, above what the row's own tooltip says.
    const QRect shown = view ? view->viewport()->rect() : option.rect;
    // The first two tests catch a row reaching past the viewport, the last a name elided within
    // its row.
    const bool cut = option.rect.left() < shown.left() || option.rect.right() > shown.right() || isCut(option, index);
    if (event && event->type() == QEvent::ToolTip && index.isValid() && cut) {
        QString tip = index.data(Qt::DisplayRole).toString();
        if (const QString own = index.data(Qt::ToolTipRole).toString(); !own.isEmpty())
            tip += QLatin1Char('\n') + own;
        // Passing the row's rect makes the tooltip go away once the pointer leaves the row.
        QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
        return true;
    }
    // Uncut names and other help events get the base class's handling, which shows the row's own
    // tooltip if it has one.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

int ListRowDelegate::indentOf(const QModelIndex &index)
{
    // Models without levels yield 0 and so no indent.
    return index.data(kLevelRole).toInt() * kIndentPerLevel;
}

// The state to draw, or -1 for none. NotHeld and Unknown look alike in the row; only the tooltip
// tells them apart.
int ListRowDelegate::markState(const QModelIndex &index)
{
    const QVariant mark = index.data(FileListModel::kMarkRole);
    const int state = mark.toInt();
    // isValid() is needed because an invalid variant also turns into 0, which could pass for a
    // state.
    if (!mark.isValid() || state == int(PatchMark::State::NotHeld) || state == int(PatchMark::State::Unknown))
        return -1;
    return state;
}

QString ListRowDelegate::markYears(const QModelIndex &index)
{
    // The detail of an unreadable file is its reason, which is too long for the row and is left to
    // the tooltip.
    return markState(index) == int(PatchMark::State::EarlierYear)
        ? index.data(FileListModel::kMarkDetailRole).toString()
        : QString();
}

int ListRowDelegate::yearsWidth(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QString years = markYears(index);
    // Years 28 pixels wide take 34; without years not even the margins are reserved.
    return years.isEmpty() ? 0 : option.fontMetrics.horizontalAdvance(years) + 2 * kMarkMargin;
}

void ListRowDelegate::paintMarkOf(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!m_markColumn)
        return;
    const bool selected = option.state & QStyle::State_Selected;
    // The two signs come before the test of the state, as a file that lacks the stamp or has no
    // mark to draw can still carry them.
    const QRect notice = noticeRect(option, index);
    if (!notice.isEmpty())
        paintNotice(painter, QRectF(notice), option.palette, selected);
    const QRect readOnly = readOnlyRect(option, index);
    if (!readOnly.isEmpty())
        paintReadOnly(painter, QRectF(readOnly), option.palette, selected);
    const int state = markState(index);
    if (state < 0)
        return;
    const QString years = markYears(index);
    painter->save();
    if (!years.isEmpty()) {
        QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // Gives an opacity of 0.65: fainter than the name, yet stronger than the faded tick.
        text.setAlphaF(kFadedOpacity + 0.2);
        painter->setPen(text);
        // Ends the text a margin short of the signs, inside the strip that yearsWidth() took from
        // the name.
        painter->drawText(option.rect.adjusted(0, 0, -kMarkMargin - signsWidth(option, index), 0),
            Qt::AlignVCenter | Qt::AlignRight, years);
    }
    const QRect box = markRect(option);
    paintMark(painter, QRectF(box), state, option.palette, selected);
    painter->restore();
}

// Draws in fractions of the box's width, so the shapes grow with the row; the box is square, so w
// serves for heights too. A state other than the three handled draws nothing.
void ListRowDelegate::paintMark(QPainter *painter, const QRectF &box, int state, const QPalette &palette, bool selected)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    const double w = box.width();
    // A box 18 wide gets a stroke of about 2.6; below 10.5 the minimum of 1.5 applies, so that the
    // tick stays visible.
    const double stroke = std::max(1.5, w / 7.0);
    if (state == int(PatchMark::State::Held) || state == int(PatchMark::State::EarlierYear)) {
        QColor colour = signColour(palette, selected, "#1b7f2a", "#7ddc8a");
        if (state == int(PatchMark::State::EarlierYear))
            colour.setAlphaF(kFadedOpacity);
        painter->setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(box.left() + 0.15 * w, box.top() + 0.55 * w);
        tick.lineTo(box.left() + 0.4 * w, box.top() + 0.8 * w);
        tick.lineTo(box.left() + 0.88 * w, box.top() + 0.22 * w);
        painter->drawPath(tick);
    } else if (state == int(PatchMark::State::Unreadable)) {
        const QColor colour = signColour(palette, selected, "#c0261d", "#ff8a80");
        // The ring is thinner than the exclamation mark inside it, which has to stand out at small
        // sizes.
        painter->setPen(QPen(colour, std::max(1.0, stroke * 0.75)));
        const QRectF ring = box.adjusted(0.08 * w, 0.08 * w, -0.08 * w, -0.08 * w);
        painter->drawEllipse(ring);
        painter->setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
        const double x = ring.center().x();
        painter->drawLine(QPointF(x, ring.top() + 0.25 * ring.height()), QPointF(x, ring.top() + 0.55 * ring.height()));
        // The round cap turns the point into a dot as wide as the stroke.
        painter->drawPoint(QPointF(x, ring.top() + 0.75 * ring.height()));
    }
    painter->restore();
}

void ListRowDelegate::paintNotice(QPainter *painter, const QRectF &box, const QPalette &palette, bool selected)
{
    const QColor colour = signColour(palette, selected, "#8a4b00", "#ffc266");
    const double w = box.width();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(colour, std::max(1.0, w / 10.0)));
    const QRectF ring = box.adjusted(0.06 * w, 0.06 * w, -0.06 * w, -0.06 * w);
    painter->drawEllipse(ring);
    // The "c": an open arc inside the ring, its gap to the right.
    painter->setPen(QPen(colour, std::max(1.2, w / 8.0), Qt::SolidLine, Qt::RoundCap));
    // Insets of 0.28 on each side leave the letter 0.44 of the ring's width and height.
    const QRectF letter =
        ring.adjusted(0.28 * ring.width(), 0.28 * ring.height(), -0.28 * ring.width(), -0.28 * ring.height());
    constexpr int kSixteenths = 16;
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock: from 45
    // degrees over 270 to 315, which leaves a gap of 90 degrees centred on the right.
    painter->drawArc(letter, 45 * kSixteenths, 270 * kSixteenths);
    painter->restore();
}

void ListRowDelegate::paintReadOnly(QPainter *painter, const QRectF &box, const QPalette &palette, bool selected)
{
    const QColor colour = signColour(palette, selected, "#3d4f63", "#b4c8de");
    const double w = box.width();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A padlock: a filled body in the lower half, its shackle an arch above it.
    const QRectF body(box.left() + 0.2 * w, box.top() + 0.45 * w, 0.6 * w, 0.45 * w);
    const double stroke = std::max(1.2, w / 8.0);
    painter->setPen(QPen(colour, stroke, Qt::SolidLine, Qt::FlatCap));
    painter->setBrush(Qt::NoBrush);
    const QRectF arch(box.left() + 0.32 * w, box.top() + 0.12 * w, 0.36 * w, 0.5 * w);
    constexpr int kSixteenths = 16;
    // The upper half of the ellipse only, from its right end over the top to its left.
    painter->drawArc(arch, 0, 180 * kSixteenths);
    // The half ellipse ends above the body, and the two legs close the gap: in a box 20 wide the
    // arch ends 7.4 down and the body starts at 9.
    painter->drawLine(QPointF(arch.left(), arch.center().y()), QPointF(arch.left(), body.top()));
    painter->drawLine(QPointF(arch.right(), arch.center().y()), QPointF(arch.right(), body.top()));
    // Without a pen the body keeps its exact size; an outline would widen it by half a stroke on
    // each side.
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawRoundedRect(body, 0.08 * w, 0.08 * w);
    painter->restore();
}

} // namespace korvel
