// The small converters of the recorder layer: a text file of numbers into a script array, and the 15-bit
// fraction in which recording headers keep a scale factor.
#include "recorder/files/converters.h"

#include "engine/TCL_structs.h"
#include "engine/array_io.h"

#include <cmath>

namespace ZDUtils {

int LoadArray(const QString &path, int32_t array)
{
    if (array < 1 || array > NUM_ABUFFERS)
        return -1;
    return ::LoadArray(path, abuffers[array - 1]);
}

} // namespace ZDUtils

int dtofrac(double x, int16_t &mult, int16_t &div)
{
    constexpr double LIMIT = 32767.0;
    const double ax = std::fabs(x);
    if (!(ax > 0) || ax > LIMIT)
        return -1;
    int32_t p, q;
    if (ax > 1) {
        p = 32767;
        q = int32_t(LIMIT / ax);
    } else {
        q = 32767;
        p = int32_t(LIMIT * ax);
    }
    // A scale below 1/32767 keeps no digit at all: the multiplier 0 over 32767.
    while (double(p) / q > ax)
        ++q;
    mult = int16_t(x < 0 ? -p : p);
    div = int16_t(q);
    return 0;
}
