// The recorder link at full speed: the simulated recorder streams online frames over a pseudo-terminal as
// fast as the line takes them, and the port layer reads and splits them. Reported: frames and bytes per
// second, and the share of the line's ceiling at the recorder's fastest rate (baud / 10 bytes per second).
#include "platform/ports/ports.h"
#include "RecorderSimulator.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int CHANNELS = 8;
constexpr int FRAME_BYTES = 2 * CHANNELS + 1;
constexpr double LINE_CEILING_BYTES = 230400 / 10.0; // the fastest baud index

void BM_OnlineFramesOverPty(benchmark::State &state)
{
    RecorderSimConfig cfg;
    cfg.frameRate = 0; // as fast as the line takes them
    RecorderSimulator sim(RecorderSimulator::Link::Pty, cfg);
    Utils::refreshSerialList(); // as the workbench does at launch
    spath1 = Serial_Open(sim.portName().toUtf8());
    if (!spath1) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    // Channels 0..7: mask word 0xFF00, the rate word left 0.
    swrite1(QByteArray("!W00ff00" "0000" "0000" "0000" "0000" "0000\r"));
    std::vector<uint8_t> buf(1 << 16);
    int64_t frames = 0, bytes = 0;
    int pos = 0; // bytes of the current frame seen
    for (auto _ : state) {
        const int32_t w = _gs_srdy1();
        if (w <= 0)
            continue;
        const int32_t n = Serial_Read(spath1, buf.data(), std::min<int32_t>(w, int32_t(buf.size())));
        for (int32_t i = 0; i < n; ++i) {
            if (++pos == FRAME_BYTES) {
                pos = 0;
                frames += buf[size_t(i)] == '\r';
            }
        }
        bytes += n;
    }
    sclose1();
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["bytes_per_s"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsRate);
    state.counters["line_ceiling_bytes_per_s"] = LINE_CEILING_BYTES;
}
BENCHMARK(BM_OnlineFramesOverPty)->MinTime(2.0)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
