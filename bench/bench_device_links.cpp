// The device links at line speed. eBUS telegrams and meter bytes go through a pseudo-terminal at the pace
// of a 115200-baud line (11520 bytes per second) while the main thread polls port 2 as the background
// timer does, every 10 ms. Reported: bytes decoded per second, telegrams or values lost, and the time from
// a telegram's closing SYN to its value in EBS. The gaze link: the fake eye-tracker kit of the tests calls
// back at 1200 Hz for a minute (KOLV_BENCH_GAZE_SECONDS) into a tclrun run; reported: samples missing
// from the gaze log.
#include "devices/ebus/ebus.h"
#include "devices/sml/sml_reader.h"
#include "engine/timebase.h"
#include "platform/HeadlessPlatform.h"
#include "platform/Platform.h"
#include "platform/ports/ports.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr double LINE_BYTES_PER_SECOND = 115200 / 10.0;
constexpr int BAUD_INDEX_115200 = 4;
constexpr auto PASS = std::chrono::milliseconds(10);

uint8_t bus_crc(const std::vector<uint8_t> &b)
{
    uint8_t crc = 0;
    for (uint8_t byte : b)
        for (int bit = 7; bit >= 0; --bit) {
            const uint8_t poly = (crc & 0x80) ? 0x9B : 0;
            crc = uint8_t(((crc << 1) | ((byte >> bit) & 1)) ^ poly);
        }
    return crc;
}

// A room-temperature telegram with its value, closed by the SYN behind it.
constexpr size_t TELEGRAM_VALUE = 9, TELEGRAM_CRC = 10;
std::vector<uint8_t> room_telegram(uint8_t value)
{
    std::vector<uint8_t> t{0x10, 0x76, 0x50, 0x14, 0x05, 0x00, 0x00, 0x00, 0x00, value};
    t.push_back(bus_crc(t));
    t.push_back(0x00); // acknowledge
    t.push_back(0xAA);
    return t;
}

// Values whose telegram would need an escape on the bus (an A9 or AA in the value or the CRC) are not sent.
bool sendable(uint8_t value)
{
    const std::vector<uint8_t> t = room_telegram(value);
    const auto plain = [](uint8_t b) { return b != 0xA9 && b != 0xAA; };
    return plain(t[TELEGRAM_VALUE]) && plain(t[TELEGRAM_CRC]);
}

// Port 2 on a pseudo-terminal whose far end the benchmark writes.
struct Line {
    int far = -1;
    platform::HeadlessPlatform headless;
    // Opens port 2 on the terminal; a benchmark that cannot is skipped.
    bool open(benchmark::State &state)
    {
        platform::install(&headless);
        reset_ports();
        int slave = -1;
        char name[256] = {};
        termios raw{};
        cfmakeraw(&raw);
        bool ok = openpty(&far, &slave, name, &raw, nullptr) == 0;
        if (ok) {
            ::close(slave);
            Utils::refreshSerialList();
            ok = Utils::SOpen2(QString::fromLocal8Bit(name), BAUD_INDEX_115200) == 0;
        }
        if (!ok)
            state.SkipWithError("no pseudo-terminal");
        return ok;
    }
    ~Line()
    {
        reset_ports();
        if (far >= 0)
            ::close(far);
        platform::install(nullptr);
    }
    // Writes bytes at the line's pace.
    void paced(const std::vector<uint8_t> &bytes, std::atomic<bool> &stop)
    {
        const auto start = std::chrono::steady_clock::now();
        size_t sent = 0;
        while (sent < bytes.size() && !stop) {
            const double due = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() *
                               LINE_BYTES_PER_SECOND;
            const size_t upto = std::min(bytes.size(), size_t(due));
            if (upto > sent) {
                const ssize_t n = ::write(far, bytes.data() + sent, upto - sent);
                if (n > 0)
                    sent += size_t(n);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Writes the stream at the line's pace while this thread polls every PASS, until done() or 3 s have
    // passed; returns the seconds that took.
    template <class Done>
    double paced_run(const std::vector<uint8_t> &bytes, Done done, void (*poll)())
    {
        std::atomic<bool> stop{false};
        const auto t0 = std::chrono::steady_clock::now();
        std::thread writer([&] { paced(bytes, stop); });
        const auto deadline = t0 + std::chrono::seconds(3);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            poll();
            std::this_thread::sleep_for(PASS);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        stop = true;
        writer.join();
        return seconds;
    }
};

// One second of a link's traffic (expected items in it) at the line's pace per iteration, while this
// thread polls as the background timer does and once more after the line fell silent; taken() counts the
// items the link has decoded so far. Reports bytes decoded per second and, under lostName, the items that
// did not arrive.
template <class Taken>
void stream_at_line_pace(benchmark::State &state, Line &line, const std::vector<uint8_t> &stream, int64_t expected,
                         Taken taken, void (*poll)(), const char *lostName)
{
    int64_t bytes = 0, lost = 0;
    double seconds = 0;
    for (auto _ : state) {
        const uint64_t before = taken();
        seconds += line.paced_run(stream, [&] { return taken() - before >= uint64_t(expected); }, poll);
        poll();
        bytes += int64_t(stream.size());
        lost += expected - int64_t(taken() - before);
    }
    state.counters["bytes_per_s"] = double(bytes) / seconds;
    state.counters[lostName] = double(lost);
}

void BM_EbusAt115200(benchmark::State &state)
{
    Line line;
    if (!line.open(state))
        return;
    reset_ebus();
    ebus_open(0);
    std::vector<uint8_t> stream{0xAA};
    int sent = 0;
    for (unsigned v = 0; stream.size() < size_t(LINE_BYTES_PER_SECOND); ++v) { // one second of bus traffic
        if (!sendable(uint8_t(v)))
            continue;
        const auto t = room_telegram(uint8_t(v));
        stream.insert(stream.end(), t.begin(), t.end());
        ++sent;
    }
    stream_at_line_pace(state, line, stream, sent, [] { return uint64_t(ebus_telegrams); }, ebus_poll,
                        "telegrams_lost");
    ebus_close();
    state.counters["dropped"] = double(ebus_dropped);
}

// The time from a telegram's closing SYN on the line to its value in EBS. The main thread polls on a fixed
// 10 ms grid, as the background timer does; a second thread sends one telegram at a time at moments that
// fall anywhere in that grid.
void BM_EbusSynToValue(benchmark::State &state)
{
    Line line;
    if (!line.open(state))
        return;
    reset_ebus();
    ebus_open(0);
    std::vector<double> ms;
    for (auto _ : state) {
        std::atomic<double> sentAt{0};
        std::atomic<int> sentValue{-1};
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            const uint8_t sync = 0xAA;
            if (::write(line.far, &sync, 1) != 1)
                return;
            int count = 0;
            for (unsigned v = 1; count < 100 && !stop; ++v) {
                if (!sendable(uint8_t(v)) || uint8_t(v) == 0)
                    continue;
                std::this_thread::sleep_for(std::chrono::microseconds(20000 + (v * 3797) % 10000));
                const auto t = room_telegram(uint8_t(v));
                sentValue = -1;
                sentAt = GetUs();
                if (::write(line.far, t.data(), t.size()) != ssize_t(t.size()))
                    return;
                sentValue = int(uint8_t(v));
                ++count;
            }
        });
        QByteArray last = ebus_dispatch(11);
        auto next = std::chrono::steady_clock::now();
        const auto deadline = next + std::chrono::seconds(10);
        while (ms.size() < 100 && std::chrono::steady_clock::now() < deadline) {
            ebus_poll();
            const QByteArray now = ebus_dispatch(11);
            if (now != last) {
                last = now;
                if (sentValue >= 0 && now == QByteArray::number(sentValue.load()))
                    ms.push_back((GetUs() - sentAt) / 1000.0);
            }
            next += PASS;
            std::this_thread::sleep_until(next);
        }
        stop = true;
        writer.join();
    }
    ebus_close();
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["telegrams"] = double(ms.size());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
}

void BM_MeterStreamAt115200(benchmark::State &state)
{
    Line line;
    if (!line.open(state))
        return;
    reset_sml();
    sml_open(3);
    // 77 07 01 00 01 08 00 FF, status, time, unit, scaler 0, a 32-bit value, then the rest of the entry.
    std::vector<uint8_t> stream;
    int entries = 0;
    while (stream.size() < size_t(LINE_BYTES_PER_SECOND)) {
        const uint32_t v = uint32_t(1000 + entries);
        const uint8_t e[] = {0x77, 0x07, 0x01, 0x00, 0x01, 0x08, 0x00, 0xFF, 0x01, 0x01, 0x62, 0x1E, 0x52, 0x00,
                             0x55, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 0x01,
                             0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
        stream.insert(stream.end(), std::begin(e), std::end(e));
        ++entries;
    }
    stream.insert(stream.end(), 30, 0x01);
    stream_at_line_pace(state, line, stream, entries, [] { return uint64_t(sml_values_taken); }, sml_poll,
                        "values_lost");
    sml = 0;
    state.counters["last_value"] = pow1;
}

// Gaze samples from the fake kit at 1200 Hz into the gaze log of a tclrun run.
void BM_GazeLog1200Hz(benchmark::State &state)
{
    const int seconds = qEnvironmentVariableIsSet("KOLV_BENCH_GAZE_SECONDS")
                            ? qEnvironmentVariableIntValue("KOLV_BENCH_GAZE_SECONDS")
                            : 60;
    const int samples = 1200 * seconds;
    QTemporaryDir tmp;
    int64_t lost = 0;
    for (auto _ : state) {
        QFile script(tmp.filePath(QStringLiteral("gaze.tcl")));
        if (!script.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no script file");
            return;
        }
        script.write(QStringLiteral("SET ALEN a1, 1024, 128\nPAUSE 0.05\na1[1] = 5\nPAUSE 0.1\n"
                                    "s1 = \"@gaze.txt\"\nSHMEM 1, 1\na1[2] = 1\na1[1] = 1\nPAUSE %1\na1[1] = 2\nPAUSE 0.1\n")
                         .arg(seconds + 1)
                         .toUtf8());
        script.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(KOLV_BINARY_DIR "/fake_libs/tobii"));
        env.insert(QStringLiteral("KOLV_FAKE_TOBII_SAMPLES"), QString::number(samples));
        env.insert(QStringLiteral("KOLV_FAKE_TOBII_HZ"), QStringLiteral("1200"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(tmp.path());
        p.start(QStringLiteral(KOLV_BINARY_DIR "/bin/tclrun"), {script.fileName()});
        if (!p.waitForFinished((seconds + 60) * 1000)) {
            state.SkipWithError("tclrun did not finish");
            return;
        }
        QFile log(tmp.filePath(QStringLiteral("gaze.txt")));
        if (!log.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no gaze log");
            return;
        }
        const int64_t lines = log.readAll().count('\n') - 2; // two header lines
        lost += samples - lines;
    }
    state.counters["samples"] = samples;
    state.counters["lost"] = double(lost);
}

} // namespace

BENCHMARK(BM_EbusAt115200)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EbusSynToValue)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeterStreamAt115200)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GazeLog1200Hz)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
