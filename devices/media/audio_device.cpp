// The sound device the sound routines reach: the PortAudio module (libkolv_portaudio.so), loaded when a
// sound first plays or records, or the stand-in a test installed.
#include "devices/media/audio_device.h"

#include "platform/module.h"

namespace audio {
namespace {

// PortAudio's code for a layer that is not initialised.
constexpr int32_t NOT_INITIALISED = -10000;

// Without the module no stream comes up: every sound statement reports the audio error it reports when
// the sound layer cannot start.
class MissingDevice final : public Device {
public:
    int32_t initialize() override { return NOT_INITIALISED; }
    int32_t terminate() override { return 0; }
    bool hasDefaultOutput() override { return false; }
    bool hasDefaultInput() override { return false; }
    int32_t open(const StreamRequest &, Stream &stream) override
    {
        stream = nullptr;
        return NOT_INITIALISED;
    }
    int32_t start(Stream) override { return NOT_INITIALISED; }
    int32_t stop(Stream) override { return 0; }
    int32_t close(Stream) override { return 0; }
    bool isActive(Stream) override { return false; }
};

Device *installed = nullptr;

} // namespace

Device &device()
{
    if (installed)
        return *installed;
    if (Device *portaudio = module::get<Device>("portaudio"))
        return *portaudio;
    static MissingDevice missing;
    return missing;
}

void set_device(Device *d)
{
    installed = d;
}

} // namespace audio
