/*
 * Turns an F value into its upper tail probability by mapping it onto the incomplete beta
 * function, which is evaluated as a prefactor times a continued fraction. The prefactor comes from
 * the beta density or from the logarithm of the beta function, and both rest on one Lanczos sum,
 * used directly or through the gamma function. Arguments too large for gamma itself switch to
 * forms in which the large powers cancel or stay logarithms. Nothing is kept between calls except
 * a constant table of powers of ten.
 */
#include "analysis/fdist.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace {

constexpr double LANCZOS_G = 6.024680040776729583740234375;
constexpr double LANCZOS_GM = LANCZOS_G - 0.5;
constexpr double MAX_GAMMA_ARGUMENT = 171.624376956302; // Gamma overflows a double beyond it
constexpr double LOG_MAX = 88.7228380333887;            // ln of the largest single-precision value
constexpr double LOG_MIN = -85.19564844077969;
constexpr int BETA_MAX_STEPS = 50000;
constexpr double INF = std::numeric_limits<double>::infinity();

// The Lanczos sum as a rational function of degree 12: numerator and denominator coefficients by rising
// power of z.
constexpr double LANCZOS_NUM[13] = {
    23531376880.41075968857200767445163675473, 42919803642.64909876895789904700198885093,
    35711959237.35566804944018545154716670596, 17921034426.03720969991975575445893111267,
    6039542586.35202800506429164430729792107,  1439720407.311721673663223072794912393972,
    248874557.8620541565114603864132294232163, 31426415.58540019438061423162831820536287,
    2876370.628935372441225409051620849613599, 186056.2653952234950402949897160456992822,
    8071.672002365816210638002902272250613822, 210.8242777515793458725097339207133627117,
    2.506628274631000270164908177133837338626,
};
constexpr double LANCZOS_DENOM[13] = {
    0, 39916800, 120543840, 150917976, 105258076, 45995730, 13339535, 2637558, 357423, 32670, 1925, 66, 1,
};

double gamma_below_one(double z);

} // namespace

double rtl_math_log1p(double x)
{
    // Adding 1 rounds away low digits of x; the factor x / (u - 1) divides out that same rounding
    // error. When u is exactly 1, x itself is the answer to double precision.
    const double u = 1.0 + x;
    if (u == 1.0)
        return x;
    return std::log(u) * x / (u - 1.0);
}

double rtl_math_expm1(double x)
{
    const double u = std::exp(x);
    if (u == 1.0)
        return x;
    const double um1 = u - 1.0;
    // Far below 0, e^x vanishes beside 1. Without this exit an x of -800 would make u 0 and its
    // logarithm infinite, and the quotient 0 instead of -1.
    if (um1 == -1.0)
        return -1.0;
    return (um1)*x / std::log(u);
}

double getN10Exp(int n)
{
    static const double table[33] = {1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6,
                                     1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,  1e3,  1e4,  1e5,
                                     1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13, 1e14, 1e15, 1e16};
    if (n >= -16 && n <= 16)
        return table[n + 16];
    return std::pow(10.0, n);
}

double rtl_math_round(double x, int places, int)
{
    if (!std::isfinite(x) || x == 0)
        return x;
    const double f = getN10Exp(places);
    const double r = std::round(std::fabs(x) * f) / f;
    return x < 0 ? -r : r;
}

double rtl_math_approxValue(double x)
{
    if (!std::isfinite(x) || x == 0)
        return x;
    // 15 significant digits: round at the decimal place that leaves 15 of them.
    const int magnitude = int(std::floor(std::log10(std::fabs(x))));
    // For 1234.5 the magnitude is 3 and places is 11: four digits before the point and eleven
    // behind it make 15.
    const int places = 14 - magnitude;
    if (places > 16 || places < -16)
        return x;
    return rtl_math_round(x, places, 0);
}

double approxFloor(double x)
{
    return std::floor(rtl_math_approxValue(x));
}

double approxCeil(double x)
{
    return std::ceil(rtl_math_approxValue(x));
}

double lcl_getLanczosSum(double z)
{
    double num, denom;
    if (z <= 1.0) {
        // Horner from the highest power.
        num = LANCZOS_NUM[12];
        denom = LANCZOS_DENOM[12];
        for (int i = 11; i >= 0; --i) {
            num = num * z + LANCZOS_NUM[i];
            denom = denom * z + LANCZOS_DENOM[i];
        }
    } else {
        // In powers of 1/z, so large arguments do not overflow.
        const double zinv = 1.0 / z;
        // Both polynomials are divided by z^12, which cancels in the quotient, so the coefficients
        // now run from the lowest power up.
        num = LANCZOS_NUM[0];
        denom = LANCZOS_DENOM[0];
        for (int i = 1; i <= 12; ++i) {
            num = num * zinv + LANCZOS_NUM[i];
            denom = denom * zinv + LANCZOS_DENOM[i];
        }
    }
    return num / denom;
}

double lcl_GetGammaHelper(double z)
{
    const double base = z + LANCZOS_GM;
    // The power is split in two halves so that neither overflows before the exponential brings it down.
    const double half_power = std::pow(base, z / 2 - 0.25);
    double g = lcl_getLanczosSum(z) * half_power;
    // The order matters: near z = 171 each half is about 1e191, so multiplying both before this
    // factor of about 1e-77 would overflow although the final product, about 7e306, fits.
    g *= std::exp(-base);
    g *= half_power;
    return g;
}

double lcl_GetLogGammaHelper(double z)
{
    const double base = z + LANCZOS_GM;
    return std::log(lcl_getLanczosSum(z)) + (z - 0.5) * std::log(base) - base;
}

double GetGamma(double z)
{
    if (z > MAX_GAMMA_ARGUMENT)
        return INF;
    if (z >= 1.0) {
        const double g = lcl_GetGammaHelper(z);
        // Factorials come out exact.
        if (z <= 20 && z == approxFloor(z))
            return std::round(g);
        return g;
    }
    if (z >= 0.5)
        return lcl_GetGammaHelper(z + 1) / z;
    return gamma_below_one(z);
}

namespace {

double gamma_below_one(double z)
{
    if (z >= -0.5) {
        const double log_test = lcl_GetLogGammaHelper(z + 2) - rtl_math_log1p(z) - std::log(std::fabs(z));
        if (log_test >= LOG_MAX)
            return INF;
        return lcl_GetGammaHelper(z + 2) / (z + 1) / z;
    }
    // Reflection: pi / (sin(pi z) Gamma(1 - z)), in logarithms.
    const double s = std::sin(std::numbers::pi * z);
    const double log_divisor = lcl_GetLogGammaHelper(1 - z) + std::log(std::fabs(s));
    const double log_pi = std::log(std::numbers::pi);
    if (log_divisor - log_pi >= LOG_MAX)
        return 0.0;
    if (log_divisor < 0 && log_pi - log_divisor > LOG_MAX)
        return s < 0 ? -INF : INF;
    // The logarithms dropped the sign, so it comes back from the sine: z = -1.5 gives s = 1 and pi
    // / Gamma(2.5) = 2.363.
    const double v = std::exp(log_pi - log_divisor);
    return s < 0 ? -v : v;
}

} // namespace

double GetBeta(double a, double b)
{
    const double big = a > b ? a : b, small = a > b ? b : a;
    // Dividing first keeps the intermediate small: for 171 and 0.001, Gamma(171) times
    // Gamma(0.001), about 7e306 times 1000, would overflow.
    if (big + small < MAX_GAMMA_ARGUMENT)
        return GetGamma(big) / GetGamma(big + small) * GetGamma(small);
    double lanczos = lcl_getLanczosSum(big) / lcl_getLanczosSum(big + small) * lcl_getLanczosSum(small);
    const double abgm = big + small + LANCZOS_GM;
    lanczos *= std::sqrt((abgm / (big + LANCZOS_GM)) / (small + LANCZOS_GM));
    const double ta = small / (big + LANCZOS_GM);
    const double tb = big / (small + LANCZOS_GM);
    // 1 + ta is abgm / (big + LANCZOS_GM), and 1 + tb the same for small, so these terms are the
    // three gamma powers combined; of the three exponentials only e^-LANCZOS_GM survives.
    return lanczos * std::exp(-big * rtl_math_log1p(ta) - small * rtl_math_log1p(tb) - LANCZOS_GM);
}

double GetLogBeta(double a, double b)
{
    const double big = a > b ? a : b, small = a > b ? b : a;
    if (big + small < MAX_GAMMA_ARGUMENT)
        return std::log(GetBeta(big, small));
    // The same terms as in GetBeta, but never exponentiated: for a = b = 1000 the function is
    // around e^-1388, which a double cannot hold, while its logarithm is an ordinary number.
    double log_lanczos = std::log(lcl_getLanczosSum(big)) + std::log(lcl_getLanczosSum(small)) -
                         std::log(lcl_getLanczosSum(big + small));
    const double abgm = big + small + LANCZOS_GM;
    log_lanczos += 0.5 * (std::log(abgm) - std::log(big + LANCZOS_GM) - std::log(small + LANCZOS_GM));
    const double ta = small / (big + LANCZOS_GM);
    const double tb = big / (small + LANCZOS_GM);
    return -big * rtl_math_log1p(ta) - small * rtl_math_log1p(tb) - LANCZOS_GM + log_lanczos;
}

double GetBetaDistPDF(double x, double a, double b)
{
    if (a == 1.0) {
        if (b == 1.0)
            return 1.0;
        if (b == 2.0)
            return -2.0 * x + 2.0;
        if (x == 1.0 && b < 1.0)
            return INF;
        if (x <= 0.01)
            return b + b * rtl_math_expm1((b - 1.0) * rtl_math_log1p(-x));
        return b * std::pow(0.5 - x + 0.5, b - 1.0);
    }
    if (b == 1.0) {
        if (a == 2.0)
            return a * x;
        if (x == 0.0 && a < 1.0)
            return INF;
        return a * std::pow(x, a - 1);
    }
    if (x <= 0.0)
        return a < 1.0 && x == 0.0 ? INF : 0.0;
    if (x >= 1.0)
        return b < 1.0 && x == 1.0 ? INF : 0.0;

    const double log_x = std::log(x);
    const double log_y = x < 0.1 ? rtl_math_log1p(-x) : std::log(0.5 - x + 0.5);
    const double log_beta = GetLogBeta(a, b);
    const double t1 = (a - 1.0) * log_x, t2 = (b - 1.0) * log_y;
    const auto in_range = [](double t) { return t > LOG_MIN && t < LOG_MAX; };
    if (in_range(t1) && in_range(t2) && in_range(log_beta) && in_range(t1 + t2))
        return std::exp(t1 + t2 - log_beta);
    return std::pow(x, a - 1.0) * std::pow(0.5 - x + 0.5, b - 1.0) / GetBeta(a, b);
}

namespace {

// The continued fraction of the incomplete beta function in modified Lentz form.
double beta_continued_fraction(double x, double a, double b)
{
    const auto nonzero = [](double v) { return v == 0.0 ? 1.0 : v; };
    double c = 1.0;
    double d = 1.0 / nonzero(1.0 - (a + b) * x / (a + 1.0));
    double h = d;
    for (int m = 1; m <= BETA_MAX_STEPS; ++m) {
        // Each pass takes two coefficients, the even d2m and the odd d2m1. For whole b, m = b
        // makes d2m 0, which sets c and d to 1, so step comes out as 1 and the loop ends there at
        // the latest. Otherwise it stops once step differs from 1 by less than epsilon, or after
        // BETA_MAX_STEPS.
        const double apl2m = a + 2.0 * m;
        const double d2m = m * (b - m) * x / ((apl2m - 1.0) * apl2m);
        d = 1.0 / nonzero(1.0 + d2m * d);
        c = nonzero(1.0 + d2m / c);
        h *= d * c;
        const double d2m1 = -(a + m) * (a + b + m) * x / (apl2m * (apl2m + 1.0));
        d = 1.0 / nonzero(1.0 + d2m1 * d);
        c = nonzero(1.0 + d2m1 / c);
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < std::numeric_limits<double>::epsilon())
            break;
    }
    return h;
}

} // namespace

double GetBetaDist(double x, double a, double b)
{
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    if (b == 1.0)
        return std::pow(x, a);
    if (a == 1.0)
        return -rtl_math_expm1(b * rtl_math_log1p(-x));

    double y = 0.5 - x + 0.5;
    // The fraction converges quickly below the mean a / (a + b); above it I_x(a, b) = 1 -
    // I_(1-x)(b, a) is used. For x = 0.9, a = 2, b = 3 the mean is 0.4, so I_0.1(3, 2) = 0.0037 is
    // computed and 0.9963 returned.
    const bool swapped = x > a / (a + b);
    if (swapped) {
        std::swap(x, y);
        std::swap(a, b);
    }
    double prefactor;
    // Either way the prefactor is x^a (1 - x)^b / B(a, b); the density lacks one factor each of x
    // and y. Small or lopsided shapes go through logarithms.
    if (a > 1.0 && b > 1.0 && a / (a + b) < 0.97 && b / (a + b) < 0.97)
        prefactor = GetBetaDistPDF(x, a, b) * x * y;
    else
        prefactor = std::exp(a * std::log(x) + b * rtl_math_log1p(-x) - GetLogBeta(a, b));
    double result = prefactor * beta_continued_fraction(x, a, b) / a;
    if (swapped)
        result = 0.5 - result + 0.5;
    if (result > 1.0)
        result = 1.0;
    if (result < 0.0)
        result = 0.0;
    return result;
}

double GetFDist(double x, double fF1, double fF2)
{
    // For x = 3 and two degrees of freedom on each side the argument is 2 / 8 = 0.25 and both
    // shapes are 1, giving 0.25; x = 0 gives the argument 1 and the probability 1.
    return GetBetaDist(fF2 / (fF2 + fF1 * x), fF2 / 2.0, fF1 / 2.0);
}
