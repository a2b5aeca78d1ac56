// The baseline of BenchStartup: a plain Qt Widgets program that shows text as korvel's window does.
// A QMainWindow of korvel's size and font with a tool bar of three labelled buttons, a list of a few
// hundred names and a text box holding a few lines, then the event loop. It loads no icons.

#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStringList>
#include <QToolBar>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("minimal"));
    // korvel's window: 640 x 480 pixels in an 8-point face.
    QFont font = window.font();
    font.setPointSize(8);
    window.setFont(font);
    window.resize(640, 480);

    QToolBar *tools = window.addToolBar(QStringLiteral("Tools"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const char *caption : {"&Messages", "&Options...", "E&xit"})
        tools->addAction(QString::fromLatin1(caption));

    auto *columns = new QSplitter(&window);
    auto *list = new QListWidget(columns);
    QStringList names;
    for (int i = 1; i <= 300; ++i)
        names << QStringLiteral("Patch number %1.pch").arg(i);
    list->addItems(names);
    auto *text = new QPlainTextEdit(columns);
    text->setPlainText(
        QStringLiteral("Slow pad with a filter sweep on the mod wheel.\n"
                       "Velocity opens the envelope; aftertouch adds vibrato.\n"
                       "Made for the evening set."));
    columns->setSizes({184, 450});
    window.setCentralWidget(columns);

    window.show();
    return application.exec();
}
