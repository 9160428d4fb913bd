/*
 * Checks the numbered item pools: SetPool fills or rewinds a pool and ties it to a counter kept in
 * the global `buffers`, and GetPool returns the item at that counter and advances it. Pools,
 * counters and texts are globals shared with the engine, so the tests set them directly and read
 * them back after a call. A random fill depends on the seed given to mysrand just before it.
 */
#include "engine/TCL_structs.h"
#include "analysis/pools.h"
#include "engine/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace {

class PoolTest : public ::testing::Test {
protected:
    // The reset on both sides keeps pool and counter globals from leaking between tests.
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }

    std::vector<int> items(int pool, int count)
    {
        return std::vector<int>(poolitems[pool], poolitems[pool] + count);
    }
    std::vector<int> draw(int pool, int count)
    {
        std::vector<int> out;
        for (int i = 0; i < count; ++i)
            out.push_back(int(GetPool(int16_t(pool))));
        return out;
    }
    static std::vector<int> sorted(std::vector<int> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(PoolTest, ShuffledFillDrawsEachItemOnceThenZero)
{
    mysrand(42);
    buffers[4] = 77;
    // The negative count fills ten items; counter 5 is one-based, hence buffers[4], whose stale 77
    // must go back to 0.
    ASSERT_EQ(SetPool(1, -10, 5, 0), 0);
    EXPECT_EQ(buffers[4], 0);
    const std::vector<int> first = draw(1, 10);
    EXPECT_EQ(sorted(first), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(buffers[4], 10);
    EXPECT_EQ(GetPool(1), 0);
    EXPECT_EQ(buffers[4], 10);
    // A non-negative count rewinds with the same order; a smaller one limits the pool.
    ASSERT_EQ(SetPool(1, 10, 5, 0), 0);
    EXPECT_EQ(draw(1, 10), first);
    ASSERT_EQ(SetPool(1, 3, 5, 0), 0);
    EXPECT_EQ(draw(1, 4), (std::vector<int>{first[0], first[1], first[2], 0}));
}

TEST_F(PoolTest, OrderedAndRangeFills)
{
    ASSERT_EQ(SetPool(0, -4, -1, -1), 0);
    EXPECT_EQ(items(0, 4), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(poolcount[0], 0);

    mysrand(3);
    // A positive last argument of 9 draws from 1 to 10, repeats allowed, so only the bounds can be
    // checked.
    ASSERT_EQ(SetPool(0, -200, -1, 9), 0);
    for (int v : items(0, 200)) {
        EXPECT_GE(v, 1);
        EXPECT_LE(v, 10);
    }
}

TEST_F(PoolTest, CyclicFillKeepsItsItemsOverManySeeds)
{
    // Before each fill the place behind the pool holds a stale item: an exchange that reached it would
    // bring 99 into the pool and lose one of the cycle's items.
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        for (int c : {1, 2, 6, 7}) {
            poolitems[0][c] = 99;
            mysrand(seed);
            ASSERT_EQ(SetPool(0, -c, -1, -3), 0);
            std::map<int, int> counts;
            for (int v : items(0, c))
                ++counts[v];
            std::map<int, int> expected;
            // For c = 7 the cycle 1 2 3 1 2 3 1 holds three 1s, two 2s and two 3s; the shuffle may
            // change only their order.
            for (int i = 0; i < c; ++i)
                ++expected[i % 3 + 1];
            ASSERT_EQ(counts, expected) << "seed " << seed << " count " << c;
            ASSERT_EQ(poolitems[0][c], 99);
        }
    }
}

TEST_F(PoolTest, CyclicFillShuffles)
{
    mysrand(11);
    ASSERT_EQ(SetPool(0, -30, -1, -3), 0);
    std::vector<int> cycle;
    for (int i = 0; i < 30; ++i)
        cycle.push_back(i % 3 + 1);
    // The counts in the previous test would also match an unshuffled cycle; this comparison would
    // not.
    EXPECT_NE(items(0, 30), cycle);
}

TEST_F(PoolTest, RefusedSetupsChangeNothing)
{
    ASSERT_EQ(SetPool(2, -5, -1, -1), 0);
    // A nonzero counter, so that a refused call that still rewinds it is noticed.
    buffers[0] = 3;
    struct Case {
        int16_t pool;
        int32_t n, v, r;
    } cases[] = {
        {2, -3000, 1, 0}, {2, 2048, 1, 0}, {2, std::numeric_limits<int32_t>::min(), 1, 0},
        {2, -4, 0, -1},   {2, -4, 1001, -1}, {2, -4, -1001, -1},
        {2, -4, std::numeric_limits<int32_t>::min(), -1},
        {4, -4, 1, -1},   {-1, -4, 1, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SetPool(c.pool, c.n, c.v, c.r), -1) << c.n << " " << c.v;
        EXPECT_EQ(maxpool[2], 5);
        EXPECT_EQ(poolcount[2], 0);
        EXPECT_EQ(items(2, 5), (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_EQ(buffers[0], 3);
    }
    // The largest accepted count and counter number; poolcount stores the zero-based index, so
    // 1000 becomes 999.
    EXPECT_EQ(SetPool(2, 2047, -1000, 0), 0);
    EXPECT_EQ(poolcount[2], 999);
}

TEST_F(PoolTest, CounterValuesOutsideThePoolDrawNothing)
{
    ASSERT_EQ(SetPool(3, -4, -8, -1), 0);
    // With four items the valid positions are 0 up to but not including 4; -0.5 must be refused
    // although truncation would make it 0.
    for (double k : {-1.0, -0.5, 4.0, 1e9, std::numeric_limits<double>::quiet_NaN()}) {
        buffers[7] = k;
        EXPECT_EQ(GetPool(3), 0) << k;
    }
    // The fraction is dropped for the lookup, so 2.7 reads index 2, item 3, but survives the
    // increment to 3.7.
    buffers[7] = 2.7;
    EXPECT_EQ(GetPool(3), 3);
    EXPECT_DOUBLE_EQ(buffers[7], 3.7);
    EXPECT_EQ(GetPool(4), 0);
    EXPECT_EQ(GetPool(-1), 0);
}

TEST_F(PoolTest, TextItemsOfPoolOne)
{
    ASSERT_EQ(SetPool(0, 3, 10, 0), 0);
    EXPECT_EQ(GetPoolStr(), QString()); // nothing yet: the items are 0
    EXPECT_EQ(stringsubst, 0);
    poolitems[0][0] = 4;
    poolitems[0][1] = 7;
    poolitems[0][2] = 513;
    // Items are one-based text numbers: item 4 reads dtext[3], and its second field ends up in
    // `weight`.
    dtext[3] = {QStringLiteral("four"), 0.25};
    dtext[6] = {QStringLiteral("seven"), 0.5};
    weight = -1;
    EXPECT_EQ(GetPoolStr(), QStringLiteral("four"));
    EXPECT_EQ(stringsubst, 1);
    EXPECT_EQ(weight, 0.25);
    EXPECT_EQ(GetPoolStr(), QStringLiteral("seven"));
    EXPECT_EQ(weight, 0.5);
    EXPECT_EQ(buffers[9], 2);
    // an item outside 1..512 gives the empty text and stays
    EXPECT_EQ(GetPoolStr(), QString());
    EXPECT_EQ(buffers[9], 2);
    EXPECT_EQ(weight, 0.5);
    // All three places are now used up, so the counter itself, not the item, yields the empty
    // text.
    buffers[9] = 3;
    EXPECT_EQ(GetPoolStr(), QString());
}

} // namespace
