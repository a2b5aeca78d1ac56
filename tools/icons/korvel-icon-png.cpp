// korvel-icon-png SIZE OUT.png: writes KoRvel's icon as a SIZE x SIZE PNG, drawn by the code that
// draws it in the window, so that the icons installed for the desktop are the window's own picture.

#include "gui/widgets/Pictures.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char *argv[])
{
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 1 || size > 1024) {
        std::fprintf(stderr, "Usage: korvel-icon-png SIZE OUT.png (SIZE from 1 to 1024)\n");
        return 2;
    }
    // Painting needs no window system: the offscreen platform keeps the build free of a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int appArgc = 1;
    QGuiApplication application(appArgc, argv);
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        korvel::programIcon().paint(&painter, image.rect());
    }
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "korvel-icon-png: %s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
