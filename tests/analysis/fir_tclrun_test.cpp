// CFIR run by tclrun as a user runs a script, on designs the windowed-sinc formula gives although they are
// unusual: a band centred at 0 Hz, and a corner or a centre above half the sampling rate. Each design must
// land in its array (never leave the array as it was without a word) with the coefficients of the formula,
// computed here independently with numpy.
#include "python_oracle.h"

#include "tests/support/Tclrun.h"

#include <QTemporaryDir>

namespace {

using tclrun_support::Tclrun;

struct Design {
    char type;
    double rate, freq, width;
    int taps;
};

// The formula: taps at the integers i from (1 - n)/2 to (n - 1)/2 (truncated, so an even count leaves its
// last coefficient 0), a Hann window reaching 0 at the ends, the sinc at the corner (half the bandwidth
// for a band), normalised to gain 1 at the centre, shifted to the centre by a cosine, inverted for a
// high-pass or band-stop, and scaled so that the absolute coefficients sum to 32767 behind the 32767.
std::vector<double> formula(const Design &d)
{
    return python_oracle("t, fs, f, w, n = inp\n"
                         "n = int(n); band = t in (2, 3)\n"
                         "fg = w / 2 if band else f\n"
                         "fm = f if band else 0.0\n"
                         "i = np.arange(int((1 - n) / 2), int((n - 1) / 2) + 1)\n"
                         "x = 2 * np.pi * i\n"
                         "a = fg * x / fs\n"
                         "sinc = np.ones(len(i))\n"
                         "sinc[i != 0] = np.sin(a[i != 0]) / a[i != 0]\n"
                         "win = 0.5 + 0.5 * np.cos(x / (n - 1))\n"
                         "carrier = np.cos(fm * x / fs)\n"
                         "c = win * sinc / np.sum(win * sinc * carrier ** 2)\n"
                         "if band: c = c * carrier\n"
                         "if t in (1, 3): c = (i == 0) - c\n"
                         "h = np.zeros(n); h[:len(c)] = c\n"
                         "out(np.concatenate([[32767.0], h * 32767 / np.abs(h).sum()]))\n",
                         OracleInput()
                             .add(d.type == 'L' ? 0 : d.type == 'H' ? 1 : d.type == 'B' ? 2 : 3)
                             .add(d.rate)
                             .add(d.freq)
                             .add(d.width)
                             .add(d.taps));
}

} // namespace

TEST(FirTclrun, BandsAtZeroHertzAndCornersAboveHalfTheRateAreDesigned)
{
    const Design designs[] = {
        {'B', 1000, 0, 100, 7},   // a band centred at 0 Hz
        {'N', 1000, 0, 100, 8},   // its stop band, an even count
        {'L', 1000, 600, 0, 11},  // a corner above half the rate
        {'H', 1000, 700, 0, 10},
        {'B', 1000, 600, 100, 9}, // a centre above half the rate
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each design into an array that holds three other values first: a design left out shows them.
    QString script = QStringLiteral("NFORMAT = 1.10\n");
    int array = 1;
    for (const Design &d : designs) {
        script += QStringLiteral("SET ALEN a%1, 3\na%1 = 1, 2, 3\nCFIR \"%2\", %3, %4, %5, %6, %1\n")
                      .arg(array)
                      .arg(QChar::fromLatin1(d.type))
                      .arg(d.rate)
                      .arg(d.freq)
                      .arg(d.width)
                      .arg(d.taps);
        // Script indices count from 1: the divisor, then the coefficients.
        script += QStringLiteral("FOR b1 1 %1 1\nPRINT a%2[b1], \" \"\nNEXT\nPRINT \"\\n\"\n").arg(d.taps + 1).arg(array);
        ++array;
    }
    script += QStringLiteral("END\n");
    Tclrun tclrun(dir);
    const auto r = tclrun.run(script);
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), int(std::size(designs))) << qPrintable(r.out);
    for (size_t k = 0; k < std::size(designs); ++k) {
        const Design &d = designs[k];
        SCOPED_TRACE(std::string(1, d.type) + " at " + std::to_string(d.freq) + " Hz, " + std::to_string(d.taps) + " taps");
        const std::vector<double> ref = formula(d);
        const QStringList words = lines[qsizetype(k)].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_EQ(words.size(), qsizetype(ref.size())) << qPrintable(lines[qsizetype(k)]);
        for (size_t i = 0; i < ref.size(); ++i)
            EXPECT_NEAR(words[qsizetype(i)].toDouble(), ref[i], 1e-6) << "element " << i;
    }
}
