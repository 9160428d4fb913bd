// Two movies on a script screen under an X server: movie files of one colour each (written by the test)
// play in the screen's window at their places, which a grab of the root window and the script's own
// screen capture show. The same file played a second time into a slot plays again.
#include "avi_writer.h"
#include "mp4_writer.h"
#include "root_grab.h"
#include "tests/support/XServer.h"

#include "screens/gl/movie_module.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>
#include <vector>

namespace {

bool near(QRgb got, QColor want, int tolerance = 64) // the pictures pass through JPEG and YUV
{
    return colours_near(got, want, tolerance);
}

// The screen lies at (940, 760) of the display, clear of any other window (at its top-left corner or
// its centre).
constexpr int OX = 940, OY = 760;

// Every run here may take as long as it needs to open a movie: a loaded machine can take longer than the
// bound a station has by default, and what these tests check is where and how the movies play.
const EnvironmentSettings OPEN_AS_LONG_AS_IT_TAKES{{QStringLiteral("KOLVENRAST_MOVIE_OPEN_SECONDS"), QStringLiteral("3600")}};

TEST(MovieScreen, TwoMoviesPlayAtTheirPlacesAndTheSameFilePlaysAgain)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    // Five minutes each, so both still play when the window is grabbed, also where a loaded machine took
    // a minute or more to open the second while the first played.
    ASSERT_TRUE(avi_writer::write(dir.filePath(QStringLiteral("red.avi")), 160, 120, QColor(255, 0, 0), 600, 2));
    ASSERT_TRUE(avi_writer::write(dir.filePath(QStringLiteral("blue.avi")), 80, 60, QColor(0, 0, 255), 600, 2));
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
        "PAUSE 300\n"
        "END\n"));
    QString text;
    const QImage img = grab_while_waiting(dir, QStringLiteral("m.tcl"), &text, 500, OPEN_AS_LONG_AS_IT_TAKES);
    ASSERT_TRUE(text.contains(QStringLiteral("size 160,0000 120,0000 300000,0000\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("playing 1,0000 1,0000 300000,0000 300000,0000\n"))) << qPrintable(text);
    const qsizetype at = text.indexOf(QLatin1String("moved "));
    ASSERT_GE(at, 0) << qPrintable(text);
    const double moved = text.mid(at + 6, text.indexOf(QLatin1Char('\n'), at) - at - 6).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    EXPECT_GE(moved, 5000) << "movie 2 moved on to 5 s";
    // Half a second on, and as much again as a loaded machine may hold the script: well short of any other
    // place a wrong unit would have sent the movie to.
    EXPECT_LT(moved, 15000);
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

// An X server of its own, fresh for each start: empty name when Xvfb is missing.
class FreshDisplay : public XServer {
public:
    FreshDisplay() : XServer(QStringLiteral("640x480x24")) {}
    // The root window of this server.
    QImage grab(const QDir &dir, int n) const { return grab_root(dir, name, QStringLiteral("fresh%1.png").arg(n)); }
};

// A movie started on a screen in a server that has just started shows its picture, every time: the start
// is repeated in fresh servers, four at a time (the load of a busy machine), each grabbed 1.5 s after the
// statement, and the script's capture right behind PLAY MOVIE shows the first picture. The MP4 file states
// its picture size in its header, so its size is known before its first picture is decoded.
TEST(MovieScreen, MovieShowsInFreshServersEveryTime)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        GTEST_SKIP() << "needs Xvfb and ImageMagick";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    ASSERT_TRUE(mp4_writer::write(dir.filePath(QStringLiteral("blue.mp4")), 160, 120, QColor(0, 0, 255), 300, 30));
    ASSERT_TRUE(avi_writer::write(dir.filePath(QStringLiteral("blue.avi")), 80, 60, QColor(0, 0, 255), 100, 10));
    constexpr int WAVES = 3, AT_ONCE = 4;
    for (const char *file : {"blue.mp4", "blue.avi"}) {
        const QString script = QLatin1String(file).mid(5) + QStringLiteral(".tcl"); // mp4.tcl, avi.tcl
        write_script(dir, script,
                     QStringLiteral("SET SCREEN 320, 240, 100, 100\nNEW SCREEN\n"
                                    "PLAY MOVIE \"%1\", 40, 30, 100, 80\n"
                                    "SAVE PICT \"%1.png\", 1025\n"
                                    "PRINT \"ready\", \"\\n\"\nPAUSE 300\nEND\n")
                         .arg(QLatin1String(file)));
        int black = 0;
        for (int wave = 0; wave < WAVES; ++wave) {
            std::vector<std::unique_ptr<FreshDisplay>> displays;
            std::vector<std::unique_ptr<QProcess>> runs;
            std::vector<QString> texts(AT_ONCE);
            for (int i = 0; i < AT_ONCE; ++i) {
                displays.push_back(std::make_unique<FreshDisplay>());
                ASSERT_FALSE(displays.back()->name.isEmpty());
                auto p = std::make_unique<QProcess>();
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("DISPLAY"), displays.back()->name);
                env.remove(QStringLiteral("QT_QPA_PLATFORM"));
                env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
                for (const auto &[name, value] : OPEN_AS_LONG_AS_IT_TAKES)
                    env.insert(name, value);
                p->setProcessEnvironment(env);
                p->setWorkingDirectory(dir.path());
                runs.push_back(std::move(p));
            }
            for (auto &p : runs)
                p->start(tclrun_path(), {QStringLiteral("--home"), dir.path(), dir.filePath(script)});
            // Each start is grabbed 1.5 s after it said it plays.
            std::vector<qint64> readyAt(AT_ONCE, -1);
            std::vector<QImage> grabs(AT_ONCE);
            QElapsedTimer t;
            t.start();
            int grabbed = 0;
            while (grabbed < AT_ONCE && t.elapsed() < 240000) {
                for (int i = 0; i < AT_ONCE; ++i) {
                    QProcess &p = *runs[size_t(i)];
                    p.waitForReadyRead(5);
                    texts[size_t(i)] += QString::fromUtf8(p.readAllStandardOutput());
                    if (readyAt[size_t(i)] < 0 && texts[size_t(i)].contains(QLatin1String("ready")))
                        readyAt[size_t(i)] = t.elapsed();
                    if (readyAt[size_t(i)] >= 0 && grabs[size_t(i)].isNull() &&
                        t.elapsed() >= readyAt[size_t(i)] + 1500) {
                        grabs[size_t(i)] = displays[size_t(i)]->grab(dir, i);
                        ++grabbed;
                    }
                }
            }
            for (int i = 0; i < AT_ONCE; ++i) {
                QProcess &p = *runs[size_t(i)];
                p.kill();
                p.waitForFinished();
                const QImage &img = grabs[size_t(i)];
                ASSERT_FALSE(img.isNull())
                    << file << " wave " << wave << " start " << i << ": "
                    << qPrintable(texts[size_t(i)] + QString::fromUtf8(p.readAllStandardError()));
                // The screen's window lies at (100, 100) of the display; the movie's rectangle starts 40, 30
                // inside it.
                const QRgb centre = img.pixel(100 + 90, 100 + 70);
                if (!near(centre, QColor(0, 0, 255)))
                    ++black;
                EXPECT_TRUE(near(centre, QColor(0, 0, 255)))
                    << file << " wave " << wave << " start " << i << ": " << std::hex << centre;
                EXPECT_TRUE(near(img.pixel(100 + 10, 100 + 10), QColor(255, 255, 255))) << file << " start " << i;
            }
            // Once PLAY MOVIE has returned, the movie stands at its first picture: the script's capture
            // right behind the statement shows it.
            const QImage first = QImage(dir.filePath(QLatin1String(file) + QStringLiteral(".png")))
                                     .convertToFormat(QImage::Format_RGB32);
            ASSERT_FALSE(first.isNull()) << file;
            EXPECT_TRUE(near(first.pixel(90, 70), QColor(0, 0, 255)))
                << file << " wave " << wave << ": " << std::hex << first.pixel(90, 70);
        }
        EXPECT_EQ(black, 0) << file << ": of " << WAVES * AT_ONCE << " starts";
    }
}

// Without a display a movie still ends: WAIT MOVIE2 returns once the movie has played through (the media
// framework tells the end through the application's events, which the waits hand on), also for the movie
// of slot 1 after it. tclrun runs as on a machine without a display and chooses the offscreen platform
// itself; a wait that never ended fails at the time limit instead of hanging.
TEST(MovieScreen, WaitMovieEndsWithoutADisplay)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    ASSERT_TRUE(avi_writer::write(dir.filePath(QStringLiteral("short.avi")), 80, 60, QColor(0, 0, 255), 10, 10));
    write_script(dir, QStringLiteral("m.tcl"), QStringLiteral(
        "SET SCREEN 320, 240\n"
        "NEW SCREEN\n"
        "PLAY MOVIE2 \"short.avi\", 0, 0, -1, -1\n"
        "PRINT \"playing \", MOVIE2, \"\\n\"\n"
        "WAIT MOVIE2\n"
        "PRINT \"ended \", MOVIE2, \"\\n\"\n"
        "PLAY MOVIE \"short.avi\", 100, 0, -1, -1\n"
        "WAIT MOVIE 0\n"
        "PRINT \"again \", MOVIE, \"\\n\"\n"));
    QProcess p;
    start_tclrun(p, dir, QStringLiteral("m.tcl"), QString(), QString(),
                 OPEN_AS_LONG_AS_IT_TAKES + EnvironmentSettings{{QStringLiteral("DISPLAY"), QString()},
                                                                {QStringLiteral("WAYLAND_DISPLAY"), QString()},
                                                                {QStringLiteral("QT_QPA_PLATFORM"), QString()}});
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        FAIL() << "tclrun still waits: " << p.readAllStandardOutput().constData();
    }
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
              QStringLiteral("playing 1,0000\nended 0,0000\nagain 0,0000\n"));
}

// The station's bound on opening a movie as its setting gives it: a whole number of seconds from 1 to 3600
// in decimal digits, else 15.
TEST(MovieScreen, TheOpenBoundIsAWholeDecimalNumberOfSecondsOrFifteen)
{
    struct Case {
        const char *setting;
        int seconds;
    };
    const Case cases[] = {{"17", 17},    {"1", 1},      {"3600", 3600},  {"010", 10},  {"0003600", 3600},
                          {"0x3", 15},   {"0", 15},     {"000", 15},     {"3601", 15}, {"99999999999999999999", 15},
                          {"", 15},      {" 5", 15},    {"5 ", 15},      {"5s", 15},   {"-1", 15},
                          {"+5", 15},    {"5.0", 15},   {"1e3", 15},     {"ten", 15}};
    for (const Case &c : cases)
        EXPECT_EQ(movie_layer::open_timeout_seconds(QByteArrayView(c.setting)), c.seconds) << '"' << c.setting << '"';
}

// A file whose open never ends (a picture stream whose pictures never come) is given up at the station's
// bound: 15 seconds, or as many as KOLVENRAST_MOVIE_OPEN_SECONDS says from 1 to 3600 (any other value keeps
// the 15; a leading zero is no octal number, "0x" no hexadecimal one). The file then counts as one that cannot be opened: MOVSIZ leaves its variables as they were and
// the run goes on. The script times the statement alone, once a movie has been opened (the media service
// loaded), so no load of the machine cuts a bound short; the cases run side by side, since each spends its
// time waiting.
TEST(MovieScreen, AnOpenThatNeverEndsIsGivenUpAtTheStationsBound)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    ASSERT_TRUE(avi_writer::write_without_pictures(dir.filePath(QStringLiteral("stuck.avi")), 160, 120, 100, 10));
    ASSERT_TRUE(avi_writer::write(dir.filePath(QStringLiteral("small.avi")), 80, 60, QColor(0, 0, 255), 10, 10));
    write_script(dir, QStringLiteral("m.tcl"), QStringLiteral(
        "SET SCREEN 320, 240\n"
        "NEW SCREEN\n"
        "MOVSIZ \"small.avi\", 4, 5, 6\n"
        "TIME = 0\n"
        "MOVSIZ \"stuck.avi\", 1, 2, 3\n"
        "PRINT \"gave up \", TIME, \" \", b1, \" \", b2, \" \", b4, \"\\n\"\n"));
    struct Case {
        QString setting; // null: not set
        int atLeastMs;
        int belowMs = 0; // 0: no upper bound
    };
    const Case cases[] = {{QString(), 15000},
                          {QStringLiteral("17"), 17000},
                          {QStringLiteral("010"), 10000, 15000},
                          {QStringLiteral("0x3"), 15000},
                          {QStringLiteral("0"), 15000},
                          {QStringLiteral("3601"), 15000},
                          {QStringLiteral("ten"), 15000}};
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const Case &c : cases) {
        runs.push_back(std::make_unique<QProcess>());
        start_tclrun(*runs.back(), dir, QStringLiteral("m.tcl"), QStringLiteral("offscreen"), QString(),
                     {{QStringLiteral("KOLVENRAST_MOVIE_OPEN_SECONDS"), c.setting}});
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case &c = cases[i];
        QProcess &p = *runs[i];
        SCOPED_TRACE(c.setting.isNull() ? QStringLiteral("not set").toStdString() : c.setting.toStdString());
        if (!p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "the open was not given up";
            continue;
        }
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^gave up ([0-9]+),[0-9]+ 0,0000 0,0000 80,0000\n$")).match(text);
        EXPECT_TRUE(m.hasMatch()) << qPrintable(text);
        if (m.hasMatch()) {
            EXPECT_GE(m.captured(1).toInt(), c.atLeastMs);
            if (c.belowMs > 0)
                EXPECT_LT(m.captured(1).toInt(), c.belowMs) << "the bound set was not taken";
        }
    }
}

} // namespace
