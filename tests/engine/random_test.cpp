/*
 * Pins the engine's random sources: the seeded generator and its scaled draws, the urn that deals
 * values without repeats, the separate fade generator and the array shuffle built for script
 * arrays. The generators keep their state in globals, so the fixture resets the engine around each
 * test, and tests that need a known sequence seed it first. The shuffle tests add helpers that
 * fill and read arrays by their 1-based number.
 */
#include "engine/TCL_structs.h"
#include "engine/arrays.h"
#include "engine/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

class RandomTest : public ::testing::Test {
protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
};

// These are the values of the C standard's sample generator: 1 * 1103515245 + 12345 = 1103527590,
// and divided by 65536 that gives 16838.
TEST_F(RandomTest, LinearCongruentialSequenceFromSeedOne)
{
    mysrand(1);
    EXPECT_EQ(myrand(), 16838);
    EXPECT_EQ(myrand(), 5758);
    EXPECT_EQ(myrand(), 10113);
}

// A positive argument stores the scale and returns 0; an argument of 0 draws with the stored
// scale. Of 60000 draws each value below 6 should get about 10000, while 6 needs one value out of
// 32768, so about 2 hits are expected.
TEST_F(RandomTest, GetRandScalesToZeroThroughMax)
{
    EXPECT_EQ(GetRand(6), 0); // sets the scale
    std::array<int, 7> counts{};
    mysrand(12345);
    for (int i = 0; i < 60000; ++i) {
        const int32_t v = GetRand(0);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 6);
        ++counts[v];
    }
    // 0..5 about equally often; 6 only for the single top value of myrand.
    for (int v = 0; v < 6; ++v)
        EXPECT_NEAR(counts[v], 10000, 600) << v;
    EXPECT_LT(counts[6], 20);
}

// A negative argument fills the urn with that many values from 0 and returns 0; each call with 0
// then takes one out. An empty urn also returns 0, so only randlot tells that apart from a drawn
// 0.
TEST_F(RandomTest, UrnHandsOutEachValueOnceThenZero)
{
    for (uint32_t seed : {1u, 7u, 99u, 123456u}) {
        mysrand(seed);
        EXPECT_EQ(myRandom(-5), 0);
        std::vector<int> drawn;
        for (int i = 0; i < 5; ++i)
            drawn.push_back(myRandom(0));
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, (std::vector<int>{0, 1, 2, 3, 4})) << seed;
        EXPECT_EQ(myRandom(0), 0);
        EXPECT_EQ(randlot, 0);
    }
}

// -32768 is the edge case: its positive counterpart does not fit into int16_t. After a refill,
// slot i holds i.
TEST_F(RandomTest, UrnRefillIsCappedAt2047)
{
    struct Case {
        int16_t n;
        int expected_lot;
    } cases[] = {{-3000, 2047}, {-32768, 2047}, {-2047, 2047}, {-1, 1}};
    for (const Case &c : cases) {
        myRandom(c.n);
        ASSERT_EQ(randlot, c.expected_lot) << c.n;
        for (int i = 0; i < c.expected_lot; ++i)
            ASSERT_EQ(randbuff[i], i);
    }
}

TEST_F(RandomTest, PositiveArgumentGivesZeroThroughN)
{
    mysrand(5);
    for (int i = 0; i < 2000; ++i) {
        const int16_t v = myRandom(3);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 3);
    }
}

// The upper bound is exclusive here, unlike myRandom(3), which may return 3. A count of 1 can only
// give 0.
TEST_F(RandomTest, RandBelowStaysInsideTheCount)
{
    mysrand(77);
    for (int32_t count : {1, 2, 6, 2047, 32768})
        for (int i = 0; i < 5000; ++i) {
            const int32_t v = rand_below(count);
            ASSERT_GE(v, 0);
            ASSERT_LT(v, count);
        }
}

// The kept 16 bits count as signed. The third result leaves 42039, read as -23497; times 16807
// that is -394914079, and adding 2147483647 gives the fourth value, 1752569568.
TEST_F(RandomTest, FadeGeneratorIsParkMillerOnASixteenBitSeed)
{
    first = 0;
    randseed = 1;
    // Independently computed: t = 16807 * x, the seed keeping the low 16 bits of t.
    EXPECT_EQ(lrand(), 16807u);
    EXPECT_EQ(lrand(), 282475249u);
    EXPECT_EQ(lrand(), 253600823u);
    EXPECT_EQ(lrand(), 1752569568u);
}

class ShuffleTest : public RandomTest {
protected:
    void fill(int n, std::vector<double> values)
    {
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_EQ(define_array(abuffers[n - 1], double(values.size()), 0, 0, 0, 0, 0), 0);
        std::copy(values.begin(), values.end(), abuffers[n - 1].ADRESS);
    }
    std::vector<double> contents(int n)
    {
        const ABUFF &a = abuffers[n - 1];
        return std::vector<double>(a.ADRESS, a.ADRESS + a.SIZE);
    }
};

TEST_F(ShuffleTest, KeepsTheValuesAndMovesThem)
{
    std::vector<double> values;
    for (int i = 0; i < 50; ++i)
        values.push_back(i + 0.5);
    fill(7, values);
    abshuffle(7, 3);
    std::vector<double> after = contents(7);
    EXPECT_NE(after, values);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, values);
}

// 70000 elements are more than a 16-bit index can reach, so the sorted comparison would show
// values lost or doubled by a truncated index.
TEST_F(ShuffleTest, LargeArrayStaysInsideItsBounds)
{
    std::vector<double> values(70000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = double(i);
    fill(1, values);
    abshuffle(1, 0);
    std::vector<double> after = contents(1);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, values);
}

// Number 2 is undefined because the fixture's reset left no arrays, and number 0 has no slot in
// the 1-based numbering. None of the calls may touch array 1.
TEST_F(ShuffleTest, NothingForBadNumbersOrUndefinedArrays)
{
    fill(1, {1.5, 2.5, 3.5});
    for (uint16_t n : {uint16_t(0), uint16_t(101), uint16_t(65535), uint16_t(2)})
        abshuffle(n, 5);
    EXPECT_EQ(contents(1), (std::vector<double>{1.5, 2.5, 3.5}));
    // k + 1 overflowing to 0 runs no pass.
    abshuffle(1, 0xFFFFFFFFu);
    EXPECT_EQ(contents(1), (std::vector<double>{1.5, 2.5, 3.5}));
}

// 16838 is the first value after seed 1, so the shuffle must not draw from the generator that
// scripts seed.
TEST_F(ShuffleTest, DoesNotDisturbTheSeededRandSequence)
{
    fill(1, {1, 2, 3, 4, 5, 6});
    mysrand(1);
    abshuffle(1, 2);
    EXPECT_EQ(myrand(), 16838);
}

} // namespace
