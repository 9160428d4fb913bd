/*
 * Keeps several generators with separate state. myrand advances next, and GetRand, myRandom and
 * rand_below draw from it, so a call to one shifts what the others return. GetRand takes two
 * calls, one to store the scale in randmax and one to draw with it.
 */
#include "engine/random.h"

#include "engine/convert.h"
#include "engine/timebase.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstring>
#include <utility>

uint32_t randmax = 0;
uint16_t randbuff[RANDBUFF_SIZE];
uint16_t randlot = 0;
int16_t randseed = 1;
int32_t first = 1;

int16_t poolitems[NUM_POOLS][POOL_SIZE];
int16_t maxpool[NUM_POOLS];
int16_t poolcount[NUM_POOLS];
uint8_t stringsubst = 0;

namespace {
uint32_t shuffle_state = 1;
}

int32_t myrand()
{
    next = next * 1103515245u + 12345u;
    return int32_t((next >> 16) & 0x7FFF);
}

void mysrand(uint32_t seed)
{
    next = seed;
}

int32_t GetRand(uint16_t m)
{
    if (m != 0) {
        randmax = m;
        return 0;
    }
    return trunc32(double(myrand()) * double(randmax) / double(RAND15_MAX));
}

int16_t myRandom(int16_t n)
{
    if (n > 0) {
        GetRand(uint16_t(n));
        return int16_t(GetRand(0));
    }
    if (n < 0) {
        randlot = uint16_t(std::min(-int32_t(n), RANDLOT_MAX));
        for (uint16_t i = 0; i < randlot; ++i)
            randbuff[i] = i;
        return 0;
    }
    if (randlot == 0)
        return 0;
    GetRand(randlot);
    int32_t i = GetRand(0);
    // With randlot 5, a myrand result of 32767 scales to 5, one past the last filled place, and is
    // pulled back to 4.
    if (i >= randlot)
        i = randlot - 1;
    const uint16_t v = randbuff[i];
    std::memmove(&randbuff[i], &randbuff[i + 1], size_t(randlot - i - 1) * sizeof randbuff[0]);
    --randlot;
    return int16_t(v);
}

int32_t rand_below(int32_t count)
{
    // Dividing by 32768 keeps the result below count: for count 10 the largest draw gives 327670 /
    // 32768 = 9.
    return int32_t(int64_t(myrand()) * count / (RAND15_MAX + 1));
}

uint32_t lrand()
{
    if (first) {
        randseed = int16_t(uint16_t(uint64_t(trunc64(platform::clockUs()))));
        first = 0;
    }
    const int32_t x = randseed;
    // For a 16-bit seed the quotient term is 0 and the product stays inside 32 bits.
    int32_t t = 16807 * (x % 127773) - 2836 * (x / 127773);
    // A zero seed gives t = 0, which becomes 2147483647; its low 16 bits are stored as -1, so the
    // generator does not stick at zero.
    if (t <= 0)
        t += 2147483647;
    randseed = int16_t(uint16_t(uint32_t(t)));
    return uint32_t(t);
}

int32_t shuffle_rand()
{
    // A 32-bit mix of a Weyl sequence: uniform in its low 15 bits, independent of myrand, so shuffling an
    // array does not disturb a seeded RAND sequence.
    shuffle_state += 0x9E3779B9u;
    uint32_t z = shuffle_state;
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    z ^= z >> 16;
    return int32_t(z & 0x7FFF);
}

void shuffle_srand(uint32_t seed)
{
    shuffle_state = seed;
}

bool abshuffle(uint16_t n, uint32_t iterations)
{
    if (n < 1 || n > NUM_ABUFFERS)
        return true;
    ABUFF &a = abuffers[n - 1];
    if (a.SIZE == 0 || !a.ADRESS)
        return true;
    double *e = a.ADRESS;
    const uint32_t size = a.SIZE;
    // Up to 2^32 passes: the stop chord is asked between them.
    StopChordPoll stop;
    for (uint32_t pass = iterations + 1; pass != 0; --pass) {
        if (stop.after(size))
            return false;
        for (uint32_t i = 0; i < size; ++i) {
            const uint32_t r = uint32_t(shuffle_rand());
            // With 10 elements left the divisor is 3277, so r = 32767 gives 9 and j stays inside
            // the array. With more than 32767 left the divisor is 1 and j lies at most 32767
            // places ahead.
            const uint32_t j = i + r / (uint32_t(RAND15_MAX) / (size - i) + 1);
            std::swap(e[i], e[j]);
        }
    }
    return true;
}

void random_reset()
{
    next = 1;
    randmax = 0;
    std::memset(randbuff, 0, sizeof randbuff);
    randlot = 0;
    randseed = 1;
    // Makes the next lrand seed itself from the clock again, replacing the 1 set above.
    first = 1;
    shuffle_state = 1;
    std::memset(poolitems, 0, sizeof poolitems);
    std::memset(maxpool, 0, sizeof maxpool);
    std::memset(poolcount, 0, sizeof poolcount);
    stringsubst = 0;
}
