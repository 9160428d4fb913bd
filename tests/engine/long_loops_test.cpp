// Loops that a script can make as long as it likes inside one statement (waits, LOCK, shuffles) or across
// runs (a chain to itself) stay within reach of the stop chord; the counts, times and periods that used to
// overflow or wrap have defined results; the statement counter wraps instead of overflowing.
#include "run_fixture.h"
#include "engine/TCL_COMPILER.h"
#include "engine/extension.h"
#include "engine/timers.h"

#include <cmath>
#include <limits>

using platform::MOD_COMMAND;
using platform::MOD_OPTION;
using platform::MOD_SHIFT;

namespace {

constexpr uint32_t CHORD = MOD_SHIFT | MOD_OPTION | MOD_COMMAND;

class LongLoops : public RunTest {
protected:
    // Compiles text into a fresh interpreter and runs it; the compilation must succeed.
    void runScript(const QString &text)
    {
        ex = std::make_unique<TCL_EXECUTE>();
        TCL_COMPILER compiler;
        ASSERT_EQ(compiler.compile(text, ex.get()), 0) << qPrintable(text);
        plat.alerts.clear();
        plat.sounds.clear();
        plat.printed.clear();
        ex->tcl_execute(0);
    }
};

TEST_F(LongLoops, StopChordEndsEveryStatementThatCanRunForEver)
{
    // A millisecond per clock read: the waits would take days or centuries of reads without the chord.
    clock.stepUs = 1000;
    recorder.soundPlayingRounds = 1 << 30;
    const char *const scripts[] = {
        "LOCK 1000000000000000",
        "PAUSE 2000000",
        "PAUSE -2000000",
        "TICKS 2000000000",
        "UTICKS 2000000000",
        "WAIT KEY",
        "WAIT SOUND 1", // a sound that never ends
        "SET ALEN a1, 16\nASHUFFLE 1, 2000000000",
        "SET ALEN a1, 4\nASHUFFLE 1, 4294967294",
    };
    for (const char *script : scripts) {
        SCOPED_TRACE(script);
        plat.modifiers = CHORD;
        plat.modifierReads = 0;
        runScript(QString::fromUtf8(script));
        EXPECT_EQ(ex->rterror, RT_BREAK_ERROR);
        ASSERT_EQ(plat.alerts.size(), 1u);
        EXPECT_EQ(plat.alerts[0].title, QStringLiteral("Program stopped"));
        EXPECT_LE(ex->icount, 2u) << "the statement itself ended the run";
        EXPECT_LE(plat.modifierReads, 2) << "the chord is asked now and then, not at every step";

        // Without the whole chord the same statement runs on (bounded here by a short version of it).
        plat.modifiers = MOD_SHIFT | MOD_COMMAND;
    }
    plat.modifiers = MOD_SHIFT | MOD_COMMAND;
    runScript(QStringLiteral("LOCK 2000\nSET ALEN a1, 16\nASHUFFLE 1, 100000\nTICKS 500"));
    EXPECT_EQ(ex->rterror, NO_RTERROR);
    EXPECT_GT(plat.modifierReads, 0);
}

TEST_F(LongLoops, ChainToItselfStopsAtTheNextLinkWhenTheChordIsHeld)
{
    // Every link runs one statement, far fewer than the main loop's 256 between two tests.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        plat.modifiers = held ? CHORD : 0;
        chain_path.clear();
        runScript(QStringLiteral("CHAIN \"same.tcl\"\nPRINT \"not reached\""));
        EXPECT_EQ(ex->icount, 1u);
        EXPECT_TRUE(plat.printed.isEmpty());
        if (held) {
            EXPECT_EQ(ex->rterror, RT_BREAK_ERROR);
            EXPECT_TRUE(chain_path.isEmpty()) << "no next link is asked for";
            ASSERT_EQ(plat.alerts.size(), 1u);
            EXPECT_EQ(plat.alerts[0].title, QStringLiteral("Program stopped"));
        } else {
            EXPECT_EQ(ex->rterror, NO_RTERROR);
            EXPECT_TRUE(chain_path.endsWith(QStringLiteral("same.tcl")));
            EXPECT_TRUE(plat.alerts.empty());
        }
    }
}

// A loop of short waits asks for the chord by the clock, across its waits, as one long wait does: the run
// ends about a tenth of a second after the chord is pressed, long before the main loop's 256-statement
// check (which a loop of waits takes seconds to reach). Without the chord the loop runs on.
TEST_F(LongLoops, ALoopOfShortWaitsStopsWithinATenthOfASecond)
{
    clock.stepUs = 1000; // a millisecond per clock read
    struct Case {
        const char *wait;
        uint32_t modifiers;
        bool stops;
    } cases[] = {
        {"TICKS 5", CHORD, true},
        {"PAUSE 0.005", CHORD, true},
        {"UTICKS 5000", CHORD, true},
        {"TICKS 5", MOD_SHIFT | MOD_COMMAND, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wait);
        plat.modifiers = c.modifiers;
        // The chord goes down after the first ask of the run.
        plat.modifierAfterReads = 1;
        plat.modifierReads = 0;
        runScript(QStringLiteral("b1 = 0\n:again\n%1\nb1 = b1 + 1\nIF b1 < 400 GOTO :again\n").arg(QLatin1String(c.wait)));
        if (c.stops) {
            EXPECT_EQ(ex->rterror, RT_BREAK_ERROR);
            EXPECT_LT(ex->icount, 256u) << "only the main loop's check stopped the run";
        } else {
            EXPECT_EQ(ex->rterror, NO_RTERROR);
            EXPECT_EQ(buffers[0], 400);
        }
    }
}

TEST_F(LongLoops, ShuffleCountsBelowZeroShuffleNothing)
{
    // k + 1 passes: -1 always ran none; below it the unsigned count wrapped to billions of passes, and a
    // NaN converts to the most negative count. With the chord held, any pass would be stopped.
    const QString fill = QStringLiteral("SET ALEN a1, 8\na1 = 1, 2, 3, 4, 5, 6, 7, 8\nb1 = 0/0\nb2 = -1/0\n");
    const QString show = QStringLiteral("\nPRINT a1[1], a1[2], a1[3], a1[4], a1[5], a1[6], a1[7], a1[8]");
    runScript(fill + show);
    const QString unshuffled = plat.printed;
    ASSERT_FALSE(unshuffled.isEmpty());
    struct Case {
        const char *count;
        bool shuffles;
    } cases[] = {
        {"-1", false}, {"-2", false}, {"-3000000000", false}, {"b1", false}, {"b2", false},
        {"0", true},   {"3", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        runScript(fill + QStringLiteral("ASHUFFLE 1, ") + QString::fromUtf8(c.count) + show);
        EXPECT_EQ(ex->rterror, NO_RTERROR);
        EXPECT_EQ(plat.printed != unshuffled, c.shuffles) << qPrintable(plat.printed);
    }
}

TEST_F(LongLoops, TimerTimesThatAreNoNumberOrOutOfRange)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The longest span counts 2^53 microseconds: about 9.007e12 milliseconds.
    const double longest = std::trunc(TIMER_MAX_SPAN_US / 1000);
    struct Case {
        double ms;
        uint16_t error;
        bool running;   // the timer is still on after it was set
        double atLeast; // the count it shows
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), RT_PARAM_ERROR, false, 0},
        {inf, NO_RTERROR, true, longest - 1000},
        {1e300, NO_RTERROR, true, longest - 1000},
        {9.3e15, NO_RTERROR, true, longest - 1000}, // its microseconds pass the 64-bit range
        {-inf, NO_RTERROR, false, 0},
        {-1e300, NO_RTERROR, false, 0},
        {2000, NO_RTERROR, true, 1990},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ms);
        timers_reset();
        buffers[4] = -1;
        ex->rterror = NO_RTERROR;
        ex->SetTimer(1, 5, c.ms, 0, 0, 0, 0, 0);
        EXPECT_EQ(ex->rterror, c.error);
        if (c.error)
            continue;
        EXPECT_EQ(timers[0].BNUM != 0, c.running);
        EXPECT_GE(buffers[4], c.atLeast);
        ex->HandleTimers(); // a later pass counts on from the clamped end
        EXPECT_EQ(timers[0].BNUM != 0, c.running);
    }
    // The statement reports it as the run's error.
    runScript(QStringLiteral("b1 = 0/0\nSET TIMER 1, 5, b1, 0"));
    EXPECT_EQ(ex->rterror, RT_PARAM_ERROR);
}

TEST_F(LongLoops, NegativeAutoPeriodStepsAtEveryPassWithoutRunningAway)
{
    // The largest negative period is -2^31 ms: its reference time used to move back by 2^31 ms at every
    // pass and overflow after a few million passes.
    for (const char *time : {"-2147483648", "b9"}) {
        SCOPED_TRACE(time);
        const double start = clock.nowUs;
        runScript(QStringLiteral("b9 = 0/0\nAUTO 1, 3, 1, 0, 1000000000, %1, 1\nFOR b1 1 2560 1\nNEXT")
                      .arg(QString::fromUtf8(time)));
        EXPECT_EQ(ex->rterror, NO_RTERROR);
        EXPECT_GE(buffers[2], 9.0) << "one step in each of the loop's background passes";
        EXPECT_GE(double(autovar[0].REFTIM), start);
        EXPECT_LE(double(autovar[0].REFTIM), clock.nowUs);
    }
}

uint32_t counterStart = 0;
void setCounter(TCL_EXECUTE &x, PC_P &) { x.icount = counterStart; }

TEST_F(LongLoops, StatementCounterWrapsInsteadOfOverflowing)
{
    // An endless loop is a legal script: the counter passes 2^31 and 2^32 and the background pass keeps
    // its rhythm of one per 256 statements across both. A fake statement moves the counter near them.
    EngineExtension e;
    e.name = "counter";
    e.statements = [](HandlerTable &t) { t[I_LINE] = setCounter; };
    register_extension(e);
    for (const uint32_t from : {0x7FFFFF00u, 0xFFFFFF00u}) {
        SCOPED_TRACE(from);
        counterStart = from;
        ex = std::make_unique<TCL_EXECUTE>();
        log.clear();
        ProgramBuilder b = builder();
        b.code(I_LINE);
        for (int i = 0; i < 300; ++i)
            b.code(I_RRTIME);
        b.end();
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(ex->rterror, NO_RTERROR);
        EXPECT_EQ(ex->icount, uint32_t(from + 300));
        EXPECT_EQ(log.count("ebus_poll"), 1);
    }
    unregister_extension("counter");
}

} // namespace
