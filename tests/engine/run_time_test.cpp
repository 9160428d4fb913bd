// The time base, the waits, the background pass and the timing statements.
#include "run_fixture.h"

#include <QDir>

#include <QDateTime>

#include <climits>
#include <cmath>

namespace {
// The fake subsystems' background and acquisition passes, in registration order (screens, recorder,
// devices).
const std::vector<std::string> kFullPass = {"ShowClock", "UpdateValues", "UpdateGraph", "ebus_poll",
                                            "sml_poll",  "tobii_server", "OnlineTask",  "EyeTrackerPoll"};
// These are the last two services of the full pass, in the same order. They are what remains when
// lockflag is 2.
const std::vector<std::string> kReducedPass = {"OnlineTask", "EyeTrackerPoll"};
} // namespace

using TimeTest = RunTest;

TEST_F(TimeTest, FullPassCallsTheServicesInOrder)
{
    bgtasks();
    EXPECT_EQ(log.calls, kFullPass);
    EXPECT_EQ(bgtasks_activ, 0);

    // The text box and push button handlers join the pass once tboxp is not null and pbproc is 1.
    // Without them the first half of the test saw the plain list.
    log.clear();
    int trigger = 0;
    tboxp = &trigger;
    pbproc = 1;
    bgtasks();
    std::vector<std::string> withBoxes = kFullPass;
    // Inserting before the last element puts both handlers between OnlineTask and EyeTrackerPoll,
    // so the tracker poll stays the last call.
    withBoxes.insert(withBoxes.end() - 1, {"tboxhandler", "pbhandler"});
    EXPECT_EQ(log.calls, withBoxes);
}

TEST_F(TimeTest, LockflagSwitchesThePass)
{
    struct Case {
        uint8_t lockflag;
        std::vector<std::string> calls;
    } cases[] = {{0, kFullPass}, {1, {}}, {2, kReducedPass}, {3, {}}};
    // Only 0 gives the full pass and only 2 the reduced one. Both 1 and 3 run nothing, so the flag
    // is not a plain on/off switch.
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.lockflag));
        log.clear();
        lockflag = c.lockflag;
        bgtasks();
        EXPECT_EQ(log.calls, c.calls);
    }
}

TEST_F(TimeTest, NestedPassReturnsAtOnceButTheReducedPassRuns)
{
    // The counter lets the callback re-enter only on its first call, so a pass without its guard
    // would fail the counts below instead of recursing without end.
    int inner = 0;
    devices.onEbus = [&] {
        if (inner++ == 0) {
            bgtasks();
            ngbgtasks();
        }
    };
    bgtasks();
    EXPECT_EQ(log.count("ebus_poll"), 1);
    EXPECT_EQ(log.count("ShowClock"), 1);
    // One call comes from ngbgtasks inside ebus_poll, the other from the outer pass, which carries
    // on after the callback returns.
    EXPECT_EQ(log.count("OnlineTask"), 2) << "the reduced pass has no guard";
}

TEST_F(TimeTest, ThrowingServiceDoesNotSwitchThePassOff)
{
    devices.onEbus = [] { throw std::runtime_error("port gone"); };
    EXPECT_THROW(bgtasks(), std::runtime_error);
    // The guard has to be released while the exception unwinds. If it stayed set, each later
    // bgtasks would take itself for a nested call and return at once.
    EXPECT_EQ(bgtasks_activ, 0);
    devices.onEbus = nullptr;
    log.clear();
    bgtasks();
    EXPECT_EQ(log.calls, kFullPass);
}

TEST_F(TimeTest, TenMillisecondTimerRunsThePassFromRunLoopSlices)
{
    // The clock stands still between the explicit advances, so the timer comes due exactly when
    // the test says so.
    clock.stepUs = 0;
    ex->bgt_timer(1);
    ASSERT_TRUE(plat.timerActive);
    EXPECT_EQ(plat.timerInterval, 10);
    plat.runLoopSlice();
    EXPECT_EQ(log.count("ebus_poll"), 0) << "not due yet";
    clock.advanceUs(10000);
    plat.runLoopSlice();
    EXPECT_EQ(log.count("ebus_poll"), 1);
    // A second start keeps the running timer.
    const double due = plat.timerDueUs;
    // A restart that set the timer anew could push the due time back, and repeated starts could
    // then keep it from ever firing. The unchanged due time rules that out.
    ex->bgt_timer(1);
    EXPECT_EQ(plat.timerDueUs, due);
    ex->bgt_timer(0);
    EXPECT_FALSE(plat.timerActive);
    // Two full intervals go by after the stop, so a timer that was still running would fire in
    // this slice.
    clock.advanceUs(20000);
    plat.runLoopSlice();
    EXPECT_EQ(log.count("ebus_poll"), 1);
}

TEST_F(TimeTest, TimerFiresInsideTheSlicesOfAWaitDuringARun)
{
    // WAIT KEY runs a slice per round; the key arrives after 30 passes, 30 ms of fake time later.
    clock.stepUs = 500;
    // OnlineTask is part of each full pass, which makes it a pass counter. The key enters the
    // queue during pass 30.
    int passes = 0;
    recorder.onOnlineTask = [&] {
        if (++passes == 30)
            plat.keys.enqueue('k');
    };
    builder().code(I_WAIT).code(I_KEY).end();
    EXPECT_EQ(run(), 0);
    EXPECT_GT(plat.timerFires, 0);
    // Exactly 30 means that the wait noticed the key right after the pass that brought it and
    // started no further one. Passes fired by the timer inside a slice count towards the 30 as
    // well.
    EXPECT_EQ(log.count("ebus_poll"), 30) << "full passes of the wait and of the timer";
}

TEST_F(TimeTest, WaitMsWaitsItsTimeWithOnePassPerRound)
{
    // The clock moves by stepUs at each read, so long waits use a large step to end after few
    // rounds: 3000000 ms is 3e9 us, about 3000 reads of 1e6 us.
    struct Case {
        int32_t ms;
        double stepUs;
    } cases[] = {
        {0, 1},
        {5, 1},
        {-5, 1},
        {3000000, 1e6},           // 50 minutes: 3e9 us does not fit a signed 32-bit product
        {INT32_MAX, 1e9},         // the longest positive wait
        {INT32_MIN, 1e9},         // -2^31 ms waits 2^31 ms with key recording
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ms);
        log.clear();
        clock.stepUs = c.stepUs;
        // The conversion to double comes before the negation, because -INT32_MIN does not fit an
        // int32_t.
        const double waitUs = (c.ms < 0 ? -double(c.ms) : double(c.ms)) * 1000.0;
        const double elapsed = elapsedUs([&] { WaitMs_BgTasks(c.ms); });
        EXPECT_GE(elapsed, waitUs);
        // The upper bound leaves room for four clock reads, so a wait may overrun by its own reads
        // but not by more.
        EXPECT_LE(elapsed, waitUs + 4 * c.stepUs);
        const int passes = log.count("ebus_poll");
        EXPECT_GE(passes, 1);
        if (c.ms == 0) {
            EXPECT_EQ(passes, 1) << "a zero wait runs exactly one pass";
        }
    }
}

TEST_F(TimeTest, EveryWaitOfAMillisecondOrMoreRunsASliceAsItBegins)
{
    // A short wait ends long before its 65536th round; its one slice comes first, inside its time.
    struct Case {
        int32_t ms;
        int slices;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {-2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ms);
        log.clear();
        plat.runLoopSlices = 0;
        // The callback stores how many full passes had run when the slice came. A 0 therefore
        // means that the slice preceded the first pass, and -1 that no slice ran.
        int passesBeforeSlice = -1;
        plat.onRunLoopSlice = [&] { passesBeforeSlice = log.count("ebus_poll"); };
        clock.stepUs = 1;
        const double elapsed = elapsedUs([&] { WaitMs_BgTasks(c.ms); });
        EXPECT_EQ(plat.runLoopSlices, c.slices);
        // The slice's time must not be added to the wait: 2 ms may take 2004 us at most with this
        // step of 1 us.
        EXPECT_LE(elapsed, std::abs(c.ms) * 1000.0 + 4 * clock.stepUs) << "the slice is part of the wait";
        if (c.slices > 0) {
            EXPECT_EQ(passesBeforeSlice, 0) << "the slice runs as the wait begins";
        }
    }
    // The callback holds a reference to a variable local to the loop body, so it must be removed
    // before anything runs another slice.
    plat.onRunLoopSlice = nullptr;
}

TEST_F(TimeTest, WaitMsRecordsTheFirstKeyAndItsReactionTime)
{
    clock.stepUs = 1;
    // PresentationTime is in whole milliseconds and is the zero from which TTime counts. Advancing
    // the clock by 250000 us therefore gives a reaction time of 250.
    PresentationTime = int64_t(GetMs());
    clock.advanceUs(250000);
    setKeys({'a', 'b'});
    // The negative sign asks for key recording; the length of the wait is the absolute value, 5
    // ms.
    WaitMs_BgTasks(-5);
    EXPECT_EQ(TKey, 'a');
    EXPECT_EQ(TTime, 250);
    EXPECT_TRUE(plat.keys.isEmpty()) << "later keys are consumed and dropped";

    // A recorded key is not replaced by later waits.
    setKeys({'c'});
    // TKey is still 'a' here, and a value other than 0 blocks a new recording. The wait takes 'c'
    // from the queue all the same.
    WaitMs_BgTasks(-5);
    EXPECT_EQ(TKey, 'a');
    EXPECT_EQ(TTime, 250);
    EXPECT_TRUE(plat.keys.isEmpty());

    // A positive wait records nothing and leaves the keys waiting.
    TKey = 0;
    // Both are cleared so that a recording by the positive wait would show. With the old key in
    // TKey the check could not tell.
    TTime = 0;
    setKeys({'d'});
    WaitMs_BgTasks(5);
    EXPECT_EQ(TKey, 0);
    EXPECT_EQ(plat.keys.size(), 1);
}

// A key whose press the platform dates keeps that moment (the time its event took to reach the queue is
// no part of the reaction), also where it was pressed after the presentation but before the wait began (a
// press between two recording waits); a key of unknown moment is dated when the wait takes it. A key
// pressed before the presentation is no response.
TEST_F(TimeTest, WaitDatesAKeyByItsPress)
{
    // AtPress expects the platform's time, AtTake the time at which the wait removed the key, and
    // Not expects no recording at all.
    enum class Taken { AtPress, AtTake, Not };
    struct Case {
        const char *what;
        double pressedUs; // relative to the wait's start; NAN: unknown
        Taken taken;
    } cases[] = {
        {"pressed during the wait", 3500.0, Taken::AtPress},
        {"pressed at the wait's start", 0.0, Taken::AtPress},
        {"pressed after the presentation, before the wait", -40000.0, Taken::AtPress},
        {"pressed before the presentation", -1200000.0, Taken::Not},
        {"moment unknown", std::nan(""), Taken::AtTake},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TKey = 0;
        TTime = 0;
        clock.stepUs = 1;
        clock.nowUs = 5000000.0;
        PresentationTime = 4000; // ms
        // The first read returns 5000001 us. A press 40000 us earlier lies at 4960001 us, which is
        // 4960 ms and a reaction time of 960. A press 1200000 us earlier lies at 3800 ms, before
        // the presentation at 4000, and is no response.
        const double start = clock.nowUs + clock.stepUs; // the wait's first read of the clock
        setKeys({'k'});
        // The press times stand in a queue of their own beside the keys. Left empty, it makes the
        // key one of unknown moment.
        plat.keyTimesUs.clear();
        if (!std::isnan(c.pressedUs))
            plat.keyTimesUs.enqueue(start + c.pressedUs);
        WaitMs_BgTasks(-2);
        // This gives the recorded moment in microseconds, so it can be compared more finely than
        // TTime, which is cut to whole milliseconds.
        const double takenUs = RecordedKeyUs();
        switch (c.taken) {
        case Taken::AtPress:
            EXPECT_EQ(TKey, 'k');
            EXPECT_EQ(takenUs, start + c.pressedUs);
            EXPECT_EQ(TTime, int64_t((start + c.pressedUs) / 1000.0) - 4000);
            break;
        case Taken::AtTake:
            EXPECT_EQ(TKey, 'k');
            EXPECT_GT(takenUs, start);
            EXPECT_LT(takenUs, start + 1000.0) << "taken in the wait's first round";
            // The key is taken just after 5000 ms and the presentation was at 4000 ms.
            EXPECT_EQ(TTime, 1000);
            break;
        case Taken::Not:
            EXPECT_EQ(TKey, 0);
            EXPECT_EQ(TTime, 0);
            EXPECT_TRUE(plat.keys.isEmpty()) << "consumed all the same";
            break;
        }
    }
}

TEST_F(TimeTest, RecordedKeyCodes)
{
    struct Case {
        int key;
        uint8_t tkey;
    } cases[] = {
        {1, 1},          // a mouse click
        {'x', 'x'},
        {0x141, 0x41},   // the low 8 bits
        {0x8001, 0},     // negative as a 16-bit number: not a key
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Without this the key of the case before would block the recording and each later case
        // would see the old code.
        TKey = 0;
        setKeys({c.key});
        WaitMs_BgTasks(-1);
        EXPECT_EQ(TKey, c.tkey);
    }
}

TEST_F(TimeTest, WaitWithoutInterpreterRecordsNoKey)
{
    // With no interpreter a negative wait does not even take the key from the queue, unlike a wait
    // that drops a key it cannot record.
    ex.reset();
    setKeys({'a'});
    WaitMs_BgTasks(-2);
    EXPECT_EQ(TKey, 0);
    EXPECT_EQ(plat.keys.size(), 1);
}

TEST_F(TimeTest, WaitUsRunsReducedPassesOnlyWhileLockflagIsZero)
{
    struct Case {
        int32_t us;
        uint8_t lockflag;
        bool passes;
    } cases[] = {{50, 0, true}, {-50, 0, true}, {50, 1, false}, {50, 2, false}};
    // The sign of the time makes no difference here, unlike in WaitMs_BgTasks: -50 waits 50 us
    // too. Nor does lockflag 2 leave the reduced pass running, as it does in bgtasks; any value
    // but 0 in the cases stops it.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.us << " lockflag " << int(c.lockflag));
        log.clear();
        lockflag = c.lockflag;
        const double elapsed = elapsedUs([&] { WaitUs_BgTasks(c.us); });
        EXPECT_GE(elapsed, 50);
        EXPECT_LE(elapsed, 53);
        EXPECT_EQ(log.count("ebus_poll"), 0) << "never the full pass";
        EXPECT_EQ(log.count("OnlineTask") > 0, c.passes);
    }
    // No event handling takes place in these waits, so the 10 ms timer cannot fire in them either.
    EXPECT_EQ(plat.runLoopSlices, 0);
}

TEST_F(TimeTest, TaskerRunsAtMostOncePerInterval)
{
    clock.stepUs = 0;
    // A last run at 0 makes the first call due. It runs a full pass and one run loop slice, and
    // the next run needs more than the interval since then.
    last_lp = 0;
    tasker(100);
    EXPECT_EQ(log.count("ebus_poll"), 1);
    EXPECT_EQ(plat.runLoopSlices, 1);
    clock.advanceUs(100000);
    tasker(100);
    EXPECT_EQ(log.count("ebus_poll"), 1) << "exactly 100 ms is not more than 100 ms";
    // This brings the distance to 101 ms, the first value above the limit in this test.
    clock.advanceUs(1000);
    tasker(100);
    EXPECT_EQ(log.count("ebus_poll"), 2);
    EXPECT_EQ(plat.runLoopSlices, 2);
}

TEST_F(TimeTest, LockWaitsWithoutPassOrEvents)
{
    for (int64_t ms : {int64_t(0), int64_t(-5), int64_t(3), int64_t(3000000)}) {
        SCOPED_TRACE(ms);
        log.clear();
        // The 50 minute case steps one second per clock read and ends after about 3000 reads; the
        // short ones keep 1 us so that the upper bound stays tight.
        clock.stepUs = ms > 1000 ? 1e6 : 1;
        const double elapsed = elapsedUs([&] { ex->lock(ms); });
        // Zero and negative times count as no wait, which is why the bound is cut off at 0. The
        // sign has no recording meaning here.
        EXPECT_GE(elapsed, double(std::max<int64_t>(ms, 0)) * 1000);
        EXPECT_LE(elapsed, double(std::max<int64_t>(ms, 0)) * 1000 + 2 * clock.stepUs);
        EXPECT_TRUE(log.calls.empty());
        EXPECT_EQ(plat.runLoopSlices, 0);
    }
}

TEST_F(TimeTest, WallClockFields)
{
    // The year is kept as the distance from 2000 in 8 bits: 2255 gives 255, and 2256 gives 256,
    // which wraps to 0.
    struct Case {
        QDateTime when;
        uint8_t hour, mins, secs, day, month, year;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)), 10, 20, 30, 5, 3, 24},
        {QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59)), 23, 59, 59, 31, 12, 0},
        {QDateTime(QDate(2255, 1, 1), QTime(0, 0, 0)), 0, 0, 0, 1, 1, 255},
        {QDateTime(QDate(2256, 1, 1), QTime(0, 0, 0)), 0, 0, 0, 1, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.when.toString().toStdString());
        fill_wall_clock(c.when);
        EXPECT_EQ(rt_hour, c.hour);
        EXPECT_EQ(rt_mins, c.mins);
        EXPECT_EQ(rt_secs, c.secs);
        EXPECT_EQ(rt_day, c.day);
        EXPECT_EQ(rt_month, c.month);
        EXPECT_EQ(rt_year, c.year);
    }
}

TEST_F(TimeTest, FlushEventsCountsWhatItRemoved)
{
    setKeys({'a', 'b', 1});
    ex->flushEvents();
    // The mouse click, code 1, is counted like the two keys.
    EXPECT_EQ(theNumberOfFlushedEvents, 3u);
    EXPECT_TRUE(plat.keys.isEmpty());
}

// ---- The statements ----

TEST_F(TimeTest, FlushStatementDropsTheKeysTypedAheadAndTheRunGoesOn)
{
    // Two keys come in during the pass of TICKS 0; FLUSH drops them; the pass of the second TICKS shows
    // that the run went on behind it.
    int passes = 0;
    // The start value -1 differs from the expected 0, so a second pass that never came cannot look
    // like an empty queue.
    qsizetype keysAfterFlush = -1;
    uint32_t flushed = 0;
    recorder.onOnlineTask = [&] {
        if (++passes == 1) {
            // This happens inside the first TICKS, so both keys are in the queue by the time FLUSH
            // is executed.
            setKeys({'a', 13});
        } else if (passes == 2) {
            keysAfterFlush = plat.keys.size();
            flushed = theNumberOfFlushedEvents;
        }
    };
    ProgramBuilder b = builder();
    b.code(I_TICKS);
    b.num(0);
    b.code(I_FLUSH);
    b.code(I_TICKS);
    b.num(0);
    b.end();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ex->rterror, NO_RTERROR);
    EXPECT_TRUE(plat.alerts.empty()) << "no unknown instruction";
    EXPECT_EQ(passes, 2) << "the statement behind FLUSH ran";
    EXPECT_EQ(keysAfterFlush, 0);
    EXPECT_EQ(flushed, 2u);
}

TEST_F(TimeTest, TicksZeroRunsExactlyOnePass)
{
    ProgramBuilder b = builder();
    b.code(I_TICKS);
    b.num(0);
    b.end();
    EXPECT_EQ(run(), 0);
    // The count also shows that starting and ending a run add no full pass of their own.
    EXPECT_EQ(log.count("ebus_poll"), 1);
}

TEST_F(TimeTest, WaitStatementsWaitTheirTime)
{
    // PAUSE takes seconds and TICKS milliseconds, with opposite signs for recording: a positive
    // PAUSE and a negative TICKS record the key. Fractions of a millisecond are cut off, so PAUSE
    // 0.0001, which is 0.1 ms, becomes 0 and TICKS 2.9 waits 2 ms. UTICKS counts microseconds and
    // records nothing with either sign.
    struct Case {
        const char *what;
        uint16_t code;
        double operand;
        double waitUs;
        bool recordsKey;
    } cases[] = {
        {"PAUSE 0.5", I_PAUSE, 0.5, 500000, true},
        {"PAUSE 0.0001 waits 0 ms", I_PAUSE, 0.0001, 0, false},
        {"PAUSE -0.01", I_PAUSE, -0.01, 10000, false},
        {"TICKS 20", I_TICKS, 20, 20000, false},
        {"TICKS -20", I_TICKS, -20, 20000, true},
        {"TICKS 2.9", I_TICKS, 2.9, 2000, false},
        {"UTICKS 50", I_UTICKS, 50, 50, false},
        {"UTICKS -50", I_UTICKS, -50, 50, false},
        {"LOCK 3", I_LOCK, 3, 3000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // A key left from the case before would block the recording of 'q' or pass for it, so TKey
        // starts at 0.
        TKey = 0;
        setKeys({'q'});
        ex = std::make_unique<TCL_EXECUTE>();
        builder().code(c.code).num(c.operand).end();
        const double elapsed = elapsedUs([&] { EXPECT_EQ(run(), 0); });
        EXPECT_GE(elapsed, c.waitUs);
        EXPECT_LE(elapsed, c.waitUs + 1000) << "no more than the run's own clock reads";
        EXPECT_EQ(TKey, c.recordsKey ? 'q' : 0);
    }
}

TEST_F(TimeTest, LockRunsNoPassAndUticksWithBlockTwoNone)
{
    builder().code(I_LOCK).num(3).end();
    run();
    EXPECT_EQ(log.count("ebus_poll"), 0);
    // LOCK leaves out the reduced pass as well, so neither acquisition nor tracker polling goes on
    // during it.
    EXPECT_EQ(log.count("OnlineTask"), 0);

    log.clear();
    ex = std::make_unique<TCL_EXECUTE>();
    // BLOCK 2 sets lockflag to 2, and the microsecond wait runs its reduced passes only at 0. The
    // 100 us therefore go by without OnlineTask.
    builder().code(I_BLOCK).num(2).code(I_UTICKS).num(100).end();
    run();
    EXPECT_EQ(log.count("OnlineTask"), 0);
}

TEST_F(TimeTest, SettingStatements)
{
    // BLOCK cuts the fraction first and then keeps one byte: 2.7 becomes 2, and 258 is 0x102,
    // which leaves 2. SLEEP stores its operand as it is, sign and fraction included.
    struct Case {
        const char *what;
        uint16_t code;
        double operand;
        uint8_t lockflag;
        double cpuSleep;
    } cases[] = {
        {"BLOCK 1", I_BLOCK, 1, 1, 0},
        {"BLOCK 2.7", I_BLOCK, 2.7, 2, 0},
        {"BLOCK 258 keeps the low 8 bits", I_BLOCK, 258, 2, 0},
        {"BLOCK NaN", I_BLOCK, std::nan(""), 0, 0}, // the 16-bit minimum 0x8000 has low byte 0
        {"SLEEP 0.25", I_SLEEP, 0.25, 0, 0.25},
        {"SLEEP -0.5", I_SLEEP, -0.5, 0, -0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ex = std::make_unique<TCL_EXECUTE>();
        builder().code(c.code).num(c.operand).end();
        run();
        // The flag is read after the run has ended, so the end of a run does not put it back to 0.
        EXPECT_EQ(lockflag, c.lockflag);
        EXPECT_EQ(cpu_sleep, c.cpuSleep);
    }
}

TEST_F(TimeTest, RrtimeStartsAPresentation)
{
    // Leftovers of an earlier response must go, because a TKey other than 0 would keep the next
    // recording wait from storing a key.
    TKey = 'z';
    TTime = 77;
    clock.stepUs = 1;
    builder().code(I_RRTIME).end();
    run();
    EXPECT_EQ(TKey, 0);
    EXPECT_EQ(TTime, 0);
    // The stored time is a whole number of milliseconds while GetMs has a fraction, hence the
    // tolerance of 1 ms.
    EXPECT_NEAR(double(PresentationTime), GetMs(), 1.0);
}

TEST_F(TimeTest, TimeAssignmentSetsTheZeroOfTime)
{
    clock.stepUs = 1;
    builder().code(I_TIME_R).u16(OP_EQU).num(1000).end();
    run();
    // The assignment moves RelTime to 1000 ms before the current time, so the time counted from it
    // reads 1000. The tolerance covers the clock reads up to this check.
    EXPECT_NEAR(GetMs() - RelTime, 1000, 0.1);

    // Only "=" acts; the expression is still read, so the run goes on behind it.
    ex = std::make_unique<TCL_EXECUTE>();
    builder().code(I_TIME_R).u16(OP_PEQU).num(1000).code(I_RRTIME).end();
    run();
    EXPECT_NEAR(StartTime - RelTime, 0, 0.01) << "RelTime keeps its run-start value";
    // Two counted statements mean that the operand was read to its end. Had it been left unread,
    // its code would have been taken for the next instruction.
    EXPECT_EQ(ex->icount, 2u);
}

TEST_F(TimeTest, WaitSoundChecksTheSlotAndWaitsWhilePlaying)
{
    // Valid slots are 1 to 32 after the fraction is cut off, so 1.9 asks for slot 1. An index
    // error comes before any query. A sound that plays for n rounds takes n + 1 checks, as the
    // last one finds it silent: 3 rounds for slot 32 give 4.
    struct Case {
        double slot;
        int playingRounds;
        uint16_t rterror;
        int checks;
    } cases[] = {
        {33, 0, RT_INDEX_ERROR, 0}, {0, 0, RT_INDEX_ERROR, 0}, {-1, 0, RT_INDEX_ERROR, 0},
        {5, 0, NO_RTERROR, 1},      {32, 3, NO_RTERROR, 4},    {1.9, 1, NO_RTERROR, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        log.clear();
        ex = std::make_unique<TCL_EXECUTE>();
        recorder.soundPlayingRounds = c.playingRounds;
        builder().code(I_WAIT).code(I_SOUND).num(c.slot).end();
        const double elapsed = elapsedUs([&] { run(); });
        EXPECT_EQ(ex->rterror, c.rterror);
        int checks = 0;
        // rfind with position 0 tests for the prefix only, so this counts the queries for whatever
        // slot. Comparing with the count for the expected slot below shows that no other one was
        // asked.
        for (const auto &call : log.calls)
            checks += call.rfind("soundPlaying:", 0) == 0;
        EXPECT_EQ(checks, c.checks);
        if (c.checks > 0) {
            EXPECT_EQ(log.count("soundPlaying:" + std::to_string(int(c.slot))), c.checks);
        }
        EXPECT_GE(elapsed, c.playingRounds * 50000.0) << "50 ms per round while it plays";
    }
}

TEST_F(TimeTest, WaitKeyReturnsOnAKeyOrAClickAndConsumesIt)
{
    // The code 1 stands for a mouse click, which ends WAIT KEY just like a key.
    for (int first : {int('k'), 1}) {
        SCOPED_TRACE(first);
        TKey = 0;
        ex = std::make_unique<TCL_EXECUTE>();
        setKeys({first, 'm'});
        QList<int> left;
        // The WAIT VBL behind the key wait copies the queue while the run is still going, which
        // shows what WAIT KEY itself left there.
        screens.onVbl = [&] { left = plat.keys; };
        builder().code(I_WAIT).code(I_KEY).code(I_WAIT).code(I_VBL).end();
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(left, QList<int>{'m'});
        EXPECT_EQ(TKey, 0) << "WAIT KEY records nothing";
    }
}

TEST_F(TimeTest, WaitVblAndMovies)
{
    // A plain object is enough: the cases only differ in whether glview is null.
    QObject view;
    struct Case {
        const char *what;
        uint16_t keyword;
        bool operand;
        bool withView;
        int playingRounds;
        std::vector<std::string> calls;
    } cases[] = {
        {"VBL", I_VBL, false, true, 0, {"getvbl:3,0"}},
        {"MOVIE", I_MOVIE, true, true, 2, {"isMoviePlaying:0", "isMoviePlaying:0", "isMoviePlaying:0"}},
        {"MOVIE2", I_MOVIE2, true, true, 0, {"isMoviePlaying:2"}},
        {"MOVIE without a screen", I_MOVIE, true, false, 5, {}},
        {"another second keyword", I_PICT, false, true, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ex = std::make_unique<TCL_EXECUTE>();
        // Without a view the movie wait must return without a query. The 5 playing rounds of that
        // case would otherwise show up as isMoviePlaying calls.
        ex->glview = c.withView ? &view : nullptr;
        screens.moviePlayingRounds = c.playingRounds;
        ProgramBuilder b = builder();
        b.code(I_WAIT).code(c.keyword);
        // VBL and the other keyword have no operand. The RRTIME that follows is reached only if
        // each form reads exactly its own code, which icount 2 confirms.
        if (c.operand)
            b.num(0);
        b.code(I_RRTIME).end();
        log.clear();
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(ex->icount, 2u) << "the statement behind the wait runs";
        std::vector<std::string> seen;
        // The log also holds calls from the run itself and from background passes, so only the two
        // queries of interest are compared. Two playing rounds give three of them.
        for (const auto &call : log.calls)
            if (call == "getvbl:3,0" || call.rfind("isMoviePlaying", 0) == 0)
                seen.push_back(call);
        EXPECT_EQ(seen, c.calls);
    }
}

TEST_F(TimeTest, ChainSetsTheRequestAndEndsTheRunNormally)
{
    // The flag is cut towards zero, so 2.9 becomes 2 and -1.5 becomes -1. An empty name stays
    // empty and is not joined with a folder.
    struct Case {
        QString path;
        double flag;
        QString chainPath;
        int32_t chainFlag;
    } cases[] = {
        {QString(), 0, QString(), 0},
        // A relative name is taken in the run's working folder (no home path here: the caller's).
        {QStringLiteral("next.tcl"), 3, QDir::current().absoluteFilePath(QStringLiteral("next.tcl")), 3},
        {QStringLiteral("../next.tcl"), 2.9, QStringLiteral("/next.tcl"), 2}, // globalpath is empty at run start
        {QStringLiteral("/tmp/next.tcl"), -1.5, QStringLiteral("/tmp/next.tcl"), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        plat.reset();
        ex = std::make_unique<TCL_EXECUTE>();
        ProgramBuilder b = builder();
        b.code(I_CHAIN);
        b.str(c.path);
        b.num(c.flag);
        b.code(I_BLOCK);
        b.num(0);
        b.end();
        // A value that no case expects proves that CHAIN wrote the path, also where the result is
        // empty.
        chain_path = QStringLiteral("unchanged");
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(chain_path, c.chainPath);
        EXPECT_EQ(chain_flag, c.chainFlag);
        // The BLOCK behind CHAIN is valid code, so a run that went on would count 2.
        EXPECT_EQ(ex->icount, 1u) << "nothing behind CHAIN runs";
        EXPECT_EQ(ex->rterror, NO_RTERROR);
        EXPECT_TRUE(plat.alerts.empty());
        EXPECT_EQ(log.calls.back(), "PlayBeep:0") << "the release ran";
    }
}

TEST_F(TimeTest, OperandErrorIsTheRunsFirstError)
{
    // A variable reference that names nothing is a memory error; WAIT SOUND must not replace it.
    builder().code(I_WAIT).code(I_SOUND).code(I_BUFF_A).var(0xFF000001).end();
    run();
    EXPECT_EQ(ex->rterror, RT_MEMORY_ERROR);
    // The user sees one message for the run, and it names the operand's error instead of a bad
    // sound slot.
    ASSERT_EQ(plat.alerts.size(), 1u);
    EXPECT_EQ(plat.alerts[0].text, QStringLiteral("Memory error"));
}
