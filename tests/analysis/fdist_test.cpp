// The F distribution and its helpers against scipy.stats and the gamma function of Python's math module.
#include "python_oracle.h"

#include "analysis/fdist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Pins GetFDist, the upper tail probability of the F distribution, and the gamma, beta, log1p,
// expm1 and rounding helpers to exact values and closed forms, then to references computed in
// Python. Oracle tests pass vectors through OracleInput, where each add becomes the next entry of
// inp, so the order of the adds must match the Python text. Gamma and beta values are compared as
// a ratio to the reference, which makes their tolerance relative; probabilities are compared by
// absolute difference.
TEST(FDistribution, TabulatedValues)
{
    EXPECT_EQ(GetFDist(0, 3, 7), 1);
    EXPECT_LT(GetFDist(1e6, 3, 7), 1e-10);
    EXPECT_NEAR(GetFDist(50, 1, 2), 0.0194, 5e-5);
    // With equal degrees of freedom a ratio and its reciprocal have the same distribution, so the
    // median is 1 and half the probability lies above it.
    for (double d : {1.0, 2.0, 5.0, 17.0, 120.0})
        EXPECT_NEAR(GetFDist(1, d, d), 0.5, 1e-13) << d;
    // Two numerator degrees give the tail a closed form: x = 1 and d2 = 1 yield 3 to the power
    // -1/2, about 0.577.
    for (double x : {0.1, 1.0, 3.7, 40.0})
        for (double d2 : {1.0, 3.0, 12.0, 90.0})
            EXPECT_NEAR(GetFDist(x, 2, d2), std::pow(1 + 2 * x / d2, -d2 / 2), 1e-14) << x << " " << d2;
    EXPECT_EQ(GetGamma(5), 24);
    // NaN is the one value unequal to itself, which is what makes this self-comparison a check.
    EXPECT_EQ(GetGamma(21), GetGamma(21)); // beyond the exact factorials, still a number
    EXPECT_NEAR(GetGamma(0.5), std::sqrt(std::numbers::pi), 1e-14);
}

TEST(FDistribution, AgreesWithScipy)
{
    OracleInput in;
    std::vector<double> xs, d1s, d2s;
    // The three vectors grow in step, so one Python call evaluates all 8 * 6 * 5 = 240 points.
    for (double x : {0.01, 0.3, 0.9, 1.0, 1.7, 4.2, 11.0, 55.0})
        for (double d1 : {1.0, 2.0, 3.0, 7.0, 24.0, 300.0})
            for (double d2 : {1.0, 4.0, 9.0, 36.0, 1000.0}) {
                xs.push_back(x);
                d1s.push_back(d1);
                d2s.push_back(d2);
            }
    const std::vector<double> ref = python_oracle("from scipy.stats import f\n"
                                                  "out(f.sf(np.array(inp[0]), np.array(inp[1]), np.array(inp[2])))\n",
                                                  in.add(xs).add(d1s).add(d2s));
    ASSERT_EQ(ref.size(), xs.size());
    for (size_t i = 0; i < xs.size(); ++i)
        EXPECT_NEAR(GetFDist(xs[i], d1s[i], d2s[i]), ref[i], 1e-10)
            << "F(" << xs[i] << "; " << d1s[i] << ", " << d2s[i] << ")";
}

TEST(FDistribution, GammaBetaAndHelpersAgreeWithReferences)
{
    // The negative arguments lie between the poles at the negative integers, and 170 is close to
    // the largest argument whose gamma still fits a double.
    const std::vector<double> zs = {0.1, 0.5, 0.75, 1.0, 1.5, 2.5, 7.0, 9.3, 20.0, 33.3, 100.5, 170.0, -0.3, -1.5, -4.7};
    const std::vector<double> ref =
        python_oracle("import math\nfrom scipy.special import beta, betainc\n"
                      "g = [math.gamma(z) for z in inp[0]]\n"
                      "b = [beta(a, b) for a, b in [(0.5, 0.5), (2, 3), (10, 20.5), (150, 60), (0.2, 400)]]\n"
                      "i = [betainc(a, b, x) for a, b, x in [(2, 3, 0.4), (0.5, 7, 0.01), (30, 30, 0.55), (1, 4, 0.3), (4, 1, 0.3)]]\n"
                      "out(g + b + i)\n",
                      OracleInput().add(zs));
    // The reply holds 15 gammas, then 5 betas from index 15, then 5 incomplete betas from index
    // 20.
    ASSERT_EQ(ref.size(), zs.size() + 10);
    for (size_t i = 0; i < zs.size(); ++i)
        EXPECT_NEAR(GetGamma(zs[i]) / ref[i], 1, 1e-12) << zs[i];
    // Must list the same pairs in the same order as the Python text above, since results are
    // matched by position.
    const double ab[][2] = {{0.5, 0.5}, {2, 3}, {10, 20.5}, {150, 60}, {0.2, 400}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(GetBeta(ab[i][0], ab[i][1]) / ref[zs.size() + i], 1, 1e-11) << i;
        EXPECT_NEAR(GetLogBeta(ab[i][0], ab[i][1]), std::log(ref[zs.size() + i]), 1e-11) << i;
    }
    const double abx[][3] = {{2, 3, 0.4}, {0.5, 7, 0.01}, {30, 30, 0.55}, {1, 4, 0.3}, {4, 1, 0.3}};
    // GetBetaDist takes x first, whereas scipy's betainc takes it last.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(GetBetaDist(abx[i][2], abx[i][0], abx[i][1]), ref[zs.size() + 5 + i], 1e-13) << i;
    EXPECT_EQ(GetBetaDist(-1, 2, 3), 0);
    EXPECT_EQ(GetBetaDist(1, 2, 3), 1);
    EXPECT_EQ(GetGamma(200), INFINITY);
    for (double x : {1e-18, 1e-9, 0.3, -0.2})
        EXPECT_NEAR(rtl_math_log1p(x), std::log1p(x), 1e-16 + 1e-15 * std::fabs(std::log1p(x))) << x;
    for (double x : {1e-18, 1e-9, 0.3, -0.2, -50.0})
        EXPECT_NEAR(rtl_math_expm1(x), std::expm1(x), 1e-16 + 1e-15 * std::fabs(std::expm1(x))) << x;
    // The literal is the double next below 3, a single rounding step that has to disappear.
    EXPECT_EQ(rtl_math_approxValue(2.9999999999999996), 3);
    EXPECT_EQ(approxFloor(4.0000000000000009), 4);
}

} // namespace
