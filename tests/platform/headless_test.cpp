#include "platform/HeadlessPlatform.h"

#include <gtest/gtest.h>

using platform::FakeClock;
using platform::HeadlessPlatform;

TEST(HeadlessPlatform, RecordsAlertsAndAnswersFromQueue)
{
    HeadlessPlatform p;
    p.alertAnswers.enqueue(1);
    EXPECT_EQ(p.alert("T", "100% sure", {"Yes", "No"}), 1);
    EXPECT_EQ(p.alert("T2", "x"), 0); // empty queue: the first button
    ASSERT_EQ(p.alerts.size(), 2u);
    EXPECT_EQ(p.alerts[0].text, "100% sure");
    EXPECT_EQ(p.alerts[1].buttons, QStringList{"OK"});
}

TEST(HeadlessPlatform, FakeClockAdvancesOnEveryRead)
{
    FakeClock clock;
    clock.stepUs = 5;
    clock.install();
    double a = platform::clockUs();
    double b = platform::clockUs();
    FakeClock::uninstall();
    EXPECT_DOUBLE_EQ(b - a, 5.0);
    EXPECT_EQ(clock.reads, 2u);
}

TEST(HeadlessPlatform, TimerFiresFromRunLoopSlicesWhenDue)
{
    FakeClock clock;
    clock.stepUs = 0;
    clock.install();
    HeadlessPlatform p;
    int fired = 0;
    p.startRepeatingTimer(10, [&] { ++fired; });
    p.runLoopSlice();
    EXPECT_EQ(fired, 0);
    clock.advanceUs(10000);
    p.runLoopSlice();
    EXPECT_EQ(fired, 1);
    p.stopRepeatingTimer();
    clock.advanceUs(20000);
    p.runLoopSlice();
    FakeClock::uninstall();
    EXPECT_EQ(fired, 1);
}
