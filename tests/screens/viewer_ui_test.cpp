// A viewer panel worked through its window while the script waits in CONTROLS: clicks place the cursor
// (999), Tab reports 997, marker keys while the button is held, a Shift-drag of a marker, a right click
// that opens the note editor, and the header's "-", "+", "p", "Autozero" and range buttons. The panel shows
// a script array; the markers and notes are those of a recording table the test keeps (the sources the
// recorder installs in the workbench).
#include "screens_test_support.h"

#include <QScreen>

#include "engine/TCL_structs.h"
#include "screens/controls/control_classes.h"
#include "screens/controls/controls.h"
#include "screens/graphs/graphs.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

// The recording tables of the test: markers kept ascending, free entries last; notes.
struct Tables {
    static constexpr uint32_t FREE = 0xFFFFFFFF;
    uint32_t markers[16];
    uint32_t cutStart = 0, cutStop = 0, relmst = 0, absmst = 0, stopms = 100000;
    GraphNote notes[4];
    Tables() { std::fill(std::begin(markers), std::end(markers), FREE); }
};
Tables *tables = nullptr;

void install(Tables &t)
{
    tables = &t;
    RecordingSource &r = recording_source();
    r = RecordingSource{};
    r.mrklist = t.markers;
    r.markerCount = 16;
    r.cutStart = &t.cutStart;
    r.cutStop = &t.cutStop;
    r.relmst = &t.relmst;
    r.absmst = &t.absmst;
    r.stopms = &t.stopms;
    r.sortMarkers = [] { std::sort(std::begin(tables->markers), std::end(tables->markers)); };
    r.insertMarker = [](uint32_t m) -> int32_t {
        for (uint32_t &e : tables->markers)
            if (e == Tables::FREE) {
                e = m;
                std::sort(std::begin(tables->markers), std::end(tables->markers));
                return 0;
            }
        return 0;
    };
    r.clearMarker = [](uint32_t m) {
        for (uint32_t &e : tables->markers)
            if ((e & ~0xFu) == (m & ~0xFu))
                e = Tables::FREE;
        std::sort(std::begin(tables->markers), std::end(tables->markers));
    };
    r.resetMarkers = [] { std::fill(std::begin(tables->markers), std::end(tables->markers), Tables::FREE); };
    r.noteCount = 4;
    r.note = [](int i, GraphNote &n) {
        n = tables->notes[i];
        return true;
    };
    r.setNote = [](int i, const GraphNote &n) { tables->notes[i] = n; };
}

class ViewerUi : public SteppedScriptRun {
protected:
    void SetUp() override
    {
        SteppedScriptRun::SetUp();
        install(t);
    }
    void TearDown() override
    {
        graph_dialog_seam() = nullptr;
        recording_source() = RecordingSource{};
        tables = nullptr;
        SteppedScriptRun::TearDown();
    }
    // Array 5 of 1000 values over a 10-second window in panel 1 at (10, 10), 700 x 300; n waits, each
    // printing the reported id and the cursor time.
    int runWaits(int n)
    {
        return run(QStringLiteral("SET SCREEN 800, 500, -1\nNEW SCREEN\nTIMEOUT = 3000\n"
                                  "SET ALEN a5, 1000\nFOR b1 1 1000 1\na5[b1] = b1 / 10\nNEXT\n"
                                  "ZDDGRAPH \"arrays\", 10, 10, 700, 300, 7, 1, 3, 0, 0, 0, 100, 0, 0, 10, 1, -1, 5, 2\n"
                                  "PRINT \"go\\n\"\nFOR b100 1 %1 1\nb99 = CONTROLS\nb98 = ZDD_CURS\n"
                                  "PRINT b99, \" \", b98, \"\\n\"\nNEXT\nEND\n")
                       .arg(n));
    }
    static QWidget *ref(int r) { return control_list().value(r - 1).widget.data(); }
    static KL_NSView *plot() { return qobject_cast<KL_NSView *>(ref(changraph[0].CREF[6])); }
    static QAbstractButton *button(int k) { return qobject_cast<QAbstractButton *>(ref(changraph[0].CREF[k])); }

    Tables t;
};

TEST_F(ViewerUi, ClicksTabMarkerKeysAndDrags)
{
    steps.push_back([] { QTest::mouseClick(plot(), Qt::LeftButton, {}, QPoint(350, 100)); });
    steps.push_back([] { QTest::keyClick(plot(), Qt::Key_Tab); });
    // The button held: "a" sets a start marker at the cursor, "E" the end of the cut range.
    steps.push_back([] {
        QTest::mousePress(plot(), Qt::LeftButton, {}, QPoint(350, 100));
        QTest::keyClick(plot(), 'a');
        QTest::keyClick(plot(), 'E', Qt::ShiftModifier);
        QTest::mouseRelease(plot(), Qt::LeftButton, {}, QPoint(350, 100));
    });
    // Shift-press 57 ms behind the marker catches it and moves it there; it stays a start marker.
    steps.push_back([] {
        QTest::mousePress(plot(), Qt::LeftButton, Qt::ShiftModifier, QPoint(354, 100));
        QTest::mouseRelease(plot(), Qt::LeftButton, Qt::ShiftModifier, QPoint(354, 100));
    });
    // A key without the button held does nothing.
    steps.push_back([] {
        QTest::keyClick(plot(), 'r');
        QTest::mouseClick(plot(), Qt::LeftButton, {}, QPoint(1, 100));
    });
    ASSERT_EQ(runWaits(5), 0);
    EXPECT_EQ(reports(), QStringList({QStringLiteral("999.0000 5000.0000"), QStringLiteral("997.0000 5000.0000"),
                                      QStringLiteral("999.0000 5000.0000"), QStringLiteral("999.0000 5057.3066"),
                                      QStringLiteral("999.0000 0.0000")}));
    EXPECT_EQ(t.markers[0], 5056u);
    EXPECT_EQ(t.markers[1], Tables::FREE);
    EXPECT_EQ(t.cutStop, 5000u);
    EXPECT_EQ(t.relmst, 0u);
}

TEST_F(ViewerUi, RightClickOpensTheNoteEditor)
{
    QString title;
    graph_dialog_seam() = [&](QDialog &d) {
        title = d.windowTitle();
        // A text longer than the field, with a character Mac OS Roman cannot hold.
        d.findChild<QLineEdit *>(QStringLiteral("text"))->setText(QStringLiteral("a\u4e00note that is longer than thirty-five bytes"));
        d.findChild<QPushButton *>(QStringLiteral("ok"))->click();
        return d.result();
    };
    steps.push_back([] {
        QTest::mousePress(plot(), Qt::RightButton, {}, QPoint(350, 137));
        QTest::mouseRelease(plot(), Qt::RightButton, {}, QPoint(350, 137));
    });
    ASSERT_EQ(runWaits(1), 0);
    EXPECT_TRUE(title.startsWith(QLatin1String("New note on"))) << title.toStdString();
    const GraphNote &n = t.notes[0];
    EXPECT_TRUE(n.FLAGS & 0x80);
    EXPECT_EQ(n.CHAN, 5);
    EXPECT_EQ(n.MS, 5000u);
    EXPECT_EQ(n.RELYP, 127); // 255 - 255 x 137 / 274, truncated
    EXPECT_EQ(n.TEXT, QByteArray("anote that is longer than thirty-fi"));
    EXPECT_EQ(n.TEXT.size(), 35);
}

// The note editor's "Save notes" when the recording refuses the notes (another program saved its own
// since it was loaded): the refusal is told in an alert over the editor and in the print window, and the
// editor stays open, its title saying the notes are not saved, rather than closing as after a save.
TEST_F(ViewerUi, ARefusedNotesSaveIsToldAndTheEditorStaysOpen)
{
    RecordingSource &r = recording_source();
    r.setNotes = [](int, uint32_t, const QString &, double pos, int) { return pos == 9995 ? -1 : 0; };
    r.writeFailure = [] { return QStringLiteral("r.zdd: its notes were changed by another program"); };
    QString titleAfterSave;
    int codeAfterSave = -1;
    size_t alertsAfterSave = 0;
    graph_dialog_seam() = [&](QDialog &d) {
        d.findChild<QPushButton *>(QStringLiteral("SaveNotes"))->click();
        titleAfterSave = d.windowTitle();
        codeAfterSave = d.result();
        alertsAfterSave = headless.alerts.size();
        if (d.result() == 0)
            d.findChild<QPushButton *>(QStringLiteral("CancelButton"))->click();
        return d.result();
    };
    steps.push_back([] {
        QTest::mousePress(plot(), Qt::RightButton, {}, QPoint(350, 137));
        QTest::mouseRelease(plot(), Qt::RightButton, {}, QPoint(350, 137));
    });
    ASSERT_EQ(runWaits(1), 0);
    EXPECT_TRUE(titleAfterSave.startsWith(QLatin1String("Notes not saved: New note on"))) << titleAfterSave.toStdString();
    EXPECT_EQ(codeAfterSave, 0) << "the editor closed as after a save";
    ASSERT_EQ(alertsAfterSave, 1u) << "the alert comes while the editor is open";
    EXPECT_EQ(headless.alerts[0].title, QStringLiteral("Attention!"));
    EXPECT_EQ(headless.alerts[0].text, QStringLiteral("The notes were not written into the recording: r.zdd: its notes "
                                                      "were changed by another program"));
    EXPECT_TRUE(printed().contains(QLatin1String("Viewer: the notes were not written: r.zdd: its notes were changed by "
                                                  "another program")));
    EXPECT_EQ(t.notes[0].FLAGS & 0x80, 0) << "the editor's own note is made by its OK alone";
}

// Opened near the right edge of the display, the note editor moves left until 5 pixels stay free; it
// stays inside the display.
TEST_F(ViewerUi, NoteEditorStaysOnTheScreen)
{
    QRect placed, screen;
    QPoint clicked;
    graph_dialog_seam() = [&](QDialog &d) {
        placed = QRect(d.pos(), d.size()); // where it was moved to, at its own size
        screen = d.screen() ? d.screen()->geometry() : QRect();
        return 0; // cancelled
    };
    steps.push_back([&] {
        clicked = plot()->mapToGlobal(QPoint(690, 137));
        QTest::mousePress(plot(), Qt::RightButton, {}, QPoint(690, 137));
        QTest::mouseRelease(plot(), Qt::RightButton, {}, QPoint(690, 137));
    });
    ASSERT_EQ(runWaits(1), 0);
    ASSERT_TRUE(placed.isValid());
    ASSERT_TRUE(screen.isValid());
    ASSERT_GT(clicked.x() + placed.width(), screen.x() + screen.width()) << "the test needs the editor to cross the edge";
    EXPECT_EQ(placed.x() + placed.width(), screen.x() + screen.width() - 5);
    EXPECT_EQ(placed.y(), clicked.y());
    EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    EXPECT_EQ(t.notes[0].FLAGS & 0x80, 0) << "a cancelled editor adds no note";
}

TEST_F(ViewerUi, HeaderButtons)
{
    struct Seen {
        double afterMinus = 0, afterPlus = 0, afterDialog = 0, yminAfterDialog = -1, afterCancel = 0;
        uint32_t flagsAfterP = 0, flagsAfterAutozero = 0;
        QString rangeTitle, dialogTitle;
    } seen;
    steps.push_back([&] {
        button(1)->click(); // "-"
        seen.afterMinus = changraph[0].YMAX;
        seen.rangeTitle = button(5)->text();
        button(2)->click(); // "+"
        button(2)->click();
        seen.afterPlus = changraph[0].YMAX;
        button(4)->click(); // "p"
        seen.flagsAfterP = changraph[0].FLAGS;
        button(3)->click(); // "Autozero"
        seen.flagsAfterAutozero = changraph[0].FLAGS;
        graph_dialog_seam() = [&](QDialog &d) {
            seen.dialogTitle = d.windowTitle();
            d.findChild<QLineEdit *>(QStringLiteral("chr_value"))->setText(QStringLiteral("30"));
            d.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
            return d.result();
        };
        button(5)->click();
        seen.afterDialog = changraph[0].YMAX;
        seen.yminAfterDialog = changraph[0].YMIN;
        graph_dialog_seam() = [&](QDialog &d) {
            d.findChild<QLineEdit *>(QStringLiteral("chr_value"))->setText(QStringLiteral("nonsense"));
            d.findChild<QPushButton *>(QStringLiteral("CancelButton"))->click();
            return d.result();
        };
        button(5)->click();
        seen.afterCancel = changraph[0].YMAX;
        QTest::mouseClick(plot(), Qt::LeftButton, {}, QPoint(10, 10));
    });
    ASSERT_EQ(runWaits(1), 0);
    EXPECT_EQ(seen.afterMinus, 50);
    EXPECT_EQ(seen.rangeTitle, QStringLiteral("50.00"));
    EXPECT_EQ(seen.afterPlus, 200);
    EXPECT_EQ(seen.flagsAfterP & 0x8, 0x8u);
    EXPECT_EQ(seen.flagsAfterAutozero & 0x1, 0x1u);
    EXPECT_EQ(seen.dialogTitle, QStringLiteral("options for array  1"));
    EXPECT_EQ(seen.afterDialog, 30);
    EXPECT_EQ(seen.yminAfterDialog, 0);
    EXPECT_EQ(seen.afterCancel, 30);
}

} // namespace
