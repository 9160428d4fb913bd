// Drawing primitives read back from the view's back-store: positions with the half-pixel centres and the
// flip, colours from the table, dashes, fills, the rectangle flags, the circle forms and polygons.
#include "screens_test_support.h"

#include "engine/TCL_structs.h"
#include "platform/Platform.h"

namespace {

TEST(Primitives, PenAndSolidLine)
{
    auto v = white_view(200, 100);
    v->MoveTo(10, 20);
    EXPECT_EQ(v->cxp, 10);
    EXPECT_EQ(v->cyp, 80);
    v->LineTo(110, 20, 3, 1);
    EXPECT_EQ(v->cxp, 110);
    EXPECT_EQ(v->cyp, 80);
    // View row 80 is image row 19 (the pixel centre 80.5 up from the bottom).
    const Rgb c3 = entry_rgb(*v, 3);
    for (int x : {11, 50, 109})
        EXPECT_EQ(pixel(v->store, x, 19), c3) << x;
    // The ends lie on pixel centres: their pixels are half covered.
    EXPECT_TRUE(near(pixel(v->store, 10, 19), {190, 190, 190}, 4)) << pixel(v->store, 10, 19);
    EXPECT_TRUE(near(pixel(v->store, 110, 19), {190, 190, 190}, 4));
    EXPECT_EQ(pixel(v->store, 111, 19), WHITE);
    EXPECT_EQ(pixel(v->store, 50, 18), WHITE);
    EXPECT_EQ(pixel(v->store, 50, 20), WHITE);
}

TEST(Primitives, HairlineIsHalfAPixelWide)
{
    auto v = white_view(200, 100);
    v->MoveTo(10, 20);
    v->LineTo(110, 20, 0, 0);
    // A 0.5-wide black line covers half of its row.
    const Rgb mid = pixel(v->store, 50, 19);
    EXPECT_TRUE(near(mid, {128, 128, 128}, 8)) << mid;
    EXPECT_EQ(pixel(v->store, 50, 18), WHITE);
}

TEST(Primitives, DashedLineTwoOnTwoOff)
{
    auto v = white_view(200, 100);
    v->MoveTo(10, 20);
    v->LineTo(110, 20, 0x0100, 1);
    for (int x = 11; x < 100; x += 4) {
        EXPECT_TRUE(near(pixel(v->store, x, 19), {0, 0, 0}, 3)) << x << pixel(v->store, x, 19);
        EXPECT_TRUE(near(pixel(v->store, x + 2, 19), WHITE, 3)) << x + 2 << pixel(v->store, x + 2, 19);
    }
}

TEST(Primitives, PolygonNeedsEightValuesAndStaysOpen)
{
    auto v = white_view(100, 100);
    double values[8] = {20, 20, 40, 0, 0, 40, -40, 0};
    ABUFF a;
    a.ADRESS = values;
    a.SIZE = 7;
    v->Polygon(a, 0, 16, 0);
    EXPECT_FALSE(any_not(v->store, v->store.rect(), WHITE));

    a.SIZE = 8;
    v->Polygon(a, 0, 23, 0);
    const Rgb green = entry_rgb(*v, 23), black{0, 0, 0};
    EXPECT_EQ(pixel(v->store, 40, 40), green);  // inside: filled
    EXPECT_EQ(pixel(v->store, 60, 40), black);  // the second step, stroked
    EXPECT_EQ(pixel(v->store, 40, 19), black);  // the first step
    EXPECT_EQ(pixel(v->store, 40, 59), black);  // the third step
    // No side back to the start: its column shows only the edge of the fill.
    const Rgb open = pixel(v->store, 20, 40);
    EXPECT_FALSE(open == black) << open;
    EXPECT_TRUE(open.g > open.r) << open;

    // Flags other than 0: outline only.
    auto w = white_view(100, 100);
    w->Polygon(a, 0, 23, 1);
    EXPECT_EQ(pixel(w->store, 40, 40), WHITE);
    EXPECT_EQ(pixel(w->store, 60, 40), black);
}

struct FrameCase {
    const char *name;
    int16_t fill;
    uint16_t flags;
    bool interiorFilled;
};

TEST(Primitives, FrameFlags)
{
    const FrameCase cases[] = {
        {"filled", 16, 0, true},
        {"outline only", 16, 2, false},
        {"rounded", 16, 1, true},
    };
    for (const FrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto v = white_view(200, 100);
        v->Frame(10, 10, 100, 50, c.fill, 0, c.flags);
        const Rgb black{0, 0, 0};
        // The rectangle (10.5, 40.5, 99, 49) in view coordinates: columns 10 and 109, rows 10 and 59.
        EXPECT_EQ(pixel(v->store, 50, 10), black);
        EXPECT_EQ(pixel(v->store, 50, 59), black);
        EXPECT_EQ(pixel(v->store, 10, 30), black);
        EXPECT_EQ(pixel(v->store, 109, 30), black);
        EXPECT_EQ(pixel(v->store, 50, 60), WHITE);
        EXPECT_EQ(pixel(v->store, 110, 30), WHITE);
        EXPECT_EQ(pixel(v->store, 60, 30), c.interiorFilled ? entry_rgb(*v, 16) : WHITE);
        // Rounded corners leave the corner pixel partly uncovered.
        if (c.flags & 1)
            EXPECT_FALSE(pixel(v->store, 10, 10) == black);
        else
            EXPECT_EQ(pixel(v->store, 10, 10), black);
    }
}

TEST(Primitives, FrameEdgeCases)
{
    auto v = white_view(200, 100);
    v->Frame(10, 10, 0, 50, 0, 0, 0);
    v->Frame(10, 10, 50, 0, 0, 0, 0);
    EXPECT_FALSE(any_not(v->store, v->store.rect(), WHITE));

    // A negative first colour fills in the colour of the previous drawing.
    v->MoveTo(0, 99);
    v->LineTo(5, 99, 40, 1);
    v->Frame(10, 10, 100, 50, -1, 0, 0);
    EXPECT_EQ(pixel(v->store, 60, 30), entry_rgb(*v, 40));

    // Bit 8: y is the bottom edge in view coordinates already.
    auto w = white_view(200, 100);
    w->Frame(10, 10, 100, 50, 16, 0, 0x100);
    EXPECT_EQ(pixel(w->store, 60, 60), entry_rgb(*w, 16)); // rows 40..89
    EXPECT_EQ(pixel(w->store, 60, 30), WHITE);

    // An outline colour outside the table draws no outline: the fill's edge shows alone.
    auto x = white_view(200, 100);
    x->Frame(10, 10, 100, 50, 16, 300, 0);
    EXPECT_EQ(pixel(x->store, 50, 11), entry_rgb(*x, 16));
    EXPECT_TRUE(near(pixel(x->store, 50, 10), {128, 143, 128}, 4)) << pixel(x->store, 50, 10);
}

TEST(Primitives, CircleFillAndOutline)
{
    auto v = white_view(200, 200);
    v->Circle(100, 100, 20, 16, 0, 0, 0, 0);
    // The oval fits the square (90, 90, 20, 20).
    // The outline (width 1 on the circle's edge) shares its pixels with the fill inside and white outside.
    EXPECT_EQ(pixel(v->store, 100, 100), entry_rgb(*v, 16));
    EXPECT_LT(pixel(v->store, 100, 90).g, 40);
    EXPECT_LT(pixel(v->store, 90, 100).g, 40);
    EXPECT_EQ(pixel(v->store, 100, 87), WHITE);
    EXPECT_EQ(pixel(v->store, 100, 112), WHITE);

    auto w = white_view(200, 200);
    w->Circle(100, 100, 20, 16, 0, 1, 0, 0);
    EXPECT_EQ(pixel(w->store, 100, 100), WHITE);
    EXPECT_LT(pixel(w->store, 100, 90).r, 160);
    EXPECT_LT(pixel(w->store, 100, 89).r, 160);
}

TEST(Primitives, ArcRunsClockwiseFromTheTop)
{
    auto v = white_view(200, 200);
    // Radius 50 (the size is the radius for arcs), from 0 (top) to 90 (right).
    v->Circle(100, 100, 50, 16, 0, 2, 0, 90);
    const double r = 50, d = r / std::sqrt(2.0);
    const Rgb black{0, 0, 0};
    EXPECT_TRUE(any_not(v->store, QRect(int(100 + d) - 1, int(100 - d) - 1, 3, 3), WHITE));    // upper right
    EXPECT_FALSE(any_not(v->store, QRect(int(100 - d) - 1, int(100 + d) - 1, 3, 3), WHITE));   // lower left
    EXPECT_FALSE(any_not(v->store, QRect(int(100 - d) - 1, int(100 - d) - 1, 3, 3), WHITE));   // upper left
    EXPECT_EQ(pixel(v->store, 100, 80), WHITE); // no pie: nothing at the centre's radius
    (void)black;

    // The pie: filled inside the quarter, its outline in the line colour.
    auto w = white_view(200, 200);
    w->Circle(100, 100, 50, 16, 0, 3, 0, 90);
    EXPECT_EQ(pixel(w->store, 120, 80), entry_rgb(*w, 16));
    EXPECT_EQ(pixel(w->store, 80, 120), WHITE);
}

TEST(Primitives, SprayPassesAndDegenerateSizes)
{
    auto v = white_view(200, 200);
    v->Circle(100, 100, 30, 0, 0, 4, 3, 0);
    EXPECT_TRUE(any_not(v->store, QRect(70, 70, 61, 61), WHITE));
    EXPECT_FALSE(any_not(v->store, QRect(0, 0, 60, 60), WHITE));

    // No passes, or a size of nothing: nothing drawn, and the call returns (it used to step for ever).
    for (double size : {30.0, 0.0, -5.0}) {
        auto w = white_view(200, 200);
        w->Circle(100, 100, size, 0, 0, 4, size == 30.0 ? 0 : 2, 0);
        EXPECT_FALSE(any_not(w->store, w->store.rect(), WHITE)) << size;
    }
}

TEST(Primitives, OverlayFormsNeedAnOverlay)
{
    auto v = white_view(100, 100);
    v->Circle(50, 50, 20, 0, 0, 12, 3, 0); // bits 3 and 2: the overlay wins, and there is none
    v->Circle(50, 50, 20, 0, 0, 16, 0, 0);
    EXPECT_FALSE(any_not(v->store, v->store.rect(), WHITE));

    v->overlayview = std::make_unique<OverlayPicture>();
    v->overlayview->image = QImage(40, 40, QImage::Format_ARGB32_Premultiplied);
    v->overlayview->image.fill(Qt::transparent);
    v->Circle(20, 10, 10, 16, 0, 8, 0, 0);
    // Overlay coordinates are not flipped: the square (15, 15, 10, 10) up from the bottom.
    EXPECT_EQ(pixel(v->overlayview->image, 20, 40 - 20), entry_rgb(*v, 16));
    EXPECT_FALSE(any_not(v->store, v->store.rect(), WHITE));
    v->Circle(0, 0, 0, 0, 0, 16, 0, 0);
    EXPECT_EQ(pixel(v->overlayview->image, 20, 20), WHITE);
}

// A platform that holds the stop chord from the start.
struct ChordHeld : platform::HeadlessPlatform {
    uint32_t modifierFlags() override
    {
        return platform::MOD_SHIFT | platform::MOD_OPTION | platform::MOD_COMMAND;
    }
};

TEST(Primitives, LongSprayYieldsToTheStopChord)
{
    ChordHeld chord;
    platform::install(&chord);
    TCL_EXECUTE ex;
    auto v = white_view(100, 100);
    v->tcle = &ex;
    // A million passes would take minutes; the chord ends it within a few thousand dots.
    v->Circle(50, 50, 40, 0, 0, 4, 1e6, 0);
    EXPECT_EQ(ex.rterror, RT_BREAK_ERROR);
    platform::install(nullptr);
}

} // namespace
