// The sound routines over the one stream of the default devices. The three callbacks run on the device's
// thread; they only read and write the process-wide state below (no allocation, no lock, no wait). The
// main thread sets the playback source and the recording target before it opens a stream and stops the
// stream before that memory goes away.
#include "devices/media/sound_stream.h"

#include "devices/media/audio_device.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace sound {
namespace {

constexpr int CURBUFF_SIZE = 530;
constexpr unsigned long PLAY_FRAMES = 512;
constexpr unsigned long TONE_FRAMES = 64;

audio::Stream stream = nullptr;

// The playback source: left and right channel (right none for mono), samples per channel, position.
struct STEREO {
    const double *left = nullptr;
    const double *right = nullptr;
    uint32_t totsize = 0;
    std::atomic<uint32_t> currpos{0};
} ssndin;

// The recording target.
double *glob_ptr = nullptr;
uint32_t glob_size = 0;
std::atomic<uint32_t> glob_curr{0};

// The last buffer of samples played or recorded. The main thread reads it while a callback may write it:
// each sample is one relaxed atomic, so a reader sees old or new samples, never torn ones.
std::atomic<double> curbuff[CURBUFF_SIZE];

// The tone.
struct paTestData {
    float sine[WAVE_TABLE_MAX];
    int32_t left_phase = 0;
    int32_t right_phase = 0;
} data;
std::atomic<int32_t> tablesize_{1};
double pa_loud = 0;
int16_t pa_type = 0;
std::atomic<bool> new_tablesize{false};
double srate = 0;

// The output volume, left in the low word, right in the high word (full on both at process start); the
// callbacks read it once per buffer.
std::atomic<uint32_t> wave_out_volume{0xFFFFFFFFu};

struct Gain {
    float left, right;
};
Gain output_gain()
{
    const uint32_t v = wave_out_volume.load(std::memory_order_relaxed);
    return {float(v & 0xFFFFu) / 65535.0f, float(v >> 16) / 65535.0f};
}

// The noise of wave type 2: a 15-bit linear congruential generator of the sound routines' own, so the
// callback that regenerates the table touches no state of the script's random numbers.
uint32_t noise_seed = 1;
int32_t noise_rand()
{
    noise_seed = noise_seed * 1103515245u + 12345u;
    return int32_t((noise_seed >> 16) & 0x7FFF);
}

// Fills the wave table by pa_type; another type leaves it as it is.
void GenWave()
{
    const int32_t n = std::clamp(tablesize_.load(std::memory_order_relaxed), int32_t(1), int32_t(WAVE_TABLE_MAX));
    const float loud = float(pa_loud);
    switch (pa_type) {
    case 0:
        for (int32_t i = 0; i < n; ++i)
            data.sine[i] = i < n / 2 ? 0.0f : loud;
        break;
    case 1:
        for (int32_t i = 0; i < n; ++i)
            data.sine[i] = float(std::sin(2.0 * std::numbers::pi * double(i) / double(n)) * pa_loud);
        break;
    case 2:
        for (int32_t i = 0; i < n; ++i)
            data.sine[i] = float((double(noise_rand()) / 32767.0 - 0.5) * pa_loud);
        break;
    default:
        break;
    }
}

bool playCallback(const float *, float *out, unsigned long frames, void *user)
{
    STEREO &s = *static_cast<STEREO *>(user);
    const uint64_t p = s.currpos.load(std::memory_order_relaxed);
    const Gain g = output_gain();
    for (unsigned long i = 0; i < frames; ++i) {
        const uint64_t k = p + i;
        double l = 0, r = 0;
        if (k < s.totsize) {
            l = s.left[k];
            r = s.right ? s.right[k] : l;
        }
        out[2 * i] = float(l) * g.left;
        out[2 * i + 1] = float(r) * g.right;
        if (i < CURBUFF_SIZE)
            curbuff[i].store(s.right ? (l + r) / 2.0 : l, std::memory_order_relaxed);
    }
    const uint64_t next = p + frames;
    s.currpos.store(uint32_t(std::min<uint64_t>(next, UINT32_MAX)), std::memory_order_relaxed);
    return next < s.totsize;
}

bool recordCallback(const float *in, float *, unsigned long frames, void *)
{
    const uint64_t p = glob_curr.load(std::memory_order_relaxed);
    for (unsigned long i = 0; i < frames; ++i) {
        const double v = in ? double(in[i]) : 0.0;
        if (i < CURBUFF_SIZE)
            curbuff[i].store(v, std::memory_order_relaxed);
        // Only positions inside the array: the last buffer of a recording reaches past its end.
        if (glob_ptr && p + i < glob_size)
            glob_ptr[p + i] = v;
    }
    if (!glob_ptr)
        return true; // a level monitor runs until stopped
    const uint64_t next = p + frames;
    glob_curr.store(uint32_t(std::min<uint64_t>(next, UINT32_MAX)), std::memory_order_relaxed);
    return next < glob_size;
}

bool patestCallback(const float *, float *out, unsigned long frames, void *user)
{
    paTestData &d = *static_cast<paTestData *>(user);
    const int32_t n = std::clamp(tablesize_.load(std::memory_order_relaxed), int32_t(1), int32_t(WAVE_TABLE_MAX));
    const Gain g = output_gain();
    for (unsigned long i = 0; i < frames; ++i) {
        out[2 * i] = d.sine[d.left_phase] * g.left;
        out[2 * i + 1] = d.sine[d.right_phase] * g.right;
        // The table may have shrunk (SET BRATE) while a phase lay beyond its new end.
        if (++d.left_phase >= n)
            d.left_phase = 0;
        if (++d.right_phase >= n)
            d.right_phase = 0;
    }
    if (new_tablesize.exchange(false, std::memory_order_relaxed))
        GenWave();
    return true;
}

// Stops, closes and ends the device layer; the first failing step's error (the later steps still run, so
// no callback outlives the call and no stream is left behind).
int32_t stop_stream()
{
    if (!stream)
        return 0;
    audio::Device &d = audio::device();
    int32_t err = d.stop(stream);
    const int32_t c = d.close(stream);
    if (!err)
        err = c;
    const int32_t t = d.terminate();
    if (!err)
        err = t;
    stream = nullptr;
    ssndin.left = ssndin.right = nullptr;
    ssndin.totsize = 0;
    glob_ptr = nullptr;
    glob_size = 0;
    return err;
}

// The copy of the negative rates: the last buffer into target, at most its size.
void copy_last_buffer(double *target, uint32_t size)
{
    if (!target)
        return;
    const uint32_t n = std::min<uint32_t>(size, CURBUFF_USED);
    for (uint32_t i = 0; i < n; ++i)
        target[i] = curbuff[i].load(std::memory_order_relaxed);
}

// Brings the device layer up, opens and starts a stream. Without the default device the message goes to
// standard error and the result is 0 with no stream.
int32_t open_stream(const audio::StreamRequest &request)
{
    audio::Device &d = audio::device();
    int32_t err = d.initialize();
    if (err) {
        d.terminate();
        return err;
    }
    const bool output = request.outputChannels > 0;
    if (output ? !d.hasDefaultOutput() : !d.hasDefaultInput()) {
        std::fputs(output ? "Error: No default output device.\n" : "Error: No default input device.\n", stderr);
        d.terminate();
        return 0;
    }
    audio::Stream s = nullptr;
    err = d.open(request, s);
    if (err) {
        d.terminate();
        return err;
    }
    err = d.start(s);
    if (err) {
        d.close(s);
        d.terminate();
        return err;
    }
    stream = s;
    return 0;
}

} // namespace

int32_t PlayBuffer(double *buffer, const double *buffer2, uint32_t size, double rate)
{
    if (rate < 0) {
        copy_last_buffer(buffer, size);
        return 0;
    }
    // A stream that still runs (or a NaN rate) ends before anything new starts.
    const int32_t err = stop_stream();
    if (!(rate > 0))
        return err;
    ssndin.left = buffer;
    ssndin.right = buffer ? buffer2 : nullptr;
    ssndin.totsize = buffer ? size : 0;
    ssndin.currpos.store(0, std::memory_order_relaxed);
    audio::StreamRequest r;
    r.outputChannels = 2;
    r.rate = rate;
    r.framesPerBuffer = PLAY_FRAMES;
    r.callback = playCallback;
    r.user = &ssndin;
    return open_stream(r);
}

int32_t RecordAudio(double *buffer, uint32_t size, double rate)
{
    if (rate < 0) {
        copy_last_buffer(buffer, size);
        return 0;
    }
    const int32_t err = stop_stream();
    if (!(rate > 0))
        return err;
    glob_ptr = buffer;
    glob_size = buffer ? size : 0;
    glob_curr.store(0, std::memory_order_relaxed);
    audio::StreamRequest r;
    r.inputChannels = 1;
    r.rate = rate;
    r.framesPerBuffer = PLAY_FRAMES;
    r.callback = recordCallback;
    r.user = buffer;
    return open_stream(r);
}

int32_t PlayBeep(double rate, double loud, double type)
{
    srate = TONE_RATE;
    new_tablesize.store(false, std::memory_order_relaxed);
    if (!(rate > 0))
        return stop_stream();
    // A tone above the rate itself has no sample per period: no tone.
    const double ts = std::trunc(TONE_RATE / rate);
    if (!(ts >= 1))
        return 0;
    // One stream at a time: a tone that sounds already (or playback, or a recording) goes on as it is.
    if (stream)
        return 0;
    tablesize_.store(int32_t(std::min(ts, double(WAVE_TABLE_MAX))), std::memory_order_relaxed);
    const double a = std::fabs(loud);
    pa_loud = (a > 100 ? 100.0 : a) / 60.0;
    pa_type = std::isfinite(type) && std::fabs(type) < 32768 ? int16_t(type) : int16_t(-1);
    GenWave();
    data.left_phase = data.right_phase = 0;
    audio::StreamRequest r;
    r.outputChannels = 2;
    r.rate = TONE_RATE;
    r.framesPerBuffer = TONE_FRAMES;
    r.callback = patestCallback;
    r.user = &data;
    return open_stream(r);
}

void SetBrate(double rate)
{
    // No rate, or none that gives a sample per period: nothing changes.
    if (!(rate > 0))
        return;
    const double ts = std::trunc(srate / rate);
    if (!(ts >= 1))
        return;
    tablesize_.store(int32_t(std::min(ts, double(WAVE_TABLE_MAX))), std::memory_order_relaxed);
    new_tablesize.store(true, std::memory_order_relaxed);
}

void SetWaveOutVolume(uint32_t volume)
{
    wave_out_volume.store(volume, std::memory_order_relaxed);
}

uint32_t WaveOutVolume()
{
    return wave_out_volume.load(std::memory_order_relaxed);
}

int IsPlaying()
{
    return stream && audio::device().isActive(stream) ? 1 : 0;
}

void releasing_array(const double *storage)
{
    if (!stream || !storage)
        return;
    if (storage == ssndin.left || storage == ssndin.right || storage == glob_ptr)
        stop_stream();
}

int32_t tablesize()
{
    return tablesize_.load(std::memory_order_relaxed);
}

float wave_sample(int i)
{
    return i >= 0 && i < WAVE_TABLE_MAX ? data.sine[i] : 0.0f;
}

double tone_amplitude()
{
    return pa_loud;
}

double last_sample(int i)
{
    return i >= 0 && i < CURBUFF_SIZE ? curbuff[i].load(std::memory_order_relaxed) : 0.0;
}

bool stream_exists()
{
    return stream != nullptr;
}

uint32_t record_position()
{
    return glob_curr.load(std::memory_order_relaxed);
}

} // namespace sound
