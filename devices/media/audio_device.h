// The sound device as the sound routines reach it: PortAudio's default output and input devices on the
// machine, or a stand-in a test installs to run the callbacks itself. Every stream carries 32-bit float
// samples, interleaved.
#pragma once

#include <cstdint>

namespace audio {

// A stream callback, called on the device's own thread with frames frames of input (none for an output
// stream) and room for frames frames of output (none for an input stream). It must not allocate, lock or
// wait. Returns true to go on, false when the stream is complete.
using Callback = bool (*)(const float *in, float *out, unsigned long frames, void *user);

using Stream = void *;

struct StreamRequest {
    int inputChannels = 0;  // 0: no input
    int outputChannels = 0; // 0: no output
    double rate = 44100.0;
    unsigned long framesPerBuffer = 512;
    Callback callback = nullptr;
    void *user = nullptr;
};

// The device layer. Every result is 0 or the layer's error code (PortAudio's, negative).
class Device {
public:
    virtual ~Device() = default;
    // Brings the layer up (counted: each successful initialize is matched by one terminate).
    virtual int32_t initialize() = 0;
    virtual int32_t terminate() = 0;
    virtual bool hasDefaultOutput() = 0;
    virtual bool hasDefaultInput() = 0;
    // Opens a stream on the default devices, at their default low latency, with clipping off.
    virtual int32_t open(const StreamRequest &request, Stream &stream) = 0;
    virtual int32_t start(Stream stream) = 0;
    // Waits until the callback has returned for the last time.
    virtual int32_t stop(Stream stream) = 0;
    virtual int32_t close(Stream stream) = 0;
    // Whether the stream runs (false once it completed or was stopped).
    virtual bool isActive(Stream stream) = 0;
};

// The device the sound routines use: PortAudio unless a test installed another.
Device &device();
// Installs a stand-in (none: PortAudio again). Only while no stream exists.
void set_device(Device *d);

} // namespace audio
