// What a plain (not OpenGL) screen shows on the X server after FLUSHSCRN, frame after frame: the window
// copies only the pixels a frame changed, so a grab of the root window must equal the script's own
// picture of the screen (SAVE PICT of the screen) pixel for pixel, whatever was drawn in the frames
// before: a square cleared and drawn at a new place leaves nothing at its old one.
#include "root_grab.h"

#include <QStringList>

namespace {

// The screen lies at (940, 760) of the display, where no other window (at its top-left corner or its
// centre) covers it.
constexpr int OX = 940, OY = 760, W = 320, H = 240;

using ShownFramesTest = OnDisplayTest;

// Runs the frames, then saves the screen's picture and waits; the grab of the window's place must
// show that picture exactly.
void expect_shown_as_drawn(const QDir &dir, const QString &frames, const char *what)
{
    write_script(dir, QStringLiteral("s.tcl"),
                 QStringLiteral("SET SCREEN 320, 240, 940, 760\n"
                                "NEW SCREEN\n") +
                     frames +
                     QStringLiteral("SAVE PICT \"drawn.png\", 1025\n"
                                    "PRINT \"ready\", \"\\n\"\n"
                                    "PAUSE 30\n"
                                    "END\n"));
    QString out;
    const QImage root = grab_while_waiting(dir, QStringLiteral("s.tcl"), &out);
    ASSERT_FALSE(root.isNull()) << what << ": " << out.toStdString();
    if (root.width() < OX + W || root.height() < OY + H)
        GTEST_SKIP() << "the display is too small for the screen's place";
    const QImage drawn = QImage(dir.filePath(QStringLiteral("drawn.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(drawn.size(), QSize(W, H)) << what;
    int differ = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if ((root.pixel(OX + x, OY + y) & 0xFFFFFF) != (drawn.pixel(x, y) & 0xFFFFFF)) {
                if (differ++ == 0)
                    first = QPoint(x, y);
            }
    EXPECT_EQ(differ, 0) << what << ": first at " << first.x() << "," << first.y() << " shown " << std::hex
                         << root.pixel(OX + first.x(), OY + first.y()) << " drawn "
                         << drawn.pixel(first.x(), first.y());
}

// Frames that clear the screen and draw at new places, shown with FLUSHSCRN 7; each case ends on a frame
// whose square lies away from the earlier ones, so anything left of them shows.
TEST_F(ShownFramesTest, TheWindowShowsEachFrameWhole)
{
    // One frame of the animation: clear in colour c, a square and a line at x, text, a circle and a
    // pie, shown.
    auto frame = [](int c, int x) {
        return QStringLiteral("CLR SCREEN %1\n"
                              "FRAME %2, 60, 40, 40, 0, 26, 0\n"
                              "MOVE %2, 20\n"
                              "LINE %3, 200, 3, 2\n"
                              "TEXT \"Frame\", %2, 150, 18, 0, -1\n"
                              "CIRCLE %3, 120, 30, 0, 15, 0\n"
                              "CIRCLE %2, 200, 20, 0, 26, 3, 30, 200\n"
                              "FLUSHSCRN 7\n")
            .arg(c)
            .arg(x)
            .arg(x + 50);
    };
    QString moving = QStringLiteral("FLUSHSCRN 0\n");
    for (int i = 0; i < 6; ++i)
        moving += frame(7, 10 + 25 * i);
    QString colours = QStringLiteral("FLUSHSCRN 0\n") + frame(7, 10) + frame(7, 40) + frame(3, 70) + frame(3, 100) +
                      frame(7, 200);
    // A spray (whose dots the screen does not keep one by one) and a polygon from an array.
    QString untracked = QStringLiteral("FLUSHSCRN 0\n") + frame(7, 10) +
                        QStringLiteral("CIRCLE 200, 100, 40, 0, 15, 4, 3\n"
                                       "FLUSHSCRN 7\n") +
                        frame(7, 40) +
                        QStringLiteral("SET ALEN a1, 8\n"
                                       "a1[1] = 250\na1[2] = 30\na1[3] = 40\na1[4] = 0\n"
                                       "a1[5] = 0\na1[6] = 40\na1[7] = -40\na1[8] = 0\n"
                                       "POLY 1, 0, 15, 0\n"
                                       "FLUSHSCRN 7\n") +
                        frame(7, 200);
    // Every drawing statement shown at once (automatic display), then cleared and drawn elsewhere.
    QString automatic = frame(7, 10) + frame(7, 60) + frame(7, 200);
    // Text in a box (drawn with the box's frame inside one lock), then the same frame twice and shows
    // with nothing drawn between them.
    QString nothingNew = QStringLiteral("FLUSHSCRN 0\n") + frame(7, 10) +
                         QStringLiteral("TEXT \"Boxed\", 150, 20, 14, 0, 3, 80, 30, 15, 0\nFLUSHSCRN 7\n") +
                         frame(7, 10) + frame(7, 10) + QStringLiteral("FLUSHSCRN 7\nFLUSHSCRN 7\n");
    const struct {
        const char *what;
        QString frames;
    } cases[] = {
        {"a square moving over a cleared screen", moving},
        {"clears in other colours", colours},
        {"drawing whose place is not kept", untracked},
        {"automatic display", automatic},
        {"boxed text, and frames that change nothing", nothingNew},
    };
    for (const auto &c : cases)
        expect_shown_as_drawn(dir, c.frames, c.what);
}

} // namespace
