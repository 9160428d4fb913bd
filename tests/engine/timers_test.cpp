/*
 * Drives the engine's timers and automatic variables by hand: a test sets up a record, moves a
 * fake clock, runs one pass of both handlers and reads what changed. Results show up in shared
 * engine globals (buffers, timers, autovar, autovarcount) or in calls recorded by the fakes, so
 * each test starts from a reset engine. Script numbers count from 1 while the tables count from 0,
 * so variable 5 is buffers[4] and timer 1 is timers[0].
 */
#include "platform/HeadlessPlatform.h"
#include "engine/TCL_EXECUTE.h"
#include "message_fake_services.h"
#include "engine/random.h"
#include "engine/timers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class TimerTest : public ::testing::Test {
protected:
    platform::HeadlessPlatform plat;
    platform::FakeClock clock;
    FakeStatementServices services;
    TCL_EXECUTE ex;

    void SetUp() override
    {
        engine_reset();
        platform::install(&plat);
        // With no step per read, time moves just through advanceMs, which the half-millisecond
        // checks depend on.
        clock.stepUs = 0;
        clock.install();
    }
    void TearDown() override
    {
        // The clock and platform are members of the fixture, so the global hooks must let go of
        // them before it is destroyed.
        platform::FakeClock::uninstall();
        platform::install(nullptr);
        engine_reset();
    }
    // Runs one pass of each handler however far the clock jumps, so a long jump is a late pass and
    // not several passes.
    void advanceMs(double ms)
    {
        clock.advanceUs(ms * 1000);
        ex.HandleTimers();
        ex.HandleAutoVar();
    }
};

TEST_F(TimerTest, CountsDownInMillisecondsThenTurnsOff)
{
    ex.SetTimer(1, 5, 2000, 0, 0, 0, 0, 0);
    EXPECT_EQ(buffers[4], 2000);
    advanceMs(499.5);
    EXPECT_EQ(buffers[4], 1500); // truncated toward zero
    advanceMs(1500);
    EXPECT_EQ(buffers[4], 0); // 0.5 ms left
    // The variable already shows 0, but a nonzero BNUM keeps the timer live until the last half
    // millisecond is gone.
    EXPECT_EQ(timers[0].BNUM, 5);
    advanceMs(0.5);
    EXPECT_EQ(buffers[4], 0);
    EXPECT_EQ(timers[0].BNUM, 0);
    // A finished timer must leave its variable alone, so the script's own value survives later
    // passes.
    buffers[4] = 42;
    advanceMs(100);
    EXPECT_EQ(buffers[4], 42);
}

TEST_F(TimerTest, CountsUpInSeconds)
{
    // Flag 3 counts up in whole seconds: 1.5 s reads 1 and 2.5 s reads 2.
    ex.SetTimer(1, 5, 5000, 3, 0, 0, 0, 0);
    advanceMs(1500);
    EXPECT_EQ(buffers[4], 1);
    advanceMs(1000);
    EXPECT_EQ(buffers[4], 2);
}

TEST_F(TimerTest, SetupRules)
{
    ex.SetTimer(1, 5, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(timers[0].BNUM, 0);
    buffers[5] = 9;
    // Flag 128 clears the variable and leaves the timer off, despite the nonzero duration.
    ex.SetTimer(2, 6, 1000, 128, 0, 0, 0, 0);
    EXPECT_EQ(buffers[5], 0);
    EXPECT_EQ(timers[1].BNUM, 0);

    // Out-of-range numbers are clamped, not refused: timer 9 becomes 8, variable 0 becomes 1, and
    // below -3 becomes 1, 1500 becomes 999 and 99 becomes 40.
    ex.SetTimer(9, 0, 1000, 0, 0, 0, 0, 0);
    EXPECT_EQ(timers[7].BNUM, 1);
    ex.SetTimer(-3, 1500, 1000, 0, 0, 0, 99, 0);
    EXPECT_EQ(timers[0].BNUM, 999);
    EXPECT_EQ(timers[0].PARAM3, 40);
    // Timer number 0 turns every timer off.
    ex.SetTimer(0, 0, 0, 0, 0, 0, 0, 0);
    for (const TIMER &t : timers)
        EXPECT_EQ(t.BNUM, 0);
}

TEST_F(TimerTest, OutputPulsesAfterTheDelay)
{
    struct Case {
        int16_t flag;
        bool bitbang;
    } cases[] = {{8, true}, {16, false}};
    for (const Case &c : cases) {
        services.bitbangs.clear();
        services.handshakes.clear();
        ex.SetTimer(2, 7, 500, c.flag, 255, 100, 0, 0);
        advanceMs(499);
        // Bound by reference, so values recorded by later passes appear in the checks below.
        const std::vector<int32_t> &lines = c.bitbang ? services.bitbangs : services.handshakes;
        EXPECT_TRUE(lines.empty());
        // At 500 ms the value 255 goes out and the same timer starts over with the pulse length of
        // 100 ms; when that ends it sends 0 and turns off.
        advanceMs(1);
        EXPECT_EQ(lines, (std::vector<int32_t>{255}));
        advanceMs(40);
        EXPECT_EQ(buffers[6], 60); // the pulse counts down its own length
        advanceMs(60);
        EXPECT_EQ(lines, (std::vector<int32_t>{255, 0}));
        EXPECT_EQ(buffers[6], 0);
        EXPECT_EQ(timers[1].BNUM, 0);
    }
}

TEST_F(TimerTest, SoundAndChannelValueAtTheEnd)
{
    sbuffers[2] = QStringLiteral("ding.wav");
    // String variable 3 names the file, and the channel value goes out before the sound starts.
    ex.SetTimer(3, 8, 10, 4, 3, 5, 12, 250);
    advanceMs(10);
    EXPECT_EQ(services.calls, (QStringList{QStringLiteral("channel 12 250"), QStringLiteral("soundfile ding.wav 5 100")}));
    // a string variable number outside 1..100 names no file
    services.calls.clear();
    // Channel 0 sends no channel value, so the sound is the one call recorded, with an empty name.
    ex.SetTimer(3, 8, 10, 4, 500, 5, 0, 0);
    advanceMs(10);
    EXPECT_EQ(services.calls, (QStringList{QStringLiteral("soundfile  5 100")}));
}

// ---- Automatic variables ----

TEST_F(TimerTest, StepsBounceOrWrapAtTheLimits)
{
    // With flag 0 a step past a limit is held at the limit and turns the direction, which is why
    // 10 and 0 each appear twice. Flag 2 jumps to the lower limit, 4 stays at the upper one and 1
    // ignores the limits.
    struct Case {
        int16_t flag;
        std::vector<double> values;
    } cases[] = {
        {0, {2, 4, 6, 8, 10, 10, 8, 6, 4, 2, 0, 0, 2}},
        {2, {2, 4, 6, 8, 10, 0, 2}},
        {4, {2, 4, 6, 8, 10, 10, 10}},
        {1, {2, 4, 6, 8, 10, 12, 14}},
    };
    for (const Case &c : cases) {
        ex.ResetAuto();
        ASSERT_EQ(ex.SetAutoVar(1, 3, 2, 0, 10, 100, c.flag, 0, 0, 0), 0);
        EXPECT_EQ(buffers[2], 0);
        std::vector<double> seen;
        for (size_t i = 0; i < c.values.size(); ++i) {
            // A step needs more than a full period; the extra 0.5 ms adds up to 6.5 ms over 13
            // passes, too little for an additional step.
            advanceMs(100.5);
            seen.push_back(buffers[2]);
        }
        EXPECT_EQ(seen, c.values) << c.flag;
    }
}

TEST_F(TimerTest, StepsKeepTheirCadence)
{
    ASSERT_EQ(ex.SetAutoVar(1, 3, 1, 0, 1000, 100, 0, 0, 0, 0), 0);
    advanceMs(100); // not more than one period: no step
    EXPECT_EQ(buffers[2], 0);
    advanceMs(350); // a late pass catches up one period per pass
    EXPECT_EQ(buffers[2], 1);
    // At 450 ms four periods have run out. The late pass took one, three of these passes take the
    // rest and the fourth finds nothing due.
    for (int i = 0; i < 4; ++i)
        ex.HandleAutoVar();
    EXPECT_EQ(buffers[2], 4); // three more periods had passed

}

TEST_F(TimerTest, SoundsAtTheLimits)
{
    ASSERT_EQ(ex.SetAutoVar(1, 3, 5, 0, 5, 10, 0, 0, -10, -4), 0);
    // Reaching 5 is silent; the sound comes with the next step, which would go past it.
    advanceMs(11);
    EXPECT_TRUE(plat.sounds.isEmpty());
    advanceMs(11);
    EXPECT_EQ(plat.sounds, (QStringList{QStringLiteral("Glass")})); // code -10
    advanceMs(11);
    advanceMs(11);
    EXPECT_EQ(plat.sounds.last(), QStringLiteral("Tink")); // code -4
}

TEST_F(TimerTest, RandomStepAfterALimit)
{
    mysrand(9);
    ASSERT_EQ(ex.SetAutoVar(1, 3, 1, 0, 2, 10, 0x40, 5, 0, 0), 0);
    for (int i = 0; i < 3; ++i)
        advanceMs(11);
    EXPECT_EQ(buffers[2], 2);
    // The starting step of 1 has turned negative and grown by a random amount of at most 5.
    EXPECT_LE(autovar[0].INC, -1);
    EXPECT_GE(autovar[0].INC, -6);
}

TEST_F(TimerTest, SlowingDownStepsShrink)
{
    ASSERT_EQ(ex.SetAutoVar(1, 1, 4, 0, 100, 10, 0x20, 1, 0, 0), 0);
    std::vector<double> seen;
    for (int i = 0; i < 4; ++i) {
        advanceMs(11);
        seen.push_back(buffers[0]);
    }
    // The step loses 1 each time: 4, 3, 2, 1.
    EXPECT_EQ(seen, (std::vector<double>{4, 7, 9, 10}));
}

TEST_F(TimerTest, AcceleratingStopsPastTheTop)
{
    ASSERT_EQ(ex.SetAutoVar(1, 1, 10, 0, 20, 10, 0x010 | 0x004, 5, 0, 0), 0);
    // Even at the starting step of 10 the third step would pass 20, so the value is held there and
    // a TIME of 0 marks the record as stopped.
    for (int i = 0; i < 3; ++i)
        advanceMs(11);
    EXPECT_EQ(buffers[0], 20);
    EXPECT_EQ(autovar[0].TIME, 0);
}

TEST_F(TimerTest, ComputedModeCombinesVariables)
{
    // In computed mode the operand numbers index buffers directly, from 0, unlike the target
    // variable. Operands 4, 5 and 6 are therefore 3, 4 and 10, and the second operator works on
    // the first result: (3 + 4) * 10 = 70.
    buffers[4] = 3;
    buffers[5] = 4;
    buffers[6] = 10;
    struct Case {
        double op;
        int16_t op2;
        double expected;
    } cases[] = {{1, 0, 7}, {2, 0, -1}, {3, 0, 12}, {4, 0, 0.75}, {1, 1, 17}, {1, 3, 70}, {1, 4, 0.7}};
    for (const Case &c : cases) {
        ex.ResetAuto();
        ASSERT_EQ(ex.SetAutoVar(2, 1, c.op, 4, 5, 10, 0x100, 0, c.op2, 6), 0);
        advanceMs(11);
        EXPECT_DOUBLE_EQ(buffers[0], c.expected) << c.op << " " << c.op2;
    }
    // operand indices outside the table read 0
    ex.ResetAuto();
    ASSERT_EQ(ex.SetAutoVar(2, 1, 1, 4, 5000, 10, 0x100, 0, 1, -7), 0);
    advanceMs(11);
    EXPECT_EQ(buffers[0], 3);
}

TEST_F(TimerTest, RefusedAndInactiveRecords)
{
    EXPECT_EQ(ex.SetAutoVar(65, 1, 1, 0, 10, 10, 0, 0, 0, 0), -1);
    EXPECT_EQ(ex.SetAutoVar(0, 1, 1, 0, 10, 10, 0, 0, 0, 0), -1);
    EXPECT_EQ(ex.SetAutoVar(1, 0, 1, 0, 10, 10, 0, 0, 0, 0), -1);
    EXPECT_EQ(ex.SetAutoVar(1, 1001, 1, 0, 10, 10, 0, 0, 0, 0), -1);
    EXPECT_EQ(ex.SetAutoVar(1, -5, 1, 0, 10, 10, 0, 0, 0, 0), -1);
    EXPECT_EQ(autovarcount, 0);

    // A period of 0 stores the start value but never steps. The count follows the highest record
    // number, so record 3 alone gives 3.
    ASSERT_EQ(ex.SetAutoVar(3, 2, 1, 5, 10, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(buffers[1], 5);
    EXPECT_EQ(autovarcount, 3);
    advanceMs(1000);
    EXPECT_EQ(buffers[1], 5);
}

TEST_F(TimerTest, LongPeriodsDoNotWrap)
{
    ASSERT_EQ(ex.SetAutoVar(1, 1, 1, 0, 10, 3000000, 0, 0, 0, 0), 0);
    // 3,000,000 ms is 3,000,000,000 microseconds, more than a signed 32-bit integer holds.
    EXPECT_EQ(autovar[0].TIME, 3000000000LL);
    advanceMs(1000);
    EXPECT_EQ(buffers[0], 0);
}

TEST_F(TimerTest, AutoValueReadsOnceAfterEachStep)
{
    ASSERT_EQ(ex.SetAutoVar(1, 1, 1, 0, 10, 10, 0, 0, 0, 0), 0);
    // GetAuto takes the record's index from 0; reading clears the mark that a step sets, and
    // indices outside the table give 0.
    EXPECT_EQ(ex.GetAuto(0), 0);
    advanceMs(11);
    EXPECT_EQ(ex.GetAuto(0), 1);
    EXPECT_EQ(ex.GetAuto(0), 0);
    EXPECT_EQ(ex.GetAuto(64), 0);
    EXPECT_EQ(ex.GetAuto(-1), 0);
}

TEST_F(TimerTest, ResetAutoStopsEveryRecord)
{
    ASSERT_EQ(ex.SetAutoVar(1, 1, 1, 0, 10, 10, 0, 0, 0, 0), 0);
    ASSERT_EQ(ex.SetAutoVar(5, 2, 1, 0, 10, 10, 0, 0, 0, 0), 0);
    ex.ResetAuto();
    EXPECT_EQ(autovarcount, 0);
    advanceMs(50);
    EXPECT_EQ(buffers[0], 0);
    EXPECT_EQ(buffers[1], 0);
}

TEST_F(TimerTest, KeyModeStepsByKeys)
{
    // In key mode the period slot holds the key that steps up and the slot after the flags the key
    // that steps down.
    ASSERT_EQ(ex.SetAutoVar(1, 4, 2.5, 10, 0, 'u', 0x80, 'd', 0, 0), 0);
    advanceMs(500); // keys only, never time
    EXPECT_EQ(buffers[3], 10);
    EXPECT_TRUE(autovar_key('u'));
    EXPECT_EQ(buffers[3], 12.5);
    EXPECT_TRUE(autovar_key('d'));
    EXPECT_TRUE(autovar_key('d'));
    EXPECT_EQ(buffers[3], 7.5); // no limits in key mode
    EXPECT_FALSE(autovar_key('x'));

    glob_options = 1;
    EXPECT_FALSE(autovar_key('u'));
    // The arrows by their whole codes, as CHKKEY gives them (left 63234, right 63235); the low bytes 2 and
    // 3 are no arrows.
    ASSERT_EQ(ex.SetAutoVar(2, 5, 1, 0, 0, 63235, 0x80, 63234, 0, 0), 0);
    // Option value 2 holds back the arrows while letter keys still step.
    glob_options = 2;
    EXPECT_FALSE(autovar_key(63234));
    EXPECT_FALSE(autovar_key(63235));
    EXPECT_TRUE(autovar_key('u'));
    glob_options = 0;
    EXPECT_FALSE(autovar_key(2));
    EXPECT_FALSE(autovar_key(3));
    EXPECT_TRUE(autovar_key(63235));
    EXPECT_TRUE(autovar_key(63235));
    EXPECT_TRUE(autovar_key(63234));
    // Two steps right and one left leave 1, so the refused keys changed nothing.
    EXPECT_EQ(buffers[4], 1);
}

} // namespace
