// The interpreter's control stacks: every way a script can push without popping, or pop without a push,
// ends the run with the stack error and its report instead of reading or writing past a stack.
#include "compile_fixture.h"

namespace {

struct StackCase {
    const char *what;
    const char *script;
};

void PrintTo(const StackCase &c, std::ostream *os)
{
    *os << c.what;
}

const StackCase stack_cases[] = {
    {"RETURN without GOSUB", "PRINT \"a\"\nRETURN\n"},
    {"endless GOSUB recursion", ":r\nGOSUB :r\n"},
    {"ONGOSUB recursion", ":r\nONGOSUB 1 1:r\n"},
    {"endless macro recursion", "MACRO \"REC\"\nREC\nENDM\nREC\n"},
    {"ENDM reached by a jump", "GOTO :in\nMACRO \"M1\"\n:in\nPRINT \"x\"\nENDM\n"},
    {"FOR entered again by a jump", ":top\nFOR b1 1 2 1\nGOTO :top\nNEXT\n"},
    {"NEXT reached by a jump", "GOTO :in\nFOR b1 1 2 1\n:in\nNEXT\n"},
    {"BREAK reached by a jump", "GOTO :in\nFOR b1 1 2 1\n:in\nBREAK\nNEXT\n"},
    {"SWITCH entered again by a jump", ":top\nSWITCH 1\nGOTO :top\nENDS\n"},
    {"CASE reached by a jump", "GOTO :in\nSWITCH 1\n:in\nCASE 1\nENDS\n"},
    {"ENDS reached by a jump", "GOTO :in\nSWITCH 1\n:in\nENDS\n"},
};

class StackErrors : public ScriptFixture, public ::testing::WithParamInterface<StackCase> {};

TEST_P(StackErrors, EndTheRunWithTheStackError)
{
    ASSERT_EQ(compile(QString::fromUtf8(GetParam().script)), 0) << lastAlert().toStdString();
    ex->tcl_execute(0);
    EXPECT_EQ(ex->rterror, RT_STACK_ERROR);
    ASSERT_FALSE(headless.alerts.empty());
    EXPECT_EQ(headless.alerts.back().text, QStringLiteral("Stack underflow"));
    EXPECT_LE(ex->stck_cnt, TCL_EXECUTE::NUM_RETURNS);
    EXPECT_LE(ex->mstck_cnt, TCL_EXECUTE::NUM_RETURNS);
    EXPECT_LE(ex->fncnt, TCL_EXECUTE::NUM_LOOPS);
    EXPECT_LE(ex->swcnt, TCL_EXECUTE::NUM_LOOPS);
}

INSTANTIATE_TEST_SUITE_P(Table, StackErrors, ::testing::ValuesIn(stack_cases));

// Deep but balanced use stays within the stacks: 128 nested calls return cleanly.
TEST_F(ScriptFixture, StacksHoldTheirFullDepth)
{
    const QString text = QStringLiteral("b1 = 0\nGOSUB :r\nPRINT \"done\"\nEND\n"
                                        ":r\nb1 = b1 + 1\nIF b1 < 128\nGOSUB :r\nRETURN\n");
    EXPECT_EQ(run(text), QStringLiteral("done"));
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_DOUBLE_EQ(buffers[0], 128.0);
}

// A FOR whose variable is not an address (the compiler wrote none) ends the run without an error.
TEST_F(ScriptFixture, ForWithoutVariableAddressEndsTheRunQuietly)
{
    EXPECT_EQ(run(QStringLiteral("PRINT \"a\"\nFOR SIN(1) 1 2 1\nPRINT \"b\"\nNEXT\n")), QStringLiteral("a"));
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_TRUE(headless.alerts.empty());
}

} // namespace
