// The view's drawing target and display: the target order (canvas, picture window, picture buffer,
// view), the auto-display rule and the flush modes, position codes, and key-driven automatic variables.
#include "screens_test_support.h"

#include "engine/TCL_structs.h"
#include "engine/timers.h"

namespace {

struct PosCase {
    int16_t x, y, w, h;
    uint16_t sw, sh;
    int16_t ex, ey, ew, eh;
};

TEST(View, PositionCodes)
{
    const PosCase cases[] = {
        {-2, 5, 100, 50, 1024, 768, 462, 5, 100, 50},
        {7, -3, 100, 50, 1024, 768, 7, 551, 100, 50},
        {-3, -1, 2, 3, 1023, 768, 764, 191, 2, 3},
        {-1, -2, 5, 5, 1000, 100, 248, 48, 5, 5},
        {33, 44, 0, 99, 640, 480, 0, 0, 640, 480}, // width 0: the whole area
    };
    for (const PosCase &c : cases) {
        PlainGraph v(c.sw, c.sh);
        int16_t x = c.x, y = c.y, w = c.w, h = c.h;
        v.Transform_Pos(x, y, w, h);
        EXPECT_EQ(x, c.ex);
        EXPECT_EQ(y, c.ey);
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
    }
    // The double form halves exactly.
    PlainGraph v(1024, 768);
    double x = -2, y = -2, w = 101, h = 51;
    v.DTransform_Pos(x, y, w, h);
    EXPECT_DOUBLE_EQ(x, 461.5);
    EXPECT_DOUBLE_EQ(y, 358.5);
}

TEST(View, TargetOrder)
{
    screens_reset();
    auto v = white_view(100, 100);
    picpars[2].image = QImage(100, 100, QImage::Format_RGB32);
    picpars[2].image.fill(Qt::white);

    // A selected buffer takes the drawing; the view stays as it was.
    v->screen = 3;
    v->Frame(0, 0, 50, 50, 16, 16, 0);
    EXPECT_EQ(pixel(picpars[2].image, 25, 25), entry_rgb(*v, 16));
    EXPECT_FALSE(any_not(v->store, v->store.rect(), WHITE));

    // A selected buffer without a picture: drawing has no visible effect anywhere.
    v->screen = 4;
    v->Frame(0, 0, 50, 50, 24, 24, 0);
    EXPECT_FALSE(any_not(v->store, v->store.rect(), WHITE));

    // The canvas comes first, whatever is selected.
    v->screen = 3;
    v->focus = FOCUS_IMAGE;
    v->bgimage = QImage(100, 100, QImage::Format_ARGB32_Premultiplied);
    v->bgimage.fill(Qt::white);
    v->Frame(0, 0, 10, 10, 24, 24, 0);
    EXPECT_EQ(pixel(v->bgimage, 5, 5), entry_rgb(*v, 24));
    EXPECT_EQ(pixel(picpars[2].image, 5, 5), entry_rgb(*v, 16));

    // Clearing drops the canvas and draws into the selected buffer again.
    v->ClrScreen(8);
    EXPECT_TRUE(v->bgimage.isNull());
    EXPECT_EQ(v->focus, FOCUS_VIEW);
    EXPECT_EQ(pixel(picpars[2].image, 5, 5), entry_rgb(*v, 8));
    v->screen = 0;
    v->ClrScreen(16);
    EXPECT_EQ(pixel(v->store, 5, 5), entry_rgb(*v, 16));
    EXPECT_EQ(v->bgicolor, 16);
    // An index outside the table clears nothing.
    v->ClrScreen(300);
    EXPECT_EQ(pixel(v->store, 5, 5), entry_rgb(*v, 16));
    screens_reset();
}

TEST(View, AutoDisplayAndFlushModes)
{
    platform::HeadlessPlatform headless;
    platform::install(&headless);
    platform::FakeClock clock;
    clock.install();
    auto v = white_view(100, 100);
    int now = 0, later = 0;
    QObject::connect(v.get(), &PlainGraph::displayNow, [&] { ++now; });
    QObject::connect(v.get(), &PlainGraph::displayLater, [&] { ++later; });

    v->Frame(0, 0, 10, 10, 0, 0, 0);
    EXPECT_EQ(now, 1); // auto-display: once, after the painter let go
    v->DoFlush(0);
    EXPECT_EQ(now, 2); // off, and displayed at once
    v->Frame(0, 0, 10, 10, 0, 0, 0);
    v->LineTo(50, 50, 0, 1);
    v->DoFlush(1);
    EXPECT_EQ(now, 2); // mode 1 alone displays nothing
    v->DoFlush(9);
    EXPECT_EQ(later, 1);
    for (int16_t m : {2, 6, 7, 8, 13})
        v->DoFlush(m);
    EXPECT_EQ(now, 7);
    for (int16_t m : {3, 11, 12, 14, -1, 99})
        v->DoFlush(m);
    EXPECT_EQ(now, 7);

    // Mode 5: at most one run-loop slice a second of program time.
    last_lp = 0;
    clock.nowUs = 5e6;
    const int slices = headless.runLoopSlices;
    v->DoFlush(5);
    v->DoFlush(5);
    EXPECT_EQ(headless.runLoopSlices, slices + 1);
    clock.advanceUs(1.1e6);
    v->DoFlush(5);
    EXPECT_EQ(headless.runLoopSlices, slices + 2);
    v->DoFlush(4);
    EXPECT_EQ(headless.runLoopSlices, slices + 3);
    platform::FakeClock::uninstall();
    platform::install(nullptr);
}

TEST(View, KeysStepKeyDrivenVariables)
{
    engine_reset();
    timers_reset();
    auto v = white_view(10, 10);
    AUTOVAR &first = autovar[0], &second = autovar[1];
    first.BNUM = 3;
    first.INC = 1;
    first.TIME = AV_KEY_MARK;
    first.FLAG = AV_KEY;
    first.TKEY = 'a';
    first.GRAVITY = 'z';
    second = first;
    second.BNUM = 4;
    second.INC = 2.5;
    second.TKEY = 'b';
    second.GRAVITY = 'c';
    autovarcount = 2;

    EXPECT_TRUE(v->performKeyEquivalent('b'));
    EXPECT_EQ(buffers[4], 2.5);
    EXPECT_EQ(buffers[3], 0);
    EXPECT_TRUE(v->performKeyEquivalent('c'));
    EXPECT_EQ(buffers[4], 0);
    EXPECT_TRUE(v->performKeyEquivalent('q')); // no match: passed on, still kept by the screen

    glob_options = 1;
    EXPECT_FALSE(v->performKeyEquivalent('a'));
    EXPECT_EQ(buffers[3], 0);
    glob_options = 0;
    timers_reset();
}

} // namespace
