// Reaction-time recording under a real X server: key presses and left clicks are injected through the
// XTEST extension from a second thread while a script, run in this process on the xcb platform, waits
// with key recording (negative TICKS) and keeps each key's TTIME. Reported per scenario: the distribution
// of the moment the wait recorded for the key minus the moment it was injected, both on the program's
// time base (CLOCK_MONOTONIC), in microseconds. Scenarios: the script only waits ("idle"), and the script
// draws and shows a full-screen frame every 16.7 ms and waits with recording for the rest of each frame
// ("draw60"). Needs a display with XTEST (xvfb-run); without one it says so and measures nothing.
// The questionnaire scenario ("page_switch") presses Return in the handheld window on a 16-answer choice
// page on iPad and times the injection to the next page drawn (the first paint of its answer buttons).
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "engine/timebase.h"
#include "platform/QtPlatform.h"
#include "questionnaire/ParseUTF8.h"
#include "questionnaire/QDFExecute.h"
#include "questionnaire/window/HandheldWidgets.h"
#include "questionnaire/window/HandheldWindow.h"
#include "questionnaire/window/QtRunnerHost.h"
#include "shell/subsystems.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QInputEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int KEYS_PER_SCENARIO = 400;
// The injector waits longer than one recording wait of the scripts between two presses, so every press
// finds the script's recording cleared again (RRTIME) and its TTIME is kept.
constexpr int GAP_MIN_MS = 25, GAP_MAX_MS = 45;
// A press that is not recorded within this time counts as lost.
constexpr int LOST_AFTER_MS = 2000;
// Two asks for a key further apart than this belong to two waits.
constexpr double BETWEEN_WAITS_US = 1000;

// What the platform saw of one press: when Qt's event filter met it (with the X server's own stamp, in
// ms) and when the wait took it from the key queue, which is the moment the engine reads its time base
// for TTIME.
struct Taken {
    double filteredUs = 0;
    uint32_t serverMs = 0;
    double takenUs = 0;
    int64_t presentation = 0; // PresentationTime when it was taken
    bool recorded = false;    // TKey was clear, so this press set TTIME
    bool ttimeKnown = false;  // the wait asked again after recording it, and TTime was read then
    int64_t ttime = 0;
    double recordedUs = 0;    // the moment the wait kept for it (RecordedKeyUs), read with TTime
};

// The Qt platform with clocks on its two input paths. The stamps go to the injector thread.
class StampingPlatform : public platform::QtPlatform {
public:
    StampingPlatform() : QtPlatform(QString()) {}

    int nextKey() override
    {
        waiting.store(true);
        const double before = GetUs();
        if (lastAskUs > 0)
            askGaps.add(before - lastAskUs);
        // A wait asks every few microseconds: a longer pause between two asks lies between two waits.
        if (waitFirstUs == 0 || before - lastAskUs > BETWEEN_WAITS_US) {
            if (waitFirstUs > 0)
                waits.push_back({waitFirstUs, lastAskUs});
            waitFirstUs = before;
        }
        lastAskUs = before;
        const bool clear = TKey == 0;
        // The wait that recorded the last press asks again in its next round: TTIME is set by then.
        if (!clear) {
            std::lock_guard lock(m);
            if (!taken.empty() && taken.back().recorded && !taken.back().ttimeKnown) {
                taken.back().ttime = TTime;
                taken.back().recordedUs = RecordedKeyUs();
                taken.back().ttimeKnown = true;
            }
        }
        const int k = QtPlatform::nextKey();
        if (k > 0) {
            const double now = GetUs();
            std::lock_guard lock(m);
            Taken t = pendingFilter;
            t.takenUs = now;
            t.presentation = PresentationTime;
            t.recorded = clear;
            taken.push_back(t);
            cv.notify_all();
        }
        return k;
    }

    std::mutex m;
    std::condition_variable cv;
    std::vector<Taken> taken;
    std::atomic<bool> waiting{false};
    // Time between two asks for a key: how often the wait looks at the queue. A wait asks millions of
    // times a minute: the gaps are counted in a histogram, since a growing list of them would itself stall
    // the wait whenever it is moved to more memory.
    struct GapHistogram {
        static constexpr int BINS = 10000; // 0.1 us each, up to 1 ms; longer gaps count in the last one
        std::vector<uint64_t> bins = std::vector<uint64_t>(BINS, 0);
        uint64_t count = 0;
        void add(double us)
        {
            ++bins[size_t(std::clamp(int(us * 10.0), 0, BINS - 1))];
            ++count;
        }
        double percentile(double q) const
        {
            const uint64_t rank = uint64_t(q * double(count));
            uint64_t seen = 0;
            for (int i = 0; i < BINS; ++i)
                if ((seen += bins[size_t(i)]) > rank)
                    return i / 10.0;
            return 0;
        }
    } askGaps;
    double lastAskUs = 0;
    // The stretches of time in which a recording wait asked for keys (first and last ask).
    std::vector<std::pair<double, double>> waits;
    double waitFirstUs = 0;
    bool inWait(double us) const
    {
        for (const auto &[first, last] : waits)
            if (us >= first && us <= last)
                return true;
        return waitFirstUs > 0 && us >= waitFirstUs && us <= lastAskUs;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
            watched->isWidgetType()) {
            // A click that a widget ignores reaches its parents as a copy with the same stamp.
            const auto server = uint32_t(static_cast<QInputEvent *>(event)->timestamp());
            std::lock_guard lock(m);
            if (server != pendingFilter.serverMs) {
                pendingFilter.filteredUs = GetUs();
                pendingFilter.serverMs = server;
            }
        }
        return QtPlatform::eventFilter(watched, event);
    }

private:
    Taken pendingFilter;
};

} // namespace

// Xlib's macros (None, Bool, KeyPress, ...) clash with Qt's names: its headers come after every use of those.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

namespace {

struct Injection {
    double us = 0;
    bool click = false;
};

// Presses keys and clicks at random gaps once the script waits, each after the previous one was taken.
void inject(StampingPlatform &p, std::vector<Injection> &out, std::atomic<bool> &failed)
{
    Display *d = XOpenDisplay(nullptr);
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!d || !XTestQueryExtension(d, &ev, &err, &major, &minor)) {
        std::fputs("bench_reaction: the display has no XTEST extension\n", stderr);
        failed = true;
        if (d)
            XCloseDisplay(d);
        return;
    }
    const KeyCode a = XKeysymToKeycode(d, XK_a);
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> gap(GAP_MIN_MS, GAP_MAX_MS);
    while (!p.waiting.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < KEYS_PER_SCENARIO; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap(rng)));
        const bool click = i % 2 == 1;
        Injection in{GetUs(), click};
        if (click)
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
        else
            XTestFakeKeyEvent(d, a, True, CurrentTime);
        XFlush(d);
        out.push_back(in);
        {
            std::unique_lock lock(p.m);
            if (!p.cv.wait_for(lock, std::chrono::milliseconds(LOST_AFTER_MS),
                               [&] { return p.taken.size() > size_t(i); })) {
                std::fprintf(stderr, "bench_reaction: press %d was not taken within %d ms\n", i + 1, LOST_AFTER_MS);
                failed = true;
                break;
            }
        }
        if (click)
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
        else
            XTestFakeKeyEvent(d, a, False, CurrentTime);
        XFlush(d);
    }
    XCloseDisplay(d);
}

// A full-screen screen with the pointer in its middle and the keyboard focus; the script records each
// press's TTIME into array 1 until it has n of them (or a minute has passed). With drawing on, it draws
// and shows one frame every 16.7 ms and waits with recording for the rest of the frame.
QString script(bool draw)
{
    QString s = QStringLiteral(
        "NEW SCREEN\n"
        "SSFOCUS 9\n"
        "SET ALEN a1, %1\n"
        "b1 = 0\n"
        "b3 = %1\n"
        "b5 = TIME\n"
        "b6 = 0\n"
        "FLUSHSCRN 0\n"
        "RRTIME\n"
        ":wait\n")
                    .arg(KEYS_PER_SCENARIO);
    if (draw)
        s += QStringLiteral(
            "CLR SCREEN 7\n"
            "b6 = b6 + 7\n"
            "IF b6 > 1000 b6 = 0\n"
            "FRAME b6, 300, 120, 120, 0, 26, 0\n"
            "TEXT \"Press the key\", 100, 100, 32, 0, -1\n"
            "FLUSHSCRN 7\n"
            "b5 = b5 + 16.667\n"
            "b7 = b5 - TIME\n"
            "IF b7 >= 1 TICKS -b7\n");
    else
        s += QStringLiteral("TICKS -20\n");
    s += QStringLiteral(
        "IF TKEY > 0\n"
        "THEN\n"
        "  b1 = b1 + 1\n"
        "  a1[b1] = TTIME\n"
        "  RRTIME\n"
        "ENDIF\n"
        "IF b1 < b3\n"
        "AND TIME < 60000\n"
        "THEN GOTO :wait\n"
        "ENDIF\n"
        "END\n");
    return s;
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    return v[i];
}

void report(benchmark::State &state, const char *prefix, const std::vector<double> &v)
{
    const std::string p(prefix);
    state.counters[p + "median_us"] = percentile(v, 0.5);
    state.counters[p + "p90_us"] = percentile(v, 0.9);
    state.counters[p + "p99_us"] = percentile(v, 0.99);
    state.counters[p + "max_us"] = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

void run_scenario(benchmark::State &state, bool draw)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display with XTEST (run under xvfb-run)");
        return;
    }
    StampingPlatform p;
    platform::install(&p);
    std::vector<Injection> injected;
    std::atomic<bool> failed{false};
    for (auto _ : state) {
        TCL_EXECUTE exe;
        exe.homepath = QDir::tempPath();
        exe.fileurl = QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/reaction.tcl"));
        TCL_COMPILER compiler;
        if (compiler.compile(script(draw), &exe) != 0) {
            state.SkipWithError("the script does not compile");
            break;
        }
        std::thread injector(inject, std::ref(p), std::ref(injected), std::ref(failed));
        exe.tcl_execute(0);
        injector.join();
        if (failed) {
            state.SkipWithError("presses were lost, or the display has no XTEST");
            break;
        }
    }
    platform::install(nullptr);
    if (failed)
        return;

    // The exact figure: the moment the wait recorded for the press. The script's figure: PresentationTime
    // + TTIME in whole ms (truncated, so up to 1 ms earlier than the exact one). The breakdown: the X
    // server's stamp, Qt's event filter and the wait taking the press from its queue, against the injection.
    std::vector<double> exact, keys, clicks, script, server, filtered, takes;
    int dated = 0;
    std::vector<double> duringWait;
    for (size_t i = 0; i < injected.size() && i < p.taken.size(); ++i) {
        const Taken &t = p.taken[i];
        takes.push_back(t.takenUs - injected[i].us);
        filtered.push_back(t.filteredUs - injected[i].us);
        // The server's ms clock is CLOCK_MONOTONIC on a local Xorg or Xvfb, cut to 32 bits.
        const uint32_t injMs = uint32_t(int64_t(injected[i].us / 1000));
        server.push_back(double(int32_t(t.serverMs - injMs)) * 1000.0);
        if (!t.ttimeKnown)
            continue;
        // Dated by the server's stamp (the middle of its millisecond), not by the moment it was taken.
        if (std::abs(t.recordedUs - (std::floor(t.recordedUs / 1000.0) * 1000.0 + 500.0)) < 0.001)
            ++dated;
        const double d = t.recordedUs - injected[i].us;
        exact.push_back(d);
        (injected[i].click ? clicks : keys).push_back(d);
        if (p.inWait(injected[i].us))
            duringWait.push_back(d);
        script.push_back(double(t.presentation + t.ttime) * 1000.0 - injected[i].us);
    }
    state.counters["presses"] = double(takes.size());
    state.counters["recorded"] = double(script.size());
    state.counters["not_recorded"] =
        double(std::count_if(p.taken.begin(), p.taken.end(), [](const Taken &t) { return !t.recorded; }));
    report(state, "", exact);
    report(state, "key_", keys);
    report(state, "click_", clicks);
    report(state, "script_", script);
    report(state, "wait_", duringWait);
    state.counters["in_wait"] = double(duringWait.size());
    state.counters["filter_median_us"] = percentile(filtered, 0.5);
    state.counters["filter_p99_us"] = percentile(filtered, 0.99);
    state.counters["take_median_us"] = percentile(takes, 0.5);
    state.counters["take_p99_us"] = percentile(takes, 0.99);
    state.counters["ask_gap_median_us"] = p.askGaps.percentile(0.5);
    state.counters["ask_gap_p99_us"] = p.askGaps.percentile(0.99);
    state.counters["xstamp_median_us"] = percentile(server, 0.5);
    state.counters["xstamp_p99_us"] = percentile(server, 0.99);
    state.counters["dated"] = dated;
}

void BM_ReactionIdle(benchmark::State &state)
{
    run_scenario(state, false);
}
BENCHMARK(BM_ReactionIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReactionDraw60(benchmark::State &state)
{
    run_scenario(state, true);
}
BENCHMARK(BM_ReactionDraw60)->Iterations(1)->Unit(benchmark::kMillisecond);

// ----- The floor: a bare X client -----

// What the X server and one sleeping reader thread cost by themselves: a plain Xlib client with a
// full-screen window of its own, whose thread sleeps on its connection until an event comes, dates each injected press when it gets it. The
// scripts' figures cannot be below this one on the same machine at the same moment.
void BM_ReactionFloor(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display with XTEST (run under xvfb-run)");
        return;
    }
    std::vector<double> delays;
    for (auto _ : state) {
        std::mutex m;
        std::condition_variable cv;
        std::vector<double> seen;
        bool ready = false;
        std::atomic<bool> stop{false};
        std::thread client([&] {
            Display *d = XOpenDisplay(nullptr);
            if (!d) {
                std::lock_guard lock(m);
                ready = true;
                cv.notify_all();
                return;
            }
            const int screen = DefaultScreen(d);
            const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, unsigned(DisplayWidth(d, screen)),
                                                 unsigned(DisplayHeight(d, screen)), 0, 0, 0);
            XSelectInput(d, w, KeyPressMask | ButtonPressMask | StructureNotifyMask);
            XMapRaised(d, w);
            XEvent e;
            do
                XNextEvent(d, &e);
            while (e.type != MapNotify);
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
            XSync(d, False);
            {
                std::lock_guard lock(m);
                ready = true;
            }
            cv.notify_all();
            // The thread sleeps in poll on the connection (a tenth of a second at most, to see the stop).
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            while (!stop.load()) {
                if (!XPending(d)) {
                    poll(&fd, 1, 100);
                    continue;
                }
                XNextEvent(d, &e);
                if (e.type == KeyPress || (e.type == ButtonPress && e.xbutton.button == 1)) {
                    const double now = GetUs();
                    std::lock_guard lock(m);
                    seen.push_back(now);
                    cv.notify_all();
                }
            }
            XCloseDisplay(d);
        });
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return ready; });
        }
        Display *d = XOpenDisplay(nullptr);
        int ev = 0, err = 0, major = 0, minor = 0;
        bool failed = !d || !XTestQueryExtension(d, &ev, &err, &major, &minor);
        std::vector<double> injected;
        if (!failed) {
            const KeyCode a = XKeysymToKeycode(d, XK_a);
            std::mt19937 rng(42);
            std::uniform_int_distribution<int> gap(GAP_MIN_MS, GAP_MAX_MS);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (int i = 0; i < KEYS_PER_SCENARIO && !failed; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(gap(rng)));
                const bool click = i % 2 == 1;
                injected.push_back(GetUs());
                if (click)
                    XTestFakeButtonEvent(d, 1, True, CurrentTime);
                else
                    XTestFakeKeyEvent(d, a, True, CurrentTime);
                XFlush(d);
                {
                    std::unique_lock lock(m);
                    failed = !cv.wait_for(lock, std::chrono::milliseconds(LOST_AFTER_MS),
                                          [&] { return seen.size() > size_t(i); });
                }
                if (click)
                    XTestFakeButtonEvent(d, 1, False, CurrentTime);
                else
                    XTestFakeKeyEvent(d, a, False, CurrentTime);
                XFlush(d);
            }
        }
        stop = true;
        if (d)
            XCloseDisplay(d);
        client.join();
        if (failed) {
            state.SkipWithError("presses were lost, or the display has no XTEST");
            return;
        }
        for (size_t i = 0; i < injected.size() && i < seen.size(); ++i)
            delays.push_back(seen[i] - injected[i]);
    }
    state.counters["presses"] = double(delays.size());
    report(state, "", delays);
}
BENCHMARK(BM_ReactionFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

// ----- The questionnaire window's page switch -----

constexpr int SWITCHES = 200;

// Notes the first paint of a page's answer buttons: the moment the new page is drawn.
class PaintWatch : public QObject {
public:
    std::mutex m;
    std::condition_variable cv;
    std::vector<double> drawnUs; // one per page built
    bool waitingForPaint = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && waitingForPaint && dynamic_cast<qdf::NSCButton *>(watched)) {
            waitingForPaint = false;
            std::lock_guard lock(m);
            drawnUs.push_back(GetUs());
            cv.notify_all();
        }
        return false;
    }
};

void injectReturns(PaintWatch &watch, WId window, std::vector<double> &out, std::atomic<bool> &failed)
{
    Display *d = XOpenDisplay(nullptr);
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!d || !XTestQueryExtension(d, &ev, &err, &major, &minor)) {
        failed = true;
        if (d)
            XCloseDisplay(d);
        return;
    }
    XSetInputFocus(d, Window(window), RevertToParent, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const KeyCode ret = XKeysymToKeycode(d, XK_Return);
    for (int i = 0; i < SWITCHES; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const size_t before = [&] {
            std::lock_guard lock(watch.m);
            return watch.drawnUs.size();
        }();
        out.push_back(GetUs());
        XTestFakeKeyEvent(d, ret, True, CurrentTime);
        XTestFakeKeyEvent(d, ret, False, CurrentTime);
        XFlush(d);
        std::unique_lock lock(watch.m);
        if (!watch.cv.wait_for(lock, std::chrono::milliseconds(LOST_AFTER_MS), [&] { return watch.drawnUs.size() > before; })) {
            std::fprintf(stderr, "bench_reaction: page %d was not drawn within %d ms\n", i + 1, LOST_AFTER_MS);
            failed = true;
            break;
        }
    }
    XCloseDisplay(d);
}

void BM_QuestionnairePageSwitch(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display with XTEST (run under xvfb-run)");
        return;
    }
    QTemporaryDir home;
    qputenv("TMPDIR", home.path().toUtf8());
    QString answers;
    for (int i = 0; i < 16; ++i)
        answers += QStringLiteral(" \"answer %1\"").arg(i + 1);
    const QString source = QStringLiteral("TOUT 1800\nPSEL 0\nSETV1 %1\n:A\nASK1 \"@Q@Which one?\" 16").arg(SWITCHES + 1) +
                           answers + QStringLiteral("\nDSZV1 :A\nEND\n");
    std::vector<double> injected, switches;
    std::atomic<bool> failed{false};
    for (auto _ : state) {
        qdf::reset_questionnaire_state();
        if (qdf::ParseUTF8::ParsQDF(source, home.path()) != 0) {
            state.SkipWithError("the questionnaire does not compile");
            break;
        }
        PaintWatch watch;
        qdf::QtRunnerHost host;
        qdf::HandheldWindow window;
        qdf::QDFExecute runner(host, window);
        runner.runqdf(home.filePath(QStringLiteral("pages.qdf")));
        // OK arms the watch; the first paint of an answer button of the next page then counts.
        QObject::connect(&window.okButton(), &QPushButton::pressed, [&watch] { watch.waitingForPaint = true; });
        qApp->installEventFilter(&watch);
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
        injected.clear();
        std::thread injector(injectReturns, std::ref(watch), window.widget().winId(), std::ref(injected), std::ref(failed));
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            std::lock_guard lock(watch.m);
            if (failed || watch.drawnUs.size() >= size_t(SWITCHES))
                loop.quit();
        });
        poll.start(5);
        loop.exec();
        injector.join();
        qApp->removeEventFilter(&watch);
        for (size_t i = 0; i < injected.size() && i < watch.drawnUs.size(); ++i)
            switches.push_back(watch.drawnUs[i] - injected[i]);
    }
    if (failed) {
        state.SkipWithError("pages were not drawn, or the display has no XTEST");
        return;
    }
    state.counters["switches"] = double(switches.size());
    report(state, "switch_", switches);
}
BENCHMARK(BM_QuestionnairePageSwitch)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The injected presses reach only a real X connection.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    install_subsystems();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
