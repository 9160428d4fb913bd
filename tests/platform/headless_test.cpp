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

// An alert asking whether to try again takes a queued answer as any alert does; with none queued (no user
// to answer) it takes the button that gives up, never the first one that would ask again.
TEST(HeadlessPlatform, ARetryAlertWithoutAnAnswerGivesUp)
{
    const QStringList buttons{"OK", "Exit"};
    const struct {
        const char *what;
        QList<int> queued;
        QList<int> answers;
    } cases[] = {
        {"nothing queued", {}, {1, 1}},
        {"answers queued, then none", {0, 0}, {0, 0, 1}},
        {"an answer out of range", {5}, {0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessPlatform p;
        for (int a : c.queued)
            p.alertAnswers.enqueue(a);
        QList<int> answers;
        for (qsizetype i = 0; i < c.answers.size(); ++i)
            answers << p.retryAlert("Recoder does not respond", "Retry ?", buttons, 1);
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(p.alerts.size(), size_t(c.answers.size()));
    }
}

// A run that answers alerts for hours (a script asking in a loop) keeps only the latest ones, so its
// memory does not grow with every alert; the count of all of them goes on.
TEST(HeadlessPlatform, KeepsTheLatestAlertsOnly)
{
    HeadlessPlatform p;
    const int shown = int(p.keptAlerts) * 3 + 7;
    for (int i = 1; i <= shown; ++i)
        p.alert("T", QString::number(i));
    EXPECT_LE(p.alerts.size(), p.keptAlerts);
    EXPECT_GE(p.alerts.size(), p.keptAlerts / 2);
    EXPECT_EQ(p.alertsShown, uint64_t(shown));
    EXPECT_EQ(p.alerts.back().text, QString::number(shown));
    // The kept ones are the latest, in order.
    const size_t n = p.alerts.size();
    EXPECT_EQ(p.alerts.front().text, QString::number(shown - int(n) + 1));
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
