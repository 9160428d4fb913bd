// The heavy analysis routines beside the same job in numpy, scipy and statsmodels on the same machine
// (Debian's /usr/bin/python3, run as a subprocess that times itself with timeit, best of several):
// (1) filtering 1,000,000 samples with 101 coefficients (numpy.correlate): target within 2x;
// (2) the online FIR step per sample at 101 taps: target below 200 ns;
// (3) the amplitude spectrum of 4096 points (numpy.fft, pocketfft): target within 2x;
// (4) a three-factor analysis of variance of 100,000 values (statsmodels' anova_lm, for scale).
// The ratios are reported as counters (ours / theirs).
#include "bench/bench_support.h"
#include "tests/support/InstalledHeadless.h"
#include "analysis/anova.h"
#include "analysis/fft.h"
#include "analysis/fir.h"
#include "analysis/recorder_link.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/arrays.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

// The fixed seed makes the input repeat from run to run with the same standard library, so timings
// of different builds compare the same data.
std::vector<double> noise(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> d(0, 1000);
    std::vector<double> v(n);
    for (double &x : v)
        x = d(gen);
    return v;
}

void BM_ArrayFir101x1M(benchmark::State &state)
{
    headless();
    const std::vector<double> s = noise(1000000, 1);
    cfirpar('L', 1000, 40, 0, 101, 1);
    fill_array(2, s);
    // Array 3 gets its full length here, before the clock starts, so this allocation stays out of
    // the timing.
    fill_array(3, std::vector<double>(s.size(), 0.0));
    // Starts above any real duration, so the first pass replaces it; the fastest pass is kept
    // because other load on the machine can only lengthen a run.
    double best = 1e9;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(DoArrayFIR(1, 2, 3));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // numpy draws its own values from the same distribution. With 'valid' it yields 1000000 - 101
    // + 1 = 999900 results, the positions where all 101 coefficients overlap the data.
    const double numpy = python_seconds("import numpy as np\nx = np.random.default_rng(1).normal(0, 1000, 1000000)\n"
                                       "f = np.hanning(101)",
                                       "np.correlate(x, f, 'valid')", 3);
    report(state, best, numpy, "numpy");
}
BENCHMARK(BM_ArrayFir101x1M)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OnlineFirStep101(benchmark::State &state)
{
    recorder_link::online().numchans = 1;
    recorder_link::online().chnum[0] = 0;
    cfirpar('L', 1000, 40, 0, 101, 1);
    SetUpFIR(1, 1, 1, 0, 0);
    // Read once after SetUpFIR, so the loop times the filter step and not this lookup.
    const uint16_t flags = recorder_link::online().FIRFLG[0];
    int16_t sample = 0, in = 0;
    for (auto _ : state) {
        in = int16_t(in * 31 + 7);
        // DoFIR gets a pointer to sample, so the generator's state stays in a variable of its own
        // and the input sequence (7, 224, 6951, ...) cannot depend on the filter.
        sample = in;
        DoFIR(flags, 0, &sample);
        benchmark::DoNotOptimize(sample);
    }
    // The inverted rate is time per iteration in seconds, whatever the counter's name says:
    // 1,000,000 steps in 0.1 s give 1e-7, which the console prints as 100n.
    state.counters["ns_per_sample"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OnlineFirStep101)->Unit(benchmark::kNanosecond);

void BM_Fft4096(benchmark::State &state)
{
    fill_array(1, noise(4096, 2));
    double best = 1e9;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(DoFFT(1, 2));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // The input is real, so the upper half of the spectrum mirrors the lower and 2048 of the 4096
    // bins suffice. Magnitude and scaling are part of numpy's measured time.
    const double numpy = python_seconds("import numpy as np\nx = np.random.default_rng(2).normal(0, 1000, 4096)",
                                        "10 * np.abs(np.fft.fft(x))[:2048] / 4096", 2000);
    report(state, best, numpy, "numpy");
}
BENCHMARK(BM_Fft4096)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_Anova3Factors100k(benchmark::State &state)
{
    headless();
    TCL_EXECUTE exe; // the print window's owner
    const size_t n = 100000;
    std::mt19937 gen(3);
    std::vector<double> a(n), b(n), c(n), y(n);
    // The factors count like digits of i: i = 47 gives a = 3, b = 1, c = 2. The 4 * 5 * 5 = 100
    // combinations thus each occur 1000 times, a balanced design. y depends on a and b only; c has
    // no effect.
    for (size_t i = 0; i < n; ++i) {
        a[i] = double(i % 4);
        b[i] = double((i / 4) % 5);
        c[i] = double((i / 20) % 5);
        y[i] = a[i] + 0.5 * b[i] + std::normal_distribution<double>(0, 1)(gen);
    }
    fill_array(1, a);
    fill_array(2, b);
    fill_array(3, c);
    fill_array(4, y);
    double best = 1e9;
    for (auto _ : state) {
        // Array 5 is zeroed anew for each pass, before t0: best leaves this out, while the
        // library's own time column includes it.
        fill_array(5, std::vector<double>(n, 0.0));
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Statistics::array_anova(1, 2, 3, 4, 0, 5));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // The formula asks for all main effects and interactions. The factor layout is the same as
    // above, but the noise comes from numpy's generator, so the two tables differ in their values.
    const double sm = python_seconds(
        "import numpy as np, pandas as pd, statsmodels.api as sm\nfrom statsmodels.formula.api import ols\n"
        "i = np.arange(100000); r = np.random.default_rng(3)\n"
        "d = pd.DataFrame({'a': i % 4, 'b': (i // 4) % 5, 'c': (i // 20) % 5})\n"
        "d['y'] = d.a + 0.5 * d.b + r.normal(0, 1, len(i))",
        "sm.stats.anova_lm(ols('y ~ C(a)*C(b)*C(c)', d).fit(), typ=1)", 1, 2);
    report(state, best, sm, "statsmodels");
}
BENCHMARK(BM_Anova3Factors100k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
