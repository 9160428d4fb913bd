// The module of the sound device: PortAudio. The host layers that PortAudio brings up at initialisation (ALSA,
// JACK, OSS) describe every device they cannot open on standard error; on a machine without a sound card
// or sound server that is a screenful of text for nothing, so those calls run with standard error muted.
#include "devices/media/audio_device.h"

#include "platform/module_entry.h"

#include <portaudio.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace audio {
namespace {

// Standard error goes to /dev/null for the lifetime of the object.
class MutedStderr {
public:
    MutedStderr()
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~MutedStderr()
    {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    MutedStderr(const MutedStderr &) = delete;
    MutedStderr &operator=(const MutedStderr &) = delete;

private:
    int saved_ = -1;
};

struct Adapter {
    Callback callback;
    void *user;
};

// One adapter per open stream; at most a handful exist (the sound stream and the speech stream).
constexpr int MAX_STREAMS = 4;
Adapter adapters[MAX_STREAMS];
PaStream *owners[MAX_STREAMS];

int pa_callback(const void *in, void *out, unsigned long frames, const PaStreamCallbackTimeInfo *,
                PaStreamCallbackFlags, void *user)
{
    const Adapter *a = static_cast<const Adapter *>(user);
    return a->callback(static_cast<const float *>(in), static_cast<float *>(out), frames, a->user) ? paContinue
                                                                                                    : paComplete;
}

// Registered as the stream-finished callback; nothing to do.
void StreamFinished(void *) {}

class PortAudioDevice final : public Device {
public:
    int32_t initialize() override
    {
        // A JACK client library must not try to start a server of its own.
        ::setenv("JACK_NO_START_SERVER", "1", 0);
        MutedStderr muted;
        return Pa_Initialize();
    }
    int32_t terminate() override
    {
        MutedStderr muted;
        return Pa_Terminate();
    }
    bool hasDefaultOutput() override { return Pa_GetDefaultOutputDevice() != paNoDevice; }
    bool hasDefaultInput() override { return Pa_GetDefaultInputDevice() != paNoDevice; }

    int32_t open(const StreamRequest &r, Stream &stream) override
    {
        stream = nullptr;
        int slot = 0;
        while (slot < MAX_STREAMS && owners[slot])
            ++slot;
        if (slot == MAX_STREAMS)
            return paInsufficientMemory;
        PaStreamParameters inP{}, outP{};
        PaStreamParameters *inPtr = nullptr, *outPtr = nullptr;
        if (r.inputChannels > 0) {
            inP.device = Pa_GetDefaultInputDevice();
            if (inP.device == paNoDevice)
                return paDeviceUnavailable;
            inP.channelCount = r.inputChannels;
            inP.sampleFormat = paFloat32;
            inP.suggestedLatency = Pa_GetDeviceInfo(inP.device)->defaultLowInputLatency;
            inPtr = &inP;
        }
        if (r.outputChannels > 0) {
            outP.device = Pa_GetDefaultOutputDevice();
            if (outP.device == paNoDevice)
                return paDeviceUnavailable;
            outP.channelCount = r.outputChannels;
            outP.sampleFormat = paFloat32;
            outP.suggestedLatency = Pa_GetDeviceInfo(outP.device)->defaultLowOutputLatency;
            outPtr = &outP;
        }
        adapters[slot] = Adapter{r.callback, r.user};
        PaStream *s = nullptr;
        PaError err;
        {
            MutedStderr muted;
            err = Pa_OpenStream(&s, inPtr, outPtr, r.rate, r.framesPerBuffer, paClipOff, pa_callback,
                                &adapters[slot]);
        }
        if (err != paNoError)
            return err;
        err = Pa_SetStreamFinishedCallback(s, StreamFinished);
        if (err != paNoError) {
            Pa_CloseStream(s);
            return err;
        }
        owners[slot] = s;
        stream = s;
        return paNoError;
    }
    int32_t start(Stream stream) override { return Pa_StartStream(static_cast<PaStream *>(stream)); }
    int32_t stop(Stream stream) override
    {
        const PaError err = Pa_StopStream(static_cast<PaStream *>(stream));
        // A stream whose callback completed has stopped by itself.
        return err == paStreamIsStopped ? paNoError : err;
    }
    int32_t close(Stream stream) override
    {
        const PaError err = Pa_CloseStream(static_cast<PaStream *>(stream));
        for (PaStream *&o : owners)
            if (o == stream)
                o = nullptr;
        return err;
    }
    bool isActive(Stream stream) override { return Pa_IsStreamActive(static_cast<PaStream *>(stream)) == 1; }
};

PortAudioDevice portaudio;

} // namespace
} // namespace audio

KOLV_MODULE_ENTRY(portaudio, audio::Device, audio::portaudio)
