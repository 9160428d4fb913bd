// The script engine's random numbers: the 15-bit linear congruential generator behind RAND, the urn that
// hands out 0 .. n-1 once each, the multiplicative generator of fades, the array shuffle, and the tables
// of the four item pools (filled and drawn by the analysis routines).
#pragma once

#include "engine/TCL_structs.h"

#include <cstdint>

constexpr int RANDBUFF_SIZE = 2048; // places of the urn
constexpr int RANDLOT_MAX = 2047;   // most values the urn holds
constexpr int NUM_POOLS = 4;
constexpr int POOL_SIZE = 2048;     // items a pool row has room for
constexpr int POOL_MAX_ITEMS = 2047; // most items a pool takes
constexpr int RAND15_MAX = 32767;

// ---- Process-wide generator state (`next` lives with the script state) ----
extern uint32_t randmax;
extern uint16_t randbuff[RANDBUFF_SIZE];
extern uint16_t randlot;
extern int16_t randseed;
extern int32_t first;

// ---- Item pools: items, sizes, and the 0-based number of the numeric variable holding each draw position ----
extern int16_t poolitems[NUM_POOLS][POOL_SIZE];
extern int16_t maxpool[NUM_POOLS];
extern int16_t poolcount[NUM_POOLS];
// 1 once a pool has handed out a text item.
extern uint8_t stringsubst;

// 0 .. 32767: next = next * 1103515245 + 12345, bits 16 to 30 of the new state.
int32_t myrand();
void mysrand(uint32_t seed);
// m != 0 sets the scale and returns 0; m = 0 returns a value 0 .. randmax (randmax itself only when myrand
// gives 32767).
int32_t GetRand(uint16_t m);
// n > 0: a value 0 .. n; n < 0: refills the urn with 0 .. min(-n, 2047) - 1 and returns 0; n = 0: draws one
// value from the urn (0 when it is empty).
int16_t myRandom(int16_t n);
// A uniform value 0 .. count - 1 from myrand (count 1 .. 32768); the exchange places of the pool shuffle.
int32_t rand_below(int32_t count);
// The fade generator: seeds itself once per process from the time base.
uint32_t lrand();

// The shuffle's own 15-bit source (the run start never seeds it, so its sequence runs on across runs).
int32_t shuffle_rand();
void shuffle_srand(uint32_t seed);
// Shuffles numbered array n (1 .. 100) in place with iterations + 1 passes; nothing for another number or
// an undefined array. False when the stop chord ended it between two passes.
bool abshuffle(uint16_t n, uint32_t iterations);

// Puts every generator and pool back to its program-start state (for tests).
void random_reset();
