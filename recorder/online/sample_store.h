// The sample store: where every channel handler's result becomes visible (current value, ring, statistics,
// bound script arrays, threshold counts, the online raw file), and the operations that scripts and the
// viewer use on the online channels (injections, thresholds, corrections, bit monitors, current values)
// and on the loaded recording's channels (display flags and parameters, time and sample conversions, the
// value of a recorded channel at a time).
//
// Channel numbers n are 1-based online channels (the position in the START ONL list) unless said;
// numbers outside 1..80 are refused (nothing happens, values read 0).
#pragma once

#include "recorder/online/online_engine.h"

#include <cstdint>

// One result of channel cp: cp.CHN_RESULT was set by its handler.
void stobuff(CHANPAR &cp);
// The scaled value x of online channel i (0-based) into the channel's bound arrays.
void Store2Array(double x, int i);
void Store2rArray(double x, int i);
void Tr_Store2rArray(double x, int i);

// The online FIR step, set by the analysis when it registers: runs the filters of firflg on *wval.
extern int32_t (*online_fir_step)(uint16_t firflg, double scale, int16_t *wval);

// One bit monitor.
struct CHMON {
    uint16_t CHAN, SMASK, SBIT, LSBIT, EMASK, EBIT, LEBIT, DNUM, FLAG;
    uint32_t STIME;
    double CHMAX;
    uint32_t CHMAXPOS;
    double CHMIN;
    uint32_t CHMINPOS;
};
constexpr int NUM_MONITORS = 16;
extern CHMON chmon[NUM_MONITORS];
void DoMon(CHANPAR &cp, int32_t v);

namespace ZDUtils {
// Injections into channel n's next result: 1 replaces it once, 2 puts the value's low byte into its high
// byte once, 3 replaces every following result, 4 ORs the value's low byte in once.
void SetChan(int16_t n, int16_t val);
void SetHchan(int16_t n, int16_t val);
void SetPchan(int16_t n, int16_t val);
void SetLchan(int16_t n, int16_t val);
// The scaled current value of channel n (CHAN).
double GetChan(int16_t n);
// Compare thresholds in scaled units (n outside 1..80 addresses channel 1).
void SetCmpVal(int16_t n, double max, double min);
// The current value of channel n gets source channel echn's current value times scale added after
// every frame; echn 0 removes the correction (n outside 1..80 addresses channel 1, a source outside
// 0..80 becomes 1).
void SetChCorr(int16_t n, int16_t echn, double scale);
// Installs bit monitor m (1..16) on online channel ch (1..numchans).
void SetMon(int16_t m, int16_t ch, uint16_t smask, uint16_t sbit, uint16_t emask, uint16_t ebit, int16_t dbuf,
            uint16_t flg);
// Recording channel n (1-based, loaded recording): masked display flags; one display parameter (type 0
// y range, 1 the five display flags, 2 horizontal ticks, 3 vertical ticks).
void SetChanMFlags(int16_t n, uint16_t val, uint16_t mask);
void SetChanPar(int16_t n, double val, int16_t type);
// Samples in ms milliseconds of recording channel n, and the milliseconds of sample sr (0 outside 1..80).
double GetCHannelSR(int16_t n, double ms);
double GetCHannelMS(int16_t n, double sr);
} // namespace ZDUtils

// The scaled sample of recording channel n at ms milliseconds; 0 on failure.
double GetZDDVAL(int16_t n, double ms);
