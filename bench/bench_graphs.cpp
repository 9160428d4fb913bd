// Online graphs and the recorded-file viewer: the background pass drawing 16 strip charts fed with one new
// channel value each (target: one point under 20 µs, so 16 channels at 1 kHz stay under a third of a 10 ms
// pass), and paging a viewer panel of 8 curves through a large recording in 10-second windows beside cat of
// the same bytes (target: one page under 50 ms), and the first strip chart of a run beside a later one
// (target: no dearer). The recording's size is KOLV_BENCH_VIEWER_MB megabytes (default 1024); it is made
// in a temporary folder.
#include "screens/PlainGraph.h"
#include "screens/ScreenWindow.h"
#include "screens/controls/control_classes.h"
#include "screens/controls/controls.h"
#include "screens/graphs/graphs.h"

#include "engine/TCL_structs.h"
#include "recorder/files/zdd_file.h"
#include "recorder/files/zdd_format.h"
#include "shell/screen_sources.h"
#include "bench/bench_widgets.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Screen {
    std::unique_ptr<PlainGraph> view;
    std::unique_ptr<ScreenWindow> window;
    Screen(int w, int h)
    {
        view = std::make_unique<PlainGraph>(w, h);
        view->DefColtab();
        view->ClrScreen(7);
        window = std::make_unique<ScreenWindow>(QRect(0, 0, w, h), true, QString(), Qt::white);
        window->setView(view.get());
        window->show();
        QCoreApplication::processEvents();
    }
};

// The online channels' tables as the online engine fills them.
struct FakeChannels {
    int16_t CVAL[80] = {};
    int16_t CVALB[80][CVALB_SIZE] = {};
    int16_t CVALBO[80] = {}, CVALBC[80] = {};
    double SCLFAC[80] = {};
    int16_t OFFSET[80] = {};
};

void BM_SixteenStripChartsOnePointEach(benchmark::State &state)
{
    Screen s(1920, 1080);
    static FakeChannels ch;
    OnlineSampleSource &src = online_sample_source();
    src.count = [] { return 16; };
    src.CVAL = ch.CVAL;
    src.CVALB = ch.CVALB;
    src.CVALBO = ch.CVALBO;
    src.CVALBC = ch.CVALBC;
    src.SCLFAC = ch.SCLFAC;
    src.OFFSET = ch.OFFSET;
    for (int i = 0; i < 16; ++i) {
        ch.SCLFAC[i] = 1.0;
        SetGraph(*s.view, int16_t(10 + (i % 4) * 470), int16_t(10 + (i / 4) * 260), 460, 250, 1, 7, 2, QString(), 0,
                 -1000, 1000, 40, 4, 3, 5, 4, 0, 0, int16_t(i + 1), int16_t(i + 1));
    }
    int64_t n = 0;
    for (auto _ : state) {
        // One new value per channel, as 1 ms of acquisition at 1 kHz leaves it, then one background pass.
        for (int i = 0; i < 16; ++i) {
            const int w = (ch.CVALBO[i] + ch.CVALBC[i]) & (CVALB_SIZE - 1);
            ch.CVALB[i][w] = int16_t((n * 7 + i * 50) % 2000 - 1000);
            ++ch.CVALBC[i];
        }
        ++n;
        UpdateGraph(nullptr);
    }
    state.counters["points"] = benchmark::Counter(double(n) * 16);
    state.counters["us_per_point"] =
        benchmark::Counter(double(n) * 16, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    StopGraph(0);
    src = OnlineSampleSource{};
}
BENCHMARK(BM_SixteenStripChartsOnePointEach)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// A recording of 8 channels at 250 Hz, 16-bit samples, of the size asked for.
struct BigRecording {
    QTemporaryDir dir;
    QString path;
    double seconds = 0;
    int32_t made = 0, loaded = -1;
    BigRecording()
    {
        const qint64 mb = qEnvironmentVariableIsSet("KOLV_BENCH_VIEWER_MB")
                              ? qEnvironmentVariableIntValue("KOLV_BENCH_VIEWER_MB")
                              : 1024;
        seconds = double(mb) * 1024 * 1024 / (8 * 2 * 250.0);
        path = dir.filePath(QStringLiteral("big.zdd"));
        // Made by a script through tclrun beside this program, as a user's script would make it.
        QString script = QStringLiteral("NZDDF \"%1\", 250, %2, \"CH0\", 250, 1, 1, 0, 1, 1, \"uV\"\n")
                             .arg(path)
                             .arg(seconds, 0, 'f', 0);
        for (int c = 1; c < 8; ++c)
            script += QStringLiteral("NZDDC \"CH%1\", 250, 1, 1, 0, 1, 1, \"uV\"\n").arg(c);
        QFile f(dir.filePath(QStringLiteral("make.tcl")));
        if (f.open(QIODevice::WriteOnly))
            f.write((script + QStringLiteral("END\n")).toUtf8());
        f.close();
        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tclrun"), {f.fileName()});
        p.waitForFinished(-1);
        made = p.exitCode();
        loaded = ZDUtils::LoadZddFile(path);
    }
};

void BM_ViewerPageTenSeconds(benchmark::State &state)
{
    static BigRecording rec;
    install_screen_sources();
    Screen s(1920, 1080);
    double addvars[25] = {3, 10, 10, -1000, 1000, 0, 0, 10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 8; ++k) {
        addvars[9 + 2 * k] = k + 1;
        addvars[10 + 2 * k] = 2 + k;
    }
    DrawZDDGraph(*s.view, QStringLiteral("page"), 10, 10, 1800, 900, 7, 1, 8, addvars);
    KL_NSView *plot = nullptr;
    if (changraph[0].CREF[6] >= 1)
        plot = qobject_cast<KL_NSView *>(control_list().value(changraph[0].CREF[6] - 1).widget.data());
    const double pages = std::max(1.0, rec.seconds / 10 - 1);
    int64_t page = 0;
    for (auto _ : state) {
        addvars[6] = double(int64_t(page * 7919) % int64_t(pages)) * 10000;
        DrawZDDGraph(*s.view, QString(), 0, 0, 0, 0, 0, 0, 8, addvars);
        if (plot)
            benchmark::DoNotOptimize(plot->grab());
        ++page;
    }
    state.counters["pages"] = double(page);
    state.counters["made"] = rec.made;
    state.counters["loaded"] = rec.loaded;
    state.counters["file_mb"] = double(QFileInfo(rec.path).size()) / (1024 * 1024);
    // cat of the same bytes, for comparison: the whole file read once, and its share per page.
    QElapsedTimer t;
    t.start();
    QProcess cat;
    cat.setStandardOutputFile(QProcess::nullDevice());
    cat.start(QStringLiteral("cat"), {rec.path});
    cat.waitForFinished(-1);
    const double catMs = double(t.nsecsElapsed()) / 1e6;
    state.counters["cat_whole_file_ms"] = catMs;
    state.counters["cat_ms_per_page_bytes"] = catMs / (rec.seconds / 10);
    KillControls(s.view.get());
    FreeCHGBuff();
}
BENCHMARK(BM_ViewerPageTenSeconds)->Iterations(50)->Unit(benchmark::kMillisecond);

// The first strip chart of a run beside a later one, each a slot of its own with labels and a title,
// timed by the script itself (UTIME) in a fresh tclrun each round, on the display the benchmark runs on
// (offscreen without one); the argument is how long (ms) the script waits after making its screen, so
// with 0 the window's first appearance falls into the first set-up's run-loop slice. The first set-up of
// a run must cost no more than a later one, as its time is spent inside the experiment's timing.
// Counters: the medians of both over the rounds (µs), their difference and ratio (target: the difference
// under 1 ms, a tenth of a fast chart's interval).
void BM_FirstStripChartOfARun(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("first.tcl")));
    if (f.open(QIODevice::WriteOnly))
        f.write(QStringLiteral("SET SCREEN 400, 300, -1\nNEW SCREEN\nCLR SCREEN 7\nb6 = 50\nTICKS %1\nb10 = UTIME\n"
                               "NGRAPH 10, 10, 202, 102, 1, 7, 15, \"EEG\", 10000, 0, 100, 40, 4, 3, 5, 4, 0, 0, 1, -6\n"
                               "b11 = UTIME\n"
                               "NGRAPH 10, 150, 202, 102, 1, 7, 15, \"EOG\", 10000, 0, 100, 40, 4, 3, 5, 4, 0, 0, 3, -6\n"
                               "b12 = UTIME\nPRINT b11 - b10, \" \", b12 - b11, \"\\n\"\nEND\n")
                    .arg(state.range(0))
                    .toUtf8());
    f.close();
    std::vector<double> first, later;
    for (auto _ : state) {
        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tclrun"), {f.fileName()});
        p.waitForFinished(-1);
        // The print window's numbers, with a decimal point or a decimal comma.
        const QStringList t = QString::fromUtf8(p.readAllStandardOutput()).trimmed().replace(u',', u'.').split(u' ');
        if (p.exitCode() != 0 || t.size() != 2) {
            state.SkipWithError("tclrun did not run the script");
            return;
        }
        first.push_back(t[0].toDouble());
        later.push_back(t[1].toDouble());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double a = median(first), b = median(later);
    state.counters["first_us"] = a;
    state.counters["later_us"] = b;
    state.counters["first_extra_us"] = a - b;
    state.counters["first_to_later"] = b > 0 ? a / b : 0;
}
BENCHMARK(BM_FirstStripChartOfARun)->Arg(0)->Arg(200)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    offscreen_without_display();
    return run_widget_benchmarks(argc, argv);
}
