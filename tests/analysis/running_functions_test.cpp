// The running functions of FUNC: the small worked cases, the slot checks, and long streams against numpy's
// sliding windows.
#include "analysis_fixture.h"
#include "python_oracle.h"

#include <cmath>
#include <random>

namespace {

class RunningFunctions : public AnalysisFixture {
protected:
    std::vector<double> feed(int type, int slot, const std::vector<double> &xs, double par)
    {
        std::vector<double> out;
        for (double x : xs)
            out.push_back(DoFunc(type, slot, x, par));
        return out;
    }
};

TEST_F(RunningFunctions, SmallWorkedCases)
{
    EXPECT_EQ(DoFunc(256, 1, 0, 4), 0);
    EXPECT_EQ(feed(0, 1, {4, 4, 4, 4}, 0), (std::vector<double>{1, 2, 3, 4}));
    DoFunc(256, 1, 5, 3);
    EXPECT_EQ(DoFunc(0, 1, 5, 1), 0); // three equal values have no spread
    DoFunc(257, 2, 0, 0);
    EXPECT_EQ(feed(1, 2, {3, -8, 100}, 0), (std::vector<double>{0, 0, 0})); // fac = 1
    DoFunc(258, 3, 0, 10);
    EXPECT_EQ(feed(2, 3, {1, 7, 3}, 2), (std::vector<double>{1, 7, 7}));
    DoFunc(259, 4, 0, 3);
    EXPECT_EQ(feed(3, 4, {9, 1, 5}, 0), (std::vector<double>{0, 1, 5}));
}

TEST_F(RunningFunctions, SlotsAndFunctionNumbers)
{
    for (double slot : {0.0, 5.0, -1.0, 1e10, std::nan("")})
        for (int type : {0, 1, 2, 3, 256, 257, 258, 259})
            EXPECT_EQ(DoFunc(type, slot, 3, 2), 0) << slot << " " << type;
    DoFunc(256, 1.9, 2, 3); // slot 1
    EXPECT_EQ(DoFunc(0, 1, 2, 0), 2);
    EXPECT_EQ(DoFunc(4, 1, 2, 0), 0);       // no such function
    EXPECT_EQ(DoFunc(0x10000, 1, 2, 0), 2); // higher bits are ignored
}

TEST_F(RunningFunctions, WindowsThatGiveNoOutput)
{
    // Windows below 1 value: no division by zero, nothing read outside the buffer.
    for (int type : {256, 258, 259}) {
        DoFunc(type, 1, 3, 0);
        EXPECT_EQ(DoFunc(type - 256, 1, 3, 0), 0) << type;
        DoFunc(type, 1, 3, -20);
        EXPECT_EQ(DoFunc(type - 256, 1, 3, 0), 0) << type;
    }
    // Over-long windows are capped: 1024 for the mean, 512 for the median.
    DoFunc(256, 2, 1, 5000);
    EXPECT_EQ(movavs[1].taps, 1024);
    DoFunc(259, 2, 1, 5000);
    EXPECT_EQ(movavs[1].taps, 512);
    // The maximum of windows below the old start mark, and of no values at all.
    DoFunc(258, 3, -5e9, 4);
    EXPECT_EQ(DoFunc(2, 3, -6e9, 0), -5e9);
    EXPECT_EQ(DoFunc(2, 3, -6e9, -1), -999999999);
}

TEST_F(RunningFunctions, LongStreamsAgainstNumpy)
{
    std::mt19937 gen(11);
    std::normal_distribution<double> d(10, 4);
    std::vector<double> x(2000);
    for (double &v : x)
        v = d(gen);
    const double init = 10;
    const int n = 37;
    DoFunc(256, 1, init, n);
    const std::vector<double> mean = feed(0, 1, x, 0);
    DoFunc(256, 1, init, n);
    const std::vector<double> spread = feed(0, 1, x, 1);
    DoFunc(257, 2, 0, 5);
    const std::vector<double> hp = feed(1, 2, x, 0);
    DoFunc(258, 3, init, n);
    const std::vector<double> mx = feed(2, 3, x, 0);
    DoFunc(259, 4, init, 31);
    const std::vector<double> med = feed(3, 4, x, 0);

    const std::vector<double> ref = python_oracle(
        "from numpy.lib.stride_tricks import sliding_window_view as win\n"
        "from scipy.signal import lfilter\n"
        "x = np.array(inp[0]); i0 = inp[1]; n = int(inp[2])\n"
        "w = win(np.concatenate([np.full(n - 1, i0), x]), n)\n"
        "k = 32.0; a = lfilter([1.0], [1.0, -(k - 1) / k], x)\n"
        "m = win(np.concatenate([np.full(30, i0), x]), 31)\n"
        "out([w.mean(axis=1), n * w.std(axis=1), x - a / k, w.max(axis=1), np.sort(m, axis=1)[:, 15]])\n",
        OracleInput().add(x).add(init).add(n));
    ASSERT_EQ(ref.size(), 5 * x.size());
    const std::vector<double> *got[] = {&mean, &spread, &hp, &mx, &med};
    const double tol[] = {1e-9, 1e-6, 1e-9, 0, 0};
    for (int f = 0; f < 5; ++f)
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR((*got[f])[i], ref[f * x.size() + i], tol[f] * (1 + std::fabs(ref[f * x.size() + i])))
                << "function " << f << " value " << i;
}

} // namespace
