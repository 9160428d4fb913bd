/*
 * Checks a resistor calculator at two levels: the search as a plain function, and the window that
 * reads a value file and shows the search's lines. The search is compared with worked results and
 * with a brute force in Python that receives the same queries on standard input. The file reader
 * is tested with bytes written to a temporary folder. For the window, a responder is queued before
 * run_divider and drives the dialog while it is open, and the checks of the remaining state follow
 * once it returns. The tests that open the window share the global xmode and the program folder,
 * so each sets both before running.
 */
#include "shell/divider.h"
#include "shell/modal.h"
#include "shell/programfolder.h"
#include "shell_test_support.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>

using resistors::Lines;

// The first combination strictly inside the tolerance wins, not the closest one. With 0.25 kΩ and
// 20 % the bounds are 200 and 300 ohms, so the lone 220 is taken at -12 % although 470 parallel to
// 470 gives 235, only 6 % off. For 0.16 kΩ three 470s in parallel give 156.7 ohms, which misses
// the 1 % bounds (158.4 to 161.6) but fits the 3 % ones.
TEST(Divider, SearchFindsTheFirstCombinationInLoopOrder)
{
    const std::vector<uint32_t> v{100, 220, 470};
    struct Case {
        int mode;
        double target, percent;
        Lines lines;
    } cases[] = {
        // An open position is tried first, so one resistor wins over any combination of the same value.
        {0, 0.22, 1, {"Wert: 0.220 kΩ - Fehler: 0.00 %", "R1: nu", "R2: nu", "R3: 0.220 kΩ"}},
        {0, 0.16, 1, {"Nicht erreichbar mit diesen Eingaben!", "", "", ""}},
        {0, 0.16, 3, {"Wert: 0.157 kΩ - Fehler: -2.08 %", "R1: 0.470 kΩ", "R2: 0.470 kΩ", "R3: 0.470 kΩ"}},
        {1, 0.2, 1, {"Wert: 0.200 kΩ - Fehler: 0.00 %", "bei R1/2: nu - 0.100 kΩ", "bei R3/4: nu - 0.100 kΩ", ""}},
        {1, 0.22, 1,
         {"Wert: 0.219 kΩ - Fehler: -0.63 %", "bei R1/2: 0.100 kΩ - 0.220 kΩ", "bei R3/4: 0.220 kΩ - 0.470 kΩ", ""}},
        {0, 0.25, 20, {"Wert: 0.220 kΩ - Fehler: -12.00 %", "R1: nu", "R2: nu", "R3: 0.220 kΩ"}},
    };
    // The last two arguments are the voltages of the divider mode; the expected results of modes 0
    // and 1 do not depend on them.
    for (const Case &c : cases)
        EXPECT_EQ(resistors::calculate(c.mode, v, c.target, c.percent, 0, 1), c.lines) << c.mode << " " << c.target;
}

TEST(Divider, DividerSkipsPairsWithoutAResistor)
{
    // The ratio sought is 2.5 / 1.5 = 1.667. 1000 ohms over 2200 parallel to 4700 (1498.6 ohms)
    // gives 1 + 1000 / 1498.6 = 1.667, well within 1 %.
    const Lines l = resistors::calculate(2, {1000, 2200, 4700}, 0, 1, 2.5, 1.5);
    EXPECT_TRUE(l[0].startsWith(QStringLiteral("Verhältnis : 1.6"))) << l[0].toStdString();
    EXPECT_FALSE(l[1].isEmpty());
    EXPECT_TRUE(l[3].startsWith(QStringLiteral("Fehler: "))) << l[3].toStdString();
    // One value makes the ratios 1.5, 2 and 3 only; no pair may be empty (an empty pair would read as -1
    // ohm and give other ratios).
    EXPECT_EQ(resistors::calculate(2, {1000}, 0, 1, 4, 1)[0], QStringLiteral("Nicht erreichbar mit diesen Eingaben!"));
    EXPECT_TRUE(resistors::calculate(2, {1000}, 0, 1, 2, 1)[0].startsWith(QStringLiteral("Verhältnis : 2.00")));
}

// Both sides must walk the positions in the same nesting order with the open position first,
// because the first hit is what gets compared. The script answers with indices into its table,
// where 0 is the open position, or with "none". In mode 2 it skips a combination if either pair is
// entirely open, and a pair with one resistor counts as that resistor alone.
TEST(Divider, AgreesWithAnExhaustiveSearch)
{
    // An independent brute force of the nested loops, over random tables and targets.
    const QString script = QStringLiteral(R"(
import sys, itertools
NU = 4294967295.0
def run(mode, vals, t, p, u1, u2):
    e = [NU] + vals
    n = len(e)
    if mode == 0:
        T = t * 1000; lo = T - p * T / 100; hi = T + p * T / 100
        for i1 in range(n):
            for i2 in range(n):
                for i3 in range(n):
                    r = 1.0 / (1.0 / e[i1] + 1.0 / e[i2] + 1.0 / e[i3])
                    if lo < r < hi: return "%d %d %d" % (i1, i2, i3)
    elif mode == 1:
        T = t * 1000; lo = T - p * T / 100; hi = T + p * T / 100
        for i1, i2, i3, i4 in itertools.product(range(n), repeat=4):
            r = 1.0 / (1.0 / e[i1] + 1.0 / e[i2]) + 1.0 / (1.0 / e[i3] + 1.0 / e[i4])
            if lo < r < hi: return "%d %d %d %d" % (i1, i2, i3, i4)
    else:
        q = u1 / u2; lo = q - p * q / 100; hi = q + p * q / 100
        def pair(i, j):
            if i and j: return 1.0 / (1.0 / e[i] + 1.0 / e[j])
            return e[i or j]
        for i1, i2, i3, i4 in itertools.product(range(n), repeat=4):
            if not (i1 or i2) or not (i3 or i4): continue
            h = pair(i1, i2); l = pair(i3, i4)
            if lo < (h + l) / l < hi: return "%d %d %d %d" % (i1, i2, i3, i4)
    return "none"
for line in sys.stdin:
    f = line.split()
    mode = int(f[0]); t, p, u1, u2 = map(float, f[1:5]); vals = [int(x) for x in f[5:]]
    print(run(mode, vals, t, p, u1, u2))
)");
    // The fixed seed gives the same queries on every run, so a failing index k can be reproduced.
    QRandomGenerator rng(1234);
    QByteArray input;
    struct Query {
        int mode;
        double t, p, u1, u2;
        std::vector<uint32_t> vals;
    };
    std::vector<Query> queries;
    const uint32_t series[] = {100, 150, 220, 330, 470, 680, 1000, 1500, 2200, 3300, 4700, 6800, 10000};
    for (int k = 0; k < 36; ++k) {
        Query q;
        // The 36 queries go round the three modes, twelve for each.
        q.mode = k % 3;
        // Three to six values keep the fourfold loops short: at most 7 choices per position with
        // the open one, so 2401 combinations.
        const int count = 3 + int(rng.bounded(4));
        // Values are drawn with repetition, so a table can hold the same resistance twice.
        for (int i = 0; i < count; ++i)
            q.vals.push_back(series[rng.bounded(int(std::size(series)))]);
        q.t = 0.05 + rng.bounded(8.0);
        q.p = 0.2 + rng.bounded(3.0);
        q.u1 = 1 + rng.bounded(9.0);
        // u1 is at least 1, so the bound stays positive, and u2 is at least 0.5, so the ratio
        // never divides by zero. u2 can slightly exceed u1, which asks for a ratio below 1 that no
        // divider reaches.
        q.u2 = 0.5 + rng.bounded(q.u1 - 0.4);
        // Seventeen significant digits bring a double through text unchanged, so both searches
        // work with identical bounds.
        QByteArray line = QByteArray::number(q.mode) + ' ' + QByteArray::number(q.t, 'g', 17) + ' ' +
                          QByteArray::number(q.p, 'g', 17) + ' ' + QByteArray::number(q.u1, 'g', 17) + ' ' +
                          QByteArray::number(q.u2, 'g', 17);
        for (uint32_t v : q.vals)
            line += ' ' + QByteArray::number(v);
        input += line + '\n';
        queries.push_back(q);
    }
    const QList<QByteArray> answers = python(script, input).split('\n');
    // The output ends in a line break, so the split leaves an empty piece after the last answer;
    // hence at least, not exactly, as many.
    ASSERT_GE(answers.size(), qsizetype(queries.size()));
    int found = 0;
    for (size_t k = 0; k < queries.size(); ++k) {
        const Query &q = queries[k];
        const Lines l = resistors::calculate(q.mode, q.vals, q.t, q.p, q.u1, q.u2);
        const bool none = answers[qsizetype(k)] == "none";
        EXPECT_EQ(l[0] == QStringLiteral("Nicht erreichbar mit diesen Eingaben!"), none) << k;
        if (none)
            continue;
        ++found;
        // The resistor lines name the positions the brute force found.
        const QList<QByteArray> idx = answers[qsizetype(k)].split(' ');
        // Turns a brute-force index into the text the calculator prints: 0 is "nu", and i stands
        // for vals[i - 1] because the open position shifts the table by one.
        const auto name = [&](int i) {
            return i == 0 ? QStringLiteral("nu") : QString::asprintf("%4.3f kΩ", q.vals[size_t(i - 1)] / 1000.0);
        };
        if (q.mode == 0) {
            for (int r = 0; r < 3; ++r)
                EXPECT_TRUE(l[size_t(r + 1)].endsWith(name(idx[r].toInt()))) << k << " " << l[size_t(r + 1)].toStdString();
        } else {
            // In these modes a line holds a pair, such as "0.100 kΩ - 0.220 kΩ", and the first
            // resistor stands in its middle, so the name is searched for within the line. Indices
            // 0 and 2 are the first positions of the two pairs.
            EXPECT_TRUE(l[1].contains(name(idx[0].toInt()))) << k << " " << l[1].toStdString();
            EXPECT_TRUE(l[2].contains(name(idx[2].toInt()))) << k << " " << l[2].toStdString();
        }
    }
    // If every answer were "none", the loop would compare no resistor line at all.
    EXPECT_GT(found, 5) << "the cases must exercise hits, not only misses";
}

TEST(Divider, ValueFileIsBoundedAndModeIsKept)
{
    ensureApp();
    HeadlessScope scope;
    QTemporaryDir dir;
    QByteArray many;
    for (int i = 1; i <= 250; ++i)
        many += QByteArray::number(i * 10) + "\n";
    many += "\n\nnot a value\n";
    writeFile(dir.filePath(QStringLiteral("big.txt")), many);
    const auto values = resistors::readValues(dir.filePath(QStringLiteral("big.txt")));
    ASSERT_TRUE(values);
    EXPECT_EQ(values->size(), size_t(resistors::MAX_VALUES));
    // A file that cannot be read gives nullopt, unlike a readable file without usable values,
    // which gives an empty list.
    EXPECT_EQ(resistors::readValues(dir.filePath(QStringLiteral("none.txt"))), std::nullopt);

    programfolder::set(dir.path());
    writeFile(dir.filePath(QStringLiteral("widwert1.txt")), "100\n220\n470\n");
    modal::clearResponders();
    xmode = 2;
    // The responder has to be queued before run_divider and must end by leaving the dialog, since
    // the checks below run only after that call returns.
    modal::respond([](QDialog &d) {
        auto &calc = static_cast<divider &>(d);
        EXPECT_EQ(calc.inputv->text(), QStringLiteral("2,5"));
        EXPECT_TRUE(calc.sollwert->isHidden());
        // This switch is also what leaves xmode at 0 after the run, having started at 2.
        calc.setmode(0);
        calc.sollwert->setText(QStringLiteral("0,22"));
        calc.RecalcButton();
        EXPECT_EQ(calc.fr[0]->text(), QStringLiteral("Wert: 0.220 kΩ - Fehler: 0.00 %"));
        EXPECT_FALSE(calc.fr[3]->isHidden());
        calc.fname->setText(QStringLiteral("missing.txt"));
        // The changed target makes a stale result recognisable: 220 ohms against 0.16 kΩ would
        // read as an error of 37.50 %, so the old text can only remain if nothing was calculated.
        calc.sollwert->setText(QStringLiteral("0,16"));
        calc.RecalcButton(); // no value file: the lines keep what they showed
        EXPECT_EQ(calc.fr[0]->text(), QStringLiteral("Wert: 0.220 kΩ - Fehler: 0.00 %"));
        calc.ExitButton();
    });
    run_divider();
    EXPECT_EQ(xmode, 0);
    // The second run shows what outlives the dialog: the mode does, through xmode, while the
    // target typed before is gone and the result lines are hidden again.
    modal::respond([](QDialog &d) {
        auto &calc = static_cast<divider &>(d);
        EXPECT_EQ(calc.mode->checkedId(), 0) << "the mode is kept";
        EXPECT_EQ(calc.sollwert->text(), QStringLiteral("200")) << "the fields start from their defaults";
        EXPECT_TRUE(calc.fr[0]->isHidden());
        calc.ExitButton();
    });
    run_divider();
    // A responder still pending would mean a dialog never opened and its checks never ran.
    EXPECT_EQ(modal::pendingResponders(), 0);
    EXPECT_EQ(modal::unansweredDialogs(), 0);
}

// Each line of the value file is read as a decimal integer from its start: blanks and one sign, then the
// digits up to the first other character, within the line's first 61 characters. A line that gives no
// resistance the table can hold (no digits, 0, negative, the open position's value or beyond) adds none,
// and the rest of a long line is never a line of its own.
TEST(Divider, ValueLinesAreReadFromTheirLeadingNumber)
{
    QTemporaryDir dir;
    // These blanks fill the whole part of the line that is read, so the 330 behind them starts at
    // character 62. Taken as a line of its own, that remainder would put 330 ahead of the 100.
    const QByteArray blanks(61, ' ');
    struct Case {
        const char *what;
        QByteArray bytes;
        std::vector<uint32_t> values;
    } cases[] = {
        {"a unit after the number", "100 ohm\n", {100}},
        {"blanks, a plus sign and a note", "  +220 Ohm, metal film\n", {220}},
        {"a tab and a carriage return", "\t470\r\n", {470}},
        {"the last line without its line end", "100\n47 ohm", {100, 47}},
        {"no digits, a blank line, a sign alone", "Ohm\n\n+-5\n", {}},
        {"zero and a negative value", "0\n-100\n", {}},
        {"the largest resistance the table holds", "4294967294\n", {4294967294u}},
        {"the open position's value and beyond", "4294967295\n99999999999999999999999\n", {}},
        {"digits after the first 61 characters", blanks + "330\n100\n", {100}},
        {"a long note whose end has digits", "1000 ohm, carbon film, from the drawer in room 2, pack of 50 pieces 12\n33\n",
         {1000, 33}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("v%1.txt").arg(n++));
        writeFile(path, c.bytes);
        const auto values = resistors::readValues(path);
        // Holds for the cases with no values too: the file was readable, so the result is an empty
        // list, not nullopt.
        ASSERT_TRUE(values);
        EXPECT_EQ(*values, c.values);
    }
}

// The calculator's window on a value file whose lines carry their unit: the values are taken, and 0.22 kΩ
// in mode 0 is the single 220-ohm resistor (not "not reachable").
TEST(Divider, AValueFileWithUnitsIsCalculatedInTheWindow)
{
    ensureApp();
    HeadlessScope scope;
    QTemporaryDir dir;
    programfolder::set(dir.path());
    writeFile(dir.filePath(QStringLiteral("widwert1.txt")), QStringLiteral("100 ohm\n  220 Ohm, metal film\n470 Ω\n").toUtf8());
    modal::clearResponders();
    // xmode is global and outlives the test, so its value is put back after the run.
    const int16_t keptMode = xmode;
    xmode = 0;
    Lines shown;
    modal::respond([&](QDialog &d) {
        auto &calc = static_cast<divider &>(d);
        calc.sollwert->setText(QStringLiteral("0,22"));
        // Clicking the button found by its label also covers its connection to the calculation,
        // which a direct call of RecalcButton would bypass.
        for (QPushButton *b : calc.findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Berechnen"))
                b->click();
        // The lines are copied out while the dialog is open, and a hidden one becomes an empty
        // string, so text in a label that is not visible cannot satisfy the checks.
        for (int i = 0; i < 4; ++i)
            shown[size_t(i)] = calc.fr[size_t(i)]->isHidden() ? QString() : calc.fr[size_t(i)]->text();
        calc.ExitButton();
    });
    run_divider();
    xmode = keptMode;
    EXPECT_EQ(modal::pendingResponders(), 0);
    EXPECT_EQ(shown[0], QStringLiteral("Wert: 0.220 kΩ - Fehler: 0.00 %"));
    EXPECT_EQ(shown[1], QStringLiteral("R1: nu"));
    EXPECT_EQ(shown[2], QStringLiteral("R2: nu"));
    EXPECT_EQ(shown[3], QStringLiteral("R3: 0.220 kΩ"));
}
