// The sample store and the operations on the online channels and the loaded recording's channels.
#include "recorder/online/sample_store.h"

#include "recorder/bigendian.h"
#include "recorder/files/online_raw_file.h"
#include "recorder/files/zdd_format.h"

#include <QFile>

#include <cmath>
#include <cstdlib>

// Carries each handler result from raw word to stored sample. stobuff applies a waiting injection
// and the offset, runs the filter and the monitors, updates current value, extremes and sums, then
// hands the scaled value to the bound arrays and the raw word to the file. Injection calls and
// SetMon only leave their settings in chandata, olpars and chmon for later samples to act on. The
// display and conversion calls work on chpar, the loaded recording, and GetZDDVAL reads that
// recording's file directly.
int32_t (*online_fir_step)(uint16_t firflg, double scale, int16_t *wval) = nullptr;
CHMON chmon[NUM_MONITORS];

namespace {

inline bool online_index(int16_t n)
{
    return n >= 1 && n <= NUM_STAT_ENTRIES;
}

// CPOS is the slot written next. At the end it wraps to 0, and with FLAGS bit 0x02 the array also
// stops there: bit 0x80 refuses further stores until it is cleared. With SIZE 3 and CPOS 2 the
// value lands in slot 2 and CPOS becomes 0.
inline void store_into(ABUFF *a, double x, int i)
{
    if (!a || (a->FLAGS & 0x80) || !a->ADRESS || a->SIZE == 0)
        return;
    if (a->CPOS >= a->SIZE)
        a->CPOS = 0; // the script moved the write position past the end
    a->ADRESS[a->CPOS] = x;
    if (++a->CPOS >= a->SIZE) {
        a->CPOS = 0;
        if (a->FLAGS & 0x02) {
            a->FLAGS |= 0x80;
            // Both kinds of bound array report into this one flag word, so whichever fills first
            // sets the bit.
            chandata.FLAGS[i] |= 0x80;
        }
    }
}

void set_variable(uint16_t dnum, double v)
{
    if (dnum >= 1 && dnum <= NUM_BUFFERS)
        buffers[dnum - 1] = v;
}

double ms_of(uint32_t t, const CHANPAR &cp)
{
    return cp.CP_SHERTZ != 0 ? t * 1000.0 / cp.CP_SHERTZ : 0;
}

} // namespace

void Store2Array(double x, int i)
{
    store_into(chandata.ABF[i], x, i);
}

void Store2rArray(double x, int i)
{
    store_into(chandata.RABF[i], x, i);
}

// A triggered array passes through three states in TR_FLG: waiting, recording (0x4000) and full
// (0x8000). The sample that fires the trigger is not stored itself; recording begins with the next
// call.
void Tr_Store2rArray(double x, int i)
{
    ABUFF *a = chandata.TR_ABN[i];
    if (!a || (a->TR_FLG & 0x8000) || !a->ADRESS || a->SIZE == 0)
        return;
    if (a->TR_FLG & 0x4000) {
        if (a->CPOS >= a->SIZE)
            a->CPOS = 0;
        a->ADRESS[a->CPOS] = x;
        if (++a->CPOS >= a->SIZE) {
            a->TR_FLG |= 0x8000;
            a->FLAGS |= 0x80;
        }
        return;
    }
    // The trigger channel is an online channel; one outside the table never fires.
    if (a->TR_CHAN < 1 || a->TR_CHAN > NUM_STAT_ENTRIES)
        return;
    // stobuff calls this before its step 6, so a channel triggering on itself is tested against
    // what CVAL held before the current sample.
    const int16_t c = chandata.CVAL[a->TR_CHAN - 1];
    // Bit 0 of TR_FLG selects a test for any common bit instead of equality: with TR_VAL 6 and a
    // current value of 2 the bit test fires, equality does not.
    const bool fire = (a->TR_FLG & 0x0001) ? (uint16_t(c) & a->TR_VAL) != 0 : int32_t(c) == int32_t(a->TR_VAL);
    if (fire)
        a->TR_FLG |= 0x4000;
}

void stobuff(CHANPAR &cp)
{
    const int i = cp.CURR_NUM;
    if (i < 0 || i >= NUM_STAT_ENTRIES)
        return;
    CHN_STATS &d = chandata;
    // 1. Count.
    const uint32_t s = count_sample(d, i);
    // 2. Injections.
    const uint16_t inj = uint16_t(d.CVAL[i]);
    // The injected value waits in CVAL, so it has to be taken before step 6 writes that field. In
    // mode 2 an injected 0x12 turns a result of 0x3456 into 0x1256.
    switch (d.EXTVAL[i]) {
    case 1:
        cp.CHN_RESULT = inj;
        d.EXTVAL[i] = 0;
        break;
    case 2:
        cp.CHN_RESULT = uint16_t((inj << 8) | (cp.CHN_RESULT & 0xFF));
        d.EXTVAL[i] = 0;
        break;
    case 3: cp.CHN_RESULT = inj; break;
    case 4:
        cp.CHN_RESULT = uint16_t(cp.CHN_RESULT | (inj & 0xFF));
        d.EXTVAL[i] = 0;
        break;
    default: break;
    }
    // 3. The offset.
    int32_t v = d.OFFSET[i] != 0 ? int32_t(int16_t(uint16_t(cp.CHN_RESULT - uint16_t(d.OFFSET[i])))) : int32_t(cp.CHN_RESULT);
    const double scale = d.SCLFAC[i];
    // 4. Before the filter and the monitor.
    if (d.RABF[i] || d.TR_ABN[i]) {
        const double x0 = v * scale;
        Store2rArray(x0, i);
        Tr_Store2rArray(x0, i);
    }
    // 5. The filter step and the monitors.
    if (cp.FIRFLG && online_fir_step) {
        // The filter works in place on a 16-bit copy and its return value is not used. From here
        // on v is the filtered value; the arrays of step 4 have already received the unfiltered
        // one.
        int16_t w = int16_t(v);
        online_fir_step(cp.FIRFLG, cp.SCALE, &w);
        v = w;
    }
    if (cp.MONFLG)
        DoMon(cp, v);
    // 6. The current value and its ring.
    const int16_t v16 = int16_t(v);
    // A v above 32767 wraps in the cast, 40000 being kept as -25536, while the sums below are
    // given v itself.
    store_current_value(d, i, v16);
    // 7. Extremes: the stored 16-bit extremes are read back as signed numbers for the comparison.
    if (v > d.MAX[i]) {
        // A value equal to the stored extreme changes nothing, so the position of the earlier one
        // stays.
        d.MAX[i] = int16_t(v);
        d.PMAX[i] = d.NUM[i];
    }
    if (v < d.MIN[i]) {
        d.MIN[i] = int16_t(v);
        d.PMIN[i] = d.NUM[i];
    }
    // 8. Sums, 9. thresholds.
    const double x = v * scale;
    add_to_sums(d, i, v, s, x);
    // 10., 11.
    Store2Array(x, i);
    // The file gets the word after injection but before offset, filter and scale.
    if (orfp)
        raw_append(cp.CHN_RESULT);
}

// A monitor is a stopwatch counted in samples of its channel: the start pattern zeroes STIME, the
// end pattern writes the elapsed milliseconds to script variable DNUM. A monitor without an end
// mask tracks a maximum or minimum instead.
void DoMon(CHANPAR &cp, int32_t v)
{
    const double x = v * double(cp.CP_YFLOUT);
    const uint16_t bits = uint16_t(v);
    for (int k = 0; k < NUM_MONITORS; ++k) {
        if (!(cp.MONFLG & (1u << k)))
            continue;
        CHMON &m = chmon[k];
        if (m.SMASK != 0 && !(m.FLAG & 0x80)) {
            const uint16_t b = bits & m.SMASK;
            // Only a change of the masked bits counts, so a start pattern that stays on does not
            // keep zeroing the clock. Without FLAG bit 0x01 the first start latches 0x80 and later
            // ones are ignored.
            if (b != m.LSBIT) {
                if (b == m.SBIT) {
                    m.STIME = 0;
                    if (!(m.FLAG & 0x01))
                        m.FLAG |= 0x80;
                }
                m.LSBIT = b;
            }
        }
        if (m.EMASK != 0) {
            const uint16_t e = bits & m.EMASK;
            if (e != m.LEBIT) {
                // The end pattern latches the same way through 0x40. An end 50 samples after the
                // start finds STIME at 50, which at 200 Hz is 250 ms.
                if (e == m.EBIT && !(m.FLAG & 0x40)) {
                    set_variable(m.DNUM, ms_of(m.STIME, cp));
                    if (!(m.FLAG & 0x01))
                        m.FLAG |= 0x40;
                }
                m.LEBIT = e;
            }
        } else {
            // With no start mask, SBIT is the index of the monitor whose clock stamps the extreme;
            // the mask keeps the index inside the table whatever SBIT holds.
            const uint32_t t = chmon[m.SBIT & (NUM_MONITORS - 1)].STIME;
            if (m.EBIT == 1) {
                if (x > m.CHMAX) {
                    m.CHMAX = x;
                    m.CHMAXPOS = t;
                    set_variable(m.DNUM, ms_of(t, cp));
                }
            } else if (x < m.CHMIN) {
                m.CHMIN = x;
                m.CHMINPOS = t;
                set_variable(m.DNUM, ms_of(t, cp));
            }
        }
        ++m.STIME;
    }
}

namespace ZDUtils {

namespace {
// Nothing reaches the sample until the channel's next stobuff. Until then GetChan already returns
// the injected value, scaled, and a second injection replaces the first.
void inject(int16_t n, int16_t val, uint8_t mode)
{
    if (!online_index(n))
        return;
    chandata.EXTVAL[n - 1] = mode;
    chandata.CVAL[n - 1] = val;
}
} // namespace

void SetChan(int16_t n, int16_t val)
{
    inject(n, val, 1);
}
void SetHchan(int16_t n, int16_t val)
{
    inject(n, val, 2);
}
void SetPchan(int16_t n, int16_t val)
{
    inject(n, val, 3);
}
void SetLchan(int16_t n, int16_t val)
{
    inject(n, val, 4);
}

double GetChan(int16_t n)
{
    if (!online_index(n))
        return 0;
    return chandata.CVAL[n - 1] * chandata.SCLFAC[n - 1];
}

void SetCmpVal(int16_t n, double max, double min)
{
    const int i = online_index(n) ? n - 1 : 0;
    chandata.MAXCMP[i] = max;
    chandata.MINCMP[i] = min;
}

void SetChCorr(int16_t n, int16_t echn, double scale)
{
    const int i = online_index(n) ? n - 1 : 0;
    // A source outside the channels (0 among them) is channel 1: a correction, once set, has a source.
    chandata.ECHAN[i] = uint16_t(echn >= 1 && echn <= NUM_CHANNELS ? echn : 1);
    chandata.ESCALE[i] = scale;
}

void SetMon(int16_t m, int16_t ch, uint16_t smask, uint16_t sbit, uint16_t emask, uint16_t ebit, int16_t dbuf,
            uint16_t flg)
{
    const int k = m >= 1 && m <= NUM_MONITORS ? m - 1 : 0;
    if (ch < 1 || ch > numchans || ch > NUM_CHANNELS)
        return;
    // ch is a position in the online list; chnum turns it into the definition channel whose record
    // carries the monitor bit.
    const uint8_t def = chnum[ch - 1];
    if (def >= NUM_CHANNELS)
        return;
    olpars[def].MONFLG |= uint16_t(1u << k);
    CHMON &c = chmon[k];
    c.DNUM = uint16_t(dbuf >= 1 && dbuf <= NUM_BUFFERS ? dbuf : 1);
    c.CHAN = uint16_t(ch);
    c.SMASK = smask;
    if (smask != 0) {
        c.SBIT = sbit;
        // The remembered bits start as the complement of the pattern, so a first sample that
        // already matches counts as a change. Mask 0x0F with pattern 0x05 starts from 0x0A.
        c.LSBIT = smask & ~sbit;
    } else {
        c.LSBIT = 0;
        // Without a start mask, sbit names a monitor from 1 and is stored as an index: 3 becomes
        // 2, and anything above 16 becomes 15.
        c.SBIT = sbit == 0 ? 0 : sbit <= 16 ? uint16_t(sbit - 1) : 15;
    }
    c.EMASK = emask;
    c.EBIT = ebit;
    c.LEBIT = emask & ~ebit;
    c.FLAG = flg;
    c.STIME = 0;
    c.CHMAX = -99999999.0;
    c.CHMAXPOS = 0;
    c.CHMIN = 99999999.0;
    c.CHMINPOS = 0;
}

void SetChanMFlags(int16_t n, uint16_t val, uint16_t mask)
{
    if (n < 1 || n > NUM_CHANNELS)
        return;
    constexpr uint16_t DISPLAY = 0x0001 | 0x0010 | 0x0080 | 0x4000 | 0x8000;
    // Bits outside the five display flags are kept even if the mask names them.
    const uint16_t m = mask & DISPLAY;
    CHANPAR &cp = chpar[n - 1];
    cp.CP_BFLAGS = uint16_t((cp.CP_BFLAGS & ~m) | (val & m));
}

void SetChanPar(int16_t n, double val, int16_t type)
{
    if (n < 1 || n > NUM_CHANNELS)
        return;
    CHANPAR &cp = chpar[n - 1];
    switch (type) {
    case 0: cp.CP_FYRANGE = float(val); break;
    case 1: {
        constexpr uint16_t DISPLAY = 0x0001 | 0x0010 | 0x0080 | 0x4000 | 0x8000;
        // Going through a 32-bit integer lets negative values wrap: -1 becomes 0xFFFF and sets all
        // five flags.
        const uint16_t v = uint16_t(int32_t(val));
        cp.CP_BFLAGS = uint16_t((cp.CP_BFLAGS & ~DISPLAY) | (v & DISPLAY));
        break;
    }
    case 2: cp.CP_FHTICKS = float(val); break;
    case 3: cp.CP_FVTICKS = float(val); break;
    default: break;
    }
}

double GetCHannelSR(int16_t n, double ms)
{
    if (n < 1 || n > NUM_CHANNELS)
        return 0;
    // The result is not rounded: 12 ms at 200 Hz are 2.4 samples.
    return ms * chpar[n - 1].CP_SHERTZ / 1000.0;
}

double GetCHannelMS(int16_t n, double sr)
{
    if (n < 1 || n > NUM_CHANNELS || chpar[n - 1].CP_SHERTZ == 0)
        return 0;
    return sr * 1000.0 / chpar[n - 1].CP_SHERTZ;
}

} // namespace ZDUtils

double GetZDDVAL(int16_t n, double ms)
{
    if (ms < 0)
        ms = 0;
    if (n < 1 || n > NUM_CHANNELS || zddpath.isEmpty())
        return 0;
    const CHANPAR &cp = chpar[n - 1];
    if (cp.CP_SHERTZ <= 0)
        return 0;
    QFile f(zddpath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const double step = 1000.0 / cp.CP_SHERTZ;
    // The time is rounded down to a whole sample: at 250 Hz a step is 4 ms, so 11 ms reads sample
    // 2.
    const double kd = std::trunc(ms / step);
    // Written as a negated range so that NaN is refused too, before the cast to an integer.
    if (!(kd >= 0 && kd < 4294967296.0))
        return 0;
    const qint64 k = qint64(kd);
    const qint64 base = qint64(fheader.hdlen) + cp.CP_FILOFF;
    // Either low bit of CHN_SIZE means two-byte samples, otherwise one byte each. CP_CHALEN counts
    // bytes: with length 10, sample 4 is the last one read. Length 0 switches the check off.
    if (cp.CHN_SIZE & 0x03) {
        // A sample past the channel's end is no sample of it.
        if (cp.CP_CHALEN && 2 * k + 2 > qint64(cp.CP_CHALEN))
            return 0;
        uint8_t b[2];
        if (!f.seek(base + 2 * k) || f.read(reinterpret_cast<char *>(b), 2) != 2)
            return 0;
        // The offset is taken off in 16 bits and only then read as signed: 0x7FFF with offset
        // 0x8000 gives -1. Without an offset the word stays unsigned, as in stobuff.
        const uint16_t w = uint16_t(get_be16(b) - cp.CP_SDOFFS);
        const double value = cp.CP_SDOFFS == 0 ? double(w) : double(int16_t(w));
        return value * double(cp.CP_YFLOUT);
    }
    if (cp.CP_CHALEN && k + 1 > qint64(cp.CP_CHALEN))
        return 0;
    uint8_t b = 0;
    if (!f.seek(base + k) || f.read(reinterpret_cast<char *>(&b), 1) != 1)
        return 0;
    return b * double(cp.CP_YFLOUT);
}
