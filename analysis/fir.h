// FIR filters: the windowed-sinc design into a coefficient array, the filtering of a whole script array,
// and the eight online filters that the recorder's storage step runs on every sample of the channels they
// are attached to.
//
// A coefficient array holds the divisor in element 0 (32767 from the design) and the coefficients behind it.
#pragma once

#include <cstdint>

constexpr int NUM_FIR_FILTERS = 8;
constexpr int FIR_MAX_TAPS = 1024;
constexpr int FIR_MAX_MOVAV = 512;

struct FIR {
    uint32_t FIRSIZE = 0;    // number of coefficients N
    uint32_t FIRINDEX = 0;   // write position in the sample ring
    int32_t FIRFAC = 0;      // divisor: element 0 of the coefficient array, truncated
    int16_t DEST = 0;        // 0: the filtered value replaces the sample; 1 .. 1000: the variable it goes to
    uint16_t MOVAVSIZ = 0;   // 0, or the length of the moving average of absolute outputs
    uint16_t MOVAVIND = 0;   // write position in the moving-average ring
    uint32_t MOVAVACCU = 0;  // running sum of the moving-average ring
    double FIRARRAY[FIR_MAX_TAPS];
    double FIRBUFF[FIR_MAX_TAPS];
    uint16_t MOVAVBUFF[FIR_MAX_MOVAV];
};
extern FIR firpar[NUM_FIR_FILTERS];

// Designs a filter of nges taps into script array abnum: type 'L' low-pass and 'H' high-pass at freq,
// 'B' band-pass and 'N' band-stop around the centre freq with the bandwidth fsize; sfreq is the sampling
// rate. 0, or -1 (the array unchanged) for another type, a tap count outside 2 .. 1024, an array number
// outside 1 .. 100, a rate or corner that gives no filter (not above 0, or not finite), or no memory. A
// band centred at 0 Hz and a corner or centre above half the rate are designed by the same formula.
int32_t cfirpar(char type, double sfreq, double freq, double fsize, int16_t nges, int16_t abnum);

// Filters script array src_array into dst_array (equal sizes) with coefficient array fir_array: every
// complete window's sum divided by element 0 lands at the window's middle; other elements keep their
// values. Variable 801 follows the progress in percent. 0, or -2 .. -10 (nothing changed).
int32_t DoArrayFIR(uint16_t fir_array, uint16_t src_array, uint16_t dst_array);

// Sets up online filter fnum (1 .. 8) with coefficient array anum on online channel cnum, its output going
// to the sample (dest 0) or to numeric variable dest, through a moving average of movav absolute outputs
// when movav > 0. A negative fnum filters arrays at once instead (DoArrayFIR with anum, cnum, dest).
// 0, or -1 .. -7.
int32_t SetUpFIR(int16_t fnum, uint16_t anum, uint16_t cnum, uint16_t dest, uint16_t movav);

// The online step for one sample of a channel: runs every filter whose bit is set in firflg on the sample
// value *wval as it arrives, in filter order; scale is the channel's SCALE (0 counts as 1). Allocates
// nothing. Always 0.
int32_t DoFIR(uint16_t firflg, double scale, int16_t *wval);

// Program-start state of the filters (tests).
void reset_fir_filters();
