// The amplitude spectrum of a script array: a complex radix-2 transform of the largest power of two of the
// array's samples that fits (at most 4096), scaled so that a constant c gives 10 c in bin 0 and a sine of
// amplitude A gives 5 A in its bin.
#pragma once

#include <cstdint>

constexpr int FFT_MAX_POWER = 12; // 4096 points

// FFT: src's spectrum into dst, which is replaced by floor(size / 2) elements (bins 0 .. n/2 - 1 are
// visible; bin n/2 lies in the spare room). 0, or -1 source number outside 1 .. 100, -2 empty source,
// -3 destination number outside 1 .. 100, -4 a one-element source or no memory.
int32_t DoFFT(int32_t src, int32_t dst);

namespace spectrum {

// The transform length for `size` samples: the largest power of two not above min(size, 4096); 0 below 2.
uint32_t transform_length(uint32_t size);
// Chooses the length for `size` samples of src and writes its n/2 + 1 amplitudes into dst.
void dfftpwr(uint32_t size, const double *src, double *dst);
// Amplitudes 10 |X_k| for k = 0 .. n/2 of the first n = 2^pwr values of in; dbuff holds 2n doubles.
void _fftpower(uint16_t pwr, const double *in, double *out, double *dbuff);
// In place: n = 2^pwr complex points (n real parts, then n imaginary parts), the forward transform divided
// by n (flg 1) or the inverse without division (flg 0).
void _cdofft(uint16_t pwr, double *dbuff, uint16_t flg);

} // namespace spectrum
