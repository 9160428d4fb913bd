/*
 * Checks which 16-bit code words a string expression compiles to, which error it gives, and what
 * text it yields when run. Most tests are tables whose rows go through compileStr or evalStr, with
 * words() showing the emitted code. SetUp runs again before each row, because the code, the string
 * table and the error are state that one compilation would leave to the next. The later tests fill
 * the compiler's alias and macro tables by hand, or call getstr and compile_str_tail directly, to
 * reach states a single expression does not.
 */
#include "engine/paths.h"
#include "strexpr_fixture.h"

#include <QRegularExpression>

namespace {

using StrCompile = StrFixture;

TEST_F(StrCompile, LiteralsVariablesAndConcatenationEvaluate)
{
    sbuffers[0] = QStringLiteral("one");
    sbuffers[99] = QStringLiteral("hundred");
    struct Case {
        // Raw text as a script holds it, so \t here is a backslash and a t, while the \t in the
        // expected text is a real tab. IFSTR goes the other way: "one" and a tab come out as one,
        // a backslash and a t.
        const char *src;
        const char *out;
    } cases[] = {
        {R"("abc")", "abc"},
        {R"("")", ""},
        {R"("a\tb")", "a\tb"},
        {R"("a\nb\rc")", "a\nb\rc"},
        {R"("say \'hi\'")", "say \"hi\""},
        {R"("a\\b")", "a\\\\b"},            // two backslashes stay two characters
        {R"("a\qb")", "a\\qb"},             // no other escape
        {R"("\\t")", "\\\t"},               // replaced left to right: the second backslash and t make a tab
        {R"("#")", "#"},                    // a single # is an ordinary literal
        {R"("a"+"b"+"c")", "abc"},
        {R"(  "a"  +  "b"  )", "ab"},
        {R"(s1 + "-" + SBUFF100)", "one-hundred"},
        {R"(s2)", ""},                      // never set: the empty text
        {R"("x" + TAB + CR + LF)", "x\t\r\n"},
        {R"(FSTR("a\tb\'"))", "a\tb\""},
        {R"(IFSTR(s1 + TAB))", "one\\t"},
        {R"("a",)", "a"},
    };
    for (const Case &c : cases) {
        SetUp();
        // Buffer names count from 1 and the array from 0: s1 reads entry 0 and SBUFF100 entry 99.
        // They are filled after SetUp so that nothing it does can undo them.
        sbuffers[0] = QStringLiteral("one");
        sbuffers[99] = QStringLiteral("hundred");
        EXPECT_EQ(evalStr(QString::fromUtf8(c.src)), QString::fromUtf8(c.out)) << c.src;
    }
}

TEST_F(StrCompile, SystemStringsReadTheirState)
{
    struct Case {
        const char *src;
        const char *out;
        // A plain function pointer, so the lambdas cannot capture: they get the executor as an
        // argument and reach i_msres, userinfo and globalpath directly. It is null where the row
        // needs no preparation.
        void (*set)(TCL_EXECUTE &);
    } cases[] = {
        {"HPATH", "/home/lab", [](TCL_EXECUTE &e) { e.homepath = QStringLiteral("/home/lab"); }},
        {"ENDLINE", "\r\n", nullptr},
        {"EOL", "\r\n", nullptr},
        {"FONT", "Helvetica", nullptr},
        {"DIRPATH", "/data", [](TCL_EXECUTE &e) { e.dirpath = QStringLiteral("/data"); }},
        {"FEXTENS", "zdd", [](TCL_EXECUTE &e) { e.extens = QStringLiteral("zdd"); }},
        {"MSRES", "macro", [](TCL_EXECUTE &) { i_msres = QStringLiteral("macro"); }},
        {"USERID+USERSC1+USERSC2+USERSN+USERNM", "idc1c2firstlast",
         [](TCL_EXECUTE &) {
             // Five different texts, so that a mixed-up field shows in the joined result: USERSN
             // gives vname and USERNM gives nname.
             userinfo.userid = QStringLiteral("id");
             userinfo.subcode1 = QStringLiteral("c1");
             userinfo.subcode2 = QStringLiteral("c2");
             userinfo.vname = QStringLiteral("first");
             userinfo.nname = QStringLiteral("last");
         }},
        {"PATH", "/exp", [](TCL_EXECUTE &) { globalpath = QStringLiteral("/exp"); }},
        {"FNAM+UDPA+TCPA+ZDRSTAT+XLSN+XLSXN+ZDD_TIME+ZDD_DATE", "", nullptr}, // no services installed
        {"ZDD_DURATION", "00:00:00:000", nullptr},
    };
    for (const Case &c : cases) {
        SetUp();
        if (c.set)
            c.set(*ex);
        EXPECT_EQ(evalStr(QString::fromUtf8(c.src)), QString::fromUtf8(c.out)) << c.src;
    }
}

TEST_F(StrCompile, ClockTextsHaveTheirFixedForm)
{
    // The time moves on between runs, so only the form is compared. The anchors at both ends also
    // refuse any extra character.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(evalStr(QStringLiteral("CTIME"))).hasMatch());
    SetUp();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d$")).match(evalStr(QStringLiteral("CDATE"))).hasMatch());
}

TEST_F(StrCompile, ErrorsAreExact)
{
    struct Case {
        const char *src;
        // The code must tell the faults apart: a buffer number outside 1 to 100 is a RANGE_ERROR,
        // while an unknown word or a missing operand is a STR_ERROR.
        uint16_t error;
    } cases[] = {
        {R"("abc)", STR_ERROR},
        {"", STR_ERROR},
        {"    ", STR_ERROR},
        {R"("a" +)", STR_ERROR},
        {R"("a" +   )", STR_ERROR},
        {"nothing", STR_ERROR},
        {"s0", RANGE_ERROR},
        {"s101", RANGE_ERROR},
        {"SBUFF101", RANGE_ERROR},
        {"SBUFFx", RANGE_ERROR},
        {R"(FSTR ("a"))", BRACKET_ERROR},   // the bracket must follow FSTR directly
        {R"(FSTR("a")", BRACKET_ERROR},
        {R"(IFSTR("a" x)", BRACKET_ERROR},
        {R"(NUMSTR "%f")", BRACKET_ERROR},
        {R"(STRTOK "a")", BRACKET_ERROR},
        {"DTEXT 5", BRACKET_ERROR},
        {"ZDD_NM(1)", BRACKET_ERROR},
    };
    for (const Case &c : cases) {
        SetUp();
        EXPECT_EQ(compileStr(QString::fromUtf8(c.src)), c.error) << c.src;
    }
}

TEST_F(StrCompile, WhereTheExpressionEnds)
{
    struct Case {
        const char *src;
        // Position of the first character left to the caller, with blanks skipped. In the first
        // row the literal takes 0 to 2 and the comma 3, giving 4; in the second a blank stands at
        // 3, giving 4 as well. For s1+s2 = 3 it is 6, the equals sign.
        int end;
    } cases[] = {
        {R"("a", "b")", 4},        // the comma is consumed
        {R"("a" "b")", 4},         // a second literal without + is left for the caller
        {R"("a" ) x)", 4},
        {R"(s1+s2 = 3)", 6},
        {R"(TAB)", 3},
    };
    for (const Case &c : cases) {
        SetUp();
        // Starts at a value no row expects, so a compilation that leaves it unset fails the
        // comparison.
        int end = -1;
        EXPECT_EQ(compileStr(QString::fromUtf8(c.src), &end), 0) << c.src;
        EXPECT_EQ(end, c.end) << c.src;
    }
}

TEST_F(StrCompile, CodeOfItems)
{
    struct Case {
        const char *src;
        // Operators stand between their operands, in source order. The word after I_IMMS is the
        // literal's index in the string table, which starts at 1; the word after I_SBUFF_A is the
        // buffer number less one, so s100 gives 99.
        std::vector<uint16_t> code;
    } cases[] = {
        {R"("a" + "b" + "c")", {I_IMMS, 1, OP_SPLUS, I_IMMS, 2, OP_SPLUS, I_IMMS, 3}},
        {"s5", {I_SBUFF_A, 4}},
        {"SBUFF5", {I_SBUFF_A, 4}},
        {"s100", {I_SBUFF_A, 99}},
        {R"("###")", {I_POOLSTR_A}},
        {"EOL+ENDLINE", {I_ENDLINE_A, OP_SPLUS, I_ENDLINE_A}},
        {"USERSC1", {I_USERSC1_A}},
        {"XLSXN+XLSN", {I_XLSXN_A, OP_SPLUS, I_XLSN_A}},
    };
    for (const Case &c : cases) {
        SetUp();
        EXPECT_EQ(compileStr(QString::fromUtf8(c.src)), 0) << c.src;
        EXPECT_EQ(words(), c.code) << c.src;
    }
}

TEST_F(StrCompile, PoolLiteralTakesNoTableEntryButEveryOtherLiteralDoes)
{
    EXPECT_EQ(compileStr(QStringLiteral(R"("###" + "" + "x" + "x")")), 0);
    // The count is the next free index and starts at 1, so three stored literals make it 4.
    EXPECT_EQ(strcount, 4); // the empty literal and both equal texts have entries of their own
    EXPECT_EQ(ex->program.strings[1], QString());
    EXPECT_EQ(ex->program.strings[2], QStringLiteral("x"));
    EXPECT_EQ(ex->program.strings[3], QStringLiteral("x"));
}

TEST_F(StrCompile, StringTableHoldsAtMostItsSizeLessTwoLiterals)
{
    for (int i = 1; i <= NUM_STRINGS - 2; ++i) {
        // A new range for each call, since reading a literal uses it up. The 3 is the length of
        // "x" with its quotes. There is no SetUp in this loop because the table has to fill up.
        LineRange r{0, 3};
        const QString lit = QStringLiteral("\"x\"");
        cmp->getstr(lit, r);
        ASSERT_EQ(g_error, 0) << "literal " << i;
    }
    EXPECT_EQ(strcount, NUM_STRINGS - 1);
    EXPECT_EQ(compileStr(QStringLiteral("\"last\"")), STR_ERROR);
    // Once full, further literals never write beyond the table.
    g_error = 0;
    EXPECT_EQ(compileStr(QStringLiteral("\"more\"")), STR_ERROR);
    // Two refused literals have moved the count by one in all, from NUM_STRINGS - 1, so it does
    // not grow with every refusal.
    EXPECT_EQ(strcount, NUM_STRINGS);
}

TEST_F(StrCompile, StringAliasesMatchWholeItemsAndComeFirst)
{
    // PATH is also a system string, and the alias must win. A number above 0 names an ordinary
    // buffer, so 3 gives I_SBUFF_A with index 2. With 0 the alias has a buffer of its own in
    // sbuffersa, at its position in this table: "own" is entry 1.
    cmp->str_alias_table = {ALIAS{QStringLiteral("PATH"), 3}, ALIAS{QStringLiteral("own"), 0},
                            ALIAS{QStringLiteral("ab"), 7}};
    EXPECT_EQ(compileStr(QStringLiteral("PATH+own")), 0);
    EXPECT_EQ(words(), (std::vector<uint16_t>{I_SBUFF_A, 2, OP_SPLUS, I_SBUFF_AA, 1}));

    SetUp();
    cmp->str_alias_table = {ALIAS{QStringLiteral("ab"), 7}};
    EXPECT_EQ(compileStr(QStringLiteral("abc")), STR_ERROR); // a longer word is not the alias

    SetUp();
    // Alone in the table, "own" is now entry 0, hence sbuffersa[0] below.
    cmp->str_alias_table = {ALIAS{QStringLiteral("own"), 0}};
    sbuffersa[0] = QStringLiteral("mine");
    EXPECT_EQ(evalStr(QStringLiteral("own + \"!\"")), QStringLiteral("mine!"));
}

TEST_F(StrCompile, MacroCallOutsideAnAssignmentIsRefused)
{
    MACROS m;
    m.label = QStringLiteral("GETNAME");
    cmp->mdest.push_back(m);
    EXPECT_EQ(compileStr(QStringLiteral("GETNAME")), STR_ERROR);
    // A refused call must not leave an entry behind, as that would point at a call that was never
    // emitted.
    EXPECT_TRUE(cmp->msource.empty());
}

TEST_F(StrCompile, MacroCallMovesTheAssignmentBehindTheCall)
{
    struct Case {
        const char *value;
        uint16_t argcnt;
        std::vector<uint16_t> code;
        // Byte offset of the two zero words behind I_MCALL. In the first row I_MCALL is word 0, so
        // they start at byte 2; in the second, five words of parameter assignment come first, so
        // they start at word 6, byte 12.
        PC_P slot;
    } cases[] = {
        // SBUFF3 = GREET + "!": the call, the head again, the macro's result, then the further items.
        {R"(= GREET + "!")", 0, {I_MCALL, 0, 0, I_SBUFF_R, 2, OP_EQU, I_MSRES_A, OP_SPLUS, I_IMMS, 1}, 2},
        // SBUFF3 = GREET "x": the parameter is assigned as a statement of its own before the call.
        {R"(= GREET "x")", 1, {I_SBUFF_R, 9, OP_EQU, I_IMMS, 1, I_MCALL, 0, 0, I_SBUFF_R, 2, OP_EQU, I_MSRES_A}, 12},
    };
    for (const Case &c : cases) {
        SetUp();
        MACROS m;
        m.label = QStringLiteral("GREET");
        m.argcnt = c.argcnt;
        // Set for both rows, but only the row with argcnt 1 uses it: its parameter goes to buffer
        // index 9.
        m.arglist[0].type = AL_STR;
        m.arglist[0].sindex = 9;
        cmp->mdest.push_back(m);
        // The head of the assignment to SBUFF3 is emitted by hand, because compile_str_tail takes
        // over at the equals sign and has to move this head behind the call.
        cmp->out.emit16(I_SBUFF_R);
        cmp->out.emit16(2);
        line = QString::fromUtf8(c.value);
        LineRange r{0, int(line.size())};
        cmp->compile_str_tail(line, r, 0);
        ASSERT_EQ(g_error, 0) << c.value;
        EXPECT_EQ(words(), c.code) << c.value;
        ASSERT_EQ(cmp->msource.size(), 1u);
        EXPECT_EQ(cmp->msource[0].label, QStringLiteral("GREET"));
        EXPECT_EQ(cmp->msource[0].pc, c.slot) << c.value;
    }
}

TEST_F(StrCompile, MacroParameterOfUnknownKind)
{
    MACROS m;
    m.label = QStringLiteral("BAD");
    m.argcnt = 1;
    // No parameter kind has this number. The macro is entered by hand, so the kind is first
    // checked when the call is compiled, and the error is MACPARM_ERROR rather than the general
    // STR_ERROR.
    m.arglist[0].type = 9;
    cmp->mdest.push_back(m);
    cmp->out.emit16(I_MSRES_R);
    line = QStringLiteral("= BAD 1");
    LineRange r{0, int(line.size())};
    cmp->compile_str_tail(line, r, 0);
    EXPECT_EQ(g_error, MACPARM_ERROR);
}

} // namespace
