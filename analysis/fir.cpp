#include "analysis/fir.h"

#include "analysis/recorder_link.h"
#include "analysis/script_arrays.h"
#include "engine/convert.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

// Constant-initialized: the table starts as zero pages, which a run that uses no filter never touches.
constinit FIR firpar[NUM_FIR_FILTERS]{};

namespace {

constexpr double FIR_UNITY = 32767;
constexpr int PROGRESS_VARIABLE = 801;

int16_t to_sample(int64_t v)
{
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

} // namespace

// ---- Design ----

int32_t cfirpar(char type, double sfreq, double freq, double fsize, int16_t nges, int16_t abnum)
{
    const bool band = type == 'B' || type == 'N';
    if (!band && type != 'L' && type != 'H')
        return -1;
    ABUFF *dst = script_array(abnum);
    // One tap has no window (its width divides by 0), and a corner at 0 Hz or no rate no sinc. A band
    // centred at 0 Hz and a corner or centre beyond half the rate are designed as the formula gives them.
    if (nges < 2 || nges > FIR_MAX_TAPS || !dst)
        return -1;
    const double fg = band ? fsize / 2 : freq;
    const double fm = band ? freq : 0.0;
    if (!(sfreq > 0) || !std::isfinite(sfreq) || !(fg > 0) || !std::isfinite(fg) || !std::isfinite(fm))
        return -1;

    const int n = nges;
    const int first = (1 - n) / 2, last = (n - 1) / 2; // truncated toward zero: an even count has n - 1 taps
    std::vector<double> c(size_t(n), 0.0);
    double norm = 0;
    for (int i = first; i <= last; ++i) {
        const double x = 2 * std::numbers::pi * i;
        const double arg = fg * x / sfreq;
        const double sinc = i == 0 ? 1.0 : std::sin(arg) / arg;
        const double w = 0.5 + 0.5 * std::cos(x / (n - 1));
        const double carrier = std::cos(fm * x / sfreq);
        norm += w * sinc * carrier * carrier;
        c[size_t(i - first)] = w * sinc;
    }
    double sum_abs = 0;
    for (int i = first; i <= last; ++i) {
        double &ci = c[size_t(i - first)];
        ci /= norm;
        if (band) {
            const double x = 2 * std::numbers::pi * i;
            ci *= std::cos(fm * x / sfreq);
        }
        if (type == 'H' || type == 'N')
            ci = (i == 0 ? 1.0 : 0.0) - ci;
        sum_abs += std::fabs(ci);
    }
    if (!(sum_abs > 0) || !std::isfinite(sum_abs))
        return -1;

    NewArray out(uint32_t(n) + 1);
    if (!out.ok())
        return -1;
    out[0] = FIR_UNITY;
    for (int k = 0; k < n; ++k)
        out[size_t(k) + 1] = c[size_t(k)] * FIR_UNITY / sum_abs;
    out.commit(*dst);
    return 0;
}

// ---- Whole-array filtering ----

namespace {

// One output: the window's sum, the coefficients in order from the window's oldest sample.
inline double window_sum(const double *f, const double *s, uint32_t n)
{
    double acc = 0;
    for (uint32_t j = 0; j < n; ++j)
        acc += f[j] * s[j];
    return acc;
}

// Outputs k0 .. k1 - 1 of a destination that is neither the source nor the coefficients: eight windows at
// a time, each summed in the same order as window_sum, so the results are the same to the last bit.
void filter_block(const double *f, double f0, const double *s, double *d, uint32_t n, uint32_t k0, uint32_t k1)
{
    constexpr uint32_t W = 8;
    uint32_t k = k0;
    for (; k + W <= k1; k += W) {
        double acc[W] = {};
        const double *sk = s + k;
        for (uint32_t j = 0; j < n; ++j) {
            const double fj = f[j];
            for (uint32_t w = 0; w < W; ++w)
                acc[w] += fj * sk[j + w];
        }
        for (uint32_t w = 0; w < W; ++w)
            d[k + w] = acc[w] / f0;
    }
    for (; k < k1; ++k)
        d[k] = window_sum(f, s + k, n) / f0;
}

} // namespace

int32_t DoArrayFIR(uint16_t fir_array, uint16_t src_array, uint16_t dst_array)
{
    const ABUFF *fa = script_array(fir_array);
    if (!fa)
        return -2;
    // A divisor of 0 would fill the destination with infinities: such an array is no coefficient array.
    if (fa->SIZE < 2 || !fa->ADRESS || fa->ADRESS[0] == 0 || !std::isfinite(fa->ADRESS[0]))
        return -3;
    if (fa->SIZE - 1 > uint32_t(FIR_MAX_TAPS))
        return -4;
    const ABUFF *sa = script_array(src_array);
    if (!sa)
        return -5;
    if (sa->SIZE == 0 || !sa->ADRESS)
        return -6;
    ABUFF *da = script_array(dst_array);
    if (!da)
        return -7;
    if (da->SIZE == 0 || !da->ADRESS)
        return -8;
    if (sa->SIZE != da->SIZE)
        return -9;
    const uint32_t n = fa->SIZE - 1;
    const uint32_t len = sa->SIZE;
    if (len <= n)
        return -10;

    const double *f = fa->ADRESS + 1;
    const double f0 = fa->ADRESS[0];
    const double *s = sa->ADRESS;
    double *d = da->ADRESS + n / 2;
    const uint32_t outputs = len - n;
    double &progress = buffers[PROGRESS_VARIABLE - 1];
    if (da != sa && da != fa) {
        // Progress is written per block of outputs: nothing reads it between two of them.
        constexpr uint32_t BLOCK = 4096;
        for (uint32_t k0 = 0; k0 < outputs; k0 += BLOCK) {
            const uint32_t k1 = std::min(outputs, k0 + BLOCK);
            filter_block(f, f0, s, d, n, k0, k1);
            progress = double(uint64_t(k1 - 1) * 100 / outputs);
        }
        return 0;
    }
    // In place (or over the coefficients): outputs already written take part in later windows.
    for (uint32_t k = 0; k < outputs; ++k) {
        d[k] = window_sum(f, s + k, n) / f0;
        progress = double(uint64_t(k) * 100 / outputs);
    }
    return 0;
}

// ---- Online filters ----

int32_t SetUpFIR(int16_t fnum, uint16_t anum, uint16_t cnum, uint16_t dest, uint16_t movav)
{
    if (fnum < 0)
        return DoArrayFIR(anum, cnum, dest);
    recorder_link::OnlineChannels &online = recorder_link::online();
    if (cnum == 0 || cnum > online.numchans || cnum > NUM_RECORDER_CHANNELS)
        return -1;
    const ABUFF *fa = script_array(anum);
    if (!fa)
        return -2;
    // One element leaves no coefficient for the ring, and a divisor that truncates to 0 divides by zero.
    if (fa->SIZE < 2 || !fa->ADRESS || trunc32(fa->ADRESS[0]) == 0 || trunc32(fa->ADRESS[0]) == INT32_MIN)
        return -3;
    if (fa->SIZE > uint32_t(FIR_MAX_TAPS))
        return -4;
    if (fnum < 1 || fnum > NUM_FIR_FILTERS)
        return -5;
    if (dest > NUM_BUFFERS)
        return -6;
    if (movav > FIR_MAX_MOVAV)
        return -7;

    FIR &r = firpar[fnum - 1];
    r.FIRFAC = trunc32(fa->ADRESS[0]);
    r.FIRSIZE = fa->SIZE - 1;
    r.DEST = int16_t(dest);
    r.MOVAVSIZ = movav;
    r.FIRINDEX = 0;
    r.MOVAVIND = 0;
    r.MOVAVACCU = 0;
    std::copy_n(fa->ADRESS + 1, r.FIRSIZE, r.FIRARRAY);
    std::fill(std::begin(r.FIRBUFF), std::end(r.FIRBUFF), 0.0);
    std::fill(std::begin(r.MOVAVBUFF), std::end(r.MOVAVBUFF), uint16_t(0));
    const int phys = online.chnum[cnum - 1];
    if (phys < NUM_RECORDER_CHANNELS) {
        online.FIRFLG[phys] |= uint16_t(1u << (fnum - 1));
        olpars[phys].FIRFLG |= uint16_t(1u << (fnum - 1)); // the online engine's storage step runs it
    }
    return 0;
}

int32_t DoFIR(uint16_t firflg, double scale, int16_t *wval)
{
    const double s = *wval;
    if (scale == 0)
        scale = 1;
    for (int k = 0; k < NUM_FIR_FILTERS; ++k) {
        if (!(firflg & (1u << k)))
            continue;
        FIR &r = firpar[k];
        const uint32_t n = r.FIRSIZE;
        if (n == 0 || r.FIRFAC == 0)
            continue;
        r.FIRBUFF[r.FIRINDEX] = s;
        if (++r.FIRINDEX >= n)
            r.FIRINDEX = 0;
        // The oldest sample (at the write position) meets the first coefficient: two straight runs
        // instead of a modulo per tap.
        const uint32_t head = n - r.FIRINDEX;
        double acc = 0;
        for (uint32_t j = 0; j < head; ++j)
            acc += r.FIRARRAY[j] * r.FIRBUFF[r.FIRINDEX + j];
        for (uint32_t j = head; j < n; ++j)
            acc += r.FIRARRAY[j] * r.FIRBUFF[j - head];
        const int64_t v = trunc64(acc / r.FIRFAC);
        if (r.MOVAVSIZ == 0) {
            if (r.DEST == 0)
                *wval = to_sample(v);
            else
                buffers[r.DEST - 1] = (double(v) / r.FIRFAC) * scale;
            continue;
        }
        const uint16_t u = uint16_t(std::min<int64_t>(v < 0 ? -v : v, UINT16_MAX));
        r.MOVAVACCU += u - r.MOVAVBUFF[r.MOVAVIND];
        r.MOVAVBUFF[r.MOVAVIND] = u;
        if (++r.MOVAVIND >= r.MOVAVSIZ)
            r.MOVAVIND = 0;
        if (r.DEST == 0)
            *wval = to_sample(r.MOVAVACCU / r.MOVAVSIZ);
        else
            buffers[r.DEST - 1] = (double(r.MOVAVACCU) / r.MOVAVSIZ) * scale;
    }
    return 0;
}

void reset_fir_filters()
{
    for (FIR &r : firpar)
        r = FIR{};
}
