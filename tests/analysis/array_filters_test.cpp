// The whole-array statements: high-pass, low-pass, absolute values, histogram, moving trend and
// correlations, against scipy's lfilter, numpy's sliding windows, histogram and corrcoef.
#include "analysis_fixture.h"
#include "python_oracle.h"

#include "analysis/array_filters.h"

#include <cmath>
#include <random>

namespace {

// Runs the whole-array routines on script arrays and compares what they leave there with worked
// values or Python oracles. Arrays are passed by their 1-based numbers: a test fills them with
// set_array, calls the routine, checks its return code (0 for success, negative for a refusal) and
// reads the array back. The filters and the absolute value work in place, while the histogram,
// trend and correlation write to a destination array. CalcHist also takes its bounds from numbered
// script variables, where variable n is buffers[n - 1].
class ArrayFilters : public AnalysisFixture {
protected:
    static std::vector<double> random_values(size_t n, unsigned seed, double lo = -100, double hi = 100)
    {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> d(lo, hi);
        std::vector<double> v(n);
        for (double &x : v)
            x = d(gen);
        return v;
    }
    // ASSERT leaves just this helper, at the first bad element, and the calling test goes on. The
    // size check comes first because the loop indexes both vectors. The tolerance is relative for
    // large references and absolute near 0.
    static void expect_near(const std::vector<double> &got, const std::vector<double> &ref, double tol)
    {
        ASSERT_EQ(got.size(), ref.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], ref[i], tol * (1 + std::fabs(ref[i]))) << "element " << i;
    }
};

TEST_F(ArrayFilters, SmallWorkedCases)
{
    set_array(1, {3, -4, 5.5});
    ASSERT_EQ(DoAHP(1, 0), 0); // K = 1: everything becomes 0
    EXPECT_EQ(array(1), (std::vector<double>{0, 0, 0}));
    set_array(1, {8, 8, 8, 8, 8});
    // The sum over the window is divided by the full length 4 from the first element on, so the
    // output climbs: 8/4, 16/4, 24/4, then 32/4 = 8 once the window is full.
    ASSERT_EQ(DoALP(1, 4), 0);
    EXPECT_EQ(array(1), (std::vector<double>{2, 4, 6, 8, 8}));
    set_array(1, {-1.5, 2, -0.0});
    ASSERT_EQ(DoAABS(1), 0);
    EXPECT_EQ(array(1), (std::vector<double>{1.5, 2, 0}));
}

TEST_F(ArrayFilters, RefusalsChangeNothing)
{
    set_array(1, {1, 2, 3});
    struct Case {
        const char *what;
        int32_t got, code;
    };
    // The calls run while this table is being built, before the loop checks their codes. -1 stands
    // for a bad array number, -2 for an empty array and -3 for a shift or length out of range.
    const Case cases[] = {
        {"AHP 0", DoAHP(0, 1), -1},       {"AHP 101", DoAHP(101, 1), -1}, {"AHP empty", DoAHP(2, 1), -2},
        {"AHP -1", DoAHP(1, -1), -3},     {"AHP 31", DoAHP(1, 31), -3},   {"ALP empty", DoALP(2, 4), -2},
        {"ALP 1", DoALP(1, 1), -3},       {"ALP 2049", DoALP(1, 2049), -3}, {"AABS 0", DoAABS(0), -1},
        {"AABS empty", DoAABS(3), -2},
    };
    for (const Case &k : cases)
        EXPECT_EQ(k.got, k.code) << k.what;
    // Checked after the refusals, several of which were given array 1 itself.
    EXPECT_EQ(array(1), (std::vector<double>{1, 2, 3}));
}

TEST_F(ArrayFilters, HighAndLowPassAgainstTheirReferences)
{
    const std::vector<double> x = random_values(3000, 1);
    // The shift gives K = 2 to its power, here 2, 16 and 1024. The reference keeps a sum a = x + a
    // * (K - 1) / K and puts out x - a / K; with shift 0 that is x - x = 0, as in the worked case
    // above.
    for (int shift : {1, 4, 10}) {
        set_array(1, x);
        ASSERT_EQ(DoAHP(1, shift), 0);
        const std::vector<double> ref = python_oracle(
            "from scipy.signal import lfilter\n"
            "x = np.array(inp[0]); k = 2.0 ** inp[1]\n"
            "a = lfilter([1.0], [1.0, -(k - 1) / k], x)\n"
            "out(x - a / k)\n",
            OracleInput().add(x).add(shift));
        expect_near(array(1), ref, 1e-9);
    }
    // The reference keeps the first len(x) sums of the convolution, so each output uses the
    // current and earlier values. With 3000 values even the window of 2048 fills.
    for (int len : {2, 7, 2048}) {
        set_array(1, x);
        ASSERT_EQ(DoALP(1, len), 0);
        const std::vector<double> ref = python_oracle(
            "x = np.array(inp[0]); n = int(inp[1])\n"
            "out(np.convolve(x, np.ones(n))[:len(x)] / n)\n",
            OracleInput().add(x).add(len));
        expect_near(array(1), ref, 1e-9);
    }
}

TEST_F(ArrayFilters, HistogramBinsAndBounds)
{
    // Bounds 0 and 10, 5 bins.
    set_array(1, {-1, 0, 2, 9.99, 10, 11});
    // The number of bins is the size of the destination. The 7s show that old counts are replaced
    // and not added to.
    set_array(2, std::vector<double>(5, 7.0));
    buffers[0] = 0;
    buffers[1] = 10;
    ASSERT_EQ(CalcHist(1, 2, 1, 2), 0);
    // Bins are 2 wide: -1 is counted in the first bin with 0, 2 opens the second, and 9.99, 10 and
    // 11 fall in the last.
    EXPECT_EQ(array(2), (std::vector<double>{2, 1, 0, 0, 3}));

    // The upper variable at 0: bounds from the source, written back; extremes in the end bins.
    set_array(1, {-2e6, 5, 3e6, 7});
    buffers[1] = 0;
    ASSERT_EQ(CalcHist(1, 2, 1, 2), 0);
    EXPECT_EQ(buffers[0], -2e6);
    EXPECT_EQ(buffers[1], 3e6);
    // The range of 5e6 makes bins of 1e6: 5 and 7 lie just over 2e6 above the lower bound, in the
    // third bin, and the maximum goes into the last one.
    EXPECT_EQ(array(2), (std::vector<double>{1, 0, 2, 0, 1}));

    // Equal bounds and NaN values: no division by a zero range, no bin outside the array.
    set_array(1, {4, 4, std::nan(""), 3, 5});
    buffers[0] = buffers[1] = 4;
    ASSERT_EQ(CalcHist(1, 2, 1, 2), 0);
    // The counts add up to 4 for five values, as NaN is left out. 3 lies below the bounds and goes
    // to the first bin; both 4s and the 5 go to the last.
    EXPECT_EQ(array(2), (std::vector<double>{1, 0, 0, 0, 3}));

    struct Case {
        int s, d, lo, hi;
    };
    // In turn: source number 0, an empty destination, variable number 0 and variable number 1001.
    for (const Case &k : {Case{0, 2, 1, 2}, Case{1, 3, 1, 2}, Case{1, 2, 0, 2}, Case{1, 2, 1, 1001}})
        EXPECT_EQ(CalcHist(k.s, k.d, k.lo, k.hi), -1);
}

TEST_F(ArrayFilters, HistogramAgainstNumpy)
{
    const std::vector<double> x = random_values(5000, 2, -50, 150);
    set_array(1, x);
    set_array(2, std::vector<double>(17, 0.0));
    buffers[9] = 0;
    buffers[10] = 100;
    ASSERT_EQ(CalcHist(1, 2, 10, 11), 0);
    // np.histogram drops values outside its range, so they are clipped to the bounds first; that
    // puts them in the end bins, where CalcHist counts them.
    const std::vector<double> ref =
        python_oracle("x = np.array(inp[0])\n"
                      "h, _ = np.histogram(np.clip(x, 0, 100), bins=17, range=(0, 100))\n"
                      "out(h)\n",
                      OracleInput().add(x));
    EXPECT_EQ(array(2), ref);
}

TEST_F(ArrayFilters, MovingTrendAndCorrelationAgainstCorrcoef)
{
    const std::vector<double> a = random_values(400, 3), b = random_values(400, 4);
    const int len = 25;
    set_array(1, a);
    set_array(2, b);
    ASSERT_EQ(DoAMT(1, 3, len), 0);
    ASSERT_EQ(DoAMC(1, 2, 4, len), 0);
    // Element i + n holds 100 times the correlation over the n values before it, itself not
    // included, so the first 25 places stay 0. The factor 10 in y has no effect, as a correlation
    // does not depend on scale.
    const std::vector<double> ref = python_oracle(
        "a = np.array(inp[0]); b = np.array(inp[1]); n = int(inp[2])\n"
        "t = np.zeros(len(a)); c = np.zeros(len(a))\n"
        "y = 10.0 * np.arange(1, n + 1)\n"
        "for i in range(len(a) - n):\n"
        "    t[i + n] = 100 * np.corrcoef(a[i:i + n], y)[0, 1]\n"
        "    c[i + n] = 100 * np.corrcoef(a[i:i + n], b[i:i + n])[0, 1]\n"
        "out([t, c])\n",
        OracleInput().add(a).add(b).add(len));
    ASSERT_EQ(ref.size(), 800u);
    expect_near(array(3), std::vector<double>(ref.begin(), ref.begin() + 400), 1e-9);
    expect_near(array(4), std::vector<double>(ref.begin() + 400, ref.end()), 1e-9);
}

TEST_F(ArrayFilters, WholeArrayStatistics)
{
    const std::vector<double> a = random_values(50, 5);
    std::vector<double> b(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        b[i] = 2 * a[i];
    set_array(1, a);
    set_array(2, b);
    // A length equal to the array's size gives 8 summary numbers in place of a moving correlation:
    // the correlation, two means, two standard deviations (n - 1), the two trends against the
    // index, and a 0.
    ASSERT_EQ(DoAMC(1, 2, 3, 50), 0);
    const std::vector<double> s = array(3);
    ASSERT_EQ(s.size(), 8u);
    EXPECT_NEAR(s[0], 100, 1e-9);
    EXPECT_NEAR(s[4], 2 * s[3], 1e-9);
    const std::vector<double> ref = python_oracle(
        "x = np.array(inp[0]); y = np.array(inp[1]); t = np.arange(1, len(x) + 1)\n"
        "out([x.mean(), y.mean(), x.std(ddof=1), y.std(ddof=1), 100 * np.corrcoef(x, t)[0, 1], "
        "100 * np.corrcoef(y, t)[0, 1]])\n",
        OracleInput().add(a).add(b));
    ASSERT_EQ(ref.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(s[i + 1], ref[i], 1e-9 * (1 + std::fabs(ref[i]))) << i;
    EXPECT_EQ(s[7], 0);
}

TEST_F(ArrayFilters, TrendEdgesAndAliasing)
{
    std::vector<double> up(30);
    for (size_t i = 0; i < up.size(); ++i)
        up[i] = double(i * i);
    set_array(1, up);
    // The destination may be the source: the windows read the old values.
    ASSERT_EQ(DoAMT(1, 1, 5), 0);
    const std::vector<double> t = array(1);
    ASSERT_EQ(t.size(), 30u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(t[i], 0);
    // The first window holds 0, 1, 4, 9, 16, whose correlation with 1 to 5 is 40 / sqrt(10 * 174),
    // about 0.959, or 95.9. Later windows are closer to a straight line and come out higher.
    for (size_t i = 5; i < 30; ++i)
        EXPECT_GT(t[i], 95) << i;
    // A constant window has no trend; a window longer than the array fills nothing; below 1 is refused.
    set_array(2, std::vector<double>(10, 3.0));
    ASSERT_EQ(DoAMT(2, 3, 4), 0);
    EXPECT_EQ(array(3), std::vector<double>(10, 0.0));
    ASSERT_EQ(DoAMT(2, 3, 40), 0);
    EXPECT_EQ(array(3), std::vector<double>(10, 0.0));
    EXPECT_EQ(DoAMT(2, 3, 0), -1);
    EXPECT_EQ(DoAMT(2, 3, -5), -1);
    // Array 50 was not filled, and 101 is refused as a destination number.
    EXPECT_EQ(DoAMT(50, 3, 4), -1);
    EXPECT_EQ(DoAMT(2, 101, 4), -1);
    set_array(4, {1, 2});
    EXPECT_EQ(DoAMC(2, 4, 3, 2), -1); // unequal sizes
    // A constant series has (nearly) no spread, never the root of a negative residue.
    for (double c : {0.1, 0.3, 1.1, 3.3, 1e6 + 0.7}) {
        set_array(5, std::vector<double>(7, c));
        // The length 7 equals the array's size, so element 3 of the result is the standard
        // deviation of the first series. Rounding can leave a tiny residue in the variance, hence
        // a tolerance scaled by c.
        ASSERT_EQ(DoAMC(5, 5, 6, 7), 0);
        EXPECT_FALSE(std::isnan(array(6)[3])) << c;
        EXPECT_NEAR(array(6)[3], 0, 1e-6 * c) << c;
    }
}

} // namespace
