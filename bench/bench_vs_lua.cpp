// Whole runs of tclrun beside Debian's lua5.4 and luajit on the same algorithms (bench/vs_lua/NAME.tcl and
// NAME.lua): a counted loop, Collatz steps, a filled and summed array, short strings, and an empty script
// (the start-up). Each round runs every program once, in a turning order, and takes the ratio of their
// wall times; the counters give the median ratio, the median times and the median page faults of each.
// The start-up rows also count the shared libraries tclrun loads before its first statement (libraries)
// and set tclrun beside the floor of this platform: the empty script beside a program that links only Qt
// Core and makes its application object (floor_core), and screen_startup, a script that opens and closes
// a screen, beside a program that links Qt Widgets and shows one window (floor_widgets). compile is the
// compilation of 100,000 generated numeric assignment lines with expressions (compile_copies: plain copies
// of one variable to another), as ten scripts of 10,000 lines (the program buffer's room), each behind a
// first line that ends the run at once: ten whole processes of each side, with the empty runs of the same
// round taken off. Build it in a Release build, next to tclrun (and the
// modules it loads on demand), and run it on a quiet machine:
//     build/bin/bench_vs_lua --benchmark_counters_tabular=true
// Targets: every run-time workload and the compile at or below 1.0x and 2.0x Lua 5.4; the start-ups within
// 1.15x of their floors in time and page faults. The *_plain rows run tclrun --plain-interpreter, without
// the translated statements.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::string program_folder()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, size_t(n));
    return path.substr(0, path.rfind('/'));
}

// Runs argv with its output and its notes thrown away; the wall time in milliseconds, or a negative value when the
// program could not run or did not end with status 0. faults: the program's page faults (on a virtual
// machine each first touch of a page can cost more than the instructions of a short run).
double timed_run(const std::vector<std::string> &args, double &faults)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    faults = double(usage.ru_minflt + usage.ru_majflt);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The number of shared libraries the dynamic loader maps for argv before the program starts (what ldd
// lists), or -1.
int loaded_libraries(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env{"LD_TRACE_LOADED_OBJECTS=1"};
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    int lines = 0;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        lines += int(std::count(buf, buf + n, '\n'));
    close(fds[0]);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return lines;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool runs_here(const char *program)
{
    const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// One program of a round: its command, and what each round measured.
struct Side {
    std::vector<std::vector<std::string>> commands; // run one after another within a round
    std::vector<std::vector<std::string>> empties;  // their empty runs, taken off (compile only)
    std::vector<double> ms, faults;

    bool run_round()
    {
        double t = 0, f = 0;
        for (const auto &c : commands) {
            double cf = 0;
            const double ct = timed_run(c, cf);
            if (ct < 0)
                return false;
            t += ct;
            f += cf;
        }
        for (const auto &c : empties) {
            double cf = 0;
            const double ct = timed_run(c, cf);
            if (ct < 0)
                return false;
            t -= ct;
            f -= cf;
        }
        ms.push_back(t);
        faults.push_back(f);
        return true;
    }
};

std::vector<double> ratios(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (b[i] > 0)
            r.push_back(a[i] / b[i]);
    return r;
}

// Runs the sides in a turning order, round after round, and reports each beside the first (tclrun).
void run_sides(benchmark::State &state, std::vector<Side *> sides, const std::vector<const char *> &names)
{
    size_t first = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < sides.size(); ++k)
            if (!sides[(first + k) % sides.size()]->run_round()) {
                state.SkipWithError((std::string(names[(first + k) % sides.size()]) + " failed").c_str());
                return;
            }
        first = (first + 1) % sides.size();
        state.SetIterationTime(std::max(sides[0]->ms.back(), 0.0) / 1000.0);
    }
    Side &tcl = *sides[0];
    state.counters["tclrun_ms"] = median(tcl.ms);
    state.counters["tclrun_faults"] = median(tcl.faults);
    for (size_t k = 1; k < sides.size(); ++k) {
        const std::string n = names[k];
        state.counters[n + "_ms"] = median(sides[k]->ms);
        state.counters[n + "_faults"] = median(sides[k]->faults);
        const std::string ratio = n == "lua" ? "ratio" : "ratio_" + n;
        state.counters[ratio] = median(ratios(tcl.ms, sides[k]->ms));
        if (n.rfind("floor", 0) == 0)
            state.counters["faults_over_floor"] = median(ratios(tcl.faults, sides[k]->faults));
    }
}

// luaWorkload: Lua's script when it is not the workload's own (a screen has no Lua counterpart: its start
// is set beside Lua's empty script). floor: the floor program set beside tclrun, if any.
void BM_VsLua(benchmark::State &state, const char *workload, bool plain = false, const char *luaWorkload = nullptr,
              const char *floor = nullptr)
{
    const std::string dir = KOLV_SOURCE_DIR "/bench/vs_lua/";
    std::vector<std::string> tclCommand = {program_folder() + "/tclrun", dir + workload + ".tcl"};
    if (plain)
        tclCommand.insert(tclCommand.begin() + 1, "--plain-interpreter");
    const std::string luaScript = dir + (luaWorkload ? luaWorkload : workload) + ".lua";
    Side tcl{{tclCommand}, {}, {}, {}};
    Side lua{{{"lua5.4", luaScript}}, {}, {}, {}};
    Side jit{{{"luajit", luaScript}}, {}, {}, {}};
    Side floorSide{{{program_folder() + "/" + (floor ? floor : "")}}, {}, {}, {}};
    std::vector<Side *> sides{&tcl, &lua};
    std::vector<const char *> names{"tclrun", "lua"};
    if (runs_here("luajit")) {
        sides.push_back(&jit);
        names.push_back("luajit");
    }
    if (floor) {
        sides.push_back(&floorSide);
        names.push_back(floor);
    }
    run_sides(state, sides, names);
    if (std::string(workload) == "empty" || luaWorkload)
        state.counters["libraries"] = loaded_libraries({tclCommand[0]});
}

// Lines of numeric assignments of variables and literals: with terms 0 plain copies (`b14 = b27`), else
// with up to terms further operands and brackets (`b14 = b27 + 3 * b4 - (b5 / 0.25)`). The same text is a
// chunk of Lua global assignments.
std::string numeric_lines(int count, int terms, uint32_t seed)
{
    std::mt19937 rng(seed);
    auto var = [&] {
        char buf[16];
        std::snprintf(buf, sizeof buf, "b%u", unsigned(rng() % 1000 + 1));
        return std::string(buf);
    };
    auto lit = [&] {
        if (rng() % 2)
            return std::to_string(rng() % 100 + 1);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", double(rng() % 400) / 4.0 + 0.25);
        return std::string(buf);
    };
    auto operand = [&] { return rng() % 3 ? var() : lit(); };
    static const char *const ops[] = {" + ", " - ", " * ", " / "};
    std::string s;
    for (int i = 0; i < count; ++i) {
        s += var();
        s += " = ";
        if (!terms) {
            s += var();
            s += '\n';
            continue;
        }
        s += operand();
        for (unsigned k = rng() % unsigned(terms + 1); k > 0; --k) {
            s += ops[rng() % 4];
            if (rng() % 4 == 0) {
                s += '(';
                s += operand();
                s += ops[rng() % 4];
                s += operand();
                s += ')';
            } else {
                s += operand();
            }
        }
        s += '\n';
    }
    return s;
}

bool write_file(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// 100,000 lines compiled: ten scripts of 10,000 lines, each a whole process on each side with an empty
// run of the same program taken off. The first line ends the run at once (END; Lua's `do return end`),
// so both sides compile every line and run none.
void BM_VsLuaCompile(benchmark::State &state, int terms)
{
    constexpr int PIECES = 10, PIECE_LINES = 10000;
    char folder[] = "/tmp/kolv_bench_compile_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = folder;
    const std::string empties = KOLV_SOURCE_DIR "/bench/vs_lua/empty";
    Side tcl, lua, jit;
    bool written = true;
    for (int i = 0; i < PIECES; ++i) {
        const std::string lines = numeric_lines(PIECE_LINES, terms, uint32_t(i * PIECE_LINES));
        const std::string base = dir + "/piece" + std::to_string(i);
        written = written && write_file(base + ".tcl", "END\n" + lines) && write_file(base + ".lua", "do return end\n" + lines);
        tcl.commands.push_back({program_folder() + "/tclrun", base + ".tcl"});
        tcl.empties.push_back({program_folder() + "/tclrun", empties + ".tcl"});
        lua.commands.push_back({"lua5.4", base + ".lua"});
        lua.empties.push_back({"lua5.4", empties + ".lua"});
        jit.commands.push_back({"luajit", base + ".lua"});
        jit.empties.push_back({"luajit", empties + ".lua"});
    }
    if (written) {
        std::vector<Side *> sides{&tcl, &lua};
        std::vector<const char *> names{"tclrun", "lua"};
        if (runs_here("luajit")) {
            sides.push_back(&jit);
            names.push_back("luajit");
        }
        run_sides(state, sides, names);
        state.counters["lines"] = PIECES * PIECE_LINES;
    } else {
        state.SkipWithError("the generated lines could not be written");
    }
    for (int i = 0; i < PIECES; ++i) {
        const std::string base = dir + "/piece" + std::to_string(i);
        std::remove((base + ".tcl").c_str());
        std::remove((base + ".lua").c_str());
    }
    rmdir(folder);
}

BENCHMARK_CAPTURE(BM_VsLua, loop, "loop")->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, collatz, "collatz")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, array, "array")->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, strings, "strings")->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLuaCompile, compile, 3)
    ->Name("BM_VsLua/compile")
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLuaCompile, compile_copies, 0)
    ->Name("BM_VsLua/compile_copies")
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, empty, "empty", false, nullptr, "floor_core")
    ->Iterations(21)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, screen_startup, "screen", false, "empty", "floor_widgets")
    ->Iterations(21)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The same run-time workloads with every statement run from the compiled program (no translated
// statements): how much the translation gives.
BENCHMARK_CAPTURE(BM_VsLua, loop_plain, "loop", true)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, collatz_plain, "collatz", true)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, array_plain, "array", true)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
