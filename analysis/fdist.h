// The upper tail of Fisher's F distribution for the analysis of variance, through the regularised
// incomplete beta function, the beta density and function, and a gamma function on the Lanczos
// approximation (the 13-term rational sum with g = 6.024680040776729583740234375). Pure functions.
#pragma once

// P(F > x) for F distributed with fF1 and fF2 degrees of freedom.
double GetFDist(double x, double fF1, double fF2);
// The regularised incomplete beta function I_x(a, b), 0 .. 1.
double GetBetaDist(double x, double a, double b);
// The beta density x^(a-1) (1-x)^(b-1) / B(a, b).
double GetBetaDistPDF(double x, double a, double b);
double GetLogBeta(double a, double b);
double GetBeta(double a, double b);
double GetGamma(double z);
// Gamma and its logarithm for z >= 1, and the Lanczos sum.
double lcl_GetGammaHelper(double z);
double lcl_GetLogGammaHelper(double z);
double lcl_getLanczosSum(double z);

// ln(1 + x) and e^x - 1, accurate near 0.
double rtl_math_log1p(double x);
double rtl_math_expm1(double x);
// x rounded to 15 significant decimal digits, and the floor and ceiling of that: they tell integer
// arguments of the gamma function from values a rounding step away.
double rtl_math_approxValue(double x);
double approxFloor(double x);
double approxCeil(double x);
// x rounded half away from zero to `places` decimal places (mode 0; other modes round the same way).
double rtl_math_round(double x, int places, int mode);
// 10^n for |n| <= 16 from a table, pow otherwise.
double getN10Exp(int n);
