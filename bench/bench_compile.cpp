// The script compiler and the interpreter's loop against other interpreters on the same machine:
// (1) compiling a generated 10,000-line script (target below 50 ms);
// (2) compiling 10,000 and 100,000 generated numeric assignment lines (plain copies, and expressions of
//     up to three more operands) beside lua5.4 loading the very same text (it is valid Lua as well),
//     both in processor time, Lua's timed inside the Lua process. Target: within 2x of Lua 5.4 (the
//     ours_over_lua counter);
// (3) a counted loop of 10,000,000 iterations of `b2 = b1*0.5+b2`, in nanoseconds per iteration, beside
//     the same loop run by lua5.4 and by tclsh (run as subprocesses here). Targets: within 2x of Lua 5.4,
//     at least 10x faster than Tcl 8.6. The ratios are reported as counters (ours / theirs).
#include "platform/HeadlessPlatform.h"
#include "tests/support/InstalledHeadless.h"
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

// Numeric assignments of variables and literals: with terms 0 plain copies (`b14 = b27`), else up to
// terms further operands with the usual operators and brackets (`b14 = b27 + 3 * b4 - (b5 / 0.25)`).
// The same text is a Lua chunk of global assignments.
QString numeric_lines(int count, int terms, uint32_t seed)
{
    std::mt19937 rng(seed);
    auto var = [&] { return QStringLiteral("b%1").arg(rng() % 1000 + 1); };
    auto lit = [&] { return rng() % 2 ? QString::number(rng() % 100 + 1) : QString::number((rng() % 400) / 4.0 + 0.25); };
    auto operand = [&] { return rng() % 3 ? var() : lit(); };
    static const char *const ops[] = {" + ", " - ", " * ", " / "};
    QString s;
    for (int i = 0; i < count; ++i) {
        if (!terms) {
            s += var() + QStringLiteral(" = ") + var() + u'\n';
            continue;
        }
        s += var() + QStringLiteral(" = ") + operand();
        for (unsigned k = rng() % unsigned(terms + 1); k > 0; --k) {
            s += QLatin1String(ops[rng() % 4]);
            if (rng() % 4 == 0)
                s += QStringLiteral("(") + operand() + QLatin1String(ops[rng() % 4]) + operand() + QStringLiteral(")");
            else
                s += operand();
        }
        s += u'\n';
    }
    return s;
}

// Processor time, as Lua's os.clock measures it: on a busy machine wall time would count the waits.
double thread_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Seconds lua5.4 takes to load (compile without running) every chunk in files, best of runs inside one
// process; a negative value when lua5.4 is missing or a chunk does not load.
double lua_load_seconds(const QTemporaryDir &dir, const QStringList &files, int runs)
{
    QFile loader(dir.filePath(QStringLiteral("load_chunks.lua")));
    const QByteArray code = QByteArrayLiteral(
        "local src = {}\n"
        "for i = 1, #arg do local f = assert(io.open(arg[i])) src[i] = f:read('a') f:close() end\n"
        "local best\n"
        "for r = 1, ") + QByteArray::number(runs) + QByteArrayLiteral(" do\n"
        "  local t = os.clock()\n"
        "  for i = 1, #src do assert(load(src[i])) end\n"
        "  local s = os.clock() - t\n"
        "  if not best or s < best then best = s end\n"
        "end\n"
        "print(string.format('%.9f', best))\n");
    if (!loader.open(QIODevice::WriteOnly) || loader.write(code) != code.size())
        return -1;
    loader.close();
    std::string cmd = "lua5.4 " + loader.fileName().toStdString();
    for (const QString &f : files)
        cmd.append(" ").append(f.toStdString());
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[64] = {};
    const bool read = std::fgets(buf, sizeof buf, p) != nullptr;
    if (pclose(p) != 0 || !read)
        return -1;
    return std::atof(buf);
}

// The program buffer holds about 10,000 such lines, so larger counts compile as scripts of 10,000
// lines each, and Lua loads the same pieces.
void BM_CompileNumericLines(benchmark::State &state)
{
    headless();
    constexpr int PIECE_LINES = 10000;
    const int count = int(state.range(0));
    const int terms = int(state.range(1));
    std::vector<QString> pieces;
    for (int done = 0; done < count; done += PIECE_LINES)
        pieces.push_back(numeric_lines(std::min(PIECE_LINES, count - done), terms, uint32_t(done)));
    TCL_EXECUTE exe;
    double best = -1;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        for (const QString &text : pieces) {
            TCL_COMPILER c;
            if (c.compile(text, &exe) != 0) {
                state.SkipWithError("the generated lines do not compile");
                return;
            }
            benchmark::DoNotOptimize(prglen);
        }
        const double s = thread_cpu_seconds() - t0;
        best = best < 0 ? s : std::min(best, s);
    }
    QTemporaryDir dir;
    QStringList files;
    bool written = dir.isValid();
    for (size_t i = 0; i < pieces.size() && written; ++i) {
        QFile f(dir.filePath(QStringLiteral("chunk%1.lua").arg(i)));
        written = f.open(QIODevice::WriteOnly) && f.write(pieces[i].toLatin1()) == pieces[i].size();
        files += f.fileName();
    }
    // As many loads as our side gets iterations, roughly, so both report a best of many.
    const double lua = written ? lua_load_seconds(dir, files, std::max(5, 1000000 / count)) : -1;
    state.counters["lines"] = count;
    state.counters["ours_cpu_ms"] = best * 1e3;
    state.counters["lua_cpu_ms"] = lua * 1e3;
    if (lua > 0)
        state.counters["ours_over_lua"] = best / lua;
}
BENCHMARK(BM_CompileNumericLines)
    ->ArgNames({"lines", "terms"})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 3})
    ->Args({100000, 3})
    ->Unit(benchmark::kMillisecond);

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
