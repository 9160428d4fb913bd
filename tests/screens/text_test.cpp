// Text on the view: the size estimate, placement of boxed text by its flags, the background behind the
// text, laid-out text that wraps inside its box, and the array dump's lines.
#include "screens_test_support.h"

#include "engine/TCL_structs.h"

namespace {

// The rows of a rectangle that hold any pixel other than white.
std::pair<int, int> ink_rows(const QImage &img, const QRect &r, const Rgb &bg = WHITE)
{
    int first = -1, last = -1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        if (any_not(img, QRect(r.left(), y, r.width(), 1), bg)) {
            if (first < 0)
                first = y;
            last = y;
        }
    return {first, last};
}

TEST(Text, SizeEstimate)
{
    double w = 0, h = 0;
    PlainGraph::TextSize(QStringLiteral("AB\nC"), 10, w, h);
    EXPECT_DOUBLE_EQ(w, 22);
    EXPECT_DOUBLE_EQ(h, 24);
    PlainGraph::TextSize(QStringLiteral("Hi"), 20, w, h);
    EXPECT_DOUBLE_EQ(w, 22);
    EXPECT_DOUBLE_EQ(h, 24);
}

struct PlacementCase {
    const char *name;
    uint16_t flags;
    double left;   // x of the text box
    double bottom; // view y of the text box's bottom
};

TEST(Text, BoxedTextPlacement)
{
    // "Hi" at size 20 in the box (10, 10, 200, 50) of a 600-high screen, on a colour-5 background of
    // its own size (frame colour -1), so the text box itself shows.
    const PlacementCase cases[] = {
        {"default", 0, 15, 552},
        {"centred", 1, 99, 553},
        {"top", 4, 15, 565},
    };
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto v = white_view(300, 600);
        v->Text(QStringLiteral("Hi"), 10, 10, 20, 200, 50, 0, 5, -1, c.flags);
        const Rgb bg = entry_rgb(*v, 5);
        // The background's bottom-left corner lies at the text position (image row 600 - bottom - 1).
        const int row = 600 - int(c.bottom) - 1;
        const int col = int(std::ceil(c.left));
        EXPECT_EQ(pixel(v->store, col + 1, row), bg);
        EXPECT_EQ(pixel(v->store, col + 1, row + 2), WHITE);
        EXPECT_EQ(pixel(v->store, col - 2, row), WHITE);
        // Ink lies inside the background.
        const int w = (c.flags & 4) ? 200 : 22, h = (c.flags & 4) ? 50 : 24;
        const QRect box(col, 600 - int(c.bottom) - h, w, h);
        EXPECT_TRUE(any_not(v->store, box.adjusted(0, 0, -1, -1), bg));
    }
}

TEST(Text, FramedBoxAndTextColour)
{
    auto v = white_view(300, 200);
    v->Text(QStringLiteral("Hi"), 10, 10, 20, 200, 50, 16, 48, 0, 0);
    EXPECT_EQ(pixel(v->store, 10, 30), (Rgb{0, 0, 0}));       // the frame
    EXPECT_EQ(pixel(v->store, 150, 30), entry_rgb(*v, 48));   // the fill
    // Some pixel of the text is close to its colour.
    bool inked = false;
    for (int y = 10; y < 60 && !inked; ++y)
        for (int x = 10; x < 60 && !inked; ++x)
            inked = near(pixel(v->store, x, y), entry_rgb(*v, 16), 40);
    EXPECT_TRUE(inked);
}

TEST(Text, CarriageReturnGivesTwoLines)
{
    auto one = white_view(200, 200);
    one->Text(QStringLiteral("HH"), 10, 100, 20, 0, 0, 0, 7, 0, 0);
    auto two = white_view(200, 200);
    two->Text(QStringLiteral("HH\rHH"), 10, 100, 20, 0, 0, 0, 7, 0, 0);
    const auto [a1, b1] = ink_rows(one->store, one->store.rect());
    const auto [a2, b2] = ink_rows(two->store, two->store.rect());
    ASSERT_GE(a1, 0);
    ASSERT_GE(a2, 0);
    // Both end at the same bottom line; the two-line text reaches a line higher.
    EXPECT_NEAR(b1, b2, 1);
    EXPECT_GT(b2 - a2, 2 * (b1 - a1));
    EXPECT_LT(b2, 100);
}

TEST(Text, PointTextPositionCodes)
{
    // x = -2 centres the text by its estimated width: "HHHH" at 20 is 44 wide, so it starts at 78.
    auto v = white_view(200, 200);
    v->Text(QStringLiteral("HHHH"), -2, 100, 20, 0, 0, 0, 7, 0, 0);
    int left = -1;
    for (int x = 0; x < 200 && left < 0; ++x)
        if (any_not(v->store, QRect(x, 0, 1, 200), WHITE))
            left = x;
    EXPECT_GE(left, 76);
    EXPECT_LE(left, 84);
}

TEST(Text, LongTextWrapsInsideItsBox)
{
    auto v = white_view(400, 300);
    const QString text = QStringLiteral("word word word word word word word word");
    ASSERT_EQ(text.size(), 39);
    v->Text(text, 10, 10, 20, 200, 150, 0, 7, 0, 0);
    // Laid out in (15, 15, 190, 150): several lines, nothing right of x = 205 inside the frame.
    const auto [first, last] = ink_rows(v->store, QRect(12, 12, 196, 146));
    EXPECT_GE(first, 14);
    EXPECT_GT(last - first, 40);
    EXPECT_FALSE(any_not(v->store, QRect(206, 12, 2, 140), WHITE));
}

TEST(Text, ItemTextNeedsAWidth)
{
    auto v = white_view(200, 100);
    v->Text(QStringLiteral("item"), 10, 10, 12, 0, 40, 0, 16, 0, 0x8000);
    EXPECT_FALSE(any_not(v->store, v->store.rect(), WHITE));
    v->Text(QStringLiteral("item"), 10, 10, 12, 100, 40, 0, 16, 0, 0x8000);
    EXPECT_EQ(pixel(v->store, 80, 45), entry_rgb(*v, 16)); // the box filled in the background colour
}

TEST(Text, DumpLines)
{
    double values[20] = {};
    for (int i = 0; i < 20; ++i)
        values[i] = i;
    values[1] = 70000;
    values[2] = -3;
    values[3] = 10.9;
    values[4] = std::nan("");
    ABUFF a;
    a.ADRESS = values;
    a.SIZE = 20;
    EXPECT_EQ(PlainGraph::AdumpLine(a, 0),
              QStringLiteral("0000:0000 ffff 0000 000a 0000 0005 0006 0007 0008 0009 000a 000b 000c 000d 000e 000f "));
    EXPECT_EQ(PlainGraph::AdumpLine(a, 16), QStringLiteral("0010:0010 0011 0012 0013 "));
}

TEST(Text, DumpDrawsLinesWhileTheyFit)
{
    engine_reset();
    static double values[40];
    abuffers[0].ADRESS = values;
    abuffers[0].SIZE = 40;
    auto v = white_view(400, 300);
    // Size 10 in a box 25 high: the first line at y + 16; the second, at y + 26, lies outside.
    v->Adump(1, 10, 10, 380, 25, 0, 7, 10);
    const auto [first, last] = ink_rows(v->store, QRect(12, 12, 370, 21));
    EXPECT_GE(first, 12);
    EXPECT_LT(last, 27);
    abuffers[0] = ABUFF{};
}

} // namespace
