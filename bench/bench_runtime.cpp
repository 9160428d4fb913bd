// The interpreter's dispatch loop, the cost of an idle background pass and the precision of the waits,
// headless and on an X display.
#include "platform/HeadlessPlatform.h"
#include "platform/QtPlatform.h"
#include "tests/support/ProgramBuilder.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/timebase.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

constexpr int kStatements = 50000; // 12 bytes each: within the program buffer

// A program of SLEEP statements with a literal operand each.
void build_sleep_program(TCL_EXECUTE &ex)
{
    ProgramBuilder b(ex);
    for (int i = 0; i < kStatements; ++i)
        b.code(I_SLEEP).num(0);
    b.end();
}

void BM_DispatchLoop(benchmark::State &state)
{
    TCL_EXECUTE ex;
    for (auto _ : state) {
        state.PauseTiming();
        build_sleep_program(ex);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ex.tcl_execute(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStatements);
    state.counters["statements_per_s"] =
        benchmark::Counter(double(state.iterations()) * kStatements, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DispatchLoop)->Unit(benchmark::kMillisecond);

// One full background pass with nothing to service (target: well under 1 us).
void BM_IdleBackgroundPass(benchmark::State &state)
{
    TCL_EXECUTE ex; // the pass reaches the interpreter's timers and automatic variables through tcle
    for (auto _ : state)
        bgtasks();
}
BENCHMARK(BM_IdleBackgroundPass);

// Overshoot of 1000 waits of ms milliseconds beyond the asked time, in microseconds, as counters.
void wait_overshoot(benchmark::State &state, int32_t ms)
{
    std::vector<double> overshoot;
    overshoot.reserve(1000);
    for (auto _ : state) {
        overshoot.clear();
        for (int i = 0; i < 1000; ++i) {
            const double t0 = GetUs();
            WaitMs_BgTasks(ms);
            overshoot.push_back(GetUs() - t0 - ms * 1000.0);
        }
    }
    std::sort(overshoot.begin(), overshoot.end());
    state.counters["median_overshoot_us"] = overshoot[overshoot.size() / 2];
    state.counters["p99_overshoot_us"] = overshoot[overshoot.size() * 99 / 100];
    state.counters["max_overshoot_us"] = overshoot.back();
}

// Overshoot of WaitMs_BgTasks beyond the asked time, in microseconds: median and 99th percentile
// (targets on an idle machine: median < 20 us, p99 < 200 us).
void BM_WaitPrecision(benchmark::State &state)
{
    wait_overshoot(state, int32_t(state.range(0)));
}
BENCHMARK(BM_WaitPrecision)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on the workbench's platform with a window shown on an X display, where the run-loop slice
// with which every wait begins asks the window system for its events (the same targets). Also the cost
// of that slice alone when nothing is pending (`slice_*_us`).
void BM_WaitPrecisionOnDisplay(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display (DISPLAY)");
        return;
    }
    static int argc = 1;
    static char name[] = "bench_runtime";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    platform::QtPlatform qt(QString{});
    platform::install(&qt);
    QWidget window;
    window.resize(400, 300);
    window.show();
    for (int i = 0; i < 50; ++i)
        qt.runLoopSlice(0.002);
    std::vector<double> slice;
    slice.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        const double t0 = GetUs();
        qt.runLoopSlice();
        slice.push_back(GetUs() - t0);
    }
    std::sort(slice.begin(), slice.end());
    wait_overshoot(state, int32_t(state.range(0)));
    state.counters["slice_median_us"] = slice[slice.size() / 2];
    state.counters["slice_p99_us"] = slice[slice.size() * 99 / 100];
    platform::install(nullptr);
    benchmark::DoNotOptimize(app);
}
BENCHMARK(BM_WaitPrecisionOnDisplay)->Arg(1)->Arg(2)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
