#include "engine/safe_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

struct DoubleCase {
    const char *fmt;
    double v;
    const char *out;
};

TEST(SafeFormat, DoubleFormatsWithOneConversion)
{
    const DoubleCase cases[] = {
        {"%f", 1.5, "1.500000"},
        {"%.2f", 3.14159, "3.14"},
        {"%8.2f", -2.5, "   -2.50"},
        {"%-8.1f|", 2.25, "2.2     |"},
        {"%+.1e", 12345.0, "+1.2e+04"},
        {"%E", 0.5, "5.000000E-01"},
        {"%g", 0.0001, "0.0001"},
        {"%G", 1e-10, "1E-10"},
        {"%05.1f", 3.0, "003.0"},
        {"%#.0f", 3.0, "3."},
        {"% .1f", 1.0, " 1.0"},
        {"%lf", 2.0, "2.000000"},          // "l" is harmless with a double
        {"%.f", 2.6, "3"},                 // an empty precision is precision 0
        {"Value: %.1f ms", 12.34, "Value: 12.3 ms"},
        {"100%% = %.0f%%", 1.0, "100% = 1%"},
        {"no conversion", 5.0, "no conversion"},
        {"50%%", 5.0, "50%"},              // no conversion: the text, the value ignored
        {"", 1.0, ""},
        {"%.1f \u00e9\u00e8", 1.0, "1.0 \u00e9\u00e8"}, // text around the conversion keeps its characters
        {"%f", std::numeric_limits<double>::quiet_NaN(), "nan"},
        {"%f", -std::numeric_limits<double>::infinity(), "-inf"},
        {"%.64f", 1e308, nullptr},         // the largest allowed result still fits: checked below
    };
    for (const DoubleCase &c : cases) {
        const QString got = safe_format_double(QString::fromUtf8(c.fmt), c.v);
        if (c.out)
            EXPECT_EQ(got, QString::fromUtf8(c.out)) << c.fmt;
        else
            EXPECT_EQ(got.size(), 309 + 1 + 64) << c.fmt;
    }
}

// Conversions without flags and width are written without the C library's formatter (whole numbers
// digit by digit, the rest by the standard library's exact conversion): every one must give the C
// library's text, with the text around it, for whole numbers, ties, the extremes and the specials.
TEST(SafeFormat, PlainConversionsGiveTheCLibrarysText)
{
    const char *const specs[] = {"%f", "%.0f", "%.1f", "%.3f", "%.17f", "%.64f", "%F", "%lf", "%.f", "%e",
                                 "%.0e", "%.3E", "%g", "%.0g", "%G", "%.10g", "%.17g"};
    const double values[] = {0.0, -0.0, 1.0, -1.0, 7.0, 100000.0, -99999.0, 0.5, 1.5, 2.5, -2.5, 0.125,
                             0.1, 1.0 / 3, 123456.789, -99999.5, 1e15, 1e15 + 0.5, 9007199254740991.0,
                             9007199254740992.0, 9007199254740994.0, 1e22, 1e300, -1.7976931348623157e308,
                             5e-324, 2.2250738585072014e-308, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const char *spec : specs) {
        for (const double v : values) {
            for (const char *around : {"%s", "v=%s ms"}) {
                char format[64], want[1024];
                std::snprintf(format, sizeof format, around, spec);
                std::string c_spec = spec;
                if (c_spec == "%lf")
                    c_spec = "%f";
                char c_format[64];
                std::snprintf(c_format, sizeof c_format, around, c_spec.c_str());
                std::snprintf(want, sizeof want, c_format, v);
                EXPECT_EQ(safe_format_double(QString::fromLatin1(format), v), QString::fromLatin1(want))
                    << format << " " << v;
            }
        }
    }
}

// The last format is kept parsed per kind: the same text refused as one kind and accepted as the other,
// and formats that alternate, keep their own results.
TEST(SafeFormat, AlternatingFormatsAndKinds)
{
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(safe_format_double(QStringLiteral("%d"), 2.0), QStringLiteral("%d"));
        EXPECT_EQ(safe_format_int(QStringLiteral("%d"), 2), QStringLiteral("2"));
        EXPECT_EQ(safe_format_double(QStringLiteral("%.1f"), 2.0), QStringLiteral("2.0"));
        EXPECT_EQ(safe_format_double(QStringLiteral("%.2f"), 2.0), QStringLiteral("2.00"));
        EXPECT_EQ(safe_format_int(QStringLiteral("%f"), 2), QStringLiteral("%f"));
        EXPECT_EQ(safe_format_double(QStringLiteral("%f"), 2.0), QStringLiteral("2.000000"));
    }
}

TEST(SafeFormat, HostileOrBadFormatsAreReturnedAsTheyStand)
{
    const char *const formats[] = {
        "%s",
        "%n",
        "%p",
        "%c",
        "%d",            // integer conversion where a double is expected
        "%x",
        "%f %f",         // two conversions
        "%f%n",
        "%s%s%s%s%s%s",
        "%*f",           // width from the argument list
        "%.*f",
        "%1$f",          // positional argument
        "%",             // lone percent at the end
        "abc %",
        "%5",            // unfinished conversion
        "%.2",
        "%Lf",           // long double
        "%hf",
        "%llf",
        "%257f",         // width above the bound
        "%99999999999999999999f",
        "%.65f",         // precision above the bound
        "%.99999999999f",
        "%q",
        "50% done",      // "% d" is a conversion of the wrong kind
    };
    for (const char *f : formats) {
        const QString fmt = QString::fromUtf8(f);
        EXPECT_EQ(safe_format_double(fmt, 1.25), fmt) << f;
    }
}

TEST(SafeFormat, OverLongFormatIsLiteral)
{
    const QString fmt = QString(SAFE_FORMAT_MAX_TEXT, u'x') + QStringLiteral("%f");
    EXPECT_EQ(safe_format_double(fmt, 1.0), fmt);
    const QString fits = QString(SAFE_FORMAT_MAX_TEXT - 4, u'x') + QStringLiteral("%.0f");
    EXPECT_EQ(safe_format_double(fits, 1.0), QString(SAFE_FORMAT_MAX_TEXT - 4, u'x') + QStringLiteral("1"));
}

TEST(SafeFormat, BoundsAreInclusive)
{
    EXPECT_EQ(safe_format_double(QStringLiteral("%256.0f"), 1.0).size(), 256);
    EXPECT_EQ(safe_format_double(QStringLiteral("%.64f"), 0.0).size(), 66);
}

struct IntCase {
    const char *fmt;
    int32_t v;
    const char *out;
};

TEST(SafeFormat, IntegerFormats)
{
    const IntCase cases[] = {
        {"%d", -42, "-42"},
        {"%i", 7, "7"},
        {"%05d", 42, "00042"},
        {"%x", 255, "ff"},
        {"%#X", 255, "0XFF"},
        {"%o", 8, "10"},
        {"%u", -1, "4294967295"},
        {"%lu", -1, "4294967295"},   // "l" means 32 bits, as on the platform scripts were written for
        {"%lx", -1, "ffffffff"},
        {"%lld", INT32_MIN, "-2147483648"},
        {"%hd", 65537, "1"},         // "h" narrows as printf does
        {"%hhx", 0x1ff, "ff"},
        {"%.3d", 5, "005"},
        {"id %d%%", 3, "id 3%"},
        {"plain", 3, "plain"},
    };
    for (const IntCase &c : cases)
        EXPECT_EQ(safe_format_int(QString::fromUtf8(c.fmt), c.v), QString::fromUtf8(c.out)) << c.fmt;

    for (const char *f : {"%f", "%s", "%n", "%d %d", "%jd", "%zd", "%Ld", "%lllx", "%*d"}) {
        const QString fmt = QString::fromUtf8(f);
        EXPECT_EQ(safe_format_int(fmt, 1), fmt) << f;
    }
}

} // namespace
