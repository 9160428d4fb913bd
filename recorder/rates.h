// Sample periods and rates from a definition's scan code and clock mode, and the script's access to single
// channel parameters and to the array search.
#pragma once

#include "recorder/topt_zd.h"

#include <QString>

// Tick length in ms of clock mode m (only the recorder family 56 has several clocks). The family is the
// one of the file the rates belong to; by default the last identified or loaded one (subvers).
double gsfac(int mode, uint16_t family = subvers);
// Sample period in ms of a scan code under the system flags.
double gmsmp(uint16_t code, uint8_t flags, uint16_t family = subvers);
// Global rate of the loaded definition in Hz, and its inverse (sets GSCAN).
double get_olgsrate();
void set_olgsrate(double rate);
// 3 when the clock mode is 1 or 3, else 0; set: 0 clears the mode bits, 1 sets both, others do nothing.
int get_olpwrmode();
void set_olpwrmode(int mode);
// Sets CP_CHSAMP and CP_SHERTZ of one channel; recalc_olpars does it for all 80 of olpars.
void _sushertz(uint16_t code, uint8_t flags, CHANPAR &cp, uint16_t family = subvers);
void recalc_olpars();

// Characters before the first CR or LF.
int _strlencr(const QByteArray &text);

namespace ZDUtils {
void RecalcGlobFreq(double factor);
// Channel n 1..40 is online channel n, -1..-40 definition channel |n|; types 0..4 (see rates.cpp).
void SetChPars(int16_t n, int16_t type, int16_t val);
int32_t GetChPars(int16_t n, int16_t type);
// Index of the next element of script array n from its position on that equals x (bit 0 of opt: shares
// a bit with x); -1 none or bad array number, -2 empty array.
int32_t Aind(int16_t n, double x, int32_t opt);
} // namespace ZDUtils
