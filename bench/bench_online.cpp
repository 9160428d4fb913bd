// Online acquisition at the link's ceiling, driven as a user drives it: a script runs under the real
// interpreter (the run tclrun makes) and acquires from the simulated recorder on a pseudo-terminal paced
// like a 230400-baud line, where a frame of n channels (2n + 1 bytes, 10 bits a byte) comes
// (230400 / 10) / (2n + 1) times a second: 1355 frames/s with 8 channels, 325 with 35 (the most one
// START ONL lists), 562 on each of two lines of 20 channels (40 channels in a cascade).
//
// Figures (counters), see bench/README.md:
// - frames_sent, frames_received, frames_lost, bad_bytes: the simulator sends a fixed number of frames at
//   the ceiling and falls silent; the script waits a little longer and reads NUM and b800.
// - ticks_p50_us, ticks_p99_us, ticks_max_us: how late each `TICKS 1` of the script ends while the stream
//   runs (the script reads UTIME around it); the idle run (0 channels) is the same loop without a stream.
// - round_p50_us, round_p99_us, round_max_us, rounds_over_200us: the time from one background pass to the
//   next while the stream runs (a wait ends at most one round late), timed by the probes.
// - cpu_ns_per_frame, cpu_ns_per_sample, frames_per_pass, passes_over_200us: the main thread's time in
//   the acquisition step of the passes that handled frames (reading the port, framing, every channel's
//   handler, the sample store and the bound arrays), per frame and per stored sample.
//
// The probes are two registrations around the subsystems' acquisition hooks (one before, one after).
#include "platform/HeadlessPlatform.h"
#include "shell/subsystems.h"
#include "tools/script_runner.h"

#include "engine/TCL_structs.h"
#include "engine/extension.h"
#include "recorder/online/cascade.h"
#include "recorder/online/online_engine.h"
#include "recorder/topt_zd.h"

#include "RecorderSimulator.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <memory>
#include <ctime>
#include <vector>

namespace {

constexpr int BAUD = 230400;
constexpr double STREAM_SECONDS = 4.0;

double ceiling_rate(int n)
{
    return BAUD / 10.0 / (2 * n + 1);
}

int64_t now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---- The probes around the acquisition hooks ----

// The probes read the monotonic clock (a few tens of ns): the thread's own processor clock is a system
// call, which on a virtual machine costs more than much of the step it would measure. A pass or a round
// that took longer than PREEMPTED_NS lost its processor to another program on the way (nothing in the
// step takes that long on its own: the counts show how many); it is counted apart and left out of the
// times.
constexpr int64_t PREEMPTED_NS = 200000;
constexpr int ROUND_BINS = 2000; // 0.1 us each, up to 200 us

struct Probe {
    bool on = false;
    bool idle = false;        // the run without a stream: its rounds are timed all the same
    int64_t t0 = 0;
    int64_t busyNs = 0;       // time in the acquisition step of the passes that handled frames
    int64_t busyFrames = 0;   // the frames those passes handled
    int64_t workingPasses = 0;
    int64_t preemptedPasses = 0;
    int64_t lastFrame = 0;    // the index of the last frame handled, from channel 1's deterministic word
    int64_t stored = 0;       // samples stored, all channels
    int64_t prevT0 = -1;      // the previous pass's start
    int64_t rounds[ROUND_BINS] = {};
    int64_t longRounds = 0;   // rounds over PREEMPTED_NS
    int64_t roundMaxNs = 0;
    int64_t longOnCpu = 0;    // long rounds in which the thread waited for a processor less than half
    int64_t longOnCpuMaxNs = 0;
    int64_t passes = 0;
    int64_t runDelay = -1;    // the thread's time waiting for a processor at the last reading
};
Probe probe;

// The main thread's scheduler statistics (time on a processor, time waiting for one, in ns); opened by
// the main thread, which runs the script.
int schedstat_fd = -1;

int64_t run_delay_ns()
{
    char text[128] = {};
    if (schedstat_fd < 0 || pread(schedstat_fd, text, sizeof text - 1, 0) <= 0)
        return -1;
    long long running = 0, waiting = 0;
    return std::sscanf(text, "%lld %lld", &running, &waiting) == 2 ? waiting : -1;
}

bool acquiring()
{
    return (online == 1 || cascade.USE) && numchans != 0 && chandata.CHN_PAR[0];
}

// Channel 1 is the first channel of its recorder's frame here, whose word in frame k is 7k mod 0x8000; 7
// is invertible modulo 0x8000, so the word gives k (mod 0x8000) back. Frame 0's word is the 0 a channel
// starts with: the first pass's frame 0 alone is not seen, a pass that handled frames is seen by its last.
int64_t frame_index(uint16_t word)
{
    constexpr int64_t INV7 = 28087; // 7 * 28087 = 6 * 0x8000 + 1
    return int64_t(word & 0x7FFF) * INV7 % 0x8000;
}

// The time from one pass to the next is one round of the wait loop (or the statements between two
// passes): a wait ends at most one round late.
void probe_first()
{
    const int64_t t = now_ns();
    if (probe.on && (probe.idle || acquiring()) && probe.prevT0 >= 0) {
        const int64_t round = t - probe.prevT0;
        if (round >= PREEMPTED_NS) {
            // Whether the thread lost its processor in the round: its waiting time grew by at least
            // half the round since the last reading (a few thousand passes ago at most).
            ++probe.longRounds;
            const int64_t d = run_delay_ns();
            if (d >= 0 && probe.runDelay >= 0 && d - probe.runDelay < round / 2) {
                ++probe.longOnCpu;
                probe.longOnCpuMaxNs = std::max(probe.longOnCpuMaxNs, round);
            }
            probe.runDelay = d;
        } else {
            ++probe.rounds[round / 100];
        }
        probe.roundMaxNs = std::max(probe.roundMaxNs, round);
        if ((++probe.passes & 4095) == 0)
            probe.runDelay = run_delay_ns();
    }
    probe.prevT0 = t;
    probe.t0 = now_ns();
}

void probe_last()
{
    const int64_t t1 = now_ns();
    if (!probe.on || !acquiring())
        return;
    const int64_t k = frame_index(uint16_t(chandata.CHN_PAR[0]->CHN_RAWIN));
    const int64_t ahead = (k - probe.lastFrame) & 0x7FFF;
    if (ahead == 0)
        return;
    ++probe.workingPasses;
    probe.lastFrame += ahead;
    if (t1 - probe.t0 < PREEMPTED_NS) {
        probe.busyNs += t1 - probe.t0;
        probe.busyFrames += ahead;
    } else {
        ++probe.preemptedPasses;
    }
    int64_t s = 0;
    for (int i = 0; i < numchans; ++i)
        s += chandata.NUM[i];
    probe.stored = s;
}

double round_percentile_us(double p)
{
    int64_t total = 0;
    for (int64_t c : probe.rounds)
        total += c;
    if (total == 0)
        return 0;
    const int64_t want = int64_t(p * double(total));
    int64_t seen = 0;
    for (int b = 0; b < ROUND_BINS; ++b) {
        seen += probe.rounds[b];
        if (seen > want)
            return (b + 1) * 0.1;
    }
    return ROUND_BINS * 0.1;
}

void install_probes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    schedstat_fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    EngineExtension first;
    first.name = "bench-online-probe-first";
    first.acquisition = probe_first;
    register_extension(first);
    install_subsystems();
    EngineExtension last;
    last.name = "bench-online-probe-last";
    last.acquisition = probe_last;
    register_extension(last);
}

// ---- Runs ----

QByteArray definition(int n, const char *fields)
{
    QByteArray d = "SA\rV: 0215-56-01\rN: bench\rR: $0300\rF: $00 $10\rE: $0001 $0002\rT: $0003 $0004\r";
    for (int c = 1; c <= n; ++c)
        d += QStringLiteral("C%1 K%2      mV   %3\r").arg(c, 2, 10, QLatin1Char('0')).arg(c, 2, 10, QLatin1Char('0')).arg(QLatin1String(fields)).toLatin1();
    return d + "SE\r";
}

struct RunResult {
    bool ok = false;
    QString error;
    QList<double> values; // the numbers the script printed
};

RunResult run_script(const QString &text, const QString &dir)
{
    platform::HeadlessPlatform headless;
    platform::install(&headless);
    const QString file = dir + QStringLiteral("/online.tcl");
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
    f.close();
    const int status = script_runner::run(headless, text, file, dir);
    platform::install(nullptr);
    RunResult r;
    r.ok = status == script_runner::STATUS_OK;
    if (!r.ok)
        r.error = QStringLiteral("status %1: %2").arg(status).arg(headless.printed.right(300));
    for (const QString &s : headless.printed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double v = s.toDouble(&ok);
        if (ok)
            r.values << v;
    }
    return r;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// One acquisition at the ceiling of each recorder's line: `recorders` simulated recorders (1: START ONL;
// 2: a cascade, START CONL) of n channels each, every channel with the given definition fields; the
// script measures its TICKS 1 waits meanwhile. n = 0: the same waits without a stream.
void acquire(benchmark::State &state, int recorders, int n, const char *fields)
{
    install_probes();
    QTemporaryDir dir;
    const int frames = n ? int(ceiling_rate(n) * STREAM_SECONDS) : 0;
    RecorderSimConfig cfg;
    cfg.frameRate = 0; // as fast as the line takes them
    cfg.baud = BAUD;
    cfg.dropAfterFrames = frames;
    std::vector<std::unique_ptr<RecorderSimulator>> sims;
    for (int r = 0; r < recorders; ++r)
        sims.push_back(std::make_unique<RecorderSimulator>(RecorderSimulator::Link::Pty, cfg));
    const int total = recorders * n;
    {
        QFile d(dir.filePath(QStringLiteral("bench.def")));
        d.open(QIODevice::WriteOnly);
        d.write(definition(std::max(total, 1), fields));
    }
    // The waits cover 90 % of the stream, then the script waits for its end and reads the counts.
    const int waits = int(STREAM_SECONDS * 1000 * 0.9);
    QString s = QStringLiteral("NFORMAT = 1.1\nLOAD DEF \"%1\", 0\n").arg(dir.filePath(QStringLiteral("bench.def")));
    s += QStringLiteral("SET ALEN a99, %1\n").arg(waits);
    for (int c = 1; c <= total; ++c)
        s += QStringLiteral("SET ALEN a%1, 1000, 1, %1\n").arg(c);
    if (n && recorders == 1) {
        s += QStringLiteral("SET SPORT \"%1\", 5, 0\nSTART ONL 0, %2").arg(sims[0]->portName()).arg(n);
        for (int c = 1; c <= n; ++c)
            s += QStringLiteral(", %1").arg(c);
        s += QStringLiteral("\nPRINT ZDDRC, \"\\n\"\n");
    } else if (n) {
        for (int r = 0; r < recorders; ++r) {
            s += QStringLiteral("CASCADE %1, \"%2\", 5, %3").arg(r + 1).arg(sims[size_t(r)]->portName()).arg(n);
            for (int c = 1; c <= n; ++c)
                s += QStringLiteral(", %1, %2").arg(c).arg(r * n + c);
            s += QLatin1Char('\n');
        }
        s += QStringLiteral("START CONL 0\nPRINT 0, \"\\n\"\n");
    } else {
        s += QStringLiteral("PRINT 0, \"\\n\"\n");
    }
    s += QStringLiteral("FOR b1 1 %1 1\nb2 = UTIME\nTICKS 1\na99[b1] = UTIME - b2 - 1000\nNEXT\n").arg(waits);
    if (n)
        s += QStringLiteral("TICKS %1\nPRINT NUM[1], \" \", b800, \"\\n\"\nSTOP ONL\n").arg(int(STREAM_SECONDS * 100) + 500);
    else
        s += QStringLiteral("PRINT 0, \" \", 0, \"\\n\"\n");
    s += QStringLiteral("FOR b1 1 %1 1\nPRINT a99[b1], \"\\n\"\nNEXT\n").arg(waits);

    std::vector<double> late;
    int64_t received = 0, bad = 0;
    for (auto _ : state) {
        probe = Probe{};
        probe.runDelay = run_delay_ns();
        probe.idle = n == 0;
        probe.on = true;
        const RunResult r = run_script(s, dir.path());
        probe.on = false;
        if (!r.ok || r.values.size() != 3 + waits || r.values[0] != 0) {
            state.SkipWithError(qPrintable(r.ok ? QStringLiteral("the start was refused or the output is short: %1 numbers")
                                                      .arg(r.values.size())
                                                : r.error));
            return;
        }
        received = int64_t(r.values[1]);
        bad = int64_t(r.values[2]);
        late.assign(r.values.begin() + 3, r.values.end());
    }
    const int64_t sent = recorders ? sims[0]->framesSent() : 0;
    state.counters["channels"] = total;
    state.counters["frames_per_s"] = n ? ceiling_rate(n) : 0;
    state.counters["frames_sent"] = double(sent);
    state.counters["frames_received"] = double(received);
    int64_t lost = sent - received;
    for (const auto &sim : sims)
        lost = std::max<int64_t>(lost, sim->framesSent() - received);
    state.counters["frames_lost"] = double(lost);
    state.counters["bad_bytes"] = double(bad);
    state.counters["ticks_p50_us"] = percentile(late, 0.5);
    state.counters["ticks_p99_us"] = percentile(late, 0.99);
    state.counters["ticks_max_us"] = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
    state.counters["round_p50_us"] = round_percentile_us(0.5);
    state.counters["round_p99_us"] = round_percentile_us(0.99);
    state.counters["round_max_us"] = double(probe.roundMaxNs) / 1000.0;
    state.counters["rounds_over_200us"] = double(probe.longRounds);
    state.counters["long_rounds_on_cpu"] = double(probe.longOnCpu);
    state.counters["long_round_on_cpu_max_us"] = double(probe.longOnCpuMaxNs) / 1000.0;
    state.counters["passes_over_200us"] = double(probe.preemptedPasses);
    if (probe.busyFrames > 0) {
        const double perFrame = double(probe.busyNs) / double(probe.busyFrames);
        state.counters["cpu_ns_per_frame"] = perFrame;
        state.counters["frames_per_pass"] = double(probe.lastFrame + 1) / double(probe.workingPasses);
        // Every frame stores the same number of samples here (storage divider 1, or the kind's own).
        if (probe.stored > 0)
            state.counters["cpu_ns_per_sample"] = perFrame * double(probe.lastFrame + 1) / double(probe.stored);
    }
}

const char PLAIN[] = "$ff $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000";

// One recorder of n plain channels (35, the most a START ONL lists; 0: no stream).
void BM_OnlineCeiling(benchmark::State &state)
{
    acquire(state, state.range(0) ? 1 : 0, int(state.range(0)), PLAIN);
}
BENCHMARK(BM_OnlineCeiling)->Arg(0)->Arg(8)->Arg(35)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 40 channels: a cascade of two recorders of 20 plain channels, each at its own line's ceiling.
void BM_OnlineCascadeCeiling(benchmark::State &state)
{
    acquire(state, 2, int(state.range(0)) / 2, PLAIN);
}
BENCHMARK(BM_OnlineCascadeCeiling)->Arg(40)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The channel fields (type, size, scan divider, filter mask, storage divider, time multiplex, factor,
// offset, divider, reserved) of one channel of each preprocessor kind, storing every sample.
struct Kind {
    const char *name;
    const char *fields;
};
const Kind KINDS[] = {
    {"plain", PLAIN},
    {"moving_average_8", "$00 $01 $01 $07 $01 $00 $0001 $0000 $0001 $0000"},
    {"moving_average_5", "$00 $01 $01 $04 $01 $00 $0001 $0000 $0001 $0000"},
    {"integral", "$01 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0004"},
    {"integral_high", "$02 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0004"},
    {"difference_high_pass", "$03 $01 $01 $01 $01 $00 $0001 $0000 $0001 $0000"},
    {"oversampling", "$07 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0004"},
    {"dc_suppression", "$08 $01 $01 $00 $01 $02 $0001 $0100 $0001 $0000"},
    {"dc_suppression_average", "$09 $01 $01 $03 $01 $02 $0001 $0100 $0001 $0000"},
    {"ecg_rate", "$80 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000"},
    {"pulse_wave", "$8d $01 $01 $00 $01 $04 $0001 $0000 $0001 $0000"},
    {"median", "$99 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000"},
    {"serial_input", "$9a $01 $01 $51 $01 $00 $0001 $0000 $0001 $0000"},
};

void BM_OnlinePreprocessor(benchmark::State &state)
{
    acquire(state, 1, 8, KINDS[state.range(0)].fields);
}

void register_kinds()
{
    for (size_t i = 0; i < std::size(KINDS); ++i)
        benchmark::RegisterBenchmark((std::string("BM_OnlinePreprocessor/") + KINDS[i].name).c_str(), BM_OnlinePreprocessor)
            ->Arg(int64_t(i))
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
}

} // namespace

int main(int argc, char **argv)
{
    // The run that tclrun makes for a script that reaches the subsystems: a widget application (offscreen
    // here), the C numeric locale.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    register_kinds();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
