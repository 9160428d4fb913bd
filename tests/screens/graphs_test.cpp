// Online strip charts, value displays and the array plotter run through the compiler and the interpreter:
// slots fed from script variables and arrays by the background pass (TICKS 0 runs one pass), read back
// through the slot values and through the pixels of a SAVE PICT capture of the screen window.
#include "screens_test_support.h"
#include "tclrun_process.h"

#include "engine/TCL_structs.h"
#include "screens/controls/controls.h"
#include "screens/graphs/graphs.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Graphs = ScriptRun;

// The script around a body: a white 400 x 300 screen; the body ends with a capture g.png of window 1.
QString screen_script(const QString &body)
{
    return QStringLiteral("SET SCREEN 400, 300, -1\nNEW SCREEN\nCLR SCREEN 7\n") + body +
           QStringLiteral("SAVE PICT \"g.png\", 1025\nEND\n");
}

// n background passes, each with the signal variable v set first (a value-driven slot draws one point).
QString passes(int n, int v = 1)
{
    return QStringLiteral("FOR b90 1 %1 1\nb%2 = 1\nTICKS 0\nNEXT\n").arg(n).arg(v);
}

// Background passes (TICKS 0 each) while the condition holds, for a minute at most: a script waits for the
// state it then checks, however many passes the run loop adds or a busy machine leaves out. n numbers the
// labels, for more than one wait in a script.
QString passes_until(const QString &condition, int n = 1)
{
    return QStringLiteral("TIME = 0\n:pass%1\nTICKS 0\nIF TIME > 60000 GOTO :passed%1\nIF %2 GOTO :pass%1\n:passed%1\n")
        .arg(n)
        .arg(condition);
}

// Strip chart slot 1 at (10, 10), 202 x 102, frame colour 1, background 7, curve 2, range 0..100, fed from
// source src, with the given period and flags.
QString ngraph(int period, int src, uint32_t flags, int slot = 1, int ymin = 0, int ymax = 100, int width = 202)
{
    return QStringLiteral("NGRAPH 10, 10, %1, 102, 1, 7, 2, \"\", %2, %3, %4, 0, 0, 0, 0, 0, %5, 0, %6, %7\n")
        .arg(width)
        .arg(period)
        .arg(ymin)
        .arg(ymax)
        .arg(flags)
        .arg(slot)
        .arg(src);
}

// The screen row of a value's trace in a strip chart of range 0..100 and the given height at y 10 (y
// upward inside the view at y 11).
int trace_row_in(double v, int height)
{
    const int lasty = int(std::trunc(v * ((height - 3) / 100.0) + 1));
    return 11 + int(std::floor(height - (lasty + 0.5)));
}

// The screen row of a value's trace in the chart above.
int trace_row(double v)
{
    return trace_row_in(v, 102);
}

class GraphsCapture : public Graphs {
protected:
    QImage capture() const { return QImage(file(QStringLiteral("g.png"))); }
    Rgb colour(int index) const
    {
        auto v = white_view(4, 4);
        return entry_rgb(*v, index);
    }
};

TEST_F(GraphsCapture, ArraySourceDrawsOnePointPerSignal)
{
    // Array 1 holds 20 values of 50, then 80; variable 1 is the signal.
    const QString body = QStringLiteral("SET ALEN a1, 40\nFOR b91 1 20 1\na1[b91] = 50\na1[b91+20] = 80\nNEXT\n") +
                         ngraph(0, -1, 0x200) + passes(30) +
                         QStringLiteral("PRINT GXP[1], \" \", GYP[1], \" \", GIFLG[1], \"\\n\"\n");
    ASSERT_EQ(run(screen_script(body)), 0);
    EXPECT_EQ(printed().trimmed(), QStringLiteral("30.0000 80.0000 33288.0000"));
    const QImage img = capture();
    ASSERT_FALSE(img.isNull());
    const Rgb curve = colour(2), background = colour(7), frame = colour(1);
    // The frame around the view, the flat trace at 50 and then at 80, and nothing ahead of the trace.
    EXPECT_TRUE(near(pixel(img, 10, 60), frame, 40)) << pixel(img, 10, 60);
    EXPECT_TRUE(near(pixel(img, 211, 60), frame, 40));
    EXPECT_TRUE(near(pixel(img, 10 + 1 + 10, trace_row(50)), curve, 40)) << pixel(img, 21, trace_row(50));
    EXPECT_TRUE(near(pixel(img, 10 + 1 + 25, trace_row(80)), curve, 40)) << pixel(img, 36, trace_row(80));
    EXPECT_TRUE(near(pixel(img, 10 + 1 + 25, trace_row(50)), background, 2));
    EXPECT_TRUE(near(pixel(img, 10 + 1 + 60, trace_row(80)), background, 2));
    EXPECT_FALSE(any_not(img, QRect(10 + 1 + 40, 15, 100, 90), background));
}

TEST_F(Graphs, SlotValuesFollowTheSetUp)
{
    struct Case {
        const char *name;
        int period;
        uint32_t flags;
        int signalsSent;
        const char *expected; // GXP GFLG GIFLG
    } cases[] = {
        {"every value", 0, 0x200, 10, "10.0000 0.0000 33288.0000"},
        {"decimation 5", -5, 0x200, 10, "2.0000 0.0000 33288.0000"},
        {"pixel step 3", -(0x10000 + 3), 0x200, 4, "12.0000 0.0000 33288.0000"},
        {"timed slot is not value-driven", 60000000, 0x200, 3, "0.0000 0.0000 33280.0000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        headless.printed.clear();
        const QString body = QStringLiteral("SET ALEN a1, 10\n") + ngraph(c.period, -1, c.flags) +
                             passes(c.signalsSent) +
                             QStringLiteral("PRINT GXP[1], \" \", GFLG[1], \" \", GIFLG[1], \"\\n\"\n");
        ASSERT_EQ(run(screen_script(body)), 0);
        EXPECT_EQ(printed().trimmed(), QLatin1String(c.expected));
    }
}

TEST_F(Graphs, StopAtTheEndOfTheSweep)
{
    // 20 pixels wide: the plotting area is 18 wide and wraps at 17; with GFLG 0x40 the wrap stops the slot.
    const QString body = QStringLiteral("SET ALEN a1, 10\n") + ngraph(0, -1, 0x200, 1, 0, 100, 20) +
                         QStringLiteral("GFLG[1] = 64\n") + passes(16) + QStringLiteral("PRINT GXP[1], \" \"\n") +
                         passes(10) + QStringLiteral("PRINT GXP[1], \" \", GFLG[1], \"\\n\"\n");
    ASSERT_EQ(run(screen_script(body)), 0);
    EXPECT_EQ(printed().trimmed(), QStringLiteral("16.0000 0.0000 193.0000"));
}

TEST_F(Graphs, SlotParametersFromScripts)
{
    const QString body = ngraph(0, -5, 0, 3) + QStringLiteral("GOFFS[3] = 12.5\nGFLG[3] = 16\nGFLG[3] += 1\n"
                                                              "PRINT GOFFS[3], \" \", GFLG[3], \" \", GYSCL[3], \"\\n\"\n");
    ASSERT_EQ(run(screen_script(body)), 0);
    EXPECT_EQ(printed().trimmed(), QStringLiteral("12.5000 16.0000 100.0000"));
    EXPECT_TRUE(std::isnan(GetGPars(3, 7)));
    EXPECT_TRUE(std::isnan(GetGPars(33, 0)));
    EXPECT_TRUE(std::isnan(GetGPars(17, 6)));

    for (const char *bad : {"GOFFS[33] = 1\n", "GFLG[0] = 1\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(run(screen_script(QLatin1String(bad))), RT_INDEX_ERROR);
    }
}

TEST_F(Graphs, EmptyRangesAndBadSourcesReadNothing)
{
    // An empty range, a source below -1000, a channel that is not there and source 0 draw without faults.
    const QString body = ngraph(0, -1, 0x200, 1, 50, 50) + ngraph(0, -1001, 0, 2) + ngraph(1, 7, 0, 3) +
                         ngraph(1, 0, 0, 4) + QStringLiteral("SET ALEN a1, 3\n") + passes(5) +
                         QStringLiteral("NGRAPH 10, 10, 50, 50, 1, 7, 2, \"\", 0, 5, 5, 0, 0, 0, 0, 0, 16384, 0, 5, -1\n") +
                         passes(3) + QStringLiteral("PRINT GXP[1], \" \", GXP[2], \"\\n\"\n");
    ASSERT_EQ(run(screen_script(body)), 0);
    EXPECT_EQ(printed().trimmed(), QStringLiteral("8.0000 0.0000"));
}

TEST_F(GraphsCapture, EraseAheadEveryStepAlsoForOddPixelSteps)
{
    // Pixel step 3: a sweep at 80 (67 points wrap the 200-pixel area), then three points at 20. The strips
    // ahead of the points at 3 and 6 are cleared, so the old trace at 80 is gone there.
    const QString body = QStringLiteral("SET ALEN a1, 70\nFOR b91 1 67 1\na1[b91] = 80\nNEXT\n"
                                        "FOR b91 68 70 1\na1[b91] = 20\nNEXT\n") +
                         ngraph(-(0x10000 + 3), -1, 0x200) + passes(70);
    ASSERT_EQ(run(screen_script(body)), 0);
    const QImage img = capture();
    const Rgb background = colour(7);
    for (int x : {5, 6, 7, 8, 9})
        EXPECT_TRUE(near(pixel(img, 10 + x, trace_row(80)), background, 2)) << x;
    // Further on the old sweep still stands.
    EXPECT_FALSE(near(pixel(img, 10 + 40, trace_row(80)), background, 2));
}

TEST_F(GraphsCapture, NeedleBarAndInvertedModes)
{
    // Needle mode: each point is a vertical stroke to the zero line (50 rows of the view's middle).
    {
        const QString body = QStringLiteral("SET ALEN a1, 10\nFOR b91 1 10 1\na1[b91] = 90\nNEXT\n") +
                             ngraph(0, -1, 0x200 | 0x1000) + passes(5);
        ASSERT_EQ(run(screen_script(body)), 0);
        const QImage img = capture();
        // From the second point on, the stroke at x runs from the previous point (90) to the zero line.
        EXPECT_TRUE(near(pixel(img, 10 + 1 + 2, trace_row(70)), colour(2), 60));
        EXPECT_TRUE(near(pixel(img, 10 + 1 + 2, trace_row(52)), colour(2), 60));
    }
    // Bar mode, standing: the bar grows from the bottom to 60 % of the height in the curve colour.
    {
        const QString body =
            QStringLiteral("SET ALEN a1, 10\nFOR b91 1 10 1\na1[b91] = 60\nNEXT\n"
                           "NGRAPH 10, 10, 30, 102, 1, 7, 2, \"\", 0, 0, 100, 0, 1000, 3, 1000, 4, 16896, 0, 1, -1\n") +
            passes(2);
        ASSERT_EQ(run(screen_script(body)), 0);
        const QImage img = capture();
        EXPECT_TRUE(near(pixel(img, 20, 11 + 100 - 10), colour(2), 2));
        EXPECT_TRUE(near(pixel(img, 20, 11 + 100 - 55), colour(2), 2));
        EXPECT_TRUE(near(pixel(img, 20, 11 + 100 - 65), colour(7), 2));
    }
    // Inverted: 70 is drawn as -70, clamped to the bottom of a 0..100 range.
    {
        const QString body = QStringLiteral("SET ALEN a1, 10\nFOR b91 1 10 1\na1[b91] = 70\nNEXT\n") +
                             ngraph(0, -1, 0x200 | 0x20000) + passes(8);
        ASSERT_EQ(run(screen_script(body)), 0);
        const QImage img = capture();
        EXPECT_TRUE(near(pixel(img, 10 + 1 + 5, trace_row(0)), colour(2), 60));
        EXPECT_TRUE(near(pixel(img, 10 + 1 + 5, trace_row(70)), colour(7), 2));
    }
}

TEST_F(GraphsCapture, AutozeroRestartsTheTraceAtZero)
{
    // Range -50..50 with autozero: 20 stays, 120 leaves the range (drawn at the top, offset taken), then 120
    // again is drawn at 0 and 130 at 10.
    const QString body =
        QStringLiteral("SET ALEN a1, 30\nFOR b91 1 10 1\na1[b91] = 20\na1[b91+10] = 120\na1[b91+20] = 130\nNEXT\n"
                       "a1[11] = 120\n") +
        ngraph(0, -1, 0x200 | 0x1, 1, -50, 50) + passes(30) + QStringLiteral("PRINT GOFFS[1], \"\\n\"\n");
    ASSERT_EQ(run(screen_script(body)), 0);
    EXPECT_EQ(printed().trimmed(), QStringLiteral("120.0000"));
    const QImage img = capture();
    auto row = [](double v) { return 11 + int(std::floor(102 - (std::trunc((v + 50) * 0.99 + 1) + 0.5))); };
    EXPECT_TRUE(near(pixel(img, 10 + 1 + 15, row(0)), colour(2), 60)) << pixel(img, 26, row(0));
    EXPECT_TRUE(near(pixel(img, 10 + 1 + 25, row(10)), colour(2), 60)) << pixel(img, 36, row(10));
}

TEST_F(GraphsCapture, GridAndLabels)
{
    // y ticks -10 over 0..100: ten intervals of 10 (value units); 5 x intervals; grid colours 3 and 4.
    const QString body = QStringLiteral("NGRAPH 10, 10, 202, 202, 1, 7, 2, \"\", 0, 0, 100, 0, -10, 3, 5, 4, 0, 0, 1, -5\n");
    ASSERT_EQ(run(screen_script(body)), 0);
    const QImage img = capture();
    // Vertical grid lines at k * 40 of the y tick colour... and horizontal lines every 20.2 pixels.
    const Rgb ytc = colour(3);
    for (int k = 1; k <= 3; ++k)
        EXPECT_TRUE(near(pixel(img, 10 + k * 40, 11 + 100), ytc, 2)) << k;
    const int firstLine = 11 + 202 - 1 - int(std::trunc(200 - 1 - 20.2));
    EXPECT_TRUE(near(pixel(img, 10 + 100, firstLine), ytc, 2)) << pixel(img, 110, firstLine);
}

// The sweep clears the strip ahead of it and draws the grid there again: the horizontal grid lines stay
// behind the trace as the frame drew them, with the zero line at the bottom and in the middle.
TEST_F(GraphsCapture, GridStaysBehindTheSweep)
{
    struct Case {
        const char *name;
        int ymin, value;
    };
    for (const Case &c : {Case{"zero at the bottom", 0, 10}, Case{"zero in the middle", -100, -90}}) {
        const QString body =
            QStringLiteral("SET ALEN a1, 100\nFOR b91 1 100 1\na1[b91] = %1\nNEXT\n").arg(c.value) +
            QStringLiteral("NGRAPH 10, 10, 202, 202, 1, 7, 2, \"\", 0, %1, 100, 0, -10, 3, 5, 4, 0, 0, 1, -1\n").arg(c.ymin) +
            passes(60);
        ASSERT_EQ(run(screen_script(body)), 0) << c.name;
        const QImage img = capture();
        const Rgb ytc = colour(3);
        // The first horizontal grid line below the top, as the frame drew it; behind the sweep (x 30) and
        // ahead of it (x 150).
        const double spacing = 202.0 / ((100 - c.ymin) / 10);
        const int firstLine = 11 + 202 - 1 - int(std::trunc(200 - 1 - spacing));
        EXPECT_TRUE(near(pixel(img, 10 + 150, firstLine), ytc, 2)) << c.name << " ahead " << pixel(img, 160, firstLine);
        for (int x = 1; x < 60; ++x)
            EXPECT_TRUE(near(pixel(img, 10 + x, firstLine), ytc, 2)) << c.name << " behind at " << x << " "
                                                                    << pixel(img, 10 + x, firstLine);
        // The vertical line at 40 (a whole number of 8-pixel strips) is drawn again as well.
        EXPECT_TRUE(near(pixel(img, 10 + 1 + 40, firstLine + 5), colour(4), 2))
            << c.name << " " << pixel(img, 10 + 1 + 40, firstLine + 5);
    }
}

// Slots at one place share the area, through tclrun, whatever order they are set up in: slot 1 (white
// background, red trace at 30), slot 2 (background colour 52, blue trace at 70) and slot 3 (background 45,
// green trace at 50) at the same place. Every trace shows in its exact colour, one pixel wide; only slot 1
// clears the strip ahead of the sweep (in its background), so behind the sweep the other slots' set-up
// pictures are gone, and ahead of it the picture of the slot set up last stays.
TEST_F(GraphsCapture, OverlaidSlotsShowBothTracesAndOnlyTheFirstClears)
{
    struct Slot {
        int background, curve, value;
    };
    const Slot charts[] = {{7, 15, 30}, {52, 31, 70}, {45, 23, 50}};
    struct Case {
        const char *name;
        std::vector<int> setUps; // the slots in the order they are set up (a slot may come again)
    };
    const Case cases[] = {
        {"in order", {1, 2}},
        {"the second first", {2, 1}},
        {"the first again, to rescale", {1, 2, 1}},
        {"the second again", {1, 2, 2}},
        {"three, the middle one last", {1, 3, 2}},
        {"three, backwards", {3, 2, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString body;
        int count = 0;
        for (int n : c.setUps)
            count = std::max(count, n);
        for (int n = 1; n <= count; ++n)
            body += QStringLiteral("SET ALEN a%1, 100\n").arg(n);
        body += QStringLiteral("FOR b91 1 100 1\n");
        for (int n = 1; n <= count; ++n)
            body += QStringLiteral("a%1[b91] = %2\n").arg(n).arg(charts[n - 1].value);
        body += QStringLiteral("NEXT\n");
        for (int n : c.setUps)
            body += QStringLiteral("NGRAPH 10, 10, 202, 102, 1, %1, %2, \"\", 0, 0, 100, 0, 0, 0, 0, 0, 512, 0, %3, -%3\n")
                        .arg(charts[n - 1].background)
                        .arg(charts[n - 1].curve)
                        .arg(n);
        body += QStringLiteral("FOR b90 1 60 1\n");
        for (int n = 1; n <= count; ++n)
            body += QStringLiteral("b%1 = 1\n").arg(n);
        body += QStringLiteral("TICKS 0\nNEXT\n");
        write_script(QDir(dir.path()), QStringLiteral("o.tcl"), screen_script(body));
        QFile::remove(file(QStringLiteral("g.png")));
        const TclrunResult r = run_tclrun(QDir(dir.path()), QStringLiteral("o.tcl"));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QImage img = capture();
        ASSERT_EQ(img.size(), QSize(400, 300));
        const Rgb background = colour(charts[0].background);
        // Behind the sweep: one pixel of each trace in each column of the flat traces, at its value's row;
        // every other pixel the first slot's background (no blend of a trace with it).
        for (int x = 10 + 1 + 3; x < 10 + 1 + 55; ++x) {
            std::vector<int> seen(size_t(count), 0);
            for (int y = 12; y < 11 + 100; ++y) {
                const Rgb p = pixel(img, x, y);
                bool trace = false;
                for (int n = 1; n <= count; ++n)
                    if (p == colour(charts[n - 1].curve)) {
                        ++seen[size_t(n - 1)];
                        trace = true;
                    }
                if (!trace && !(p == background))
                    ADD_FAILURE() << "column " << x << " row " << y << " " << p;
            }
            for (int n = 1; n <= count; ++n) {
                EXPECT_EQ(seen[size_t(n - 1)], 1) << "slot " << n << " column " << x;
                EXPECT_EQ(pixel(img, x, trace_row(charts[n - 1].value)), colour(charts[n - 1].curve))
                    << "slot " << n << " column " << x;
            }
        }
        // Ahead of the sweep: the set-up picture of the slot set up last, untouched.
        EXPECT_FALSE(any_not(img, QRect(10 + 1 + 80, 12, 100, 98), colour(charts[c.setUps.back() - 1].background)));
    }
}

// A script of overlaid slots through tclrun: its capture, or a failure.
QImage run_overlay(const QDir &dir, const QString &body, const QString &clear = QStringLiteral("7"))
{
    write_script(dir, QStringLiteral("o.tcl"),
                 QStringLiteral("SET SCREEN 400, 300, -1\nNEW SCREEN\nCLR SCREEN %1\n").arg(clear) + body +
                     QStringLiteral("SAVE PICT \"g.png\", 1025\nEND\n"));
    QFile::remove(dir.filePath(QStringLiteral("g.png")));
    const TclrunResult r = run_tclrun(dir, QStringLiteral("o.tcl"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QImage(dir.filePath(QStringLiteral("g.png")));
}

// Slots of different heights at one place, through tclrun, in both orders: slot 1 (white background, red
// trace at 30) and slot 2 (background colour 52, blue trace at 70), one of them 52 pixels high and the
// other 102. Neither is cut off by the other: each trace shows in every column behind the sweep, one
// pixel in its exact colour at the row of its own height's scale. The strip ahead of the sweep is cleared
// by the first slot that covers it: inside slot 1 by slot 1, below it (where only a larger slot 2 reaches)
// by slot 2, each in its own background.
TEST_F(GraphsCapture, OverlaidSlotsOfDifferentSizesShowEveryTrace)
{
    struct Slot {
        int background, curve, value;
    };
    const Slot charts[] = {{7, 15, 30}, {52, 31, 70}};
    struct Case {
        const char *name;
        int height1, height2;
        std::vector<int> setUps;
    };
    const Case cases[] = {
        {"the smaller first, set up first", 52, 102, {1, 2}},
        {"the smaller first, set up last", 52, 102, {2, 1}},
        {"the larger first, set up first", 102, 52, {1, 2}},
        {"the larger first, set up last", 102, 52, {2, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int heights[] = {c.height1, c.height2};
        QString body = QStringLiteral("SET ALEN a1, 100\nSET ALEN a2, 100\nFOR b91 1 100 1\n"
                                      "a1[b91] = 30\na2[b91] = 70\nNEXT\n");
        for (int n : c.setUps)
            body += QStringLiteral("NGRAPH 10, 10, 202, %1, 1, %2, %3, \"\", 0, 0, 100, 0, 0, 0, 0, 0, 512, 0, %4, -%4\n")
                        .arg(heights[n - 1])
                        .arg(charts[n - 1].background)
                        .arg(charts[n - 1].curve)
                        .arg(n);
        body += passes(60, 1).replace(QStringLiteral("b1 = 1\n"), QStringLiteral("b1 = 1\nb2 = 1\n"));
        body += QStringLiteral("PRINT GXP[1], \" \", GXP[2], \"\\n\"\n");
        const QImage img = run_overlay(QDir(dir.path()), body);
        ASSERT_EQ(img.size(), QSize(400, 300));
        const int h1 = c.height1, tall = std::max(c.height1, c.height2);
        for (int x = 10 + 1 + 3; x < 10 + 1 + 55; ++x) {
            int seen[2] = {0, 0};
            for (int y = 12; y < 11 + tall - 1; ++y) {
                const Rgb p = pixel(img, x, y);
                bool trace = false;
                for (int n = 1; n <= 2; ++n)
                    if (p == colour(charts[n - 1].curve)) {
                        ++seen[n - 1];
                        trace = true;
                    }
                // Slot 1's bottom frame row lies inside a larger slot 2, where nobody clears.
                const int row = y - 11;
                if (trace || row == h1 - 1)
                    continue;
                const int clearer = row < h1 - 1 ? 1 : 2;
                if (!(p == colour(charts[clearer - 1].background)))
                    ADD_FAILURE() << "column " << x << " row " << y << " " << p << ", cleared by slot " << clearer;
            }
            for (int n = 1; n <= 2; ++n) {
                EXPECT_EQ(seen[n - 1], 1) << "slot " << n << " column " << x;
                EXPECT_EQ(pixel(img, x, trace_row_in(charts[n - 1].value, heights[n - 1])), colour(charts[n - 1].curve))
                    << "slot " << n << " column " << x;
            }
        }
    }
}

// Slots of different shapes at one place: a wide low slot 1 (202 x 52) and a narrow high slot 2 (102 x
// 102). Both traces show, slot 1's also beyond slot 2's right edge; where neither reaches (right of slot
// 2, below slot 1) the screen shows through, as beside any slot; a slot stopped leaves the area it alone
// covered to the screen as well.
TEST_F(GraphsCapture, OverlaidSlotsOfDifferentShapesLeaveTheRestToTheScreen)
{
    // 120 points: slot 2's sweep wraps after 99, slot 1's goes on.
    const QString setUp = QStringLiteral("SET ALEN a1, 200\nSET ALEN a2, 200\nFOR b91 1 200 1\n"
                                         "a1[b91] = 30\na2[b91] = 70\nNEXT\n"
                                         "NGRAPH 10, 10, 202, 52, 1, 7, 15, \"\", 0, 0, 100, 0, 0, 0, 0, 0, 512, 0, 1, -1\n"
                                         "NGRAPH 10, 10, 102, 102, 1, 52, 31, \"\", 0, 0, 100, 0, 0, 0, 0, 0, 512, 0, 2, -2\n") +
                          passes(120).replace(QStringLiteral("b1 = 1\n"), QStringLiteral("b1 = 1\nb2 = 1\n"));
    const Rgb screen = colour(45);
    {
        const QImage img = run_overlay(QDir(dir.path()), setUp, QStringLiteral("45"));
        ASSERT_EQ(img.size(), QSize(400, 300));
        EXPECT_FALSE(any_not(img, QRect(10 + 102, 11 + 52, 100, 50), screen));
        for (int x = 10 + 1 + 3; x < 10 + 1 + 20; ++x) {
            EXPECT_EQ(pixel(img, x, trace_row_in(30, 52)), colour(15)) << x;
            EXPECT_EQ(pixel(img, x, trace_row_in(70, 102)), colour(31)) << x;
        }
        for (int x = 10 + 1 + 105; x < 10 + 1 + 115; ++x)
            EXPECT_EQ(pixel(img, x, trace_row_in(30, 52)), colour(15)) << x;
    }
    {
        const QImage img = run_overlay(QDir(dir.path()), setUp + QStringLiteral("STOP GRAPH 2\n"), QStringLiteral("45"));
        ASSERT_EQ(img.size(), QSize(400, 300));
        EXPECT_FALSE(any_not(img, QRect(10, 11 + 52, 202, 50), screen));
        EXPECT_EQ(pixel(img, 10 + 1 + 20, trace_row_in(30, 52)), colour(15));
    }
}

// Timed slots at one place set up in reverse order, every 10 ms, with 70 ms between their set-ups (as a
// slow first set-up or the script's own work may leave): they sweep together from the second set-up on,
// so the first slot's clearing ahead never wipes the other's newest points. Counted by trace colour in
// every column behind the sweep.
TEST_F(GraphsCapture, TimedSlotsSetUpInReverseOrderSweepTogether)
{
    const QString body =
        QStringLiteral("b5 = 30\nb6 = 70\n"
                       "NGRAPH 10, 10, 202, 102, 1, 52, 31, \"\", 10000, 0, 100, 0, 0, 0, 0, 0, 0, 0, 2, -6\n"
                       "TICKS 70\n"
                       "NGRAPH 10, 10, 202, 102, 1, 7, 15, \"\", 10000, 0, 100, 0, 0, 0, 0, 0, 0, 0, 1, -5\n"
                       "%1PRINT GXP[1], \" \", GXP[2], \"\\n\"\n")
            .arg(passes_until(QStringLiteral("GXP[1] < 60")));
    write_script(QDir(dir.path()), QStringLiteral("o.tcl"), screen_script(body));
    const TclrunResult r = run_tclrun(QDir(dir.path()), QStringLiteral("o.tcl"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The numbers as the print window writes them, with a decimal point or a decimal comma.
    const QStringList at = r.out.trimmed().replace(u',', u'.').split(u' ');
    ASSERT_EQ(at.size(), 2) << r.out.toStdString();
    EXPECT_EQ(at[0], at[1]) << "one sweep position";
    const int swept = int(at[0].toDouble());
    ASSERT_GT(swept, 20) << "the slots hardly ran";
    const QImage img = capture();
    ASSERT_EQ(img.size(), QSize(400, 300));
    const Rgb red = colour(15), blue = colour(31);
    int reds = 0, blues = 0;
    for (int x = 10 + 1 + 3; x < 10 + 1 + swept - 1; ++x) {
        int r1 = 0, b1 = 0;
        for (int y = 12; y < 11 + 100; ++y) {
            r1 += pixel(img, x, y) == red;
            b1 += pixel(img, x, y) == blue;
        }
        EXPECT_EQ(r1, 1) << "column " << x;
        EXPECT_EQ(b1, 1) << "column " << x;
        reds += r1;
        blues += b1;
    }
    EXPECT_EQ(reds, blues);
}

// A restart request of one slot of a shared view restarts all of them, so they keep one sweep position.
TEST_F(Graphs, RestartOfAnOverlaidSlotRestartsTheOthers)
{
    const QString body = QStringLiteral("SET ALEN a1, 100\nSET ALEN a2, 100\n") + ngraph(0, -1, 0x200, 1) +
                         ngraph(0, -2, 0x200, 2) + ngraph(0, -3, 0x200, 3).replace(QStringLiteral("NGRAPH 10, 10"), QStringLiteral("NGRAPH 10, 150")) +
                         QStringLiteral("SET ALEN a3, 100\n") +
                         passes(20).replace(QStringLiteral("b1 = 1\n"), QStringLiteral("b1 = 1\nb2 = 1\nb3 = 1\n")) +
                         QStringLiteral("GFLG[2] = 16\n") +
                         passes(5).replace(QStringLiteral("b1 = 1\n"), QStringLiteral("b1 = 1\nb2 = 1\nb3 = 1\n")) +
                         QStringLiteral("PRINT GXP[1], \" \", GXP[2], \" \", GXP[3], \"\\n\"\n");
    ASSERT_EQ(run(screen_script(body)), 0);
    // Slot 3 lies elsewhere and sweeps on.
    EXPECT_EQ(printed().trimmed(), QStringLiteral("5.0000 5.0000 25.0000"));
}

// Online channels as the online engine leaves them: two channels, a ring of unread values on channel 2.
struct FakeOnline {
    int16_t CVAL[80] = {};
    int16_t CVALB[80][CVALB_SIZE] = {};
    int16_t CVALBO[80] = {}, CVALBC[80] = {};
    double SCLFAC[80] = {};
    int16_t OFFSET[80] = {};
    void install()
    {
        OnlineSampleSource &s = online_sample_source();
        // The channels are there once the script sets b80 (acquisition has begun): the set-up of the slots
        // runs run-loop slices, whose timed passes would otherwise read values from the ring before the
        // next slot's set-up restarts the sweep of the slots it joins.
        s.count = [] { return buffers[80 - 1] != 0 ? 2 : 0; };
        s.CVAL = CVAL;
        s.CVALB = CVALB;
        s.CVALBO = CVALBO;
        s.CVALBC = CVALBC;
        s.SCLFAC = SCLFAC;
        s.OFFSET = OFFSET;
        s.definition = [](int c, GraphChannelDef &d) {
            d.name = QStringLiteral("CHANNEL%1").arg(c);
            d.unit = QStringLiteral("mV");
            d.fyrange = 100;
            return true;
        };
    }
    ~FakeOnline() { online_sample_source() = OnlineSampleSource{}; }
};

TEST_F(Graphs, ChannelSourcesReadTheRing)
{
    auto online = std::make_unique<FakeOnline>();
    online->install();
    for (int i = 0; i < 9; ++i)
        online->CVALB[1][(510 + i) & 511] = int16_t(10 * i);
    online->CVALBO[1] = 510;
    online->CVALBC[1] = 9;
    online->SCLFAC[1] = 1;
    // Decimation 3 on channel 2: nine ring values give three points; channel 3 lies beyond the channels
    // there are and channel 0 names none: they read nothing. A panel 300 wide gets three controls.
    const QString body = ngraph(-3, 2, 0) + ngraph(0, 3, 0, 2) + ngraph(0, 0, 0, 3) + QStringLiteral("b10 = CCREF\n") +
                         QStringLiteral("NGRAPH 10, 150, 300, 100, 1, 7, 2, \"\", 1000, 0, 0, 0, 0, 0, 0, 0, 8192, 0, 4, 1\n") +
                         QStringLiteral("b80 = 1\n") + passes_until(QStringLiteral("GXP[1] < 3")) +
                         QStringLiteral("PRINT GXP[1], \" \", GXP[2], \" \", GXP[3], \" \", CCREF - b10, \" \", "
                                        "GYSCL[4], \"\\n\"\n");
    ASSERT_EQ(run(screen_script(body)), 0);
    EXPECT_EQ(printed().trimmed(), QStringLiteral("3.0000 0.0000 0.0000 3.0000 100.0000"));
    EXPECT_EQ(online->CVALBC[1], 0);
    EXPECT_EQ(online->CVALBO[1], 7); // wrapped past the end of the ring
}

// The range button of a channel panel opens the number dialog on the panel's range with the text
// selected: the number typed replaces it (40 typed over 100 gives 40, not 10040). The dialog asks with its
// title, "Range +-" and the channel's unit, and opens with its top left corner at the button.
using GraphsStepped = SteppedScriptRun;

TEST_F(GraphsStepped, TheRangeDialogTakesTheTypedNumberInPlaceOfThePreset)
{
    auto online = std::make_unique<FakeOnline>();
    online->install();
    struct SeamReset {
        ~SeamReset() { graph_dialog_seam() = nullptr; }
    } seamReset;
    QString preset, selected, title, label;
    QPoint at, button;
    double range = 0;
    graph_dialog_seam() = [&](QDialog &d) {
        auto *field = d.findChild<QLineEdit *>(QStringLiteral("input_number"));
        if (!field)
            return 0;
        preset = field->text();
        selected = field->selectedText();
        title = d.windowTitle();
        at = d.pos();
        if (auto *l = d.findChild<QLabel *>())
            label = l->text();
        QTest::keyClicks(field, QStringLiteral("40"));
        d.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        return d.result();
    };
    steps.push_back([&] {
        auto *rangeButton = qobject_cast<QAbstractButton *>(control_list().value(graph[0].CREF[3] - 1).widget.data());
        ASSERT_NE(rangeButton, nullptr);
        button = rangeButton->mapToGlobal(QPoint(0, 0));
        rangeButton->click();
        range = graph[0].YMAX;
    });
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 800, 400, 10, 10\nNEW SCREEN\nb80 = 1\n"
                                 "NGRAPH 10, 10, 600, 150, 1, 7, 2, \"\", 1000, 0, 0, 0, 0, 0, 0, 0, 8192, 0, 1, 1\n"
                                 "TIMEOUT = 3000\nPRINT \"go\\n\"\nb99 = CONTROLS\nEND\n")),
              0);
    EXPECT_EQ(title, QStringLiteral("Range +-   mV :"));
    EXPECT_EQ(label, QStringLiteral("enter number"));
    EXPECT_EQ(at, button) << "the dialog opens at the range button";
    EXPECT_EQ(preset, QStringLiteral("100"));
    EXPECT_EQ(selected, preset) << "the preset is selected";
    EXPECT_EQ(range, 40);
}

TEST_F(Graphs, PanelBuffersReleasedOnceAtKillControlsAndTheEnd)
{
    // An array panel shows the script's arrays; KILL CONTROLS, a new panel and the end of the run release
    // the panels' own storage only, and never twice (the sanitizers watch).
    const QString body = QStringLiteral("SET ALEN a5, 100\n"
                                        "ZDDGRAPH \"a\", 10, 10, 600, 200, 7, 1, 3, 0, 0, 0, 100, 0, 0, 1, 1, -1, 5, 2\n"
                                        "KILL CONTROLS\n"
                                        "ZDDGRAPH \"a\", 10, 10, 600, 200, 7, 1, 3, 0, 0, 0, 100, 0, 0, 1, 1, -1, 5, 2\n"
                                        "ZDDGRAPH \"a\", 10, 10, 600, 200, 7, 1, 3, 0, 0, 0, 100, 0, 0, 1, 1, -1, 5, 2\n"
                                        "SET ALEN a5, 0\nRDWG 1\n");
    ASSERT_EQ(run(screen_script(body)), 0);
    EXPECT_EQ(changraph[0].CHBUFF[0], nullptr);
    EXPECT_EQ(changraph[0].SCHBUFF[0].ADRESS, nullptr);
}

TEST(GraphFormat, OneNumberAndOneTextAtMost)
{
    struct Case {
        const char *fmt;
        const char *expected;
    } cases[] = {
        {"%5.2f %4s", " 3.14   mV"}, {"%s: %3.1f", "mV: 3.1"}, {"%f%%", "3.141593%"}, {"v=%-4sx", "v=mV  x"},
        {"%d", "%d"},                 {"%n", "%n"},              {"%f %f", "%f %f"},      {"%s%s", "%s%s"},
        {"%*f", "%*f"},               {"plain", "plain"},        {"%", "%"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(graph_format(QLatin1String(c.fmt), 3.14159265, QStringLiteral("mV")), QLatin1String(c.expected))
            << c.fmt;
}

TEST_F(GraphsCapture, ValueDisplays)
{
    // A display with interval 0 shows its value once; text changes with width 0; display 17 is refused.
    const QString body = QStringLiteral("b7 = 42\nVALUE 20, 20, 100, 30, 1, 3, 2, 0, 14, \"%5.1f\", 1, -7\n"
                                        "VALUE 0, 0, 0, 0, 0, 0, 0, 0, 0, \"&%4.0f\", 1, -7\n"
                                        "VALUE 0, 0, 0, 0, 0, 0, 0, 0, 0, \"x\", 2, -7\n"
                                        "VALUE 20, 80, 100, 30, 1, 3, 2, 100, 14, \"%n %s %s\", 17, -7\n");
    ASSERT_EQ(run(screen_script(body)), 0);
    const QImage img = capture();
    // The display's background and its frame are drawn; slot 18 (display 2) was never set up.
    EXPECT_TRUE(near(pixel(img, 110, 45), colour(3), 2)) << pixel(img, 110, 45);
    EXPECT_TRUE(near(pixel(img, 20, 35), colour(1), 40)) << pixel(img, 20, 35);
    EXPECT_EQ(graph[17].TIME, 0);
    EXPECT_EQ(graph[16].TEXT, QStringLiteral("&%4.0f"));
}

TEST_F(GraphsCapture, DrawGraphCurvesGridAndRingOrder)
{
    // Array 1: 100 values of 10, then 100 of 90; a strip chart reads 100 of them, so CPOS is 100 and the
    // plot starts there. Array 2 is above the range: it lies on the top edge.
    const QString body =
        QStringLiteral("SET ALEN a1, 200\nFOR b91 1 100 1\na1[b91] = 10\na1[b91+100] = 90\nNEXT\n"
                       "SET ALEN a2, 200\nFOR b91 1 200 1\na2[b91] = 500\nNEXT\n") +
        ngraph(0, -1, 0x200) + passes(100) + QStringLiteral("STOP GRAPH 0\nCLR SCREEN 7\n") +
        QStringLiteral("DRAW GRAPH 50, 50, 202, 102, 7, 1, 3, 4, 0, 0, 100, 0, 2, 1, 2, 2, 5\n");
    ASSERT_EQ(run(screen_script(body)), 0);
    const QImage img = capture();
    auto row = [](double v) { return 300 - 1 - int(std::trunc(148 + 1 + v)); };
    const Rgb c2 = colour(2), c5 = colour(5), tick = colour(3);
    EXPECT_TRUE(near(pixel(img, 110, row(90)), c2, 60)) << pixel(img, 110, row(90));
    EXPECT_TRUE(near(pixel(img, 220, row(10)), c2, 60)) << pixel(img, 220, row(10));
    EXPECT_TRUE(near(pixel(img, 120, row(10)), colour(7), 2));
    EXPECT_TRUE(near(pixel(img, 120, 50), c5, 60)) << pixel(img, 120, 50);
    for (int x : {100, 151, 201})
        EXPECT_TRUE(near(pixel(img, x, 120), tick, 2)) << x;
}

TEST_F(GraphsCapture, DrawGraphEmptyRangeAndSpectrogram)
{
    // An empty range draws the curve on the bottom line instead of dividing by it.
    {
        const QString body = QStringLiteral("SET ALEN a1, 10\nDRAW GRAPH 50, 50, 202, 102, 7, 1, 3, 0, 0, 5, 5, 0, 1, 1, 2\n");
        ASSERT_EQ(run(screen_script(body)), 0);
        const QImage img = capture();
        EXPECT_TRUE(near(pixel(img, 100, 300 - 1 - 149), colour(2), 60));
    }
    // Spectrogram of 4 blocks of 4: 2.7 x ymax gives fire colour 2, a negative value colour 0, a huge one
    // colour 399; value 0 of a block lies at the bottom.
    {
        const QString body = QStringLiteral("SET ALEN a1, 16\nFOR b91 1 16 1\na1[b91] = 27\nNEXT\n"
                                            "a1[1] = -5\na1[5] = 1000000\n"
                                            "DRAW GRAPH 40, 40, 200, 100, 7, 1, 3, 0, 0, 0, 10, 537133056, 1, 1, 2\n");
        ASSERT_EQ(run(screen_script(body)), 0);
        const QImage img = capture();
        auto v = white_view(4, 4);
        auto fire = [&](int i) {
            const QColor c = colour_of(v->firecols[i]);
            return Rgb{c.red(), c.green(), c.blue()};
        };
        EXPECT_TRUE(near(pixel(img, 65, 60), fire(2), 3)) << pixel(img, 65, 60);    // column 0, value 3
        EXPECT_TRUE(near(pixel(img, 65, 118), fire(0), 3)) << pixel(img, 65, 118);  // column 0, value 0
        EXPECT_TRUE(near(pixel(img, 115, 118), fire(399), 3));                     // column 1, value 0
        EXPECT_TRUE(near(pixel(img, 215, 102), fire(2), 3));                       // column 3, value 1
    }
}

// The time-frequency display through tclrun, where the analysis subsystem is registered too: a sine is
// analysed into packed values (FTFT 11) and plotted. The 252-pixel plot at (20, 20) of 16 bins has bands
// of 14 pixels; band i's dashed base line lies at row 48 + 14 i of the picture, and a bin's bar starts
// below it by the bin's frequency inside the band (half a band for a sine in the middle of its bin).
TEST_F(GraphsCapture, DrawGraphTimeFrequencyBands)
{
    struct Case {
        const char *name;
        double cycles; // of the sine, in 32nds of the sampling rate: bin (cycles - 0.5) of 16
        int bin;
        int colour;        // the bin's colour-table index
        bool analysisKept; // false: the analysis is released before the plot
    };
    const Case cases[] = {
        {"bin 4", 4.5, 4, 47, true},
        {"bin 9", 9.5, 9, 31, true},
        {"no analysis", 4.5, 4, 47, false},
    };
    for (const Case &k : cases) {
        const QString script =
            QStringLiteral("SET SCREEN 400, 300, -1\nNEW SCREEN\nCLR SCREEN 7\n"
                           "SET ALEN a5, 32\na5[1] = 4\na5[2] = 1\na5[3] = 1\na5[5] = 1\na5[6] = 1000\n"
                           "FTFT 0, 5\nSET ALEN a6, 3200\nSET ALEN a7, 3200\n"
                           "FOR b1 1 3200 1\na6[b1] = 9000*SIN(2*3.14159265*%1/32*b1)\nNEXT\n"
                           "a5[9] = 6\na5[10] = 7\nFTFT 11\n%2"
                           "DRAW GRAPH 20, 20, 362, 252, 7, 1, 3, 4, 0, 0, 2000, 1073741824, 1, 7, 2\n"
                           "SAVE PICT \"g.png\", 1025\nEND\n")
                .arg(k.cycles)
                .arg(k.analysisKept ? QString() : QStringLiteral("FTFT 10\n"));
        write_script(QDir(dir.path()), QStringLiteral("tf.tcl"), script);
        const TclrunResult r = run_tclrun(QDir(dir.path()), QStringLiteral("tf.tcl"));
        ASSERT_EQ(r.exitCode, 0) << k.name << ": " << r.err.toStdString();
        const QImage img = capture();
        ASSERT_EQ(img.size(), QSize(400, 300)) << k.name;
        const Rgb tick = colour(3), bar = colour(k.colour);
        // The x grid stays in every case.
        EXPECT_TRUE(near(pixel(img, 110, 150), tick, 2)) << k.name << pixel(img, 110, 150);
        // Down one column of the settled analysis: the dashed base lines in the tick colour, and the
        // bar in the bin's colour inside its band only.
        const int x = 300;
        int dashes = 0, barRows = 0, top = -1;
        for (int y = 22; y < 270; ++y) {
            const Rgb c = pixel(img, x, y);
            if (c == WHITE)
                continue;
            if (near(c, bar, 3)) {
                ++barRows;
                if (top < 0)
                    top = y;
                EXPECT_GE(y, 48 + 14 * k.bin) << k.name;
                EXPECT_LE(y, 48 + 14 * (k.bin + 1)) << k.name;
            } else {
                EXPECT_TRUE(near(c, tick, 2)) << k.name << " row " << y << " " << c;
            }
        }
        // Every dashed line crosses columns 300 or 301 (2 on, 2 off).
        for (int i = 0; i < 16; ++i)
            dashes += (near(pixel(img, x, 48 + 14 * i), tick, 2) || near(pixel(img, x + 1, 48 + 14 * i), tick, 2) ||
                       near(pixel(img, x + 2, 48 + 14 * i), tick, 2));
        if (!k.analysisKept) {
            EXPECT_EQ(barRows, 0) << k.name;
            EXPECT_EQ(dashes, 0) << k.name;
            continue;
        }
        EXPECT_EQ(dashes, 16) << k.name;
        // Height about 9000 / 2000 pixels; its top half a band (7 pixels) below the base line.
        EXPECT_GE(barRows, 3) << k.name;
        EXPECT_LE(barRows, 6) << k.name;
        EXPECT_NEAR(top, 48 + 14 * k.bin + 7, 2) << k.name;
    }
}

} // namespace
