// The time-frequency analysis: the per-sample step for 8 channels at 4 layers (target: real time for 8
// channels at 10 kHz with under 5 % of one core, i.e. below 5000 ns per sample of all channels), and
// command 11 over 1,000,000 samples beside scipy.signal.stft of the same data (16 bins per frame).
#include "bench/bench_support.h"
#include "analysis/ftft.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// A sine sweep with noise, as the numpy side builds it.
std::vector<double> signal(size_t n)
{
    std::mt19937 gen(5);
    std::normal_distribution<double> d(0, 500);
    std::vector<double> v(n);
    for (size_t k = 0; k < n; ++k)
        v[k] =
            8000 * std::sin(2 * M_PI * (0.05 * double(k) + 0.4 * double(k) * double(k) / (2.0 * double(n)))) + d(gen);
    return v;
}

void BM_FtftSample8Channels4Layers(benchmark::State &state)
{
    auto b = std::make_unique<FTFTCNTR>();
    b->nlayer = 4;
    b->steepness = 1;
    b->bandstop = 1;
    b->nchan = 8;
    b->noisefl = 10;
    if (FTFTDFS(b.get()) != 0) {
        state.SkipWithError("design refused");
        return;
    }
    b->squarefl = 1;
    const std::vector<double> x = signal(1 << 16);
    size_t k = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int c = 0; c < 8; ++c)
            b->inputbuf[c] = x[(k + size_t(c) * 977) & 0xFFFF];
        LFTFTt(b.get());
        ++k;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                      double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    benchmark::DoNotOptimize(b->amp[0]);
    state.counters["ns_per_sample"] = ns;
    // Share of one core at 10 kHz: ns per sample * 10^4 / 10^9, in percent.
    state.counters["core_pct_at_10kHz"] = ns * 1e-3;
}
BENCHMARK(BM_FtftSample8Channels4Layers)->Unit(benchmark::kNanosecond);

void BM_FtftWholeArray1M(benchmark::State &state)
{
    const size_t n = 1000000;
    // Four layers, steepness 1, stop band 1, one channel, noise floor 10; array 2 into array 3.
    std::vector<double> params = {4, 1, 1, 0, 1, 10, 0, 0, 2, 3};
    params.resize(32);
    fill_array(1, params);
    fill_array(2, signal(n));
    fill_array(3, std::vector<double>(n, 0.0));
    double best = 1e9;
    for (auto _ : state) {
        dftft_dispatch(0, 1);
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(dftft_dispatch(11, 0));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const double scipy =
        python_seconds("import numpy as np\nfrom scipy.signal import stft\nn = 1000000; k = np.arange(n)\n"
                       "x = 8000 * np.sin(2 * np.pi * (0.05 * k + 0.4 * k * k / (2.0 * n))) + "
                       "np.random.default_rng(5).normal(0, 500, n)",
                       "stft(x, nperseg=32, noverlap=16)", 3);
    report(state, best, scipy, "scipy_stft");
}
BENCHMARK(BM_FtftWholeArray1M)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
