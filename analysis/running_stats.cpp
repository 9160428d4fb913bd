#include "analysis/running_stats.h"

#include "analysis/script_arrays.h"
#include "engine/convert.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int FIRST_SCRIPT_ENTRY = 39; // script slot k lies at entry 39 + k
constexpr int MAX_SLOT = 40;

// The entry a getter reads: channel n (1 .. 80) at n - 1, script slot -n (1 .. 40) at 39 - n; -1 outside.
int getter_entry(int16_t n)
{
    if (n > 0)
        return n <= NUM_STAT_ENTRIES ? n - 1 : -1;
    if (n < 0)
        return n >= -MAX_SLOT ? FIRST_SCRIPT_ENTRY - n : -1;
    return -1;
}

// The scale of online channel n's statistics (the parameters of its physical channel).
double channel_scale(int16_t n)
{
    const recorder_link::OnlineChannels &o = recorder_link::online();
    const int phys = o.PHYSNUM[n - 1];
    return phys < NUM_RECORDER_CHANNELS ? o.SCALE[phys] : 0.0;
}

// The sums of one entry in the roles the getters give them, as doubles.
struct Sums {
    double n, x, ax, x2, i, i2, ix;
};

Sums sums_of(int16_t n, int e, const CHN_STATS &s)
{
    if (n > 0)
        return {double(s.NUM[e]), double(s.SUMX[e]), double(s.uSUMX[e]), double(s.SUMX2[e]),
                double(s.SUMY[e]), double(s.SUMY2[e]), double(s.SUMXY[e])};
    return {s.DNUM[e], s.DSUMX[e], s.uDSUMX[e], s.DSUMX2[e], s.DSUMY[e], s.DSUMY2[e], s.DSUMXY[e]};
}

template <typename F>
double slot_value(int16_t n, const CHN_STATS &s, bool scaled, F value)
{
    const int e = getter_entry(n);
    if (e < 0)
        return 0;
    const double v = value(sums_of(n, e, s));
    return n > 0 && scaled ? v * channel_scale(n) : v;
}

// A value is added as itself only when it is a normal number (or zero): subnormal, infinite and NaN values
// count as 0.
double usable(double x)
{
    return std::isnormal(x) ? x : 0.0;
}

void add_value(int e, double x)
{
    CHN_STATS &s = chandata;
    const double n = s.DNUM[e];
    s.DSUMY[e] += n;
    s.DSUMY2[e] += n * n;
    // The extremes start from the first value after a reset: values beyond the reset marks of -999999
    // and 999999 count too.
    if (n == 0 || x > s.DMAX[e]) {
        s.DMAX[e] = x;
        s.PDMAX[e] = uint32_t(trunc_u32(n));
    }
    if (n == 0 || x < s.DMIN[e]) {
        s.DMIN[e] = x;
        s.PDMIN[e] = uint32_t(trunc_u32(n));
    }
    s.DNUM[e] = n + 1;
    s.DSUMX[e] += x;
    s.uDSUMX[e] += std::fabs(x);
    s.DSUMX2[e] += x * x;
    s.DSUMXY[e] += n * x;
}

// The upper median of the values (the element at count / 2 of the ascending order).
double upper_median(std::vector<double> &v)
{
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

} // namespace

void ResetStats1(int16_t num)
{
    int e;
    if (num > 0)
        e = num > MAX_SLOT ? MAX_SLOT - 1 : num - 1;
    else if (num == 0)
        e = MAX_SLOT;
    else
        e = num < -MAX_SLOT ? NUM_STAT_ENTRIES - 1 : FIRST_SCRIPT_ENTRY - num;
    recorder_link::clear_stat_entry(e);
}

void addstat(int16_t num, double x)
{
    if (num > MAX_SLOT || num < -MAX_SLOT)
        return;
    x = usable(x);
    if (num >= 0) {
        const int e = num + FIRST_SCRIPT_ENTRY;
        chandata.CVAL[e] = trunc16(x);
        add_value(e, x);
        return;
    }
    const int e = FIRST_SCRIPT_ENTRY - num;
    if (x > 0)
        ResetStats1(num);
    const ABUFF *a = filled_array(trunc32(std::fabs(x)));
    if (!a)
        return;
    std::vector<double> copy;
    try {
        copy.resize(a->SIZE);
    } catch (const std::bad_alloc &) {
        copy.clear();
    }
    for (uint32_t i = 0; i < a->SIZE; ++i) {
        const double v = usable(a->ADRESS[i]);
        add_value(e, v);
        if (!copy.empty())
            copy[i] = v;
    }
    chandata.MEDIAN[e] = copy.empty() ? 0.0 : upper_median(copy);
}

double GetAvg(int16_t n, const CHN_STATS &s)
{
    return slot_value(n, s, true, [](const Sums &m) { return m.n > 0 ? m.x / m.n : 0.0; });
}

double GetInt(int16_t n, const CHN_STATS &s)
{
    return slot_value(n, s, true, [](const Sums &m) { return m.n > 0 ? m.ax / m.n : 0.0; });
}

double GetStd(int16_t n, const CHN_STATS &s)
{
    return slot_value(n, s, true, [](const Sums &m) {
        if (!(m.n > 1))
            return 0.0;
        const double mean = m.x / m.n;
        const double v = (m.x2 - m.n * mean * mean) / (m.n - 1);
        return v > 0 ? std::sqrt(v) : 0.0;
    });
}

double GetTnd(int16_t n, const CHN_STATS &s)
{
    return slot_value(n, s, false, [](const Sums &m) {
        const double d = (m.n * m.x2 - m.x * m.x) * (m.n * m.i2 - m.i * m.i);
        return m.n > 0 && d > 0 ? (m.n * m.ix - m.x * m.i) / std::sqrt(d) : 0.0;
    });
}

double GetMed(int16_t n, const CHN_STATS &s)
{
    const int e = getter_entry(n);
    return n < 0 && e >= 0 ? s.MEDIAN[e] : 0.0;
}

namespace {

double counted(int16_t n, const int32_t (&counts)[NUM_STAT_ENTRIES])
{
    const recorder_link::OnlineChannels &o = recorder_link::online();
    const int channels = std::min(o.numchans, NUM_RECORDER_CHANNELS);
    if (n < 0 || channels <= 0)
        return 0;
    if (n == 0)
        n = 1;
    if (n > channels)
        n = int16_t(channels);
    const int phys = o.PHYSNUM[n - 1];
    return phys < NUM_STAT_ENTRIES ? double(counts[phys]) : 0.0;
}

} // namespace

double GetCMAX(int16_t n, const CHN_STATS &s)
{
    return counted(n, s.MAXCMPCNT);
}

double GetCMIN(int16_t n, const CHN_STATS &s)
{
    return counted(n, s.MINCMPCNT);
}

// ---- Statistics of a note ----

namespace {

constexpr int WORK_ARRAY = 100;

QByteArray with_unit(double v, const QByteArray &unit)
{
    return NumberForm(v).toLatin1() + ' ' + unit;
}

// The text of one three-letter code (empty for an unknown code).
QByteArray code_text(const QByteArray &code, const QByteArray &unit, uint32_t span_ms)
{
    const int e = FIRST_SCRIPT_ENTRY + 1; // script slot 1
    const ABUFF &work = abuffers[WORK_ARRAY - 1];
    if (code == "AVG")
        return with_unit(GetAvg(-1, chandata), unit);
    if (code == "STD")
        return with_unit(GetStd(-1, chandata), unit);
    if (code == "NUM")
        return NumberForm(chandata.DNUM[e]).toLatin1();
    if (code == "MAX")
        return with_unit(chandata.DMAX[e], unit);
    if (code == "MIN")
        return with_unit(chandata.DMIN[e], unit);
    if (code == "INT")
        return with_unit(GetInt(-1, chandata), unit);
    if (code == "TND")
        return NumberForm(GetTnd(-1, chandata)).toLatin1();
    if (code == "DTM")
        return NumberForm(double(span_ms)).toLatin1() + " ms";
    if (code == "DVL") {
        const double d = work.SIZE ? work.ADRESS[work.SIZE - 1] - work.ADRESS[0] : 0.0;
        return with_unit(d, unit);
    }
    if (code == "MED")
        return with_unit(GetMed(-1, chandata), unit);
    return QByteArray();
}

} // namespace

void CalCMath(int16_t, uint32_t startms, ENOTES *np)
{
    if (!np)
        return;
    const int16_t ch = np->CHAN;
    // A note before its start note spans nothing (the unsigned difference would ask for days of samples).
    const uint32_t span = np->MS >= startms ? np->MS - startms : 0;
    const uint32_t first = trunc_u32(recorder_link::GetCHannelSR(ch, startms));
    const uint32_t count = trunc_u32(recorder_link::GetCHannelSR(ch, span));

    ABUFF &work = abuffers[WORK_ARRAY - 1];
    NewArray samples(count);
    if (!samples.ok()) {
        free_abuff(work);
        return;
    }
    recorder_link::LoadZDDChan(ch, first, samples.data(), count);
    samples.commit(work);
    addstat(-1, double(WORK_ARRAY));

    QByteArray unit;
    if (ch >= 1 && ch <= NUM_RECORDER_CHANNELS)
        unit = recorder_link::recording().chpar[ch - 1].CHN_UNIT.left(4);
    const QByteArray text(np->TEXT, int(strnlen(np->TEXT, NOTE_TEXT_SIZE)));
    const QByteArray code1 = text.left(3);
    QByteArray out;
    if (text.size() > 3 && text.at(3) == ',') {
        const QByteArray code2 = text.mid(4, 3);
        out = code1 + ',' + code2 + ": " + code_text(code1, unit, span) + " , " + code_text(code2, unit, span);
    } else {
        out = code1 + ": " + code_text(code1, unit, span);
    }
    // The field holds 35 characters; a full field carries no terminating zero.
    std::memset(np->TEXT, 0, NOTE_TEXT_SIZE);
    std::memcpy(np->TEXT, out.constData(), size_t(std::min<qsizetype>(out.size(), NOTE_TEXT_SIZE)));
}
