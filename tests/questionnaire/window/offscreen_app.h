// The application of the questionnaire window tests: made once, off screen (the workbench these tests
// start gets a display of its own), and kept until the program ends.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>

inline void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "questionnaire_window_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}
