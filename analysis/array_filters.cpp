/*
 * Filters, rectifies, bins and correlates script arrays of doubles; each routine answers 0 or a
 * negative code, and the statement handler turns any of those codes into the same array error. The
 * high-pass, the moving average and the absolute value overwrite their array in place once
 * single_array has accepted it. The correlations build their result in a NewArray and commit it
 * after the last read of the sources, so a refusal leaves the destination as it was. The histogram
 * counts straight into its destination, whose size sets the number of bins.
 */
#include "analysis/array_filters.h"

#include "analysis/script_arrays.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int AHP_MAX_SHIFT = 30;
constexpr int ALP_MAX_LENGTH = 2048;

// The check that every single-array operation starts with.
int32_t single_array(int32_t anum, ABUFF *&a)
{
    a = script_array(anum);
    if (!a)
        return -1;
    if (a->SIZE == 0 || !a->ADRESS)
        return -2;
    return 0;
}

bool variable_number(int32_t v)
{
    return v >= 1 && v <= NUM_BUFFERS;
}

// Sums of one window of x and y.
struct PairSums {
    // add() does not count the pairs, so the caller sets n to their number before asking for r().
    double n = 0, x = 0, y = 0, xx = 0, yy = 0, xy = 0;
    void add(double a, double b)
    {
        x += a;
        y += b;
        xx += a * a;
        yy += b * b;
        xy += a * b;
    }
    // The correlation coefficient, 0 when its denominator is not positive.
    double r() const
    {
        const double den = std::sqrt(n * xx - x * x) * std::sqrt(n * yy - y * y);
        // A radicand that rounding pushes below 0 makes den NaN, which fails this comparison too,
        // so the answer is 0 and not NaN.
        return den > 0 ? (n * xy - x * y) / den : 0.0;
    }
};

// 100 r of every window of len values: x from a, y from b (or the sequence 10, 20, ... when b is none),
// into d[i + len] for every start i from 0 to size - len - 1.
void moving_correlation(const double *a, const double *b, uint32_t size, uint32_t len, double *d)
{
    // The result at position p covers the len values before p, not p itself: size 5 and len 3 give
    // d[3] from values 0 to 2 and d[4] from values 1 to 3. The first len elements are not written
    // here, and with len >= size none is. The 64-bit index keeps i + len from wrapping.
    for (uint64_t i = 0; i + len < size; ++i) {
        PairSums s;
        s.n = len;
        for (uint32_t j = 0; j < len; ++j)
            s.add(a[i + j], b ? b[i + j] : 10.0 * (j + 1));
        d[i + len] = 100 * s.r();
    }
}

// Sample standard deviation (divisor n - 1) from the sum and the sum of squares; 0 for fewer than
// two values.
double spread(double sum, double sum2, double n)
{
    if (!(n > 1))
        return 0;
    const double mean = sum / n;
    const double v = (sum2 - n * mean * mean) / (n - 1);
    // A constant series leaves a rounding residue that may be just below 0.
    return v > 0 ? std::sqrt(v) : 0.0;
}

} // namespace

int32_t DoAHP(int32_t anum, int32_t val)
{
    ABUFF *a = nullptr;
    if (const int32_t e = single_array(anum, a))
        return e;
    if (val < 0 || val > AHP_MAX_SHIFT)
        return -3;
    const double k = double(int64_t(1) << val);
    double acc = 0;
    for (uint32_t i = 0; i < a->SIZE; ++i) {
        const double x = a->ADRESS[i];
        // acc / k is an exponentially weighted mean that starts from 0. With val 1 (k = 2) a
        // constant input of 8 gives acc 8, 12, 14 and outputs 4, 2, 1.
        acc = acc * (k - 1) / k + x;
        a->ADRESS[i] = x - acc / k;
    }
    return 0;
}

int32_t DoALP(int32_t anum, int32_t val)
{
    ABUFF *a = nullptr;
    if (const int32_t e = single_array(anum, a))
        return e;
    if (val < 2 || val > ALP_MAX_LENGTH)
        return -3;
    std::vector<double> ring;
    try {
        // The ring keeps the last val inputs, because the array itself already holds outputs at
        // those places. It is allocated before the first write, so a failure leaves the array
        // unchanged.
        ring.assign(size_t(val), 0.0);
    } catch (const std::bad_alloc &) {
        return -4;
    }
    double sum = 0;
    uint32_t at = 0;
    for (uint32_t i = 0; i < a->SIZE; ++i) {
        const double x = a->ADRESS[i];
        sum += x - ring[at];
        ring[at] = x;
        if (++at == uint32_t(val))
            at = 0;
        // The divisor is val from the start while the ring still holds zeros, so the output ramps
        // up: val 4 on a constant 8 gives 2, 4, 6, 8.
        a->ADRESS[i] = sum / val;
    }
    return 0;
}

int32_t DoAABS(int32_t anum)
{
    ABUFF *a = nullptr;
    if (const int32_t e = single_array(anum, a))
        return e;
    for (uint32_t i = 0; i < a->SIZE; ++i)
        a->ADRESS[i] = std::fabs(a->ADRESS[i]);
    return 0;
}

int32_t CalcHist(int32_t sanum, int32_t danum, int32_t minb, int32_t maxb)
{
    const ABUFF *s = filled_array(sanum);
    ABUFF *d = filled_array(danum);
    if (!s || !d || !variable_number(minb) || !variable_number(maxb))
        return -1;
    double &lower = buffers[minb - 1];
    double &upper = buffers[maxb - 1];
    // An upper bound of 0 asks for automatic bounds. They are stored in the script's own
    // variables, so a later call with the same variables reuses them unless the upper one is 0
    // again.
    if (upper == 0) {
        // The bounds start from the first number of the source, not from fixed marks that larger values
        // could never pass.
        bool any = false;
        double lo = 0, hi = 0;
        for (uint32_t i = 0; i < s->SIZE; ++i) {
            const double x = s->ADRESS[i];
            if (std::isnan(x))
                continue;
            if (!any || x < lo)
                lo = x;
            if (!any || x > hi)
                hi = x;
            any = true;
        }
        lower = lo;
        upper = hi;
    }
    const double lo = lower, hi = upper;
    const uint32_t bins = d->SIZE;
    std::fill_n(d->ADRESS, bins, 0.0);
    for (uint32_t i = 0; i < s->SIZE; ++i) {
        const double x = s->ADRESS[i];
        uint32_t bin;
        // Values outside the bounds are counted in the end bins, not dropped.
        if (x < lo)
            bin = 0;
        else if (x >= hi)
            bin = bins - 1; // equal bounds land here too: no division by a zero range
        else if (x > lo || x == lo) {
            // With bounds 0 and 10 and 5 bins, 7 gives floor(3.5), bin 3. The check on the next
            // line keeps a quotient rounded up to bins, or a NaN one, inside the array.
            const double b = std::floor(bins * (x - lo) / (hi - lo));
            bin = b < bins ? uint32_t(b) : bins - 1;
        } else {
            continue; // NaN belongs to no bin
        }
        d->ADRESS[bin] += 1;
    }
    return 0;
}

int32_t DoAMT(int32_t sanum, int32_t danum, int32_t len)
{
    const ABUFF *s = filled_array(sanum);
    ABUFF *d = script_array(danum);
    if (!s || !d || len < 1)
        return -1;
    NewArray out(s->SIZE);
    if (!out.ok())
        return -1;
    // Correlation ignores scale, so the ramp 10, 20, ... measures trend: a window rising in a
    // straight line gives 100, a falling one -100.
    moving_correlation(s->ADRESS, nullptr, s->SIZE, uint32_t(len), out.data());
    out.commit(*d);
    return 0;
}

int32_t DoAMC(int32_t anum1, int32_t anum2, int32_t danum, int32_t len)
{
    const ABUFF *a1 = filled_array(anum1);
    const ABUFF *a2 = filled_array(anum2);
    ABUFF *d = script_array(danum);
    if (!a1 || !a2 || !d || a1->SIZE != a2->SIZE || len < 1)
        return -1;
    const uint32_t size = a1->SIZE;
    // A window as long as the arrays would leave the moving form without any result, so that
    // length selects the eight-number summary instead.
    if (uint32_t(len) != size) {
        NewArray out(size);
        if (!out.ok())
            return -1;
        moving_correlation(a1->ADRESS, a2->ADRESS, size, uint32_t(len), out.data());
        out.commit(*d);
        return 0;
    }
    constexpr uint32_t SUMMARY = 8;
    NewArray out(SUMMARY);
    if (!out.ok())
        return -1;
    PairSums xy, xt, yt;
    xy.n = xt.n = yt.n = len;
    for (uint32_t i = 0; i < size; ++i) {
        const double x = a1->ADRESS[i], y = a2->ADRESS[i], t = i + 1;
        xy.add(x, y);
        xt.add(x, t);
        yt.add(y, t);
    }
    const double n = size;
    // The order is fixed: 100 r of x and y, both means, both standard deviations, then 100 r of x
    // and of y against the sample number 1 .. size, and a 0.
    out[0] = 100 * xy.r();
    out[1] = xy.x / n;
    out[2] = xy.y / n;
    out[3] = spread(xy.x, xy.xx, n);
    out[4] = spread(xy.y, xy.yy, n);
    out[5] = 100 * xt.r();
    out[6] = 100 * yt.r();
    out[7] = 0;
    out.commit(*d);
    return 0;
}
