// Whole runs of tclrun beside Debian's lua5.4 on the same algorithms (bench/vs_lua/NAME.tcl and NAME.lua):
// a counted loop, Collatz steps, a filled and summed array, short strings, and an empty script (the
// start-up). Each round runs both programs once, in alternating order, and takes the ratio of their wall
// times; the counters give the median ratio, the median times and the median page faults of each. The
// start-up rows also count the shared libraries tclrun loads before its first statement (libraries), and
// screen_startup is a script that opens and closes a screen, beside Lua's empty script. Build it in a Release build, next to tclrun (and
// the modules it loads on demand), and run it on a quiet machine:
//     build/bin/bench_vs_lua --benchmark_counters_tabular=true
// Targets: every run-time workload at or below 1.0x Lua 5.4, the empty script at or below 1.5x. The
// *_plain rows run tclrun --plain-interpreter, without the translated statements.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// Runs argv with its output thrown away; the wall time in milliseconds, or a negative value when the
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

// luaWorkload: Lua's script when it is not the workload's own (a screen has no Lua counterpart: its start
// is set beside Lua's empty script).
void BM_VsLua(benchmark::State &state, const char *workload, bool plain = false, const char *luaWorkload = nullptr)
{
    const std::string dir = KOLV_SOURCE_DIR "/bench/vs_lua/";
    std::vector<std::string> tcl = {program_folder() + "/tclrun", dir + workload + ".tcl"};
    if (plain)
        tcl.insert(tcl.begin() + 1, "--plain-interpreter");
    const std::vector<std::string> lua = {"lua5.4", dir + (luaWorkload ? luaWorkload : workload) + ".lua"};
    std::vector<double> ratios, tclMs, luaMs, tclFaults, luaFaults;
    bool tclFirst = true;
    for (auto _ : state) {
        double t = 0, l = 0, tf = 0, lf = 0;
        if (tclFirst) {
            t = timed_run(tcl, tf);
            l = timed_run(lua, lf);
        } else {
            l = timed_run(lua, lf);
            t = timed_run(tcl, tf);
        }
        tclFirst = !tclFirst;
        if (t < 0 || l <= 0) {
            state.SkipWithError("tclrun or lua5.4 failed");
            return;
        }
        state.SetIterationTime(t / 1000.0);
        ratios.push_back(t / l);
        tclMs.push_back(t);
        luaMs.push_back(l);
        tclFaults.push_back(tf);
        luaFaults.push_back(lf);
    }
    state.counters["ratio"] = median(ratios);
    state.counters["tclrun_ms"] = median(tclMs);
    state.counters["lua_ms"] = median(luaMs);
    state.counters["tclrun_faults"] = median(tclFaults);
    state.counters["lua_faults"] = median(luaFaults);
    if (std::string(workload) == "empty" || luaWorkload)
        state.counters["libraries"] = loaded_libraries({tcl[0]});
}

BENCHMARK_CAPTURE(BM_VsLua, loop, "loop")->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, collatz, "collatz")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, array, "array")->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, strings, "strings")->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, empty, "empty")->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, screen_startup, "screen", false, "empty")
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
