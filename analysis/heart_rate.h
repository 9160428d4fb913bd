// Heart-beat detection in an ECG-like signal (a script array or a channel of the loaded recording): heart
// rates, beat intervals or the detector's inner signals into a script array, beats optionally marked in
// script array 100. Three detectors: the default slope detector, a half-peak detector (flag 0x400) and an
// adaptive-threshold QRS detector (flag 0x800).
#pragma once

#include <cstdint>

// Flags of DetectHR besides the mode in bits 0-3 and the marker value in bits 16-31.
constexpr int32_t HR_FAST_DECAY = 0x20;
constexpr int32_t HR_DECAY_DIV10 = 0x40;
constexpr int32_t HR_DECAY_DIV100 = 0x80;
constexpr int32_t HR_DECAY_MILLI = 0x100;
constexpr int32_t HR_MARKERS = 0x200;
constexpr int32_t HR_HALF_PEAK = 0x400;
constexpr int32_t HR_ADAPTIVE = 0x800;

// AHR san, dan, freq, flags: san 1 .. 100 a script array, -c channel c of the loaded recording. 0, or
// -1 array number outside 1 .. 100 or no recording loaded, -2 empty source or no such channel,
// -3 destination outside 1 .. 100 or a channel without word or byte samples, -4 the recording file
// cannot be read or no memory, -5 a sampling rate the chosen detector cannot work at (default
// detector 50 .. 1649 Hz, half-peak detector from 4 Hz, adaptive detector 40 .. 1206 Hz).
int32_t DetectHR(int32_t san, int32_t dan, int32_t freq, int32_t flags);

// The adaptive-threshold detector over len samples of ecg: result gets 4 at every beat and 0 elsewhere;
// res2 (res2_size elements) the stream of the mode in flags & 15 (0 the rate every dfac samples, 1 the
// interval in ms, 4 the threshold, 5 the energy, every sample). Returns the number of values in res2.
uint32_t detect_hr(const double *ecg, double *result, uint32_t len, double *res2, uint32_t res2_size, int32_t flags,
                   double pmlimit, int32_t dfac, int32_t freq);
