// The running functions of the value FUNC: per call one new value through a moving mean or spread, a
// recursive high-pass, a moving maximum or a moving median, each kept in one of four slots whose state
// lasts for the whole process.
#pragma once

#include <cstdint>

constexpr int NUM_FUNC_SLOTS = 4;
constexpr int MOVAV_SIZE = 1024;

struct MOVAV {
    double buffer[MOVAV_SIZE];
    int32_t index;
    int32_t taps;
    double accu;
    double sum2;
};
struct HPASS {
    double fac;
    double accu;
};
extern MOVAV movavs[NUM_FUNC_SLOTS];
extern HPASS hpass[NUM_FUNC_SLOTS];

// type & 255: 0 mean (par 0) or spread (par != 0), 1 high-pass, 2 maximum of the par newest values,
// 3 median; + 256 initialises slot xnum (1 .. 4) with the window or shift par, filled with input. Returns the
// new output, 0 for an initialisation, another slot or another function.
double DoFunc(int32_t type, double xnum, double input, double par);

// Program-start state of the slots (tests).
void reset_running_functions();
