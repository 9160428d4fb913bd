#include "analysis/pools.h"

#include "engine/random.h"

#include <cmath>
#include <cstdlib>

namespace {

// The counter variable of a pool, or none when the pool or its variable number lies outside the tables
// (a pool that was never set up names variable 1, as the zeroed tables say).
double *pool_counter(int16_t pool)
{
    if (pool < 0 || pool >= NUM_POOLS)
        return nullptr;
    const int16_t b = poolcount[pool];
    if (b < 0 || b >= NUM_BUFFERS)
        return nullptr;
    return &buffers[b];
}

// The 0-based item a counter value points at, or -1 when the pool has nothing there.
int32_t pool_position(int16_t pool, double k)
{
    if (!(k >= 0) || k >= double(maxpool[pool]))
        return -1;
    return int32_t(k);
}

} // namespace

int32_t SetPool(int16_t pool, int32_t n, int32_t v, int32_t r)
{
    const int64_t c = std::llabs(int64_t(n));
    const int64_t var = std::llabs(int64_t(v));
    if (c > POOL_MAX_ITEMS || var < 1 || var > NUM_BUFFERS || pool < 0 || pool >= NUM_POOLS)
        return -1;
    maxpool[pool] = int16_t(c);
    poolcount[pool] = int16_t(var - 1);
    buffers[var - 1] = 0;
    if (n >= 0)
        return 0;

    int16_t *items = poolitems[pool];
    if (v > 0) {
        myRandom(int16_t(-c));
        for (int64_t i = 0; i < c; ++i)
            items[i] = int16_t(myRandom(0) + 1);
    } else if (r == -1) {
        for (int64_t i = 0; i < c; ++i)
            items[i] = int16_t(i + 1);
    } else if (r < -1) {
        const int64_t cycle = -int64_t(r);
        for (int64_t i = 0; i < c; ++i)
            items[i] = int16_t(i % cycle + 1);
        // Both exchange places are drawn inside the pool: a place one behind the last item would carry a
        // stale item into the pool and lose one of the cycle's.
        for (int64_t k = 0; k < c; ++k) {
            const int32_t a = rand_below(int32_t(c));
            const int32_t b = rand_below(int32_t(c));
            std::swap(items[a], items[b]);
        }
    } else {
        for (int64_t i = 0; i < c; ++i)
            items[i] = int16_t(myRandom(int16_t(r)) + 1);
    }
    return 0;
}

double GetPool(int16_t pool)
{
    double *counter = pool_counter(pool);
    if (!counter)
        return 0.0;
    const int32_t p = pool_position(pool, *counter);
    if (p < 0)
        return 0.0;
    *counter += 1;
    return poolitems[pool][p];
}

QString GetPoolStr()
{
    double *counter = pool_counter(0);
    if (!counter)
        return QString();
    const int32_t p = pool_position(0, *counter);
    if (p < 0)
        return QString();
    const int16_t item = poolitems[0][p];
    if (item < 1 || item > NUM_DTEXT)
        return QString();
    *counter += 1;
    stringsubst = 1;
    weight = dtext[item - 1].weight;
    return dtext[item - 1].text;
}
