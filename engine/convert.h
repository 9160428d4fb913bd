// The one family of double-to-integer conversions: truncation toward zero; NaN or a value outside the
// target's range gives the most negative value of the target width. Nothing is rounded.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

template <typename Int>
constexpr Int trunc_to(double v)
{
    static_assert(std::numeric_limits<Int>::is_integer);
    constexpr Int lo = std::numeric_limits<Int>::min();
    constexpr Int hi = std::numeric_limits<Int>::max();
    if (!(v == v))
        return std::numeric_limits<Int>::is_signed ? lo : Int(0);
    // Compare in double: lo and hi + 1 are exact powers of two.
    constexpr double lo_d = double(lo);
    constexpr double hi_p1 = std::numeric_limits<Int>::is_signed ? -double(lo) : double(hi) + 1.0;
    if (v <= lo_d - 1.0 || v >= hi_p1)
        return std::numeric_limits<Int>::is_signed ? lo : Int(0);
    return Int(v);
}

inline int16_t trunc16(double v) { return trunc_to<int16_t>(v); }
inline int32_t trunc32(double v) { return trunc_to<int32_t>(v); }
inline int64_t trunc64(double v) { return trunc_to<int64_t>(v); }
// Unsigned 16-bit targets take the signed value's low bits, as the classic conversion through a signed
// integer did (-1 becomes 65535); out-of-range values become the signed minimum's bits (0x8000).
inline uint16_t trunc_u16(double v) { return uint16_t(trunc_to<int32_t>(v)); }
inline uint32_t trunc_u32(double v) { return uint32_t(trunc_to<int64_t>(v)); }
