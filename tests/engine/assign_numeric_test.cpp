/*
 * Compiles the part of an assignment that stands behind its target, the tail, runs the code and
 * looks at the variable it was stored in. The tests call the compiler's tail functions directly
 * with a text and the range to read, so no script or statement name takes part. Compile errors
 * arrive in g_error, run errors as the result of run(). Loops call SetUp again for each case,
 * which gives fresh code and cleared variables, so starting values have to be set after that call.
 */
#include "engine/extension.h"
#include "strexpr_fixture.h"

#include <cmath>
#include <limits>

namespace {

class AssignNumeric : public StrFixture {
protected:
    // code [reference] tail: compiles the numeric tail behind the head and runs it; returns rterror.
    uint16_t assign(uint16_t code, const uint32_t *ref, const char *tail)
    {
        // Taken before anything is written, because the tail compiler needs to know where the head
        // begins.
        const PC_P head = cmp->out.pc();
        cmp->out.emit16(code);
        // Settings pass no reference, as their code alone names the target.
        if (ref)
            cmp->out.emitvar(*ref);
        line = QString::fromUtf8(tail);
        LineRange r{0, int(line.size())};
        cmp->compile_num_tail(line, r, head);
        EXPECT_EQ(g_error, 0) << tail;
        return run();
    }
    // An indexed head: code, the index compiled as written behind "[", then the tail.
    uint16_t indexed(uint16_t code, const char *index, const char *tail, bool string_tail)
    {
        const PC_P head = cmp->out.pc();
        cmp->out.emit16(code);
        line = QString::fromUtf8(index);
        LineRange r{0, int(line.size())};
        cmp->getnum(line, r, 6);
        EXPECT_EQ(g_error, 0) << index;
        // The index is compiled by now, so the text can be replaced by the tail. The written code
        // simply continues, and head still points to its start.
        line = QString::fromUtf8(tail);
        r = LineRange{0, int(line.size())};
        if (string_tail)
            cmp->compile_str_tail(line, r, head);
        else
            cmp->compile_num_tail(line, r, head);
        EXPECT_EQ(g_error, 0) << tail;
        return run();
    }
};

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST_F(AssignNumeric, EveryOperatorWord)
{
    // Modulo works on truncated 64-bit values, and a divisor of 0 gives 0. For -2^63 modulo 7: 8
    // leaves 1, so 2^63 = 8^21 leaves 1 too, and the target's sign makes it -1. The expression
    // 2+3*2 is computed as (2 + 3) * 2 = 10.
    struct Case {
        double before;
        const char *tail;
        double after;
    } cases[] = {
        {1, "= 4", 4},
        {1, "=4", 4},
        {1, "+= 2.5", 3.5},
        {1, "-= 3", -2},
        {2, "*= 3", 6},
        {2, "/= 4", 0.5},
        {1, "/= 0", Inf},       // no error: the run goes on
        {0, "/= 0", NaN},
        {7, "%= 3", 1},
        {-7, "%= 3", -1},       // the sign of the target
        {7, "%= -3", 1},
        {7, "%= 0", 0},
        {7.8, "%= 2.9", 1},     // both truncated: 7 modulo 2
        {-7, "%= -1", 0},
        {NaN, "%= -1", 0},      // NaN becomes the most negative 64-bit value, which -1 cannot divide
        {NaN, "%= 7", -1},      // -2^63 modulo 7
        {5, "= 2+3*2", 10},     // left to right, no precedence
        {5, "= 2 + 3", 2},      // a literal followed by a blank ends the expression
    };
    for (const Case &c : cases) {
        SetUp();
        buffers[4] = c.before;
        const uint32_t ref = make_varref(VT_BUFFERS, 4);
        EXPECT_EQ(assign(I_BUFF_R, &ref, c.tail), 0) << c.tail;
        // NaN is unequal even to itself, so EXPECT_EQ could not confirm it.
        if (std::isnan(c.after))
            EXPECT_TRUE(std::isnan(buffers[4])) << c.before << " " << c.tail;
        else
            EXPECT_EQ(buffers[4], c.after) << c.before << " " << c.tail;
    }
}

TEST_F(AssignNumeric, CodeOfTheTail)
{
    struct Case {
        const char *tail;
        uint16_t op;
    } cases[] = {
        {"= 1", OP_EQU}, {"+= 1", OP_PEQU}, {"-= 1", OP_MEQU}, {"/= 1", OP_DEQU}, {"*= 1", OP_XEQU}, {"%= 1", OP_YEQU},
    };
    for (const Case &c : cases) {
        SetUp();
        line = QString::fromUtf8(c.tail);
        LineRange r{0, int(line.size())};
        // No head is written in this test, so the tail's operator is the very first word.
        cmp->compile_num_tail(line, r, 0);
        ASSERT_EQ(g_error, 0) << c.tail;
        EXPECT_EQ(words().at(0), c.op) << c.tail;
    }
}

TEST_F(AssignNumeric, TailErrors)
{
    // In "== 1" the first = is taken as the operator, and the second then fails as the start of a
    // number. That is why it gives a number error and "^=" an operator error.
    struct Case {
        const char *tail;
        uint16_t error;
    } cases[] = {
        {"", OP_ERROR},
        {"+ 1", OP_ERROR},
        {"^= 1", OP_ERROR},
        {"== 1", NUM_ERROR},
        {"=", NUM_ERROR},
        {"+=", NUM_ERROR},
    };
    for (const Case &c : cases) {
        SetUp();
        line = QString::fromUtf8(c.tail);
        LineRange r{0, int(line.size())};
        cmp->compile_num_tail(line, r, 0);
        EXPECT_EQ(g_error, c.error) << c.tail;
    }
}

TEST_F(AssignNumeric, SettingsUseTheSameStore)
{
    // target points to the global variable behind the setting, so one loop can preset and check
    // settings that live in different places.
    struct Case {
        uint16_t code;
        const char *tail;
        double *target;
        double before, after;
    } cases[] = {
        {I_TIMEOUT_R, "+= 100", &TimeOut, 0, 100}, // every run starts with TimeOut 0
        {I_OPTIONS_R, "= 3", &glob_options, 0, 3},
        {I_AGE_R, "*= 2", &userinfo.age, 21, 42},
        {I_RTRIG_R, "= 0", &rtrigger, 1, 0},
    };
    for (const Case &c : cases) {
        SetUp();
        *c.target = c.before;
        EXPECT_EQ(assign(c.code, nullptr, c.tail), 0) << c.tail;
        EXPECT_EQ(*c.target, c.after) << c.tail;
    }

    SetUp();
    // This one lives in the system variables and needs a reference behind its code, unlike the
    // four settings above.
    const uint32_t mbres = make_varref(VT_SYSTEM, SV_MBRES);
    sysvars[SV_MBRES] = 4;
    EXPECT_EQ(assign(I_MBRES_R, &mbres, "-= 1"), 0);
    EXPECT_EQ(sysvars[SV_MBRES], 3);
}

// The subsystems that follow a setting hear of it after the store, once per assignment.
std::vector<std::pair<uint16_t, double>> *settingLog = nullptr;

TEST_F(AssignNumeric, ViewerSettingsPassTheNewValueOn)
{
    std::vector<std::pair<uint16_t, double>> seen;
    settingLog = &seen;
    EngineExtension e;
    e.name = "viewer";
    // The handler captures nothing and reaches the test's list through the global pointer. It
    // reads the variable itself, so the logged value shows whether the store came before the call.
    e.settingChanged = [](TCL_EXECUTE &, uint16_t code) {
        settingLog->emplace_back(code, sysvars[code == I_ZDD_CURS_R ? SV_ZDD_CURS : SV_ZDD_GFRQ]);
    };
    register_extension(e);
    const uint32_t curs = make_varref(VT_SYSTEM, SV_ZDD_CURS), gfrq = make_varref(VT_SYSTEM, SV_ZDD_GFRQ);
    EXPECT_EQ(assign(I_ZDD_CURS_R, &curs, "= 12.5"), 0);
    SetUp();
    // The handler must see the result 250 + 1 = 251, not the operand 1.
    sysvars[SV_ZDD_GFRQ] = 250;
    EXPECT_EQ(assign(I_ZDD_GFRQ_R, &gfrq, "+= 1"), 0);
    // The handler is removed and the pointer cleared before the list it points to goes out of
    // scope.
    unregister_extension("viewer");
    settingLog = nullptr;
    const std::vector<std::pair<uint16_t, double>> expected = {{I_ZDD_CURS_R, 12.5}, {I_ZDD_GFRQ_R, 251}};
    EXPECT_EQ(seen, expected);
}

TEST_F(AssignNumeric, IndexedNumericVariable)
{
    // There are 1000 numeric variables, and index 1.9 is truncated to 1. The index 0/0 is a NaN
    // and must be refused like any other index outside the range.
    struct Case {
        const char *index;
        uint16_t rterror;
        int written; // 0-based element that holds 1 afterwards, or -1
    } cases[] = {
        {"1]", 0, 0},
        {"1.9]", 0, 0},
        {"1000]", 0, 999},
        {"0]", RT_INDEX_ERROR, -1},
        {"1001]", RT_INDEX_ERROR, -1},
        {"-1]", RT_INDEX_ERROR, -1},
        {"0/0]", RT_INDEX_ERROR, -1},
    };
    for (const Case &c : cases) {
        SetUp();
        EXPECT_EQ(indexed(I_BUFF_BUFF_R, c.index, "= 1", false), c.rterror) << c.index;
        // Going through every variable also catches a store that landed in the wrong place, above
        // all for the refused indexes.
        for (int i = 0; i < NUM_BUFFERS; ++i)
            ASSERT_EQ(buffers[i], i == c.written ? 1.0 : 0.0) << c.index << " element " << i;
    }
}

TEST_F(AssignNumeric, IndexedStringVariable)
{
    // Index 100.5 is accepted and reaches the last of the 100 variables: here the truncation comes
    // before the range check, unlike the index of an array element.
    struct Case {
        const char *index;
        uint16_t rterror;
        int written;
    } cases[] = {
        {"1]", 0, 0},
        {"100.5]", 0, 99},
        {"0]", RT_INDEX_ERROR, -1},
        {"101]", RT_INDEX_ERROR, -1},
    };
    for (const Case &c : cases) {
        SetUp();
        EXPECT_EQ(indexed(I_SBUFF_BUFF_R, c.index, R"(= "x")", true), c.rterror) << c.index;
        for (int i = 0; i < NUM_SBUFFERS; ++i)
            ASSERT_EQ(sbuffers[i], i == c.written ? QStringLiteral("x") : QString()) << c.index << " element " << i;
    }
}

TEST_F(AssignNumeric, CharacterOfAStringVariable)
{
    // Position 255 is the last one that can be written, so a text of 300 characters has 45 behind
    // it that must survive.
    const QString longText = QString(300, u'x');
    // Position and code are both truncated: 1.9 becomes 1, and 321.7 becomes 321 = 256 + 65, whose
    // low 8 bits are 65, the letter A.
    struct Case {
        QString before;
        const char *tail;
        QString after;
    } cases[] = {
        {QStringLiteral("abc"), "[2] = 88", QStringLiteral("aXc")},
        {QStringLiteral("abc"), "[4] = 100", QStringLiteral("abcd")},  // just behind: extends
        {QStringLiteral("abc"), "[6] = 100", QStringLiteral("abc")},   // further behind: nothing
        {QStringLiteral("abc"), "[2] = 0", QStringLiteral("a")},       // code 0 cuts the text
        {QStringLiteral("abc"), "[4] = 0", QStringLiteral("abc")},
        {QStringLiteral("abc"), "[0] = 65", QStringLiteral("abc")},
        {QStringLiteral("abc"), "[256] = 65", QStringLiteral("abc")},
        {QStringLiteral("abc"), "[0/0] = 65", QStringLiteral("abc")},
        {QStringLiteral("abc"), "[1] = 0/0", QStringLiteral("")},      // NaN is the most negative value: low bits 0
        {QStringLiteral("abc"), "[1.9] = 321.7", QStringLiteral("Abc")}, // truncated; the low 8 bits
        {QString(), "[1] = 65", QStringLiteral("A")},
        {QStringLiteral("\u00e9ab"), "[2] = 88", QStringLiteral("\u00e9Xb")},
        {QStringLiteral("ab"), "[3] = 233", QStringLiteral("ab\u00e9")},     // read as ISO Latin-1
        {QStringLiteral("\u20acab"), "[3] = 88", QStringLiteral("\u20acaX")}, // outside Latin-1: kept
        {longText, "[255] = 65", QString(254, u'x') + u'A' + QString(45, u'x')}, // the tail is kept
    };
    for (const Case &c : cases) {
        SetUp();
        sbuffers[0] = c.before;
        line = QString::fromUtf8(c.tail);
        LineRange r{0, int(line.size())};
        // The 1 is the variable's 1-based number, which stands for sbuffers[0].
        cmp->compile_char_store(line, r, 1);
        ASSERT_EQ(g_error, 0) << c.tail;
        // A position that cannot be written leaves the text alone and raises no error, unlike a
        // wrong index of a variable.
        EXPECT_EQ(run(), 0) << c.tail;
        EXPECT_EQ(sbuffers[0], c.after) << qPrintable(c.before) << " " << c.tail;
    }
}

TEST_F(AssignNumeric, CharacterStoreErrors)
{
    // Only a plain = is allowed behind the position, so += is an operator error here although
    // numeric variables accept it.
    struct Case {
        const char *tail;
        uint16_t error;
    } cases[] = {
        {"[2] 88", OP_ERROR},
        {"[2] += 88", OP_ERROR},
        {"2] = 88", BRACKET_ERROR},
    };
    for (const Case &c : cases) {
        SetUp();
        line = QString::fromUtf8(c.tail);
        LineRange r{0, int(line.size())};
        cmp->compile_char_store(line, r, 1);
        EXPECT_EQ(g_error, c.error) << c.tail;
    }
}

TEST_F(AssignNumeric, NumberFormatInBothForms)
{
    // The character between the two numbers decides the decimal point: 6,3 gives width 6, 3 places
    // and a comma. Both numbers may be expressions, so b1.b2 reads 7 and 3 from the variables.
    // 70000 does not fit 16 bits and becomes -32768, not its low bits 4464.
    struct Case {
        const char *tail;
        const char *format;
        char delim;
    } cases[] = {
        {"= 8.2", "%8.2f", '.'},
        {"= 6,3", "%6.3f", ','},
        {"=8.2", "%8.2f", '.'},
        {"= 0.0", "%0.0f", '.'},
        {"= -5.1", "%-5.1f", '.'},
        {"= b1.b2", "%7.3f", '.'},
        {"= 70000,2", "%-32768.2f", ','}, // 16 bits: the safe formatter will print this format as text
    };
    for (const Case &c : cases) {
        SetUp();
        // A character that no case expects, so the check below fails if the statement leaves the
        // decimal point alone.
        number_delim = QLatin1Char('?');
        buffers[0] = 7;
        buffers[1] = 3;
        line = QString::fromUtf8(c.tail);
        LineRange r{0, int(line.size())};
        cmp->compile_nformat(line, r);
        ASSERT_EQ(g_error, 0) << c.tail;
        EXPECT_EQ(run(), 0) << c.tail;
        EXPECT_EQ(ex->number_format, QString::fromUtf8(c.format)) << c.tail;
        EXPECT_EQ(number_delim, QLatin1Char(c.delim)) << c.tail;
    }
}

// The format belongs to the interpreter object, while the decimal point is a global variable that
// a new interpreter does not reset.
TEST_F(AssignNumeric, DecimalPointOutlivesTheRun)
{
    line = QStringLiteral("= 6,3");
    LineRange r{0, int(line.size())};
    cmp->compile_nformat(line, r);
    EXPECT_EQ(run(), 0);
    // The next run's interpreter starts with the default format, but the decimal point stays.
    TCL_EXECUTE next;
    EXPECT_EQ(next.number_format, QStringLiteral("%.4f"));
    EXPECT_EQ(number_delim, QLatin1Char(','));
}

TEST_F(AssignNumeric, NumberFormatErrors)
{
    // "= 8" lacks the separator, which is an operator error; "= 8." has it but no second number,
    // which is a number error. A semicolon does not count as a separator.
    struct Case {
        const char *tail;
        uint16_t error;
    } cases[] = {
        {"8.2", OP_ERROR},
        {"= 8;2", OP_ERROR},
        {"= 8", OP_ERROR},
        {"= 8.", NUM_ERROR},
    };
    for (const Case &c : cases) {
        SetUp();
        line = QString::fromUtf8(c.tail);
        LineRange r{0, int(line.size())};
        cmp->compile_nformat(line, r);
        EXPECT_EQ(g_error, c.error) << c.tail;
    }
}

} // namespace
