// Screen statements run through the compiler and the interpreter: screens and buffers as targets,
// DRAW SCREEN, GPIX, DRAW PICT, CLOSE SCREEN, the runtime errors, and keyboard input.
#include "screens_test_support.h"

#include "engine/TCL_structs.h"
#include "screens/ScreenWindow.h"
#include "screens/gl/document_views.h"
#include "tclrun_process.h"

#include <QApplication>
#include <QImageReader>
#include <QMainWindow>
#include <QPointer>

namespace {

using ScreenScript = ScriptRun;

TEST_F(ScreenScript, ScreenOpensAndEverythingGoesAtTheEnd)
{
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 200, 100, -1\n"
                                 "NEW SCREEN\n"
                                 "PRINT SCRNXS, \" \", SCRNYS, \"\\n\"\n"
                                 "LINE 50, 50, 0\n"
                                 "SAVE PICT \"grab.png\", 1025\n"
                                 "END\n")),
              0);
    EXPECT_EQ(printed(), QStringLiteral("200.0000 100.0000\n"));
    EXPECT_EQ(exe->window1, nullptr);
    EXPECT_EQ(exe->glview, nullptr);
    const QImage grab(file(QStringLiteral("grab.png")));
    ASSERT_EQ(grab.size(), QSize(200, 100));
    EXPECT_EQ(pixel(grab, 150, 10), WHITE);
}

TEST_F(ScreenScript, BufferAsTargetAndExport)
{
    // SCREEN 5, 32, 20 makes buffer 5 (filled with colour 0) and draws into it; the screen stays white.
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 100, 80\n"
                                 "NEW SCREEN\n"
                                 "SCREEN 5, 32, 20\n"
                                 "SCREEN 5, 64, 64\n"
                                 "FRAME 0, 0, 16, 10, 16, 16, 0\n"
                                 "SAVE PICT \"b5.png\", 5\n"
                                 "SCREEN 0\n"
                                 "SAVE PICT \"screen.png\", 1025\n"
                                 "END\n")),
              0);
    const QImage b5(file(QStringLiteral("b5.png")));
    ASSERT_EQ(b5.size(), QSize(32, 20)); // a later SCREEN 5 with another size does not resize it
    PlainGraph ref(1, 1);
    ref.DefColtab();
    // The frame lies at the view's y = 80 - 10: above the 20-high buffer, so only black shows.
    EXPECT_EQ(pixel(b5, 20, 10), (Rgb{0, 0, 0}));
    const QImage screen(file(QStringLiteral("screen.png")));
    ASSERT_EQ(screen.size(), QSize(100, 80));
    EXPECT_FALSE(any_not(screen, screen.rect(), WHITE));

    // SCREEN 133 takes the buffer's own size as the drawing area: the frame lands at its top.
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 100, 80\n"
                                 "NEW SCREEN\n"
                                 "SCREEN 5, 32, 20\n"
                                 "SCREEN 133\n"
                                 "FRAME 0, 0, 16, 10, 16, 16, 0\n"
                                 "SAVE PICT \"b5.png\", 5\n"
                                 "END\n")),
              0);
    const QImage top(file(QStringLiteral("b5.png")));
    EXPECT_EQ(pixel(top, 8, 5), entry_rgb(ref, 16));
    EXPECT_EQ(pixel(top, 20, 15), (Rgb{0, 0, 0}));
}

TEST_F(ScreenScript, GpixReadsColoursOfABuffer)
{
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 100, 80\n"
                                 "NEW SCREEN\n"
                                 "SCREEN 133, 20, 10\n"
                                 "SCREEN 133\n"
                                 "DEFINE COLOR 60, 1000, 0, 0\n"
                                 "DEFINE COLOR 61, 0, 0, 1000\n"
                                 "CLR SCREEN 60\n"
                                 "FRAME 2, 0, 4, 2, 61, 61, 0\n"
                                 "SET ALEN a10, 12\n"
                                 "GPIX 5, 10, 0, 0\n"
                                 "PRINT a10[1], \" \", a10[2], \" \", a10[3], \" \", a10[4], \"\\n\"\n"
                                 "GPIX -5, 10, 1, 0, 2, 2\n"
                                 "PRINT a10[1], \" \", a10[3], \" \", a10[4], \" \", a10[6], \"\\n\"\n"
                                 "SET ALEN a11, 11\n"
                                 "GPIX -5, 11, 0, 0, 2, 2\n"
                                 "PRINT a11[1], \"\\n\"\n"
                                 "GPIX 5, 10, 0, 0, 4, 2\n"
                                 "PRINT a10[1], \" \", a10[3], \"\\n\"\n"
                                 "GPIX 5, 10, 0, 0, 4, 0\n"
                                 "PRINT a10[1], \"\\n\"\n"
                                 "END\n")),
              0)
        << headless.printed.toStdString();
    const QStringList lines = printed().split(u'\n');
    ASSERT_GE(lines.size(), 5);
    // One opaque red pixel: alpha 1.
    EXPECT_EQ(lines[0], QStringLiteral("1.0000 0.0000 0.0000 1.0000"));
    // The 2 x 2 block at (1, 0), row by row: (1, 0) red, (2, 0) blue, as the frame made it.
    EXPECT_EQ(lines[1], QStringLiteral("1.0000 0.0000 0.0000 1.0000"));
    EXPECT_EQ(lines[2], QStringLiteral("0.0000")); // too small an array: nothing read
    // The average of 4 x 2 pixels, half of them blue.
    EXPECT_EQ(lines[3], QStringLiteral("0.5000 0.5000"));
    EXPECT_EQ(lines[4], QStringLiteral("0.5000")); // a block of no pixels divides nothing
}

TEST_F(ScreenScript, DrawScreenCopiesABlockWithAFrame)
{
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 100, 80\n"
                                 "NEW SCREEN\n"
                                 "SCREEN 5, 100, 80\n"
                                 "CLR SCREEN 16\n"
                                 "SCREEN 0\n"
                                 "LINE 0, 0, 0\n"
                                 "DRAW SCREEN 5, 1, 1, 10, 10, 50, -50\n"
                                 "SAVE PICT \"s.png\", 1025\n"
                                 "CLR SCREEN 7\n"
                                 "DRAW SCREEN 5\n"
                                 "SAVE PICT \"whole.png\", 1025\n"
                                 "END\n")),
              0);
    PlainGraph ref(1, 1);
    ref.DefColtab();
    const QImage s(file(QStringLiteral("s.png")));
    // The 10 x 10 block goes to (49, 49) .. (58, 58) with a one-pixel frame in the current colour.
    EXPECT_EQ(pixel(s, 53, 53), entry_rgb(ref, 16));
    EXPECT_EQ(pixel(s, 49, 53), (Rgb{0, 0, 0}));
    EXPECT_EQ(pixel(s, 58, 58), (Rgb{0, 0, 0}));
    EXPECT_EQ(pixel(s, 47, 53), WHITE);
    EXPECT_EQ(pixel(s, 60, 60), WHITE);
    const QImage whole(file(QStringLiteral("whole.png")));
    EXPECT_EQ(pixel(whole, 90, 70), entry_rgb(ref, 16));
}

TEST_F(ScreenScript, PicturesFromFiles)
{
    picture(QStringLiteral("blue.png"), 40, 20, QColor(0, 0, 255));
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 100, 80\n"
                                 "NEW SCREEN\n"
                                 "DRAW PICT \"blue.png\", 10, 10, -1, -1, 0, 0\n"
                                 "DRAW PICT \"blue.png\", 0, 0, 200, 100, 0, 3\n"
                                 "PICSIZ \"blue.png\", 1, 2\n"
                                 "PICSIZ \"blue.png\", 0, 3\n"
                                 "SAVE PICT \"s.png\", 1025\n"
                                 "SAVE PICT \"b3.png\", 3\n"
                                 "DRAW PICT \"\", 0, 0, 0, 0, 0, 0\n"
                                 "DRAW PICT \"\", 0, 0, 0, 0, 0, 7\n"
                                 "PRINT b1, \" \", b2, \" \", b3, \"\\n\"\n"
                                 "END\n")),
              0);
    EXPECT_EQ(printed(), QStringLiteral("40.0000 20.0000 0.0000\n"));
    const QImage s(file(QStringLiteral("s.png")));
    EXPECT_EQ(pixel(s, 30, 20), (Rgb{0, 0, 255}));
    EXPECT_EQ(pixel(s, 51, 20), WHITE);
    EXPECT_EQ(pixel(s, 30, 31), WHITE);
    EXPECT_EQ(QImage(file(QStringLiteral("b3.png"))).size(), QSize(200, 100));

    // A missing file ends the run with the file error; so does a buffer number above 32 with a file.
    EXPECT_EQ(run(QStringLiteral("SET SCREEN 100, 80\nNEW SCREEN\nDRAW PICT \"missing.png\", 0, 0, 0, 0, 0, 0\n")),
              RT_FILE_ERROR);
    EXPECT_EQ(run(QStringLiteral("SET SCREEN 100, 80\nNEW SCREEN\nDRAW PICT \"blue.png\", 0, 0, 0, 0, 0, 33\n")),
              RT_FILE_ERROR);
}

TEST_F(ScreenScript, CanvasPictureAndClear)
{
    picture(QStringLiteral("green.png"), 50, 40, QColor(0, 255, 0));
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 100, 80\n"
                                 "NEW SCREEN\n"
                                 "DRAW PICT \"green.png\", 0, 0, 0, 0, 0, 0\n"
                                 "FRAME 0, 0, 10, 10, 0, 0, 0\n"
                                 "SAVE PICT \"canvas.png\", 1025\n"
                                 "CLR SCREEN 7\n"
                                 "SAVE PICT \"clear.png\", 1025\n"
                                 "END\n")),
              0);
    const QImage canvas(file(QStringLiteral("canvas.png")));
    EXPECT_EQ(pixel(canvas, 90, 70), (Rgb{0, 255, 0})); // resized to the whole screen
    EXPECT_EQ(pixel(canvas, 5, 5), (Rgb{0, 0, 0}));      // drawing went into the canvas
    const QImage clear(file(QStringLiteral("clear.png")));
    EXPECT_FALSE(any_not(clear, clear.rect(), WHITE));
}

// A canvas made from a picture buffer of the screen's size is that buffer's picture, through tclrun: what
// is drawn into the canvas is in the buffer, and what is drawn into the buffer shows on the screen. A
// buffer emptied or given another picture leaves the old one to the canvas. A buffer of another size
// gives the canvas a copy of the screen's size, and the buffer stays as it was.
TEST(CanvasRun, ABufferOfTheScreensSizeIsSharedWithTheCanvas)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    write_picture(dir, QStringLiteral("red.png"), 20, 10, QColor(255, 0, 0));
    write_script(dir, QStringLiteral("c.tcl"),
                 QStringLiteral("SET SCREEN 200, 100, -1\nNEW SCREEN\n"
                                "SCREEN 3, 200, 100\nSCREEN 4, 100, 50\nSCREEN 0\n"
                                // Buffer 3 is the canvas: a frame into the canvas, then (buffer 3 selected
                                // with its size, which draws into it) one into the buffer.
                                "DRAW PICT \"\", 0, 0, 0, 0, 0, 3\n"
                                "FRAME 10, 10, 30, 20, 2, 2, 0\n"
                                "SCREEN 131\nFRAME 150, 60, 30, 20, 24, 24, 0\nSCREEN 0\n"
                                "SAVE PICT \"b3.png\", 3\nSAVE PICT \"s1.png\", 1025\n"
                                // The buffer takes a file: the canvas keeps what it showed.
                                "DRAW PICT \"\", 0, 0, 0, 0, 0, 3\n"
                                "DRAW PICT \"red.png\", 0, 0, 0, 0, 0, 3\n"
                                "FRAME 100, 10, 30, 20, 16, 16, 0\n"
                                "SAVE PICT \"b3red.png\", 3\nSAVE PICT \"s2.png\", 1025\n"
                                // The red picture is the canvas, then the buffer is emptied: the canvas
                                // goes on with it.
                                "DRAW PICT \"\", 0, 0, 0, 0, 0, 3\n"
                                "DRAW PICT \"\", 0, 0, 0, 0, 0, -3\n"
                                "FRAME 150, 60, 20, 20, 16, 16, 0\n"
                                "SAVE PICT \"s3.png\", 1025\n"
                                // Buffer 4 (another size): a copy.
                                "DRAW PICT \"\", 0, 0, 0, 0, 0, 4\n"
                                "FRAME 0, 0, 200, 100, 16, 16, 0\n"
                                "SAVE PICT \"b4.png\", 4\nSAVE PICT \"s4.png\", 1025\nEND\n"));
    const TclrunResult r = run_tclrun(dir, QStringLiteral("c.tcl"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    auto table = white_view(1, 1);
    const Rgb ground = entry_rgb(*table, 0), two = entry_rgb(*table, 2), sixteen = entry_rgb(*table, 16),
              other = entry_rgb(*table, 24);
    const Rgb red{255, 0, 0};
    ASSERT_NE(ground, two);
    ASSERT_NE(ground, sixteen);
    ASSERT_NE(ground, other);
    auto image = [&](const char *name) { return QImage(dir.filePath(QLatin1String(name))); };

    // Both frames in the buffer and on the screen; the ground between them as the buffer was made.
    for (const char *name : {"b3.png", "s1.png"}) {
        SCOPED_TRACE(name);
        const QImage img = image(name);
        ASSERT_EQ(img.size(), QSize(200, 100));
        EXPECT_EQ(pixel(img, 10, 10), two);
        EXPECT_EQ(pixel(img, 39, 29), two);
        EXPECT_EQ(pixel(img, 25, 20), two);
        EXPECT_EQ(pixel(img, 9, 10), ground);
        EXPECT_EQ(pixel(img, 40, 30), ground);
        EXPECT_EQ(pixel(img, 160, 70), other);
        EXPECT_EQ(pixel(img, 100, 50), ground);
    }

    // The buffer's new picture is its own; the canvas kept the old one and took the next frame.
    const QImage b3red = image("b3red.png"), s2 = image("s2.png");
    EXPECT_EQ(pixel(b3red, 5, 5), red);
    EXPECT_EQ(pixel(b3red, 115, 20), red) << "the canvas's frame is not in the buffer's new picture";
    EXPECT_EQ(pixel(s2, 115, 20), sixteen);
    EXPECT_EQ(pixel(s2, 25, 20), two);
    EXPECT_EQ(pixel(s2, 160, 70), other);
    EXPECT_EQ(pixel(s2, 5, 5), ground) << "the file never reached the canvas";

    const QImage s3 = image("s3.png");
    EXPECT_EQ(pixel(s3, 160, 70), sixteen);
    EXPECT_EQ(pixel(s3, 5, 5), red);

    const QImage b4 = image("b4.png"), s4 = image("s4.png");
    ASSERT_EQ(b4.size(), QSize(100, 50));
    EXPECT_FALSE(any_not(b4, b4.rect(), ground)) << "drawing into the copy reached the buffer";
    EXPECT_EQ(pixel(s4, 100, 50), sixteen);
}

// FONT names the face of the text drawn next on the open screen, on the screen and in its picture buffers,
// as for a screen opened after it: through tclrun, text drawn after FONT on an open screen is, pixel for
// pixel, the text of a run that set FONT before its screen opened, and not the text drawn before FONT.
TEST(FontRun, FontReachesTheOpenScreenAndItsBuffers)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    // Text into buffer n (the screen's size, then saved) and onto the cleared screen.
    auto draw = [](const char *tag, int buffer) {
        return QStringLiteral("SCREEN %2, 320, 60\nTEXT \"Wide Whim 0\", 10, 45, 28, 31, 7\n"
                              "SAVE PICT \"%1_buffer.png\", %2\n"
                              "SCREEN 0\nCLR SCREEN 7\nTEXT \"Wide Whim 0\", 10, 45, 28, 31, 7\n"
                              "SAVE PICT \"%1_screen.png\", 1025\n")
            .arg(QLatin1String(tag))
            .arg(buffer);
    };
    const QString screen = QStringLiteral("SET SCREEN 320, 60, -1\nNEW SCREEN\n");
    const QString font = QStringLiteral("FONT = \"Nimbus Mono PS\"\n");
    write_script(dir, QStringLiteral("open.tcl"), screen + draw("before", 5) + font + draw("after", 6) + QStringLiteral("END\n"));
    write_script(dir, QStringLiteral("first.tcl"), font + screen + draw("first", 6) + QStringLiteral("END\n"));
    for (const char *script : {"open.tcl", "first.tcl"}) {
        const TclrunResult r = run_tclrun(dir, QLatin1String(script));
        ASSERT_EQ(r.exitCode, 0) << script << ": " << r.err.toStdString();
    }
    auto image = [&](const QString &name) {
        return QImage(dir.filePath(name)).convertToFormat(QImage::Format_RGB32);
    };
    for (const char *target : {"screen", "buffer"}) {
        SCOPED_TRACE(target);
        const QImage before = image(QStringLiteral("before_%1.png").arg(QLatin1String(target)));
        const QImage after = image(QStringLiteral("after_%1.png").arg(QLatin1String(target)));
        const QImage first = image(QStringLiteral("first_%1.png").arg(QLatin1String(target)));
        ASSERT_EQ(before.size(), QSize(320, 60));
        ASSERT_EQ(after.size(), QSize(320, 60));
        ASSERT_EQ(first.size(), QSize(320, 60));
        ASSERT_NE(before, first) << "the two faces draw alike: the comparison shows nothing";
        EXPECT_EQ(after, first) << "the text after FONT is not in the face FONT named";
    }
}

TEST_F(ScreenScript, IndexErrorsAndDrawingWithoutAScreen)
{
    EXPECT_EQ(run(QStringLiteral("POLY 0, 0, 0, 0\n")), RT_INDEX_ERROR);
    EXPECT_EQ(run(QStringLiteral("ADUMP 101, 0, 0, 10, 10, 0, 7, 10\n")), RT_INDEX_ERROR);
    EXPECT_EQ(run(QStringLiteral("PMVIZ 3, 0, 0\n")), RT_INDEX_ERROR);
    EXPECT_EQ(run(QStringLiteral("PMVIZ 2, 0, 0\n")), 0);
    // No screen: drawing statements go to no view.
    EXPECT_EQ(run(QStringLiteral("LINE 10, 10, 0\nCIRCLE 5, 5, 5, 0, 0, 0\nTEXT \"x\", 1, 1, 10, 0, 7\n"
                                 "SAVE PICT \"none.png\", 1\n")),
              0);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("none.png"))));
}

TEST_F(ScreenScript, ClosedScreenIsStillSafeToName)
{
    // CLOSE SCREEN leaves the current target naming the closed screen; drawing then has no visible
    // effect and touches no freed memory (the sanitizer watches).
    EXPECT_EQ(run(QStringLiteral("SET SCREEN 100, 80\n"
                                 "NEW SCREEN\n"
                                 "CLOSE SCREEN\n"
                                 "LINE 10, 10, 0\n"
                                 "TEXT \"x\", 1, 1, 10, 0, 7\n"
                                 "FLUSHSCRN 0\n"
                                 "SCREEN 0\n"
                                 "LINE 20, 20, 0\n"
                                 "END\n")),
              0);
}

TEST_F(ScreenScript, PictureWindowClosedDuringTheRun)
{
    // Drawing goes into the picture window; once the user closes it, into the buffer it showed.
    TCL_EXECUTE ex;
    SetScreenGeometry(ex, 100, 80, 0, 0, QString());
    NewScreen(ex, 0, 0, 0, 0, 0, QString());
    SetScreen(ex, 4, 60, 40);
    NewWindow(ex, 4, 10, 10, 60, 40, QStringLiteral("picture"), 0);
    PlainGraph *v = current_view(ex);
    ASSERT_TRUE(v && v->pv);
    v->Frame(0, 0, 10, 10, 16, 16, 0);
    EXPECT_EQ(pixel(v->pv->picture(), 5, 5), entry_rgb(*v, 16));
    auto *doc = qobject_cast<PictureWindow *>(v->pv.data());
    ASSERT_TRUE(doc && doc->window());
    doc->window()->close();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(v->pv.isNull());
    v->Frame(0, 0, 10, 10, 24, 24, 0);
    EXPECT_EQ(pixel(picpars[3].image, 5, 5), entry_rgb(*v, 24));
    close_all_screens(ex);
}

// The picture window of a script is a new white picture of the window's size, whatever the buffer it
// names holds: the script's drawing lands where the script put it (through tclrun, the exported picture).
TEST(PictureWindowRun, NewWhitePictureOfTheWindowsSize)
{
    struct Case {
        const char *name;
        const char *before; // what picture buffer 1 holds when the window opens
    };
    const Case cases[] = {{"empty buffer", ""}, {"buffer of another size", "SCREEN 1, 320, 240\nCLR SCREEN 4\n"}};
    for (const Case &k : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        write_script(QDir(dir.path()), QStringLiteral("w.tcl"),
                     QStringLiteral("SET SCREEN 320, 240, -1\nNEW SCREEN\n") + QLatin1String(k.before) +
                         QStringLiteral("WINDOW 1, 50, 50, 200, 100, \"Pic\", 0\n"
                                        "FRAME 10, 10, 30, 15, 2, 2, 0\n"
                                        "SAVE PICT \"p.png\", -1\nEND\n"));
        const TclrunResult r = run_tclrun(QDir(dir.path()), QStringLiteral("w.tcl"));
        ASSERT_EQ(r.exitCode, 0) << k.name << ": " << r.err.toStdString();
        const QImage img(QDir(dir.path()).filePath(QStringLiteral("p.png")));
        ASSERT_EQ(img.size(), QSize(200, 100)) << k.name;
        const Rgb frame = entry_rgb(*white_view(1, 1), 2);
        EXPECT_EQ(pixel(img, 10, 10), frame) << k.name;
        EXPECT_EQ(pixel(img, 39, 24), frame) << k.name;
        EXPECT_EQ(pixel(img, 25, 17), frame) << k.name;
        EXPECT_EQ(pixel(img, 9, 10), WHITE) << k.name;
        EXPECT_EQ(pixel(img, 40, 25), WHITE) << k.name;
        EXPECT_EQ(pixel(img, 150, 80), WHITE) << k.name;
        EXPECT_EQ(pixel(img, 0, 99), WHITE) << k.name;
    }
}

// FRAME through tclrun after a red line: a negative fill colour frames only and leaves the inside as it was
// (the rectangle operation alone would fill it in the red drawn last); a fill colour fills it.
TEST(FrameStatement, NegativeFillColourDrawsTheFrameOnly)
{
    struct Case {
        const char *name;
        int fill;
        bool filled;
    };
    for (const Case &k : {Case{"fill -1", -1, false}, Case{"fill -300", -300, false}, Case{"fill 16", 16, true}}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        write_script(QDir(dir.path()), QStringLiteral("f.tcl"),
                     QStringLiteral("SET SCREEN 200, 100, -1\nNEW SCREEN\nCLR SCREEN 7\n"
                                    "MOVE 0, 30\nLINE 199, 30, 15, 1\n"
                                    "FRAME 10, 10, 100, 50, 0, %1, 0\nSAVE PICT \"f.png\", 1025\nEND\n")
                         .arg(k.fill));
        const TclrunResult r = run_tclrun(QDir(dir.path()), QStringLiteral("f.tcl"));
        ASSERT_EQ(r.exitCode, 0) << k.name << ": " << r.err.toStdString();
        const QImage img(QDir(dir.path()).filePath(QStringLiteral("f.png")));
        ASSERT_EQ(img.size(), QSize(200, 100)) << k.name;
        auto table = white_view(1, 1);
        const Rgb black{0, 0, 0}, red = entry_rgb(*table, 15);
        // The black frame: columns 10 and 109, rows 10 and 59.
        for (const QPoint &p : {QPoint(50, 10), QPoint(50, 59), QPoint(10, 40), QPoint(109, 40)})
            EXPECT_EQ(pixel(img, p.x(), p.y()), black) << k.name << " " << p.x() << "," << p.y();
        // The line's row, outside the frame and inside it; the inside elsewhere.
        int row = -1;
        for (int y = 0; y < 100 && row < 0; ++y)
            if (pixel(img, 150, y) == red)
                row = y;
        ASSERT_GE(row, 11) << k.name;
        ASSERT_LE(row, 58) << k.name;
        const Rgb inside = k.filled ? entry_rgb(*table, 16) : WHITE;
        EXPECT_EQ(pixel(img, 60, row), k.filled ? inside : red) << k.name;
        EXPECT_EQ(pixel(img, 60, row == 45 ? 46 : 45), inside) << k.name;
        EXPECT_EQ(pixel(img, 150, 45), WHITE) << k.name;
    }
}

// The picture window stays after the run, named "PicDocument" with its picture view showing what the
// script drew; resizing it keeps the proportions of its frame; the user closes it.
TEST_F(ScreenScript, PictureWindowOutlivesTheRunAndKeepsItsProportions)
{
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 320, 240, -1\nNEW SCREEN\n"
                                 "WINDOW 1, 50, 50, 200, 100, \"Pic\", 0\n"
                                 "FRAME 10, 10, 30, 15, 2, 2, 0\nEND\n")),
              0);
    QCoreApplication::processEvents();
    QPointer<QMainWindow> w;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->objectName() == QLatin1String("PicDocument") && t->windowTitle() == QLatin1String("Pic"))
            w = qobject_cast<QMainWindow *>(t);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    auto *view = qobject_cast<PicView *>(w->centralWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), QSize(200, 100));
    ASSERT_EQ(view->img.size(), QSize(200, 100));
    EXPECT_EQ(pixel(view->img, 25, 17), entry_rgb(*white_view(1, 1), 2));
    EXPECT_EQ(pixel(view->img, 100, 50), WHITE);

    w->resize(300, w->height() + 100);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(view->width(), 300);
    EXPECT_NEAR(view->height(), 150, 1);

    w->close();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(w.isNull());
}

TEST_F(ScreenScript, KeysAndModifiers)
{
    headless.keys.enqueue(97);
    headless.keys.enqueue(1);
    headless.modifiers = platform::MOD_SHIFT | platform::MOD_COMMAND;
    ASSERT_EQ(run(QStringLiteral("b1 = GETKEY\nb2 = GETKEY\nb3 = CHKKEY\nb4 = MKEY\n"
                                 "PRINT b1, \" \", b2, \" \", b3, \" \", b4, \"\\n\"\nEND\n")),
              0);
    EXPECT_EQ(printed(), QStringLiteral("97.0000 1.0000 0.0000 2304.0000\n"));
}

} // namespace
