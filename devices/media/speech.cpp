// Speech over espeak-ng: the synthesiser runs in the calling thread (its synchronous mode) and hands its
// 16-bit samples to a callback that collects them; the samples are then played from memory by a stream
// callback that only copies them.
#include "devices/media/speech.h"

#include "devices/media/audio_device.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace speech {
namespace {

// The voice every text is spoken with.
constexpr const char *VOICE = "en";

int sample_rate = 0; // 0: not initialised yet; -1: the synthesiser cannot be used
std::vector<float> collected;

struct Playback {
    std::vector<float> samples;
    std::atomic<size_t> pos{0};
} playing;
audio::Stream stream = nullptr;

int synth_callback(short *wav, int count, espeak_EVENT *)
{
    if (wav)
        for (int i = 0; i < count; ++i)
            collected.push_back(float(wav[i]) / 32768.0f);
    return 0;
}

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

bool synthesiser_ready()
{
    if (sample_rate == 0) {
        sample_rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (sample_rate <= 0) {
            sample_rate = -1;
            return false;
        }
        espeak_SetSynthCallback(synth_callback);
        espeak_SetVoiceByName(VOICE);
    }
    return sample_rate > 0;
}

} // namespace

void stop()
{
    if (!stream)
        return;
    audio::Device &d = audio::device();
    d.stop(stream);
    d.close(stream);
    d.terminate();
    stream = nullptr;
}

bool speaking()
{
    return stream && audio::device().isActive(stream);
}

int32_t W32Speak(const QString &text)
{
    stop();
    if (text.isEmpty())
        return 0;
    if (!synthesiser_ready())
        return EE_INTERNAL_ERROR;
    const QByteArray utf8 = text.toUtf8();
    collected.clear();
    const espeak_ERROR e =
        espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    if (e != EE_OK)
        return e;
    espeak_Synchronize();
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
    stream = s;
    return 0;
}

} // namespace speech
