// The FTFT per-sample analysis: each sample of every channel passes the Hilbert filter into the first
// layer's rings; the layers whose turn it is split their bands in two (half-band low-pass and its
// complement, decimated by two); every gnbin samples the output step derives each bin's phase advance,
// frequency, bandwidth and amplitude and merges a component that two neighbouring bins both see.
//
// Samples and coefficients are 16-bit. Sums and products are taken in 64 bits and stored saturated to
// their field's width, so a full-scale input gives the largest amplitude, never a wrapped one.
#include "analysis/ftft.h"

#include "analysis/recorder_link.h"
#include "engine/convert.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int32_t ONE = 32767;

int16_t sat16(int64_t v)
{
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

int32_t sat32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// p moved on by one within a ring of length t (one step is always smaller than the ring).
int16_t next_in_ring(int p, int t)
{
    ++p;
    return int16_t(p >= t ? p - t : p);
}

// Layer j's turn: its input bands (with the residue option only the descendants of the lower half of the
// first split), each split by convLP2.
void run_layer(FTFTCNTR &b, int j)
{
    const int L = b.nlayer;
    b.ilayer = int16_t(j);
    b.nbin = b.nbina[j];
    b.RESIDUtr = 0;
    int bands = 1 << j;
    if (b.RESIDUfl) {
        if (L == 0) {
            b.nbin = int16_t(b.nbina[0] / 2);
            b.RESIDUtr = 1;
        } else if (j == 0) {
            b.RESIDUtr = 1;
        } else {
            b.nbin = int16_t(b.nbina[j] / 2);
        }
        bands = j == 0 ? 1 : 1 << (j - 1);
    }
    b.timp2 = int16_t(b.timpres[j] / 2);
    b.iredsamp[j] = int16_t(b.iredsamp[j] <= 0 ? b.iredsamp[j] + 1 : b.iredsamp[j] - 1);
    for (int band = 0; band < bands; ++band) {
        b.ibin = int16_t(band);
        convLP2(&b);
        if (j == L) {
            for (int c = 0; c < b.nchan; ++c) {
                const int i = 2 * band + c * b.nbin;
                b.ssf[i] = b.ss[i];
                b.hhf[i] = b.hh[i];
                b.ssf[i + 1] = b.ss[i + 1];
                b.hhf[i + 1] = b.hh[i + 1];
            }
        }
    }
}

} // namespace

uint16_t LFTFTt(FTFTCNTR *block)
{
    FTFTCNTR &b = *block;
    const int nchan = b.nchan;
    const int L = b.nlayer;

    // Out-of-range samples enter as -32768, the conversion every sample path of the system shares.
    b.isamcir0 = next_in_ring(b.isamcir0, b.thilbfil);
    for (int c = 0; c < nchan; ++c)
        b.filbufH[b.isamcir0 + c * b.HBchofs] = trunc16(b.inputbuf[c]);
    convHIL(block);
    b.icfilH = next_in_ring(b.icfilH, b.thilbfil);

    b.isamcir = next_in_ring(b.isamcir, b.timpres[0]);
    for (int c = 0; c < nchan; ++c) {
        b.filbuf[b.isamcir + c * b.LPchofs] = b.signal[c];
        b.filbufI[b.isamcir + c * b.LPchofs] = b.signalI[c];
    }

    for (int j = 0; j <= L; ++j) {
        const int v = b.itrfil[j] + 1;
        b.itrfil[j] = int16_t(v >= b.itrval[j] ? v - b.itrval[j] : v);
    }
    const int p = b.postflag + 1;
    b.postflag = int16_t(p >= b.itrval[L] ? p - b.itrval[L] : p);

    for (int j = 0; j <= L; ++j)
        if (b.itrfil[j] == 0)
            run_layer(b, j);
    if (b.postflag != 0)
        return 0;

    b.nbin = int16_t(ftft_output_bins(b));
    instfreq(block);
    instbandw(block);
    if (b.nbin > 1) {
        smobandw(block);
        compoverl(block);
    }
    instampl(block);
    if (b.RESIDUfl) {
        for (int c = 0; c < nchan; ++c) {
            b.RES2IDU[c] = b.RESIDUbf[c];
            b.RESIDUbf[c] = 0;
        }
    }
    return 0;
}

void convHIL(FTFTCNTR *block)
{
    FTFTCNTR &b = *block;
    const int ring = b.thilbfil;
    const int t = ring / 2;
    const int q = b.icfilH;
    // Newer (forward) and older (backward) positions at the odd distances, the same for every channel.
    int newer[FTFT_HILBERT_COEFFS], older[FTFT_HILBERT_COEFFS];
    int taps = 0;
    for (int d = 1; d <= t; d += 2, ++taps) {
        newer[taps] = q + d >= ring ? q + d - ring : q + d;
        older[taps] = q - d < 0 ? q - d + ring : q - d;
    }
    for (int c = 0; c < b.nchan; ++c) {
        const int16_t *x = b.filbufH + c * b.HBchofs;
        b.signal[c] = x[q];
        int64_t acc = 0;
        for (int k = 0; k < taps; ++k)
            acc += int64_t(b.hilbconi[k]) * (x[newer[k]] - x[older[k]]);
        b.signalI[c] = sat16(acc / ONE);
    }
}

void convLP2(FTFTCNTR *block)
{
    FTFTCNTR &b = *block;
    const int j = b.ilayer, band = b.ibin, L = b.nlayer;
    const int T = b.timpres[j];
    const int ringStart = b.fillofs[j] + T * band;
    const int centre = b.icfil[j][band] - T * band; // within the ring
    const int half = b.timp2;
    const int16_t *coef = b.LPfilter + b.Filindex[j];
    const int32_t f0 = b.filter0[j];

    int newer[FTFT_LP_COEFFS / 2], older[FTFT_LP_COEFFS / 2];
    int taps = 0;
    for (int d = 1; d <= half; d += 2, ++taps) {
        newer[taps] = centre + d >= T ? centre + d - T : centre + d;
        older[taps] = centre - d < 0 ? centre - d + T : centre - d;
    }

    const bool flipUpper = b.iredsamp[j] == 0;
    const int Tn = b.timpres[j + 1];
    const int write = b.wrilofs[j] + b.iwrbin[j][band];
    int16_t co = 0, si = 0;
    if (j == L) {
        const int m = (b.icos2ind[band] + 1) & 3;
        b.icos2ind[band] = int16_t(m);
        co = b.icos2[m];
        si = b.isin2[m];
    }

    for (int c = 0; c < b.nchan; ++c) {
        const int16_t *x = b.filbuf + ringStart + c * b.LPchofs;
        const int16_t *xi = b.filbufI + ringStart + c * b.LPchofs;
        int64_t acc = int64_t(f0) * x[centre], accI = int64_t(f0) * xi[centre];
        for (int k = 0; k < taps; ++k) {
            const int64_t a = coef[k];
            acc += a * (x[newer[k]] + x[older[k]]);
            accI += a * (xi[newer[k]] + xi[older[k]]);
        }
        const int16_t lp = sat16(acc / ONE), lpI = sat16(accI / ONE);
        int16_t hp = sat16(x[centre] - lp), hpI = sat16(xi[centre] - lpI);
        // The upper band times an alternating sign on the decimated samples: shifted down onto the lower.
        if (flipUpper) {
            hp = sat16(-int32_t(hp));
            hpI = sat16(-int32_t(hpI));
        }
        if (b.RESIDUtr)
            b.RESIDUbf[c] = sat32(int64_t(b.RESIDUbf[c]) + int64_t(hp) * hp + int64_t(hpI) * hpI);
        if (j < L) {
            const int w = write + c * b.LPchofs;
            b.filbuf[w] = lp;
            b.filbuf[w + Tn] = hp;
            b.filbufI[w] = lpI;
            b.filbufI[w + Tn] = hpI;
        } else {
            // A quarter-turn rotation that advances with every output of the band.
            const int i = 2 * band + c * b.nbin;
            b.ss[i] = sat16(int32_t(si) * lpI - int32_t(co) * lp);
            b.hh[i] = sat16(int32_t(si) * lp + int32_t(co) * lpI);
            b.ss[i + 1] = sat16(int32_t(co) * hp - int32_t(si) * hpI);
            b.hh[i + 1] = sat16(-int32_t(si) * hp - int32_t(co) * hpI);
        }
    }

    int v = b.icfil[j][band] + 2 - T * band;
    if (v >= T)
        v -= T;
    b.icfil[j][band] = int16_t(v + T * band);
    v = b.iwrbin[j][band] + 1 - 2 * Tn * band;
    if (v >= Tn)
        v -= Tn;
    b.iwrbin[j][band] = int16_t(v + 2 * Tn * band);
}

void instfreq(FTFTCNTR *block)
{
    FTFTCNTR &b = *block;
    const int nbin = b.nbin;
    const int ipi = b.ipi, ipi2 = b.ipi2;
    for (int c = 0; c < b.nchan; ++c) {
        for (int bin = 0; bin < nbin; ++bin) {
            const int i = c * nbin + bin;
            const int64_t s = b.ss[i], h = b.hh[i], s0 = b.ss0[i], h0 = b.hh0[i];
            // The current output times the conjugate of the previous one.
            const int64_t re = s0 * s + h0 * h, im = s0 * h - h0 * s;
            b.ss0[i] = int16_t(s);
            b.hh0[i] = int16_t(h);
            const int64_t are = std::llabs(re), aim = std::llabs(im);
            int a;
            if (double(are) <= b.noisefl || double(aim) <= b.noisefl || re == 0) {
                if (re > 0)
                    a = 0;
                else if (re < 0)
                    a = ipi;
                else
                    a = im < 0 ? -ipi2 : ipi2;
            } else if (im == 0) {
                a = re > 0 ? 0 : -ipi;
            } else {
                const int k = int(ATAN_STEPS * std::min(are, aim) / std::max(are, aim));
                int base = b.atanar[k] / nbin / (b.RESIDUfl + 1);
                if (are <= aim)
                    base = ipi2 - base;
                if (re > 0)
                    a = im > 0 ? base : -base;
                else
                    a = im > 0 ? ipi - base : base - ipi;
            }
            if (bin == 0)
                a = std::max(a, -ipi2);
            if (bin == nbin - 1 && !b.RESIDUfl)
                a = std::min(a, ipi2);
            b.angle1[i] = int16_t(a);
            b.freq[i] = int16_t(bin * ipi + ipi2 + a);
        }
    }
}

void instbandw(FTFTCNTR *block)
{
    FTFTCNTR &b = *block;
    for (int i = 0; i < b.nchan * b.nbin; ++i) {
        b.bandw[i][0] = b.bandw[i][1];
        b.bandw[i][1] = b.bandw[i][2];
        b.bandw[i][2] = sat16(std::abs(int32_t(b.angle1[i]) - b.angle0[i]));
        b.angle0[i] = b.angle1[i];
    }
}

void smobandw(FTFTCNTR *block)
{
    FTFTCNTR &b = *block;
    for (int i = 0; i < b.nchan * b.nbin; ++i)
        b.bandwsm[i] = std::min({b.bandw[i][0], b.bandw[i][1], b.bandw[i][2]});
}

void compoverl(FTFTCNTR *block)
{
    FTFTCNTR &b = *block;
    if (!b.overlapR)
        return;
    const int nbin = b.nbin;
    for (int c = 0; c < b.nchan; ++c) {
        for (int bin = 1; bin < nbin; ++bin) {
            const int lo = c * nbin + bin - 1, hi = lo + 1;
            // A narrow component in the upper part of the lower bin that the upper bin sees at nearly the
            // same frequency.
            if (!(b.bandwsm[lo] < b.bwsmlev && b.freq[lo] > b.fcenterh[bin - 1] &&
                  std::abs(b.freq[lo] - b.freq[hi]) < b.fdif))
                continue;
            const int32_t sumSs = std::abs(int32_t(b.ss[lo])) + std::abs(int32_t(b.ss[hi]));
            const int32_t sumHh = std::abs(int32_t(b.hh[lo])) + std::abs(int32_t(b.hh[hi]));
            const int32_t magLo = std::abs(int32_t(b.ss[lo])) + std::abs(int32_t(b.hh[lo]));
            const int32_t magHi = std::abs(int32_t(b.ss[hi])) + std::abs(int32_t(b.hh[hi]));
            const bool lowerWins = magLo >= magHi;
            const int win = lowerWins ? lo : hi, lose = lowerWins ? hi : lo;
            b.ss[win] = sat16(b.ss[win] > 0 ? sumSs : -sumSs);
            b.hh[win] = sat16(b.hh[win] > 0 ? sumHh : -sumHh);
            b.ss[lose] = 0;
            b.hh[lose] = 0;
            // The loser, as the lower member of the next pair, then fails the threshold test.
            b.freq[lose] = b.fcenterh[lowerWins ? bin : bin - 1];
        }
    }
}

void instampl(FTFTCNTR *block)
{
    FTFTCNTR &b = *block;
    for (int i = 0; i < b.nchan * b.nbin; ++i) {
        const int64_t s = b.ss[i], h = b.hh[i];
        b.amp2[i] = sat32(s * s + h * h);
        b.amp[i] = b.squarefl ? sat16(recorder_link::isqrt(b.amp2[i])) : 0;
    }
}
