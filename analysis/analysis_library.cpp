// The analysis statements and values: each handler reads its operands in program order, converts them as
// the statement defines, calls one routine and turns a refusal into the statement's runtime error.
#include "analysis/analysis_library.h"

#include "analysis/anova.h"
#include "analysis/array_filters.h"
#include "analysis/fft.h"
#include "analysis/fir.h"
#include "analysis/ftft.h"
#include "analysis/heart_rate.h"
#include "analysis/pools.h"
#include "analysis/recorder_link.h"
#include "analysis/running_functions.h"
#include "analysis/running_stats.h"
#include "engine/convert.h"
#include "engine/extension.h"
#include "recorder/online/sample_store.h"
#include "recorder/files/zdd_notes.h"

#include <utility>

namespace {

constexpr int MAX_STATS_SLOT = 40;

int16_t num16(TCL_EXECUTE &ex, PC_P &ic)
{
    return trunc16(ex.getnum(ic));
}

int32_t num32(TCL_EXECUTE &ex, PC_P &ic)
{
    return trunc32(ex.getnum(ic));
}

// Reads n numbers as 32-bit integers; false when an operand failed.
template <size_t N>
bool read32(TCL_EXECUTE &ex, PC_P &ic, int32_t (&v)[N])
{
    for (int32_t &x : v)
        x = num32(ex, ic);
    return !ex.rterror;
}

// A routine's refusal ends the run with the statement's error.
void check(TCL_EXECUTE &ex, int32_t result, uint16_t error = RT_ARRAY_ERROR)
{
    if (result != 0)
        ex.fail(error);
}

template <class... Args>
constexpr size_t argument_count(int32_t (*)(Args...))
{
    return sizeof...(Args);
}

// The array routines' statements (AFFT, ALP, AHP, AABS, AMC, AMT, AHR, AHIS): one whole number for each
// argument of the routine, in program order; a refusal ends the run with the array error.
template <auto Routine>
void h_array_routine(TCL_EXECUTE &ex, PC_P &ic)
{
    constexpr size_t N = argument_count(Routine);
    int32_t v[N];
    if (read32(ex, ic, v))
        [&]<size_t... I>(std::index_sequence<I...>) { check(ex, Routine(v[I]...)); }(std::make_index_sequence<N>{});
}

// ---- Pools ----

// I_POOL, the pool index 0..3, then the count, the position variable and the range; the result of the
// set-up is not used.
void h_pool(TCL_EXECUTE &ex, PC_P &ic)
{
    const uint16_t pool = ex.rd16(ic);
    const double n = ex.getnum(ic);
    const double v = ex.getnum(ic);
    const double r = ex.getnum(ic);
    if (!ex.rterror)
        SetPool(int16_t(pool), trunc32(n), trunc32(v), trunc32(r));
}

// POOLn: the next item of pool n (the index 0..3 follows the code).
double fn_pool(TCL_EXECUTE &ex, PC_P &ic)
{
    const uint16_t pool = ex.rd16(ic);
    return ex.rterror ? 0 : GetPool(int16_t(pool));
}

// "###": the next text item of pool 1.
void item_pool_string(TCL_EXECUTE &, PC_P &, QString &out)
{
    out += GetPoolStr();
}

// ---- Filters and transforms ----

// CFIR t$, sf, f, w, n, a: the type is the text's first letter; an empty text names no type. The
// routine's answer is not reported.
void h_cfir(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString type = ex.getstr(ic);
    const double sf = ex.getnum(ic), f = ex.getnum(ic), w = ex.getnum(ic);
    const int16_t n = num16(ex, ic), a = num16(ex, ic);
    if (ex.rterror)
        return;
    if (type.isEmpty()) {
        ex.fail(RT_PARAM_ERROR);
        return;
    }
    const QChar c = type.at(0);
    cfirpar(c.unicode() < 128 ? char(c.unicode()) : '\0', sf, f, w, n, a);
}

// FIR f, a, s, d, m: a negative f filters arrays a (coefficients), s and d at once; otherwise online
// filter f (1 .. 8) is set up on online channel s.
void h_fir(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t f = num16(ex, ic);
    const double a = ex.getnum(ic), s = ex.getnum(ic), d = ex.getnum(ic), m = ex.getnum(ic);
    if (ex.rterror)
        return;
    const uint16_t ua = trunc_u16(a), us = trunc_u16(s), ud = trunc_u16(d);
    check(ex, f < 0 ? DoArrayFIR(ua, us, ud) : SetUpFIR(f, ua, us, ud, trunc_u16(m)));
}

// ANOVA p$, a, b, c, v, t, r: a file name passes the script path rule.
void h_anova(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString p = ex.getstr(ic);
    int32_t v[6];
    if (!read32(ex, ic, v))
        return;
    const QString path = p.isEmpty() ? p : ex.ConstructPath(p);
    check(ex, Statistics::DoAnova(path, v[0], v[1], v[2], v[3], v[4], v[5]), RT_INDEX_ERROR);
}

// FTFT cmd [, a]: command 0 names the parameter array, 1 .. 100 as a number before truncation.
void h_ftft(TCL_EXECUTE &ex, PC_P &ic)
{
    const double cmd = ex.getnum(ic);
    const double a = ex.getnum(ic);
    if (ex.rterror)
        return;
    const int16_t c = trunc16(cmd);
    if (c == 0 && !(a >= 1 && a <= NUM_ABUFFERS)) {
        ex.fail(RT_INDEX_ERROR);
        return;
    }
    check(ex, dftft_dispatch(c, trunc16(a)), RT_PARAM_ERROR);
}

// ---- Statistics slots ----

// Slot numbers beyond the 40 script slots would address entries outside the statistics table.
bool slot_in_range(TCL_EXECUTE &ex, int16_t s)
{
    if (s >= -MAX_STATS_SLOT && s <= MAX_STATS_SLOT)
        return true;
    ex.fail(RT_PARAM_ERROR);
    return false;
}

// ADDSTATS s, v.
void h_addstats(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t s = num16(ex, ic);
    const double v = ex.getnum(ic);
    if (!ex.rterror && slot_in_range(ex, s))
        addstat(s, v);
}

// ABSTATS s, a [, keep]: array a into slot s, cleared first unless keep.
void h_abstats(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t s = num16(ex, ic), a = num16(ex, ic), keep = num16(ex, ic);
    if (!ex.rterror && slot_in_range(ex, s))
        addstat(int16_t(-s), keep == 0 ? a : -a);
}

// RESET STATS [n]: 0 clears all 80 entries, another n one entry.
void h_reset(TCL_EXECUTE &ex, PC_P &ic)
{
    const uint16_t sub = ex.rd16(ic);
    if (ex.rterror)
        return;
    if (sub != I_STATS) {
        ex.unknownInstruction(sub, ic);
        return;
    }
    const int16_t n = num16(ex, ic);
    if (ex.rterror)
        return;
    if (n == 0)
        recorder_link::ResetStats(NUM_STAT_ENTRIES, 2);
    else
        ResetStats1(n);
}

// AVG(n) and its sisters: one 16-bit slot number.
template <double (*Get)(int16_t, const CHN_STATS &)>
double fn_slot(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t n = num16(ex, ic);
    return ex.rterror ? 0 : Get(n, chandata);
}

// NUM, MAX, MIN, PMAX, PMIN: n > 0 online channel n (1 .. 80, the extremes times the channel's scale
// factor), n <= 0 script slot |n| (0 .. 40); 0 outside the tables.
enum class Field { NUM, MAX, MIN, PMAX, PMIN };

template <Field F>
double fn_field(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t n = num16(ex, ic);
    if (ex.rterror)
        return 0;
    const CHN_STATS &s = chandata;
    if (n > 0) {
        if (n > NUM_STAT_ENTRIES)
            return 0;
        const int i = n - 1;
        const double scale = s.SCLFAC[i];
        switch (F) {
        case Field::NUM: return s.NUM[i];
        case Field::MAX: return s.MAX[i] * scale;
        case Field::MIN: return s.MIN[i] * scale;
        case Field::PMAX: return s.PMAX[i];
        case Field::PMIN: return s.PMIN[i];
        }
    }
    if (n < -MAX_STATS_SLOT)
        return 0;
    const int e = NUM_CHANNEL_SLOTS - 1 - n;
    switch (F) {
    case Field::NUM: return s.DNUM[e];
    case Field::MAX: return s.DMAX[e];
    case Field::MIN: return s.DMIN[e];
    case Field::PMAX: return s.PDMAX[e];
    case Field::PMIN: return s.PDMIN[e];
    }
    return 0;
}

// FUNC t, n, x, p.
double fn_func(TCL_EXECUTE &ex, PC_P &ic)
{
    const int32_t t = num32(ex, ic);
    const double n = ex.getnum(ic), x = ex.getnum(ic), p = ex.getnum(ic);
    return ex.rterror ? 0 : DoFunc(t, n, x, p);
}

void statements(HandlerTable &t)
{
    t[I_POOL] = h_pool;
    t[I_CFIR] = h_cfir;
    t[I_AFIR] = h_fir;
    t[I_AFFT] = h_array_routine<DoFFT>;
    t[I_ALP] = h_array_routine<DoALP>;
    t[I_AHP] = h_array_routine<DoAHP>;
    t[I_AABS] = h_array_routine<DoAABS>;
    t[I_AMC] = h_array_routine<DoAMC>;
    t[I_AMT] = h_array_routine<DoAMT>;
    t[I_AHR] = h_array_routine<DetectHR>;
    t[I_AHIS] = h_array_routine<CalcHist>;
    t[I_ANOVA_A] = h_anova;
    t[I_FTFT] = h_ftft;
    t[I_ADDSTATS] = h_addstats;
    t[I_ABSTATS] = h_abstats;
    t[I_RESET] = h_reset;
}

void values(ValueHandlerTable &t)
{
    t[I_POOL_A] = fn_pool;
    t[I_FUNC_A] = fn_func;
    t[I_AVG_A] = fn_slot<GetAvg>;
    t[I_STD_A] = fn_slot<GetStd>;
    t[I_TND_A] = fn_slot<GetTnd>;
    t[I_INT_A] = fn_slot<GetInt>;
    t[I_MED_A] = fn_slot<GetMed>;
    t[I_CMAX_A] = fn_slot<GetCMAX>;
    t[I_CMIN_A] = fn_slot<GetCMIN>;
    t[I_NUM_A] = fn_field<Field::NUM>;
    t[I_MAX_A] = fn_field<Field::MAX>;
    t[I_MIN_A] = fn_field<Field::MIN>;
    t[I_PMAX_A] = fn_field<Field::PMAX>;
    t[I_PMIN_A] = fn_field<Field::PMIN>;
}

} // namespace

namespace {

// The statistics of a note range, on the recording the recorder has loaded.
void note_statistics(int16_t chan, uint32_t startms, ENOTES *end)
{
    recorder_link::sync_loaded_recording();
    CalCMath(chan, startms, end);
}

} // namespace

void register_analysis_extension()
{
    set_note_math(note_statistics);
    // The online engine's storage step runs the online filters of a channel through this.
    online_fir_step = DoFIR;
    EngineExtension e;
    e.name = "analysis";
    e.statements = statements;
    e.values = values;
    e.strings = [](StringItemTable &t) { t[I_POOLSTR_A] = item_pool_string; };
    // The time-frequency display of DRAW GRAPH reads the designed analysis's bins and noise floor.
    e.queries.timeFreqAnalysis = [](int &bins, double &noiseFloor) {
        const FTFTCNTR *b = ftft_ptr;
        if (!b || !b->squarefl || b->gnbin == 0)
            return false;
        bins = b->gnbin;
        noiseFloor = b->noisefl;
        return true;
    };
    register_extension(e);
}
