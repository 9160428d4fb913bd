// FTFT, the online time-frequency analysis of up to eight channels: each channel's samples become an
// analytic signal (Hilbert filter) that a tree of half-band filter layers splits into 2^N equally wide
// bands; every 2^N samples each band yields an amplitude, an instantaneous frequency from the phase advance
// of its output, a bandwidth measure, and a component that leaks into two neighbouring bands is merged.
// Everything is integer arithmetic with 32767 standing for 1; frequencies are in units where half the
// sampling rate is 2048. One analysis exists at a time (`ftft_ptr`); scripts drive it with the FTFT
// statement through `dftft_dispatch`.
#pragma once

#include <cstdint>

constexpr int FTFT_MAX_LAYERS = 4;
constexpr int FTFT_MAX_CHANNELS = 8;
constexpr int FTFT_MAX_BINS = 16;   // bins per channel: 2^4
constexpr int FTFT_BIN_SLOTS = 128; // per-bin tables, channel * nbin + bin
constexpr int FTFT_HILBERT_COEFFS = 17;
constexpr int FTFT_LP_COEFFS = 256;
constexpr int FTFT_HILBERT_RING = 512;         // all channels' Hilbert input rings
constexpr int FTFT_LAYER_RING = 4096;          // all channels' layer rings
constexpr int FTFT_CONTROL_BLOCK_SIZE = 22712; // the block's size as scripts are told it (command 6)
constexpr int FTFT_FREQMAX = 2048;             // half the sampling rate in frequency units
constexpr int FTFT_PARAM_ELEMENTS = 32;        // the parameter array's minimum size

constexpr int ATANTAB_SIZE = 452;
constexpr int ATAN_STEPS = 450; // atantab[ATAN_STEPS] is atan(1), an eighth of a turn
constexpr int SINC_TABLE_SIZE = 128;

// (2048/pi) atan(i/450) rounded down (a full turn is 4096 units), with entry 172 at 238.
extern const uint16_t atantab[ATANTAB_SIZE];
// 16383 sinc(i/2) truncated: the half-band sinc (0 at even i but 0).
extern const int16_t sinc0arp[SINC_TABLE_SIZE];
// 65532 sinc^2(i/128) truncated: the window of every filter design.
extern const uint16_t sinc1arp[SINC_TABLE_SIZE];

// The control block of one analysis: the design's sizes, filters and ring layout, the rings and counters
// of the per-sample step, and the per-bin results. Per-bin tables are indexed channel * nbin + bin.
struct FTFTCNTR {
    uint32_t fsample;                      // sampling rate; not used by the analysis
    uint16_t gnbin;                        // bins per channel, 2^N; result indexes cycle modulo gnbin
    int16_t nlayer;                        // given as N, stored as the last layer's index N - 1
    int16_t RESIDUfl;                      // 1: analyse the lower half of the spectrum, collect the upper half's energy
    int16_t steepness;                     // given s, stored as 4 s (at least 4)
    int16_t bandstop;                      // stop-band option (filter lengths)
    double inputbuf[FTFT_MAX_CHANNELS];    // current sample of each channel
    double noisefl;                        // amplitude and phase-product threshold
    int16_t nchan;                         // channels, 1 .. 8
    uint8_t squarefl;                      // 1 after a successful design: amplitudes are computed
    uint8_t hilbert;                       // always 1
    uint8_t assem;                         // always 0
    uint8_t freqfl;                        // always 1
    uint8_t overlapR;                      // overlap removal on: always 1
    int16_t isamcir0;                      // write position in the Hilbert rings
    int16_t icfilH;                        // centre position of the Hilbert filter
    int16_t thilbfil;                      // Hilbert span 2t + 1 = ring length
    int16_t HBchofs;                       // channel stride in filbufH
    int16_t hilbconi[FTFT_HILBERT_COEFFS]; // Hilbert coefficients at odd distances 1, 3, 5, ...
    int16_t signal[FTFT_MAX_CHANNELS];     // real part of the analytic signal (delayed centre sample)
    int16_t signalI[FTFT_MAX_CHANNELS];    // imaginary part (Hilbert output)
    int16_t isamcir;                       // write position in the layer-0 rings
    int16_t timpres[FTFT_MAX_LAYERS + 1];  // per layer: ring length 2 n_j - 1; [L + 1] repeats [L]
    int16_t icfil[FTFT_MAX_LAYERS][FTFT_MAX_BINS]; // per layer and input band: filter centre in its ring
    int16_t LPchofs;                               // channel stride in filbuf / filbufI
    int16_t nbin;                       // band count of the current layer step; bins per channel after an output step
    int16_t nbina[FTFT_MAX_LAYERS + 1]; // output bands of layer j: 2^(j+1)
    int16_t itrfil[FTFT_MAX_LAYERS];    // per layer: phase counter, 0 when the layer runs
    int16_t itrval[FTFT_MAX_LAYERS];    // per layer: period 2^(j+1) samples
    int16_t iredsamp[FTFT_MAX_LAYERS];  // per layer: toggle of the upper band's alternating sign
    int16_t fillofs[FTFT_MAX_LAYERS];   // start of layer j's input rings
    int16_t wrilofs[FTFT_MAX_LAYERS];   // start of layer j's output rings (= fillofs[j + 1])
    int16_t iwrbin[FTFT_MAX_LAYERS][FTFT_MAX_BINS];   // per layer and input band: write position downstream
    int16_t ibin;                                     // input band of the current layer step
    int16_t ilayer;                                   // layer of the current layer step
    int16_t timp2;                                    // half span n_j - 1 of the current layer's filter
    int16_t icos2ind[FTFT_MAX_BINS];                  // per final input band: rotation phase 0 .. 3
    int16_t icos2[4];                                 // 1, 0, -1, 0
    int16_t isin2[4];                                 // 0, 1, 0, -1
    int16_t ipi;                                      // bin width: 2048 / gnbin (half a turn of a bin's phase)
    int16_t ipi2;                                     // ipi / 2
    int16_t bwsmlev;                                  // bandwidth threshold of the overlap removal: ipi / 3
    const uint16_t *atanar;                           // the arctangent table
    int16_t fdif;                                     // frequency-difference threshold of the overlap removal: ipi / 3
    int16_t freqmax;                                  // 2048; not read
    int16_t fcenterh[FTFT_MAX_BINS];                  // per bin: overlap threshold frequency
    int16_t ss0[FTFT_BIN_SLOTS], hh0[FTFT_BIN_SLOTS]; // previous output of each bin
    int16_t angle0[FTFT_BIN_SLOTS], angle1[FTFT_BIN_SLOTS]; // previous and current phase advance
    int32_t RESIDUbf[FTFT_MAX_CHANNELS];                    // residue energy since the last output step
    int16_t LPfilter[FTFT_LP_COEFFS];                       // odd-distance coefficients of all layers' low-pass filters
    int16_t Filindex[FTFT_MAX_LAYERS + 1];                  // start of layer j's coefficients in LPfilter
    uint16_t filter0[FTFT_MAX_LAYERS + 1];                  // centre coefficient of layer j's low-pass filter
    int16_t postflag;                                       // output phase counter, 0 when an output step runs
    int16_t RESIDUtr;                                       // 1 while a layer step collects residue energy
    int16_t totdelay;                                       // delay of the analysis in input samples
    int16_t RESdelay;                                       // delay of the residue path; not read
    int16_t incrtot;                                        // 2^(L+1); not read
    int16_t ss[FTFT_BIN_SLOTS], hh[FTFT_BIN_SLOTS];         // current output of each bin
    int16_t ssf[FTFT_BIN_SLOTS], hhf[FTFT_BIN_SLOTS];       // copy taken in the last layer; not read
    int16_t amp[FTFT_BIN_SLOTS];                            // amplitude of each bin
    int16_t freq[FTFT_BIN_SLOTS];                           // frequency of each bin
    int16_t bandw[FTFT_BIN_SLOTS][3];                       // the last three changes of the phase advance, oldest first
    int16_t bandwsm[FTFT_BIN_SLOTS];                        // smallest of the three
    int32_t amp2[FTFT_BIN_SLOTS];                           // squared magnitude of each bin
    int32_t RES2IDU[FTFT_MAX_CHANNELS];                     // residue energy of the last output period; not read
    int16_t filbufH[FTFT_HILBERT_RING];                     // Hilbert input rings, channel c at c * HBchofs
    int16_t filbuf[FTFT_LAYER_RING];                        // layer rings, real parts, channel c at c * LPchofs
    int16_t filbufI[FTFT_LAYER_RING];                       // imaginary parts
    int32_t lisample;                                       // result index counter, modulo gnbin
};

// Bins per channel of the output step: gnbin, or half of it with the residue option.
inline int ftft_output_bins(const FTFTCNTR &b)
{
    return b.nbina[b.nlayer] / (b.RESIDUfl + 1);
}

// The current analysis, none when null. The sonogram drawing reads gnbin and noisefl through it.
extern FTFTCNTR *ftft_ptr;

// Designs the analysis in a zero-filled block whose nlayer, steepness, bandstop, RESIDUfl, nchan and noisefl
// hold the given values: filters, ring layout, counters and thresholds. 0, or -1 for a setting the block
// cannot hold (layers outside 1 .. 4, channels outside 1 .. 8, a layer too steep for the window, a filter
// without taps, filters or rings beyond their tables).
int32_t FTFTDFS(FTFTCNTR *block);

// One input sample of every channel from inputbuf: the Hilbert step, the layers whose turn it is and,
// every gnbin samples, the output step. Always 0.
uint16_t LFTFTt(FTFTCNTR *block);

// The stages of LFTFTt, callable on their own.
void convHIL(FTFTCNTR *block);   // Hilbert step of every channel
void convLP2(FTFTCNTR *block);   // layer step of input band ibin of layer ilayer, every channel
void instfreq(FTFTCNTR *block);  // phase advance and frequency of every bin
void instbandw(FTFTCNTR *block); // newest bandwidth value of every bin
void smobandw(FTFTCNTR *block);  // smallest of the last three bandwidth values
void compoverl(FTFTCNTR *block); // merges a component seen by two neighbouring bins
void instampl(FTFTCNTR *block);  // amplitudes

// The FTFT statement's commands on the parameter array remembered by command 0: 0 design, 1 one sample,
// 2..5 result rows, 6 block size, 7 delay, 10 release, 11 whole array into packed values. 0 or a negative
// code.
int32_t dftft_dispatch(int16_t cmd, int16_t dpar);

// Releases the current analysis and forgets the parameter array (program start state; tests).
void ftft_reset();
