// The recording viewer's dialogs in the workbench, on an X display of its own with openbox and driven by
// xdotool as a user: Return answers the channel options dialog and the note editor as it answers every entry
// dialog, and a write of the display settings that the recording's file refuses (it was replaced since it
// was loaded) is told in an alert, as a refused write of the notes is. The range button of an online chart
// opens its number dialog at the button, asking with its title.
#include "tests/support/FileOracle.h"
#include "tests/support/WorkbenchOnDisplay.h"

#include "RecorderSimulator.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

uint32_t be32(const QByteArray &bytes, qsizetype at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | uint8_t(bytes.at(at + i));
    return v;
}

// The display range of the recording's first channel as its display-settings block ("CHPARS": tag, 4-byte
// length, then per channel a big-endian float range first) holds it; -1 without the block.
float rangeIn(const QString &path)
{
    const QByteArray bytes = readFile(path);
    const qsizetype at = bytes.lastIndexOf("CHPARS");
    if (at < 0 || at + 14 > bytes.size())
        return -1;
    const uint32_t bits = be32(bytes, at + 10);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The texts of the notes in the recording's notes block ("NOTES1": tag, 4-byte length, records of 46 bytes
// with the flags at 4, bit 7 marking a note in use, and the 35-byte text at 11).
QList<QByteArray> noteTexts(const QString &path)
{
    const QByteArray bytes = readFile(path);
    const qsizetype at = bytes.lastIndexOf("NOTES1");
    if (at < 0 || at + 10 > bytes.size())
        return {};
    const qsizetype end = at + 10 + qsizetype(be32(bytes, at + 6));
    QList<QByteArray> texts;
    for (qsizetype r = at + 10; r + 46 <= end && r + 46 <= bytes.size(); r += 46) {
        if (!(uint8_t(bytes.at(r + 4)) & 0x80))
            continue;
        QByteArray t = bytes.mid(r + 11, 35);
        texts << t.left(t.indexOf('\0') < 0 ? t.size() : t.indexOf('\0'));
    }
    return texts;
}

} // namespace

// A recording of one channel "ECG" shown in a viewer panel at (10, 10), 700 x 300: its range button lies at
// x 350..420 of the header row (y 10..30), its plotting view at (10, 30). The script waits in CONTROLS;
// once the channel has a note it writes the notes into the file and says so in saved.txt, and it ends when
// the test leaves done.txt.
//   The user opens the channel options from the range button, types a range and presses Return: the
// dialog closes and the range is written into the recording. A right click opens the note editor; a text
// and Return make the note. Then another program replaces the file with a copy of itself; the next range
// set with Return is refused, and an alert says so, the file staying as the other program left it.
TEST(ViewerWindowsTest, ReturnAnswersTheViewersDialogsAndARefusedSettingsWriteIsTold)
{
    WorkbenchOnDisplay desk({QStringLiteral("xdotool")});
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool; " << desk.whyNot().toStdString();
    const QString recording = desk.file(QStringLiteral("r.zdd"));
    writeFile(desk.file(QStringLiteral("view.tcl")),
              QStringLiteral("SET SCREEN 800, 500, 40, 40, \"viewer\"\nNEW SCREEN\nCLR SCREEN 7\n"
                             "NZDDF \"%1\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\n"
                             "SET ALEN a1, 1000\nFOR b1 1 1000 1\na1[b1] = 100\nNEXT\nSZDDCHN 1, 1, 0, 1000\n"
                             "ZDDGRAPH \"t\", 10, 10, 700, 300, 7, 1, 3, 0, 0, 0, 200, 0, 0, 5, 1, 1, 1, 2\n"
                             "TIMEOUT = 300\nkept = 0\nTIME = 0\n"
                             ":wait\nb99 = CONTROLS\nIFNE kept GOTO :check\nNOTES 1, 9998, 1, 1, 2\n"
                             "IF b1 < 1 GOTO :check\nSNOTE 1, 0, \"\", 0, 9995\nkept = 1\n"
                             "OUTPUT \"saved.txt\"\nSAVE \"saved\", ENDLINE\nCLOSE OUTPUT\n"
                             ":check\nIFNE CHKFILE \"done.txt\" GOTO :end\nIF TIME < 170000 GOTO :wait\n:end\nEND\n")
                  .arg(recording)
                  .toUtf8());
    ASSERT_TRUE(desk.start({QStringLiteral("view.tcl")}));
    desk.keysTo(desk.window(QStringLiteral("view.tcl")), {"ctrl+r"});
    const QString screen = desk.window(QStringLiteral("viewer"));
    ASSERT_FALSE(screen.isEmpty()) << "the script showed no screen";
    QThread::msleep(500);
    // A click at (x, y) of the screen window's inside.
    const auto clickAt = [&](int x, int y, const char *button) {
        desk.xdo({"mousemove", "--window", screen, QString::number(x), QString::number(y), "click", button});
    };
    const QString options = QStringLiteral("options for channel:   ECG");
    // The range button, a range typed over the one shown, and Return.
    const auto setRange = [&](const char *range) {
        clickAt(385, 20, "1");
        const QString dialog = desk.window(options);
        if (dialog.isEmpty())
            return false;
        desk.keysTo(dialog, {});
        desk.xdo({"type", "--delay", "20", range});
        desk.xdo({"key", "Return"});
        return true;
    };

    const auto names = [&] {
        QStringList list;
        for (const QString &id : desk.xdo({"search", "--all", "--onlyvisible", "--name", "."}).split(u'\n', Qt::SkipEmptyParts))
            list << desk.xdo({"getwindowname", id});
        return list.join(u',').toStdString();
    };
    ASSERT_TRUE(setRange("30")) << "the range button opened no dialog: " << names();
    EXPECT_TRUE(desk.gone(options, 10000)) << "Return left the channel options open";
    EXPECT_TRUE(WorkbenchOnDisplay::waitFor([&] { return rangeIn(recording) == 30.0f; }, 20000))
        << "the range written: " << rangeIn(recording);

    clickAt(10 + 350, 30 + 150, "3");
    const QString editor = desk.window(QStringLiteral("New note on ECG"));
    ASSERT_FALSE(editor.isEmpty()) << "the right click opened no note editor";
    desk.keysTo(editor, {});
    desk.xdo({"type", "--delay", "20", "rnote"});
    desk.xdo({"key", "Return"});
    EXPECT_TRUE(desk.gone(QStringLiteral("New note on ECG"), 10000)) << "Return left the note editor open";
    ASSERT_TRUE(WorkbenchOnDisplay::waitFor([&] { return QFile::exists(desk.file(QStringLiteral("saved.txt"))); }, 20000))
        << "the note was not made";
    EXPECT_EQ(noteTexts(recording), QList<QByteArray>{"rnote"});

    // Another program replaces the file with a copy of itself.
    const QString copy = desk.file(QStringLiteral("r.copy"));
    ASSERT_TRUE(QFile::copy(recording, copy));
    ASSERT_TRUE(QFile::remove(recording));
    ASSERT_TRUE(QFile::rename(copy, recording));
    const QByteArray replaced = readFile(recording);
    ASSERT_TRUE(setRange("40")) << "the range button opened no dialog";
    const QString alert = desk.window(QStringLiteral("Attention!"));
    EXPECT_FALSE(alert.isEmpty()) << "the refused write of the display settings was not told";
    if (!alert.isEmpty()) {
        desk.keysTo(alert, {"Return"});
        EXPECT_TRUE(desk.gone(QStringLiteral("Attention!")));
    }
    EXPECT_TRUE(desk.onScreen(options).isEmpty());
    EXPECT_EQ(readFile(recording), replaced) << "the replaced file was written";

    writeFile(desk.file(QStringLiteral("done.txt")), "done\n");
    EXPECT_FALSE(desk.window(QStringLiteral("view.tcl")).isEmpty()) << "the script did not end";
}

// Where a window's inside lies on the screen, and its size.
QRect insideOf(const WorkbenchOnDisplay &desk, const QString &id)
{
    int values[4] = {};
    const char *keys[4] = {"X=", "Y=", "WIDTH=", "HEIGHT="};
    for (const QString &line : desk.xdo({"getwindowgeometry", "--shell", id}).split(u'\n'))
        for (int k = 0; k < 4; ++k)
            if (line.startsWith(QLatin1String(keys[k])))
                values[k] = line.section(u'=', 1).toInt();
    return QRect(values[0], values[1], values[2], values[3]);
}

// An online chart of the simulated recorder's channel A (in mV) at (10, 10) of a screen window: its range
// button lies at x 312..382 of the header row (y 12..32). A click on it opens the number dialog with
// "Range +-", the unit and a colon as its title, its top left corner at the button (the window manager's
// frame around it), not in the middle of the screen; Escape closes it.
TEST(ViewerWindowsTest, TheOnlineRangeDialogOpensAtItsButtonWithItsQuestionAsTitle)
{
    WorkbenchOnDisplay desk({QStringLiteral("xdotool")});
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool; " << desk.whyNot().toStdString();
    RecorderSimConfig config;
    config.frameRate = 50;
    RecorderSimulator sim(RecorderSimulator::Link::Pty, config);
    writeFile(desk.file(QStringLiteral("t.def")),
              "SA\rV: 0215-56-01\rN: test\rR: $0300\rF: $00 $10\rE: $0001 $0002\rT: $0003 $0004\r"
              "C01 A      mV   $ff $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\rSE\r");
    writeFile(desk.file(QStringLiteral("chart.tcl")),
              QStringLiteral("LOAD DEF \"%1\", 0\nSET SPORT \"%2\", 4, 0\n"
                             "SET SCREEN 800, 500, 40, 40, \"chart\"\nNEW SCREEN\nCLR SCREEN 7\n"
                             "START ONL 0, 1, 1\n"
                             "NGRAPH 10, 10, 600, 150, 1, 7, 2, \"\", 1000, 0, 0, 0, 0, 0, 0, 0, 8192, 0, 1, 1\n"
                             "TIMEOUT = 300\nTIME = 0\n"
                             ":wait\nb99 = CONTROLS\nIFNE CHKFILE \"done.txt\" GOTO :end\nIF TIME < 170000 GOTO :wait\n"
                             ":end\nSTOP ONL\nEND\n")
                  .arg(desk.file(QStringLiteral("t.def")), sim.portName())
                  .toUtf8());
    ASSERT_TRUE(desk.start({QStringLiteral("chart.tcl")}));
    desk.keysTo(desk.window(QStringLiteral("chart.tcl")), {"ctrl+r"});
    const QString screen = desk.window(QStringLiteral("chart"));
    ASSERT_FALSE(screen.isEmpty()) << "the script showed no screen";
    QThread::msleep(500);
    desk.xdo({"mousemove", "--window", screen, "347", "22", "click", "1"});
    const QString title = QStringLiteral("Range +-   mV :");
    const QString dialog = desk.window(title);
    ASSERT_FALSE(dialog.isEmpty()) << "no dialog titled \"" << title.toStdString() << "\"";
    const QPoint button = insideOf(desk, screen).topLeft() + QPoint(312, 12);
    const QPoint at = insideOf(desk, dialog).topLeft();
    // The inside lies within the frame's left edge and title bar of the button's corner.
    EXPECT_GE(at.x(), button.x());
    EXPECT_LE(at.x(), button.x() + 12);
    EXPECT_GE(at.y(), button.y());
    EXPECT_LE(at.y(), button.y() + 40) << "the dialog is at " << at.x() << ", " << at.y() << ", the button at "
                                       << button.x() << ", " << button.y();
    desk.keysTo(dialog, {"Escape"});
    EXPECT_TRUE(desk.gone(title, 10000)) << "Escape left the range dialog open";
    writeFile(desk.file(QStringLiteral("done.txt")), "done\n");
}
