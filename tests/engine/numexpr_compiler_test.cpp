// The numeric-expression compiler: the compiled form of the characteristic expressions, where an
// expression ends, the calling options, aliases, macro calls, and the compile errors with their texts.
#include "tests/support/ExprFixture.h"

#include <QString>

namespace {

// Compiles expression text and checks three things: the bytes emitted, how many characters were
// read, and the state the compiler keeps between calls. A test usually sets options or alias
// tables on c, calls compileNum, then compares compiled() with a hand-built ProgramBytes or
// range.location with a count. Because c and its output buffer are shared within a test,
// c.out.rewind(0) comes before the next expression so that its code starts at offset 0 again. Some
// tests also run the code with evalNum, which shows that the evaluator consumes exactly what was
// emitted. The macro tests add a marked assignment head in front, since a macro call rewrites the
// code before the expression.
class NumExprCompile : public ExprFixture {};

// Turns a script's variable number into a reference: scripts count from 1 and the table from 0, so
// bref(10) names entry 9. n must be at least 1, because 0 would wrap around in the unsigned
// subtraction.
uint32_t bref(uint32_t n)
{
    return make_varref(VT_BUFFERS, n - 1);
}

TEST_F(NumExprCompile, BracketsAndOperatorsCompileInSourceOrder)
{
    // The code stays infix and keeps the brackets as words of their own. Nothing is reordered by
    // precedence, so grouping is left entirely to the evaluator.
    ASSERT_EQ(compileNum("(b1+b2)*b3"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes()
                              .code(I_BRC_OPN).b(1).code(OP_PLUS).b(2).code(I_BRC_CLS)
                              .code(OP_MULT).b(3)
                              .bytes());
}

TEST_F(NumExprCompile, FunctionArgumentsUseArgumentBrackets)
{
    // The brackets of a function call get the codes ending in x, which keeps them apart from a
    // grouping bracket inside the argument. In the second expression both kinds are open at the
    // same time.
    ASSERT_EQ(compileNum("SIN(b1)+1"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes()
                              .code(I_SIN_A).code(I_BRC_OPNx).b(1).code(I_BRC_CLSx)
                              .code(OP_PLUS).lit(1)
                              .bytes());

    c.out.rewind(0);
    ASSERT_EQ(compileNum("SIN((b1+b2)*2)"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes()
                              .code(I_SIN_A).code(I_BRC_OPNx)
                              .code(I_BRC_OPN).b(1).code(OP_PLUS).b(2).code(I_BRC_CLS)
                              .code(OP_MULT).lit(2).code(I_BRC_CLSx)
                              .bytes());
}

TEST_F(NumExprCompile, UnaryMinusAndNegativeLiterals)
{
    // A minus in front of a variable becomes the literal 0 followed by a subtraction. As
    // evaluation runs left to right, b1*-b2 means (b1*0)-b2: with b1 = 3 and b2 = 4 that is -4 and
    // not -12.
    ASSERT_EQ(compileNum("b1*-b2"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(),
              ProgramBytes().b(1).code(OP_MULT).lit(0).code(OP_MINUS).b(2).bytes());
    c.out.rewind(0);
    // In front of digits the minus goes into the literal itself, so this one really multiplies by
    // -2.
    ASSERT_EQ(compileNum("b1*-2"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes().b(1).code(OP_MULT).lit(-2).bytes());
}

TEST_F(NumExprCompile, ArgumentListsInOneBracketSpanTheArguments)
{
    // The comma leaves no code behind, so the two literals stand next to each other and the
    // evaluator has to know how many arguments CPARS takes. The list is enclosed in the plain
    // bracket codes, unlike the argument of SIN.
    ASSERT_EQ(compileNum("CPARS(3, 2)"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes()
                              .code(I_CPARS_A).code(I_BRC_OPN).lit(3).lit(2).code(I_BRC_CLS)
                              .bytes());
    c.out.rewind(0);
    ASSERT_EQ(compileNum("CPARS 3, 2"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes().code(I_CPARS_A).lit(3).lit(2).bytes());
}

// AIND is completed to three arguments and EYETRACK to four, each left-out one as a literal 0. The
// evaluator therefore finds the full number of operands however many the script wrote.
TEST_F(NumExprCompile, OptionalArgumentsOfAindAndEyetrackDefaultToZero)
{
    ASSERT_EQ(compileNum("AIND 1, 5"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes().code(I_AIND_A).lit(1).lit(5).lit(0).bytes());
    c.out.rewind(0);
    ASSERT_EQ(compileNum("EYETRACK 3, 4"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes().code(I_EYETRACK).lit(3).lit(4).lit(0).lit(0).bytes());
    c.out.rewind(0);
    // With nothing behind the closing bracket the default is appended after I_BRC_CLS. Compare
    // this with the next test, where an operator follows and the default has to move inside.
    ASSERT_EQ(compileNum("AIND(1, 5)"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes()
                              .code(I_AIND_A).code(I_BRC_OPN).lit(1).lit(5).code(I_BRC_CLS).lit(0)
                              .bytes());
}

TEST_F(NumExprCompile, ALeftOutArgumentStandsWhereTheInterpreterReadsIt)
{
    // With operators behind the list's closing bracket, the left-out arguments go in front of it;
    // written behind the operators, the 0.0 would be left over as an instruction of its own.
    ASSERT_EQ(compileNum("AIND(1,5)+3"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes()
                              .code(I_AIND_A).code(I_BRC_OPN).lit(1).lit(5).lit(0).code(I_BRC_CLS)
                              .code(OP_PLUS).lit(3)
                              .bytes());
    c.out.rewind(0);
    ASSERT_EQ(compileNum("EYETRACK(1, 2)*2"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes()
                              .code(I_EYETRACK).code(I_BRC_OPN).lit(1).lit(2).lit(0).lit(0).code(I_BRC_CLS)
                              .code(OP_MULT).lit(2)
                              .bytes());
    // A bracket of the argument's own keeps the operators behind it in the argument.
    c.out.rewind(0);
    // One argument in brackets is not taken as a list: (1)+2 as a whole is the first argument,
    // with the value 3, and the other three zeros follow behind the 2.
    ASSERT_EQ(compileNum("EYETRACK(1)+2"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes()
                              .code(I_EYETRACK).code(I_BRC_OPN).lit(1).code(I_BRC_CLS).code(OP_PLUS).lit(2)
                              .lit(0).lit(0).lit(0)
                              .bytes());
    // Every form evaluates to its end.
    for (const char *text : {"AIND(1,5)+3", "EYETRACK(1, 2)*2", "EYETRACK(1)+2", "CPARS(3, 2)+1", "AIND 1, 2, 3",
                             "SIN(AIND(1,5)+3)"}) {
        c.out.rewind(0);
        ASSERT_EQ(compileNum(text), NO_CMP_ERROR) << text;
        // The value is of no interest here. If ic stopped short of end, a default would have been
        // left unread and would be taken for the next instruction.
        evalNum();
        EXPECT_EQ(ic, end) << text;
    }
}

TEST_F(NumExprCompile, ALiteralFollowedByABlankEndsTheCall)
{
    struct Case {
        const char *text;
        int consumed; // characters the compiler read
    };
    // The counts show which characters belong to the expression. In "5 + 3" the literal and its
    // blank are read and the rest is left, giving 2, while in "b1 + 3" the blank follows a
    // variable and all 6 are read. Inside brackets a blank does not end anything. A comma is
    // consumed, so "b1,b2" gives 3, whereas "=" and "//" are left for the caller.
    const Case cases[] = {
        {"5 + 3", 2},    {"5+3", 3},       {"b1 + 3", 6},   {"(5 + 3)", 7},
        {"b1//note", 2}, {"b1 < 3", 3},    {"b1=2", 2},     {"b1,b2", 3},
        {"b1<<2", 5},    {"0x10 +1", 5},   {"b1 !x", 3},    {"'a' ", 4},
    };
    for (const Case &k : cases) {
        c.out.rewind(0);
        ASSERT_EQ(compileNum(k.text), NO_CMP_ERROR) << k.text;
        EXPECT_EQ(range.location, k.consumed) << k.text;
    }
    // The bracketed forms compile to the same code with and without blanks.
    c.out.rewind(0);
    compileNum("(5 + 3)");
    // The bytes are copied out before the rewind, because the second compilation writes over the
    // same place in the buffer.
    const auto spaced = compiled();
    c.out.rewind(0);
    compileNum("(5+3)");
    EXPECT_EQ(spaced, compiled());
}

TEST_F(NumExprCompile, SpaceBreakEndsTheExpressionAtABlank)
{
    // Without this option a blank behind a variable is skipped and the operator is still read.
    // With it the expression ends in front of the blank, which is not consumed: the position is 2
    // and not 3.
    c.space_break = 1;
    ASSERT_EQ(compileNum("b1 +2"), NO_CMP_ERROR);
    EXPECT_EQ(range.location, 2);
    EXPECT_EQ(compiled(), ProgramBytes().b(1).bytes());
}

TEST_F(NumExprCompile, SpecDelimEndsANumberAtThePointAndKeepsTheComma)
{
    // With the point as delimiter "12.5" compiles to 12 and stops in front of the point, leaving
    // ".5" to the caller.
    c.spec_delim = '.';
    ASSERT_EQ(compileNum("12.5"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes().lit(12).bytes());
    EXPECT_EQ(range.location, 2);
    // The option lasts for one expression. The compiler clears it, so it has to be set again
    // before the next call.
    EXPECT_EQ(c.spec_delim, 0);

    c.out.rewind(0);
    c.spec_delim = '.';
    ASSERT_EQ(compileNum("b1,2"), NO_CMP_ERROR);
    // Position 2 means that the comma is still unread. Without spec_delim the comma is swallowed
    // and the position would be 3.
    EXPECT_EQ(range.location, 2);
}

TEST_F(NumExprCompile, AddressModeCompilesOnlyVariables)
{
    // The second argument 1 asks for the address of a variable, which is emitted with I_BUFF_ADR
    // in place of I_BUFF_A.
    ASSERT_EQ(compileNum("b5", 1), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes().var(I_BUFF_ADR, bref(5)).bytes());
    c.out.rewind(0);
    // An expression that is no variable is not reported as an error in this mode. It just emits
    // nothing, so a caller has to look at the emitted code and not only at the error.
    ASSERT_EQ(compileNum("SIN(1)", 1), NO_CMP_ERROR);
    EXPECT_TRUE(compiled().empty());
    c.out.rewind(0);
    c.num_alias_table = {ALIAS{"cnt", 0}};
    ASSERT_EQ(compileNum("cnt", 1), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes().var(I_BUFF_ADR, make_varref(VT_ALIAS_BUFFERS, 0)).bytes());
}

TEST_F(NumExprCompile, IndexOptionsStopAtTheClosingBracket)
{
    // A caller that stepped over "[" passes 6: the index ends at its "]".
    ASSERT_EQ(compileNum("b1+1]=5", 6), NO_CMP_ERROR);
    // "b1+1" takes up offsets 0 to 3 and "]" is at 4, so position 5 is just behind the bracket and
    // "=5" remains for the caller.
    EXPECT_EQ(range.location, 5);
    // The opening bracket is emitted although the text does not contain it, as the caller had
    // already stepped over it. The pair is complete in the code, and the bracket count is back at
    // 0.
    EXPECT_EQ(compiled(), ProgramBytes().code(I_BRC_OPN).b(1).code(OP_PLUS).lit(1).code(I_BRC_CLS).bytes());
    EXPECT_EQ(brackets, 0);
}

TEST_F(NumExprCompile, LiteralsSetLastImm)
{
    struct Case {
        const char *text;
        double last;
    };
    // The last literal wins: "2*3" leaves 3 and not 2 or the product. Character, colour and
    // hexadecimal literals count as well.
    const Case cases[] = {{"2*3", 3}, {"'A'", 65}, {"C_RE3", 10}, {"0xFF", 255}, {"b1+7", 7}};
    for (const Case &k : cases) {
        c.out.rewind(0);
        // No row expects -1, so a compilation that fails to set last_imm cannot pass on the value
        // of the row before.
        c.last_imm = -1;
        ASSERT_EQ(compileNum(k.text), NO_CMP_ERROR) << k.text;
        EXPECT_EQ(c.last_imm, k.last) << k.text;
    }
    // Neither a variable number nor the 0 of a unary minus is a literal of the script.
    c.out.rewind(0);
    c.last_imm = -1;
    ASSERT_EQ(compileNum("&b12"), NO_CMP_ERROR);
    ASSERT_EQ(compileNum("-b1"), NO_CMP_ERROR);
    EXPECT_EQ(c.last_imm, -1);
}

// The digit counts from 1 and the emitted index from 0, so POOL2 gives 1 and AUTO9 gives 8. POOL
// without a digit means the first one, while AUTO without a digit is a range error, as the table
// of compile errors shows.
TEST_F(NumExprCompile, PoolAndAutoTakeTheirIndexFromTheNextCharacter)
{
    struct Case {
        const char *text;
        uint16_t code, index;
    };
    const Case cases[] = {
        {"POOL2", I_POOL_A, 1}, {"POOL4", I_POOL_A, 3}, {"POOL", I_POOL_A, 0},
        {"AUTO1", I_AUTO_A, 0}, {"AUTO9", I_AUTO_A, 8},
    };
    for (const Case &k : cases) {
        c.out.rewind(0);
        ASSERT_EQ(compileNum(k.text), NO_CMP_ERROR) << k.text;
        EXPECT_EQ(compiled(), ProgramBytes().code(k.code).code(k.index).bytes()) << k.text;
    }
}

TEST_F(NumExprCompile, AliasesResolveToTheirStorage)
{
    // An alias with a number stands for that script variable: "speed" is b5. The number 0 means
    // storage of the alias's own, chosen by its position in the table, so "count" as the second
    // entry gets index 1.
    c.num_alias_table = {ALIAS{"speed", 5}, ALIAS{"count", 0}, ALIAS{"AB", 0}};
    ASSERT_EQ(compileNum("speed+count"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes()
                              .b(5).code(OP_PLUS).var(I_BUFF_A, make_varref(VT_ALIAS_BUFFERS, 1))
                              .bytes());
    // An alias shadows a function whose name begins with it: AB takes the first two letters of ABS.
    c.out.rewind(0);
    EXPECT_EQ(compileNum("ABS(1)"), NO_CMP_ERROR);
    // Only "AB" is read. The remaining "S(1)" is left to the caller, and no error is raised.
    EXPECT_EQ(range.location, 2);
}

TEST_F(NumExprCompile, ArrayAndStringAliasesNeedTheirIndex)
{
    c.abf_alias_table = {ALIAS{"arr", 3}, ALIAS{"own", 0}};
    c.str_alias_table = {ALIAS{"txt", 0}, ALIAS{"nm", 7}};
    // Both index rules meet here: "own" has the number 0 and uses its table position 1, while "nm"
    // has the number 7 and becomes entry 6 of the ordinary strings. The index itself is compiled
    // like a function argument, between the x brackets.
    ASSERT_EQ(compileNum("own[1]+nm[0]"), NO_CMP_ERROR);
    EXPECT_EQ(compiled(), ProgramBytes()
                              .code(I_AABUFF_A).code(1).code(I_BRC_OPNx).lit(1).code(I_BRC_CLSx)
                              .code(OP_PLUS)
                              .code(I_SBUFF_G).code(6).code(I_BRC_OPNx).lit(0).code(I_BRC_CLSx)
                              .bytes());
    c.out.rewind(0);
    EXPECT_EQ(compileNum("arr"), BRACKET_ERROR);
    c.out.rewind(0);
    EXPECT_EQ(compileNum("txt+1"), BRACKET_ERROR);
    // After the refusal the position is still at the start of the text.
    EXPECT_EQ(range.location, 0);
}

TEST_F(NumExprCompile, AliasesBeyondTheirStorageAreRangeErrors)
{
    c.num_alias_table = {ALIAS{"big", 1001}};
    c.abf_alias_table = {ALIAS{"arr", 101}};
    c.str_alias_table = {ALIAS{"str", 101}};
    // These aliases come behind "big", so v0x is entry 1, v998x is entry 999 and v999x is entry
    // 1000, one too many. The closing x matters because an alias also matches the beginning of a
    // longer word: without it v1 would catch v10.
    for (int k = 0; k < NUM_BUFFERS; ++k)
        c.num_alias_table.push_back(ALIAS{QStringLiteral("v%1x").arg(k), 0});
    for (const char *text : {"big", "arr[1]", "str[1]", "v999x"}) {
        c.out.rewind(0);
        EXPECT_STREQ(cmperror_text(compileNum(text)), "Range error") << text;
    }
    c.out.rewind(0);
    EXPECT_EQ(compileNum("v998x"), NO_CMP_ERROR); // entry 999: the last own variable
}

TEST_F(NumExprCompile, VariableNumbersOfAliases)
{
    c.num_alias_table = {ALIAS{"nb", 12}, ALIAS{"own", 0}};
    c.abf_alias_table = {ALIAS{"ar", 4}, ALIAS{"aown", 0}};
    c.str_alias_table = {ALIAS{"st", 9}, ALIAS{"sown", 0}};
    struct Case {
        const char *text;
        uint16_t error;
        double value;
    };
    // & yields the number of the variable and not its content. An alias with storage of its own
    // has no such number, and the error then depends on the kind: numeric aliases give NUM_ERROR,
    // arrays and strings PARAM_ERROR.
    const Case cases[] = {
        {"&nb", NO_CMP_ERROR, 12}, {"&ar", NO_CMP_ERROR, 4},   {"&st", NO_CMP_ERROR, 9},
        {"&own", NUM_ERROR, 0},    {"&aown", PARAM_ERROR, 0},  {"&sown", PARAM_ERROR, 0},
    };
    for (const Case &k : cases) {
        c.out.rewind(0);
        ASSERT_EQ(compileNum(k.text), k.error) << k.text;
        if (!k.error) {
            EXPECT_EQ(compiled(), ProgramBytes().lit(k.value).bytes()) << k.text;
        }
    }
}

TEST_F(NumExprCompile, CompileErrorsWithTheirTexts)
{
    struct Case {
        const char *text;
        const char *message;
    };
    // The rows are grouped by message. Similar inputs can differ: "b1001" is a range error, but
    // "&BUFF1001" a number error. A missing variable number is treated like 0, so "BUFF" fails on
    // the range. "SINE(1)" is recognized as SIN, after which the E stands where the bracket is
    // required.
    const Case cases[] = {
        {"", "Number error"},
        {"   ", "Number error"},
        {"xyz", "Number error"},
        {"b1+", "Number error"},
        {"b1-", "Number error"},
        {"b1*  ", "Number error"},
        {"b1/", "Number error"},
        {"b1%", "Number error"},
        // An operator with no operand behind it is refused for every operator.
        {"b1&", "Number error"},
        {"b1|", "Number error"},
        {"b1^", "Number error"},
        {"b1<<", "Number error"},
        {"b1>>", "Number error"},
        {"b1!>", "Number error"},
        {"b1*-", "Number error"},
        {"(b1+)", "Number error"},
        {"()", "Number error"},
        {"(", "Number error"},
        {"&b0", "Number error"},
        {"&BUFF1001", "Number error"},
        {"&a0", "Number error"},
        {"&x", "Parameter error"},
        {"&", "Parameter error"},
        {"C_XX1", "Parameter error"},
        {"C_RE", "Parameter error"},
        {"C_B", "Parameter error"},
        {"b0", "Range error"},
        {"b1001", "Range error"},
        {"BUFF", "Range error"},
        {"ABUFF101[1]", "Range error"},
        {"ABUFF[1]", "Range error"},
        {"s101[1]", "Range error"},
        {"s0[1]", "Range error"},
        {"AUTO0", "Range error"},
        {"AUTO", "Range error"},
        {"&s101", "Range error"},
        {"SINE(1)", "Bracket error"},
        {"SIN 1", "Bracket error"},
        {"a1", "Bracket error"},
        {"ABUFF1", "Bracket error"},
        {"s1+1", "Bracket error"},
        {"STRNUM \"1\"", "Bracket error"},
        {"STRNUM(\"1\"", "Bracket error"},
        {"INSTR(\"a\",\"b\"", "Bracket error"},
        {"SUMM(b1)", "Bracket error"},
        {"PWR(a1", "Bracket error"},
        {"ZDD_VAL 1, 2", "Bracket error"},
        {"(1+2", "Bracket error"},
        {"ZDD_VAL(1, 2", "Bracket error"},
        {"STRNUM(1)", "String error"},
    };
    for (const Case &k : cases) {
        c.out.rewind(0);
        const uint16_t err = compileNum(QString::fromUtf8(k.text));
        EXPECT_STREQ(cmperror_text(err), k.message) << k.text;
    }
}

TEST_F(NumExprCompile, DeepNestingIsRefusedBeforeTheStackRunsOut)
{
    // Builds a 1 wrapped in depth pairs of brackets, so nested(2) is "((1))".
    auto nested = [](int depth) {
        return QString(depth, u'(') + u'1' + QString(depth, u')');
    };
    // A nesting of 150 has to work in the compiler and the evaluator alike, so a depth limit must
    // not be set below that.
    ASSERT_EQ(compileNum(nested(150)), NO_CMP_ERROR);
    EXPECT_DOUBLE_EQ(evalNum(), 1);
    c.out.rewind(0);
    EXPECT_STREQ(cmperror_text(compileNum(nested(100000))), "Range error");
    c.out.rewind(0);
    // CPARS takes its arguments without brackets, so every further CPARS is the first argument of
    // the one before. The limit thus has to count nested operands and not just open brackets.
    QString calls;
    for (int i = 0; i < 100000; ++i)
        calls += QStringLiteral("CPARS ");
    EXPECT_STREQ(cmperror_text(compileNum(calls + u'1')), "Range error");
}

TEST_F(NumExprCompile, OptionalNumericArgument)
{
    struct Case {
        const char *text;
        uint16_t flags;
        double value;
    };
    // The flags receive the last literal as 16 bits, independent of the value: "2*3" gives flags 3
    // and value 6, and "-1" gives 65535. A literal that does not fit gives 0, so 99999 is not cut
    // down to 34463. Without a literal the flags are 0, and an empty or blank argument evaluates
    // to 0.
    const Case cases[] = {
        {"2*3", 3, 6}, {"b1", 0, 0}, {"", 0, 0}, {"   ", 0, 0}, {"99999", 0, 99999}, {"0x11", 17, 17}, {"-1", 65535, -1},
    };
    for (const Case &k : cases) {
        c.out.rewind(0);
        // getoptnum is called directly here and reports through g_error, so the error of an
        // earlier row has to be cleared by hand.
        g_error = 0;
        const QString text = QString::fromUtf8(k.text);
        range = LineRange{0, int(text.size())};
        // 1234 is expected by no row, which shows that getoptnum sets the flags even when the
        // argument is empty.
        uint16_t flags = 1234;
        c.getoptnum(text, range, flags);
        // end is taken before the marker is written. The marker gives the evaluator a word to stop
        // at without becoming part of the argument's code.
        end = c.out.pc();
        c.out.emit16(END_MARKER);
        ASSERT_EQ(g_error, NO_CMP_ERROR) << k.text;
        EXPECT_EQ(flags, k.flags) << k.text;
        EXPECT_DOUBLE_EQ(evalNum(), k.value) << k.text;
    }
    c.out.rewind(0);
    range = LineRange{};
    uint16_t flags = 1;
    c.getoptnum(QString(), range, flags);
    end = c.out.pc();
    EXPECT_EQ(compiled(), ProgramBytes().lit(0).bytes());
}

TEST_F(NumExprCompile, OptionalStringArgumentDefaultsToTheEmptyString)
{
    range = LineRange{};
    c.getoptstr(QStringLiteral("  "), range);
    end = c.out.pc();
    // The text is not stored in the code. One word follows I_IMMS, and it is 0 for a blank
    // argument, where the "x" in the macro test gets 1.
    EXPECT_EQ(compiled(), ProgramBytes().code(I_IMMS).code(0).bytes());
}

// A macro used as a function: the numeric assignment b1 = MAC x compiles the parameter assignment and the
// call in front of the assignment, which then takes the macro's result.
class NumExprMacro : public NumExprCompile {
protected:
    void SetUp() override
    {
        NumExprCompile::SetUp();
        MACROS m;
        m.label = QStringLiteral("MAC");
        // MAC stores its first argument in b10 and its second in string 4. ONE has a single
        // numeric parameter kept in the alias variables, so both numeric kinds of storage are
        // covered.
        m.arglist[0] = ARGS{AL_BUF, bref(10), 0};
        m.arglist[1] = ARGS{AL_STR, 0, 4};
        m.argcnt = 2;
        c.mdest.push_back(m);
        MACROS one;
        one.label = QStringLiteral("ONE");
        one.arglist[0] = ARGS{AL_BUF_A, make_varref(VT_ALIAS_BUFFERS, 2), 0};
        one.argcnt = 1;
        // ONE has to stay the second entry, because a later test changes its parameter through
        // c.mdest[1].
        c.mdest.push_back(one);
    }
    // Writes the head of the numeric assignment b1 = and marks it for the value's compiler.
    void assignmentHead()
    {
        c.out.rewind(0);
        // The mark is the position where the head begins, so it is taken before the first word is
        // written. The head is 2 + 4 + 2 = 8 bytes long.
        c.num_assign_head = c.out.pc();
        c.out.emit16(I_BUFF_R);
        c.out.emitvar(bref(1));
        c.out.emit16(OP_EQU);
    }
};

TEST_F(NumExprMacro, AsTheValueOfANumericAssignment)
{
    assignmentHead();
    c.cur_line = 7;
    ASSERT_EQ(compileNum("MAC 5+1 \"x\""), NO_CMP_ERROR);
    // The comparison has to begin at offset 0, since the call moves the head from there to behind
    // I_MCALL and puts the parameter assignments in its place.
    start = 0;
    const auto body = ProgramBytes()
                          .var(I_BUFF_R, bref(10)).code(OP_EQU).lit(5).code(OP_PLUS).lit(1)
                          .code(I_SBUFF_R).code(4).code(OP_EQU).code(I_IMMS).code(1)
                          .code(I_MCALL).u32(0)
                          .var(I_BUFF_R, bref(1)).code(OP_EQU)
                          .var(I_MBRES_ADR, make_varref(VT_SYSTEM, SV_MBRES))
                          .bytes();
    EXPECT_EQ(compiled(), body);
    ASSERT_EQ(c.msource.size(), 1u);
    EXPECT_EQ(c.msource[0].label, QStringLiteral("MAC"));
    // The code is 60 bytes long. Taking off the 6 of the MBRES operand, the 8 of the head and the
    // 4 of the slot leaves 42, where the call's target is still 0.
    EXPECT_EQ(c.msource[0].pc, PC_P(body.size() - 6 - 8 - 4)); // the slot behind I_MCALL
    EXPECT_EQ(c.msource[0].line, 7);
    EXPECT_EQ(c.space_break, 1);
}

TEST_F(NumExprMacro, TheValueGoesOnWithOperatorsBehindTheCall)
{
    assignmentHead();
    // The blank behind the literal 3 ends the argument, so the parameter is 3 and "+2" is added to
    // the macro's result. Written as "3+2" it would all go into the parameter.
    ASSERT_EQ(compileNum("ONE 3 +2"), NO_CMP_ERROR);
    start = 0;
    EXPECT_EQ(compiled(), ProgramBytes()
                              .var(I_BUFF_R, make_varref(VT_ALIAS_BUFFERS, 2)).code(OP_EQU).lit(3)
                              .code(I_MCALL).u32(0)
                              .var(I_BUFF_R, bref(1)).code(OP_EQU)
                              .var(I_MBRES_ADR, make_varref(VT_SYSTEM, SV_MBRES))
                              .code(OP_PLUS).lit(2)
                              .bytes());
}

TEST_F(NumExprMacro, NestedInAParameterAssignment)
{
    assignmentHead();
    // The inner call has to run first. The outer parameter assignment serves as the head of the
    // inner call and is moved behind it, where it picks up MBRES before the next call overwrites
    // the result.
    ASSERT_EQ(compileNum("ONE ONE 3"), NO_CMP_ERROR);
    start = 0;
    const uint32_t param = make_varref(VT_ALIAS_BUFFERS, 2);
    const uint32_t mbres = make_varref(VT_SYSTEM, SV_MBRES);
    EXPECT_EQ(compiled(), ProgramBytes()
                              .var(I_BUFF_R, param).code(OP_EQU).lit(3)
                              .code(I_MCALL).u32(0)
                              .var(I_BUFF_R, param).code(OP_EQU).var(I_MBRES_ADR, mbres)
                              .code(I_MCALL).u32(0)
                              .var(I_BUFF_R, bref(1)).code(OP_EQU).var(I_MBRES_ADR, mbres)
                              .bytes());
    EXPECT_EQ(c.msource.size(), 2u);
}

TEST_F(NumExprMacro, AnywhereElseIsAMacroParameterError)
{
    struct Case {
        const char *text;
        // Tells whether the eight bytes in front are marked as an assignment head.
        bool head;
    };
    const Case cases[] = {
        {"ONE 1", false},    // no assignment head: the 8 bytes before are no assignment
        {"1+ONE 1", true},   // not the first operand
        {"(ONE 1)", true},   // inside a bracket
        {"-ONE 1", true},
        {"SIN(ONE 1)", true},
    };
    for (const Case &k : cases) {
        c.out.rewind(0);
        // Clears the mark explicitly, so that the row without a head does not depend on what an
        // earlier compilation left behind.
        c.num_assign_head = TCL_COMPILER::NO_ASSIGN_HEAD;
        c.out.emit16(I_BUFF_R); // eight bytes that look like a head but were not marked as one
        c.out.emitvar(bref(1));
        c.out.emit16(OP_EQU);
        if (k.head)
            c.num_assign_head = 0;
        // A refused call must leave the code before it as it was, so the head is saved here and
        // compared after the error. No entry for the call may remain in msource either.
        const auto before = std::vector<uint8_t>(ex->program.pbuff.get(), ex->program.pbuff.get() + 8);
        EXPECT_STREQ(cmperror_text(compileNum(k.text)), "Macro parameter error") << k.text;
        EXPECT_EQ(std::vector<uint8_t>(ex->program.pbuff.get(), ex->program.pbuff.get() + 8), before) << k.text;
        EXPECT_TRUE(c.msource.empty()) << k.text;
    }
}

TEST_F(NumExprMacro, TheHeadMarkHoldsForOneExpressionOnly)
{
    assignmentHead();
    ASSERT_EQ(compileNum("b2"), NO_CMP_ERROR);
    // The output is directly behind the head again, as it was when the mark was set. The refusal
    // that follows can therefore only come from the mark having been used up by "b2".
    c.out.rewind(8); // as if the value's code had been thrown away
    EXPECT_STREQ(cmperror_text(compileNum("ONE 1")), "Macro parameter error");
    // The same holds when the first expression fails: an empty text uses up the mark too.
    assignmentHead();
    EXPECT_STREQ(cmperror_text(compileNum("")), "Number error");
    c.out.rewind(8);
    EXPECT_STREQ(cmperror_text(compileNum("ONE 1")), "Macro parameter error");
}

TEST_F(NumExprMacro, AParameterOfUnknownKind)
{
    // The head is valid and the macro is found, so the error can only come from the parameter's
    // type.
    c.mdest[1].arglist[0].type = AL_END;
    assignmentHead();
    EXPECT_STREQ(cmperror_text(compileNum("ONE 1")), "Macro parameter error");
}

TEST_F(NumExprMacro, EvaluatesTheStoredResult)
{
    sysvars[SV_MBRES] = 21;
    c.out.rewind(0);
    ASSERT_EQ(compileNum("MBRES*2"), NO_CMP_ERROR);
    EXPECT_DOUBLE_EQ(evalNum(), 42);
}

} // namespace
