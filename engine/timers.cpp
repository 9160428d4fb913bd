#include "engine/timers.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/convert.h"
#include "engine/extension.h"
#include "engine/random.h"
#include "engine/system_sounds.h"
#include "engine/timebase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

TIMER timers[NUM_TIMERS];
AUTOVAR autovar[NUM_AUTOVARS];
int16_t autovarcount = 0;

namespace {

int64_t now_us()
{
    return trunc64(GetUs());
}

// A numeric variable by 0-based index; an index outside the table reads 0 and takes no store.
double read_var(double index)
{
    const int32_t i = trunc32(index);
    return i >= 0 && i < NUM_BUFFERS ? buffers[i] : 0.0;
}

double *var_slot(int32_t index)
{
    static double nowhere;
    if (index >= 0 && index < NUM_BUFFERS)
        return &buffers[index];
    nowhere = 0;
    return &nowhere;
}

// The end-of-timer channel value: online channel PARAM3 gets PARAM4 as its external value.
void inject_channel(const TIMER &t)
{
    if (t.PARAM3 != 0)
        engine_queries().setChannelExternalValue(uint16_t(t.PARAM3), t.PARAM4);
}

void play_timer_sound(TCL_EXECUTE &ex, const TIMER &t)
{
    // PARAM1 names a string variable; a number outside 1..100 names no file.
    QString path;
    if (t.PARAM1 >= 1 && t.PARAM1 <= NUM_SBUFFERS)
        path = ex.ConstructPath(sbuffers[t.PARAM1 - 1]);
    engine_queries().playSoundFile(path, t.PARAM2, 100.0);
}

} // namespace

void TCL_EXECUTE::SetTimer(int16_t t, int16_t bnum, double ms, int16_t flag, double p1, double p2, double p3,
                           double p4)
{
    if (t == 0) {
        stop_all_timers();
        return;
    }
    // A time that is no number has no end to count to: the statement's parameter error.
    if (std::isnan(ms)) {
        fail(RT_PARAM_ERROR);
        return;
    }
    int16_t v = std::clamp<int16_t>(bnum, 1, TIMER_MAX_VAR);
    TIMER &r = timers[std::clamp(t - 1, 0, NUM_TIMERS - 1)];
    r.STARTTIME = now_us();
    r.ENDTIME = r.STARTTIME + int64_t(std::clamp(ms * 1000.0, -TIMER_MAX_SPAN_US, TIMER_MAX_SPAN_US));
    if ((flag & TF_CLEAR) || ms == 0.0) {
        buffers[v - 1] = 0.0;
        v = 0;
    }
    r.BNUM = v;
    r.FLAGS = flag;
    r.PARAM1 = trunc16(p1);
    r.PARAM2 = trunc16(p2);
    r.PARAM3 = std::min<int16_t>(trunc16(p3), TIMER_MAX_CHANNEL);
    r.PARAM4 = trunc16(p4);
    HandleTimers();
}

void TCL_EXECUTE::HandleTimers()
{
    for (TIMER &t : timers) {
        if (t.BNUM <= 0 || t.BNUM > TIMER_MAX_VAR)
            continue;
        const int64_t now = now_us();
        const int64_t span = (t.FLAGS & TF_COUNT_UP) ? now - t.STARTTIME : t.ENDTIME - now;
        buffers[t.BNUM - 1] = double(span / ((t.FLAGS & TF_SECONDS) ? 1000000 : 1000));
        if (now < t.ENDTIME)
            continue;
        if (t.FLAGS & TF_SOUND) {
            inject_channel(t);
            play_timer_sound(*this, t);
        }
        bool pulse_started = false;
        for (const int16_t kind : {TF_BITBANG, TF_HANDSHAKE}) {
            if (!(t.FLAGS & kind))
                continue;
            auto set_lines = [kind](int32_t value) {
                if (kind == TF_BITBANG)
                    engine_queries().bitbang(uint16_t(value));
                else
                    engine_queries().shand2(value);
            };
            if (t.PARAM2 != 0) {
                // The delay has run out: the outputs go to PARAM1 for PARAM2 milliseconds.
                t.STARTTIME = now;
                t.ENDTIME = now + int64_t(t.PARAM2) * 1000;
                t.PARAM2 = 0;
                set_lines(t.PARAM1);
                inject_channel(t);
                pulse_started = true;
                break;
            }
            set_lines(0);
        }
        if (pulse_started)
            continue;
        buffers[t.BNUM - 1] = 0.0;
        t.BNUM = 0;
    }
}

int16_t TCL_EXECUTE::SetAutoVar(int16_t n, int16_t bnum, double inc, double min, double max, int32_t time,
                                int16_t flag, double gravity, int16_t sid1, int16_t sid2)
{
    // The target must be a numeric variable: a number outside 1..1000 would store outside the table.
    if (n < 1 || n > NUM_AUTOVARS || bnum < 1 || bnum > NUM_BUFFERS)
        return -1;
    autovarcount = std::max(autovarcount, n);
    AUTOVAR &a = autovar[n - 1];
    a.BNUM = int16_t(bnum - 1);
    a.INC = a.ORGINC = inc;
    a.MIN = min;
    buffers[a.BNUM] = min;
    a.MAX = max;
    a.FLAG = flag;
    a.SID1 = sid1;
    a.SID2 = sid2;
    a.REFTIM = now_us();
    a.GRAVITY = gravity;
    if (flag & AV_KEY) {
        a.TIME = AV_KEY_MARK;
        a.TKEY = int16_t(time);
    } else {
        // In 64 bits: periods beyond 2,147,483 ms keep their length instead of wrapping.
        a.TIME = int64_t(time) * 1000;
    }
    return 0;
}

void TCL_EXECUTE::HandleAutoVar()
{
    const int64_t now = now_us();
    double r = 0.0; // the computed mode keeps its last result from record to record
    for (int i = 0; i < autovarcount && i < NUM_AUTOVARS; ++i) {
        AUTOVAR &a = autovar[i];
        if (a.TIME == 0 || (a.FLAG & AV_KEY))
            continue;
        if (std::llabs(now - a.REFTIM) <= a.TIME)
            continue;
        // One period per pass: a late pass catches up step by step. A negative period (a negative or NaN
        // time) steps at every pass, as it always did; its reference stays at the present instead of
        // running off toward the 64-bit limit by the period at every pass.
        a.REFTIM = a.TIME > 0 ? a.REFTIM + a.TIME : now;
        a.FLAG |= AV_STEPPED;
        double &b = *var_slot(a.BNUM);

        if (a.FLAG & AV_COMPUTED) {
            const double x = read_var(a.MIN), y = read_var(a.MAX);
            switch (trunc16(a.INC)) {
            case 1: r = x + y; break;
            case 2: r = x - y; break;
            case 3: r = x * y; break;
            case 4: r = y <= 0 ? 0.0 : x / y; break;
            default: break;
            }
            const double z = read_var(a.SID2);
            switch (a.SID1) {
            case 1: r += z; break;
            case 2: r -= z; break;
            case 3: r *= z; break;
            case 4: r /= z; break;
            default: break;
            }
            b = r;
            continue;
        }

        const double x = b + a.INC;
        b = x;
        if (a.FLAG & AV_FREE)
            continue;
        if (a.INC >= 0 && x > a.MAX) {
            b = a.MAX;
            if (a.FLAG & AV_RANDOM)
                a.INC = std::fabs(a.ORGINC) + myRandom(trunc16(a.GRAVITY));
            if (a.FLAG & AV_STOP_MAX) {
                a.TIME = 0;
                continue;
            }
            if (a.FLAG & AV_WRAP)
                b = a.MIN;
            else
                a.INC = -a.INC;
            if (a.SID1 != 0)
                play_system_sound(a.SID1);
        }
        if (a.INC < 0 && x < a.MIN) {
            b = a.MIN;
            if (a.FLAG & AV_RANDOM)
                a.INC = -(std::fabs(a.ORGINC) + myRandom(trunc16(a.GRAVITY)));
            if (a.FLAG & AV_STOP_MIN) {
                a.TIME = 0;
                continue;
            }
            if (a.FLAG & AV_WRAP)
                b = a.MAX;
            else
                a.INC = -a.INC;
            if (a.SID2 != 0)
                play_system_sound(a.SID2);
        }
        if (a.FLAG & AV_ACCEL) {
            a.INC += a.GRAVITY;
            if (b > std::fabs(a.INC) + a.MAX) {
                b = a.MAX - 1.0;
                a.TIME = 0;
                continue;
            }
        }
        if (a.FLAG & AV_SLOW) {
            if (b > a.MAX) {
                b = a.MAX - 1.0;
                a.TIME = 0;
            } else if (a.INC < 0) {
                a.INC += a.GRAVITY;
            } else {
                a.INC -= a.GRAVITY;
            }
        }
    }
}

// autovarcount only grows between two clearings, so the entries at and beyond it are still clear: a
// run's start clears the ones below it and leaves the table's untouched pages alone.
void TCL_EXECUTE::ResetAuto()
{
    for (int i = 0; i < autovarcount && i < NUM_AUTOVARS; ++i)
        autovar[i].TIME = 0;
    if (autovarcount)
        autovarcount = 0;
}

int16_t TCL_EXECUTE::GetAuto(int16_t n)
{
    if (n < 0 || n >= NUM_AUTOVARS)
        return 0;
    const int16_t stepped = (autovar[n].FLAG & AV_STEPPED) ? 1 : 0;
    autovar[n].FLAG = int16_t(autovar[n].FLAG & ~AV_STEPPED);
    return stepped;
}

bool autovar_key(int code)
{
    const int64_t options = trunc64(glob_options);
    if (options & 1)
        return false;
    // Bit 1 keeps the left and right arrows from the variables.
    if ((options & 2) && (code == LEFT_ARROW_KEY || code == RIGHT_ARROW_KEY))
        return false;
    for (int i = 0; i < NUM_AUTOVARS; ++i) {
        AUTOVAR &a = autovar[i];
        if (a.TIME == 0 || !(a.FLAG & AV_KEY))
            continue;
        // The record keeps the increasing key in 16 bits: a character code above 32767 (an arrow's) is
        // held as a negative number.
        if (code == uint16_t(a.TKEY)) {
            *var_slot(a.BNUM) += a.INC;
            return true;
        }
        if (code == trunc32(a.GRAVITY)) {
            *var_slot(a.BNUM) -= a.INC;
            return true;
        }
    }
    return false;
}

void stop_all_timers()
{
    for (TIMER &t : timers)
        t.BNUM = 0;
}

void timers_reset()
{
    for (TIMER &t : timers)
        t = TIMER{};
    for (AUTOVAR &a : autovar)
        a = AUTOVAR{};
    autovarcount = 0;
}
