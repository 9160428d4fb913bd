// A wait ends at the moment of the press that answered it, on the headless platform: the letters typed
// right after the key that ended WAIT KEY, or after a recording's response, wait for the next reader,
// however late the wait gets round to ending. A recording takes the response that its slice handled,
// however short the wait.
#include "run_fixture.h"

#include <cstdint>
#include <cstdlib>

namespace {

using WaitEndTest = RunTest;

} // namespace

// The keys arrive while the wait gives the run loop its slice, and the program takes them 20 ms later:
// the start key, its repeat (a key held down: the one press), and a letter typed 3 ms after it. After the
// wait the next reader gets the letter alone. A second WAIT KEY that begins after the letter was typed
// takes only a key pressed after it began.
TEST_F(WaitEndTest, TheLetterTypedRightAfterTheStartKeyIsTheNextReaders)
{
    struct Press {
        int key;
        double atUs; // after the moment the keys arrive
    };
    struct Case {
        const char *name;
        int waits;
        std::vector<Press> presses;
        QList<int> read; // what the reader after the waits gets
    } cases[] = {
        {"one WAIT KEY, then the reader", 1, {{'s', 100}, {'s', 100}, {'c', 3100}}, {'c'}},
        {"a second WAIT KEY takes a fresh key, not the letter", 2, {{'s', 100}, {'s', 100}, {'c', 3100}, {'d', 1e9}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ex = std::make_unique<TCL_EXECUTE>();
        clock.stepUs = 1;
        setKeys({});
        plat.keyTimesUs.clear();
        bool fed = false;
        plat.onRunLoopSlice = [&] {
            if (fed)
                return;
            fed = true;
            for (const Press &p : c.presses) {
                plat.keys.enqueue(p.key);
                plat.keyTimesUs.enqueue(clock.nowUs + p.atUs);
            }
            clock.advanceUs(20000);
        };
        QList<int> read;
        screens.onVbl = [&] {
            for (int k = plat.nextKey(); k != 0; k = plat.nextKey())
                read << k;
        };
        ProgramBuilder program = builder();
        for (int i = 0; i < c.waits; ++i)
            program.code(I_WAIT).code(I_KEY);
        program.code(I_WAIT).code(I_VBL).end();
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(read, c.read);
        plat.onRunLoopSlice = nullptr;
        screens.onVbl = nullptr;
    }
}

// A recording of 50 ms whose response (and its repeat) the program takes 20 ms after they arrive: the wait
// consumes all it reaches in its time. A letter typed 3 ms after the response that reaches the program
// only after the recording is the next reader's; a key pressed before the response, handled as late, is
// nobody's.
TEST_F(WaitEndTest, ALetterTypedAfterTheResponseAndHandledAfterTheRecordingIsTheNextReaders)
{
    clock.stepUs = 10;
    setKeys({});
    plat.keyTimesUs.clear();
    double responseUs = -1;
    plat.onRunLoopSlice = [&] {
        if (responseUs >= 0)
            return;
        responseUs = clock.nowUs + 100;
        for (int i = 0; i < 2; ++i) { // the response and its repeat
            plat.keys.enqueue('s');
            plat.keyTimesUs.enqueue(responseUs);
        }
        clock.advanceUs(20000);
    };
    QList<int> read;
    screens.onVbl = [&] {
        for (const auto &[key, atUs] : {std::pair{'b', -50.0}, {'c', 3000.0}}) {
            plat.keys.enqueue(key);
            plat.keyTimesUs.enqueue(responseUs + atUs);
        }
        for (int k = plat.nextKey(); k != 0; k = plat.nextKey())
            read << k;
    };
    builder().code(I_RRTIME).code(I_TICKS).num(-50).code(I_WAIT).code(I_VBL).end();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(TKey, 's');
    EXPECT_EQ(read, QList<int>{'c'});
    plat.onRunLoopSlice = nullptr;
    screens.onVbl = nullptr;
}

// A loop of one-millisecond recording waits on a busy machine: the slice with which a wait begins hands it
// the response, pressed 200 us into the slice, and lasts 3 ms. The wait takes what it has handled before it
// looks at its time: the key is the response, its reaction time the press's own moment.
TEST_F(WaitEndTest, AShortRecordingTakesTheResponseItsSliceHandledThoughTheSliceOutlastedIt)
{
    for (const int32_t ms : {-1, -2, -5}) {
        SCOPED_TRACE(ms);
        ex = std::make_unique<TCL_EXECUTE>();
        clock.stepUs = 1;
        setKeys({});
        plat.keyTimesUs.clear();
        double pressUs = -1;
        plat.onRunLoopSlice = [&] {
            if (pressUs >= 0)
                return;
            pressUs = clock.nowUs + 200;
            plat.keys.enqueue('k');
            plat.keyTimesUs.enqueue(pressUs);
            clock.advanceUs(std::abs(ms) * 1000 + 2000);
        };
        builder().code(I_RRTIME).code(I_TICKS).num(ms).end();
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(TKey, 'k') << "the response was left in the queue";
        EXPECT_EQ(RecordedKeyUs(), pressUs);
        EXPECT_EQ(TTime, int64_t(pressUs / 1000.0 - double(PresentationTime)));
        plat.onRunLoopSlice = nullptr;
    }
}
