// The sound routines' start and callbacks. ALSA's default device is a file (a file plugin over the null
// device, from an ~/.asoundrc in a temporary home), so "the first sample reaching the device" is the
// moment the first sound sample lands in that file:
// - BM_PlayAbfStart: from PlayBuffer (what PLAY ABF calls) to the first sample in the file;
// - BM_AplayStart: the same for aplay playing the same samples on the same device (its process start
//   included, as a script would pay it);
// - BM_PlayCallback512, BM_ToneCallback64: one callback of the playback (512 frames) and of the tone
//   (64 frames), run directly through the device seam; the counter buffer_pct is the callback's time as a
//   share of its buffer's duration at 44100 Hz.
#include "devices/media/audio_device.h"
#include "devices/media/sound_stream.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct SoundHome {
    QTemporaryDir dir;
    QString out, samples;
    SoundHome()
    {
        out = dir.filePath(QStringLiteral("out.raw"));
        samples = dir.filePath(QStringLiteral("samples.raw"));
        QDir(dir.path()).mkpath(QStringLiteral("home"));
        QFile rc(dir.filePath(QStringLiteral("home/.asoundrc")));
        rc.open(QIODevice::WriteOnly);
        rc.write(QStringLiteral("pcm.!default {\n type file\n slave.pcm \"null\"\n file \"%1\"\n format \"raw\"\n}\n")
                     .arg(out)
                     .toUtf8());
        rc.close();
        ::setenv("HOME", qPrintable(dir.filePath(QStringLiteral("home"))), 1);
    }
};

SoundHome &home()
{
    static SoundHome h;
    return h;
}

// Waits until the device file holds a sample that is not 0; false after two seconds.
bool wait_first_sample(const QString &path)
{
    const auto until = Clock::now() + std::chrono::seconds(2);
    std::vector<float> buf;
    while (Clock::now() < until) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray b = f.readAll();
            const size_t n = size_t(b.size()) / sizeof(float);
            buf.resize(n);
            if (n)
                std::memcpy(buf.data(), b.constData(), n * sizeof(float));
            for (float v : buf)
                if (v != 0.0f)
                    return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

std::vector<double> tone_samples(size_t n)
{
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = 0.5 + 0.25 * double(i % 100) / 100.0;
    return v;
}

void BM_PlayAbfStart(benchmark::State &state)
{
    SoundHome &h = home();
    std::vector<double> samples = tone_samples(4410);
    for (auto _ : state) {
        QFile::remove(h.out);
        const auto t0 = Clock::now();
        if (sound::PlayBuffer(samples.data(), nullptr, uint32_t(samples.size()), 44100) != 0 ||
            !wait_first_sample(h.out)) {
            state.SkipWithError("no sample reached the device file");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        sound::PlayBuffer(nullptr, nullptr, 0, 0);
    }
}
BENCHMARK(BM_PlayAbfStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AplayStart(benchmark::State &state)
{
    SoundHome &h = home();
    {
        // The same samples as interleaved stereo floats.
        const std::vector<double> samples = tone_samples(4410);
        std::vector<float> stereo;
        for (double v : samples) {
            stereo.push_back(float(v));
            stereo.push_back(float(v));
        }
        QFile f(h.samples);
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char *>(stereo.data()), qint64(stereo.size() * sizeof(float)));
    }
    for (auto _ : state) {
        QFile::remove(h.out);
        const auto t0 = Clock::now();
        QProcess p;
        p.start(QStringLiteral("aplay"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("raw"),
                                          QStringLiteral("-f"), QStringLiteral("FLOAT_LE"), QStringLiteral("-c"),
                                          QStringLiteral("2"), QStringLiteral("-r"), QStringLiteral("44100"), h.samples});
        if (!wait_first_sample(h.out)) {
            state.SkipWithError("aplay wrote no sample");
            p.kill();
            p.waitForFinished();
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        p.kill();
        p.waitForFinished();
    }
}
BENCHMARK(BM_AplayStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A device that opens streams and runs nothing: the benchmark calls the callback itself.
class CallbackDevice final : public audio::Device {
public:
    int32_t initialize() override { return 0; }
    int32_t terminate() override { return 0; }
    bool hasDefaultOutput() override { return true; }
    bool hasDefaultInput() override { return true; }
    int32_t open(const audio::StreamRequest &r, audio::Stream &s) override
    {
        request = r;
        s = this;
        return 0;
    }
    int32_t start(audio::Stream) override { return 0; }
    int32_t stop(audio::Stream) override { return 0; }
    int32_t close(audio::Stream) override { return 0; }
    bool isActive(audio::Stream) override { return true; }
    audio::StreamRequest request;
};

void run_callbacks(benchmark::State &state, CallbackDevice &dev)
{
    std::vector<float> out(dev.request.framesPerBuffer * 2);
    const auto t0 = Clock::now();
    for (auto _ : state) {
        dev.request.callback(nullptr, out.data(), dev.request.framesPerBuffer, dev.request.user);
        benchmark::DoNotOptimize(out.data());
    }
    const double perCall = std::chrono::duration<double>(Clock::now() - t0).count() / double(state.iterations());
    const double bufferSeconds = double(dev.request.framesPerBuffer) / 44100.0;
    state.counters["buffer_pct"] = 100.0 * perCall / bufferSeconds;
}

void BM_PlayCallback512(benchmark::State &state)
{
    CallbackDevice dev;
    audio::set_device(&dev);
    // Long enough that the callbacks never reach the end.
    std::vector<double> left = tone_samples(1 << 24), right = tone_samples(1 << 24);
    sound::PlayBuffer(left.data(), right.data(), uint32_t(left.size()), 44100);
    run_callbacks(state, dev);
    sound::PlayBuffer(nullptr, nullptr, 0, 0);
    audio::set_device(nullptr);
}
BENCHMARK(BM_PlayCallback512)->Iterations(30000);

void BM_ToneCallback64(benchmark::State &state)
{
    CallbackDevice dev;
    audio::set_device(&dev);
    sound::PlayBeep(441, 60, 1);
    run_callbacks(state, dev);
    sound::PlayBeep(0, 0, 0);
    audio::set_device(nullptr);
}
BENCHMARK(BM_ToneCallback64);

} // namespace

BENCHMARK_MAIN();
