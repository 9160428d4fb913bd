// The clock, the fade, text items and item styles, and the eye-tracking maps, run through the compiler and
// the interpreter on offscreen screens.
#include "screens_test_support.h"

#include "engine/TCL_structs.h"
#include "screens/controls/clock_fade.h"

#include <QLabel>
#include <QTextStream>

#include <cstring>
#include <vector>

namespace {

class TaskScript : public ScriptRun {
protected:
    void TearDown() override
    {
        headless.onRunLoopSlice = nullptr;
        platform::FakeClock::uninstall();
        ScriptRun::TearDown();
    }
    // The texts the clock field showed, each change once.
    QStringList watchClock()
    {
        headless.onRunLoopSlice = [this] {
            if (uclock.tf && (shown.isEmpty() || shown.last() != uclock.tf->text()))
                shown << uclock.tf->text();
        };
        return {};
    }
    // A gaze log: the header, the two numbers, then the sample lines.
    QString gazeLog(const QString &name, const QStringList &samples)
    {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QTextStream out(&f);
        out << "time device lx ly lv rx ry rv lp lpv rp rpv\n0 0\n";
        for (const QString &s : samples)
            out << s << "\n";
        return name;
    }
    // n samples 11 ms apart from t0 (ms) on, both eyes at (x, y), pupils 3 and 4.
    static QStringList samples(int n, double t0, double x, double y)
    {
        QStringList l;
        for (int i = 0; i < n; ++i)
            l << QStringLiteral("%1 0 %2 %3 1 %2 %3 1 3 1 4 1").arg(qint64((t0 + 11 * i) * 1000)).arg(x).arg(y);
        return l;
    }
    QStringList shown;
};

TEST_F(TaskScript, CountdownClockShowsTheTimeLeftAndEnds)
{
    platform::FakeClock clock;
    clock.stepUs = 1000;
    clock.install();
    watchClock();
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 200, 100, -1\nNEW SCREEN\n"
                                 "SHOW TIME 10, 10, 100, 20, 12, 0, 7, 0, 5, 3, \"label\"\n"
                                 "b1 = TSTAT\n"
                                 "TIMEOUT = 4500\nb9 = CONTROLS\n"
                                 "b2 = TSTAT\n"
                                 "STOP TIME\n"
                                 "b3 = TSTAT\n"
                                 "PRINT b1, \" \", b2, \" \", b3, \"\\n\"\nEND\n")),
              0);
    EXPECT_EQ(printed(), QStringLiteral("0.0000 1.0000 0.0000\n"));
    ASSERT_GE(shown.size(), 5);
    EXPECT_EQ(shown.mid(0, 4), (QStringList{"Clock", "00:00:02", "00:00:01", "00:00:00"}));
    // From the next second on, the time of day.
    EXPECT_EQ(shown.at(4).size(), 8);
    // Flags 5: a sound in each of the last seconds, another at the end.
    EXPECT_EQ(headless.sounds, (QStringList{"Ping", "Ping", "Glass"}));
}

TEST_F(TaskScript, ClockInSecondsAndHiddenClock)
{
    platform::FakeClock clock;
    clock.stepUs = 1000;
    clock.install();
    watchClock();
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 200, 100, -1\nNEW SCREEN\n"
                                 "SHOW TIME 10, 10, 100, 20, 12, 0, 7, 0, 9, 90\n"
                                 "TIMEOUT = 1500\nb9 = CONTROLS\nSTOP TIME\n"
                                 "SHOW TIME 10, 40, 100, 20, 12, 0, 7, 0, 0, 2\n"
                                 "TIMEOUT = 2500\nb9 = CONTROLS\nb1 = TSTAT\nPRINT b1, \"\\n\"\nEND\n")),
              0);
    EXPECT_EQ(shown.mid(0, 2), (QStringList{"Clock", "  89"}));
    // Flags 0 show nothing, but the countdown still ends.
    EXPECT_EQ(shown.last(), QStringLiteral("Clock"));
    EXPECT_EQ(printed(), QStringLiteral("1.0000\n"));
}

TEST_F(TaskScript, FadeDissolvesAPictureIntoTheScreen)
{
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 120, 80, -1\nNEW SCREEN\n"
                                 "DEFINE COLOR 60, 1000, 0, 0\n"
                                 "SCREEN 1, 120, 80\nSCREEN 1\nCLR SCREEN 60\nSCREEN 0\n"
                                 "b6 = 7\n"
                                 "FADE 2, 6, 0\nFADE 0, 6, 0\nFADE 1, 0, 0\n"
                                 "SAVE PICT \"before.png\", 1025\n"
                                 "FADE 1, 5, 0\n"
                                 "SAVE PICT \"after.png\", 1025\n"
                                 "PRINT b5, \" \", b6, \"\\n\"\nEND\n")),
              0);
    EXPECT_EQ(printed(), QStringLiteral("100.0000 7.0000\n"));
    const QImage before(file(QStringLiteral("before.png")));
    EXPECT_FALSE(any_not(before, before.rect(), WHITE)); // an empty buffer, buffer 0 or variable 0: no change
    const QImage after(file(QStringLiteral("after.png")));
    ASSERT_EQ(after.size(), QSize(120, 80));
    // Every pixel now holds the picture's (bytes read as fractions of 256).
    EXPECT_FALSE(any_not(after, after.rect(), Rgb{254, 0, 0}));
}

TEST_F(TaskScript, TextItemsAndItemStyles)
{
    ASSERT_EQ(run(QStringLiteral("DEFINE TEXT 512, \"last\", 2.5\nPRINT DTEXT[512], \"\\n\"\nEND\n")), 0);
    EXPECT_EQ(printed(), QStringLiteral("last\n"));
    EXPECT_EQ(run(QStringLiteral("DEFINE TEXT 513, \"no\", 1\nEND\n")), RT_INDEX_ERROR);
    EXPECT_EQ(run(QStringLiteral("DEFINE TEXT 0, \"no\", 1\nEND\n")), RT_INDEX_ERROR);
    EXPECT_EQ(run(QStringLiteral("DEFINE ITEMTYPE 16, 0, 0, 10, 10, 1, 2, 3, 4, 5, 0\nEND\n")), RT_INDEX_ERROR);

    // Style 3: a box filled with the text's background colour (TXT_FGCOL) and the text in TXT_BGCOL.
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 200, 100, -1\nNEW SCREEN\n"
                                 "DEFINE COLOR 61, 0, 0, 1000\n"
                                 "DEFINE ITEMTYPE 0, 0, 0, 10, 10, 0, 0, 0, 0, 0, 0\n"
                                 "DEFINE ITEMTYPE 3, 20, 30, 150, 50, 61, 7, 14, 0, 0, 0\n"
                                 "ITEM 0, \"Hi\", 3, 0\n"
                                 "ITEM 0, \"none\", 17, 0\n"
                                 "SAVE PICT \"item.png\", 1025\nEND\n")),
              0);
    const QImage item(file(QStringLiteral("item.png")));
    EXPECT_EQ(pixel(item, 150, 70), (Rgb{0, 0, 255}));
    EXPECT_EQ(pixel(item, 100, 20), WHITE);
}

TEST_F(TaskScript, PupilTrace)
{
    QStringList s;
    s << QStringLiteral("0 0 0,5 0,5 1 0,5 0,5 1 3,0 1 4,0 1") // decimal commas, both pupils
      << QStringLiteral("11000 0 0.5 0.5 1 0.5 0.5 1 3 1 4 0")  // left only
      << QStringLiteral("22000 0 0.5 0.5 1 0.5 0.5 1 3 0 4 1")  // right only
      << QStringLiteral("33000 0 0.5 0.5 1 0.5 0.5 1 3 0 4 0")  // neither
      // a long line is one sample, however long
      << QStringLiteral("44000 0 0.5 0.5 1 0.5 0.5 1 5 1 5 1") + QString(300, u' ')
      << QStringLiteral("55000 0 0.5 0.5 1 0.5 0.5 1 6 1 6 1");
    gazeLog(QStringLiteral("gaze.txt"), s);
    ASSERT_EQ(run(QStringLiteral("ETMAP 0, \"gaze.txt\", 0, 0, 0, 0, 0, 0, 10000, 0, 3\n"
                                 "PRINT a3[-1], \" \", a3[1], \" \", a3[2], \" \", a3[3], \" \", a3[4], \" \", "
                                 "a3[5], \" \", a3[6], \" \", a3[7], \"\\n\"\nEND\n")),
              0);
    EXPECT_EQ(printed(),
              QStringLiteral("900.0000 3.5000 3.0000 4.0000 0.0000 5.0000 6.0000 0.0000\n"));

    // A window length of 0, hmp 0 or outside 1..100, a log that cannot be read: the parameter error (and
    // no array of 90 million values).
    for (const char *args : {"0, 0, 0, 0, 0, 0, 0, 0, 3", "0, 0, 0, 0, 0, 0, 10000, 0, 0",
                             "0, 0, 0, 0, 0, 0, 10000, 0, 101"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(run(QStringLiteral("ETMAP 3, \"gaze.txt\", %1\nEND\n").arg(QLatin1String(args))), RT_PARAM_ERROR);
    }
    EXPECT_EQ(run(QStringLiteral("ETMAP 0, \"missing.txt\", 0, 0, 0, 0, 0, 0, 10000, 0, 3\nEND\n")),
              RT_PARAM_ERROR);
}

TEST_F(TaskScript, FixationsAndTheirList)
{
    // A jump to (100, 50) of a 200 x 100 map, then n samples more at that point, then a jump away: a
    // fixation needs more than mindur (10) samples after its first.
    for (int n : {11, 10}) {
        SCOPED_TRACE(n);
        headless.printed.clear();
        QStringList s = samples(1, 0, 0.5, 0.5);
        s << samples(n + 1, 100, 0.5, 0.5) << samples(2, 1000, 0.1, 0.1);
        gazeLog(QStringLiteral("fix.txt"), s);
        ASSERT_EQ(run(QStringLiteral("SET ALEN a1, 3\na1[1] = 0\na1[2] = 0\na1[3] = 4294967296000\n"
                                     "SET ALEN a2, 8\n"
                                     "ETMAP 2, \"fix.txt\", 1, 200, 100, 0, 0, 0, 0, 0, 5, 2\n"
                                     "PRINT a2[0], \" \", a2[1], \" \", a2[2], \" \", a2[3], \" \", a2[4], \"\\n\"\n"
                                     "PRINT a5[-1], \"\\n\"\nEND\n")),
                  0);
        if (n == 11)
            EXPECT_EQ(printed(), QStringLiteral("4.0000 100.0000 900.0000 100.0000 50.0000\n"
                                                "30624.0000\n")); // (200 + 32) x (100 + 32)
        else
            EXPECT_EQ(printed(), QStringLiteral("0.0000 0.0000 0.0000 0.0000 0.0000\n30624.0000\n"));
    }
}

TEST_F(TaskScript, HeatMapAndScanPathPixels)
{
    QStringList s = samples(1, 0, 0.5, 0.5);
    s << samples(12, 100, 0.5, 0.5) << samples(2, 1000, 0.1, 0.1);
    gazeLog(QStringLiteral("fix.txt"), s);
    const QString table = QStringLiteral("SET ALEN a1, 3\na1[1] = 0\na1[2] = 0\na1[3] = 4294967296000\n");
    // Heat map, logarithmic scale: the centroid pixel takes the last colour; far from it nothing is drawn.
    // A kernel of 4 pixels (spread below one pixel) still has its peak.
    for (int gsize : {32, 4}) {
        SCOPED_TRACE(gsize);
        ASSERT_EQ(run(QStringLiteral("SET SCREEN 200, 100, -1\nNEW SCREEN\n") + table +
                      QStringLiteral("ETMAP 2, \"fix.txt\", 1, 0, 0, 0, %1\n"
                                     "SAVE PICT \"heat.png\", 1025\nEND\n")
                          .arg(gsize)),
                  0);
        const QImage heat(file(QStringLiteral("heat.png")));
        EXPECT_EQ(pixel(heat, 100, 100 - 1 - 50), (Rgb{255, 0, 0}));
        EXPECT_EQ(pixel(heat, 10, 10), WHITE);
    }
    // Linear scaling of an empty map (no fixation in the window): nothing is drawn, nothing divides by 0.
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 200, 100, -1\nNEW SCREEN\n") + table +
                  QStringLiteral("ETMAP 2, \"fix.txt\", 1, 0, 0, -1, 0, 5000, 100\n"
                                 "SAVE PICT \"empty.png\", 1025\nEND\n")),
              0);
    const QImage empty(file(QStringLiteral("empty.png")));
    EXPECT_FALSE(any_not(empty, empty.rect(), WHITE));

    // A grid kept in array 5, drawn later from it; the wrong size is refused.
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 200, 100, -1\nNEW SCREEN\n") + table +
                  QStringLiteral("ETMAP 2, \"fix.txt\", 1, 0, 0, 0, 0, 0, 0, 0, 5\n"
                                 "SAVE PICT \"kept0.png\", 1025\n"
                                 "ETMAP 2, \"\", 1, 0, 0, 0, 0, 0, 0, 0, -5\n"
                                 "SAVE PICT \"kept1.png\", 1025\nEND\n")),
              0);
    EXPECT_EQ(pixel(QImage(file(QStringLiteral("kept0.png"))), 100, 49), WHITE);
    EXPECT_EQ(pixel(QImage(file(QStringLiteral("kept1.png"))), 100, 49), (Rgb{255, 0, 0}));
    EXPECT_EQ(run(QStringLiteral("SET SCREEN 200, 100, -1\nNEW SCREEN\n") + table +
                  QStringLiteral("SET ALEN a5, 10\nETMAP 2, \"\", 1, 0, 0, 0, 0, 0, 0, 0, -5\nEND\n")),
              RT_PARAM_ERROR);
    // The colour-table array missing or empty.
    EXPECT_EQ(run(QStringLiteral("ETMAP 2, \"fix.txt\", 0\nEND\n")), RT_PARAM_ERROR);
    EXPECT_EQ(run(QStringLiteral("ETMAP 2, \"fix.txt\", 7\nEND\n")), RT_PARAM_ERROR);

    // Scan path with dots: a 7 x 7 dot in red with its lower left corner at the centroid.
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 200, 100, -1\nNEW SCREEN\n"
                                 "ETMAP 1, \"fix.txt\", 0, 0, 0, 0, 0, 0, 0, 0, 0, 1\n"
                                 "SAVE PICT \"dots.png\", 1025\nEND\n")),
              0);
    const QImage dots(file(QStringLiteral("dots.png")));
    EXPECT_EQ(pixel(dots, 103, 100 - 50 - 4), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(dots, 120, 20), WHITE);
}

// Samples with a number that is not finite (a tracker that lost the eye writes "nan" or "inf") are
// skipped: the heat map and the scan path are those of the other samples, and nothing computes with the
// non-numbers. A kernel too large for any grid is the parameter error before any memory is taken.
TEST_F(TaskScript, GazeMapsSkipNonFiniteSamplesAndRefuseHugeKernels)
{
    QStringList s = samples(1, 0, 0.5, 0.5);
    s << samples(6, 100, 0.5, 0.5) << QStringLiteral("170000 0 nan 0.5 1 0.5 0.5 1 3 1 4 1")
      << QStringLiteral("171000 0 0.5 inf 1 0.5 -inf 1 3 1 4 1") << QStringLiteral("172000 nan 0.5 0.5 1 0.5 0.5 1 3 1 4 1")
      << samples(6, 180, 0.5, 0.5) << QStringLiteral("1e999 0 0.5 0.5 1 0.5 0.5 1 3 1 4 1") << samples(2, 1000, 0.1, 0.1);
    gazeLog(QStringLiteral("nan.txt"), s);
    const QString table = QStringLiteral("SET ALEN a1, 3\na1[1] = 0\na1[2] = 0\na1[3] = 4294967296000\n");
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 200, 100, -1\nNEW SCREEN\n") + table +
                  QStringLiteral("ETMAP 2, \"nan.txt\", 1, 0, 0, 0, 32\nSAVE PICT \"heat.png\", 1025\n"
                                 "NEW SCREEN\nETMAP 1, \"nan.txt\", 0, 0, 0, 0, 0, 0, 0, 0, 0, 1\n"
                                 "SAVE PICT \"dots.png\", 1025\nEND\n")),
              0);
    const QImage heat(file(QStringLiteral("heat.png")));
    EXPECT_EQ(pixel(heat, 100, 100 - 1 - 50), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(heat, 10, 10), WHITE);
    const QImage dots(file(QStringLiteral("dots.png")));
    EXPECT_EQ(pixel(dots, 103, 100 - 50 - 4), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(dots, 120, 20), WHITE);

    for (int gsize : {20000, 60000}) {
        SCOPED_TRACE(gsize);
        EXPECT_EQ(run(QStringLiteral("SET SCREEN 200, 100, -1\nNEW SCREEN\n") + table +
                      QStringLiteral("ETMAP 2, \"nan.txt\", 1, 0, 0, 0, %1\nEND\n").arg(gsize)),
                  RT_PARAM_ERROR);
    }
}

// A line longer than any sample line is passed over whole, however long (a log without line ends must
// not be read into memory): a far sample padded beyond the bound does not break the fixation around it,
// and a last line of megabytes without a line end ends the log.
TEST_F(TaskScript, GazeMapsPassOverOverlongLines)
{
    QStringList s = samples(1, 0, 0.5, 0.5);
    s << samples(7, 100, 0.5, 0.5) << QStringLiteral("170000 0 0.1 0.1 1 0.1 0.1 1 3 1 4 1") + QString(5000, u' ')
      << samples(7, 180, 0.5, 0.5) << samples(2, 1000, 0.1, 0.1);
    gazeLog(QStringLiteral("long.txt"), s);
    {
        QFile f(file(QStringLiteral("long.txt")));
        ASSERT_TRUE(f.open(QIODevice::Append));
        const QByteArray tail(1 << 20, '7');
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(f.write(tail), tail.size());
    }
    const QString table = QStringLiteral("SET ALEN a1, 3\na1[1] = 0\na1[2] = 0\na1[3] = 4294967296000\n");
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 200, 100, -1\nNEW SCREEN\n") + table +
                  QStringLiteral("ETMAP 2, \"long.txt\", 1, 0, 0, 0, 32\nSAVE PICT \"heat.png\", 1025\nEND\n")),
              0);
    const QImage heat(file(QStringLiteral("heat.png")));
    EXPECT_EQ(pixel(heat, 100, 100 - 1 - 50), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(heat, 10, 10), WHITE);
}

// The heat map's grid, kept in an array, holds the sum of one Gaussian kernel per fixation (its top-left
// cell at the centroid, weighted by the fixation's samples after its first), as numpy computes it with the
// whole two-dimensional kernel: odd and even kernels, a spread below one pixel, fixations in the corners
// and overlapping ones, and a tall map whose many rows of sums take several blocks of columns.
TEST_F(TaskScript, HeatMapGridIsTheSumOfTheFixationsKernels)
{
    struct Fixation {
        double x, y;
        int samples;
    };
    struct Case {
        const char *name;
        int W, H;
        double gsize;
        std::vector<Fixation> fixations;
    };
    std::vector<Fixation> tall;
    for (int i = 0; i < 600; ++i)
        tall.push_back({(i * 37 % 41) / 40.0, (i * 613 % 1000) / 1000.0, 13 + i % 5});
    const Case cases[] = {
        {"even kernel", 200, 100, 32, {{0.5, 0.5, 14}, {0.1, 0.9, 20}, {0.55, 0.45, 13}, {1, 0, 15}, {0, 1, 13}}},
        {"odd kernel", 120, 90, 17.6, {{0.3, 0.3, 30}, {0.7, 0.2, 13}, {0.32, 0.31, 16}, {0.9, 0.95, 22}}},
        {"spread below a pixel", 50, 40, 5, {{0.5, 0.5, 13}, {0.02, 0.98, 14}}},
        {"tall map", 100, 1000, 40, tall},
    };
    const QString table = QStringLiteral("SET ALEN a1, 3\na1[1] = 0\na1[2] = 0\na1[3] = 4294967296000\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each fixation: its samples at one point (the first of them ends the fixation before), then one
        // sample far away that ends the last.
        QStringList s;
        double t = 0;
        QByteArray spec = QByteArray::number(c.W) + ' ' + QByteArray::number(c.H) + ' ' + QByteArray::number(c.gsize) + '\n';
        for (const Fixation &f : c.fixations) {
            s << samples(f.samples, t, f.x, f.y);
            t += 11 * f.samples;
            spec += QByteArray::number(f.x, 'g', 17) + ' ' + QByteArray::number(f.y, 'g', 17) + ' ' +
                    QByteArray::number(f.samples) + '\n';
        }
        const Fixation last = c.fixations.back();
        s << samples(1, t, last.x > 0.5 ? 0 : 1, last.y > 0.5 ? 0 : 1);
        gazeLog(QStringLiteral("grid.txt"), s);
        // The grid leaves the run as text with 20 decimals: every bit of each number.
        ASSERT_EQ(run(table + QStringLiteral("ETMAP 2, \"grid.txt\", 1, %1, %2, 0, %3, 0, 0, 0, 5\n"
                                             "NFORMAT = 1.20\nAEXPORT \"grid.out\", 5\nEND\n")
                                  .arg(c.W)
                                  .arg(c.H)
                                  .arg(c.gsize)),
                  0);
        const QList<QByteArray> kept = readFile(file(QStringLiteral("grid.out"))).split('\n');
        const QString oracle = file(QStringLiteral("oracle.bin"));
        python(QStringLiteral(R"(
import sys, numpy as np
lines = sys.stdin.read().split('\n')
W, H, gsize = int(lines[0].split()[0]), int(lines[0].split()[1]), float(lines[0].split()[2])
GW, GH = int(W + gsize), int(H + gsize)
n = int(gsize)
sigma = max(1, int(gsize / 6))
c = n // 2
i = np.arange(n)
K = np.exp(-((i[:, None] - c) ** 2 + (i[None, :] - c) ** 2) / (2.0 * sigma * sigma))
grid = np.zeros((GH, GW))
for line in lines[1:]:
    if not line.strip():
        continue
    x, y, k = line.split()
    cx, cy, w = int(float(x) * W), int(H - float(y) * H), int(k) - 2
    grid[cy:cy + n, cx:cx + n] += K[:GH - cy, :GW - cx] * w
grid.astype('<f8').tofile(sys.argv[1])
)"),
               spec, {oracle});
        const QByteArray bytes = readFile(oracle);
        // One number a line, and the empty piece after the last line end.
        ASSERT_EQ(qsizetype(kept.size() - 1) * 8, bytes.size());
        int wrong = 0;
        for (qsizetype k = 0; k + 1 < kept.size() && wrong < 5; ++k) {
            double want;
            std::memcpy(&want, bytes.constData() + k * 8, 8);
            bool ok = false;
            const double got = kept[k].trimmed().toDouble(&ok);
            ASSERT_TRUE(ok) << kept[k].toStdString();
            // Cells that no kernel reaches stay exactly 0; the others agree to the last few bits.
            if (want == 0 ? got != 0 : std::abs(got - want) > 1e-12 * want) {
                ++wrong;
                ADD_FAILURE() << "cell " << k << ": " << got << " where numpy has " << want;
            }
        }
    }
}

} // namespace
