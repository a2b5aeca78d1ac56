/*
 * Paints a synthesizer panel from plain shapes at fixed coordinates. paintEvent hands its painter
 * to the static draw, which needs no widget and runs the drawing steps from back to front, as
 * later shapes cover earlier ones. The helpers disc and line leave their pen and brush set on the
 * painter, so code that draws a shape directly must set its own. The jacks and the cable ends both
 * take their positions from jack, which keeps them together.
 */
#include "AboutPicture.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <numbers>

namespace korvel {

namespace {

// The classic desktop colours the picture is drawn in.
const QColor kBlack(0x00, 0x00, 0x00);
const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kGray(0x80, 0x80, 0x80);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kFuchsia(0xFF, 0x00, 0xFF);
const QColor kAqua(0x00, 0xFF, 0xFF);
const QColor kWhite(0xFF, 0xFF, 0xFF);

// The letters of the name display, five by seven cells each.
struct Glyph {
    char letter;
    // A '1' is a lit cell. Each row needs five characters, because text reads columns 0 to 4
    // without checking the length.
    std::array<const char *, 7> rows;
};
constexpr std::array<Glyph, 6> kGlyphs = {{
    {'K', {"1...1", "1..1.", "1.1..", "11...", "1.1..", "1..1.", "1...1"}},
    {'o', {".....", ".....", ".111.", "1...1", "1...1", "1...1", ".111."}},
    {'R', {"1111.", "1...1", "1...1", "1111.", "1.1..", "1..1.", "1...1"}},
    {'v', {".....", ".....", "1...1", "1...1", "1...1", ".1.1.", "..1.."}},
    {'e', {".....", ".....", ".111.", "1...1", "11111", "1....", ".111."}},
    {'l', {".11..", "..1..", "..1..", "..1..", "..1..", "..1..", ".111."}},
}};

// A filled box over the pixels from (x0, y0) to (x1, y1), both included.
void box(QPainter &p, qreal x0, qreal y0, qreal x1, qreal y1, const QColor &colour)
{
    // The + 1 counts the end pixel in: from 170 to 174 is five pixels wide.
    p.fillRect(QRectF(x0, y0, x1 - x0 + 1, y1 - y0 + 1), colour);
}

// A disc around the middle of pixel (cx, cy).
void disc(QPainter &p, qreal cx, qreal cy, qreal radius, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // A radius of 6 around x = 180 covers pixels 174 to 186, thirteen across.
    p.drawEllipse(QPointF(cx + 0.5, cy + 0.5), radius + 0.5, radius + 0.5);
}

void line(QPainter &p, QPointF from, QPointF to, const QColor &colour, qreal width)
{
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from + QPointF(0.5, 0.5), to + QPointF(0.5, 0.5));
}

void text(QPainter &p, int x, int y, const char *word, const QColor &colour, int scale)
{
    // A letter takes five cells and one of space, so at scale 3 the next one starts 18 pixels on.
    // A character without a glyph leaves a gap of the same width.
    for (; *word; ++word, x += 6 * scale) {
        for (const Glyph &glyph : kGlyphs) {
            if (glyph.letter != *word)
                continue;
            for (int row = 0; row < 7; ++row) {
                for (int column = 0; column < 5; ++column) {
                    if (glyph.rows[static_cast<std::size_t>(row)][column] == '1')
                        p.fillRect(QRectF(x + column * scale, y + row * scale, scale, scale), colour);
                }
            }
        }
    }
}

void drawCaseAndDisplay(QPainter &p)
{
    // The case: red with a dark edge below and at the right, a light one above.
    box(p, 12, 32, 309, 229, kMaroon);
    box(p, 10, 30, 307, 227, kRed);
    box(p, 10, 30, 307, 30, kWhite);
    // The name display with its row of lights.
    box(p, 22, 40, 162, 76, kGray);
    box(p, 24, 42, 160, 74, kBlack);
    text(p, 30, 48, "KoRvel", kLime, 3);
    const std::array<QColor, 4> lights = {kLime, kLime, kYellow, kRed};
    for (int i = 0; i < 4; ++i)
        box(p, 170 + i * 8, 44, 174 + i * 8, 48, lights[static_cast<std::size_t>(i)]);
}

QPointF jack(int i)
{
    return {180.0 + i * 20, 62.0};
}

void drawJacksAndKnobs(QPainter &p)
{
    for (int i = 0; i < 6; ++i) {
        disc(p, jack(i).x(), jack(i).y(), 6, kSilver);
        disc(p, jack(i).x(), jack(i).y(), 3, kBlack);
    }
    // Two rows of knobs, each pointing somewhere else.
    for (int row = 0; row < 2; ++row) {
        const int y = row == 0 ? 112 : 154;
        for (int i = 0; i < 6; ++i) {
            const int x = 42 + i * 47;
            disc(p, x, y, 15, kBlack);
            disc(p, x, y, 13, kGray);
            disc(p, x - 2, y - 2, 9, kSilver);
            // The remainder keeps the turn between 0 and 269 degrees clockwise from the lower left
            // (225), so no pointer ends up in the gap at the bottom. In the upper row knob 0
            // stands at 225 and knob 1 at 172; in the lower row knob 0 stands at 128.
            const double angle = (225 - (i * 53 + row * 97) % 270) * std::numbers::pi / 180;
            // The sine is subtracted because y grows downwards.
            line(p, QPointF(x, y), QPointF(x + 11 * std::cos(angle), y - 11 * std::sin(angle)), kWhite, 2);
        }
    }
}

void drawCables(QPainter &p)
{
    struct Cable {
        int from, to, sag;
        QColor colour;
    };
    const std::array<Cable, 4> cables = {
        {{0, 3, 38, kYellow}, {1, 5, 52, kAqua}, {2, 4, 22, kFuchsia}, {0, 1, 16, kLime}}};
    for (const Cable &cable : cables) {
        // A hanging cable: its middle sags below both ends.
        const QPointF a = jack(cable.from) + QPointF(0.5, 0.5), b = jack(cable.to) + QPointF(0.5, 0.5);
        QPainterPath path(a);
        // The curve goes only half-way to its control point, so a cable hangs by half its `sag`:
        // the one from jack 1 to jack 5 has its control point at y = 114.5 and its lowest point at
        // 88.5, above the knobs.
        path.quadTo(QPointF((a.x() + b.x()) / 2, std::max(a.y(), b.y()) + cable.sag), b);
        p.setPen(QPen(cable.colour, 3, Qt::SolidLine, Qt::RoundCap));
        // disc leaves its brush set, and drawPath would fill the area between the curve and its
        // ends with it.
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        // The plugs have the radius of the jacks' black holes and cover them. At jack 0, which two
        // cables share, the later one's plug shows.
        disc(p, jack(cable.from).x(), jack(cable.from).y(), 3, cable.colour);
        disc(p, jack(cable.to).x(), jack(cable.to).y(), 3, cable.colour);
    }
}

void drawKeyboard(QPainter &p)
{
    // 20 white keys, black keys in groups of two and three.
    constexpr int top = 182, bottom = 222, left = 20, key = 14;
    box(p, left - 2, top - 2, left + 20 * key, bottom + 1, kBlack);
    for (int i = 0; i < 20; ++i) {
        // Of a key's 14 pixels 13 are white and the last is a gray gap: key 0 covers 20 to 32,
        // with the gap at 33.
        box(p, left + i * key, top, left + i * key + key - 2, bottom, kWhite);
        box(p, left + i * key + key - 1, top, left + i * key + key - 1, bottom, kGray);
    }
    // The last white key gets no black one, which would stick out past the keyboard's right end.
    for (int i = 0; i < 19; ++i) {
        // In each seven white keys, the third and the seventh have no black key after them, which
        // makes the groups of two and three.
        if (i % 7 == 2 || i % 7 == 6)
            continue;
        // Nine pixels wide and centred on the gap: after key 0 it covers 29 to 37, around the gap
        // at 33.
        const int x = left + i * key + key - 5;
        box(p, x, top, x + 8, top + 24, kBlack);
    }
}

} // namespace

AboutPicture::AboutPicture(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kWidth, kHeight);
}

void AboutPicture::draw(QPainter &painter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    drawCaseAndDisplay(painter);
    drawJacksAndKnobs(painter);
    drawCables(painter);
    drawKeyboard(painter);
    painter.restore();
}

void AboutPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    draw(painter);
}

} // namespace korvel
