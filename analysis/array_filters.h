// Whole-array operations of the script statements: a recursive high-pass, a moving-average low-pass,
// absolute values, a histogram, the moving trend and the moving and whole-array correlations. Array
// numbers are 1-based; each returns 0 or a negative code and changes nothing when it refuses.
#pragma once

#include <cstdint>

// AHP: every element minus its exponential running mean of weight 2^-val (val 0 .. 30; -3 otherwise).
// -1 array number outside 1 .. 100, -2 empty array.
int32_t DoAHP(int32_t anum, int32_t val);
// ALP: every element becomes the mean of the val latest inputs (inputs before the first count as 0).
// -1, -2 as above, -3 val outside 2 .. 2048, -4 no memory.
int32_t DoALP(int32_t anum, int32_t val);
// AABS: every element becomes its absolute value. -1, -2 as above.
int32_t DoAABS(int32_t anum);
// AHIST: counts the source's values into the bins of danum between the bounds held by numeric variables
// minb and maxb; with the upper bound variable at 0 both bounds are taken from the source and written
// back. Values below the range count in the first bin, at or above it in the last; NaN values in none.
// -1 for an array number outside 1 .. 100, an empty array or a variable number outside 1 .. 1000.
int32_t CalcHist(int32_t sanum, int32_t danum, int32_t minb, int32_t maxb);
// AMT: danum becomes as long as the source; element i + len holds 100 times the correlation of the window
// sanum[i .. i + len - 1] with 10, 20, ..., 10 len. -1 for an array number outside 1 .. 100, an empty
// source, a window below 1 or no memory.
int32_t DoAMT(int32_t sanum, int32_t danum, int32_t len);
// AMC: the moving correlation of two equal-sized arrays over windows of len, or, when len equals their size,
// eight summary values (correlation, means, standard deviations, trends). -1 for an array number outside
// 1 .. 100, an empty or unequal source, a window below 1 or no memory.
int32_t DoAMC(int32_t anum1, int32_t anum2, int32_t danum, int32_t len);
