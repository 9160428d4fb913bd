// The start-up floor of a program that shows a window: it links Qt Widgets, makes the widget application,
// shows one window, lets it be drawn once and ends. Without a display it uses Qt's offscreen platform, as
// tclrun does. bench_vs_lua sets the start-up of a script that opens a screen beside it.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        else
            qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
    }
    QApplication app(argc, argv);
    QWidget window;
    window.resize(160, 120);
    window.show();
    QCoreApplication::processEvents();
    return 0;
}
