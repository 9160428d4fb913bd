// Whole-array statements against numpy doing the same on the same machine, in nanoseconds per element:
// `a2 = a1 * 2` and SORT on 100,000-element arrays. numpy runs in a /usr/bin/python3 subprocess; each
// benchmark reports our figure, numpy's and their ratio (ours / numpy).
#include "engine/arrays.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

constexpr uint32_t N = 100000;

// numpy's nanoseconds per element for each task, measured once (best of several repeats).
const std::map<std::string, double> &numpy_figures()
{
    static const std::map<std::string, double> figures = [] {
        std::map<std::string, double> out;
        const char *script = R"PY(
import timeit, numpy as np
n = 100000
rng = np.random.default_rng(1)
a1 = rng.random(n)
a2 = np.empty(n)
def mult(): np.multiply(a1, 2.0, out=a2)
src = rng.random(n)
b = np.empty(n)
def srt():
    b[:] = src
    b.sort()
for name, f, number in (("mult", mult, 2000), ("sort", srt, 50)):
    best = min(timeit.repeat(f, number=number, repeat=7)) / number
    print(name, best * 1e9 / n)
)PY";
        // The machine's OpenBLAS tuning variables are for other programs; numpy runs with its defaults.
        std::string cmd = "env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 -c '";
        cmd += script;
        cmd += "'";
        if (FILE *p = popen(cmd.c_str(), "r")) {
            char name[32];
            double v;
            while (std::fscanf(p, "%31s %lf", name, &v) == 2)
                out[name] = v;
            pclose(p);
        }
        return out;
    }();
    return figures;
}

void report(benchmark::State &state, const char *task)
{
    const auto &np = numpy_figures();
    auto it = np.find(task);
    if (it != np.end())
        state.counters["numpy_ns_per_elem"] = it->second;
}

struct Arrays {
    ABUFF a1, a2;
    Arrays()
    {
        define_array(a1, N, 0, 0, 0, 0, 0);
        define_array(a2, N, 0, 0, 0, 0, 0);
        std::mt19937_64 gen(1);
        std::uniform_real_distribution<double> u(0, 1);
        for (uint32_t i = 0; i < N; ++i)
            a1.ADRESS[i] = u(gen);
    }
    ~Arrays()
    {
        free_abuff(a1);
        free_abuff(a2);
    }
};

void BM_ArrayTimesValue(benchmark::State &state)
{
    numpy_figures();
    Arrays a;
    for (auto _ : state) {
        array_combine_value(a.a2, a.a1, OP_MULT, 2.0);
        benchmark::DoNotOptimize(a.a2.ADRESS);
        benchmark::ClobberMemory();
    }
    report(state, "mult");
}
BENCHMARK(BM_ArrayTimesValue)->Repetitions(5);

void BM_SortArray(benchmark::State &state)
{
    numpy_figures();
    Arrays a;
    for (auto _ : state) {
        array_assign_array(a.a2, a.a1, OP_EQU); // a fresh unsorted copy, as numpy's run takes one
        array_sort(a.a2);
        benchmark::DoNotOptimize(a.a2.ADRESS);
        benchmark::ClobberMemory();
    }
    report(state, "sort");
}
BENCHMARK(BM_SortArray)->Repetitions(5);

// Prints ours against numpy once all benchmarks have run, from the fastest repetition of each (the
// machine is shared; numpy's figure is its best repeat too).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            auto np = r.counters.find("numpy_ns_per_elem");
            if (r.run_type != Run::RT_Iteration || np == r.counters.end() || np->second.value <= 0)
                continue;
            Best &b = best[r.run_name.function_name];
            const double ours = r.GetAdjustedRealTime() / N; // the time unit is nanoseconds
            if (b.ours == 0 || ours < b.ours)
                b.ours = ours;
            b.numpy = np->second.value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto &[name, b] : best)
            std::printf("%-20s ours %.3f ns/elem, numpy %.3f ns/elem, ratio %.2f\n", name.c_str(), b.ours, b.numpy,
                        b.ours / b.numpy);
    }

private:
    struct Best {
        double ours = 0, numpy = 0;
    };
    std::map<std::string, Best> best;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
