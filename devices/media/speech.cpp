// Speech: the speech module synthesises the whole text in the calling thread (espeak-ng in its synchronous
// mode); the samples are then played from memory by a stream callback that only copies them.
#include "devices/media/speech.h"

#include "devices/media/audio_device.h"
#include "devices/media/speech_module.h"

#include "platform/module.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace speech {
namespace {

// The synthesiser's code for a synthesiser that cannot be used.
constexpr int32_t SYNTH_INTERNAL_ERROR = -1;

// The synthesiser appends here, so it is cleared before each text. After the swap it holds the
// previous speech's samples until then.
std::vector<float> collected;

struct Playback {
    std::vector<float> samples;
    // Counted in frames, one mono sample each. It may run past the end of samples, as the callback
    // adds whole buffers.
    std::atomic<size_t> pos{0};
} playing;
audio::Stream stream = nullptr;

// Copies each mono sample to both channels and fills up with silence; the result tells whether
// samples remain. With 1000 samples and 512 frames, the first call returns true; the second plays
// 488 samples and 24 zeros, and returns false at 1024.
bool play_callback(const float *, float *out, unsigned long frames, void *user)
{
    Playback &p = *static_cast<Playback *>(user);
    const size_t start = p.pos.load(std::memory_order_relaxed);
    const size_t n = p.samples.size();
    for (unsigned long i = 0; i < frames; ++i) {
        const float v = start + i < n ? p.samples[start + i] : 0.0f;
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    p.pos.store(start + frames, std::memory_order_relaxed);
    return start + frames < n;
}

} // namespace

void stop()
{
    if (!stream)
        return;
    audio::Device &d = audio::device();
    d.stop(stream);
    d.close(stream);
    // Balances the initialize() of the W32Speak call that opened this stream.
    d.terminate();
    stream = nullptr;
}

bool speaking()
{
    // The stream stays set after the text has ended, until stop(), so the device is asked too.
    return stream && audio::device().isActive(stream);
}

int32_t W32Speak(const QString &text)
{
    // Must precede the swap below: the callback of a running stream reads playing.samples. An
    // empty text therefore just stops the speech.
    stop();
    if (text.isEmpty())
        return 0;
    auto *synth = module::get<SynthModule>("speech");
    const int sample_rate = synth ? synth->initialize() : -1;
    if (sample_rate <= 0)
        return SYNTH_INTERNAL_ERROR;
    const QByteArray utf8 = text.toUtf8();
    collected.clear();
    if (const int e = synth->synthesize(utf8.constData(), size_t(utf8.size()), collected))
        return e;
    if (collected.empty())
        return 0;
    playing.samples.swap(collected);
    playing.pos.store(0, std::memory_order_relaxed);
    audio::Device &d = audio::device();
    int32_t err = d.initialize();
    if (err) {
        d.terminate();
        return err;
    }
    if (!d.hasDefaultOutput()) {
        d.terminate();
        return 0;
    }
    audio::StreamRequest r;
    r.outputChannels = 2;
    r.rate = sample_rate;
    r.framesPerBuffer = 512;
    r.callback = play_callback;
    r.user = &playing;
    audio::Stream s = nullptr;
    err = d.open(r, s);
    if (!err) {
        err = d.start(s);
        if (err)
            d.close(s);
    }
    if (err) {
        d.terminate();
        return err;
    }
    // Set only once the stream runs; the failure paths above have already undone their own steps,
    // so stop() has nothing left to release.
    stream = s;
    return 0;
}

} // namespace speech
