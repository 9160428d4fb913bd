// Rate arithmetic of the recorder's clocks and the channel parameter access of scripts.
#include "recorder/rates.h"

#include "engine/TCL_structs.h"
#include "engine/convert.h"

#include <cmath>

namespace {

// ms per tick of the standard 76.8 kHz clock.
constexpr double TICK_76K8 = 0.0130208333;
constexpr uint8_t CLOCK_MODE_BITS = 0x03;
// Mode 2's scan code 507 stands for a period of its own.
constexpr uint16_t MODE2_SPECIAL_CODE = 507;
constexpr double MODE2_SPECIAL_TICK = 0.003846;

uint8_t clock_mode()
{
    return tadds.SYSF1 & CLOCK_MODE_BITS;
}

// The parameter record channel n addresses: online 1..40, definition -1..-40; none otherwise.
CHANPAR *addressed_channel(int16_t n)
{
    if (n >= 1 && n <= NUM_ONLINE_CHANNELS)
        return CHN_PAR[n - 1];
    if (n <= -1 && n >= -NUM_ONLINE_CHANNELS)
        return &olpars[-n - 1];
    return nullptr;
}

} // namespace

// Milliseconds per unit of the scan code. The correction factor enters only through the last line,
// which serves mode 0 and every other family; the three fixed modes ignore it.
double gsfac(int mode, uint16_t family)
{
    if (family == RECORDER_FAMILY) {
        switch (mode) {
        case 1: return 0.1;
        case 2: return 0.000271267361;
        case 3: return 0.1220703125;
        default: break;
        }
    }
    return corrfac * TICK_76K8;
}

double gmsmp(uint16_t code, uint8_t flags, uint16_t family)
{
    if (family != RECORDER_FAMILY)
        return gsfac(0, family) * code;
    const int m = flags & CLOCK_MODE_BITS;
    if (m == 2 && code == MODE2_SPECIAL_CODE)
        return code * MODE2_SPECIAL_TICK;
    // In mode 3 a scan code of 8 gives 8 * 0.1220703125 = 0.9765625 ms, which is 1024 Hz.
    return gsfac(m, family) * code;
}

double get_olgsrate()
{
    return 1000.0 / gmsmp(tadds.GSCAN, tadds.SYSF1);
}

void set_olgsrate(double rate)
{
    const int m = clock_mode() == 1 || clock_mode() == 3 ? 3 : 0;
    // The code is cut to a whole number, so the rate read back can differ: 1000 Hz in mode 3 gives
    // 8.192, stored as 8, which is 1024 Hz.
    tadds.GSCAN = uint16_t(trunc32(1000.0 / rate / gsfac(m)));
}

int get_olpwrmode()
{
    return clock_mode() == 1 || clock_mode() == 3 ? 3 : 0;
}

// Takes 0 or 1, not the 0 or 3 that get_olpwrmode returns; 1 sets both clock bits, and other
// values change nothing.
void set_olpwrmode(int mode)
{
    if (mode == 0)
        tadds.SYSF1 &= uint8_t(~CLOCK_MODE_BITS);
    else if (mode == 1)
        tadds.SYSF1 |= CLOCK_MODE_BITS;
}

// Derives the channel's rate from the scan period and the number of scans per stored sample. With
// a period of 0.9765625 ms, CHN_SCNVAL 2 and CHN_STOVAL 4, a sample takes 8 scans or 7.8125 ms, so
// CP_SHERTZ is 128.
void _sushertz(uint16_t code, uint8_t flags, CHANPAR &cp, uint16_t family)
{
    double p = gmsmp(code, flags, family);
    // A scan code of 0 would give a zero period and a division by zero below; 1 ms stands in for
    // it.
    if (p == 0)
        p = 1.0;
    uint32_t n;
    // These two types use CHN_TIMMUX as the high byte of their output count.
    if (cp.CHN_TYPE == 128 || cp.CHN_TYPE == 137)
        n = (uint32_t(cp.CHN_TIMMUX) * 256 + cp.CHN_STOVAL) * cp.CHN_SCNVAL;
    else
        n = uint32_t(cp.CHN_SCNVAL) * cp.CHN_STOVAL;
    // Only 16 bits are kept, and a count that comes out as 0 gives rate 0, which the conversions
    // must test before dividing.
    cp.CP_CHSAMP = uint16_t(n);
    cp.CP_SHERTZ = cp.CP_CHSAMP ? float(1000.0 / (p * cp.CP_CHSAMP)) : 0.0f;
}

// Stored rates do not follow a change of scan code, clock mode or correction factor by themselves;
// this brings the definition channels up to date.
void recalc_olpars()
{
    for (CHANPAR &cp : olpars)
        _sushertz(tadds.GSCAN, tadds.SYSF1, cp);
}

int _strlencr(const QByteArray &text)
{
    int n = 0;
    while (n < text.size() && text[n] != '\r' && text[n] != '\n')
        ++n;
    return n;
}

namespace ZDUtils {

void RecalcGlobFreq(double factor)
{
    corrfac = factor;
}

void SetChPars(int16_t n, int16_t type, int16_t val)
{
    CHANPAR *cp = addressed_channel(n);
    if (!cp)
        return;
    switch (type) {
    case 0: cp->CP_SHERTZ = float(val); break;
    case 1: cp->CHN_FLTMSK = uint8_t(val); break;
    case 2: cp->CHN_TIMMUX = uint8_t(val); break;
    case 3: cp->CHN_DRSVD1 = uint16_t(val); break;
    case 4:
        // Value 1 switches the channel on, 2 off: bit 7 is bit 0 of (value - 1).
        cp->CHN_SIZE = uint8_t((cp->CHN_SIZE & 0x7F) | (((val - 1) & 1) << 7));
        break;
    default: break;
    }
}

int32_t GetChPars(int16_t n, int16_t type)
{
    // With no online channels even the definition channels read 0.
    if (numchans == 0)
        return 0;
    const CHANPAR *cp = addressed_channel(n);
    if (!cp)
        return 0;
    switch (type) {
    case 0: return trunc32(cp->CP_SHERTZ);
    case 1: return cp->CHN_FLTMSK;
    case 2: return cp->CHN_TIMMUX;
    case 3: return cp->CHN_DRSVD1;
    case 4: return cp->CHN_SIZE;
    default: return 0;
    }
}

int32_t Aind(int16_t n, double x, int32_t opt)
{
    if (n < 1 || n > NUM_ABUFFERS)
        return -1;
    ABUFF &a = abuffers[n - 1];
    if (a.SIZE == 0)
        return -2;
    const int64_t xi = trunc64(x);
    // The search starts at CPOS and leaves it behind the match, so repeated calls step through the
    // matches: looking for 5 in 5, 7, 5 returns 0, then 2, then -1. A failed search leaves CPOS
    // where it was.
    for (uint32_t i = a.CPOS; i < a.SIZE; ++i) {
        // Bit 0 of opt asks for any common bit of the whole-number parts instead of exact
        // equality.
        const bool match = (opt & 1) ? (trunc64(a.ADRESS[i]) & xi) != 0 : a.ADRESS[i] == x;
        if (match) {
            a.CPOS = i + 1;
            return int32_t(i);
        }
    }
    return -1;
}

} // namespace ZDUtils
