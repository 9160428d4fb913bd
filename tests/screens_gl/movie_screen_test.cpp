// Two movies on a script screen under an X server: movie files of one colour each (written by the test)
// play in the screen's window at their places, which a grab of the root window and the script's own
// screen capture show. The same file played a second time into a slot plays again.
#include "avi_writer.h"
#include "root_grab.h"

namespace {

bool near(QRgb got, QColor want, int tolerance = 64) // the pictures pass through JPEG and YUV
{
    return colours_near(got, want, tolerance);
}

// The screen lies at (940, 760) of the display, clear of other tests' windows.
constexpr int OX = 940, OY = 760;

TEST(MovieScreen, TwoMoviesPlayAtTheirPlacesAndTheSameFilePlaysAgain)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    // Ten seconds each, so both still play when the window is grabbed.
    ASSERT_TRUE(avi_writer::write(dir.filePath(QStringLiteral("red.avi")), 160, 120, QColor(255, 0, 0), 100, 10));
    ASSERT_TRUE(avi_writer::write(dir.filePath(QStringLiteral("blue.avi")), 80, 60, QColor(0, 0, 255), 100, 10));
    write_script(dir, QStringLiteral("m.tcl"), QStringLiteral(
        "SET SCREEN 320, 240, 940, 760\n"
        "NEW SCREEN\n"
        "MOVSIZ \"red.avi\", 1, 2, 3\n"
        "PRINT \"size \", b1, \" \", b2, \" \", b3, \"\\n\"\n"
        "PLAY MOVIE \"blue.avi\", 0, 0, -1, -1\n"
        "PLAY MOVIE \"red.avi\", 0, 0, -1, -1\n"      // the slot played again: now red
        "PLAY MOVIE \"red.avi\", 0, 0, -1, -1\n"      // the same file a second time
        "PLAY MOVIE2 \"blue.avi\", 200, 100, -1, -1\n"
        "PRINT \"playing \", MOVIE, \" \", MOVIE2, \" \", MTTIME, \" \", MTTIME2, \"\\n\"\n"
        "MTIME2 = 5000\n"
        "PAUSE 0.5\n"
        "PRINT \"moved \", MTIME2, \"\\n\"\n"
        "PAUSE 1\n"
        "SAVE PICT \"cap.png\", 1025\n"
        "PRINT \"ready\", \"\\n\"\n"
        "PAUSE 30\n"
        "END\n"));
    QString text;
    const QImage img = grab_while_waiting(dir, QStringLiteral("m.tcl"), &text, 500);
    ASSERT_TRUE(text.contains(QStringLiteral("size 160,0000 120,0000 10000,0000\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("playing 1,0000 1,0000 10000,0000 10000,0000\n"))) << qPrintable(text);
    const qsizetype at = text.indexOf(QLatin1String("moved "));
    ASSERT_GE(at, 0) << qPrintable(text);
    const double moved = text.mid(at + 6, text.indexOf(QLatin1Char('\n'), at) - at - 6).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    EXPECT_GE(moved, 5000) << "movie 2 moved on to 5 s";
    EXPECT_LT(moved, 7000);
    ASSERT_FALSE(img.isNull());
    if (img.width() < OX + 320 || img.height() < OY + 240)
        GTEST_SKIP() << "the display is too small for the screen's place";
    struct Probe {
        int x, y;
        QColor colour;
        const char *what;
    } probes[] = {{80, 60, QColor(255, 0, 0), "movie 1 at its own size"},
                  {150, 110, QColor(255, 0, 0), "movie 1's far corner"},
                  {240, 130, QColor(0, 0, 255), "movie 2 at (200, 100)"},
                  {275, 155, QColor(0, 0, 255), "movie 2's far corner"}};
    for (const Probe &pr : probes)
        EXPECT_TRUE(near(img.pixel(OX + pr.x, OY + pr.y), pr.colour))
            << pr.what << ": " << std::hex << img.pixel(OX + pr.x, OY + pr.y);
    // The screen capture of the script shows the movies too.
    const QImage cap = QImage(dir.filePath(QStringLiteral("cap.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(cap.isNull());
    for (const Probe &pr : probes)
        EXPECT_TRUE(near(cap.pixel(pr.x, pr.y), pr.colour)) << "capture: " << pr.what << ": " << std::hex
                                                            << cap.pixel(pr.x, pr.y);
    for (const QPoint &q : {QPoint(300, 20), QPoint(20, 200), QPoint(190, 90)}) {
        const QRgb c = img.pixel(OX + q.x(), OY + q.y());
        EXPECT_FALSE(near(c, QColor(255, 0, 0)) || near(c, QColor(0, 0, 255)))
            << "no movie at " << q.x() << "," << q.y() << ": " << std::hex << c;
    }
}

} // namespace
