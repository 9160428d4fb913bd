// One QApplication for a whole test program, on the offscreen platform (the tests that need a display
// start an X server of their own), named as the program is; it lives until the program ends.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>

#include <cerrno>

inline void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char *argv[] = {program_invocation_short_name, nullptr};
    new QApplication(argc, argv);
}
