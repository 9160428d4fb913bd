// The running statistics slots: script slots 1 .. 40 (entries 40 .. 79 of chandata) that scripts feed with
// single values or whole arrays, the getters that read them and the online channels' slots (entries
// 0 .. 39), and the statistics a note of a recorded channel shows.
#pragma once

#include "analysis/recorder_link.h"

#include <cstdint>

// Clears one entry: n 1 .. 40 entry n - 1 (above 40: 39), 0 entry 40, -1 .. -40 entry 39 - n (below -40: 79).
void ResetStats1(int16_t num);
// num 0 .. 40: adds the value x to entry num + 39. num -1 .. -40: x names an array (|x| truncated) whose
// elements are added to entry 39 - num, which is cleared first when x > 0; the median of that array is
// kept. Values that are not normal numbers count as 0. Other slot numbers change nothing.
void addstat(int16_t num, double x);

// n > 0: online channel n (integer sums, scaled by the channel's SCALE except TND); n < 0: script slot -n.
// 0 for numbers outside the tables and for counts that give no value.
double GetAvg(int16_t n, const CHN_STATS &s);
double GetStd(int16_t n, const CHN_STATS &s);
double GetTnd(int16_t n, const CHN_STATS &s);
double GetInt(int16_t n, const CHN_STATS &s);
double GetMed(int16_t n, const CHN_STATS &s);
// Counted extremes of online channel n (0 taken as 1, above numchans as numchans); 0 for n < 0 or without
// online channels.
double GetCMAX(int16_t n, const CHN_STATS &s);
double GetCMIN(int16_t n, const CHN_STATS &s);

// Statistics between startms and the note's time on the note's channel, written into the note's text as
// the one or two three-letter codes at its start ask. Script array 100 receives the samples and script
// slot 1 their statistics.
void CalCMath(int16_t chan, uint32_t startms, ENOTES *np);
