// The module of speech: espeak-ng in its synchronous mode, in the calling thread; its 16-bit samples are
// collected by a callback.
#include "devices/media/speech_module.h"

#include "platform/module_entry.h"

#include <espeak-ng/speak_lib.h>

#include <string>

namespace {

// The voice every text is spoken with.
constexpr const char *VOICE = "en";

std::vector<float> *collecting = nullptr;

int synth_callback(short *wav, int count, espeak_EVENT *)
{
    if (wav && collecting)
        for (int i = 0; i < count; ++i)
            collecting->push_back(float(wav[i]) / 32768.0f);
    return 0;
}

class Synth final : public speech::SynthModule {
public:
    int initialize() override
    {
        if (rate_ == 0) {
            rate_ = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
            if (rate_ <= 0) {
                rate_ = -1;
                return rate_;
            }
            espeak_SetSynthCallback(synth_callback);
            espeak_SetVoiceByName(VOICE);
        }
        return rate_;
    }
    int synthesize(const char *utf8, size_t bytes, std::vector<float> &samples) override
    {
        if (initialize() <= 0)
            return EE_INTERNAL_ERROR;
        const std::string text(utf8, bytes);
        collecting = &samples;
        const espeak_ERROR e =
            espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
        if (e == EE_OK)
            espeak_Synchronize();
        collecting = nullptr;
        return e;
    }

private:
    int rate_ = 0; // 0: not initialised yet; -1: the synthesiser cannot be used
};

Synth synth;

} // namespace

KOLV_MODULE_ENTRY(speech, speech::SynthModule, synth)
