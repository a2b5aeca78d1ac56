/*
 * Draws the program's small pictures and its own icon with QPainter, without image files.
 * picture() and programIcon() wrap an icon engine in a QIcon; when the icon is shown, the engine's
 * paint() scales a fixed grid to the rectangle asked for and runs the drawing function. The small
 * pictures use a grid of 16 units and pass their outlines through Ink, which adapts them to the
 * current window colour. The program icon uses 64 units and fixed colours.
 */
#include "Pictures.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <algorithm>
#include <cstdlib>

namespace korvel {

namespace {

constexpr int kSize = 16;

// The colours of a picture as drawn on the background it stands on: a colour too close to the
// background in lightness (a dark outline on a dark palette) is moved away from it, keeping its hue,
// so that no picture vanishes; on the palettes the pictures were drawn for nothing changes.
class Ink {
public:
    explicit Ink(const QColor &background)
        : m_background(background.lightness())
    {
    }

    // Returns the colour as designed when its lightness is at least 80 away from the background's,
    // and otherwise one exactly 80 away. On a background of 45, an outline of 40 becomes 125; on
    // one of 239 it stays 40. A colour may cross to the other side: on a background of 100, 30
    // becomes 180.
    QColor operator()(const QColor &designed) const
    {
        constexpr int kLeast = 80;
        // A grey has no hue: getHsl() gives -1 for it, which fromHsl() accepts again, so greys
        // stay grey.
        int h = 0, s = 0, l = 0, a = 0;
        designed.getHsl(&h, &s, &l, &a);
        if (std::abs(l - m_background) >= kLeast)
            return designed;
        // Dark backgrounds move the colour up and light ones down, towards the side with more
        // room. With a distance of 80 the results run from 80 to 207 and from 48 to 175, so the
        // limits come into play only if the distance is raised above 128.
        const int moved =
            m_background < 128 ? std::min(255, m_background + kLeast) : std::max(0, m_background - kLeast);
        return QColor::fromHsl(h, s, moved, a);
    }

private:
    int m_background;
};

void drawMessages(QPainter &p, const Ink &ink)
{
    p.setPen(QPen(ink(QColor(40, 40, 40)), 1));
    p.setBrush(QColor(255, 250, 220));
    p.drawRect(2, 1, 11, 14);
    // These lines lie on the cream fill and not on the window, so their colour needs no Ink. They
    // fall at y = 4, 7 and 10.
    p.setPen(QColor(60, 90, 160));
    for (int y = 4; y <= 12; y += 3)
        p.drawLine(4, y, 11, y);
}

void drawTriangle(QPainter &p, const Ink &ink, const QColor &colour)
{
    QPainterPath path;
    path.moveTo(4, 2);
    path.lineTo(13, 8);
    path.lineTo(4, 14);
    path.closeSubpath();
    // The outline is derived from the fill: darker(160) divides its brightness by 1.6, for example
    // from 160 to about 100, before Ink adapts it.
    p.setPen(QPen(ink(colour.darker(160)), 1));
    p.setBrush(colour);
    p.drawPath(path);
}

void drawOptions(QPainter &p, const Ink &ink)
{
    const QColor steel = ink(QColor(70, 70, 70));
    p.setPen(QPen(steel, 2, Qt::SolidLine, Qt::RoundCap));
    // Eight spokes, 45 degrees apart, each from radius 4 to 7 around the centre (8, 8). save() and
    // restore() keep the turns from adding up: for i = 2 the spoke runs from (4, 8) to (1, 8). The
    // disc of radius 4.5 comes afterwards and covers the inner ends.
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(8, 8);
        p.rotate(i * 45.0);
        p.drawLine(0, 4, 0, 7);
        p.restore();
    }
    p.setBrush(QColor(170, 170, 170));
    p.setPen(QPen(steel, 1));
    p.drawEllipse(QPointF(8, 8), 4.5, 4.5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 8), 1.5, 1.5);
}

void drawAbout(QPainter &p, const Ink &ink)
{
    p.setPen(QPen(ink(QColor(30, 60, 140)), 1));
    p.setBrush(QColor(70, 120, 210));
    p.drawEllipse(QPointF(8, 8), 7, 7);
    // Without a pen the two white bars keep their exact size; an outline would widen them and
    // close the gap between them.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(7, 7, 2, 6);
    p.drawRect(7, 3, 2, 2);
}

void drawCross(QPainter &p, const Ink &ink)
{
    p.setPen(QPen(ink(QColor(180, 30, 30)), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(4, 4, 12, 12);
    p.drawLine(12, 4, 4, 12);
}

void drawTick(QPainter &p, const Ink &ink)
{
    p.setPen(QPen(ink(QColor(30, 140, 40)), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // QPainter fills an open path as if it were closed, so a brush left on the painter would fill
    // the angle of the tick.
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(3, 8.5);
    tick.lineTo(6.5, 12);
    tick.lineTo(13, 4);
    p.drawPath(tick);
}

void drawStamp(QPainter &p, const Ink &ink)
{
    p.setPen(QPen(ink(QColor(90, 50, 20)), 1));
    p.setBrush(QColor(160, 100, 50));
    p.drawRect(6, 1, 4, 7);
    p.drawRect(3, 8, 10, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    p.drawRect(2, 13, 12, 2);
}

void drawSave(QPainter &p, const Ink &ink)
{
    p.setPen(QPen(ink(QColor(20, 30, 70)), 1));
    p.setBrush(QColor(50, 80, 160));
    p.drawRect(1, 1, 13, 13);
    p.setBrush(Qt::white);
    p.drawRect(4, 1, 7, 5);
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(3, 9, 9, 5);
}

// A sheet with its corner folded, as a new message or a message's name.
void drawSheet(QPainter &p, const Ink &ink)
{
    // The half-unit coordinates centre the 1-unit pen inside whole units: the left edge at 2.5
    // covers 2 to 3, which stays sharp at 16 pixels despite antialiasing.
    QPainterPath sheet;
    sheet.moveTo(2.5, 1.5);
    sheet.lineTo(9.5, 1.5);
    sheet.lineTo(12.5, 4.5);
    sheet.lineTo(12.5, 14.5);
    sheet.lineTo(2.5, 14.5);
    sheet.closeSubpath();
    p.setPen(QPen(ink(QColor(40, 40, 40)), 1));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
}

void drawNew(QPainter &p, const Ink &ink)
{
    drawSheet(p, ink);
    // A plus in the lower right corner.
    p.setPen(QPen(ink(QColor(30, 140, 40)), 2.5, Qt::SolidLine, Qt::FlatCap));
    // The arms end at 15.5 and 15.75, just inside the 16-unit square. The flat caps matter: round
    // ones would add half the pen's width, 1.25, and be cut off at the edge.
    p.drawLine(QPointF(12, 8), QPointF(12, 15.5));
    p.drawLine(QPointF(8.25, 11.75), QPointF(15.75, 11.75));
}

void drawRename(QPainter &p, const Ink &ink)
{
    // A name field with the text cursor in it.
    p.setPen(QPen(ink(QColor(40, 40, 40)), 1));
    p.setBrush(Qt::white);
    // With its 1-unit pen this frame covers the full width, from 0 to 16.
    p.drawRect(QRectF(0.5, 4.5, 15, 7));
    p.setPen(QPen(QColor(60, 90, 160), 1.5));
    p.drawLine(QPointF(2.5, 8), QPointF(8, 8));
    p.setPen(QPen(ink(QColor(20, 20, 20)), 1));
    // The cursor reaches above and below the white field onto the window, hence Ink here but not
    // for the blue line inside the field.
    p.drawLine(QPointF(10.5, 2.5), QPointF(10.5, 13.5));
    p.drawLine(QPointF(9, 2.5), QPointF(12, 2.5));
    p.drawLine(QPointF(9, 13.5), QPointF(12, 13.5));
}

void drawRemove(QPainter &p, const Ink &ink)
{
    drawSheet(p, ink);
    // A red minus in the lower right corner.
    p.setPen(QPen(ink(QColor(190, 30, 30)), 2.5, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(8.25, 11.75), QPointF(15.75, 11.75));
}

void drawFolder(QPainter &p, const Ink &ink, bool open)
{
    p.setPen(QPen(ink(QColor(120, 90, 20)), 1));
    p.setBrush(QColor(230, 190, 80));
    // The tab goes first, so that the body, which begins at y = 5, covers the tab's lower edge at
    // y = 6.
    p.drawRect(1, 3, 6, 3);
    p.drawRect(1, 5, 14, 9);
    if (open) {
        QPainterPath flap;
        // The top edge is shifted right against the bottom one, so the flap seems to lean forward;
        // it is painted over the closed folder with the same pen.
        flap.moveTo(3, 8);
        flap.lineTo(15.5, 8);
        flap.lineTo(13.5, 14);
        flap.lineTo(1, 14);
        flap.closeSubpath();
        p.setBrush(QColor(250, 220, 120));
        p.drawPath(flap);
    }
}

void drawDrive(QPainter &p, const Ink &ink)
{
    p.setPen(QPen(ink(QColor(60, 60, 60)), 1));
    p.setBrush(QColor(190, 190, 190));
    p.drawRect(1, 5, 14, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 200, 40));
    p.drawRect(11, 9, 2, 2);
}

void drawPicture(QPainter &p, Picture which, const Ink &ink)
{
    // A new Picture needs its case here; a value without one draws nothing.
    switch (which) {
    case Picture::Messages: drawMessages(p, ink); break;
    case Picture::Slot: drawTriangle(p, ink, QColor(90, 160, 90)); break;
    case Picture::Edit: drawTriangle(p, ink, QColor(40, 150, 40)); break;
    case Picture::Options: drawOptions(p, ink); break;
    case Picture::About: drawAbout(p, ink); break;
    case Picture::Exit:
    case Picture::Cancel: drawCross(p, ink); break;
    case Picture::Ok: drawTick(p, ink); break;
    case Picture::Stamp: drawStamp(p, ink); break;
    case Picture::Save: drawSave(p, ink); break;
    case Picture::New: drawNew(p, ink); break;
    case Picture::Rename: drawRename(p, ink); break;
    case Picture::Remove: drawRemove(p, ink); break;
    case Picture::Folder: drawFolder(p, ink, false); break;
    case Picture::OpenFolder: drawFolder(p, ink, true); break;
    case Picture::Drive: drawDrive(p, ink); break;
    }
}

// Draws a picture whenever one is asked for, at the size and pixel ratio asked for and in the colours
// of the palette of that moment.
class DrawnPictureEngine final : public QIconEngine {
public:
    explicit DrawnPictureEngine(Picture which)
        : m_which(which)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // The painter belongs to the caller, who may go on drawing with it: the shift, scale,
        // opacity, pen and brush set here must not outlast the call.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // Maps the 16 units to the rectangle: at 24 by 24 the factor is 1.5, and pens grow with
        // it. The division must be in qreal, as whole numbers would give 1.
        painter->scale(rect.width() / qreal(kSize), rect.height() / qreal(kSize));
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.4);
        drawPicture(*painter, m_which, Ink(QGuiApplication::palette().color(QPalette::Window)));
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Asked with the size in device pixels.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap result(size);
        // A new pixmap's contents are undefined, so what the picture leaves bare must be made
        // transparent first.
        result.fill(Qt::transparent);
        {
            // The block ends the painter before the pixmap is changed and returned.
            QPainter painter(&result);
            paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        }
        // Set only after painting, because a painter on a pixmap with a ratio scales by it. A
        // 16-unit picture at ratio 2 is asked for as 32 by 32, painted across all 32 pixels, and
        // then shows 16 wide.
        result.setDevicePixelRatio(scale);
        return result;
    }

    // A drawn picture exists at whatever size is asked for; the single size listed below is just
    // the grid it was designed on.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(kSize, kSize)}; }
    QIconEngine *clone() const override { return new DrawnPictureEngine(m_which); }
    QString key() const override { return QStringLiteral("KoRvelDrawnPicture"); }

private:
    Picture m_which;
};

// Lines through the points, joined as the pen says, with nothing filled.
void drawOpenLine(QPainter &p, std::initializer_list<QPointF> points)
{
    QPainterPath path;
    // The list must hold at least one point, as the first is read without a check. The brush stays
    // off on return, so a caller sets its own before filling again.
    path.moveTo(*points.begin());
    for (auto point = points.begin() + 1; point != points.end(); ++point)
        path.lineTo(*point);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// The program's icon on a 64-unit square; share/icons/korvel.svg holds the same shapes.
void drawProgramIcon(QPainter &p, const QRectF &rect)
{
    p.save();
    p.translate(rect.topLeft());
    p.scale(rect.width() / 64.0, rect.height() / 64.0);
    p.setRenderHint(QPainter::Antialiasing);

    // The panel.
    p.setPen(QPen(QColor(0x6e, 0x0a, 0x14), 2));
    p.setBrush(QColor(0xc8, 0x1e, 0x2d));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);

    // The patch sheet with its corner folded, and its lines of notes.
    QPainterPath sheet;
    sheet.moveTo(12, 8);
    sheet.lineTo(36, 8);
    sheet.lineTo(46, 18);
    sheet.lineTo(46, 52);
    sheet.lineTo(12, 52);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(QColor(0xff, 0xff, 0xff));
    p.drawPath(sheet);
    drawOpenLine(p, {{36, 8}, {36, 18}, {46, 18}});
    p.setPen(QPen(QColor(0x8a, 0x8a, 0x8a), 2.5, Qt::SolidLine, Qt::FlatCap));
    // The first line, at y = 18, stops at x = 32 to stay clear of the folded corner, which begins
    // at 36; the other two run on to 41.
    for (const qreal y : {18.0, 25.0, 32.0})
        p.drawLine(QPointF(17, y), QPointF(y < 20 ? 32 : 41, y));

    // The seal stamped on the sheet, with a "K".
    p.setPen(QPen(QColor(0x12, 0x2a, 0x66), 2));
    p.setBrush(QColor(0x24, 0x4f, 0xb5));
    // Drawn after the sheet so that it covers the lower right corner at (46, 52). With its pen it
    // spans 29 to 59, inside the panel.
    p.drawEllipse(QPointF(44, 44), 14, 14);
    p.setPen(QPen(QColor(0xff, 0xff, 0xff), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(39, 36), QPointF(39, 52));
    drawOpenLine(p, {{50, 36}, {40, 44}, {50, 52}});
    p.restore();
}

// Draws the icon at the size asked for, so that no size is made before a window system wants it.
class ProgramIconEngine final : public QIconEngine {
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.5);
        drawProgramIcon(*painter, rect);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap result(size);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    QIconEngine *clone() const override { return new ProgramIconEngine; }
    QString key() const override { return QStringLiteral("KoRvelProgramIcon"); }
};

} // namespace

QIcon programIcon()
{
    // The QIcon takes ownership of the engine, and copies of the icon share it.
    return QIcon(new ProgramIconEngine);
}

QIcon picture(Picture which)
{
    return QIcon(new DrawnPictureEngine(which));
}

} // namespace korvel
