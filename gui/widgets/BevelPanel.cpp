/*
 * Draws up to two one-pixel frames around a widget whose background Qt fills. The setters store a
 * bevel and ask for a repaint, and paintEvent draws the outer bevel, then the inner one.
 */
#include "BevelPanel.h"

#include <QPainter>

namespace korvel {

namespace {

// The classic light and shadow of a bevel, the same on any panel colour.
const QColor kHighlight(255, 255, 255);
const QColor kShadow(128, 128, 128);

void drawBevel(QPainter &painter, const QRect &rect, BevelPanel::Bevel bevel)
{
    // Below two pixels either way, opposite edges would fall on the same line.
    if (bevel == BevelPanel::Bevel::None || rect.width() < 2 || rect.height() < 2)
        return;
    const bool raised = bevel == BevelPanel::Bevel::Raised;
    const QColor topLeft = raised ? kHighlight : kShadow;
    const QColor bottomRight = raised ? kShadow : kHighlight;
    painter.setPen(topLeft);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    // Drawn last, so the top right and bottom left corners take this colour.
    painter.setPen(bottomRight);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
}

} // namespace

BevelPanel::BevelPanel(QWidget *parent)
    : QWidget(parent)
{
    // Qt fills the background before paintEvent, which draws only the lines.
    setAutoFillBackground(true);
}

void BevelPanel::setBevelOuter(Bevel bevel)
{
    m_outer = bevel;
    update();
}

void BevelPanel::setBevelInner(Bevel bevel)
{
    m_inner = bevel;
    update();
}

void BevelPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Without an outer bevel the rectangle is not shrunk, and the inner one runs along the
    // widget's edge.
    QRect edge = rect();
    drawBevel(painter, edge, m_outer);
    if (m_outer != Bevel::None)
        edge.adjust(1, 1, -1, -1);
    drawBevel(painter, edge, m_inner);
}

} // namespace korvel
