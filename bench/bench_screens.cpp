// Drawing into a full-HD screen view: lines, filled frames and text items with auto-display off (as a
// stimulus loop draws), and one full-screen flush of a shown window (what a 60 Hz loop pays per frame).
#include "screens/PlainGraph.h"
#include "screens/ScreenWindow.h"
#include "bench/bench_widgets.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<PlainGraph> full_hd()
{
    auto v = std::make_unique<PlainGraph>(1920, 1080);
    v->DefColtab();
    v->ClrScreen(7);
    v->DoFlush(0);
    return v;
}

void BM_Lines(benchmark::State &state)
{
    auto v = full_hd();
    int i = 0;
    for (auto _ : state) {
        v->MoveTo(i % 1900, (i * 7) % 1000);
        v->LineTo((i * 13) % 1900, (i * 3) % 1000, uint16_t(i % 56), 1);
        ++i;
    }
}
BENCHMARK(BM_Lines)->Iterations(10000);

void BM_FilledFrames(benchmark::State &state)
{
    auto v = full_hd();
    int i = 0;
    for (auto _ : state) {
        v->Frame(i % 1800, (i * 7) % 1000, 80, 60, int16_t(i % 56), 0, 0);
        ++i;
    }
}
BENCHMARK(BM_FilledFrames)->Iterations(10000);

void BM_TextItems(benchmark::State &state)
{
    auto v = full_hd();
    int i = 0;
    for (auto _ : state) {
        v->Text(QStringLiteral("Press the key"), i % 1700, (i * 7) % 1000, 24, 0, 0, 0, 7, 0, 0);
        ++i;
    }
}
BENCHMARK(BM_TextItems)->Iterations(1000);

void BM_FullScreenFlush(benchmark::State &state)
{
    auto v = full_hd();
    ScreenWindow w(QRect(0, 0, 1920, 1080), true, QString(), Qt::white);
    w.setView(v.get());
    w.show();
    QCoreApplication::processEvents();
    for (auto _ : state)
        v->DoFlush(7);
}
BENCHMARK(BM_FullScreenFlush)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    offscreen_without_display();
    return run_widget_benchmarks(argc, argv);
}
