// Script controls run through the compiler and the interpreter: each kind made by CONTROL, worked through
// its window with injected mouse and key events while the script waits in CONTROLS, and changed by COPT.
#include "screens_test_support.h"
#include "tclrun_process.h"

#include "engine/TCL_structs.h"
#include "engine/xls_layer.h"
#include "screens/controls/control_actions.h"
#include "screens/controls/control_classes.h"
#include "screens/controls/controls.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <functional>

namespace {

// A run whose script waits for controls, worked step by step through the window.
class ControlScript : public SteppedScriptRun {
protected:
    // The script around a few statements: a screen, a time-out so a failing test ends, "go", then n waits
    // each printing the reported id and the expression.
    int runWaits(const QString &setup, const QString &expr, int n = 1)
    {
        // A numeric expression goes through a variable: PRINT would read a leading "CR" of CREF as the
        // line-end item.
        const QString shown = expr.startsWith(u's') ? expr : QStringLiteral("b98");
        // The assignment stands inside the loop behind CONTROLS, so b98 takes the value the
        // control has just written. An expression that starts with s counts as a string variable
        // and is printed directly.
        const QString assign = expr.startsWith(u's') ? QString() : QStringLiteral("b98 = %1\n").arg(expr);
        // The setup follows TIMEOUT = 3000, so a TIMEOUT of its own replaces the long one. Both
        // arg calls bind to the last literal only, which leaves any per cent sign in the setup
        // alone.
        QString s = QStringLiteral("SET SCREEN 400, 300, -1\nNEW SCREEN\nTIMEOUT = 3000\n") + setup +
                    QStringLiteral("PRINT \"go\\n\"\nFOR b100 1 %1 1\nb99 = CONTROLS\n%2PRINT b99, \" \", %3, \"\\n\"\n"
                                   "NEXT\nEND\n")
                        .arg(n)
                        .arg(assign, shown);
        return run(s);
    }
    // References count from 1 in the order of creation, the list from 0. A reference beyond the
    // list yields a default entry and so a null widget instead of an access out of range.
    static QWidget *ctl(int ref) { return control_list().value(ref - 1).widget.data(); }
    template <class T>
    static T *ctl(int ref)
    {
        // Null as well when the control exists but is of another class.
        return qobject_cast<T *>(ctl(ref));
    }
    // The point is in the widget's own coordinates. On a null widget the assertion leaves only
    // this helper; the step that called it goes on.
    static void click(QWidget *w, Qt::KeyboardModifiers m = {})
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, m, w->rect().center());
    }
};

TEST_F(ControlScript, CreationReadsTheVariables)
{
    // What the step sees while the script waits. The start values differ from the expected ones,
    // so a step that never ran fails the test. The comparison comes after the run, when the
    // control list is empty again.
    struct Seen {
        bool checkFromPointNine = true, checkFromOne = false;
        std::vector<bool> radios;
        int firstRadioFlags = 0, fourthRadioFlags = 0;
        int controls = 0;
        QRect fieldAlone, fieldBesideLabel;
        int segments = 0, segmentWidth = 0, selectedSegment = -2;
        std::vector<int> segmentHeights;
        QString baud, portItem;
        int portCount = -1;
        QStringList headers;
        bool col1Text = false, col2Text = true, col3Text = false;
        int wideBnum = -1;
    } seen;
    // Runs inside the script's CONTROLS wait, the time in which the widgets exist.
    steps.push_back([&] {
        seen.controls = int(control_list().size());
        seen.checkFromPointNine = ctl<KL_NSButton>(1)->isChecked();
        seen.checkFromOne = ctl<KL_NSButton>(2)->isChecked();
        // References 3 to 5 share variable 5 and form one group; reference 6 uses variable 6 and
        // stands alone.
        for (int r = 3; r <= 6; ++r)
            seen.radios.push_back(ctl<KL_NSButton>(r)->isChecked());
        seen.firstRadioFlags = ctl<KL_NSButton>(3)->kl_flags;
        seen.fourthRadioFlags = ctl<KL_NSButton>(6)->kl_flags;
        seen.fieldAlone = ctl(7)->geometry();
        // A text field with a title makes two controls, the label and then the field, so the
        // references after it run one ahead of the CONTROL statements.
        seen.fieldBesideLabel = ctl(9)->geometry(); // 8 is its label
        auto *seg = ctl<KL__NSSegmentedControl>(10);
        seen.segments = seg->segmentCount();
        seen.segmentWidth = seg->findChildren<QAbstractButton *>().value(0)->width();
        seen.selectedSegment = seg->selectedSegment();
        // The lower edge of each segment, measured within the control.
        for (QAbstractButton *b : seg->findChildren<QAbstractButton *>())
            seen.segmentHeights.push_back(b->y() + b->height());
        seen.baud = ctl<KL_NSImageView>(11)->pbutton->currentText();
        KL_NSPopUpButton *ports = ctl<KL_NSImageView>(12)->pbutton;
        seen.portItem = ports->itemText(0);
        seen.portCount = ports->kl_num;
        auto *table = ctl<KL_NSView>(13)->tv;
        for (int c = 0; c < table->model()->columnCount(); ++c)
            seen.headers << table->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        seen.col1Text = ScriptTableModel::isTextColumn(0);
        seen.col2Text = ScriptTableModel::isTextColumn(1);
        seen.col3Text = ScriptTableModel::isTextColumn(2);
        seen.wideBnum = ctl<KL_NSButton>(14)->kl_bnum;
    });
    // After place and size come 12, 0, 7, then the variable number, the id to report and the kind:
    // 0 push button, 1 check box, 2 radio button, 3 text field, 128 pop-up, 512 slider, 528 spin
    // control, 544 segments, 1024 value view, 2048 colour well, 4096 table. Variables must be set
    // before CONTROL reads them.
    ASSERT_EQ(runWaits(QStringLiteral("TIMEOUT = 1\nb2 = 0.9\nb3 = 1\nb5 = 2\nb7 = 3\nb8 = 9\n"
                                      "CONTROL \"c\", 10, 10, 80, 20, 12, 0, 7, 2, 1, 1, 0\n"
                                      "CONTROL \"c\", 10, 30, 80, 20, 12, 0, 7, 3, 2, 1, 0\n"
                                      "CONTROL \"r\", 10, 50, 80, 20, 12, 0, 7, 5, 3, 2, 0\n"
                                      "CONTROL \"r\", 10, 70, 80, 20, 12, 0, 7, 5, 4, 2, 0\n"
                                      "CONTROL \"r\", 10, 90, 80, 20, 12, 0, 7, 5, 5, 2, 0\n"
                                      "CONTROL \"r\", 10, 110, 80, 20, 12, 0, 7, 6, 6, 2, 0\n"
                                      "CONTROL \"\", 100, 10, 120, 20, 12, 0, 7, 1, 7, 3, 0\n"
                                      "CONTROL \"name\", 100, 40, 200, 20, 12, 0, 7, 2, 8, 3, 0, 60\n"
                                      "CONTROL \"a:b:c\", 100, 70, 100, 20, 12, 0, 7, 7, 9, 544, 0\n"
                                      "CONTROL \"baud\", 100, 100, 200, 24, 12, 0, 7, 8, 10, 128, 0, 0, -4\n"
                                      "CONTROL \"\", 100, 130, 200, 24, 12, 0, 7, 9, 11, 128, 0, 0, -2\n"
                                      "CONTROL \"\", 100, 160, 200, 100, 12, 0, 7, 10, 12, 4096, 0, 16, 3, 5, -5\n"
                                      "CONTROL \"big\", 300, 10, 80, 20, 12, 0, 7, 1500, 13, 0, 0\n"
                                      "CONTROL \"spin\", 300, 40, 80, 20, 12, 0, 7, 0, 14, 528, 0\n"),
                       QStringLiteral("CCREF")),
              0);
    // Thirteen statements make a control each and the titled field one more for its label.
    EXPECT_EQ(seen.controls, 14); // the spin control without a variable made nothing
    // 0.9 is not yet on; 1 is.
    EXPECT_FALSE(seen.checkFromPointNine);
    EXPECT_TRUE(seen.checkFromOne);
    // b5 = 2 switches on the second button of its group. The fourth belongs to b6, which the
    // script leaves alone.
    EXPECT_EQ(seen.radios, (std::vector<bool>{false, true, false, false}));
    // The flag is 1 on the button that opens a group: reference 3 for variable 5, reference 6 for
    // variable 6.
    EXPECT_EQ(seen.firstRadioFlags, 1);
    EXPECT_EQ(seen.fourthRadioFlags, 1);
    EXPECT_EQ(seen.fieldAlone, QRect(100, 10, 120, 20));
    // The label takes 60 of the 200 pixels: the field starts at 100 + 60 = 160 and is 200 - 60 =
    // 140 wide, so the right edge stays at 300.
    EXPECT_EQ(seen.fieldBesideLabel, QRect(160, 40, 140, 20));
    EXPECT_EQ(seen.segments, 3);
    EXPECT_EQ(seen.segmentWidth, 32);
    // Variables count segments from 1 and the widget from 0: b7 = 3 gives 2.
    EXPECT_EQ(seen.selectedSegment, 2);
    // The segments fill the control's 20 pixels of height, none cut off at the bottom.
    EXPECT_EQ(seen.segmentHeights, (std::vector<int>{20, 20, 20}));
    // b8 = 9 picks the ninth rate of the list, index 8.
    EXPECT_EQ(seen.baud, QStringLiteral("230400"));
    EXPECT_EQ(seen.portItem, QStringLiteral("no serial port found!"));
    // The message fills the list as an item, but kl_num does not count it.
    EXPECT_EQ(seen.portCount, 0);
    // The line number column comes first, so model column 1 is "col 1", while isTextColumn counts
    // the data columns from 0.
    EXPECT_EQ(seen.headers, (QStringList{"line", "col 1", "col 2", "col 3"}));
    EXPECT_TRUE(seen.col1Text);
    EXPECT_FALSE(seen.col2Text);
    EXPECT_TRUE(seen.col3Text);
    // kl_bnum counts from 0, so variable 1 is stored as 0.
    EXPECT_EQ(seen.wideBnum, 0); // variable 1500 is taken as 1
    // A wait that times out reports id 0; the second number is CCREF, the count of controls.
    EXPECT_EQ(reports().join(u'|').toStdString(), "0.0000 14.0000"); // the time-out
}

// A pop-up shows the item its variable names, and none while the variable holds 0 or less: titled or not,
// the subject sees that nothing was chosen yet.
TEST_F(ControlScript, APopUpShowsNoItemUntilItsVariableNamesOne)
{
    struct Shown {
        int index;
        QString text;
    };
    // Filled by the step and compared after the run. The size is asserted first, as the loop over
    // the expected items indexes it.
    std::vector<Shown> shown;
    steps.push_back([&] {
        for (int ref = 1; ref <= 4; ++ref) {
            KL_NSPopUpButton *p = ctl<KL_NSImageView>(ref)->pbutton;
            shown.push_back({p->currentIndex(), p->currentText()});
        }
    });
    // References 1 and 2, with and without a title, share b2, which the script never sets; b3 = 2
    // names an item and b4 = -1 none.
    ASSERT_EQ(runWaits(QStringLiteral("TIMEOUT = 1\nb3 = 2\nb4 = -1\n"
                                      "CONTROL \"baud\", 10, 10, 200, 24, 12, 0, 7, 2, 1, 128, 0, 0, -4\n"
                                      "CONTROL \"\", 10, 40, 200, 24, 12, 0, 7, 2, 2, 128, 0, 0, -4\n"
                                      "CONTROL \"\", 10, 70, 200, 24, 12, 0, 7, 3, 3, 128, 0, 0, -4\n"
                                      "CONTROL \"\", 10, 100, 200, 24, 12, 0, 7, 4, 4, 128, 0, 0, -4\n"),
                       QStringLiteral("b2")),
              0);
    ASSERT_EQ(shown.size(), 4u);
    // Qt gives index -1 and an empty text when no item is current. b3 = 2 counts from 1 and so
    // becomes index 1.
    const Shown expected[] = {{-1, ""}, {-1, ""}, {1, "19200"}, {-1, ""}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(shown[i].index, expected[i].index);
        EXPECT_EQ(shown[i].text, expected[i].text);
    }
}

// One control worked by one or more steps: the id reported and the variable written.
struct ClickCase {
    // Shown with a failure, to tell which case it was.
    const char *name;
    // Script lines that set variables and make the controls, run before the wait.
    const char *setup;
    // What is printed after the wait: a b variable as a number, an s variable as text.
    const char *expr;
    // Appends this case's steps to the list; it does not work the controls itself, as they do not
    // exist yet when it is called.
    std::function<void(std::vector<std::function<void()>> &)> work;
    // The id, a space and the value; numbers have four decimals.
    const char *expected;
};

TEST_F(ControlScript, EachKindReportsItsIdAndWritesItsVariable)
{
    auto clickRef = [](int ref, Qt::KeyboardModifiers m = {}) {
        // The reference is looked up when the step runs, not when the table of cases is built.
        // Both lambdas capture by value because the step outlives the call that makes it.
        return [ref, m](std::vector<std::function<void()>> &s) { s.push_back([ref, m] { click(ctl(ref), m); }); };
    };
    // Some values worked out: spin up from 9.5 by 1 would give 10.5 and is held at 10, with shift
    // it adds 0.1 and gives 9.6. The up button is reference 3 and the down button reference 2. In
    // the value view a click at x 150 of 200 on a range of 0 to 100 gives 75. A pop-up with id 0
    // reports 9999. The capture device list also writes the chosen name, here to s4.
    const ClickCase cases[] = {
        {"push button", "CONTROL \"OK\", 10, 10, 80, 20, 12, 0, 7, 1, 11, 0, 0\n", "b1", clickRef(1),
         "11.0000 0.0000"},
        {"check box", "CONTROL \"c\", 10, 10, 80, 20, 12, 0, 7, 2, 12, 1, 0\n", "b2", clickRef(1), "12.0000 1.0000"},
        {"check box with further bits reports nothing",
         "CONTROL \"c\", 10, 10, 80, 20, 12, 0, 7, 2, 12, 257, 0\nCONTROL \"OK\", 10, 40, 80, 20, 12, 0, 7, 1, 5, 0, 0\n",
         "b2",
         [](auto &s) {
             // Kind 257 is a check box plus 256. Its click neither ends the wait nor writes b2, so
             // the second step has to press OK, and the one report carries OK's id 5.
             s.push_back([] { click(ctl(1)); });
             s.push_back([] { click(ctl(2)); });
         },
         "5.0000 0.0000"},
        {"radio group", "b4 = 1\nCONTROL \"1\", 10, 10, 80, 20, 12, 0, 7, 4, 21, 2, 0\n"
                        "CONTROL \"2\", 10, 30, 80, 20, 12, 0, 7, 4, 22, 2, 0\n"
                        "CONTROL \"3\", 10, 50, 80, 20, 12, 0, 7, 4, 23, 2, 0\n",
         "b4",
         [](auto &s) {
             // b4 = 1 starts with the first button on. The states are checked within the step
             // because the widgets are gone once the run returns.
             s.push_back([] {
                 click(ctl(3));
                 // The others of the group are off, the clicked one on.
                 EXPECT_FALSE(ctl<KL_NSButton>(1)->isChecked());
                 EXPECT_FALSE(ctl<KL_NSButton>(2)->isChecked());
                 EXPECT_TRUE(ctl<KL_NSButton>(3)->isChecked());
             });
         },
         "23.0000 3.0000"},
        {"segment", "CONTROL \"a:b:c\", 10, 10, 100, 20, 12, 0, 7, 6, 31, 544, 0\n", "b6",
         [](auto &s) {
             s.push_back([] {
                 auto *seg = ctl<KL__NSSegmentedControl>(1);
                 // The child at index 1 is the second segment, written to b6 as 2.
                 click(seg->findChildren<QAbstractButton *>().value(1));
             });
         },
         "31.0000 2.0000"},
        {"spin up clamps", "b7 = 9.5\nCONTROL \"\", 10, 10, 120, 20, 12, 0, 7, 7, 41, 528, 0, 0, 0, 3, 10, 1\n", "b7",
         clickRef(3), "41.0000 10.0000"},
        {"spin up with shift steps a tenth", "b7 = 9.5\nCONTROL \"\", 10, 10, 120, 20, 12, 0, 7, 7, 41, 528, 0, 0, 0, 3, 10, 1\n",
         "b7", clickRef(3, Qt::ShiftModifier), "41.0000 9.6000"},
        {"spin down stops at 0", "b7 = 0\nCONTROL \"\", 10, 10, 120, 20, 12, 0, 7, 7, 41, 528, 0, 0, 0, 3, 10, 1\n", "b7",
         clickRef(2), "41.0000 0.0000"},
        {"value view", "CONTROL \"\", 10, 10, 200, 20, 12, 0, 7, 8, 51, 1024, 0, 0, 0, 0, 100\n", "b8",
         [](auto &s) { s.push_back([] { QTest::mouseClick(ctl(1), Qt::LeftButton, {}, QPoint(150, 10)); }); },
         "51.0000 75.0000"},
        {"pop-up", "b9 = 1\nCONTROL \"\", 10, 10, 200, 24, 12, 0, 7, 9, 61, 128, 0, 0, -4\n", "b9",
         [](auto &s) { s.push_back([] { QTest::keyClick(ctl<KL_NSImageView>(1)->pbutton, Qt::Key_Down); }); },
         "61.0000 2.0000"},
        {"pop-up without id", "b9 = 1\nCONTROL \"\", 10, 10, 200, 24, 12, 0, 7, 9, 0, 128, 0, 0, -4\n", "b9",
         [](auto &s) { s.push_back([] { QTest::keyClick(ctl<KL_NSImageView>(1)->pbutton, Qt::Key_Down); }); },
         "9999.0000 2.0000"},
        {"capture device list", "b9 = 1\nCONTROL \"\", 10, 10, 200, 24, 12, 0, 7, 9, 62, 128, 0, 4, -6\n", "s4",
         [](auto &s) { s.push_back([] { QTest::keyClick(ctl<KL_NSImageView>(1)->pbutton, Qt::Key_Down); }); },
         "62.0000 cam B"},
        {"slider", "b10 = 5\nCONTROL \"\", 10, 10, 200, 24, 12, 0, 7, 10, 71, 512, 0, 20, 0\n", "b10",
         [](auto &s) { s.push_back([] { QTest::keyClick(ctl(1), Qt::Key_Right); }); }, "71.0000 6.0000"},
        {"text field at the end of editing", "s3 = \"ab\"\nCONTROL \"\", 10, 10, 200, 24, 12, 0, 7, 3, 81, 3, 0\n",
         "s3",
         [](auto &s) {
             s.push_back([] {
                 QLineEdit *f = ctl<QLineEdit>(1);
                 f->setFocus();
                 // Moves the cursor behind "ab" without selecting, so the typed letters are
                 // appended and replace nothing.
                 f->end(false);
                 QTest::keyClicks(f, QStringLiteral("cd"));
                 // Return ends the editing, and with that the field writes s3 and reports its id.
                 QTest::keyClick(f, Qt::Key_Return);
             });
         },
         "81.0000 abcd"},
        {"press and release in two passes", "CONTROL \"OK\", 10, 10, 80, 20, 12, 0, 7, 1, 11, 0, 0\n", "b1",
         [](auto &s) {
             // Press and release are separate steps, so the button has to keep its pressed state
             // while the script goes on waiting.
             s.push_back([] { QTest::mousePress(ctl(1), Qt::LeftButton, {}, QPoint(40, 10)); });
             s.push_back([] { QTest::mouseRelease(ctl(1), Qt::LeftButton, {}, QPoint(40, 10)); });
         },
         "11.0000 0.0000"},
        {"a press elsewhere ends the wait with 0", "CONTROL \"OK\", 10, 10, 80, 20, 12, 0, 7, 1, 11, 0, 0\n", "b1",
         [](auto &s) {
             // The point (300, 250) lies in the 400 x 300 window but outside the button, which
             // ends at x 90 and y 30.
             s.push_back([] { QTest::mousePress(ctl(1)->window(), Qt::LeftButton, {}, QPoint(300, 250)); });
         },
         "0.0000 0.0000"},
    };
    // Two cameras stand in for the capture devices.
    ControlListSources &sources = control_list_sources();
    // The sources are shared state reached by reference; the copy puts the real ones back after
    // the loop.
    const ControlListSources saved = sources;
    // From b9 = 1 the Down key moves on to the second name, so s4 receives "cam B".
    sources.videoCaptureDevices = [] { return QStringList{"cam A", "cam B"}; };
    for (const ClickCase &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run in one fixture. Without clearing the steps, the position and the printed
        // text, a case would replay the steps of the one before and see its report.
        steps.clear();
        next = 0;
        headless.printed.clear();
        // The steps must be in the list before the run starts, since the script waits for them at
        // once.
        c.work(steps);
        ASSERT_EQ(runWaits(QString::fromLatin1(c.setup), QString::fromLatin1(c.expr)), 0);
        EXPECT_EQ(reports().join(u'|').toStdString(), std::string(c.expected));
        // A press left held by a case ends here.
        if (QGuiApplication::mouseButtons()) {
            // The case's own controls no longer exist, so a throwaway window takes the release.
            // Otherwise the next case would start with the button still down.
            QWidget spare;
            spare.show();
            QTest::mouseRelease(&spare, Qt::LeftButton);
        }
    }
    sources = saved;
}

TEST_F(ControlScript, TableSelectionAndEdit)
{
    // The table shows this sheet, so it has to exist before the script makes the control.
    xls_create(1);
    steps.push_back([] {
        QTableView *t = ctl<KL_NSView>(1)->tv;
        // visualRect is in viewport coordinates, so the click goes to the viewport and not to the
        // table view. Row 0 is reported as 1.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(0, 1)).center());
    });
    steps.push_back([] {
        QTableView *t = ctl<KL_NSView>(1)->tv;
        // Opens the editor on the second line, third data column; model column 0 is the line
        // number.
        t->edit(t->model()->index(1, 3));
        auto *editor = t->viewport()->findChild<QLineEdit *>();
        // Leaves only this step; the script then waits until its time-out.
        ASSERT_NE(editor, nullptr);
        editor->setText(QStringLiteral("x7"));
        QTest::keyClick(editor, Qt::Key_Return);
    });
    // Two waits, one for the selection and one for the edit.
    ASSERT_EQ(runWaits(QStringLiteral("CONTROL \"\", 10, 10, 300, 200, 12, 0, 7, 12, 91, 4096, 0, 16, 3, 4, -1\n"),
                       QStringLiteral("b12"), 2),
              0);
    // A selection writes the line, 1. An edit writes a negative number made of line and column:
    // -(2 * 65536 + 3) = -131075.
    EXPECT_EQ(reports().join(u'|').toStdString(), "91.0000 1.0000|91.0000 -131075.0000");
    // The sheet counts from 0 and has no line number column, so model cell (1, 3) is sheet cell
    // (1, 2).
    EXPECT_EQ(get_xls(I_XLSS_A, 1, 2), QStringLiteral("x7"));
    xls_reset();
}

TEST_F(ControlScript, TableRowSelectedByTheScript)
{
    xls_create(1);
    int selected = -1;
    steps.push_back([&] {
        const QModelIndexList rows = ctl<KL_NSView>(1)->tv->selectionModel()->selectedRows();
        // Anything but exactly one selected row leaves -1, which fails the comparison below.
        selected = rows.size() == 1 ? rows.first().row() : -1;
    });
    ASSERT_EQ(runWaits(QStringLiteral("TIMEOUT = 1\n"
                                      "CONTROL \"\", 10, 10, 300, 200, 12, 0, 7, 12, 91, 4096, 0, 16, 3, 6, -1\n"
                                      "COPT 1, 19, \"s\", 3\n"),
                       QStringLiteral("b12")),
              0);
    // COPT counts lines from 1, so its 3 is row 2 of the model.
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(reports().join(u'|').toStdString(), "0.0000 0.0000"); // no report, the variable untouched
    xls_reset();
}

// Numbers in a table's cells and in a number list's items are written by C's printf rules, as PRINT
// writes them: an exact tie rounds to the even digit (3.25 with "%5.1f" is "  3.2", 2.5 with "%3.0f"
// is "  2").
TEST_F(ControlScript, TableCellsAndNumberItemsRoundAsC)
{
    QStringList cells, items;
    steps.push_back([&] {
        // Column 1 is the first data column, the one the XLSD statements fill.
        QAbstractItemModel *m = ctl<KL_NSView>(1)->tv->model();
        for (int r = 0; r < 5; ++r)
            cells << m->data(m->index(r, 1)).toString();
        KL_NSPopUpButton *p = ctl<KL_NSImageView>(2)->pbutton;
        for (int i = 0; i < p->count(); ++i)
            items << p->itemText(i);
    });
    // The number list has 4 items from 0.5 in steps of 1: 0.5, 1.5, 2.5 and 3.5.
    ASSERT_EQ(runWaits(QStringLiteral("TIMEOUT = 1\nXLSC 1\nXLSD 1, 1 = 3.25\nXLSD 2, 1 = 0.75\nXLSD 3, 1 = -1.25\n"
                                      "XLSD 4, 1 = 3.35\nXLSD 5, 1 = 0.05\n"
                                      "CONTROL \"\", 10, 10, 300, 200, 12, 0, 7, 12, 91, 4096, 0, 16, 3, 5, -1\n"
                                      "CONTROL \"\", 10, 220, 120, 24, 12, 0, 7, 13, 92, 128, 0, 0, -5, 4, 0.5, 1\n"),
                       QStringLiteral("b12")),
              0);
    // 3.35 and 0.05 lie just above their ties as doubles: they round up.
    EXPECT_EQ(cells, (QStringList{"  3.2", "  0.8", " -1.2", "  3.4", "  0.1"}));
    // All four are exact ties and go to the even neighbour: 0.5 to 0, 1.5 and 2.5 both to 2, 3.5
    // to 4.
    EXPECT_EQ(items, (QStringList{"  0", "  2", "  2", "  4"}));
    xls_reset();
}

TEST_F(ControlScript, OptionsChangeMoveAndRemoveControls)
{
    struct Seen {
        bool disabled = false, reenabled = false, hidden = false;
        QRect moved, resized;
        int afterRemove = 0;
        QStringList items;
        int selected = -1;
        QString title;
    } seen;
    // Reads the result of all the COPT statements at once, as they have run before the wait
    // begins.
    steps.push_back([&] {
        seen.moved = ctl(1)->geometry();
        seen.resized = ctl(2)->geometry();
        seen.disabled = !ctl(3)->isEnabled();
        // isHidden tells whether the control itself was hidden, whatever the state of its window.
        seen.hidden = ctl(4)->isHidden();
        KL_NSPopUpButton *p = ctl<KL_NSImageView>(5)->pbutton;
        for (int i = 0; i < p->count(); ++i)
            seen.items << p->itemText(i);
        seen.selected = p->currentIndex();
        seen.afterRemove = int(control_list().size());
        seen.title = ctl<KL_NSButton>(1)->text();
    });
    // The second number of COPT chooses the change: 0 title, 2 disable, 3 remove, 7 hide, 9 move,
    // 13 resize, 16 select an item, 18 add an item. The last three statements name references that
    // do not exist, 0, 99 and -4, and must pass without an error or a change to the others.
    ASSERT_EQ(runWaits(QStringLiteral("TIMEOUT = 1\n"
                                      "CONTROL \"a\", 10, 10, 80, 20, 12, 0, 7, 1, 1, 0, 0\n"
                                      "CONTROL \"b\", 10, 500, 60, 20, 12, 0, 7, 1, 2, 0, 0\n"
                                      "CONTROL \"c\", 10, 60, 80, 20, 12, 0, 7, 1, 3, 0, 0\n"
                                      "CONTROL \"d\", 10, 90, 80, 20, 12, 0, 7, 1, 4, 0, 0\n"
                                      "CONTROL \"\", 10, 120, 200, 24, 12, 0, 7, 1, 5, 128, 0, 0, -4\n"
                                      "CONTROL \"e\", 10, 150, 80, 20, 12, 0, 7, 1, 6, 0, 0\n"
                                      "COPT 1, 9, \"\", 100, 50\n"
                                      "COPT 1, 0, \"renamed\"\n"
                                      "COPT 2, 13, \"\", 80, 40\n"
                                      "COPT 3, 2\n"
                                      "COPT 4, 7\n"
                                      "COPT 5, 18, \"-***-\"\n"
                                      "COPT 5, 18, \"only\"\n"
                                      "COPT 5, 16, \"1\"\n"
                                      "COPT 1, 3\n"
                                      "COPT 0, 2\nCOPT 99, 7\nCOPT -4, 9, \"\", 1, 1\n"),
                       QStringLiteral("CREF")),
              0);
    // A move keeps the size of 80 x 20.
    EXPECT_EQ(seen.moved, QRect(100, 50, 80, 20));
    // The top edge stays: the control 60 x 20 at y 500 keeps y 500 with its new size.
    EXPECT_EQ(seen.resized, QRect(10, 500, 80, 40));
    EXPECT_TRUE(seen.disabled);
    EXPECT_TRUE(seen.hidden);
    // The text "-***-" empties the list of its built-in rates instead of being added, so only the
    // item added afterwards remains.
    EXPECT_EQ(seen.items, QStringList{"only"});
    // The "1" given to COPT counts from 1 and selects index 0.
    EXPECT_EQ(seen.selected, 0);
    EXPECT_EQ(seen.afterRemove, 5); // sel 3 removed the newest, whatever the reference said
    EXPECT_EQ(seen.title, QStringLiteral("renamed"));
    // With the sixth control removed, CREF is back at 5.
    EXPECT_EQ(reports().join(u'|').toStdString(), "0.0000 5.0000");
}

TEST_F(ControlScript, KillControlsAndNoControlsToRemove)
{
    // Sel 3 with no controls does nothing; after KILL CONTROLS the next control is reference 1 again.
    ASSERT_EQ(run(QStringLiteral("SET SCREEN 200, 100, -1\nNEW SCREEN\n"
                                 "COPT 1, 3\n"
                                 "CONTROL \"a\", 10, 10, 80, 20, 12, 0, 7, 1, 1, 0, 0\n"
                                 "CONTROL \"b\", 10, 40, 80, 20, 12, 0, 7, 1, 2, 0, 0\n"
                                 "KILL CONTROLS\n"
                                 "b1 = CREF\nb2 = CCREF\nPRINT b1, \" \", b2, \"\\n\"\n"
                                 "CONTROL \"c\", 10, 10, 80, 20, 12, 0, 7, 1, 3, 0, 0\n"
                                 "DRAW CONTROLS\n"
                                 "b1 = CREF\nb2 = CCREF\nPRINT b1, \" \", b2, \"\\n\"\nEND\n")),
              0);
    // KILL CONTROLS empties the count, CCREF, but CREF still holds the last reference, 2. The next
    // CONTROL starts again, and both are 1.
    EXPECT_EQ(printed(), QStringLiteral("2.0000 0.0000\n1.0000 1.0000\n"));
    // The script never removed control "c"; the end of the run did.
    EXPECT_TRUE(control_list().isEmpty());
}

TEST_F(ControlScript, VariableZeroTouchesNothing)
{
    // Sliders, segments and colour wells made with variable 0 read and write no variable.
    steps.push_back([] { QTest::keyClick(ctl(1), Qt::Key_Right); });
    // The first segment is clicked, which with a real variable would write 1.
    steps.push_back([] { click(ctl<KL__NSSegmentedControl>(2)->findChildren<QAbstractButton *>().value(0)); });
    // b1000 is the watched variable, set to 42 before the controls are made. The colour well is
    // only created; the two waits belong to the slider and the segments.
    ASSERT_EQ(runWaits(QStringLiteral("b1000 = 42\nCONTROL \"\", 10, 10, 200, 24, 12, 0, 7, 0, 71, 512, 0, 20, 0\n"
                                      "CONTROL \"a:b\", 10, 40, 100, 20, 12, 0, 7, 0, 72, 544, 0\n"
                                      "CONTROL \"\", 10, 70, 40, 40, 12, 0, 7, 0, 73, 2048, 0\n"),
                       QStringLiteral("b1000"), 2),
              0);
    // The ids are still reported; only the variable is left out.
    EXPECT_EQ(reports().join(u'|').toStdString(), "71.0000 42.0000|72.0000 42.0000");
}

// COPT 0 on a picture button through tclrun: a title shows alone, centred over the whole button, and the
// picture no longer shows; a picture title brings a picture back. Read back from the window's picture.
TEST(PictureButtonRun, ATitleAfterAPictureShowsAlone)
{
    // Holds the script, its picture and the saved pictures, and is deleted with them when the test
    // ends.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    write_picture(dir, QStringLiteral("pic.png"), 30, 20, QColor(0, 0, 255));
    // A title that starts with an underscore names a picture file. Each SAVE PICT catches the
    // state at its place in the script, so title.png must be saved before the second COPT brings
    // the picture back.
    write_script(dir, QStringLiteral("b.tcl"),
                 QStringLiteral("SET SCREEN 300, 100, -1\nNEW SCREEN\n"
                                "CONTROL \"_pic.png\", 10, 10, 100, 40, 12, 0, 7, 1, 11, 0, 0\n"
                                "CONTROL \"_pic.png\", 150, 10, 100, 40, 12, 0, 7, 2, 12, 0, 0\n"
                                "COPT 2, 0, \"MMMM\"\nSAVE PICT \"title.png\", 1025\n"
                                "COPT 2, 0, \"_pic.png\"\nSAVE PICT \"again.png\", 1025\nEND\n"));
    const TclrunResult r = run_tclrun(dir, QStringLiteral("b.tcl"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const Rgb blue{0, 0, 255};
    // Counts the pixels within 8 of pure blue. QRect's bottom and right are the last pixels
    // inside, hence the <= in both loops.
    auto blue_in = [&](const QImage &img, const QRect &area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += near(pixel(img, x, y), blue, 8) ? 1 : 0;
        return n;
    };
    // The same places and sizes as in the two CONTROL statements.
    const QRect first(10, 10, 100, 40), second(150, 10, 100, 40);

    const QImage title(dir.filePath(QStringLiteral("title.png")));
    ASSERT_EQ(title.size(), QSize(300, 100));
    // Four pixels off each side leave 92 x 32 = 2944 pixels, of which more than 2400 must be blue.
    // The picture's own 30 x 20 is just 600, so it has to be enlarged to fill the button.
    EXPECT_GT(blue_in(title, first.adjusted(4, 4, -4, -4)), 80 * 30) << "the first button keeps its picture";
    // Counted over the whole button, border included, so a remnant at the edge would show too.
    EXPECT_EQ(blue_in(title, second), 0) << "the picture shows beside the title";
    // The title's dark pixels, inside the border: their middle is the button's middle.
    QRect text;
    // Skips 4 pixels on each side so that dark border pixels do not widen the box around the
    // title.
    for (int y = second.top() + 4; y <= second.bottom() - 4; ++y)
        for (int x = second.left() + 4; x <= second.right() - 4; ++x) {
            // A pixel counts as title when all three components are below 110. Uniting an empty
            // QRect with a pixel gives just that pixel, so the box grows from nothing.
            const Rgb c = pixel(title, x, y);
            if (c.r < 110 && c.g < 110 && c.b < 110)
                text |= QRect(x, y, 1, 1);
        }
    // An empty box would have no meaningful middle to compare.
    ASSERT_FALSE(text.isEmpty()) << "no title drawn";
    // The middle of the drawn letters may lie a little off the middle of the text line, so 4
    // pixels are allowed.
    EXPECT_NEAR(text.center().x(), second.center().x(), 4);
    EXPECT_NEAR(text.center().y(), second.center().y(), 4);
    // Four wide letters must take more than 20 of the 100 pixels; a title confined to a narrow
    // strip would not.
    EXPECT_GT(text.width(), 20) << "the title is squeezed";

    // The same button after the second COPT 0, held to the same measure as the untouched first
    // one.
    const QImage again(dir.filePath(QStringLiteral("again.png")));
    EXPECT_GT(blue_in(again, second.adjusted(4, 4, -4, -4)), 80 * 30) << "the picture is back";
}

} // namespace
