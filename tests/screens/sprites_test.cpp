// Sprites and picture sizes through tclrun on the offscreen platform: loading and its error codes,
// placement in script and view coordinates, hit tests, overlap and geometry, sprite numbers outside the
// table, tile sheets without a whole tile, and PICSIZ.
#include "tclrun_process.h"

#include <QStringList>

namespace {

class SpritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        dir = QDir(tmp.path());
        write_picture(dir, QStringLiteral("pic.png"), 40, 20);
        write_picture(dir, QStringLiteral("other.png"), 10, 10);
        write_picture(dir, QStringLiteral("sheet.png"), 400, 300);
        write_picture(dir, QStringLiteral("small.png"), 50, 50);
        write_picture(dir, QStringLiteral("many.png"), 900, 100);
        for (int i = 0; i < 4; ++i)
            write_picture(dir, QStringLiteral("walk-%1.png").arg(i), 30, 30);
        write_picture(dir, QStringLiteral("hop-0.png"), 30, 30);
        dir.mkdir(QStringLiteral("frames"));
        for (const char *name : {"f10.png", "f2.png", "f1.png", ".hidden.png", "notes.txt"})
            write_picture(QDir(dir.filePath(QStringLiteral("frames"))), QString::fromLatin1(name), 12 + int(qstrlen(name)), 8);
    }

    // Runs the lines after a 320 x 240 screen is open; returns the printed lines.
    QStringList run(const QString &body, TclrunResult *result = nullptr)
    {
        write_script(dir, QStringLiteral("s.tcl"),
                     QStringLiteral("NFORMAT = 1.0\nSET SCREEN 320, 240\nNEW SCREEN\n") + body + QStringLiteral("END\n"));
        const TclrunResult r = run_tclrun(dir, QStringLiteral("s.tcl"));
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        if (result)
            *result = r;
        return r.out.split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir tmp;
    QDir dir;
};

TEST_F(SpritesTest, PlacementHitTestAndGeometry)
{
    TclrunResult r;
    const QStringList out = run(QStringLiteral(
        "SPRITEN 1, 0, \"pic.png\", 1\n"
        "PRINT SPRITE(-1, 5, 6), \" \", b5, \" \", b6, \"\\n\"\n"   // hidden, outside any screen
        "SPRITES 1, 100, 100, 1, 0\n"                               // centred, y from the top
        "PRINT SPRITE(-1, 5, 6), \" \", b5, \" \", b6, \"\\n\"\n"
        "PRINT SPRITE(1, 100, 110), \" \", SPRITE(1, 115, 105), \" \", SPRITE(1, 10, 10), \"\\n\"\n"
        "SPRITES 1, 100, 60, -1, 0\n"                               // centred, y from the bottom
        "PRINT SPRITE(-1, 5, 6), \" \", b5, \" \", b6, \"\\n\"\n"
        "SPRITES 1, 100, 60, -2, 0\n"                               // scaled by 2
        "PRINT SPRITE(-1, 5, 6), \" \", b5, \" \", b6, \"\\n\"\n"
        "SPRITEN 2, 0, \"other.png\", 1\n"
        "SPRITES 2, 100, 60, -1, 0\n"
        "SPRITEN 3, 0, \"other.png\", 1\n"
        "SPRITES 3, 10, 10, -1, 0\n"
        "PRINT SPRITE(0, 1, 2), \" \", SPRITE(0, 1, 3), \"\\n\"\n"
        "SPRITES 1, 10, 20, 1, 0, \"\", 50, 30\n"                   // explicit size: view rectangle
        "PRINT SPRITE(-1, 5, 6), \" \", b5, \" \", b6, \"\\n\"\n"
        "SPRITES 1, 30, 40, 1, 0\n"                                 // the explicit size stays the base
        "PRINT SPRITE(-1, 5, 6), \"\\n\"\n"
        "PRINT SPRITE(-1, 0, 6), \"\\n\"\n"                         // variables outside 1..1000
        "KILL SPRITES\n"
        "PRINT SPRITE(-1, 5, 6), \" \", SPRITE(0, 2, 3), \"\\n\"\n"),
        &r);
    const QStringList expected = {
        QStringLiteral("2621460 3000 3000"),     // 40 << 16 | 20
        QStringLiteral("2621460 80 130"),        // (100 - 20, 240 - 100 - 10)
        QStringLiteral("1 2 0"),                 // in the frame, in the corner handle, outside
        QStringLiteral("2621460 80 50"),         // (100 - 20, 60 - 10)
        QStringLiteral("5242920 60 40"),         // 80 x 40 around the same centre
        QStringLiteral("1 0"),
        QStringLiteral("3276830 10 20"),         // 50 << 16 | 30
        QStringLiteral("3276830"),
        QStringLiteral("nan"),
        QStringLiteral("0 0"),
    };
    ASSERT_EQ(out.size(), expected.size()) << r.out.toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(out.at(i).toLower(), expected.at(i)) << "line " << i;
    EXPECT_EQ(r.err, QString());
}

// A sprite number outside 1..64 addresses sprite 1 in creation, placement and the value function; a
// negative number outside the table deletes nothing.
TEST_F(SpritesTest, NumbersOutsideTheTableAddressSpriteOne)
{
    TclrunResult r;
    const QStringList out = run(QStringLiteral(
        "SPRITEN 1, 0, \"pic.png\", 1\n"
        "SPRITES 65, 50, 60, 1, 0\n"                       // sprite 1, 40 x 20 centred on (50, 60)
        "b5 = 77\n"
        "b6 = 78\n"
        "PRINT SPRITE(-65, 5, 6), \" \", b5, \" \", b6, \"\\n\"\n"
        "SPRITES 0, 70, 70, 1, 0\n"                        // sprite 1 again
        "PRINT SPRITE(-1000, 5, 6), \" \", b5, \" \", b6, \"\\n\"\n"
        "PRINT SPRITE(65, 70, 70), \" \", SPRITE(0, 1, 65), \" \", SPRITE(0, 0, 1), \"\\n\"\n"
        "SPRITEN -65, 0, \"\", 1\n"                        // deletes nothing
        "PRINT SPRITE(-1, 5, 6), \"\\n\"\n"
        "SPRITEN 65, 0, \"other.png\", 1\n"                // replaces sprite 1
        "SPRITES 1, 100, 100, 1, 0\n"
        "PRINT SPRITE(-1, 5, 6), \" \", b5, \" \", b6, \"\\n\"\n"
        "SPRITEN 0, 0, \"pic.png\", 1\n"                   // and again
        "SPRITES -3, 100, 100, 1, 0\n"
        "PRINT SPRITE(-1, 5, 6), \" \", b5, \" \", b6, \"\\n\"\n"),
        &r);
    ASSERT_EQ(out.size(), 6) << r.out.toStdString();
    EXPECT_EQ(out.at(0), QStringLiteral("2621460 30 170"));  // 40 << 16 | 20 at (50 - 20, 240 - 60 - 10)
    EXPECT_EQ(out.at(1), QStringLiteral("2621460 50 160"));
    EXPECT_EQ(out.at(2), QStringLiteral("1 1 1"));
    EXPECT_EQ(out.at(3), QStringLiteral("2621460"));
    EXPECT_EQ(out.at(4), QStringLiteral("655370 95 135"));   // 10 << 16 | 10
    EXPECT_EQ(out.at(5), QStringLiteral("2621460 80 130"));
    EXPECT_EQ(r.err, QString());
}

// Loading: tile sheets, numbered frame files, frame folders, text sprites, and the error codes in the
// alert (the run goes on after each).
TEST_F(SpritesTest, LoadingAndErrors)
{
    TclrunResult r;
    const QStringList out = run(QStringLiteral(
        "SPRITEN 1, 0, \"missing.png\", 1\n"                 // -6
        "SPRITEN 2, 0, \"pic.png\", 65\n"                    // -1
        "SPRITEN 3, 0, \"many.png\", -1, 10, 10\n"           // 90 tiles: -7
        "SPRITEN 4, 0, \"hop-1.png\", 3\n"                   // hop-1 missing: -4
        "SPRITEN 5, 0, \"sheet.png\", -1, 100, 100\n"        // 12 tiles of 100 x 100
        "SPRITES 5, 160, 120, 1, 95\n"
        "PRINT SPRITE(-5, 5, 6), \"\\n\"\n"
        "SPRITEN 6, 0, \"sheet.png\", -1, 100, 0\n"          // tile height 0: no frames
        "SPRITEN 7, 0, \"small.png\", -1, 100, 100\n"        // no whole tile: no frames
        "SPRITES 6, 50, 50, 1, 30\n"
        "SPRITES 7, 50, 50, 1, 30\n"
        "PRINT SPRITE(-7, 5, 6), \"\\n\"\n"
        "SPRITEN 8, 0, \"walk-3.png\", 4\n"
        "SPRITES 8, 50, 50, 1, 200\n"
        "PRINT SPRITE(-8, 5, 6), \"\\n\"\n"
        "SPRITEN 9, 0, \"frames\", 5\n"
        "SPRITES 9, 50, 50, 1, 0\n"
        "PRINT SPRITE(-9, 5, 6), \"\\n\"\n"                  // f1.png (18 x 8) is the first frame
        "SPRITEN 10, 3, \"&Hello\", 14, 80, 20\n"
        "SPRITES 10, 50, 50, 1, 0, \"Changed\"\n"
        "PRINT SPRITE(-10, 5, 6), \" \", b5, \" \", b6, \"\\n\"\n"
        "PRINT \"end\\n\"\n"),
        &r);
    const QStringList alerts = r.err.split(u'\n', Qt::SkipEmptyParts);
    const QStringList expectedAlerts = {
        QStringLiteral("ALERT Sprite loading error | Id: 4294967290"),
        QStringLiteral("ALERT Sprite loading error | Id: 4294967295"),
        QStringLiteral("ALERT Sprite loading error | Id: 4294967289"),
        QStringLiteral("ALERT Sprite loading error | Id: 4294967292"),
    };
    EXPECT_EQ(alerts, expectedAlerts);
    const QStringList expected = {
        QStringLiteral("6553700"), // 100 << 16 | 100
        QStringLiteral("6553700"), // the tile size stays the base size without frames
        QStringLiteral("1966110"), // 30 x 30
        QStringLiteral("1179656"), // 18 << 16 | 8
        QStringLiteral("5242900 10 180"),
        QStringLiteral("end"),
    };
    EXPECT_EQ(out, expected) << r.out.toStdString();
}

// A frame folder is read in the same order under every locale: by character code, digit runs compared as
// numbers. A collation of the locale would put frame10 before frame2 under LANG=C and frame1 before
// Frame3 under an English one. The first frame gives the sprite its size (one width per file); a file
// that is no picture ends the reading with -2 only when the order reaches it.
TEST_F(SpritesTest, FrameFoldersAreOrderedAlikeUnderEveryLocale)
{
    const QDir digits(dir.filePath(QStringLiteral("digits")));
    const QDir letters(dir.filePath(QStringLiteral("letters")));
    ASSERT_TRUE(dir.mkdir(QStringLiteral("digits")) && dir.mkdir(QStringLiteral("letters")));
    write_picture(digits, QStringLiteral("frame2.png"), 12, 8);
    write_picture(digits, QStringLiteral("frame1.png"), 11, 8);
    {
        QFile broken(digits.filePath(QStringLiteral("frame10.png")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
    }
    write_picture(letters, QStringLiteral("frame1.png"), 14, 8);
    write_picture(letters, QStringLiteral("Frame3.png"), 13, 8);
    write_picture(letters, QStringLiteral("frame20.png"), 15, 8);
    write_script(dir, QStringLiteral("order.tcl"),
                 QStringLiteral("NFORMAT = 1.0\nSET SCREEN 320, 240\nNEW SCREEN\n"
                                "SPRITEN 1, 0, \"digits\", 2\n"     // frame1, frame2
                                "SPRITEN 2, 0, \"letters\", 3\n"    // Frame3, frame1, frame20
                                "PRINT SPRITE(-1, 5, 6), \" \", SPRITE(-2, 5, 6), \"\\n\"\n"
                                "SPRITEN 3, 0, \"digits\", 3\n"     // frame10 comes third
                                "PRINT \"end\\n\"\n"));
    for (const char *locale : {"C", "C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        const TclrunResult r = run_tclrun(dir, QStringLiteral("order.tcl"), QStringLiteral("offscreen"),
                                          {{QStringLiteral("LANG"), QString::fromLatin1(locale)},
                                           {QStringLiteral("LC_ALL"), QString::fromLatin1(locale)}});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QStringLiteral("720904 851976\nend\n")); // 11 << 16 | 8, 13 << 16 | 8
        EXPECT_EQ(r.err, QStringLiteral("ALERT Sprite loading error | Id: 4294967294\n"));
    }
}

TEST_F(SpritesTest, PicsizWritesOnlyVariablesOneToThousand)
{
    TclrunResult r;
    const QStringList out = run(QStringLiteral(
        "b5 = 1\nb6 = 2\n"
        "PICSIZ \"pic.png\", 5, 6\n"
        "PRINT b5, \" \", b6, \"\\n\"\n"
        "b5 = 1\nb6 = 2\n"
        "PICSIZ \"pic.png\", 0, 6\n"
        "PICSIZ \"pic.png\", 5, 1001\n"
        "PRINT b5, \" \", b6, \"\\n\"\n"
        "PICSIZ \"sheet.png\", 1000, 999\n"
        "PRINT b1000, \" \", b999, \"\\n\"\n"),
        &r);
    EXPECT_EQ(out, (QStringList{QStringLiteral("40 20"), QStringLiteral("1 2"), QStringLiteral("400 300")}));
}

} // namespace
