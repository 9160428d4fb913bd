// The safe formatter against an independent printf: Python's "%" operator, which follows the C rules for
// the conversions a script may use. Random formats of every accepted shape must give the same text.
#include "engine/convert.h"
#include "engine/safe_format.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The value stays a double even in an integer row. Whole numbers up to 100000 in size fit a double
// exactly, so turning v back into an integer on either side loses nothing.
struct Row {
    QString fmt;
    double v;
    bool integer;
};

QString random_spec(std::mt19937 &rng, bool integer)
{
    // The "#" flag appears only in this list, because C leaves it undefined for d and i.
    static const char *const flags_d[] = {"", "-", "+", " ", "0", "#", "-+", "+0", " 0", "#0"};
    static const char *const flags_i[] = {"", "-", "+", " ", "0", "-+", "+0", " 0"};
    static const char doubles[] = "fFeEgG";
    static const char ints[] = "di";
    std::uniform_int_distribution<int> coin(0, 1), width(0, 40), precision(0, 20);
    QString flags = QLatin1String(integer ? flags_i[rng() % std::size(flags_i)] : flags_d[rng() % std::size(flags_d)]);
    const bool with_precision = coin(rng);
    // C ignores "0" for an integer with a precision; the oracle does not, so that pair is left out.
    if (integer && with_precision)
        flags.remove(u'0');
    QString spec = QLatin1Char('%') + flags;
    // A drawn width of 0 gives "%0f", which printf reads as the 0 flag without a width, so nothing
    // is padded.
    if (coin(rng))
        spec += QString::number(width(rng));
    if (with_precision)
        spec += QLatin1Char('.') + QString::number(precision(rng));
    spec += QLatin1Char(integer ? ints[rng() % 2] : doubles[rng() % 6]);
    return spec;
}

TEST(SafeFormatOracle, AgreesWithAnIndependentPrintf)
{
    std::mt19937 rng(1214);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    std::uniform_int_distribution<int> exponent(-12, 12), ival(-100000, 100000);
    std::vector<Row> rows;
    // The moduli 4, 3 and 5 share no factor, so every mix of kind, leading text and tail turns up
    // within 60 rows: row 0 is an integer with both, row 20 an integer with only the tail.
    for (int i = 0; i < 400; ++i) {
        const bool integer = i % 4 == 0;
        const QString text = i % 3 == 0 ? QStringLiteral("v=") : QString();
        const QString tail = i % 5 == 0 ? QStringLiteral(" ms %%") : QString();
        const double v = integer ? double(ival(rng)) : mantissa(rng) * std::pow(10.0, exponent(rng));
        rows.push_back({text + random_spec(rng, integer) + tail, v, integer});
    }

    QByteArray input;
    // Seventeen significant digits bring a double back exactly, so both sides format the same
    // value. Tab and newline separate the fields and rows, so no format may contain either.
    for (const Row &r : rows)
        input += r.fmt.toUtf8() + '\t' + QByteArray::number(r.v, 'g', 17) + '\t' + (r.integer ? "i" : "d") + '\n';
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys\n"
                             "for line in sys.stdin.read().splitlines():\n"
                             "    f, v, k = line.split('\\t')\n"
                             "    x = int(float(v)) if k == 'i' else float(v)\n"
                             "    print(f % x)\n")});
    ASSERT_TRUE(py.waitForStarted());
    py.write(input);
    // The Python side reads its input to the end before it prints, so without this close it would
    // wait until the timeout below.
    py.closeWriteChannel();
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    const QStringList expect = QString::fromUtf8(py.readAllStandardOutput()).split(u'\n');
    // Each printed line ends in a newline, so the split leaves an empty last piece: 400 rows give
    // 401 pieces.
    ASSERT_GE(expect.size(), qsizetype(rows.size()));

    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        const QString got = r.integer ? safe_format_int(r.fmt, trunc32(r.v)) : safe_format_double(r.fmt, r.v);
        EXPECT_EQ(got, expect[qsizetype(i)]) << qPrintable(r.fmt) << " " << r.v;
    }
}

} // namespace
