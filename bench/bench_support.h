// What the analysis benchmarks share: script arrays filled from vectors, and the same job timed in
// Debian's Python (numpy, scipy, statsmodels) in a subprocess with timeit (best of several runs), the
// figures reported as counters.
#pragma once

#include "engine/arrays.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// Script array n (1-based) becomes v.
inline void fill_array(int n, const std::vector<double> &v)
{
    ABUFF &a = abuffers[n - 1];
    free_abuff(a);
    allocate_like(a, uint32_t(v.size()));
    std::copy(v.begin(), v.end(), a.ADRESS);
}

// Seconds per run of `stmt` after `setup`, measured by Python's timeit (best of `repeat`); 0 when Python or
// its modules are missing.
inline double python_seconds(const std::string &setup, const std::string &stmt, int number, int repeat = 5)
{
    const std::string script = "import timeit\n" + setup + "\nprint(min(timeit.repeat(lambda: " + stmt +
                               ", number=" + std::to_string(number) + ", repeat=" + std::to_string(repeat) + ")) / " +
                               std::to_string(number) + ")\n";
    const std::string path = "/tmp/kolv_bench_python.py";
    if (FILE *f = std::fopen(path.c_str(), "w")) {
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    FILE *p = popen(("/usr/bin/python3 " + path + " 2>/dev/null").c_str(), "r");
    if (!p)
        return 0;
    double s = 0;
    if (std::fscanf(p, "%lf", &s) != 1)
        s = 0;
    pclose(p);
    std::remove(path.c_str());
    return s;
}

// Our time and theirs in ms, and the ratio ours / theirs.
inline void report(benchmark::State &state, double ours_seconds, double theirs_seconds, const char *name)
{
    state.counters["ours_ms"] = ours_seconds * 1e3;
    state.counters[std::string(name) + "_ms"] = theirs_seconds * 1e3;
    if (theirs_seconds > 0)
        state.counters["ours_over_" + std::string(name)] = ours_seconds / theirs_seconds;
}
