// The baseline of BenchStartup: the least a Qt Widgets program does to put a main window on the
// screen. One empty QMainWindow of korvel's designed size, then the event loop.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(640, 480);
    window.show();
    return application.exec();
}
