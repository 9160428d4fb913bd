// The OpenGL screen under an X server with GLX (Xvfb with Mesa's llvmpipe): a script draws with the
// OGL_ statements and waits; a grab of the X root window shows what the window system shows. Also the
// scenes, a screen closed in the middle of the drawing, and the display timing.
#include "root_grab.h"

#include <QStringList>

namespace {

bool have_display()
{
    return std::getenv("DISPLAY") != nullptr;
}

// The screens of these scripts lie at (940, 760) of the display, where no other window (at its top-left
// corner or its centre) covers them.
constexpr int OX = 940, OY = 760;

bool near(QRgb got, QColor want, int tolerance = 12)
{
    return colours_near(got, want, tolerance);
}

class OpenGLScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_display())
            GTEST_SKIP() << "needs an X display with GLX (run under xvfb-run)";
        ASSERT_TRUE(tmp.isValid());
        dir = QDir(tmp.path());
    }
    QTemporaryDir tmp;
    QDir dir;
};

const QColor BLUE(0, 0, 255), RED(247, 0, 0), GREEN(0, 247, 0), BLACK(0, 0, 0), WHITE(255, 255, 255);

// The clear colour, lines, discs and boxed text at their pixel positions (y up from the bottom of the
// 320 x 240 screen), in the OpenGL colour table's colours: entries
// 56..255 are black there, and a colour number above 255 draws with the last entry instead of reading
// past the table.
TEST_F(OpenGLScreenTest, DirectDrawingShowsInTheRootWindow)
{
    write_script(dir, QStringLiteral("s.tcl"), QStringLiteral(
        "SET SCREEN 320, 240, 940, 760\n"
        "NEW SCREEN 256\n"
        "OGL_CLR 0, 0, 1, 1\n"
        "OGL_MOVE 0, 40, 0\n"
        "OGL_LINE 320, 40, 0, 15, 3\n"         // red across, 40 up from the bottom
        "OGL_MOVE 40, 0, 0\n"
        "OGL_LINE 40, 240, 0, 100\n"           // entry 100: black on an OpenGL screen, width 1
        "OGL_CIRCLE 240, 180, 0, 20, 23, 23, 1\n"
        "OGL_CIRCLE 100, 150, 0, 15, 300, 70000, 1\n"
        "OGL_TEXT \"Hi\", 150, 100, 20, 0, 7\n"
        "FLUSHSCRN 1\n"
        "PRINT \"ready\", \"\\n\"\n"
        "PAUSE 30\n"
        "END\n"));
    QString out;
    const QImage img = grab_while_waiting(dir, QStringLiteral("s.tcl"), &out);
    ASSERT_FALSE(img.isNull()) << out.toStdString();
    if (img.width() < OX + 320 || img.height() < OY + 240)
        GTEST_SKIP() << "the display is too small for the screen's place";
    struct Probe {
        int x, y; // from the top-left of the screen
        QColor colour;
        const char *what;
    };
    const Probe probes[] = {
        {10, 10, BLUE, "clear colour"},
        {300, 230, BLUE, "clear colour"},
        {200, 200, RED, "red line at y 40 from the bottom"},
        {10, 200, RED, "red line"},
        {40, 100, BLACK, "line in entry 100"},
        {40, 20, BLACK, "line in entry 100"},
        {240, 60, GREEN, "disc centre (240, 180 up)"},
        {255, 60, GREEN, "inside the disc"},
        {240, 30, BLUE, "outside the disc"},
        {100, 90, BLACK, "disc with colours above 255"},
        {160, 104, WHITE, "text box below and right of (150, 100)"},
        {146, 104, BLUE, "left of the box"},
        {160, 96, BLUE, "above the box"},
    };
    // A line on a pixel boundary lands in the column (or row) on either side of it.
    auto seen = [&img](const Probe &p) {
        for (int d = -1; d <= 1; ++d)
            if (near(img.pixel(OX + p.x + d, OY + p.y), p.colour) || near(img.pixel(OX + p.x, OY + p.y + d), p.colour))
                return true;
        return false;
    };
    for (const Probe &p : probes)
        EXPECT_TRUE(seen(p)) << p.what << " at " << p.x << "," << p.y << ": " << std::hex << img.pixel(OX + p.x, OY + p.y);
}

// The tunnel and the ring figure: the scene is drawn on display, with rotation and zoom.
TEST_F(OpenGLScreenTest, TunnelAndRingFigure)
{
    write_script(dir, QStringLiteral("s.tcl"), QStringLiteral(
        "SET SCREEN 320, 240, 940, 760\n"
        "NEW SCREEN 256\n"
        "OGL_PERS -1, 1, -0.75, 0.75, 1, 20\n"
        "OGL_SETUP 2, 2, 0\n"
        "OGL_DRAW 0, 0, 0, 0, 1\n"
        "FLUSHSCRN 1\n"
        "PRINT \"ready\", \"\\n\"\n"
        "PAUSE 30\n"
        "END\n"));
    const QImage tunnel = grab_while_waiting(dir, QStringLiteral("s.tcl"));
    ASSERT_FALSE(tunnel.isNull());
    if (tunnel.width() < OX + 320 || tunnel.height() < OY + 240)
        GTEST_SKIP() << "the display is too small for the screen's place";
    // A checkerboard corridor: black and white squares, and both of them on each wall.
    int black = 0, white = 0;
    for (int y = 0; y < 240; y += 4)
        for (int x = 0; x < 320; x += 4) {
            const QRgb c = tunnel.pixel(OX + x, OY + y);
            if (near(c, BLACK, 30))
                ++black;
            else if (near(c, WHITE, 30))
                ++white;
        }
    EXPECT_GT(black, 500);
    EXPECT_GT(white, 500);
    EXPECT_GT(black + white, 320 * 240 / 16 * 9 / 10);

    write_script(dir, QStringLiteral("r.tcl"), QStringLiteral(
        "SET SCREEN 320, 240, 940, 760\n"
        "NEW SCREEN 256\n"
        "OGL_SETUP 99, 0, 0\n"
        "OGL_DRAW 0, 0, 0, 0, 0.2\n"
        "FLUSHSCRN 1\n"
        "PRINT \"ready\", \"\\n\"\n"
        "PAUSE 30\n"
        "END\n"));
    const QImage ring = grab_while_waiting(dir, QStringLiteral("r.tcl"));
    ASSERT_FALSE(ring.isNull());
    // White background (the clear colour after the colour table is built), black outer segments and
    // the olive inner ring around the centre (160, 120).
    EXPECT_TRUE(near(ring.pixel(OX + 5, OY + 5), WHITE));
    // Zoom 0.2: the outer radius 1 is 0.2 * 500 / 320 of the half width, 50 pixels (and 50 up).
    EXPECT_TRUE(near(ring.pixel(OX + 198, OY + 110), BLACK, 30)) << std::hex << ring.pixel(OX + 198, OY + 110);
    EXPECT_TRUE(near(ring.pixel(OX + 141, OY + 120), QColor(128, 128, 0), 30))
        << std::hex << ring.pixel(OX + 141, OY + 120);
}

// Closing the OpenGL screen in the middle of a script leaves the statements that follow with nothing
// to draw into: the run goes on and ends normally.
TEST_F(OpenGLScreenTest, ClosedScreenTakesNoMoreDrawing)
{
    write_script(dir, QStringLiteral("s.tcl"), QStringLiteral(
        "SET SCREEN 320, 240, 0, 0\n"
        "NEW SCREEN 256\n"
        "OGL_CLR 0, 0, 1, 1\n"
        "OGL_TEXT \"a\", 10, 10, 12, 0, 7\n"
        "CLOSE SCREEN 1\n"
        "OGL_CLR 1, 0, 0, 1\n"
        "OGL_LINE 100, 100, 0, 3\n"
        "OGL_CIRCLE 50, 50, 0, 10, 2, 3, 1\n"
        "OGL_TEXT \"b\", 10, 10, 12, 0, 7\n"
        "OGL_DRAW 10, 0, 0, 1, 1\n"
        "FLUSHSCRN 1\n"
        "NEW SCREEN 256\n"
        "CLOSE SCREEN 2\n"
        "OGL_TEXT \"c\", 10, 10, 12, 0, 7\n"
        "FLUSHSCRN 1\n"
        "PRINT \"done\", \"\\n\"\n"
        "END\n"));
    const TclrunResult r = run_tclrun(dir, QStringLiteral("s.tcl"), QString());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("done\n"));
}

// The display's refresh rate, and the wait for the vertical blank: -1 at once before an open, 0 after.
TEST_F(OpenGLScreenTest, RefreshRateAndVerticalBlank)
{
    write_script(dir, QStringLiteral("s.tcl"), QStringLiteral(
        "NFORMAT = 1.0\n"
        "PRINT SCRNFREQ(3), \" \", SCRNFREQ(1), \" \", SCRNFREQ(7), \"\\n\"\n"
        "PRINT SCRNFREQ(10), \"\\n\"\n"
        "t = TIME\n"
        "FOR b1 1 30 1\n"
        "WAIT VBL\n"
        "NEXT\n"
        "PRINT SCRNFREQ(3), \" \", SCRNFREQ(1), \" \", SCRNFREQ(11), \" \", SCRNFREQ(11), \" \", SCRNFREQ(3), \"\\n\"\n"
        "END\n"));
    const TclrunResult r = run_tclrun(dir, QStringLiteral("s.tcl"), QString());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
    const QStringList first = lines.at(0).split(u' ');
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first.at(0), QStringLiteral("-1"));
    EXPECT_GT(first.at(1).toInt(), 1); // Xvfb reports its mode's rate
    EXPECT_EQ(first.at(2), QStringLiteral("0"));
    EXPECT_EQ(lines.at(1), QStringLiteral("0"));
    const QStringList last = lines.at(2).split(u' ');
    ASSERT_EQ(last.size(), 5);
    EXPECT_EQ(last.at(0), QStringLiteral("0"));
    EXPECT_EQ(last.at(1), first.at(1));
    EXPECT_EQ(last.at(2), QStringLiteral("0"));
    EXPECT_EQ(last.at(3), QStringLiteral("0"));
    EXPECT_EQ(last.at(4), QStringLiteral("-1"));
}

} // namespace
