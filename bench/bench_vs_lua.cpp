// Whole runs of tclrun beside Debian's lua5.4 on the same algorithms (bench/vs_lua/NAME.tcl and NAME.lua):
// a counted loop, Collatz steps, a filled and summed array, short strings, and an empty script (the
// start-up). Each round runs both programs once, in alternating order, and takes the ratio of their wall
// times; the counters give the median ratio and the median times. Build it in a Release build, next to
// tclrun, and run it on a quiet machine:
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
// program could not run or did not end with status 0.
double timed_run(const std::vector<std::string> &args)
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
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_VsLua(benchmark::State &state, const char *workload, bool plain = false)
{
    const std::string dir = KOLV_SOURCE_DIR "/bench/vs_lua/";
    std::vector<std::string> tcl = {program_folder() + "/tclrun", dir + workload + ".tcl"};
    if (plain)
        tcl.insert(tcl.begin() + 1, "--plain-interpreter");
    const std::vector<std::string> lua = {"lua5.4", dir + workload + ".lua"};
    std::vector<double> ratios, tclMs, luaMs;
    bool tclFirst = true;
    for (auto _ : state) {
        double t = 0, l = 0;
        if (tclFirst) {
            t = timed_run(tcl);
            l = timed_run(lua);
        } else {
            l = timed_run(lua);
            t = timed_run(tcl);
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
    }
    state.counters["ratio"] = median(ratios);
    state.counters["tclrun_ms"] = median(tclMs);
    state.counters["lua_ms"] = median(luaMs);
}

BENCHMARK_CAPTURE(BM_VsLua, loop, "loop")->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, collatz, "collatz")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, array, "array")->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, strings, "strings")->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VsLua, empty, "empty")->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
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
