// What the widget benchmarks share: their main. They draw through QApplication with numbers in the C
// locale (every "%f" text depends on it), offscreen unless the caller chose a platform or a display is
// there.
#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

#include <clocale>

// Draws offscreen when neither a display nor a platform is given.
inline void offscreen_without_display()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Runs the registered benchmarks inside a QApplication on the platform chosen before the call.
inline int run_widget_benchmarks(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
