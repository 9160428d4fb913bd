/*
 * Computes the amplitude spectrum of one script array into another. DoFFT checks both arrays,
 * dfftpwr picks the length and allocates the work space, _fftpower loads the samples as real parts
 * with zero imaginary parts and turns the result into amplitudes, and _cdofft does the transform
 * in place. The cosine and sine tables are the only state kept here between calls.
 */
#include "analysis/fft.h"

#include "analysis/script_arrays.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

namespace spectrum {

namespace {

// cos and sin of pi h / half for h = 0 .. half - 1, made once per transform length.
const std::vector<double> &twiddles(uint32_t half)
{
    static std::vector<double> tables[FFT_MAX_POWER + 1];
    // half must be a power of two: its exponent picks the table, 2048 taking index 11.
    const int p = std::countr_zero(half);
    std::vector<double> &t = tables[p];
    if (t.empty()) {
        t.resize(2 * size_t(half));
        for (uint32_t h = 0; h < half; ++h) {
            const double angle = std::numbers::pi * h / half;
            t[h] = std::cos(angle);
            t[half + h] = std::sin(angle);
        }
    }
    return t;
}

} // namespace

uint32_t transform_length(uint32_t size)
{
    if (size < 2)
        return 0;
    // 5000 samples give 4096, 1000 give 512.
    return std::bit_floor(std::min<uint32_t>(size, 1u << FFT_MAX_POWER));
}

void _cdofft(uint16_t pwr, double *dbuff, uint16_t flg)
{
    const uint32_t n = 1u << pwr;
    if (n < 2)
        return;
    double *re = dbuff, *im = dbuff + n;
    const double sign = flg ? -1.0 : 1.0;
    const std::vector<double> &table = twiddles(n / 2);
    const double *cosines = table.data(), *sines = table.data() + n / 2;
    // Decimation in frequency: butterflies over halves, quarters, ... with twiddle angles pi h / (n/2),
    // the output in bit-reversed order.
    for (uint32_t span = n / 2, stride = 1; span >= 1; span /= 2, stride *= 2) {
        for (uint32_t start = 0; start < n; start += 2 * span) {
            for (uint32_t j = 0; j < span; ++j) {
                const uint32_t a = start + j, b = a + span;
                // One table serves every span: stride doubles as span halves, so j * stride stays
                // below n / 2.
                const double c = cosines[j * stride], s = sign * sines[j * stride];
                const double dr = re[a] - re[b], di = im[a] - im[b];
                re[a] += re[b];
                im[a] += im[b];
                re[b] = dr * c - di * s;
                im[b] = dr * s + di * c;
            }
        }
    }
    // j counts in bit-reversed order, the carry running down from the top bit; for n = 8 it goes
    // 0, 4, 2, 6 and so on. Swapping only while i < j moves each pair once.
    for (uint32_t i = 0, j = 0; i < n; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        uint32_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
    }
    if (flg) {
        const double scale = 1.0 / n;
        for (uint32_t i = 0; i < 2 * n; ++i)
            dbuff[i] *= scale;
    }
}

void _fftpower(uint16_t pwr, const double *in, double *out, double *dbuff)
{
    const uint32_t n = 1u << pwr;
    std::copy_n(in, n, dbuff);
    std::fill_n(dbuff + n, n, 0.0);
    _cdofft(pwr, dbuff, 1);
    // Real input makes the upper bins mirror images of the lower ones, so n / 2 + 1 amplitudes
    // suffice.
    for (uint32_t k = 0; k <= n / 2; ++k)
        out[k] = 10 * std::sqrt(dbuff[k] * dbuff[k] + dbuff[n + k] * dbuff[n + k]);
}

void dfftpwr(uint32_t size, const double *src, double *dst)
{
    const uint32_t n = transform_length(size);
    if (n == 0)
        return;
    std::vector<double> work;
    try {
        work.resize(2 * size_t(n));
    } catch (const std::bad_alloc &) {
        return;
    }
    _fftpower(uint16_t(std::countr_zero(n)), src, dst, work.data());
}

} // namespace spectrum

int32_t DoFFT(int32_t src, int32_t dst)
{
    const ABUFF *s = script_array(src);
    if (!s)
        return -1;
    if (s->SIZE == 0 || !s->ADRESS)
        return -2;
    ABUFF *d = script_array(dst);
    if (!d)
        return -3;
    const uint32_t bins = s->SIZE / 2;
    if (bins == 0)
        return -4;
    // The bin n/2 lands in the spare elements behind the visible ones (n/2 + 1 <= bins + 1).
    NewArray out(bins);
    if (!out.ok())
        return -4;
    spectrum::dfftpwr(s->SIZE, s->ADRESS, out.data());
    // The result goes to d only after the source has been read, so src and dst may be the same
    // array.
    out.commit(*d);
    return 0;
}
