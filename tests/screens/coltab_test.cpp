// The colour table: the built-in entries, redefinition and read-back, the gradient, the blend.
#include "screens_test_support.h"

#include "engine/TCL_structs.h"

namespace {

// One expected entry: its index and its components on a scale of 0 to 1. The built-in table and
// the gradient are both checked with it.
struct EntryCase {
    int index;
    double r, g, b;
};

TEST(Coltab, BuiltInEntries)
{
    PlainGraph v(10, 10);
    v.DefColtab();
    // 31 * 256 / 65535 is 0.121096, the red written out for entry 8; eight times that is 0.968765,
    // as in entry 55.
    const double v0 = 31.0 * 256 / 65535, v7 = 31.0 * 8 * 256 / 65535;
    const EntryCase cases[] = {
        {0, 0, 0, 0},
        {7, 1, 1, 1},
        {1, 2 * v0, 2 * v0, 2 * v0},
        {8, 0.121096, 0, 0},
        {15, v7, 0, 0},
        {16, 0, v0, 0},
        {31, 0, 0, v7},
        {32, 0, v0, v0},
        {47, v7, 0, v7},
        {55, 0.968765, 0.968765, 0},
        {56, 0, 0, 0},
        {57, 0.375, 0.125, 0.125},
        {63, 0xF0 / 256.0, 0xC0 / 256.0, 0x80 / 256.0},
        {64, 0x50 / 256.0, 0, 0},
        {79, 0xF5 / 256.0, 0, 0},
        {81, 0x5B / 256.0, 0, 0x5B / 256.0},
        {96, 0, 0, 0x50 / 256.0},
        {127, 0, 0xF5 / 256.0, 0xF5 / 256.0},
        {128, 0.99609375, 0.99609375, 0.99609375},
        {200, 0.99609375, 0.99609375, 0.99609375},
        {255, 0.99609375, 0.99609375, 0.99609375},
    };
    for (const EntryCase &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_NEAR(v.coltab[c.index].red, c.r, 1e-6);
        EXPECT_NEAR(v.coltab[c.index].green, c.g, 1e-6);
        EXPECT_NEAR(v.coltab[c.index].blue, c.b, 1e-6);
    }
    EXPECT_EQ(v.flush, 1);
    EXPECT_EQ(v.fgcolor, QColor(Qt::blue));
}

TEST(Coltab, Gradient)
{
    PlainGraph v(10, 10);
    v.DefColtab();
    // The samples pin the slopes: green falls from 0.5 at 0 through 0.25 at 50 to 0 at 100, and
    // blue climbs from 0 at 300 to 0.99 at 399, 0.01 a step.
    const EntryCase cases[] = {
        {0, 0, 0.5, 1}, {50, 0, 0.25, 1}, {100, 0, 0, 1}, {150, 0.5, 0, 0.5},
        {250, 1, 0.5, 0}, {300, 1, 1, 0}, {399, 1, 1, 0.99},
    };
    for (const EntryCase &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_NEAR(v.firecols[c.index].red, c.r, 1e-6);
        EXPECT_NEAR(v.firecols[c.index].green, c.g, 1e-6);
        EXPECT_NEAR(v.firecols[c.index].blue, c.b, 1e-6);
    }
}

TEST(Coltab, DefineAndReadBack)
{
    engine_reset();
    PlainGraph v(10, 10);
    v.DefColtab();
    // Components go in as thousandths, so 250 is stored as 0.25. GetColtab takes variable numbers
    // counted from 1: variables 4, 5 and 6 are buffers[3] to buffers[5].
    v.DefineColor(10, 250, 500, 750);
    v.GetColtab(10, 4, 5, 6);
    EXPECT_DOUBLE_EQ(buffers[3], 0.25);
    EXPECT_DOUBLE_EQ(buffers[4], 0.5);
    EXPECT_DOUBLE_EQ(buffers[5], 0.75);

    // Outside the table nothing changes, in either direction.
    const dRGBCOL before = v.coltab[255];
    v.DefineColor(256, 1000, 0, 0);
    v.DefineColor(-1, 1000, 0, 0);
    EXPECT_EQ(v.coltab[255].red, before.red);
    // 42 marks variable 9, which is named for all three components, so a write of any of them
    // would show.
    buffers[8] = 42;
    v.GetColtab(300, 9, 9, 9);
    EXPECT_EQ(buffers[8], 42);

    // A variable number outside 1 to 1000 writes variable 1.
    v.DefineColor(60, 1000, 0, 0);
    v.GetColtab(60, 0, 1001, 2);
    EXPECT_DOUBLE_EQ(buffers[0], 0.0); // green, written after red into variable 1
    EXPECT_DOUBLE_EQ(buffers[1], 0.0);
    // Red, green and blue go to variables 3, 2 and 1, so the full red is found in buffers[2].
    v.GetColtab(60, 3, 2, 1);
    EXPECT_DOUBLE_EQ(buffers[2], 1.0);

    // Components are not held to the table's range, but drawing takes them as full strength.
    v.DefineColor(11, 2000, -500, 500);
    EXPECT_DOUBLE_EQ(v.coltab[11].red, 2.0);
    EXPECT_EQ(v.entry(11), QColor::fromRgbF(1, 0, 0.5f));
    EXPECT_FALSE(v.entry(256).isValid());
}

TEST(Coltab, BlendOfGreyAndColour)
{
    // At 50 per cent each component is the mean: red (0.5 + 1) / 2 = 0.75, alpha (1 + 0) / 2 =
    // 0.5. The second colour's alpha of 0 does not weaken its red.
    const QColor c = colorFromColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f), QColor::fromRgbF(1, 0, 0, 0), 50);
    EXPECT_NEAR(c.redF(), 0.75, 1e-3);
    EXPECT_NEAR(c.greenF(), 0.25, 1e-3);
    EXPECT_NEAR(c.alphaF(), 0.5, 1e-3);
}

} // namespace
