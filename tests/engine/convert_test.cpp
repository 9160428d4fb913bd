/*
 * Runs one table of doubles through trunc32 and trunc16, so each input, fractional, out of range
 * or not finite, pins the result at both widths.
 */
#include "engine/convert.h"

#include <gtest/gtest.h>

#include <limits>

TEST(DoubleToInteger, TruncatesTowardZeroAndMapsNaNAndOverflowToMinimum)
{
    struct Case {
        double in;
        int32_t out32;
        // Out of range is not wrapped: -32769.0 gives INT16_MIN, where keeping the low 16 bits
        // would give 32767.
        int16_t out16;
    } cases[] = {
        {1.9, 1, 1},
        {-1.9, -1, -1},
        {32767.5, 32767, 32767},
        {32768.0, 32768, INT16_MIN},
        {-32769.0, -32769, INT16_MIN},
        {2147483647.9, 2147483647, INT16_MIN},
        {2147483648.0, INT32_MIN, INT16_MIN},
        {std::numeric_limits<double>::quiet_NaN(), INT32_MIN, INT16_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MIN, INT16_MIN},
        {-std::numeric_limits<double>::infinity(), INT32_MIN, INT16_MIN},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(trunc32(c.in), c.out32) << c.in;
        EXPECT_EQ(trunc16(c.in), c.out16) << c.in;
    }
}
