#include "Pictures.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace korvel {

namespace {

constexpr int kSize = 16;

void drawMessages(QPainter &p)
{
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(255, 250, 220));
    p.drawRect(2, 1, 11, 14);
    p.setPen(QColor(60, 90, 160));
    for (int y = 4; y <= 12; y += 3)
        p.drawLine(4, y, 11, y);
}

void drawTriangle(QPainter &p, const QColor &colour)
{
    QPainterPath path;
    path.moveTo(4, 2);
    path.lineTo(13, 8);
    path.lineTo(4, 14);
    path.closeSubpath();
    p.setPen(QPen(colour.darker(160), 1));
    p.setBrush(colour);
    p.drawPath(path);
}

void drawOptions(QPainter &p)
{
    p.setPen(QPen(QColor(70, 70, 70), 2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(8, 8);
        p.rotate(i * 45.0);
        p.drawLine(0, 4, 0, 7);
        p.restore();
    }
    p.setBrush(QColor(170, 170, 170));
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.drawEllipse(QPointF(8, 8), 4.5, 4.5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 8), 1.5, 1.5);
}

void drawAbout(QPainter &p)
{
    p.setPen(QPen(QColor(30, 60, 140), 1));
    p.setBrush(QColor(70, 120, 210));
    p.drawEllipse(QPointF(8, 8), 7, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(7, 7, 2, 6);
    p.drawRect(7, 3, 2, 2);
}

void drawExit(QPainter &p)
{
    p.setPen(QPen(QColor(180, 30, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(4, 4, 12, 12);
    p.drawLine(12, 4, 4, 12);
}

void drawStamp(QPainter &p)
{
    p.setPen(QPen(QColor(90, 50, 20), 1));
    p.setBrush(QColor(160, 100, 50));
    p.drawRect(6, 1, 4, 7);
    p.drawRect(3, 8, 10, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    p.drawRect(2, 13, 12, 2);
}

void drawSave(QPainter &p)
{
    p.setPen(QPen(QColor(20, 30, 70), 1));
    p.setBrush(QColor(50, 80, 160));
    p.drawRect(1, 1, 13, 13);
    p.setBrush(Qt::white);
    p.drawRect(4, 1, 7, 5);
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(3, 9, 9, 5);
}

void drawFolder(QPainter &p, bool open)
{
    p.setPen(QPen(QColor(120, 90, 20), 1));
    p.setBrush(QColor(230, 190, 80));
    p.drawRect(1, 3, 6, 3);
    p.drawRect(1, 5, 14, 9);
    if (open) {
        QPainterPath flap;
        flap.moveTo(3, 8);
        flap.lineTo(15.5, 8);
        flap.lineTo(13.5, 14);
        flap.lineTo(1, 14);
        flap.closeSubpath();
        p.setBrush(QColor(250, 220, 120));
        p.drawPath(flap);
    }
}

void drawDrive(QPainter &p)
{
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(190, 190, 190));
    p.drawRect(1, 5, 14, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 200, 40));
    p.drawRect(11, 9, 2, 2);
}

// Lines through the points, joined as the pen says, with nothing filled.
void drawOpenLine(QPainter &p, std::initializer_list<QPointF> points)
{
    QPainterPath path;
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
    for (const qreal y : {18.0, 25.0, 32.0})
        p.drawLine(QPointF(17, y), QPointF(y < 20 ? 32 : 41, y));

    // The seal stamped on the sheet, with a "K".
    p.setPen(QPen(QColor(0x12, 0x2a, 0x66), 2));
    p.setBrush(QColor(0x24, 0x4f, 0xb5));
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

// Hands every request to the style's picture, which it looks up on the first request.
class StylePictureEngine final : public QIconEngine {
public:
    explicit StylePictureEngine(QStyle::StandardPixmap which)
        : m_which(which)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // Asked with the size in device pixels.
        return icon().pixmap((QSizeF(size) / scale).toSize(), scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return false; }
    QIconEngine *clone() const override { return new StylePictureEngine(m_which); }
    QString key() const override { return QStringLiteral("KoRvelStylePicture"); }

private:
    const QIcon &icon()
    {
        if (!m_looked) {
            m_icon = QApplication::style()->standardIcon(m_which);
            m_looked = true;
        }
        return m_icon;
    }

    QStyle::StandardPixmap m_which;
    bool m_looked = false;
    QIcon m_icon;
};

} // namespace

QIcon stylePicture(QStyle::StandardPixmap which)
{
    return QIcon(new StylePictureEngine(which));
}

QIcon programIcon()
{
    return QIcon(new ProgramIconEngine);
}

QIcon picture(Picture which)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (which) {
    case Picture::Messages: drawMessages(painter); break;
    case Picture::Slot: drawTriangle(painter, QColor(90, 160, 90)); break;
    case Picture::Edit: drawTriangle(painter, QColor(40, 150, 40)); break;
    case Picture::Options: drawOptions(painter); break;
    case Picture::About: drawAbout(painter); break;
    case Picture::Exit: drawExit(painter); break;
    case Picture::Stamp: drawStamp(painter); break;
    case Picture::Save: drawSave(painter); break;
    case Picture::Folder: drawFolder(painter, false); break;
    case Picture::OpenFolder: drawFolder(painter, true); break;
    case Picture::Drive: drawDrive(painter); break;
    }
    painter.end();
    return QIcon(pixmap);
}

} // namespace korvel
