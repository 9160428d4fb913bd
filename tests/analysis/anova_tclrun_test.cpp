// ANOVA run by tclrun as a user runs a script, on designs in which a term has no degrees of freedom: a
// factor with a single level (its effect and every interaction with it) and cells of one value each (no
// error term). Such a term has no mean square, F or p: the printed table shows "-", the result array holds
// NaN (which a script tells by a value unequal to itself), never 0, which would read as p = 0. The other
// effects keep the values of the analysis without that factor (scipy's one-way analysis as the oracle).
#include "python_oracle.h"

#include "tests/support/Tclrun.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

namespace {

using tclrun_support::Tclrun;

// Three groups of two values; a second factor with its single level 5.
const std::vector<double> group = {1, 1, 2, 2, 3, 3};
const std::vector<double> score = {10, 12, 20, 23, 31, 29};

QString list(const std::vector<double> &v)
{
    QStringList s;
    for (double x : v)
        s << QString::number(x);
    return s.join(QStringLiteral(", "));
}

// The words of every printed line that begins with the name.
QStringList row(const QString &printed, const QString &name)
{
    for (const QString &line : printed.split(QLatin1Char('\n')))
        if (line.startsWith(name + QStringLiteral("  ")))
            return line.split(QRegularExpression(QStringLiteral("\\s{2,}")), Qt::SkipEmptyParts);
    return {};
}

// The one-way analysis of the groups: F, p, SS between, SS within.
std::vector<double> one_way()
{
    return python_oracle("from scipy.stats import f_oneway\n"
                         "y = np.array(inp[0]); g = np.array(inp[1])\n"
                         "groups = [y[g == v] for v in np.unique(g)]\n"
                         "r = f_oneway(*groups)\n"
                         "ssb = sum(len(x) * (x.mean() - y.mean()) ** 2 for x in groups)\n"
                         "ssw = sum(((x - x.mean()) ** 2).sum() for x in groups)\n"
                         "out([r.statistic, r.pvalue, ssb, ssw])\n",
                         OracleInput().add(score).add(group));
}

TEST(AnovaTclrun, AFactorOfOneLevelHasNoMeanSquareFOrPInTheResultArray)
{
    const std::vector<double> ref = one_way();
    ASSERT_EQ(ref.size(), 4u);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Factors A (three groups) and B (one level): rows A, B, A x B and the error term, six columns each.
    const QString script = QStringLiteral("NFORMAT = 1.10\n"
                                          "SET ALEN a1, 6\na1 = %1\n"
                                          "SET ALEN a2, 6\na2 = 5, 5, 5, 5, 5, 5\n"
                                          "SET ALEN a3, 6\na3 = %2\n"
                                          "SET ALEN a4, 6\n"
                                          "ANOVA \"\", 1, 2, 0, 3, 0, 4\n"
                                          "FOR b1 1 24 1\n"
                                          "IF a4[b1] != a4[b1]\n"
                                          "THEN PRINT \"none \"\n"
                                          "ELSE PRINT a4[b1], \" \"\n"
                                          "ENDIF\n"
                                          "NEXT\n"
                                          "END\n")
                               .arg(list(group), list(score));
    Tclrun tclrun(dir);
    const auto r = tclrun.run(script);
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    const QStringList words = r.out.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(words.size(), 24) << qPrintable(r.out);
    const auto at = [&](int column, int term) { return words[column * 4 + term]; };
    const auto number = [&](int column, int term) { return at(column, term).toDouble(); };

    // The single-level factor and its interaction: SS and df 0, no MS, F or p; pe^2 0.
    for (int term : {1, 2}) {
        SCOPED_TRACE(term == 1 ? "B" : "A x B");
        EXPECT_EQ(number(0, term), 0.0);
        EXPECT_EQ(number(1, term), 0.0);
        EXPECT_EQ(at(2, term), QStringLiteral("none"));
        EXPECT_EQ(at(3, term), QStringLiteral("none"));
        EXPECT_EQ(at(4, term), QStringLiteral("none"));
        EXPECT_EQ(number(5, term), 0.0);
    }
    // A as the one-way analysis has it.
    EXPECT_NEAR(number(0, 0), ref[2], 1e-8);
    EXPECT_EQ(number(1, 0), 2.0);
    EXPECT_NEAR(number(2, 0), ref[2] / 2, 1e-8);
    EXPECT_NEAR(number(3, 0), ref[0], 1e-8);
    EXPECT_NEAR(number(4, 0), ref[1], 1e-9);
    EXPECT_NEAR(number(5, 0), ref[2] / (ref[2] + ref[3]), 1e-9);
    // The error term: within cells, three degrees of freedom; its F, p and pe^2 places hold 0.
    EXPECT_NEAR(number(0, 3), ref[3], 1e-8);
    EXPECT_EQ(number(1, 3), 3.0);
    EXPECT_NEAR(number(2, 3), ref[3] / 3, 1e-8);
    for (int column : {3, 4, 5})
        EXPECT_EQ(at(column, 3), QStringLiteral("0.0000000000")) << column;
}

TEST(AnovaTclrun, TermsWithoutDegreesOfFreedomPrintADash)
{
    const std::vector<double> ref = one_way();
    ASSERT_EQ(ref.size(), 4u);
    struct Case {
        const char *what;
        QByteArray data;
        // Printed rows: name, then the words after it (SS, df, MS, F, p, pe^2; the error row ends at MS).
        std::vector<std::pair<const char *, QStringList>> rows;
    };
    QByteArray twoFactors = "Drug\tBlock\tScore\n";
    for (size_t i = 0; i < group.size(); ++i)
        twoFactors += QByteArray::number(group[i]) + "\t5\t" + QByteArray::number(score[i]) + "\n";
    const QString f = QString::asprintf("%4.2f", ref[0]), p = QString::asprintf("%4.2f", ref[1]);
    const QString pe2 = QString::asprintf("%4.2f", ref[2] / (ref[2] + ref[3]));
    const Case cases[] = {
        {"a factor of one level",
         twoFactors,
         {{"Drug", {QString::asprintf("%4.2f", ref[2]), QStringLiteral("2"), QString::asprintf("%4.2f", ref[2] / 2), f, p, pe2}},
          {"Block", {QStringLiteral("0.00"), QStringLiteral("0"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("0.00")}},
          {"Drug X Block", {QStringLiteral("0.00"), QStringLiteral("0"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("0.00")}},
          {"S/Drug X Block", {QString::asprintf("%4.2f", ref[3]), QStringLiteral("3"), QString::asprintf("%4.2f", ref[3] / 3)}}}},
        // One value per cell: no error term, so no F or p for any effect, and no error mean square.
        {"cells of one value",
         "Group\tScore\n1\t4\n2\t9\n3\t2\n",
         {{"Group", {QStringLiteral("26.00"), QStringLiteral("2"), QStringLiteral("13.00"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("1.00")}},
          {"S/Group", {QStringLiteral("0.00"), QStringLiteral("0"), QStringLiteral("-")}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QFile data(dir.filePath(QStringLiteral("design.dat")));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        data.write(c.data);
        data.close();
        Tclrun tclrun(dir);
        const auto r = tclrun.run(QStringLiteral("ANOVA \"design.dat\", 0, 0, 0, 0, 0, 0\nEND\n"));
        ASSERT_EQ(r.status, 0) << qPrintable(r.err);
        EXPECT_FALSE(r.out.contains(QStringLiteral("nan"), Qt::CaseInsensitive)) << qPrintable(r.out);
        for (const auto &[name, words] : c.rows)
            EXPECT_EQ(row(r.out, QString::fromLatin1(name)), QStringList{QString::fromLatin1(name)} + words)
                << name << "\n" << qPrintable(r.out);
    }
}

} // namespace
