// The compiler's character-level routines: keyword matching, stepping over numbers and items, variable
// numbers with their limits, and the alias, label and array look-ups.
#include "tests/support/ExprFixture.h"

namespace {

// Calls the compiler's scanning routines directly on short strings, mostly from tables of cases.
// The routines that step over text share one convention: a LineRange serves as the cursor, its
// location moves behind whatever was consumed, and it stays put when nothing was. The expected
// position is therefore checked beside the result. State kept outside the cursor, namely g_error,
// spec_delim and the alias and label tables, is set up before the calls that depend on it.
class Lexer : public ExprFixture {};

TEST_F(Lexer, KeywordsMatchAsPrefixesAtThePosition)
{
    struct Case {
        const char *line;
        int at;
        const char *keyword;
        bool caseless;
        bool match;
        int after;
    };
    const Case cases[] = {
        {"BUFFER", 0, "BUFF", false, true, 4},   // nothing is required of the character behind
        {"x=BUFF", 2, "BUFF", false, true, 6},   // at the very end of the line
        {"x=BUF", 2, "BUFF", false, false, 2},   // would run past the end
        {"buff1", 0, "BUFF", false, false, 0},   // variable names are case-sensitive
        {"print x", 0, "PRINT", true, true, 5},
        {"Print x", 0, "PRINT", true, true, 5},
        {" PRINT", 0, "PRINT", false, false, 0}, // must stand at the position
        {"", 0, "IF", true, false, 0},
    };
    for (const Case &k : cases) {
        const QString line = QString::fromUtf8(k.line);
        // The window runs from the start position to the end of the line, so "x=BUF" at 2 leaves
        // three characters, too few for BUFF.
        LineRange r{k.at, int(line.size()) - k.at};
        const bool m = k.caseless ? c.lcmycmpstr(line, k.keyword, r) : c.mycmpstr(line, k.keyword, r);
        EXPECT_EQ(m, k.match) << k.line;
        EXPECT_EQ(r.location, k.after) << k.line;
    }
    // A wider window finds the keyword inside it and moves behind the match.
    LineRange r{0, 0};
    EXPECT_TRUE(c.mycmpstr(QStringLiteral("  TO 5"), "TO", r, 4));
    EXPECT_EQ(r.location, 4);
}

TEST_F(Lexer, NumbersAndItemsAreSteppedOver)
{
    struct Case {
        const char *line;
        bool specDelim;
        int after;
    };
    const Case cases[] = {
        {"-12.5+1", false, 5}, {"12.5.3 x", false, 6}, {"12.5", true, 2}, {".5", true, 2},
        {"7-1", false, 1},     {"abc", false, 0},      {"", false, 0},
    };
    for (const Case &k : cases) {
        const QString line = QString::fromUtf8(k.line);
        // Set again for every row because skipnum clears it. With the point as delimiter, "12.5"
        // stops at 2, yet ".5" is taken whole: a point in first place does not end the number.
        c.spec_delim = k.specDelim ? '.' : 0;
        LineRange r{0, int(line.size())};
        c.skipnum(line, r);
        EXPECT_EQ(r.location, k.after) << k.line;
    }
    c.spec_delim = '.';
    LineRange r{0, 4};
    c.skipnum(QStringLiteral("12.5"), r);
    EXPECT_EQ(c.spec_delim, 0); // one use only

    // The specDelim column plays no part here. Point, comma and equals sign do not end an item for
    // skipentry, so "a.b,c=d" is passed in one step of 7; FindItemLength stops at all three.
    const Case items[] = {
        {"abc def", false, 3}, {"abc+d", false, 3}, {"ab-c", false, 2}, {"a/b", false, 1},
        {"a*b", false, 1},     {"a&b", false, 1},   {"a|b", false, 1},  {"a)b", false, 1},
        {"a]b", false, 1},     {"abc", false, 3},   {"a.b,c=d", false, 7},
    };
    for (const Case &k : items) {
        LineRange ir{0, 0};
        c.skipentry(QString::fromUtf8(k.line), ir);
        EXPECT_EQ(ir.location, k.after) << k.line;
    }
}

TEST_F(Lexer, ItemTextEndsAtItsDelimiters)
{
    struct Case {
        const char *line;
        const char *item;
    };
    // Only the closing bracket is a delimiter, which is why "f(x)" yields "f(x" with the opening
    // one kept.
    const Case cases[] = {
        {"name rest", "name"}, {"name,x", "name"}, {"a.b", "a"},   {"x+1", "x"},  {"x=1", "x"},
        {"x%1", "x"},          {"x>1", "x"},       {"x!1", "x"},   {"f(x)", "f(x"}, {"", ""},
    };
    for (const Case &k : cases) {
        LineRange r{0, 0};
        const QString item = c.FindItemLength(QString::fromUtf8(k.line), r);
        EXPECT_EQ(item, QString::fromUtf8(k.item)) << k.line;
        EXPECT_EQ(c.result, item);
        // The look-up only peeks: a caller that wants to go on behind the item has to move the
        // location itself.
        EXPECT_EQ(r.location, 0);
    }
}

TEST_F(Lexer, VariableNumbersWithTheirLimits)
{
    struct Case {
        const char *text;
        uint16_t max;
        uint16_t number;
        int after;
    };
    // Numbers count from 1 and the limit itself is still valid: 1000 passes, 1001 does not. That
    // leaves 0 free to mean failure.
    const Case cases[] = {
        {"1000", NUM_BUFFERS, 1000, 4}, {"1001", NUM_BUFFERS, 0, 0}, {"100]", NUM_SBUFFERS, 100, 3},
        {"0", NUM_SBUFFERS, 0, 0},      {"", NUM_ABUFFERS, 0, 0},    {"x", NUM_BUFFERS, 0, 0},
        {"-5", NUM_BUFFERS, 0, 0},      {"99999999999", NUM_BUFFERS, 0, 0},
        {" 5", NUM_BUFFERS, 5, 0}, // the number is read across the blank, but the blank is not stepped over
    };
    for (const Case &k : cases) {
        // Cleared per row, so that an error left by the row before cannot be taken for this one's.
        g_error = 0;
        LineRange r{0, 0};
        EXPECT_EQ(c.get_buf_index(QString::fromUtf8(k.text), r, k.max), k.number) << k.text;
        EXPECT_EQ(g_error, k.number ? NO_CMP_ERROR : RANGE_ERROR) << k.text;
        EXPECT_EQ(r.location, k.after) << k.text;
    }
}

TEST_F(Lexer, NumberBehindAQuotedName)
{
    struct Case {
        const char *line;
        uint16_t number;
    };
    // The number counts only behind the closing quote; a missing number, a missing quoted name or
    // a letter in its place all give 0.
    const Case cases[] = {
        {"DFB: \"speed\" 12", 12}, {"DFB: \"speed\"", 0}, {"DFB: speed", 0},
        {"DFA: \"a\"   7 // x", 7}, {"DFS: \"a\" x", 0},
    };
    for (const Case &k : cases)
        EXPECT_EQ(TCL_COMPILER::chk_noption(QString::fromUtf8(k.line)), k.number) << k.line;
}

TEST_F(Lexer, LabelsAndAliasesAreFoundByExactName)
{
    c.ldest = {LABELS{":start", 10, 1}, LABELS{":loop", 20, 2}};
    EXPECT_TRUE(c.chklabel(QStringLiteral(":loop")));
    EXPECT_FALSE(c.chklabel(QStringLiteral(":loo")));
    EXPECT_FALSE(c.chklabel(QStringLiteral(":LOOP")));

    // The longer name stands first on purpose: a search for "sp" must pass over "speed" and still
    // find its own entry.
    const AliasTable table = {ALIAS{"speed", 3}, ALIAS{"sp", 0}};
    EXPECT_TRUE(TCL_COMPILER::chkalias(table, QStringLiteral("sp")));
    EXPECT_TRUE(TCL_COMPILER::chkalias(table, QStringLiteral("speed")));
    EXPECT_FALSE(TCL_COMPILER::chkalias(table, QStringLiteral("spe")));
}

TEST_F(Lexer, ArrayReferences)
{
    // The second value decides the result. An entry with 0 is reported by its place in the table
    // as -(index + 1), so "own" gives -1 and "ab" gives -2; an entry with a number gives that
    // number, 17 for "data".
    c.abf_alias_table = {ALIAS{"own", 0}, ALIAS{"ab", 0}, ALIAS{"data", 17}};
    struct Case {
        const char *text;
        int16_t ref;
        uint16_t error;
        int after;
    };
    // ABUFF stays consumed even when its number is out of range, hence location 5 for "ABUFF101".
    // The short form takes a small a only.
    const Case cases[] = {
        {"ABUFF3[1]", 3, NO_CMP_ERROR, 6},
        {"ABUFF100", 100, NO_CMP_ERROR, 8},
        {"ABUFF", 0, RANGE_ERROR, 5},
        {"ABUFF101", 0, RANGE_ERROR, 5},
        {"own[2]", -1, NO_CMP_ERROR, 3},
        {"abc", -2, NO_CMP_ERROR, 2}, // alias names match as prefixes
        {"data", 17, NO_CMP_ERROR, 4},
        {"a7", 7, NO_CMP_ERROR, 2},
        {"b7", 0, NO_CMP_ERROR, 0},
        {"A7", 0, NO_CMP_ERROR, 0},
    };
    for (const Case &k : cases) {
        g_error = 0;
        LineRange r{0, 0};
        EXPECT_EQ(c.FetchArray(QString::fromUtf8(k.text), r), k.ref) << k.text;
        // A result of 0 is ambiguous by itself: with RANGE_ERROR it is a bad array number, without
        // an error the text is no array reference at all.
        EXPECT_EQ(g_error, k.error) << k.text;
        EXPECT_EQ(r.location, k.after) << k.text;
    }
}

TEST(NumberCharacters, DigitsPointAndMinus)
{
    for (int ch = 0; ch < 128; ++ch)
        EXPECT_EQ(myisnumber(ch), (ch >= '0' && ch <= '9') || ch == '.' || ch == '-') << ch;
}

} // namespace
