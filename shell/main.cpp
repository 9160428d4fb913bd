// Program entry: a minimal main window until the editor and its menus land.
#include "QtPlatform.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <clocale>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    platform::QtPlatform qtPlatform(QCoreApplication::applicationDirPath() + QStringLiteral("/sounds"));
    platform::install(&qtPlatform);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kolvenrast"));
    window.setCentralWidget(new QLabel(QStringLiteral("Kolvenrast")));
    window.resize(640, 400);
    window.show();
    int rc = app.exec();
    platform::install(nullptr);
    return rc;
}
