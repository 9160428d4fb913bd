// The recorded-file viewer through tclrun: a script makes a recording, sets markers, the cut range and a
// note, and shows it in a viewer panel; the capture of the screen window shows the markers (colour 47),
// the cut range (colour 15), the note and the cursor where the recording's times put them.
#include "screens_test_support.h"
#include "tclrun_process.h"

#include "tests/support/XServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QRegularExpression>

namespace {

// A recording of one channel at 100 Hz, 10 s, values 100; markers at 2000 (start) and 3001 (end), the
// cut range 4000 .. 4500, a note at 2500 ms half way up.
QString recording(const QDir &dir)
{
    return QStringLiteral("SET SCREEN 800, 700, -1\nNEW SCREEN\nCLR SCREEN 7\n"
                          "NZDDF \"%1/r.zdd\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\n"
                          "SET ALEN a1, 1000\nFOR b1 1 1000 1\na1[b1] = 100\nNEXT\n"
                          "SZDDCHN 1, 1, 0, 1000\n"
                          "SETMRK 3, 2000\nSETMRK 4, 3001\nSETMRK 1, 4000\nSETMRK 2, 4500\n"
                          "SNOTE 1, 2500, \"xnote\", 0, 50\n")
        .arg(dir.path());
}

// Panel n at (10, y), xs wide, 300 high: a 5-second window from tpos of channel 1.
QString panel(int n, int y, int xs, int tpos = 0)
{
    return QStringLiteral("ZDDGRAPH \"t\", 10, %1, %2, 300, 7, 1, 3, 0, 0, 0, 200, 0, %3, 5, %4, 1, 1, 2\n")
        .arg(y)
        .arg(xs)
        .arg(tpos)
        .arg(n);
}

class Viewer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    TclrunResult run(const QString &script)
    {
        write_script(dir(), QStringLiteral("s.tcl"), script);
        return run_tclrun(dir(), QStringLiteral("s.tcl"));
    }
    QDir dir() const { return QDir(tmp.path()); }
    QImage image(const char *name) const { return QImage(dir().filePath(QLatin1String(name))); }
    static Rgb colour(int index)
    {
        auto v = white_view(4, 4);
        return entry_rgb(*v, index);
    }
    QTemporaryDir tmp;

    // Starts script under tclrun on the display, waits for its first line "go" and gives the position of
    // its window titled title on the display.
    void start_on_display(QProcess &run, const QString &display, const QString &script, const QString &title,
                          int &wx, int &wy)
    {
        write_script(dir(), QStringLiteral("s.tcl"), script);
        start_tclrun(run, dir(), QStringLiteral("s.tcl"), QStringLiteral("xcb"), display);
        QElapsedTimer clock;
        clock.start();
        while (!run.canReadLine() && clock.elapsed() < 30000 && run.state() != QProcess::NotRunning)
            run.waitForReadyRead(500);
        const QByteArray first = run.readLine();
        ASSERT_TRUE(first.startsWith("go")) << first.toStdString() << run.readAllStandardError().toStdString();
        const QString window =
            xdo(display, {"search", "--sync", "--onlyvisible", "--name", QLatin1Char('^') + title + QLatin1Char('$')})
                .section(u'\n', 0, 0);
        ASSERT_FALSE(window.isEmpty());
        const QString geometry = xdo(display, {"getwindowgeometry", "--shell", window});
        wx = QRegularExpression(QStringLiteral("X=(\\d+)")).match(geometry).captured(1).toInt();
        wy = QRegularExpression(QStringLiteral("Y=(\\d+)")).match(geometry).captured(1).toInt();
    }
};

TEST_F(Viewer, MarkersRangeNotesAndCursorInTheWindow)
{
    const QString script = recording(dir()) + panel(1, 10, 700) + QStringLiteral("ZDD_CURS = 1000\n"
                                                                                 "SAVE PICT \"a.png\", 1025\n") +
                           // Paging with the xs = 0 form: the window starts at 2000 ms.
                           QStringLiteral("ZDDGRAPH \"\", 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 200, 0, 2000, 5, 1, 1, 1, 2\n"
                                          "RDWG 1\nRDWG 17\nZDD_CURS += 500\nSAVE PICT \"b.png\", 1025\n"
                                          "PRINT GCHAN[1], \" \", ZDD_CURS, \"\\n\"\nEND\n");
    const TclrunResult r = run(script);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("1,0000 1500,0000")) || r.out.contains(QLatin1String("1.0000 1500.0000")))
        << r.out.toStdString();

    // The plotting view lies at (10, 30); a time m of the window is at (m - t0) / 10 samples, 1.4 px each.
    const QImage a = image("a.png");
    ASSERT_FALSE(a.isNull());
    const Rgb marker = colour(47), range = colour(15), cursor = colour(0);
    EXPECT_TRUE(near(pixel(a, 10 + 280, 250), marker, 3)) << pixel(a, 290, 250);
    EXPECT_TRUE(near(pixel(a, 10 + 281, 250), marker, 3));
    EXPECT_TRUE(near(pixel(a, 10 + 420, 250), marker, 3)) << pixel(a, 430, 250);
    EXPECT_TRUE(near(pixel(a, 10 + 560, 250), range, 3)) << pixel(a, 570, 250);
    EXPECT_TRUE(near(pixel(a, 10 + 630, 250), range, 3)) << pixel(a, 640, 250);
    // The note's line at 2500 ms in colour 39, its box (in the note's FGCOL, 36) half way up.
    EXPECT_TRUE(near(pixel(a, 10 + 350, 280), colour(39), 3)) << pixel(a, 360, 280);
    EXPECT_TRUE(near(pixel(a, 10 + 352, 30 + 118 + 17), colour(36), 3)) << pixel(a, 362, 165);
    // The cursor at 1000 ms: sample 100 of 500 on a 698-pixel line.
    EXPECT_TRUE(near(pixel(a, 10 + 139, 250), cursor, 3)) << pixel(a, 149, 250);

    // After paging: the start marker at the window's first millisecond is not drawn, the end marker moved.
    const QImage b = image("b.png");
    ASSERT_FALSE(b.isNull());
    EXPECT_TRUE(near(pixel(b, 10 + 140, 250), marker, 3)) << pixel(b, 150, 250);
    EXPECT_FALSE(near(pixel(b, 10 + 280, 250), marker, 3));
    // The cursor at 1500 ms of the new window.
    EXPECT_TRUE(near(pixel(b, 10 + 209, 250), cursor, 3)) << pixel(b, 219, 250);
}

TEST_F(Viewer, HeaderControlsByPanelWidthAndPanelErrors)
{
    // Each panel's controls are counted through the control list's length.
    const QString script =
        recording(dir()) + QStringLiteral("b10 = CCREF\n") + panel(1, 10, 560) + QStringLiteral("b11 = CCREF\n") +
        panel(2, 330, 571) + QStringLiteral("b12 = CCREF\n") + panel(3, 10, 300) + QStringLiteral("b13 = CCREF\n") +
        // Panel 17 and panel 0 name no panel; an update of a panel never set up is refused.
        panel(17, 10, 700) + panel(0, 10, 700) +
        QStringLiteral("ZDDGRAPH \"\", 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 200, 0, 0, 5, 9, 1, 1, 2\n"
                       "PRINT b11 - b10, \" \", b12 - b11, \" \", b13 - b12, \" \", CCREF - b13, \"\\n\"\nEND\n");
    const TclrunResult r = run(script);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString out = QString(r.out).replace(u',', u'.');
    EXPECT_TRUE(out.contains(QLatin1String("7.0000 8.0000 2.0000 0.0000"))) << r.out.toStdString();
}

// KILL CONTROLS frees the viewer's panels: an update of a panel (the width-0 form) then draws nothing,
// as for a panel never set up.
TEST_F(Viewer, KillControlsFreesThePanels)
{
    const QString script = recording(dir()) + panel(1, 10, 700) +
                           QStringLiteral("KILL CONTROLS\nCLR SCREEN 7\n"
                                          "ZDDGRAPH \"\", 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 200, 0, 2000, 5, 1, 1, 1, 2\n"
                                          "RDWG 1\nSAVE PICT \"k.png\", 1025\nEND\n");
    const TclrunResult r = run(script);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage k = image("k.png");
    ASSERT_FALSE(k.isNull());
    EXPECT_FALSE(any_not(k, QRect(0, 0, 800, 700), WHITE)) << "nothing drawn after KILL CONTROLS";
}

// The header's buttons, its check box and its sampling-rate field show the panel's frame colour on its
// background colour, so their titles stay readable whatever colour the curve has: white on dark grey
// beside a dark grey curve, black on white beside a yellow one.
TEST_F(Viewer, HeaderIsReadableInThePanelsColours)
{
    struct Palette {
        int frame, background, curve;
    };
    for (const Palette &c : {Palette{7, 1, 2}, Palette{0, 7, 55}}) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << ", background " << c.background << ", curve " << c.curve);
        const QString panelIn =
            QStringLiteral("ZDDGRAPH \"t\", 10, 10, 700, 300, %1, %2, 3, 0, 0, 0, 200, 0, 0, 5, 1, 1, 1, %3\n")
                .arg(c.frame)
                .arg(c.background)
                .arg(c.curve);
        const TclrunResult r = run(recording(dir()) + panelIn + QStringLiteral("SAVE PICT \"h.png\", 1025\nEND\n"));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QImage h = image("h.png");
        ASSERT_FALSE(h.isNull());
        const Rgb face = colour(c.background), title = colour(c.frame);
        // The "+" button at header offset 410 (20 wide), "Autozero" at 470 (90 wide) and the rate at 570
        // (100 wide), on row 10..30.
        for (const QRect &area : {QRect(10 + 410, 10, 20, 20), QRect(10 + 470, 10, 90, 20), QRect(10 + 570, 10, 100, 20)}) {
            int onFace = 0, titled = 0;
            for (int y = area.top() + 3; y <= area.bottom() - 3; ++y)
                for (int x = area.left() + 3; x <= area.right() - 3; ++x) {
                    onFace += near(pixel(h, x, y), face, 40);
                    titled += near(pixel(h, x, y), title, 40);
                }
            EXPECT_GT(onFace, (area.width() - 6) * (area.height() - 6) / 3) << area.x();
            EXPECT_GT(titled, 3) << area.x();
        }
    }
}

TEST_F(Viewer, ArrayPanelsWithoutARecording)
{
    // Two arrays in one panel, more curve numbers than the table holds are cut to 8; no recording needed.
    const QString script =
        QStringLiteral("SET SCREEN 800, 400, -1\nNEW SCREEN\nCLR SCREEN 7\n"
                       "SET ALEN a5, 100\nSET ALEN a6, 100\nFOR b1 1 100 1\na5[b1] = 20\na6[b1] = 80\nNEXT\n"
                       "ZDDGRAPH \"arrays\", 10, 10, 700, 300, 7, 1, 3, 0, 0, 0, 100, 0, 0, 1, 4, -2, 5, 2, 6, 5\n"
                       "ZDDGRAPH \"x\", 10, 330, 700, 60, 7, 1, 3, 0, 0, 0, 100, 0, 0, 1, 5, -12, 5, 2\n"
                       "SAVE PICT \"a.png\", 1025\nEND\n");
    const TclrunResult r = run(script);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage a = image("a.png");
    ASSERT_FALSE(a.isNull());
    // Area 272 high at y 32 of the window: value v lies at row 32 + 272 - 1 - trunc(1 + v * 2.7).
    auto row = [](double v) { return 30 + 274 - 1 - int(std::trunc(1 + v / 100 * 270)); };
    EXPECT_TRUE(near(pixel(a, 300, row(20)), colour(2), 60)) << pixel(a, 300, row(20));
    EXPECT_TRUE(near(pixel(a, 300, row(80)), colour(5), 60)) << pixel(a, 300, row(80));
}

TEST_F(Viewer, ChannelSettingStatements)
{
    const QString made = QStringLiteral("NZDDF \"%1/r.zdd\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\n"
                                        "NZDDC \"RESP\", 50, 1, 1, 0, 1, 1, \"mV\"\n")
                             .arg(dir().path());
    struct Case {
        const char *name;
        QString script;
        int exitCode;
        const char *printed;
    } cases[] = {
        // The online targets need online channels; none run here, so every index is outside.
        {"HCHAN without online channels", QStringLiteral("HCHAN[1] = 5\n"), 2, ""},
        {"CHAN index 0", QStringLiteral("CHAN[0] = 5\n"), 2, ""},
        {"PCHAN compound operator is still checked", QStringLiteral("PCHAN[3] += 5\n"), 2, ""},
        {"ZDD_YSCL without a recording", QStringLiteral("ZDD_YSCL[1] = 200\n"), 2, ""},
        {"ZDD_XTICKS above the channel count", made + QStringLiteral("ZDD_XTICKS[3] = 2\n"), 2, ""},
        {"ZDD_CMFLGS channel 0", made + QStringLiteral("ZDD_CMFLGS 0, 1, 1\n"), 2, ""},
        {"display targets in range", made + QStringLiteral("ZDD_CFLGS[2] = 17\nZDD_CMFLGS 2, 0, 16\nZDD_YTICKS[1] += 3\n"
                                                           "PRINT \"ok\\n\"\n"),
         0, "ok"},
        {"RCHSET array 101", QStringLiteral("RCHSET 101\n"), 2, ""},
        {"WCHSET array 0", QStringLiteral("WCHSET 0, 1\n"), 2, ""},
        // The recording's channel sets go into its file and come back after loading it again; a channel
        // above the recording's count reads as none (255).
        {"channel sets round trip",
         made + QStringLiteral("SET ALEN a4, 128\nFOR b1 1 128 1\na4[b1] = 255\nNEXT\na4[1] = 2\na4[2] = 1\na4[17] = 9\n"
                               "WCHSET 4\nLOAD ZDDFILE \"%1/r.zdd\"\nRCHSET 5\n"
                               "PRINT a5[1], \" \", a5[2], \" \", a5[3], \" \", a5[17], \"\\n\"\n"
                               "SET ALEN a6, 3\nWCHSET 6\nEND\n")
                          .arg(dir().path()),
         0, "2.0000 1.0000 255.0000 255.0000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TclrunResult r = run(c.script + QStringLiteral("END\n"));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(QString(r.out).replace(u',', u'.').contains(QLatin1String(c.printed))) << r.out.toStdString();
        if (c.exitCode == 2) {
            EXPECT_TRUE(r.out.contains(QLatin1String("Index error")) || r.err.contains(QLatin1String("Index error")))
                << r.out.toStdString() << r.err.toStdString();
        }
    }
}

TEST_F(Viewer, RangeSetByScriptScalesThePanel)
{
    // ZDD_YSCL[1] = 400: the panel's range becomes 0..400 and the values of 100 lie a quarter up.
    const QString script = recording(dir()) + QStringLiteral("ZDD_YSCL[1] = 400\n") + panel(1, 10, 700) +
                           QStringLiteral("SAVE PICT \"a.png\", 1025\nEND\n");
    const TclrunResult r = run(script);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage a = image("a.png");
    ASSERT_FALSE(a.isNull());
    const int row = 30 + 274 - 1 - int(std::trunc(1 + 100.0 / 400 * 270));
    EXPECT_TRUE(near(pixel(a, 10 + 100, row), colour(2), 60)) << pixel(a, 110, row);
}

// The notes of a recording file as an independent reader takes them from its last NOTES1 block (tag, big-endian
// length, 46-byte records: time, flags, colours, font, height counted from the bottom, channel, text).
struct FileNote {
    uint32_t ms = 0;
    int flags = 0, relyp = 0;
    QByteArray text;
};
QList<FileNote> notes_in(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    const qsizetype at = bytes.lastIndexOf("NOTES1");
    if (at < 0 || at + 10 > bytes.size())
        return {};
    auto u8 = [&](qsizetype i) { return uint32_t(uint8_t(bytes.at(i))); };
    const uint32_t length = u8(at + 6) << 24 | u8(at + 7) << 16 | u8(at + 8) << 8 | u8(at + 9);
    QList<FileNote> notes;
    for (qsizetype r = at + 10; r + 46 <= at + 10 + qsizetype(length) && r + 46 <= bytes.size(); r += 46) {
        FileNote n;
        n.ms = u8(r) << 24 | u8(r + 1) << 16 | u8(r + 2) << 8 | u8(r + 3);
        n.flags = int(u8(r + 4));
        n.relyp = int(u8(r + 9));
        n.text = bytes.mid(r + 11, 35);
        n.text.truncate(n.text.indexOf('\0') < 0 ? n.text.size() : n.text.indexOf('\0'));
        if (n.flags & 0x80)
            notes << n;
    }
    return notes;
}

// A right click in a channel panel makes a note, and a Shift-drag moves one, in tclrun's window on an X server
// of the test's own: the note's box lies with its bottom edge where the pointer was (not mirrored about the
// panel's middle), and the recording keeps its height counted from the bottom of the plotting view, 0..255.
TEST_F(Viewer, NotesLieWhereClickedAndFollowTheDrag)
{
    XServer display(QStringLiteral("1280x1024x24"), {QStringLiteral("xdotool")});
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    // The panel's plotting view lies at (10, 30) of the window, 700 x 274; "xnote" (at 2500 ms, half way
    // up) has its box at x 350, rows 117..136 of the view. The script waits until the channel has two notes.
    QString script = recording(dir()) + panel(1, 10, 700) +
                     QStringLiteral("TIMEOUT = 500\nPRINT \"go\\n\"\nTIME = 0\n:wait\nb99 = CONTROLS\n"
                                    "NOTES 1, 9998, 1, 1, 2\nIF b1 > 1 GOTO :done\nIF TIME < 40000 GOTO :wait\n:done\n"
                                    "SAVE PICT \"n.png\", 1025\nSNOTE 1, 0, \"\", 0, 9995\nEND\n");
    script.replace(QLatin1String("SET SCREEN 800, 700, -1"), QLatin1String("SET SCREEN 800, 700, 40, 20, \"notes\""));
    QProcess run;
    int wx = 0, wy = 0;
    start_on_display(run, display.name, script, QStringLiteral("notes"), wx, wy);
    if (HasFatalFailure())
        return;
    // A point of the plotting view on the display.
    auto at = [&](int x, int y) { return QStringList{QString::number(wx + 10 + x), QString::number(wy + 30 + y)}; };
    auto move = [&](int x, int y) { xdo(display.name, QStringList{"mousemove", "--sync"} + at(x, y)); };

    // Shift-drag "xnote" from inside its box up to row 60 of the view.
    move(355, 126);
    xdo(display.name, {"keydown", "shift"});
    xdo(display.name, {"mousedown", "1"});
    move(355, 100);
    move(355, 60);
    xdo(display.name, {"mouseup", "1"});
    xdo(display.name, {"keyup", "shift"});
    // A right click at row 200 opens the note editor (its text field has the focus); its "New note" button
    // comes seven Tabs later (after the kind, and the five boxes), and Space presses it.
    move(500, 200);
    xdo(display.name, {"click", "3"});
    const QString editor = xdo(display.name, {"search", "--sync", "--onlyvisible", "--name", "^New note on"}).section(u'\n', 0, 0);
    ASSERT_FALSE(editor.isEmpty());
    xdo(display.name, {"windowfocus", "--sync", editor});
    xdo(display.name, {"key", "--delay", "20", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space"});
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

    // Stored: 255 - 255 y / 274, from the bottom of the view.
    const QList<FileNote> notes = notes_in(dir().filePath(QStringLiteral("r.zdd")));
    ASSERT_EQ(notes.size(), 2);
    for (const FileNote &n : notes) {
        if (n.text == "xnote")
            EXPECT_EQ(n.relyp, 199) << "dragged to row 60";
        else
            EXPECT_EQ(n.relyp, 68) << "made at row 200: " << n.text.toStdString();
    }

    // Drawn: each box (in the note's colour 36) ends just above the pointer's row; nothing at the mirrored
    // rows, nor where the dragged note was.
    const QImage img = image("n.png");
    ASSERT_FALSE(img.isNull());
    const Rgb box = colour(36);
    struct Place {
        const char *name;
        int x, bottom; // view column inside the box, and the pointer's row
    };
    for (const Place &p : {Place{"dragged", 357, 60}, Place{"new", 502, 200}}) {
        for (int y = p.bottom - 16; y <= p.bottom - 4; ++y)
            EXPECT_TRUE(near(pixel(img, 10 + p.x, 30 + y), box, 3)) << p.name << " row " << y << " "
                                                                    << pixel(img, 10 + p.x, 30 + y);
        const int mirrored = 274 - p.bottom;
        for (int y = mirrored - 16; y <= mirrored - 4; ++y)
            EXPECT_FALSE(near(pixel(img, 10 + p.x, 30 + y), box, 3)) << p.name << " mirrored row " << y;
    }
    for (int y = 120; y <= 133; ++y)
        EXPECT_FALSE(near(pixel(img, 10 + 357, 30 + y), box, 3)) << "left behind at row " << y;
}

// A value note shows the value at the cursor whole, as the panel draws it, in tclrun's window on an X server
// of the test's own. The channel (stored with an offset, so that it holds negative values too) holds 5, 50,
// 503 and -5 over the four quarters of the panel's window; a
// click places the cursor in a quarter and a Shift-click on a value note there takes the value. Beside each
// value note the script made a text note whose text, drawn from its second character, is the expected
// sight: each value note's box is that note's box, pixel for pixel (a lost first digit or sign would make
// it narrower).
TEST_F(Viewer, ValueNotesShowTheValueWhole)
{
    XServer display(QStringLiteral("1280x1024x24"), {QStringLiteral("xdotool")});
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    struct Quarter {
        int ms;               // the notes' time
        const char *shown;    // the value note's text as drawn
    };
    const Quarter quarters[] = {{600, "5.00   mV"}, {1850, "50.00   mV"}, {3100, "503.00   mV"}, {4350, "-5.00   mV"}};
    QString script = QStringLiteral("SET SCREEN 800, 700, 40, 20, \"values\"\nNEW SCREEN\nCLR SCREEN 7\n"
                                    "NZDDF \"%1/r.zdd\", 100, 10, \"ECG\", 100, 1, 0, 1000, 1, 1, \"mV\"\n"
                                    "SET ALEN a1, 1000\n"
                                    "FOR b1 1 125 1\na1[b1] = 5\nNEXT\nFOR b1 126 250 1\na1[b1] = 50\nNEXT\n"
                                    "FOR b1 251 375 1\na1[b1] = 503\nNEXT\nFOR b1 376 500 1\na1[b1] = -5\nNEXT\n"
                                    "SZDDCHN 1, 1, 0, 1000\n")
                         .arg(dir().path());
    // Value notes (kind 3) half way up, the text notes near the top; none draws its line (font bit 0x80).
    for (const Quarter &q : quarters)
        script += QStringLiteral("SNOTE 1, %1, \"vvalue\", 32771, 50\nSNOTE 1, %1, \"x%2\", 32768, 85\n")
                      .arg(q.ms)
                      .arg(QLatin1String(q.shown));
    // The script waits until the cursor has come to the last click, past every note.
    script += panel(1, 10, 700) +
              QStringLiteral("ZDD_CURS = 0\nTIMEOUT = 500\nPRINT \"go\\n\"\nTIME = 0\n:wait\nb99 = CONTROLS\n"
                             "IF ZDD_CURS > 4700 GOTO :done\nIF TIME < 40000 GOTO :wait\n:done\n"
                             "SAVE PICT \"v.png\", 1025\nSNOTE 1, 0, \"\", 0, 9995\nEND\n");
    QProcess run;
    int wx = 0, wy = 0;
    start_on_display(run, display.name, script, QStringLiteral("values"), wx, wy);
    if (HasFatalFailure())
        return;
    // The plotting view lies at (10, 30) of the window, 700 x 274, a sample every 1.4 pixels; a note half way
    // up has its box on rows 117..136 of the view, from the x of its time.
    const auto noteX = [](int ms) { return ms / 10 * 14 / 10; };
    const auto move = [&](int x, int y) {
        xdo(display.name, {"mousemove", "--sync", QString::number(wx + 10 + x), QString::number(wy + 30 + y)});
    };
    for (const Quarter &q : quarters) {
        move(noteX(q.ms) + 4, 126);
        xdo(display.name, {"click", "1"});
        xdo(display.name, {"keydown", "shift"});
        xdo(display.name, {"click", "1"});
        xdo(display.name, {"keyup", "shift"});
    }
    move(690, 250);
    xdo(display.name, {"click", "1"});
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

    // Kept in the recording: the text, with the blank the panel passes over in front.
    QList<QByteArray> values;
    for (const FileNote &n : notes_in(dir().filePath(QStringLiteral("r.zdd"))))
        if ((n.flags & 7) == 3)
            values << n.text;
    const QList<QByteArray> expected{" 5.00   mV", " 50.00   mV", " 503.00   mV", " -5.00   mV"};
    EXPECT_EQ(values, expected);

    // Drawn: the box of each value note (the fill in the note's colour 36, around its text) and the box
    // of the text note above it, found in their own parts of the view.
    const QImage img = image("v.png");
    ASSERT_FALSE(img.isNull());
    const Rgb fill = colour(36);
    const auto boxIn = [&](const QRect &area) {
        QRect box;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (near(pixel(img, x, y), fill, 3))
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    for (const Quarter &q : quarters) {
        SCOPED_TRACE(q.shown);
        const int x = 10 + noteX(q.ms);
        const QRect value = boxIn(QRect(x - 10, 30 + 90, 150, 50));
        const QRect text = boxIn(QRect(x - 10, 30 + 5, 150, 50));
        ASSERT_FALSE(value.isEmpty());
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(value.size(), text.size());
        int differ = 0;
        for (int dy = 0; dy < value.height(); ++dy)
            for (int dx = 0; dx < value.width(); ++dx)
                differ += !near(pixel(img, value.x() + dx, value.y() + dy), pixel(img, text.x() + dx, text.y() + dy), 3);
        EXPECT_EQ(differ, 0) << "the value note's box differs from the text note's";
    }
}

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The marker key "x" in a viewer panel writes the markers into the recording shown, in tclrun's window on an
// X server of the test's own: with the file in place they go into it; once another file (a raw card image)
// has taken the recording's name, nothing goes into that file and the print window says so.
TEST_F(Viewer, MarkersGoOnlyIntoTheRecordingShown)
{
    XServer display(QStringLiteral("1280x1024x24"), {QStringLiteral("xdotool")});
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    QString script = recording(dir()) + panel(1, 10, 700) +
                     QStringLiteral("TIMEOUT = 500\nPRINT \"go\\n\"\nTIME = 0\n:wait\nb99 = CONTROLS\n"
                                    "IF b99 = 997 GOTO :done\nIF TIME < 60000 GOTO :wait\n:done\nPRINT \"done\\n\"\nEND\n");
    script.replace(QLatin1String("SET SCREEN 800, 700, -1"), QLatin1String("SET SCREEN 800, 700, 40, 20, \"markers\""));
    write_script(dir(), QStringLiteral("s.tcl"), script);
    QProcess run;
    start_tclrun(run, dir(), QStringLiteral("s.tcl"), QStringLiteral("xcb"), display.name);
    QElapsedTimer clock;
    clock.start();
    while (!run.canReadLine() && clock.elapsed() < 30000 && run.state() != QProcess::NotRunning)
        run.waitForReadyRead(500);
    const QByteArray first = run.readLine();
    ASSERT_TRUE(first.startsWith("go")) << first.toStdString() << run.readAllStandardError().toStdString();
    const QString window =
        xdo(display.name, {"search", "--sync", "--onlyvisible", "--name", "^markers$"}).section(u'\n', 0, 0);
    ASSERT_FALSE(window.isEmpty());
    xdo(display.name, {"windowfocus", "--sync", window});
    const QString geometry = xdo(display.name, {"getwindowgeometry", "--shell", window});
    const int wx = QRegularExpression(QStringLiteral("X=(\\d+)")).match(geometry).captured(1).toInt();
    const int wy = QRegularExpression(QStringLiteral("Y=(\\d+)")).match(geometry).captured(1).toInt();
    xdo(display.name, {"mousemove", "--sync", QString::number(wx + 10 + 200), QString::number(wy + 30 + 100)});
    // A marker key works while the button is held in the panel.
    const auto keysWithTheButtonHeld = [&](const QStringList &keys) {
        xdo(display.name, {"mousedown", "1"});
        xdo(display.name, QStringList{"key", "--delay", "50"} + keys);
        xdo(display.name, {"mouseup", "1"});
    };
    const QString file = dir().filePath(QStringLiteral("r.zdd"));
    const QByteArray loaded = read_file(file);

    // In place: the marker blocks (the script's markers 2000 and 3001 first) go into the file.
    const auto firstMarkers = [](const QByteArray &bytes) {
        const qsizetype at = bytes.lastIndexOf("MRK500");
        return at < 0 ? QByteArray() : bytes.mid(at + 10, 8);
    };
    const QByteArray expected = QByteArray::fromHex("000007D000000BB9");
    ASSERT_NE(firstMarkers(loaded), expected);
    keysWithTheButtonHeld({"x"});
    QByteArray written = loaded;
    for (clock.restart(); firstMarkers(written) != expected && clock.elapsed() < 20000; QThread::msleep(100))
        written = read_file(file);
    ASSERT_EQ(firstMarkers(written), expected) << "the markers were written";

    // A raw card image under the recording's name: it stays as it is, and the print window says why.
    QByteArray image = written;
    image[6] = char(0x03);
    ASSERT_TRUE(write_file(dir().filePath(QStringLiteral("image.zdd")), image));
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::rename(dir().filePath(QStringLiteral("image.zdd")), file));
    keysWithTheButtonHeld({"a", "x"});
    xdo(display.name, {"key", "Tab"});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString err = QString::fromUtf8(run.readAllStandardError());
    ASSERT_EQ(run.exitCode(), 0) << err.toStdString();
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    const QString why = QStringLiteral("%1: the file is no longer the recording that was loaded; none of the blocks GLBMRK, "
                                       "MRK500 and MRK5XX was written")
                            .arg(file);
    EXPECT_EQ(out, QStringLiteral("Viewer: the markers were not written: %1\ndone\n").arg(why));
    // Told where the user looks as well: an alert over the viewer (tclrun tells its alerts on stderr).
    EXPECT_TRUE(err.contains(QStringLiteral("ALERT Attention! | The markers were not written into the recording: ") + why))
        << err.toStdString();
    EXPECT_EQ(read_file(file), image);
}

} // namespace
