// The FTFT statement's commands: one script array, remembered by command 0, carries the parameters, the
// input samples and the results; command 11 runs a whole array through the analysis into packed values
// (frequency in the high half, amplitude in the low half) that the sonogram display draws.
#include "analysis/ftft.h"

#include "analysis/script_arrays.h"
#include "engine/convert.h"

#include <new>

FTFTCNTR *ftft_ptr = nullptr;

namespace {

// The parameter array (0-based), remembered from one command 0 to the next for the life of the program.
int abnum = 0;

// Parameter array elements.
enum : int {
    P_LAYERS = 0,
    P_STEEPNESS = 1,
    P_BANDSTOP = 2,
    P_RESIDUE = 3,
    P_CHANNELS = 4,
    P_NOISE = 5,
    P_INPUT = 8,  // command 1: channel c's sample at 8 + c; command 11: source, destination numbers
    P_RESULT = 16 // results: channel c at 16 + c
};

void release_block()
{
    delete ftft_ptr;
    ftft_ptr = nullptr;
}

// The block after a successful design, or none: the reading and feeding commands need one.
FTFTCNTR *designed_block()
{
    return ftft_ptr && ftft_ptr->squarefl ? ftft_ptr : nullptr;
}

// The bin the last command 1 read: its counter value, cycling through all gnbin bins.
int result_bin(const FTFTCNTR &b)
{
    const int g = b.gnbin;
    return int(((b.lisample - 1) % g + g) % g);
}

// The packed value of bin k of channel 0: frequency (when the amplitude is above the noise floor) times
// 65536, or-ed with the amplitude as an unsigned 16-bit number.
double packed_value(const FTFTCNTR &b, int k)
{
    if (k >= ftft_output_bins(b))
        return 0;
    const uint32_t a = uint16_t(b.amp[k]);
    const int32_t f = b.amp[k] > b.noisefl ? b.freq[k] : 0;
    return double(int32_t((uint32_t(f) << 16) | a));
}

int32_t design(double *p)
{
    release_block();
    ftft_ptr = new (std::nothrow) FTFTCNTR();
    if (!ftft_ptr)
        return -1;
    FTFTCNTR &b = *ftft_ptr;
    b.nlayer = trunc16(p[P_LAYERS]);
    b.steepness = trunc16(p[P_STEEPNESS]);
    b.bandstop = trunc16(p[P_BANDSTOP]);
    b.RESIDUfl = trunc16(p[P_RESIDUE]);
    b.nchan = trunc16(p[P_CHANNELS]);
    b.noisefl = p[P_NOISE];
    // A refused design stays the current block, not designed: the reading commands refuse it.
    if (FTFTDFS(&b) != 0)
        return -1;
    b.squarefl = 1;
    b.lisample = 0;
    return 0;
}

// One analysis step; the result bin of this step (the counter before it moves on).
int step(FTFTCNTR &b)
{
    LFTFTt(&b);
    const int k = b.lisample;
    b.lisample = (k + 1) % b.gnbin;
    return k;
}

// Command 11: every element of the source through channel 0 into the destination's packed values.
int32_t analyse_array(FTFTCNTR &b, double *p)
{
    const int16_t srcNo = trunc16(p[P_INPUT]), dstNo = trunc16(p[P_INPUT + 1]);
    ABUFF *src = script_array(srcNo);
    if (!src)
        return -1;
    ABUFF *dst = script_array(dstNo);
    if (!dst)
        return -2;
    if (src->SIZE == 0 || !src->ADRESS)
        return -3;
    if (dst->SIZE == 0 || !dst->ADRESS)
        return -4;
    if (src->SIZE != dst->SIZE)
        return -5;
    for (uint32_t k = 0; k < src->SIZE && k < dst->SIZE; ++k) {
        b.inputbuf[0] = src->ADRESS[k];
        dst->ADRESS[k] = packed_value(b, step(b));
    }
    return 0;
}

} // namespace

int32_t dftft_dispatch(int16_t cmd, int16_t dpar)
{
    if (cmd == 0)
        abnum = dpar - 1;
    ABUFF *params = script_array(abnum + 1);
    if (!params || !params->ADRESS || params->SIZE < FTFT_PARAM_ELEMENTS)
        return -2;
    double *p = params->ADRESS;

    switch (cmd) {
    case 0:
        if (design(p) != 0)
            return -1;
        p[P_RESULT] = 0;
        return 0;
    case 1: {
        FTFTCNTR *b = designed_block();
        if (!b)
            return -1;
        for (int c = 0; c < b->nchan; ++c)
            b->inputbuf[c] = p[P_INPUT + c];
        p[P_RESULT] = step(*b);
        return 0;
    }
    case 2:
    case 3:
    case 4:
    case 5: {
        const FTFTCNTR *b = designed_block();
        if (!b)
            return -1;
        const int k = result_bin(*b), bins = ftft_output_bins(*b);
        for (int c = 0; c < b->nchan; ++c) {
            const int i = c * bins + k;
            double v = 0;
            if (k < bins) {
                switch (cmd) {
                case 2: v = b->amp[i]; break;
                case 3: v = b->amp[i] > b->noisefl ? b->freq[i] : 0; break;
                case 4: v = b->bandwsm[i]; break;
                default: v = b->ss[i]; break;
                }
            }
            p[P_RESULT + c] = v;
        }
        return 0;
    }
    case 6: p[P_RESULT] = FTFT_CONTROL_BLOCK_SIZE; return 0;
    case 7: {
        const FTFTCNTR *b = designed_block();
        if (!b)
            return -1;
        p[P_RESULT] = b->totdelay;
        return 0;
    }
    case 10:
        release_block();
        p[P_RESULT] = 0;
        return 0;
    case 11: {
        FTFTCNTR *b = designed_block();
        return b ? analyse_array(*b, p) : -1;
    }
    default: p[P_RESULT] = 0; return 0;
    }
}

void ftft_reset()
{
    release_block();
    abnum = 0;
}
