// The sound routines: script arrays played as sound, sound recorded into an array, and a generated tone,
// all on one stream of the default devices (audio_device.h). The callbacks run on the device's thread and
// move samples between the arrays and the device; the main thread starts and stops the stream and reads
// back the last buffer of samples.
#pragma once

#include <cstdint>

namespace sound {

constexpr int CURBUFF_USED = 512;   // samples of the last buffer that the negative rates copy
constexpr int WAVE_TABLE_MAX = 3000; // samples of the tone's wave table
constexpr double TONE_RATE = 44100.0;

// Plays buffer (and buffer2 as the right channel; none: buffer on both) of size samples per channel at
// srate; srate 0 stops the stream; below 0 copies the last buffer into buffer (at most size elements).
// 0 or the device's error code.
int32_t PlayBuffer(double *buffer, const double *buffer2, uint32_t size, double srate);
// Records the default input into buffer (size elements) at srate; no buffer: the input only feeds the
// last buffer until stopped. 0 stops, below 0 copies the last buffer as PlayBuffer does.
int32_t RecordAudio(double *buffer, uint32_t size, double srate);
// A continuous tone of rate Hz (0 or below: stop), loudness |loud| on a scale where 60 is full amplitude,
// wave type 0 square, 1 sine, 2 noise.
int32_t PlayBeep(double rate, double loud, double type);
// Retunes the running tone at the end of its current buffer.
void SetBrate(double rate);
// 1 while the stream runs.
int IsPlaying();
// The output volume of what the default device plays for this program, as one word per channel: the low
// 16 bits the left channel, the high 16 bits the right, each 0 (silent) to 65535 (full). It holds for
// the running stream at once and for every later one, for the rest of the process.
void SetWaveOutVolume(uint32_t volume);
uint32_t WaveOutVolume();

// Lets go of an array that is about to be freed: the stream that plays or records it is stopped first.
void releasing_array(const double *storage);

// What the tests read back: the wave table's size, its samples and the tone's amplitude.
int32_t tablesize();
float wave_sample(int i);
double tone_amplitude();
// The last buffer's sample i (0 .. 511).
double last_sample(int i);
// Whether a stream exists (started and not yet stopped, even when its callback completed).
bool stream_exists();
// The next write position of the recording.
uint32_t record_position();

} // namespace sound
