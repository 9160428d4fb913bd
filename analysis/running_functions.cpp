#include "analysis/running_functions.h"

#include "engine/convert.h"

#include <algorithm>
#include <cmath>

MOVAV movavs[NUM_FUNC_SLOTS];
HPASS hpass[NUM_FUNC_SLOTS];

namespace {

constexpr int32_t MEDIAN_MAX_TAPS = MOVAV_SIZE / 2; // the sorted copy lies in the upper half
constexpr int HPASS_MAX_SHIFT = 30;
constexpr double NO_MAXIMUM = -999999999;

enum Function { MEAN = 0, HIGHPASS = 1, MAXIMUM = 2, MEDIAN = 3 };
constexpr int32_t INIT = 256;

// A window length as a slot keeps it: truncated, 0 .. limit (a window below 1 value gives no output).
int32_t window_length(double p, int32_t limit)
{
    return std::clamp(trunc32(p), int32_t(0), limit);
}

void fill_window(MOVAV &m, double p, int32_t limit, double input)
{
    m.taps = window_length(p, limit);
    m.index = 0;
    std::fill_n(m.buffer, m.taps, input);
}

// Puts x into the ring, keeping the running sums of the window; the value it replaced is gone.
void push(MOVAV &m, double x)
{
    const double old = m.buffer[m.index];
    m.accu += x - old;
    m.sum2 += x * x - old * old;
    m.buffer[m.index] = x;
    if (++m.index >= m.taps)
        m.index = 0;
}

double initialise(int fn, int s, double input, double par)
{
    MOVAV &m = movavs[s];
    switch (fn) {
    case MEAN:
        fill_window(m, par, MOVAV_SIZE, input);
        m.accu = m.taps * input;
        m.sum2 = m.taps * (input * input);
        break;
    case HIGHPASS:
        hpass[s].accu = 0;
        hpass[s].fac = double(int64_t(1) << std::clamp(trunc32(par), 0, HPASS_MAX_SHIFT));
        break;
    case MAXIMUM:
        fill_window(m, par, MOVAV_SIZE, input);
        m.accu = 0;
        break;
    case MEDIAN:
        fill_window(m, par, MEDIAN_MAX_TAPS, input);
        break;
    default:
        break;
    }
    return 0;
}

double step(int fn, int s, double x, double par)
{
    if (fn == HIGHPASS) {
        HPASS &h = hpass[s];
        h.accu = h.accu * (h.fac - 1) / h.fac + x;
        return x - h.accu / h.fac;
    }
    MOVAV &m = movavs[s];
    if (m.taps < 1 || m.taps > MOVAV_SIZE)
        return 0;
    switch (fn) {
    case MEAN: {
        push(m, x);
        if (par == 0)
            return m.accu / m.taps;
        const double v = m.taps * m.sum2 - m.accu * m.accu;
        return v > 0 ? std::sqrt(v) : 0.0; // a constant window leaves a residue that may be below 0
    }
    case MAXIMUM: {
        const int32_t newest = m.index;
        push(m, x);
        const int32_t count = par == 0 || par > m.taps ? m.taps : trunc32(par);
        if (count <= 0)
            return NO_MAXIMUM;
        // The search starts from the value just written, so values below the old start mark count too.
        double best = m.buffer[newest];
        for (int32_t k = 1, i = newest; k < count; ++k) {
            i = i == 0 ? m.taps - 1 : i - 1;
            best = std::max(best, m.buffer[i]);
        }
        return best;
    }
    case MEDIAN: {
        if (m.taps > MEDIAN_MAX_TAPS)
            return 0; // a window the mean left behind would overlap the sorted copy
        push(m, x);
        double *copy = m.buffer + (MOVAV_SIZE - m.taps);
        std::copy_n(m.buffer, m.taps, copy);
        // NaN goes behind every number: a comparison false both ways would break the sort's ordering.
        std::sort(copy, copy + m.taps, [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
        return copy[m.taps / 2];
    }
    default:
        return 0;
    }
}

} // namespace

double DoFunc(int32_t type, double xnum, double input, double par)
{
    const int32_t s = trunc32(xnum);
    if (s < 1 || s > NUM_FUNC_SLOTS)
        return 0;
    const int fn = type & 0xFF;
    if (fn > MEDIAN)
        return 0;
    if (type & INIT)
        return initialise(fn, s - 1, input, par);
    return step(fn, s - 1, input, par);
}

void reset_running_functions()
{
    for (MOVAV &m : movavs)
        m = MOVAV{};
    for (HPASS &h : hpass)
        h = HPASS{};
}
