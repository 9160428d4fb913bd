// The FTFT constant tables and the design step: from the layer count, steepness, stop-band option,
// residue option and channel count to the filters, the ring layout inside the block, the counters and the
// thresholds of the per-sample analysis.
#include "analysis/ftft.h"

// clang-format off
// Entry 172 is one above its rule; the analysis has always read it so.
const uint16_t atantab[ATANTAB_SIZE] = {
    0, 1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 15, 17, 18, 20, 21,
    23, 24, 26, 27, 28, 30, 31, 33, 34, 36, 37, 39, 40, 41, 43, 44,
    46, 47, 49, 50, 52, 53, 54, 56, 57, 59, 60, 62, 63, 64, 66, 67,
    69, 70, 72, 73, 74, 76, 77, 79, 80, 82, 83, 84, 86, 87, 89, 90,
    92, 93, 94, 96, 97, 99, 100, 102, 103, 104, 106, 107, 109, 110, 111, 113,
    114, 116, 117, 118, 120, 121, 123, 124, 125, 127, 128, 130, 131, 132, 134, 135,
    137, 138, 139, 141, 142, 143, 145, 146, 148, 149, 150, 152, 153, 154, 156, 157,
    159, 160, 161, 163, 164, 165, 167, 168, 169, 171, 172, 173, 175, 176, 177, 179,
    180, 181, 183, 184, 186, 187, 188, 190, 191, 192, 193, 195, 196, 197, 199, 200,
    201, 203, 204, 205, 207, 208, 209, 211, 212, 213, 214, 216, 217, 218, 220, 221,
    222, 223, 225, 226, 227, 229, 230, 231, 232, 234, 235, 236, 238, 239, 240, 241,
    243, 244, 245, 246, 248, 249, 250, 251, 253, 254, 255, 256, 257, 259, 260, 261,
    262, 264, 265, 266, 267, 269, 270, 271, 272, 273, 275, 276, 277, 278, 279, 281,
    282, 283, 284, 285, 287, 288, 289, 290, 291, 292, 294, 295, 296, 297, 298, 299,
    301, 302, 303, 304, 305, 306, 308, 309, 310, 311, 312, 313, 314, 316, 317, 318,
    319, 320, 321, 322, 323, 325, 326, 327, 328, 329, 330, 331, 332, 333, 334, 336,
    337, 338, 339, 340, 341, 342, 343, 344, 345, 346, 348, 349, 350, 351, 352, 353,
    354, 355, 356, 357, 358, 359, 360, 361, 362, 363, 364, 365, 367, 368, 369, 370,

    371, 372, 373, 374, 375, 376, 377, 378, 379, 380, 381, 382, 383, 384, 385, 386,
    387, 388, 389, 390, 391, 392, 393, 394, 395, 396, 397, 398, 399, 400, 401, 402,
    402, 403, 404, 405, 406, 407, 408, 409, 410, 411, 412, 413, 414, 415, 416, 417,
    418, 419, 419, 420, 421, 422, 423, 424, 425, 426, 427, 428, 429, 430, 430, 431,
    432, 433, 434, 435, 436, 437, 438, 438, 439, 440, 441, 442, 443, 444, 445, 445,
    446, 447, 448, 449, 450, 451, 452, 452, 453, 454, 455, 456, 457, 457, 458, 459,
    460, 461, 462, 463, 463, 464, 465, 466, 467, 467, 468, 469, 470, 471, 472, 472,
    473, 474, 475, 476, 476, 477, 478, 479, 480, 480, 481, 482, 483, 484, 484, 485,
    486, 487, 487, 488, 489, 490, 491, 491, 492, 493, 494, 494, 495, 496, 497, 497,
    498, 499, 500, 500, 501, 502, 503, 503, 504, 505, 506, 506, 507, 508, 509, 509,
    510, 511, 512, 512,
};
const int16_t sinc0arp[SINC_TABLE_SIZE] = {
    16383, 10429, 0, -3476, 0, 2085, 0, -1489, 0, 1158, 0, -948,
    0, 802, 0, -695, 0, 613, 0, -548, 0, 496, 0, -453,
    0, 417, 0, -386, 0, 359, 0, -336, 0, 316, 0, -297,
    0, 281, 0, -267, 0, 254, 0, -242, 0, 231, 0, -221,
    0, 212, 0, -204, 0, 196, 0, -189, 0, 182, 0, -176,
    0, 170, 0, -165, 0, 160, 0, -155, 0, 151, 0, -146,
    0, 142, 0, -139, 0, 135, 0, -132, 0, 128, 0, -125,
    0, 122, 0, -119, 0, 117, 0, -114, 0, 112, 0, -109,
    0, 107, 0, -105, 0, 103, 0, -101, 0, 99, 0, -97,
    0, 95, 0, -93, 0, 92, 0, -90, 0, 89, 0, -87,
    0, 86, 0, -84, 0, 83, 0, -82,
};
const uint16_t sinc1arp[SINC_TABLE_SIZE] = {
    65532, 65518, 65479, 65413, 65321, 65203, 65059, 64889, 64694, 64473, 64226, 63955,
    63658, 63338, 62993, 62624, 62231, 61816, 61378, 60917, 60434, 59930, 59405, 58860,
    58294, 57709, 57105, 56483, 55843, 55186, 54512, 53823, 53118, 52398, 51664, 50917,
    50157, 49386, 48602, 47809, 47005, 46192, 45370, 44541, 43704, 42861, 42013, 41159,
    40301, 39440, 38575, 37709, 36841, 35972, 35104, 34235, 33369, 32504, 31642, 30783,
    29928, 29077, 28232, 27392, 26559, 25732, 24913, 24102, 23300, 22507, 21723, 20949,
    20186, 19434, 18693, 17964, 17247, 16542, 15851, 15173, 14508, 13857, 13221, 12599,
    11991, 11398, 10821, 10258, 9711, 9180, 8664, 8164, 7680, 7211, 6759, 6322,
    5902, 5497, 5108, 4735, 4378, 4036, 3710, 3399, 3104, 2824, 2558, 2308,
    2072, 1850, 1643, 1449, 1270, 1103, 950, 809, 681, 565, 461, 368,
    287, 217, 157, 107, 67, 37, 16, 4,
};
// clang-format on

namespace {

constexpr int32_t SCALE_NUMERATOR = 327670000; // 32767 * 10000: normalisation with four decimals
constexpr int HALF_BAND_CENTRE = 16383;        // the half-band sinc's centre tap
constexpr int32_t WINDOW_ONE = 65532;          // the window's value at its centre

// Taps per side of a layer filter with relative steepness c and stop-band option b (0 or less in the
// shallow branch: no taps).
int layer_taps(int c, int b)
{
    if (c > 64)
        return b <= 3 ? 96 : 128;
    if (c >= 33)
        return b <= 1 ? 48 : b <= 5 ? 64 : 128;
    const int n = b <= 1 ? (c / 8) * b * 6 : (c / 8) * b * 4;
    return n > 128 ? 128 : n;
}

// Design length of the Hilbert filter for stop-band option b.
int hilbert_length(int b)
{
    return b <= 1 ? 32 : b <= 5 ? 48 : b <= 7 ? 64 : 128;
}

// One layer's low-pass filter: n taps per side under the window stretched by w table steps per tap. The
// centre goes to filter0, the odd-distance coefficients to LPfilter from `first`. False when the
// normalisation has no divisor.
bool design_layer(FTFTCNTR &b, int j, int n, int w, int first)
{
    int32_t r[SINC_TABLE_SIZE] = {};
    int32_t sum = 0;
    for (int i = 1; i < n; i += 2) {
        r[i] = sinc0arp[i] * int32_t(sinc1arp[w * i]) / WINDOW_ONE;
        sum += r[i];
    }
    const uint16_t norm = uint16_t(HALF_BAND_CENTRE + 2 * sum);
    if (norm == 0)
        return false;
    const int32_t scale = SCALE_NUMERATOR / norm;
    b.filter0[j] = uint16_t(HALF_BAND_CENTRE * scale / 10000);
    for (int k = 0; k < n / 2; ++k)
        b.LPfilter[first + k] = int16_t(r[2 * k + 1] * scale / 10000);
    return true;
}

// The Hilbert filter for stop-band option bs: its coefficients, span and centre. False when its
// coefficients would not fit the table.
bool design_hilbert(FTFTCNTR &b, int bs, int &t)
{
    const int d = hilbert_length(bs);
    // The coefficient table holds 17 taps and the window 128 entries; longer designs would run past them.
    if (d / 2 > FTFT_HILBERT_COEFFS || 2 * (d - 1) >= SINC_TABLE_SIZE)
        return false;
    int32_t r[SINC_TABLE_SIZE] = {};
    t = 0;
    for (int i = 1; i < d; i += 2) {
        r[i] = sinc0arp[i] * int32_t(sinc1arp[2 * i]) / WINDOW_ONE;
        if (r[i] != 0)
            t = i;
    }
    int32_t sum = 0;
    for (int i = 1; i <= t; i += 2)
        sum += r[i];
    const int32_t scale = sum == 0 ? 1 : SCALE_NUMERATOR / (2 * sum);
    for (int i = 1; i < d; i += 2) {
        int32_t h = r[i] * scale / 10000;
        if (i % 4 == 3)
            h = -h; // all coefficients positive: the filter takes newer minus older samples
        b.hilbconi[(i - 1) / 2] = int16_t(h);
    }
    b.thilbfil = b.HBchofs = int16_t(2 * t + 1);
    b.icfilH = int16_t(t + 1);
    return true;
}

} // namespace

int32_t FTFTDFS(FTFTCNTR *block)
{
    FTFTCNTR &b = *block;
    const int layers = b.nlayer;
    // The per-layer tables hold four layers, the bin tables 16 bins per channel and the rings 8 channels.
    if (layers < 1 || layers > FTFT_MAX_LAYERS || b.nchan < 1 || b.nchan > FTFT_MAX_CHANNELS)
        return -1;
    const int L = layers - 1;
    b.atanar = atantab;
    b.nlayer = int16_t(L);
    const int s = b.steepness;
    // A steepness beyond 16 fails at the first layer for every layer count; refusing it here keeps 4 s
    // inside the 16-bit field.
    if (s > 16)
        return -1;
    b.steepness = int16_t(4 * s <= 3 ? 4 : 4 * s);
    const int steep = b.steepness;

    const int gnbin = 1 << layers;
    b.gnbin = uint16_t(gnbin);
    b.freqmax = FTFT_FREQMAX;
    b.ipi = int16_t(FTFT_FREQMAX / gnbin);
    b.ipi2 = int16_t(b.ipi / 2);
    b.bwsmlev = b.fdif = int16_t(b.ipi / 3);
    b.incrtot = int16_t(gnbin);
    for (int j = 0; j <= L; ++j)
        b.nbina[j] = int16_t(2 << j);

    const int half = b.ipi / 2;
    for (int i = 0; i < gnbin; ++i)
        b.fcenterh[i] = int16_t(b.ipi * i + half + half * (1024 - 4096 / steep) / 1024);

    // Layer filters: each layer twice as steep (relative to its own rate) as the next one.
    int taps[FTFT_MAX_LAYERS] = {};
    int first = 0;
    for (int j = 0; j <= L; ++j) {
        const int c = steep << (L + 1 - j);
        const int w = 128 / c;
        if (w == 0)
            return -1;
        const int n = layer_taps(c, b.bandstop);
        // No taps would leave the normalisation without a divisor; the window has 128 entries and the
        // coefficient table 256.
        if (n < 2 || w * (n - 1) >= SINC_TABLE_SIZE || first + n / 2 > FTFT_LP_COEFFS)
            return -1;
        if (!design_layer(b, j, n, w, first))
            return -1;
        b.Filindex[j] = int16_t(first);
        first += n / 2;
        b.Filindex[j + 1] = int16_t(first);
        b.timpres[j] = int16_t(2 * n - 1);
        taps[j] = n;
    }
    b.timpres[L + 1] = b.timpres[L];

    int delay = 0;
    for (int j = 0; j <= L; ++j)
        delay += (taps[j] - 1) << j;

    // Ring positions: the centre trails the newest sample by n_j - 1; band c of layer j writes into bands
    // 2c and 2c + 1 of the next layer.
    for (int j = 0; j <= L; ++j) {
        const int T = b.timpres[j];
        for (int c = 0; c < b.nbina[j]; ++c) {
            b.icfil[j][c] = int16_t(T * c + (T - 1) / 2 + 1);
            b.iwrbin[j][c] = int16_t(2 * b.timpres[j + 1] * c);
        }
    }
    // Ring layout of one channel: layer j's 2^j rings one after the other.
    int chofs = 0;
    for (int j = 0; j <= L; ++j) {
        b.fillofs[j] = int16_t(chofs);
        chofs += (b.nbina[j] / 2) * b.timpres[j];
    }
    b.wrilofs[0] = b.timpres[0];
    for (int j = 1; j <= L; ++j)
        b.wrilofs[j] = int16_t(b.wrilofs[j - 1] + b.nbina[j - 1] * b.timpres[j]);
    if (b.nchan * chofs > FTFT_LAYER_RING)
        return -1;
    b.LPchofs = int16_t(chofs);

    int t = 0;
    if (!design_hilbert(b, b.bandstop, t) || b.nchan * b.thilbfil > FTFT_HILBERT_RING)
        return -1;
    b.totdelay = int16_t(delay + t - 1);

    for (int j = 0; j <= L; ++j) {
        b.itrval[j] = b.nbina[j];
        b.itrfil[j] = int16_t(b.nbina[j] / 2);
        b.iredsamp[j] = -1;
    }
    b.postflag = 0;
    b.lisample = -1;
    b.isamcir = -1;
    b.isamcir0 = -1;
    b.RESdelay = int16_t(taps[0] - 1 + t - 1);

    b.assem = 0;
    b.hilbert = 1;
    b.freqfl = 1;
    b.overlapR = 1;
    b.squarefl = 0;
    for (int c = 0; c < b.nbina[L]; ++c) {
        b.icos2ind[c] = -1;
        b.angle0[c] = 0;
    }
    static constexpr int16_t cosines[4] = {1, 0, -1, 0}, sines[4] = {0, 1, 0, -1};
    for (int m = 0; m < 4; ++m) {
        b.icos2[m] = cosines[m];
        b.isin2[m] = sines[m];
    }
    b.RESIDUfl = b.RESIDUfl >= 1 ? 1 : 0;
    return 0;
}
