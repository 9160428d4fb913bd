// The channel preprocessors. Arithmetic follows the recorder's: 32-bit signed accumulators, arithmetic
// shifts, dividers that are powers of two applied as shifts; the 16-bit result goes to CHN_RESULT and
// the sample store takes it from there.
#include "recorder/online/preprocessors.h"

#include "recorder/online/sample_store.h"
#include "recorder/online/serial_input.h"
#include "recorder/spil/spil_machine.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t DIVIDES = 255; // CHN_TIMMUX of a kind that divides instead of shifting

// Wrapping 32-bit arithmetic without signed overflow: computed in 64 bits, kept to 32.
inline int32_t w32(int64_t v)
{
    return int32_t(uint32_t(uint64_t(v)));
}

// The output step of every kind but the ECG detector: true when a result is due now.
inline bool output_due(CHANPAR &cp)
{
    if (cp.CHN_STOVAL == 0)
        return false;
    const uint8_t before = cp.CHN_STOCNT--;
    if (before != 1)
        return false;
    cp.CHN_STOCNT = cp.CHN_STOVAL;
    return true;
}

inline void put_result(CHANPAR &cp, int64_t r)
{
    cp.CHN_RESULT = uint16_t(uint64_t(r));
    stobuff(cp);
}

// The shift s with n = 2^s for a power of two below 65536 (0 for n 0), else DIVIDES.
uint8_t shift_of(uint16_t n)
{
    if (n == 0)
        return 0;
    if ((n & (n - 1)) != 0)
        return DIVIDES;
    return uint8_t(__builtin_ctz(n));
}

inline int32_t scaled(int32_t acc, const CHANPAR &cp)
{
    if (cp.CHN_TIMMUX != DIVIDES)
        return acc >> cp.CHN_TIMMUX;
    const uint16_t n = cp.CHN_DRSVD1;
    return n ? acc / int32_t(n) : acc;
}

// x - offset + ((acc << s) - acc) >> s: the scaled running average of the DC kinds.
inline int32_t leaky(int32_t acc, int32_t in, unsigned s)
{
    return w32(int64_t(in) + (((int64_t(acc) << s) - acc) >> s));
}

uint8_t *state(CHANPAR &cp)
{
    return reinterpret_cast<uint8_t *>(cp.CHN_BUFF);
}

int no_state(const CHANPAR &, QString &)
{
    return 0;
}

void no_init(CHANPAR &) {}

// ---- Plain, integrals, oversampling ----

void ismp_divider(CHANPAR &cp)
{
    cp.CHN_TIMMUX = shift_of(cp.CHN_DRSVD1);
}

int integh_state(const CHANPAR &, QString &)
{
    return 2;
}

void ismp_integh(CHANPAR &cp)
{
    ismp_divider(cp);
    state(cp)[0] = uint8_t(__builtin_popcount(cp.CHN_FLTMSK & 0x7F));
}

// ---- Median ----

int dlr_state(const CHANPAR &, QString &)
{
    return 12;
}

// ---- DC suppression ----

int ring_state(const CHANPAR &cp, QString &)
{
    return 2 * (cp.CHN_FLTMSK + 1);
}

void ismp_dcsuppma(CHANPAR &cp)
{
    const unsigned n = cp.CHN_FLTMSK + 1u;
    cp.CHN_DRSVD1 = (n & (n - 1)) == 0 ? uint16_t(__builtin_ctz(n)) : 0xFFFF;
}

void ismp_movav(CHANPAR &cp)
{
    cp.CHN_DRSVD1 = uint16_t(cp.CHN_FLTMSK + 1);
    ismp_divider(cp);
}

inline uint8_t advance(uint8_t idx, uint8_t last)
{
    return idx >= last ? 0 : uint8_t(idx + 1);
}

// ---- ECG detector ----

struct ECG {
    int32_t ac1, ac2;
    int16_t tocnt, tmout;
    uint8_t trg, kcnt, kmin, kmax, tlvl, mcnt;
    uint32_t lmax;
    uint16_t rrmn;
    uint32_t lvlv;
    uint16_t time, rrt;
    uint32_t lacc;
    uint8_t lptr, msk;
    uint32_t dfac;
    uint8_t type, ibic;
    uint16_t puls;
    uint8_t idx; // the ring index of the three buffers
};
constexpr int ECG_RECORD = 128;
static_assert(sizeof(ECG) <= ECG_RECORD);

ECG &ecg(CHANPAR &cp)
{
    return *reinterpret_cast<ECG *>(state(cp));
}
int32_t *ecg_buf(CHANPAR &cp, int k)
{
    return reinterpret_cast<int32_t *>(state(cp) + ECG_RECORD) + k * ecg(cp).msk;
}

uint8_t output_kind(const CHANPAR &cp)
{
    const char *n = cp.CHN_NAME;
    if (std::strncmp(n, "IBI", 3) == 0)
        return 1;
    if (std::strncmp(n, "RAW", 3) == 0)
        return 2;
    if (std::strncmp(n, "FLG", 3) == 0)
        return 3;
    if (std::strncmp(n, "HRI", 3) == 0)
        return 0x80;
    return 0;
}

int ecg_state(const CHANPAR &cp, QString &why)
{
    const uint16_t f = detector_rate(cp);
    const uint8_t msk = uint8_t(f / 50);
    if (msk == 0) {
        why = QStringLiteral("its sample rate of %1 Hz is below 50 Hz").arg(f);
        return -1;
    }
    return ECG_RECORD + 12 * msk;
}

void ecg_buffers_at_start(CHANPAR &cp)
{
    const int msk = ecg(cp).msk;
    for (int i = 0; i < msk; ++i) {
        ecg_buf(cp, 0)[i] = 0x8000;
        ecg_buf(cp, 1)[i] = 0;
        ecg_buf(cp, 2)[i] = 0;
    }
}

void ismp_ecg(CHANPAR &cp)
{
    std::memset(state(cp), 0, ECG_RECORD);
    ECG &e = ecg(cp);
    const uint16_t f = detector_rate(cp);
    e.msk = uint8_t(f / 50);
    e.dfac = uint32_t(f) * 60 * ((cp.CHN_SIZE & 1) ? 128 : 1);
    e.rrmn = uint16_t(f / 4);
    e.tmout = int16_t(3 * f);
    const uint8_t p = uint8_t(cp.CHN_DRSVD1 >> 8);
    if (!(cp.CHN_FLTMSK < 16 && (p & 0x80)))
        cp.CHN_FLTMSK = 15;
    e.kmin = p & 0x3F;
    e.kmax = uint8_t(cp.CHN_DRSVD1 & 0x7F);
    e.lvlv = 100;
    cp.CHN_LACCU1 = 1;
    e.tocnt = e.tmout;
    const uint8_t kind = output_kind(cp);
    e.type = kind == 0x80 ? 0x80 : kind;
    ecg_buffers_at_start(cp);
    ecgbeep = tadds.SYSF1;
}

// ---- Pulse wave ----

struct PLETI {
    uint16_t HRTIM;
    uint8_t LHRTRG;
    uint32_t HRDFC;
    uint8_t MAIND, STYPE, HRTRG;
    uint16_t TRGMIN, PULSE, HRIBI;
    int32_t PWAVE, MXLVL, MAX, MIN;
    uint32_t RSVD2;
};
constexpr int PLETI_RECORD = 40;
static_assert(sizeof(PLETI) <= PLETI_RECORD);

PLETI &pleti(CHANPAR &cp)
{
    return *reinterpret_cast<PLETI *>(state(cp));
}
uint16_t *pleti_buf(CHANPAR &cp)
{
    return reinterpret_cast<uint16_t *>(state(cp) + PLETI_RECORD);
}

int ppuls_state(const CHANPAR &cp, QString &why)
{
    if (cp.CHN_TIMMUX == 0) {
        why = QStringLiteral("its pulse window is 0 samples");
        return -1;
    }
    return PLETI_RECORD + 2 * cp.CHN_TIMMUX;
}

void ismp_ppuls(CHANPAR &cp)
{
    PLETI &p = pleti(cp);
    const uint16_t f = detector_rate(cp);
    p.HRDFC = uint32_t(f) * 60 * ((cp.CHN_SIZE & 1) ? 128 : 1);
    p.HRTIM = 0;
    p.MAIND = 0;
    cp.CHN_LACCU1 = cp.CHN_LACCU2 = 0;
    p.STYPE = output_kind(cp);
    ecgbeep = tadds.SYSF1;
}

inline void beat_limit(uint16_t rate)
{
    if (tadds.SYSF1 & 0x80)
        ecgbeep = uint8_t((ecgbeep & ~0x40) | (rate >= timer1 ? 0x40 : 0));
}

// ---- SPIL ----

template <int Slot>
int spil_state(const CHANPAR &, QString &)
{
    return 0; // the machine measures its own need against the pool (see the engine)
}

const HandlerKind K_DEF{smp_def, no_state, no_init};
const HandlerKind K_MOVAV{smp_movav, ring_state, ismp_movav};
const HandlerKind K_INTEG{smp_integ, no_state, ismp_divider};
const HandlerKind K_INTEGH{smp_integh, integh_state, ismp_integh};
const HandlerKind K_HP{smp_hp, ring_state, no_init};
const HandlerKind K_OVERS{smp_overs, no_state, ismp_divider};
const HandlerKind K_DCSUPP{smp_dcsupp, no_state, no_init};
const HandlerKind K_DCSUPPMA{smp_dcsuppma, ring_state, ismp_dcsuppma};
const HandlerKind K_ECG{smp_ecg, ecg_state, ismp_ecg};
const HandlerKind K_PPULS{smp_ppuls, ppuls_state, ismp_ppuls};
const HandlerKind K_DLR{smp_dlr, dlr_state, no_init};
const HandlerKind K_SERIAL{ser_inp, no_state, iser_inp};
const HandlerKind K_SPIL[4] = {{spil::smp_uspil1, spil_state<0>, no_init},
                               {spil::smp_uspil2, spil_state<1>, no_init},
                               {spil::smp_uspil3, spil_state<2>, no_init},
                               {spil::smp_uspil4, spil_state<3>, no_init}};

} // namespace

uint16_t detector_rate(const CHANPAR &cp)
{
    const int64_t period = scanns > 0 ? scanns : 1;
    const int64_t divider = cp.CHN_SCNVAL ? cp.CHN_SCNVAL : 1;
    return uint16_t(int64_t(1000000000) / (divider * period));
}

const HandlerKind &handler_kind(uint8_t type, bool secondSet)
{
    switch (type) {
    case 0: return K_MOVAV;
    case 1: return K_INTEG;
    case 2: return K_INTEGH;
    case 3: return K_HP;
    case 7: return K_OVERS;
    case 8: return K_DCSUPP;
    case 9: return K_DCSUPPMA;
    case 128: return K_ECG;
    case 141: return K_PPULS;
    case 149:
    case 150:
    case 151:
    case 152: return secondSet ? K_DEF : K_SPIL[type - 149];
    case 153: return secondSet ? K_DEF : K_DLR;
    case 154: return K_SERIAL;
    default: return K_DEF;
    }
}

void smp_def(uint16_t x, CHANPAR &cp)
{
    if (output_due(cp))
        put_result(cp, x);
}

void smp_integ(uint16_t x, CHANPAR &cp)
{
    cp.CHN_LACCU1 = w32(int64_t(cp.CHN_LACCU1) + std::abs(int32_t(x) - int32_t(cp.CHN_OFFSET)));
    if (output_due(cp)) {
        const int32_t r = scaled(cp.CHN_LACCU1, cp);
        cp.CHN_LACCU1 = 0;
        put_result(cp, r);
    }
}

void smp_integh(uint16_t x, CHANPAR &cp)
{
    const unsigned h = state(cp)[0];
    const int32_t d = int32_t(x) - int32_t(cp.CHN_OFFSET);
    cp.CHN_LACCU1 = leaky(cp.CHN_LACCU1, d, h);
    cp.CHN_LACCU2 = w32(int64_t(cp.CHN_LACCU2) + std::abs(int64_t(cp.CHN_LACCU1 >> h) - d));
    if (output_due(cp)) {
        const int32_t r = scaled(cp.CHN_LACCU2, cp);
        cp.CHN_LACCU2 = 0;
        put_result(cp, r);
    }
}

void smp_dlr(uint16_t x, CHANPAR &cp)
{
    int32_t *v = reinterpret_cast<int32_t *>(state(cp));
    v[0] = v[1];
    v[1] = v[2];
    v[2] = int32_t(x) - int32_t(cp.CHN_OFFSET);
    if (output_due(cp)) {
        const int32_t a = v[0], b = v[1], c = v[2];
        const int32_t median = std::max(std::min(a, b), std::min(std::max(a, b), c));
        put_result(cp, int64_t(median) + cp.CHN_OFFSET);
    }
}

void smp_dcsupp(uint16_t x, CHANPAR &cp)
{
    const unsigned s = cp.CHN_TIMMUX & 0x1F;
    cp.CHN_LACCU1 = leaky(cp.CHN_LACCU1, int32_t(x) - int32_t(cp.CHN_OFFSET), s);
    if (output_due(cp))
        put_result(cp, int64_t(x) - (cp.CHN_LACCU1 >> s));
}

void smp_dcsuppma(uint16_t x, CHANPAR &cp)
{
    const unsigned s = cp.CHN_TIMMUX & 0x1F;
    cp.CHN_LACCU1 = leaky(cp.CHN_LACCU1, int32_t(x) - int32_t(cp.CHN_OFFSET), s);
    const uint16_t y = uint16_t(int64_t(x) - (cp.CHN_LACCU1 >> s));
    uint16_t *ring = reinterpret_cast<uint16_t *>(state(cp));
    cp.CHN_SMPCNT = advance(cp.CHN_SMPCNT, cp.CHN_FLTMSK);
    const uint16_t oldest = ring[cp.CHN_SMPCNT];
    ring[cp.CHN_SMPCNT] = y;
    cp.CHN_LACCU2 = w32(int64_t(cp.CHN_LACCU2) + y - oldest);
    if (output_due(cp)) {
        const int32_t r = (cp.CHN_DRSVD1 & 0x8000) ? cp.CHN_LACCU2 / (cp.CHN_FLTMSK + 1)
                                                    : cp.CHN_LACCU2 >> (cp.CHN_DRSVD1 & 0x1F);
        put_result(cp, r);
    }
}

void smp_overs(uint16_t x, CHANPAR &cp)
{
    cp.CHN_LACCU1 = w32(int64_t(cp.CHN_LACCU1) + x);
    if (output_due(cp)) {
        const int32_t r = scaled(cp.CHN_LACCU1, cp);
        cp.CHN_LACCU1 = 0;
        put_result(cp, r);
    }
}

void smp_movav(uint16_t x, CHANPAR &cp)
{
    uint16_t *ring = reinterpret_cast<uint16_t *>(state(cp));
    const uint16_t oldest = ring[cp.CHN_SMPCNT];
    cp.CHN_LACCU1 = w32(int64_t(cp.CHN_LACCU1) + x - oldest);
    ring[cp.CHN_SMPCNT] = x;
    cp.CHN_SMPCNT = advance(cp.CHN_SMPCNT, cp.CHN_FLTMSK);
    if (output_due(cp))
        put_result(cp, scaled(cp.CHN_LACCU1, cp));
}

void smp_hp(uint16_t x, CHANPAR &cp)
{
    uint16_t *ring = reinterpret_cast<uint16_t *>(state(cp));
    cp.CHN_SMPCNT = advance(cp.CHN_SMPCNT, cp.CHN_FLTMSK);
    const uint16_t old = ring[cp.CHN_SMPCNT];
    ring[cp.CHN_SMPCNT] = x;
    if (output_due(cp))
        put_result(cp, ((int32_t(x) - int32_t(old)) >> 1) + cp.CHN_OFFSET);
}

void smp_ecg(uint16_t x, CHANPAR &cp)
{
    ECG &e = ecg(cp);
    const uint8_t p = uint8_t(cp.CHN_DRSVD1 >> 8);
    // 1. Three seconds without a beat start the detector afresh.
    if (--e.tocnt <= 0) {
        e.tocnt = e.tmout;
        e.puls = 0;
        e.lvlv = 100;
        e.lacc = 0;
        e.ac1 = e.ac2 = 0;
        ecg_buffers_at_start(cp);
    }
    // 2., 3. The band filter: a difference over the window, integrated twice.
    e.idx = uint8_t(e.idx + 1 >= e.msk ? 0 : e.idx + 1);
    ++e.ibic;
    const int32_t y = (p & 0x40) ? int32_t(uint16_t(x << 4)) : int32_t(x);
    int32_t *b1 = ecg_buf(cp, 0), *b2 = ecg_buf(cp, 1), *b3 = ecg_buf(cp, 2);
    const int32_t d = w32(int64_t(b1[e.idx]) - y);
    b1[e.idx] = y;
    e.ac1 = w32(int64_t(e.ac1) + d - b2[e.idx]);
    b2[e.idx] = d;
    e.ac2 = w32(int64_t(e.ac2) + e.ac1 - b3[e.idx]);
    b3[e.idx] = e.ac1;
    const uint32_t v = uint32_t(std::abs(int64_t(e.ac2)));
    // 4. The running maximum decays.
    if (v > e.lmax)
        e.lmax = v;
    uint32_t decay = (p & 0x80) ? e.lmax / 5000 : e.lmax / 100;
    if (decay < 1)
        decay = 1;
    e.lmax = e.lmax > decay ? e.lmax - decay : 0;
    spil::rspike = 0;
    // 5. Two excursions above the level make a beat.
    if (v > e.lvlv) {
        if (e.tlvl) {
            ++e.kcnt;
        } else {
            e.tlvl = 1;
            switch (e.trg) {
            case 0: e.kcnt = 0; break;
            case 1:
                if (e.kcnt < e.kmax) {
                    if (e.time > e.rrmn) {
                        e.rrt = uint16_t(e.rrt + e.time);
                        ++e.mcnt;
                        e.time = 0;
                        spil::rspike = 128;
                        rtrigger = 1.0;
                        cp.CHN_LACCU1 = int32_t((uint32_t(e.ibic) << 16) | (uint32_t(cp.CHN_LACCU1) & 0xFFFF));
                    }
                    e.lvlv = e.lmax / 2;
                    e.trg = 2;
                } else {
                    e.trg = 0;
                    e.kcnt = 0;
                }
                break;
            case 2:
                e.trg = 0;
                e.kcnt = 0;
                break;
            default: break;
            }
        }
    } else if (e.tlvl) {
        e.tlvl = 0;
        if (e.trg == 2) {
            e.trg = 0;
            e.kcnt = 0;
        } else if (e.kcnt < e.kmin) {
            e.trg = 0;
            e.kcnt = 0;
        } else {
            e.trg = 1;
        }
    } else if (e.trg != 0) {
        ++e.kcnt;
    }
    // 6.
    ++e.time;
    // 7. The 16-bit output divider in the low half of LACCU1.
    const uint16_t counter = uint16_t(uint32_t(cp.CHN_LACCU1) & 0xFFFF);
    uint16_t next = uint16_t(counter - 1);
    if (counter != 1) {
        cp.CHN_LACCU1 = int32_t((uint32_t(cp.CHN_LACCU1) & 0xFFFF0000u) | next);
        return;
    }
    next = uint16_t(cp.CHN_TIMMUX * 256 + cp.CHN_STOVAL);
    cp.CHN_LACCU1 = int32_t((uint32_t(cp.CHN_LACCU1) & 0xFFFF0000u) | next);
    if (e.mcnt) {
        // The mean beat interval; a sum of intervals below the count of beats gives no rate.
        const uint32_t mean = e.rrt / e.mcnt;
        if (mean)
            e.puls = uint16_t(e.dfac / mean);
        beat_limit(e.puls);
        e.tocnt = e.tmout;
        e.mcnt = 0;
        e.rrt = 0;
    }
    switch (e.type & 7) {
    case 0: put_result(cp, e.puls); break;
    case 1: {
        const uint16_t beat = uint16_t(uint32_t(cp.CHN_LACCU1) >> 16);
        cp.CHN_LACCU1 = int32_t(uint32_t(cp.CHN_LACCU1) & 0xFFFF);
        put_result(cp, beat);
        break;
    }
    case 2: put_result(cp, e.ac2 >> 4); break;
    case 3: put_result(cp, e.tlvl); break;
    default: break;
    }
}

void smp_ppuls(uint16_t x, CHANPAR &cp)
{
    PLETI &p = pleti(cp);
    const unsigned s = cp.CHN_FLTMSK & 0x1F;
    const unsigned w = cp.CHN_TIMMUX;
    const unsigned q = (cp.CHN_DRSVD1 >> 8) & 0x1F;
    uint16_t *buf = pleti_buf(cp);
    if (w == 0)
        return;
    // 1., 2. The moving sum over the window, and its slow mean taken off.
    cp.CHN_LACCU1 = w32(int64_t(cp.CHN_LACCU1) + x - buf[p.MAIND]);
    buf[p.MAIND] = x;
    p.MAIND = uint8_t(unsigned(p.MAIND) + 1 >= w ? 0 : p.MAIND + 1);
    cp.CHN_LACCU2 = leaky(cp.CHN_LACCU2, cp.CHN_LACCU1, s);
    p.PWAVE = w32(int64_t(cp.CHN_LACCU1) - (cp.CHN_LACCU2 >> s));
    // 3., 4.
    p.MAX = std::max(p.MAX, p.PWAVE);
    p.MIN = std::min(p.MIN, p.PWAVE);
    if (p.PWAVE > p.MXLVL) {
        p.MXLVL = p.PWAVE;
    } else {
        const int32_t decay = p.MXLVL >> q;
        p.MXLVL = w32(int64_t(p.MXLVL) - (decay > 0 ? decay : 1));
    }
    // 5. A rising trigger outside the refractory time is a beat.
    p.HRTRG = p.PWAVE > p.MXLVL / 2 ? 1 : 0;
    if (p.HRTRG && p.LHRTRG != 1 && p.TRGMIN == 0) {
        if (p.HRTIM != 0)
            p.PULSE = uint16_t(p.HRDFC / p.HRTIM);
        p.HRIBI = p.HRTIM;
        p.HRTIM = 0;
        p.TRGMIN = cp.CHN_DRSVD1 & 0xFF;
        rtrigger = 1.0;
        beat_limit(p.PULSE);
        pulseamplitude = double(int64_t(p.MAX) - p.MIN);
        stvalue = int16_t(w32(int64_t(p.MAX) - p.MIN));
        p.MAX = -1000000;
        p.MIN = 1000000;
    }
    // 6.
    p.LHRTRG = p.HRTRG;
    if (p.TRGMIN)
        --p.TRGMIN;
    ++p.HRTIM;
    // 7.
    if (!output_due(cp))
        return;
    switch (p.STYPE) {
    case 0: put_result(cp, p.PULSE); break;
    case 1: put_result(cp, p.HRIBI); break;
    case 2: put_result(cp, int64_t(p.PWAVE) + cp.CHN_OFFSET); break;
    case 3: put_result(cp, p.MXLVL); break;
    default: break;
    }
}
