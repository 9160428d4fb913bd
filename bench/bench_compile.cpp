// The script compiler and the interpreter's loop against other interpreters on the same machine:
// (1) compiling a generated 10,000-line script (target below 50 ms);
// (2) a counted loop of 10,000,000 iterations of `b2 = b1*0.5+b2`, in nanoseconds per iteration, beside
//     the same loop run by lua5.4 and by tclsh (run as subprocesses here). Targets: within 2x of Lua 5.4,
//     at least 10x faster than Tcl 8.6. The ratios are reported as counters (ours / theirs).
#include "platform/HeadlessPlatform.h"
#include "tests/support/InstalledHeadless.h"
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int LOOP_COUNT = 10000000;

// A script of about 10,000 lines with the usual mix: assignments, conditions, loops, switches, labels,
// jumps, macros, aliases and prints.
QString generated_script()
{
    QString s;
    s += QStringLiteral("DFB: \"counter\"\nDFS: \"title\"\nMACRO \"TWICE\" b10\nMBRES = b10 * 2\nENDM\n");
    for (int block = 0; s.count(u'\n') < 10000; ++block) {
        s += QStringLiteral(":block%1\n").arg(block);
        s += QStringLiteral("b1 = b1 + %1 * 0.5 - (b2 / 3)\n").arg(block);
        s += QStringLiteral("counter += 1\n");
        s += QStringLiteral("title = \"block \" + \"%1\"\n").arg(block);
        s += QStringLiteral("IF b1 > %1\nTHEN b2 = b2 + 1\nELSE b2 = b2 - 1\nENDIF\n").arg(block);
        s += QStringLiteral("FOR b3 1 10 1\nb4 = b4 + b3\nNEXT\n");
        s += QStringLiteral("SWITCH b2\nCASE 1\nb5 = 1\nBREAK\nDEFAULT\nb5 = 2\nENDS\n");
        s += QStringLiteral("b6 = TWICE b5\n");
        s += QStringLiteral("PRINT \"value \", b6, title\n");
        s += QStringLiteral("IF b6 = -1\nGOTO :block%1\n// a comment line\n").arg(block);
    }
    s += QStringLiteral("END\n");
    return s;
}

void BM_Compile10000Lines(benchmark::State &state)
{
    headless();
    const QString text = generated_script();
    TCL_EXECUTE exe;
    for (auto _ : state) {
        TCL_COMPILER c;
        if (c.compile(text, &exe) != 0) {
            state.SkipWithError("the generated script does not compile");
            return;
        }
        benchmark::DoNotOptimize(prglen);
    }
    state.counters["lines"] = double(text.count(u'\n'));
    state.counters["bytes"] = double(prglen);
}
BENCHMARK(BM_Compile10000Lines)->Unit(benchmark::kMillisecond);

// Seconds a shell command takes, best of three runs; a negative value when it failed.
double best_seconds(const std::string &cmd)
{
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0)
            return -1;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = best < 0 ? s : std::min(best, s);
    }
    return best;
}

void BM_CountedLoop(benchmark::State &state)
{
    headless();
    const QString text = QStringLiteral("FOR b1 1 %1 1\nb2 = b1*0.5+b2\nNEXT\n").arg(LOOP_COUNT);
    double seconds = 0;
    int runs = 0;
    for (auto _ : state) {
        TCL_EXECUTE exe;
        TCL_COMPILER c;
        if (c.compile(text, &exe) != 0) {
            state.SkipWithError("the loop does not compile");
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        exe.tcl_execute(0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
        benchmark::DoNotOptimize(buffers[1]);
    }
    const double ours = seconds / runs * 1e9 / LOOP_COUNT;
    const std::string n = std::to_string(LOOP_COUNT);
    const double lua = best_seconds("lua5.4 -e 'local b2 = 0 for b1 = 1, " + n +
                                    " do b2 = b1*0.5+b2 end' >/dev/null") * 1e9 / LOOP_COUNT;
    const double tcl = best_seconds("echo 'proc run {} { set b2 0; for {set b1 1} {$b1 <= " + n +
                                    "} {incr b1} { set b2 [expr {$b1*0.5+$b2}] } }; run' | tclsh >/dev/null") *
                       1e9 / LOOP_COUNT;
    state.counters["ns_per_iteration"] = ours;
    state.counters["lua_ns_per_iteration"] = lua;
    state.counters["tcl_ns_per_iteration"] = tcl;
    if (lua > 0)
        state.counters["ours_over_lua"] = ours / lua;
    if (tcl > 0)
        state.counters["tcl_over_ours"] = tcl / ours;
}
BENCHMARK(BM_CountedLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
