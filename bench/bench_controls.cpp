// Script controls and eye-tracking maps on a full-HD screen: 200 controls of mixed kinds made and removed
// (target: under 100 ms), the heat map of a 10-minute gaze log at 90 Hz (target: under 1 s), and heat maps
// of 3000 fixations with large kernels, whose time follows the grid's size, not the fixations' number
// times the kernel's area.
#include "screens/PlainGraph.h"
#include "screens/ScreenWindow.h"
#include "screens/controls/controls.h"
#include "screens/controls/eye_maps.h"

#include "bench/bench_widgets.h"

#include "engine/TCL_structs.h"
#include "engine/arrays.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

struct FullHdScreen {
    std::unique_ptr<PlainGraph> view = std::make_unique<PlainGraph>(1920, 1080);
    ScreenWindow window{QRect(0, 0, 1920, 1080), true, QString(), Qt::white};
    FullHdScreen()
    {
        view->DefColtab();
        view->ClrScreen(7);
        window.setView(view.get());
        window.show();
        QCoreApplication::processEvents();
    }
};

void BM_TwoHundredControls(benchmark::State &state)
{
    FullHdScreen s;
    // Seven kinds in turn: push button, check box, radio button, text field, slider, segments, pop-up.
    const int16_t types[] = {0, 1, 2, 3, 0x200, 0x220, 0x80};
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            const int16_t type = types[i % 7];
            const int16_t x = int16_t(10 + (i % 10) * 190), y = int16_t(10 + (i / 10) * 50);
            DefineControl(*s.view, type == 0x220 ? QStringLiteral("a:b:c") : QStringLiteral("Item"), x, y, 180, 30, 12,
                          0, 7, int16_t(1 + i % 50), int16_t(i + 1), type, 0, 0, type == 0x80 ? -4 : 0, 0, 0, 0, 0);
        }
        KillControls(s.view.get());
    }
    state.counters["controls"] = 200;
}
BENCHMARK(BM_TwoHundredControls)->Iterations(20)->Unit(benchmark::kMillisecond);

// A gaze log at 90 Hz: a fixation every `every` samples (30: about a third of a second) at points spread
// over the screen, with some noise, and a blink now and then.
QString gaze_log(const QTemporaryDir &dir, int samples, int every)
{
    const QString path = dir.filePath(QStringLiteral("gaze.txt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QTextStream out(&f);
    out << "time device lx ly lv rx ry rv lp lpv rp rpv\n0 0\n";
    double x = 0.5, y = 0.5;
    for (int i = 0; i < samples; ++i) {
        if (i % every == 0) {
            x = std::fmod(x + 0.37, 1.0);
            y = std::fmod(y + 0.53, 1.0);
        }
        const double nx = x + 0.002 * ((i * 7) % 5 - 2), ny = y + 0.002 * ((i * 11) % 5 - 2);
        const int valid = i % 500 == 499 ? 0 : 1;
        out << qint64(i * 11111.1) << " 0 " << nx << ' ' << ny << ' ' << valid << ' ' << nx << ' ' << ny << ' '
            << valid << " 3.1 1 3.2 1\n";
    }
    return path;
}

// A colour table of 64 steps from blue to red in array 1.
void colour_table()
{
    ABUFF &table = abuffers[0];
    redefine_elements(table, 64);
    for (int i = 0; i < 64; ++i)
        table.ADRESS[i] = double(uint64_t(i * 1000 / 63) << 32) + double(1000 - i * 1000 / 63);
}

void BM_HeatMapTenMinutes(benchmark::State &state)
{
    FullHdScreen s;
    QTemporaryDir dir;
    const QString log = gaze_log(dir, 10 * 60 * 90, 30);
    colour_table();
    int result = 0;
    for (auto _ : state)
        result = EtMaps(*s.view, 2, log, 1, 0, 0, 7, 32, 0, 0, 0, 0, 0, 0, 0, 0);
    state.counters["samples"] = 10 * 60 * 90;
    state.counters["result"] = result;
    free_abuff(abuffers[0]);
}
BENCHMARK(BM_HeatMapTenMinutes)->Iterations(5)->Unit(benchmark::kMillisecond);

// 3000 fixations of 15 samples each over the full-HD screen, with a kernel of the argument's size: the
// grid is (1920 + size) x (1080 + size) cells.
void BM_HeatMapThreeThousandFixations(benchmark::State &state)
{
    FullHdScreen s;
    QTemporaryDir dir;
    const QString log = gaze_log(dir, 3000 * 15, 15);
    colour_table();
    const double gsize = double(state.range(0));
    int result = 0;
    for (auto _ : state)
        result = EtMaps(*s.view, 2, log, 1, 0, 0, 7, gsize, 0, 0, 0, 0, 0, 0, 0, 0);
    state.counters["fixations"] = 3000;
    state.counters["cells"] = (1920 + gsize) * (1080 + gsize);
    state.counters["result"] = result;
    free_abuff(abuffers[0]);
}
BENCHMARK(BM_HeatMapThreeThousandFixations)->Arg(256)->Arg(1000)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    offscreen_without_display();
    return run_widget_benchmarks(argc, argv);
}
