// The four item pools: shuffled or ordered lists of item numbers handed out one by one, with a numeric
// script variable counting the draws (so a script can read, rewind or skip a pool by assigning it).
#pragma once

#include <QString>

#include <cstdint>

// Fills and resets pool `pool` (0 .. 3): -1 when |n| exceeds 2047, when v names no numeric variable (|v|
// outside 1 .. 1000) or the pool index is outside 0 .. 3, and then nothing changes; otherwise 0.
int32_t SetPool(int16_t pool, int32_t n, int32_t v, int32_t r);
// The next item of pool `pool`, or 0 when it is used up (or the pool index is outside 0 .. 3).
double GetPool(int16_t pool);
// The next text item of pool 1: the text of dtext[item - 1], with `weight` set to the item's weight and
// `stringsubst` to 1. Empty (nothing advanced) when the pool is used up or the item lies outside 1 .. 512.
QString GetPoolStr();
