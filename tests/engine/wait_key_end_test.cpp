// WAIT KEY ends at the moment of the key that answered it, on the headless platform: the letters typed
// right after that key wait for the next reader, however late the wait gets round to ending.
#include "run_fixture.h"

namespace {

using WaitKeyEndTest = RunTest;

} // namespace

// The keys arrive while the wait gives the run loop its slice, and the program takes them 20 ms later:
// the start key, its repeat (a key held down: the one press), and a letter typed 3 ms after it. After the
// wait the next reader gets the letter alone. A second WAIT KEY that begins after the letter was typed
// takes only a key pressed after it began.
TEST_F(WaitKeyEndTest, TheLetterTypedRightAfterTheStartKeyIsTheNextReaders)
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
