#include "engine/TCL_EXECUTE.h"
#include "engine/string_functions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(StringFunctions, TokenSelection)
{
    struct Case {
        const char *text;
        const char *sep;
        double sel;
        const char *out;
    } cases[] = {
        {"a;b;c", ";", 2, "b"},
        {"a;b;c", ";", 1.9, "a"},       // truncated toward zero
        {"a;b;c", ";", 0, "3"},         // the number of parts
        {"a;b;c", ";", 99, "c"},
        {"a;b;c", ";", 7, "c"},         // beyond the parts: the last one
        {"a;b;c", ";", 3, "c"},
        {"a;b;c", ";", -1, "a"},        // before the first separator
        {"a;b;c", ";", -2, "b;c"},      // behind the first separator
        {"a;b;c", ";", -5, "b;c"},
        {";a;b", ";", -1, ";"},         // a leading separator gives the separator itself
        {";a;b", ";", 1, ""},
        {"a;;b", ";", 2, ""},
        {"a<>b<>c", "<>", 2, "b"},
        {"abc", ";", 2, "abc"},         // no separator: one part
        {"abc", ";", 0, "1"},
        {"abc", ";", -1, "abc"},
        {"abc", "", 0, "1"},            // an empty separator never occurs
        {"abc", "", -1, "abc"},
        {"", ";", 0, "1"},
        {"a;b;c", ";", -0.5, "a;b;c"},  // between -1 and 0: the whole text
        {"a;b;c", ";", 40000, "c"},     // beyond 16 bits: the last part, never outside the list
        {"a;b;c", ";", NAN, "a;b;c"},
        {"a;b;c", ";", -1e300, "a;b;c"}, // -n beyond 16 bits is the most negative value: the whole text
    };
    for (const Case &c : cases)
        EXPECT_EQ(strtok_select(QString::fromUtf8(c.text), QString::fromUtf8(c.sep), c.sel), QString::fromUtf8(c.out))
            << c.text << " | " << c.sep << " | " << c.sel;
}

TEST(StringFunctions, TimeTexts)
{
    struct MsCase {
        int32_t ms;
        const char *out;
    } hms[] = {
        {3723004, "01:02:03:004"},
        {1, "00:00:00:001"},
        {0, "-0:00:00:000"},
        {-61000, "-0:01:01:000"},
        {-3723004, "-1:02:03:004"},
        {INT32_MIN, "-596:31:23:648"}, // its absolute value needs more than 32 bits
        {INT32_MAX, "596:31:23:647"},
    };
    for (const MsCase &c : hms)
        EXPECT_EQ(ms_to_hms(c.ms), QString::fromUtf8(c.out)) << c.ms;

    struct DurCase {
        uint32_t ms;
        const char *out;
    } durations[] = {
        {0, "00:00:00:000"},
        {3723004, "01:02:03:004"},
        {356400000u, "99:00:00:000"},   // 99 hours: still with milliseconds
        {356400001u, "099:00:00"},      // one millisecond more: three fields
        {4294967295u, "1193:02:47"},
    };
    for (const DurCase &c : durations)
        EXPECT_EQ(duration_text(c.ms), QString::fromUtf8(c.out)) << c.ms;
}

TEST(StringFunctions, AdaptiveNumberForm)
{
    struct Case {
        double v;
        const char *out;
    } cases[] = {
        {5, "5.000"}, {-3, "-3.000"}, {9.9994, "9.999"}, {12.5, "12.50"}, {123.26, "123.3"}, {5000, "  5000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NumberForm(c.v), QString::fromUtf8(c.out)) << c.v;
}

TEST(StringFunctions, EscapesBothWays)
{
    const QString plain = QStringLiteral("a\tb\nc\rd\"e\\f");
    EXPECT_EQ(escape_script_text(plain), QStringLiteral("a\\tb\\nc\\rd\\'e\\f"));
    EXPECT_EQ(unescape_script_text(escape_script_text(plain)), plain);
}

TEST(StringFunctions, NumericOrdering)
{
    struct Case {
        const char *a;
        const char *b;
        int out;
    } cases[] = {
        {"file2", "file10", -1},
        {"file10", "file2", 1},
        {"file010", "file10", 0},
        {"a", "b", -1},
        {"abc", "abcd", -1},
        {"10", "9", 1},
        {"x1y2", "x1y10", -1},
        {"", "", 0},
        {"", "a", -1},
        {"a100000000000000000000001", "a100000000000000000000002", -1}, // runs longer than any integer
    };
    for (const Case &c : cases)
        EXPECT_EQ(numericCompare(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.out) << c.a << " " << c.b;
}

TEST(StringFunctions, StringComparisonKnowsOnlyEquality)
{
    struct Case {
        uint16_t code;
        QString a, b;
        bool out;
    } cases[] = {
        {CMP_EQ, QString(), QStringLiteral(""), true}, // never set equals empty
        {CMP_EQ, QStringLiteral(""), QString(), true},
        {CMP_EQ, QStringLiteral("a"), QStringLiteral("a"), true},
        {CMP_EQ, QStringLiteral("a"), QStringLiteral("A"), false},
        {CMP_EQ, QStringLiteral("a"), QString(), false},
        {CMP_NE, QStringLiteral("a"), QStringLiteral("b"), true},
        {CMP_NE, QString(), QStringLiteral(""), false},
        {CMP_GR, QStringLiteral("b"), QStringLiteral("a"), true}, // any other code: inequality
        {CMP_LO, QStringLiteral("a"), QStringLiteral("a"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TCL_EXECUTE::getcmpargs(c.code, c.a, c.b), c.out) << c.code << " " << qPrintable(c.a);
}

} // namespace
