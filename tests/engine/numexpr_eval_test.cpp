// Numeric expressions from source text to value: the left-to-right order, every operator with its integer
// rules, literals of every form, variables, array and string elements, and the engine's own functions.
#include "tests/support/ExprFixture.h"

#include "platform/HeadlessPlatform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Runs expression text through the compiler and the evaluator and compares the resulting number or
// runtime error. The tests fill the variables, arrays, strings and run state that the expressions
// read, then hand rows of text and value to expectValues, or a failing text to expectRuntimeError.
// Both rewind the output buffer before compiling, so the rows do not pile up in it. The state set
// by a test stays in force for all its later rows. The numeric comparison at the end is called
// directly, without any expression text.
struct ValueCase {
    const char *text;
    double value;
};

// Gives b1 to b5 small distinct values, one of them negative, so that a wrong variable or a wrong
// order shows up in the result.
class NumExprValue : public ExprFixture {
protected:
    void SetUp() override
    {
        ExprFixture::SetUp();
        buffers[0] = 3;  // b1
        buffers[1] = 4;  // b2
        buffers[2] = 10; // b3
        buffers[3] = 2;  // b4
        buffers[4] = -7; // b5
    }
    void expectValues(std::initializer_list<ValueCase> cases)
    {
        for (const ValueCase &k : cases) {
            c.out.rewind(0);
            const double v = num(QString::fromUtf8(k.text));
            // Without this check a row that expects 0 could pass on an expression that stopped
            // with an error.
            EXPECT_EQ(ex->rterror, NO_RTERROR) << k.text;
            // NaN is not equal to itself, so an equality check would fail even on the right
            // result.
            if (std::isnan(k.value))
                EXPECT_TRUE(std::isnan(v)) << k.text << " gave " << v;
            else
                EXPECT_DOUBLE_EQ(v, k.value) << k.text;
        }
    }
    // Compiles and evaluates text and expects the run to stop with the runtime error.
    void expectRuntimeError(const char *text, uint16_t rterror)
    {
        c.out.rewind(0);
        // A failed ASSERT leaves only this helper, and the calling test goes on with its next
        // line.
        ASSERT_EQ(compileNum(QString::fromUtf8(text)), NO_CMP_ERROR) << text;
        evalNum();
        EXPECT_EQ(ex->rterror, rterror) << text;
    }
};

TEST_F(NumExprValue, EvaluatesStrictlyLeftToRightWithBracketsAsTheOnlyGrouping)
{
    // There is no precedence: "2+3*4" is (2+3)*4 = 20. The row "b1*2+b3/b4-7" runs 3*2 = 6, +10 =
    // 16, /2 = 8, -7 = 1.
    expectValues({
        {"2+3*4", 20},
        {"2+(3*4)", 14},
        {"10-4-3", 3},
        {"(b1+b2)*b3", 70},
        {"b1+b2*b3", 70},
        {"b1*2+b3/b4-7", 1},
        {"((2))", 2},
        {"2*(3+(4-1))*2", 24},
        {"(1+2)*(3+4)", 21},
    });
}

TEST_F(NumExprValue, RealOperators)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Division by zero follows floating-point rules and is no runtime error, since expectValues
    // requires NO_RTERROR for these rows too.
    expectValues({
        {"1.5+2.25", 3.75},
        {"1-2.5", -1.5},
        {"2.5*4", 10},
        {"7/2", 3.5},
        {"1/0", inf},
        {"b5/0", -inf},
        {"0/0", nan},
    });
}

TEST_F(NumExprValue, IntegerOperatorsTruncateBothSides)
{
    // Operands lose their fraction first, so "7.9%2.5" is 7%2 = 1. The remainder takes the sign of
    // the left side, and a divisor of 0 gives 0. << works on 64 bits with the count taken modulo
    // 64, so 65 shifts by 1. !> works on the low 32 bits without the sign: -8 is 0xFFFFFFF8 there,
    // and one shift gives 2147483644.
    expectValues({
        {"7%-3", 1},
        {"-7%3", -1},
        {"7.9%2.5", 1},
        {"b1%0", 0},
        {"b1%0.5", 0}, // 0.5 truncates to 0
        {"-9223372036854775808%-1", 0},
        {"6&3", 2},
        {"6|3", 7},
        {"6^3", 5},
        {"2.9&3", 2},
        {"-1&255", 255},
        {"-8>>1", -4},
        {"-8!>1", 2147483644},
        {"1<<64", 1},
        {"1<<63", -9223372036854775808.0},
        {"1<<65", 2},
        {"256>>4", 16},
        {"-1!>32", 4294967295.0}, // 32 AND 31 is 0
    });
}

TEST_F(NumExprValue, IntegerOperatorsOnValuesOutsideSixtyFourBitsDoNotMisbehave)
{
    // NaN and values beyond 2^63 become -2^63 for the integer operators.
    buffers[9] = std::numeric_limits<double>::quiet_NaN();
    buffers[10] = 1e300;
    // -2^63 divided by 3 leaves -2, as the sign follows the left side. In "5%b10" the divisor is
    // far larger than 5, so 5 itself remains.
    expectValues({
        {"b10&-1", -9223372036854775808.0},
        {"b11|0", -9223372036854775808.0},
        {"b10%3", -2},
        {"5%b10", 5},
    });
}

TEST_F(NumExprValue, Literals)
{
    // Hexadecimal literals are read as signed 32-bit numbers, so 0x80000000 is negative. A longer
    // one saturates to 0xFFFFFFFF and thus also gives -1. In "12.5.3" the second point ends the
    // number.
    expectValues({
        {"0xFF", 255},
        {"0x80000000", -2147483648.0},
        {"0xFFFFFFFF", -1},
        {"0xff+1", 256},
        {"0x123456789", -1}, // more than 32 bits saturate
        {"'A'", 65},
        {"'A'+1", 66},
        {"' '", 32},
        {"C_BK", 0},
        {"C_RE3", 10},
        {"C_WH1", 0},
        {"C_GR2", 17},
        {"C_BL3", 26},
        {"C_CY0", 31},
        {"C_MA1", 40},
        {"C_YE9", 56},
        {"C_BK+1", 1},
        {".5", 0.5},
        {"-.5", -0.5},
        {"12.5.3", 12.5},
        {"007", 7},
        {"1e300", 1}, // a number has no exponent: the letter ends the expression
    });
}

TEST_F(NumExprValue, VariableNumbersAreLiterals)
{
    expectValues({
        {"&b12", 12},
        {"&BUFF7", 7},
        {"&s5", 5},
        {"&a100", 100},
        {"&b12+1", 13},
    });
}

TEST_F(NumExprValue, UnaryMinusIsZeroMinusTheOperand)
{
    // In "b1--2" the first minus is the operator and the second belongs to the literal: 3-(-2) =
    // 5.
    expectValues({
        {"b1*-b2", -4}, // (3*0)-4
        {"b1*-2", -6},  // a literal -2
        {"-b1", -3},
        {"-2", -2},
        {"-(b1+1)", -4},
        {"b1--2", 5},
    });
}

TEST_F(NumExprValue, ALiteralFollowedByABlankEndsTheExpression)
{
    c.out.rewind(0);
    EXPECT_DOUBLE_EQ(num("5 + 3"), 5);
    EXPECT_EQ(range.location, 2);
    // In "b1 +3 *2" the literal 3 is followed by a blank, so the expression ends there with 3+3 =
    // 6 and "*2" is not read. A blank behind a closing bracket does not end it.
    expectValues({
        {"(5 + 3)", 8},
        {"b1 + 3", 6},
        {"b1 +3 *2", 6},
        {"(2 * 3) + 1", 7},
    });
}

TEST_F(NumExprValue, Variables)
{
    sysvars[SV_MBRES] = 42;
    // The index is an expression of its own: b4 holds 2, so BUFF[b4] reads b2, which is 4.
    expectValues({
        {"b1", 3},
        {"BUFF3", 10},
        {"b[4]", 2},
        {"BUFF[b4]", 4},
        {"b[1+1]*2", 8},
        {"MBRES+1", 43},
        {"b1000", 0},
    });
}

TEST_F(NumExprValue, ArrayElementsFollowTheirIndexRules)
{
    // Index 0 reads CPOS, -1 the length and -2 FLAGS, while elements count from 1 and fractions
    // are dropped. The three fields get distinct values so that they cannot be confused. a1[a1[0]]
    // is a1[4] = 4.5.
    makeArray(abuffers[0], {1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5});
    abuffers[0].CPOS = 4;
    abuffers[0].FLAGS = 7;
    makeArray(aabuffers[1], {11, 22});
    // The number 0 selects the alias's own array by table position, so "own" reads aabuffers[0],
    // which has no storage, and "ali" reads aabuffers[1]. "first" refers to a1.
    c.abf_alias_table = {ALIAS{"own", 0}, ALIAS{"ali", 0}, ALIAS{"first", 1}};
    expectValues({
        {"a1[0]", 4},
        {"a1[-1]", 10},
        {"a1[-2]", 7},
        {"a1[1]", 1.5},
        {"a1[10]", 10.5},
        {"a1[3.9]", 3.5},
        {"ABUFF1[b4]", 2.5},
        {"a1[a1[0]]+1", 5.5},
        {"ali[2]", 22},
        {"first[-1]", 10},
    });
    expectRuntimeError("a1[11]", RT_INDEX_ERROR);
    expectRuntimeError("a1[-3]", RT_INDEX_ERROR);
    expectRuntimeError("a2[1]", RT_INDEX_ERROR); // an array without storage
    expectRuntimeError("own[1]", RT_INDEX_ERROR);
}

TEST_F(NumExprValue, StringElementsFollowTheirIndexRules)
{
    sbuffers[0] = QStringLiteral("abc");
    sbuffersa[1] = QStringLiteral("xy");
    c.str_alias_table = {ALIAS{"txt", 0}, ALIAS{"name", 0}, ALIAS{"first", 1}};
    // Index 0 gives the length and the others give character codes counted from 1: s1[2] is "b",
    // 98.
    expectValues({
        {"s1[0]", 3},
        {"s1[2]", 98},
        {"s1[1.5]", 97},
        {"s1[3]", 99},
        {"name[2]", 121},
        {"first[0]", 3},
        {"s2[0]", 0},
    });
    // 1.5 is cut to 1, but 0.5 is refused and does not turn into index 0, which would return the
    // length.
    expectRuntimeError("s1[0.5]", RT_INDEX_ERROR);
    expectRuntimeError("s1[4]", RT_INDEX_ERROR);
    expectRuntimeError("s1[-1]", RT_INDEX_ERROR);
}

TEST_F(NumExprValue, VariableByNumberChecksTheWholeNumber)
{
    buffers[999] = 9;
    expectValues({{"BUFF[1000]", 9}, {"b[1]", 3}});
    expectRuntimeError("BUFF[0]", RT_INDEX_ERROR);
    expectRuntimeError("BUFF[1001]", RT_INDEX_ERROR);
    // 65537 - 1 is 0 in 16 bits: it must not read BUFF1.
    expectRuntimeError("BUFF[65537]", RT_INDEX_ERROR);
}

TEST_F(NumExprValue, ARuntimeErrorStopsTheExpression)
{
    c.out.rewind(0);
    // a1 has no storage in this test, so its read fails. Neither the failed operand nor the 100 is
    // added, and b1's 3 remains.
    ASSERT_EQ(compileNum("b1+a1[5]+100"), NO_CMP_ERROR);
    EXPECT_DOUBLE_EQ(evalNum(), 3); // the value so far stands
    EXPECT_EQ(ex->rterror, RT_INDEX_ERROR);
}

TEST_F(NumExprValue, MathematicalFunctions)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // LOGN is the logarithm to base 10 and LOG the natural one. Square brackets work like round
    // ones around an argument, and the root of a negative number is NaN without a runtime error.
    expectValues({
        {"SIN(0)", 0},
        {"SIN(b1)+1", std::sin(3.0) + 1},
        {"SIN((b1+b2)*2)", std::sin(14.0)},
        {"SIN(5 + 3)", std::sin(8.0)},
        {"COS(0)", 1},
        {"TAN(1)", std::tan(1.0)},
        {"ASIN(1)", std::asin(1.0)},
        {"LOGN(100)", 2},
        {"LOG(100)", std::log(100.0)},
        {"FLOOR(-1.5)", -2},
        {"CEIL(1.2)", 2},
        {"ABS(b5)", 7},
        {"SQRT(16)", 4},
        {"SQRT(-1)", nan},
        {"SIN[0]+COS[0]", 1},
        {"ABS(SIN(0)-2)*3", 6},
        {"2*SQRT(ABS(-16))+1", 9},
    });
}

TEST_F(NumExprValue, TextFunctions)
{
    // INSTR counts from 0 and gives -1 both for a text not found and for an empty search text.
    // STRNUM skips leading blanks, accepts an exponent, which literals do not, and stops at the
    // first character that does not fit.
    expectValues({
        {"INSTR(\"hello\",\"l\")", 2},
        {"INSTR(\"hello\",\"x\")", -1},
        {"INSTR(\"hello\",\"\")", -1},
        {"INSTR(\"hello\", \"lo\")+1", 4},
        {"STRNUM(\"3,5\")", 3.5},
        {"STRNUM(\"  -2.5e2x\")", -250},
        {"STRNUM(\"abc\")", 0},
        {"STRNUM(\"\")", 0},
        {"STRNUM(\"7\")*2", 14},
        {"HSTRNUM(\"ff\")", 255},
        {"HSTRNUM(\"0xFF\")", 255},
        {"HSTRNUM(\"  1A\")", 26},
        {"HSTRNUM(\"FFFFFFFFFFFFFFFF\")", 18446744073709551615.0},
        {"HSTRNUM(\"zz\")", 0},
    });
    // With the point as decimal sign the comma ends the number, so "3,5" gives 3. The rows above
    // relied on the comma.
    number_delim = u'.';
    expectValues({{"STRNUM(\"3,5\")", 3}, {"STRNUM(\"3.5\")", 3.5}});
}

TEST_F(NumExprValue, StateOfTheRun)
{
    TTime = 345;
    TKey = 200;
    IOTime = -12;
    weight = 2.5;
    dtext[2].weight = 0.75;
    userinfo.age = 31;
    userinfo.gender = 2;
    userinfo.school = 4;
    ex->scrnxs = 1920;
    ex->scrnys = 1080;
    ex->numscreens = 2;
    lcd_present = true;
    makeArray(abuffers[1], {1, -2, 3});
    // DWEIGHT counts from 1, so index 3 reads dtext[2]. For the array 1, -2, 3 SUMM gives 2, and
    // PWR adds the absolute values to 6.
    expectValues({
        {"WIN32", 1},
        {"TTIME", 345},
        {"TKEY", 200},
        {"RTIME", -12},
        {"WEIGHT", 2.5},
        {"DWEIGHT[3]", 0.75},
        {"AGE+GENDER+SCHOOL", 37},
        {"SCRNXS-SCRNYS", 840},
        {"SCRNNUM", 2},
        {"G13", 1},
        {"AUTO1", 0}, // no automatic variable has stepped
        {"SUMM(a2)", 2},
        {"PWR(ABUFF2)", 6},
        {"XLSXD 1, 8192", 0},
        {"XLSXMR+XLSXMC+XLSXMS", 0},
    });
    expectRuntimeError("DWEIGHT[513]", RT_INDEX_ERROR);
    expectRuntimeError("DWEIGHT[0]", RT_INDEX_ERROR);
    expectRuntimeError("SUMM(a3)", RT_INDEX_ERROR);
    expectRuntimeError("PWR(a3)", RT_INDEX_ERROR);
    expectRuntimeError("XLSD 0, 1", RT_RANGE_ERROR);
    expectRuntimeError("XLSD 1, 257", RT_RANGE_ERROR);
    expectRuntimeError("XLSXD 65536, 1", RT_RANGE_ERROR);
}

TEST_F(NumExprValue, RandomNumbersFromTheUrn)
{
    // A negative argument fills the urn and itself returns 0; RAND(0) then draws without putting
    // back. The draws are sorted because their order is random, and the five numbers must each
    // appear once.
    EXPECT_DOUBLE_EQ(num("RAND(-5)"), 0); // refills the urn with 0..4
    std::vector<double> drawn;
    for (int i = 0; i < 5; ++i)
        drawn.push_back(num("RAND(0)"));
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_DOUBLE_EQ(num("RAND(0)"), 0); // empty
    for (int i = 0; i < 50; ++i) {
        // A positive argument bypasses the urn, which is empty by now, and includes its upper
        // limit: b1 = 3 gives 0 to 3.
        const double v = num("RAND(b1)");
        EXPECT_TRUE(v >= 0 && v <= 3) << v;
    }
    // Above 32767 the argument wraps to a negative 16-bit value: a refill.
    EXPECT_DOUBLE_EQ(num("RAND(40000)"), 0);
    EXPECT_LT(num("RAND(0)"), 2047);
}

TEST_F(NumExprValue, TimesComeFromTheTimeBase)
{
    platform::FakeClock clock;
    // 5000000 microseconds are 5000 milliseconds, so TIME is 5000 - 1000 = 4000, while UTIME stays
    // in microseconds. The fraction of StartTime does not show in STIME.
    clock.nowUs = 5000000;
    clock.stepUs = 0;
    clock.install();
    RelTime = 1000;
    StartTime = 2500.75;
    expectValues({{"TIME", 4000}, {"STIME", 2500}, {"UTIME", 5000000}});
    // The clock is a local object, so it has to be taken out before the test ends and destroys it.
    platform::FakeClock::uninstall();
}

TEST(NumericComparison, EveryCodeAndNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        uint16_t code;
        double a, b;
        bool result;
    };
    // With a NaN on either side only CMP_NE is true. CMP_GE must therefore not be written as the
    // negation of CMP_LO, which would make it true for NaN. The last row passes a code that is no
    // comparison and expects false.
    const Case cases[] = {
        {CMP_EQ, 1, 1, true},   {CMP_EQ, 1, 2, false},  {CMP_NE, 1, 2, true},    {CMP_NE, 2, 2, false},
        {CMP_GE, 2, 2, true},   {CMP_GE, 1, 2, false},  {CMP_LE, 2, 2, true},    {CMP_LE, 3, 2, false},
        {CMP_LO, 1, 2, true},   {CMP_LO, 2, 2, false},  {CMP_GR, 3, 2, true},    {CMP_GR, 2, 2, false},
        {CMP_MI, -1, 0, true},  {CMP_MI, 0, 0, false},  {CMP_PL, 0, 0, true},    {CMP_PL, -1, 0, false},
        {CMP_NE, nan, 1, true}, {CMP_NE, 1, nan, true}, {CMP_EQ, nan, nan, false}, {CMP_GE, nan, 0, false},
        {CMP_LE, nan, 0, false}, {CMP_LO, nan, 0, false}, {CMP_GR, 0, nan, false}, {CMP_PL, nan, 0, false},
        {OP_PLUS, 1, 1, false},
    };
    for (const Case &k : cases)
        EXPECT_EQ(getcmparg(k.code, k.a, k.b), k.result) << k.code << " " << k.a << " " << k.b;
}

} // namespace
