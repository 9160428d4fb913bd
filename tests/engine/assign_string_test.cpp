/*
 * Checks how assignments to string variables and string settings compile and run. Most tests put
 * the store code, and its index if it has one, into the compiler's output by hand, let
 * compile_str_tail() add the rest from source text, then run the program and read back the global
 * or executor field it should have changed. The others cover tails that must be refused, an
 * operator word the compiler would not write here, and the state left by an index error. Cases
 * sharing one test call SetUp() again, so that each starts afresh.
 */
#include "engine/extension.h"
#include "strexpr_fixture.h"

namespace {

class AssignString : public StrFixture {
protected:
    // Writes the head (store code and its index operand when it has one) and the string tail, then runs.
    uint16_t assign(uint16_t code, int index, const char *tail)
    {
        cmp->out.emit16(code);
        // A negative index marks a code without an index operand. Writing a word for it anyway
        // would put that word where the operator belongs.
        if (index >= 0)
            cmp->out.emit16(uint16_t(index));
        line = QString::fromUtf8(tail);
        LineRange r{0, int(line.size())};
        cmp->compile_str_tail(line, r, 0);
        EXPECT_EQ(g_error, 0) << tail;
        return run();
    }
};

TEST_F(AssignString, StoresIntoVariablesAndSettings)
{
    EXPECT_EQ(assign(I_SBUFF_R, 2, R"(= "x" + "y")"), 0);
    EXPECT_EQ(sbuffers[2], QStringLiteral("xy"));

    SetUp();
    EXPECT_EQ(assign(I_SBUFF_RA, 5, R"(= "own")"), 0);
    EXPECT_EQ(sbuffersa[5], QStringLiteral("own"));
    // The two codes store into separate arrays, so slot 5 of sbuffers must stay empty after
    // I_SBUFF_RA has filled slot 5 of sbuffersa.
    EXPECT_TRUE(sbuffers[5].isEmpty());

    struct Case {
        uint16_t code;
        const char *tail;
        // Some targets are globals and others are fields of the executor, so each row brings its
        // own reader.
        QString (*read)(TCL_EXECUTE &);
        const char *out;
    } cases[] = {
        {I_MSRES_R, R"(= "res")", [](TCL_EXECUTE &) { return i_msres; }, "res"},
        {I_ENDLINE_R, R"(= LF)", [](TCL_EXECUTE &e) { return e.endline; }, "\n"},
        {I_FONT_R, R"(= "Times")", [](TCL_EXECUTE &e) { return e.font; }, "Times"},
        {I_USERID_R, R"(= "P01")", [](TCL_EXECUTE &) { return userinfo.userid; }, "P01"},
        {I_DIRPATH_R, R"(= "/data")", [](TCL_EXECUTE &e) { return e.dirpath; }, "/data"},
        {I_FEXTENS_R, R"(= "zdd")", [](TCL_EXECUTE &e) { return e.extens; }, "zdd"},
    };
    for (const Case &c : cases) {
        SetUp();
        EXPECT_EQ(assign(c.code, -1, c.tail), 0) << c.tail;
        EXPECT_EQ(c.read(*ex), QString::fromUtf8(c.out)) << c.tail;
    }
}

TEST_F(AssignString, StyleTakesTheFirstMatchingPrefix)
{
    // Only the start of the text counts, and case matters: "bolder" gives 1 and "underlined text"
    // gives 4, while "Bold" matches nothing and gives 0.
    struct Case {
        const char *text;
        int16_t style;
    } cases[] = {
        {"normal", 0}, {"bold", 1}, {"bolder", 1}, {"Bold", 0}, {"italic", 2}, {"Italic", 0},
        {"outline", 8}, {"underline", 4}, {"underlined text", 4}, {"", 0}, {"plain", 0},
    };
    for (const Case &c : cases) {
        SetUp();
        // Starting from 2 shows that text without a match resets the style to 0 and does not leave
        // the old value standing.
        style = 2;
        const QByteArray tail = "= \"" + QByteArray(c.text) + "\"";
        EXPECT_EQ(assign(I_STYLE_R, -1, tail.constData()), 0);
        EXPECT_EQ(style, c.style) << c.text;
    }
}

TEST_F(AssignString, StringTailAcceptsOnlyEquals)
{
    struct Case {
        const char *tail;
        uint16_t error;
    } cases[] = {
        {R"(+= "x")", OP_ERROR},
        {R"("x")", OP_ERROR},
        {"", OP_ERROR},
        {R"(== "x")", STR_ERROR}, // "=" taken, then no string expression
        {"=", STR_ERROR},
    };
    for (const Case &c : cases) {
        SetUp();
        line = QString::fromUtf8(c.tail);
        LineRange r{0, int(line.size())};
        // Called directly because assign() expects g_error to be 0, while each tail here has to
        // fail.
        cmp->compile_str_tail(line, r, 0);
        EXPECT_EQ(g_error, c.error) << c.tail;
    }
}

TEST_F(AssignString, OtherOperatorWordStoresNothingButKeepsInStep)
{
    // A damaged program: the expression is still read, so the next statement runs where it should.
    sbuffers[0] = QStringLiteral("keep");
    cmp->out.emit16(I_SBUFF_R);
    cmp->out.emit16(0);
    // compile_str_tail() refuses "+=", so the word is written by hand and getstr() compiles just
    // the expression behind it.
    cmp->out.emit16(OP_PEQU);
    line = QStringLiteral(R"("x")");
    LineRange r{0, int(line.size())};
    cmp->getstr(line, r);
    cmp->out.emit16(I_SBUFF_R);
    cmp->out.emit16(1);
    cmp->out.emit16(OP_EQU);
    line = QStringLiteral(R"("next")");
    // The range has to be built again for the new text: "x" with its quotes is 3 characters long,
    // "next" with its quotes is 6.
    r = LineRange{0, int(line.size())};
    cmp->getstr(line, r);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(sbuffers[0], QStringLiteral("keep"));
    EXPECT_EQ(sbuffers[1], QStringLiteral("next"));
}

// The hook below captures nothing, so it reaches the test's local string through this pointer,
// which must be set before the hook can run.
QString *fontSeen = nullptr;

TEST_F(AssignString, FontChangeReachesTheScreens)
{
    QString font;
    fontSeen = &font;
    EngineExtension e;
    e.name = "screens-font";
    e.settingChanged = [](TCL_EXECUTE &ex, uint16_t code) {
        if (code == I_FONT_R)
            *fontSeen = ex.font;
    };
    register_extension(e);
    EXPECT_EQ(assign(I_FONT_R, -1, R"(= "Times")"), 0);
    // The hook writes through fontSeen, so it has to be gone before the pointer is cleared and the
    // local string ends.
    unregister_extension("screens-font");
    fontSeen = nullptr;
    EXPECT_EQ(font, QStringLiteral("Times"));
}

// A value cut short by an item outside its range is still stored (the text built up to that item), and
// the run then ends with the index error.
TEST_F(AssignString, ACutValueIsStoredAndTheRunStops)
{
    // s1 reads sbuffers[0], set to "q" for each case, and its positions count from 1. In the last
    // row s1[1] adds "q" to "zd", then s1[2] lies past the end, so "zdq" is stored and the "x" is
    // not added.
    struct Case {
        uint16_t code;
        int index;
        const char *tail;
        QString (*read)(TCL_EXECUTE &);
        const char *out;
    } cases[] = {
        {I_SBUFF_R, 2, R"(= "x" + s1[9] + "y")", [](TCL_EXECUTE &) { return sbuffers[2]; }, "x"},
        {I_SBUFF_RA, 5, R"(= "own" + SBUFF[0])", [](TCL_EXECUTE &) { return sbuffersa[5]; }, "own"},
        {I_MSRES_R, -1, R"(= "res" + DTEXT[600] + "!")", [](TCL_EXECUTE &) { return i_msres; }, "res"},
        {I_ENDLINE_R, -1, R"(= LF + XLSS 0, 1)", [](TCL_EXECUTE &e) { return e.endline; }, "\n"},
        {I_FONT_R, -1, R"(= "Ti" + s1[0] + "mes")", [](TCL_EXECUTE &e) { return e.font; }, "Ti"},
        {I_USERID_R, -1, R"(= "P" + s1[9] + "01")", [](TCL_EXECUTE &) { return userinfo.userid; }, "P"},
        {I_DIRPATH_R, -1, R"(= "/data" + XLSXS 1, 257)", [](TCL_EXECUTE &e) { return e.dirpath; }, "/data"},
        {I_FEXTENS_R, -1, R"(= "zd" + s1[1] + s1[2] + "x")", [](TCL_EXECUTE &e) { return e.extens; }, "zdq"},
    };
    for (const Case &c : cases) {
        SetUp();
        sbuffers[0] = QStringLiteral("q");
        EXPECT_EQ(assign(c.code, c.index, c.tail), RT_INDEX_ERROR) << c.tail;
        EXPECT_EQ(c.read(*ex), QString::fromUtf8(c.out)) << c.tail;
        // The error must have been taken out of pending_error by the time the run has reported it.
        EXPECT_EQ(ex->pending_error, NO_RTERROR) << c.tail;
    }
}

TEST_F(AssignString, DamagedVariableIndexStopsTheRun)
{
    // The index is emitted by hand, so the tail compiles without error and the range check has to
    // happen during the run.
    EXPECT_EQ(assign(I_SBUFF_R, NUM_SBUFFERS, R"(= "x")"), RT_INDEX_ERROR);
}

} // namespace
