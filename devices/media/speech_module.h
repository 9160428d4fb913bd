// The speech module (libkolv_speech.so, devices/media/modules/): the espeak-ng synthesiser, loaded when a
// script first speaks.
#pragma once

#include <cstddef>
#include <vector>

namespace speech {

class SynthModule {
public:
    // Brings the synthesiser up with its English voice, once: its sample rate, or 0 or below when it
    // cannot be used.
    virtual int initialize() = 0;
    // Synthesises a UTF-8 text (bytes long, without its terminator) into samples (mono, -1 .. 1, appended):
    // 0 or the synthesiser's error code.
    virtual int synthesize(const char *utf8, size_t bytes, std::vector<float> &samples) = 0;

protected:
    ~SynthModule() = default;
};

} // namespace speech
