// The analysis of variance: balanced designs against statsmodels and scipy, unequal cells against the
// unweighted-means sums computed independently, the printed table, the result array and the errors.
#include "analysis_fixture.h"
#include "python_oracle.h"

#include "analysis/anova.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <random>

namespace {

// Runs array_anova and DoAnova on small designs and compares the outcome with Python oracles or
// worked values. design() fills the factor arrays from 1 up and the values in array 10, and keeps
// copies in factors and values for the oracle. A test then names result array 11 and reads it
// back, or passes 0 and searches headless.printed. The result lies column by column (SS, df, MS,
// F, p, partial eta squared), one row per effect and the error row last, so column c of row m is
// at c * rows + m.
class Anova : public AnalysisFixture {
protected:
    // The base set-up comes first because it releases the script arrays and resets the engine. The
    // printed text is cleared last, so that a test which expects no output, or an exact beginning,
    // sees just what its own calls print.
    void SetUp() override
    {
        AnalysisFixture::SetUp();
        ex = std::make_unique<TCL_EXECUTE>(); // the print window's owner
        headless.printed.clear();
    }
    // A balanced (or, with `extra`, unbalanced) random design of the given level counts, `per` values per
    // cell, into arrays 1.. (factors) and 10 (values).
    void design(const std::vector<int> &levels, int per, unsigned seed, int extra = 0)
    {
        // The seed fixes the generator's sequence, but the standard leaves the normal
        // distribution's algorithm to the library, so the noise may differ between platforms. The
        // tests allow for that: they hand the same values to the oracle instead of storing
        // expected numbers.
        std::mt19937 gen(seed);
        std::normal_distribution<double> noise(0, 2);
        // One column per factor, with one level code per value; f[k] and y grow together, so their
        // lengths stay equal.
        std::vector<std::vector<double>> f(levels.size());
        std::vector<double> y;
        int cells = 1;
        for (int l : levels)
            cells *= l;
        for (int c = 0; c < cells; ++c) {
            // With extra, cells 0, 3, 6 and so on get more values. Levels {2, 3}, per 3 and extra
            // 2 give cell sizes 5, 3, 3, 5, 3, 3, which is 22 values.
            const int n = per + (c % 3 == 0 ? extra : 0);
            for (int r = 0; r < n; ++r) {
                int rest = c;
                double mean = 50;
                // Splits the cell number into levels, the last factor changing fastest. For levels
                // {2, 3}, cell 4 gives 4 % 3 = 1 for the second factor, then 4 / 3 = 1 and level 1
                // for the first; the mean is 50 + 1.4 + 0.7 = 52.1. The decrement sits in the
                // condition because k is unsigned and could not go below 0 to end the loop.
                for (size_t k = levels.size(); k-- > 0;) {
                    const int level = rest % levels[k];
                    rest /= levels[k];
                    f[k].push_back(level * 10 + 1); // level codes 1, 11, 21, ...
                    mean += (k + 1) * level * 0.7;
                }
                y.push_back(mean + noise(gen));
            }
        }
        for (size_t k = 0; k < f.size(); ++k) {
            set_array(int(k) + 1, f[k]);
            // Appends, whereas values is replaced below: a test that calls design() more than once
            // has to clear factors first.
            factors.push_back(f[k]);
        }
        set_array(10, y);
        values = y;
    }
    // Copies of the factor arrays in array order, factors[0] being script array 1.
    std::vector<std::vector<double>> factors;
    std::vector<double> values;
};

// In a balanced design the effects are orthogonal, so the sequential sums of squares (typ=1) do
// not depend on the order of the terms and can serve as the reference for one, two and three
// factors.
TEST_F(Anova, BalancedDesignsAgreeWithStatsmodels)
{
    struct Case {
        std::vector<int> levels;
        int per;
    };
    // The designs hold 15, 24 and 36 values.
    for (const Case &k : {Case{{3}, 5}, Case{{2, 3}, 4}, Case{{2, 3, 2}, 3}}) {
        factors.clear();
        design(k.levels, k.per, 17);
        const int nf = int(k.levels.size());
        // The result array goes in with as many elements as there are values and comes back with 6
        // * rows; for the first design that is 15 before and 12 after.
        set_array(11, std::vector<double>(values.size(), 0.0));
        ASSERT_EQ(Statistics::array_anova(1, nf > 1 ? 2 : 0, nf > 2 ? 3 : 0, 10, 0, 11), 0);
        OracleInput in;
        in.add(values);
        for (const auto &f : factors)
            in.add(f);
        // The reference is laid end to end: SS and df for all rows, then F and p for the effects
        // alone, since the residual row has neither.
        const std::vector<double> ref = python_oracle(
            "import pandas as pd, statsmodels.api as sm\n"
            "from statsmodels.formula.api import ols\n"
            "names = 'abc'[:len(inp) - 1]\n"
            "d = pd.DataFrame({'y': inp[0], **{n: inp[i + 1] for i, n in enumerate(names)}})\n"
            "t = sm.stats.anova_lm(ols('y ~ ' + '*'.join('C(%s)' % n for n in names), d).fit(), typ=1)\n"
            "e = len(t) - 1\n"
            "out(np.concatenate([t['sum_sq'], t['df'], t['F'][:e], t['PR(>F)'][:e]]))\n",
            in);
        // Each non-empty subset of the factors is an effect: 1, 3 or 7 of them for one, two or
        // three factors. With two factors there are 4 rows, so the reference has 2 * 4 + 2 * 3 =
        // 14 numbers.
        const size_t effects = (size_t(1) << nf) - 1, rows = effects + 1;
        ASSERT_EQ(ref.size(), 2 * rows + 2 * effects);
        const std::vector<double> r = array(11);
        ASSERT_EQ(r.size(), 6 * rows);
        for (size_t m = 0; m < rows; ++m) {
            // The tolerance grows with the reference but keeps an absolute floor, so a sum of
            // squares close to 0 can still pass. Degrees of freedom are whole numbers and are
            // compared exactly.
            EXPECT_NEAR(r[m], ref[m], 1e-9 * (1 + ref[m])) << nf << " SS row " << m;
            EXPECT_EQ(r[rows + m], ref[rows + m]) << nf << " df row " << m;
        }
        for (size_t m = 0; m < effects; ++m) {
            EXPECT_NEAR(r[3 * rows + m], ref[2 * rows + m], 1e-8 * (1 + ref[2 * rows + m])) << nf << " F " << m;
            EXPECT_NEAR(r[4 * rows + m], ref[2 * rows + effects + m], 1e-10) << nf << " p " << m;
            // r[effects] is the SS of the error row, so this is SS effect / (SS effect + SS
            // error), computed from the routine's own sums.
            EXPECT_NEAR(r[5 * rows + m], r[m] / (r[m] + r[effects]), 1e-15) << "partial eta squared";
        }
        EXPECT_TRUE(headless.printed.isEmpty()); // with a result array nothing is printed
    }
}

TEST_F(Anova, OneFactorAgreesWithFOneway)
{
    design({4}, 6, 5);
    set_array(11, std::vector<double>(values.size(), 0.0));
    ASSERT_EQ(Statistics::array_anova(1, 0, 0, 10, 0, 11), 0);
    const std::vector<double> ref = python_oracle(
        "from scipy.stats import f_oneway\n"
        "y = np.array(inp[0]); g = np.array(inp[1])\n"
        "r = f_oneway(*[y[g == v] for v in np.unique(g)])\n"
        "out([r.statistic, r.pvalue])\n",
        OracleInput().add(values).add(factors[0]));
    ASSERT_EQ(ref.size(), 2u);
    // One factor makes two rows, the effect and the error, so F of the effect is at 3 * 2 and its
    // p at 4 * 2.
    EXPECT_NEAR(array(11)[3 * 2], ref[0], 1e-9 * ref[0]);
    EXPECT_NEAR(array(11)[4 * 2], ref[1], 1e-10);
}

TEST_F(Anova, UnequalCellsByUnweightedMeans)
{
    // For the sizes 5, 3, 3, 5, 3, 3 the harmonic mean is 6 / (2/5 + 4/3), about 3.46, against an
    // arithmetic mean of 3.67.
    design({2, 3}, 3, 23, 2); // cells 0 and 3 hold two values more
    set_array(11, std::vector<double>(values.size(), 0.0));
    ASSERT_EQ(Statistics::array_anova(1, 2, 0, 10, 0, 11), 0);
    // Unweighted means: every cell mean counts once, weighted by the harmonic mean cell size.
    const std::vector<double> ref = python_oracle(
        "y = np.array(inp[0]); a = np.array(inp[1]); b = np.array(inp[2])\n"
        "la = np.unique(a); lb = np.unique(b)\n"
        "M = np.array([[y[(a == i) & (b == j)].mean() for j in lb] for i in la])\n"
        "n = np.array([[((a == i) & (b == j)).sum() for j in lb] for i in la])\n"
        "nh = M.size / (1.0 / n).sum(); g = M.mean()\n"
        "ssa = nh * len(lb) * ((M.mean(axis=1) - g) ** 2).sum()\n"
        "ssb = nh * len(la) * ((M.mean(axis=0) - g) ** 2).sum()\n"
        "ssab = nh * ((M - g) ** 2).sum() - ssa - ssb\n"
        "ssw = sum(((y[(a == i) & (b == j)] - M[x, z]) ** 2).sum() for x, i in enumerate(la) for z, j in enumerate(lb))\n"
        "out([ssa, ssb, ssab, ssw])\n",
        OracleInput().add(values).add(factors[0]).add(factors[1]));
    ASSERT_EQ(ref.size(), 4u);
    const std::vector<double> r = array(11);
    // The four rows are A, B, A x B and the error, in the order in which the oracle puts out its
    // sums.
    for (size_t m = 0; m < 4; ++m)
        EXPECT_NEAR(r[m], ref[m], 1e-9 * (1 + ref[m])) << m;
    // Column 1, row 3 of four rows: 22 values less 6 cell means leave 16.
    EXPECT_EQ(r[4 + 3], double(values.size() - 6)); // df within

    // Printed: the note, and no Total row.
    ASSERT_EQ(Statistics::array_anova(1, 2, 0, 10, 0, 0), 0);
    EXPECT_TRUE(headless.printed.contains(QStringLiteral("Computing sums...\nUnequal sample sizes; using harmonic means\n")));
    EXPECT_FALSE(headless.printed.contains(QStringLiteral("Total")));
}

// Guards the numerical method: with 1e7 added, the raw squares of the 24 values sum to about
// 2.4e15, where neighbouring doubles are 0.5 apart. Sums of squares taken as a difference of such
// totals would miss the tolerance.
TEST_F(Anova, AnAddedConstantChangesNothing)
{
    design({3, 2}, 4, 31);
    set_array(11, std::vector<double>(values.size(), 0.0));
    ASSERT_EQ(Statistics::array_anova(1, 2, 0, 10, 0, 11), 0);
    const std::vector<double> plain = array(11);
    for (double &v : values)
        v += 1e7;
    set_array(10, values);
    // Zeroed again, so that results left from the first run cannot pass for those of the second.
    set_array(11, std::vector<double>(values.size(), 0.0));
    ASSERT_EQ(Statistics::array_anova(1, 2, 0, 10, 0, 11), 0);
    const std::vector<double> shifted = array(11);
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_NEAR(shifted[i], plain[i], 1e-6 * (1 + std::fabs(plain[i]))) << i;
}

TEST_F(Anova, ResultArrayLayoutAndNames)
{
    design({2, 2}, 2, 3);
    // Names are read from entry 20 on, and the row names are expected from entry 23 on, three
    // places further. Script entry n is dtext[n - 1], so entry 23 is dtext[22].
    for (int i = 20; i <= 22; ++i)
        dtext[i - 1].text = QStringLiteral("F%1").arg(i);
    // Marks an entry that is about to be renamed: its text has to change and its weight has to
    // stay.
    dtext[22].weight = 0.25;
    set_array(11, std::vector<double>(values.size(), 0.0));
    ASSERT_EQ(Statistics::array_anova(1, 2, 0, 10, 20, 11), 0);
    EXPECT_EQ(dtext[22].text, QStringLiteral("F20"));
    EXPECT_EQ(dtext[23].text, QStringLiteral("F21"));
    EXPECT_EQ(dtext[24].text, QStringLiteral("F20 x F21"));
    EXPECT_EQ(dtext[25].text, QStringLiteral("S/F20 x F21"));
    EXPECT_EQ(dtext[22].weight, 0.25);
    const std::vector<double> r = array(11);
    ASSERT_EQ(r.size(), 24u); // six columns of four rows
    EXPECT_EQ(r[4 + 3], 4);   // df within: 8 values in 4 cells
    // The error row has no F, p or partial eta squared; its places in those columns hold 0.
    EXPECT_EQ(r[3 * 4 + 3], 0);
    EXPECT_EQ(r[4 * 4 + 3], 0);
    EXPECT_EQ(r[5 * 4 + 3], 0);
}

TEST_F(Anova, PrintedTableOfThreeFactors)
{
    design({2, 2, 2}, 2, 8);
    ASSERT_EQ(Statistics::array_anova(1, 2, 3, 10, 0, 0), 0);
    // Rows in the effect order: A, B, C, A X B, A X C, B X C, A X B X C.
    EXPECT_EQ(headless.printed.count(QStringLiteral("\nA X B X C  ")), 1);
    // The newline ties the search to the start of a row and the two blanks end the name; without
    // them "A X B" would also be found in "A X B X C".
    EXPECT_LT(headless.printed.indexOf(QStringLiteral("\nC  ")), headless.printed.indexOf(QStringLiteral("\nA X B  ")));
    EXPECT_LT(headless.printed.indexOf(QStringLiteral("\nA X C  ")), headless.printed.indexOf(QStringLiteral("\nB X C  ")));
    EXPECT_TRUE(headless.printed.contains(QStringLiteral("\nS/A X B X C            ")));
    // Equal cells bring the Total row, which the table for unequal cells leaves out.
    EXPECT_TRUE(headless.printed.contains(QStringLiteral("\nTotal  ")));
    // Bars are 84 characters longer than the widest name ("S/A X B X C").
    EXPECT_TRUE(headless.printed.contains(QString(11 + 84, QLatin1Char('=')) + QLatin1Char('\n')));
}

TEST_F(Anova, CellsOfOneValueHaveNoFOrP)
{
    // Three groups of one value: the mean is 5 and the SS between is 1 + 16 + 9 = 26 with 2
    // degrees of freedom, but 3 values less 3 cells leave 0 for the error, so its mean square
    // would be 0 / 0.
    set_array(1, {1, 2, 3});
    set_array(10, {4, 9, 2});
    set_array(11, {0, 0, 0});
    ASSERT_EQ(Statistics::array_anova(1, 0, 0, 10, 0, 11), 0);
    const std::vector<double> r = array(11);
    EXPECT_EQ(r[1 * 2 + 1], 0);            // df within
    EXPECT_TRUE(std::isnan(r[2 * 2 + 1])); // no error mean square
    EXPECT_TRUE(std::isnan(r[3 * 2]));     // no F
    EXPECT_TRUE(std::isnan(r[4 * 2]));     // no p
    ASSERT_EQ(Statistics::array_anova(1, 0, 0, 10, 0, 0), 0);
    EXPECT_TRUE(headless.printed.contains(QStringLiteral("-           -           "))) << qPrintable(headless.printed);
    EXPECT_FALSE(headless.printed.contains(QStringLiteral("nan")));
    EXPECT_FALSE(headless.printed.contains(QStringLiteral("inf")));
}

TEST_F(Anova, ArgumentErrorsAndMissingCells)
{
    // Arrays 1, 2 and 10 match in length; array 3 is one element short, so that it can stand for a
    // mismatched factor, value or result array below.
    set_array(1, {1, 1, 2, 2});
    set_array(2, {1, 2, 1, 1}); // cell (2, 2) stays empty
    set_array(3, {1, 2, 3});
    set_array(10, {5, 6, 7, 8});
    set_array(11, {0, 0, 0, 0});
    struct Case {
        int a, b, c, v, t, r;
    };
    // In turn: no first factor, a factor of another length, an unset factor array, values of
    // another length, a name index too high and one below 0, a result array of another length, and
    // array number 101.
    for (const Case &k : {Case{0, 0, 0, 10, 0, 0}, Case{1, 3, 0, 10, 0, 0}, Case{1, 0, 50, 10, 0, 0},
                          Case{1, 0, 0, 3, 0, 0}, Case{1, 0, 0, 10, 513, 0}, Case{1, 0, 0, 10, -1, 0},
                          Case{1, 0, 0, 10, 0, 3}, Case{1, 0, 0, 10, 0, 101}})
        EXPECT_EQ(Statistics::array_anova(k.a, k.b, k.c, k.v, k.t, k.r), -1) << k.b << k.c << k.v << k.t << k.r;
    // Refused arguments are reported by the return value alone, whereas the empty cell below also
    // prints a message.
    EXPECT_TRUE(headless.printed.isEmpty());
    EXPECT_EQ(Statistics::array_anova(1, 2, 0, 10, 0, 11), -1);
    EXPECT_TRUE(headless.printed.contains(QStringLiteral("Missing subjects in cell A[2] B[2] ")));
    // A failed analysis leaves the result array as it was, in size and content.
    EXPECT_EQ(array(11), (std::vector<double>{0, 0, 0, 0}));
}

class AnovaFile : public Anova {
protected:
    // Returns the path after f has gone out of scope; its destructor closes the file, so the text
    // is on disk when DoAnova opens it. EXPECT is used because ASSERT cannot stand in a function
    // that returns a value.
    QString write(const QString &name, const QByteArray &text)
    {
        const QString p = dir.path() + QLatin1Char('/') + name;
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return p;
    }
    QTemporaryDir dir;
};

TEST_F(AnovaFile, HeaderNamesAndDataLines)
{
    // Fields part at blanks and tabs, but a factor's name runs to the next tab: "Drug dose" then names
    // two factors, "Drug dose" and "dose". Long lines and paths are read whole.
    QByteArray text = "Drug dose\tScore\n";
    // Two levels by two levels by two values make the 8 samples. The 300 blanks between the second
    // factor and the score are what makes each data line long.
    for (int a = 1; a <= 2; ++a)
        for (int b = 1; b <= 2; ++b)
            for (int r = 0; r < 2; ++r)
                text += QByteArray::number(a) + "\t" + QByteArray::number(b) + QByteArray(300, ' ') +
                        QByteArray::number(a * 3 + b + r) + "\n";
    const QString path = write(QString(120, QLatin1Char('d')) + QStringLiteral(".dat"), text);
    ASSERT_EQ(Statistics::DoAnova(path, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_TRUE(headless.printed.startsWith(QStringLiteral("reading data...\n8 samples read\nscanning data...\n")));
    EXPECT_TRUE(headless.printed.contains(QStringLiteral("\nDrug dose X dose  ")));
    EXPECT_TRUE(headless.printed.contains(QStringLiteral("\nS/Drug dose X dose  ")));
}

TEST_F(AnovaFile, ErrorsReachThePrintWindow)
{
    struct Case {
        QByteArray text;
        const char *message;
    };
    const Case cases[] = {
        {"G S\n1 10\n1\n2 20\n", "Insufficient data on line 3\n"},
        {"G S\n1 10\n1 11\n2 20\n2 21\n\n", "Insufficient data on line 6\n"}, // a blank last line
        {"G H S\n1 1 10\n2 2 20\n", "Missing subjects in cell G[1] H[2] \n"},
    };
    for (const Case &k : cases) {
        headless.printed.clear();
        EXPECT_EQ(Statistics::DoAnova(write(QStringLiteral("e.dat"), k.text), 0, 0, 0, 0, 0, 0), -1);
        // The progress text comes before the error, so the message is looked for at the end.
        EXPECT_TRUE(headless.printed.endsWith(QString::fromLatin1(k.message))) << qPrintable(headless.printed);
    }
    headless.printed.clear();
    // An empty file fails without a message, unlike a missing one, for which the message is the
    // entire output.
    EXPECT_EQ(Statistics::DoAnova(write(QStringLiteral("empty.dat"), ""), 0, 0, 0, 0, 0, 0), -1);
    EXPECT_TRUE(headless.printed.isEmpty());
    const QString missing = dir.path() + QStringLiteral("/none.dat");
    EXPECT_EQ(Statistics::DoAnova(missing, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(headless.printed, QStringLiteral("Couldn't open file ") + missing + QStringLiteral(" as input\n"));
}

} // namespace
