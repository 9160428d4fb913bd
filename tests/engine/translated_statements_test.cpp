// The interpreter's translated statements (assignments to variables and array elements, IF with its THEN)
// against the plain interpreter, which runs every statement from the compiled program: each script runs
// both ways from the same state and must print the same, raise the same alerts (the runtime error and its
// line), end with the same error, count the same statements and ask the stop chord and the clock as
// often. A few results are also checked against values computed here.
#include "run_fixture.h"
#include "engine/TCL_COMPILER.h"
#include "engine/timers.h"

#include <cmath>
#include <cstdlib>
#include <cstdint>

using platform::MOD_COMMAND;
using platform::MOD_OPTION;
using platform::MOD_SHIFT;

namespace {

struct Outcome {
    QString printed;
    QStringList alerts;
    uint16_t rterror = 0;
    int32_t line = 0;
    uint32_t icount = 0;
    int chordAsks = 0;
    uint64_t clockReads = 0;
};

class TranslatedStatements : public RunTest {
protected:
    // Runs text from a clean state, translated or plain; stopAfter > 0 presses the stop chord once the
    // main loop has asked for it that many times.
    Outcome runScript(const QString &text, bool translate, int stopAfter = 0)
    {
        engine_reset();
        plat.reset();
        clock.nowUs = 1000000.0;
        clock.stepUs = 1000;
        clock.reads = 0;
        if (stopAfter > 0) {
            plat.modifiers = MOD_SHIFT | MOD_OPTION | MOD_COMMAND;
            plat.modifierAfterReads = stopAfter;
        }
        ex = std::make_unique<TCL_EXECUTE>();
        ex->translate_statements = translate;
        TCL_COMPILER compiler;
        EXPECT_EQ(compiler.compile(text, ex.get()), 0) << qPrintable(text);
        Outcome o;
        o.line = ex->tcl_execute(0);
        o.printed = plat.printed;
        for (const auto &a : plat.alerts)
            o.alerts << a.title + QStringLiteral(" | ") + a.text;
        o.rterror = ex->rterror;
        o.icount = ex->icount;
        o.chordAsks = plat.modifierReads;
        o.clockReads = clock.reads;
        return o;
    }

    // Both ways; fails on any difference and gives the translated run's outcome.
    Outcome both(const QString &text, int stopAfter = 0)
    {
        const Outcome plain = runScript(text, false, stopAfter);
        const Outcome fast = runScript(text, true, stopAfter);
        EXPECT_EQ(fast.printed, plain.printed);
        EXPECT_EQ(fast.alerts, plain.alerts);
        EXPECT_EQ(fast.rterror, plain.rterror);
        EXPECT_EQ(fast.line, plain.line);
        EXPECT_EQ(fast.icount, plain.icount);
        EXPECT_EQ(fast.chordAsks, plain.chordAsks);
        EXPECT_EQ(fast.clockReads, plain.clockReads);
        return fast;
    }
};

// Numbers print with "%.4f" and the decimal comma.
QString num(double v)
{
    return QString::asprintf("%.4f", v).replace(u'.', u',');
}

TEST_F(TranslatedStatements, ExpressionsAndAssignmentsGiveThePlainResults)
{
    // Written as scripts are written, with blanks; a blank ends an expression after a number, so the
    // same lines are also run with the blanks taken out of each assigned expression, where every
    // operator counts.
    const QString text = QStringLiteral(
        "b1 = 7\n"
        "b2 = 3\n"
        "b3 = b1 + b2 * 2 - 1 / 4\n"
        "b4 = b1 % b2 + (0 - b1) % b2\n"
        "b5 = (b1 + 1) * (b2 - (b1 / 2))\n"       // nested brackets
        "b6 = b1 & 6 | 8 ^ 3\n"
        "b7 = b1 << 3 >> 1 !> 1\n"
        "b8 = 1 / 0\n"
        "b9 = 0 / 0\n"
        "b10 = 10\n"
        "b10 += b1\n"
        "b10 -= 2\n"
        "b10 *= 3\n"
        "b10 /= 4\n"
        "b10 %= 5\n"
        "b11 = b9 % 3\n"                           // NaN truncated: the most negative integer
        "b12 = b1+b1+b1+b1+b1+b1+b1+b1+b1+b1+b1\n" // more operands than a record holds
        "b13 = SQRT(b1 * 9) + b1\n"                // a function: stays on the plain path
        "PRINT b3, \" \", b4, \" \", b5, \" \", b6, \" \", b7, \"\\n\"\n"
        "PRINT b8, \" \", b10, \" \", b11, \" \", b12, \" \", b13, \"\\n\"\n"
        "b14 = b1 - b1 / 0\n"
        "IF b14 != b14 PRINT \"differs\\n\"\n"
        "IF b14 = b14 PRINT \"equal\\n\"\n"
        "IF b14 < 1 PRINT \"less\\n\"\n");
    QStringList packed;
    for (const QString &line : text.split(u'\n')) {
        const qsizetype eq = line.indexOf(QLatin1String(" = "));
        packed << (line.startsWith(u'b') && eq > 0 ? line.left(eq + 3) + line.mid(eq + 3).remove(u' ') : line);
    }
    for (const QString &script : {text, packed.join(u'\n')}) {
        const Outcome o = both(script);
        EXPECT_EQ(o.rterror, NO_RTERROR);
        EXPECT_TRUE(o.printed.contains(u' ' + num(77) + u' ' + num(std::sqrt(63.0) + 7) + u'\n'))
            << qPrintable(o.printed);
    }
    // Packed, the whole expressions count, from left to right: ((7+3)*2-1)/4 and (7+1)*(3-(7/2)).
    const Outcome o = both(packed.join(u'\n'));
    EXPECT_TRUE(o.printed.startsWith(num(4.75) + u' ')) << qPrintable(o.printed);
    EXPECT_TRUE(o.printed.contains(u' ' + num(-4) + u' ')) << qPrintable(o.printed);
}

TEST_F(TranslatedStatements, CollatzLoopMatchesItsOwnSum)
{
    // IF/THEN/ELSE/ENDIF, GOTO and FOR/NEXT around the records, against the same sum computed here.
    int64_t steps = 0;
    for (int64_t n = 1; n <= 3000; ++n)
        for (int64_t v = n; v > 1; ++steps)
            v = v % 2 == 0 ? v / 2 : v * 3 + 1;
    const Outcome o = both(QStringLiteral("b3 = 0\n"
                                          "FOR b1 1 3000 1\n"
                                          "b2 = b1\n"
                                          ":step\n"
                                          "IF b2 > 1\n"
                                          "THEN\n"
                                          "IF b2%2 = 0\n"
                                          "THEN b2 = b2/2\n"
                                          "ELSE b2 = b2*3+1\n"
                                          "ENDIF\n"
                                          "b3 = b3+1\n"
                                          "GOTO :step\n"
                                          "ENDIF\n"
                                          "NEXT\n"
                                          "PRINT b3, \"\\n\"\n"));
    EXPECT_EQ(o.printed, num(double(steps)) + u'\n');
    EXPECT_GT(o.icount, 100000u);
}

TEST_F(TranslatedStatements, ArrayElementsReadAndStoreAsThePlainPathDoes)
{
    const Outcome o = both(QStringLiteral("SET ALEN a1, 10\n"
                                          "SET ALEN ring, 4\n"
                                          "FOR b1 1 10 1\n"
                                          "a1[b1] = b1 * b1\n"
                                          "NEXT\n"
                                          "b2 = 0\n"
                                          "FOR b1 1 10 1\n"
                                          "b2 = b2 + a1[b1] + a1[(b1 + 1) / 2]\n"
                                          "NEXT\n"
                                          "a1[0] = 3\n"       // the write position
                                          "b3 = a1[0] + a1[-1] + a1[-2]\n"
                                          "a1[2.5] = 7\n"
                                          "a1[3] += a1[a1[1]]\n"
                                          "b4 = a1[2.9] + a1[3]\n"
                                          "ring[2] = 5\n"
                                          "ring[ring[2] - 1] = ring[2] * 2\n"
                                          "b5 = ring[4] + ring[2]\n"
                                          "PRINT b2, \" \", b3, \" \", b4, \" \", b5, \"\\n\"\n"));
    EXPECT_EQ(o.rterror, NO_RTERROR);
    double sum = 0;
    for (int i = 1; i <= 10; ++i)
        sum += i * i + ((i + 1) / 2) * ((i + 1) / 2);
    // a1[3] = 9 + a1[1] = 10; a1[2] = 7
    EXPECT_EQ(o.printed, num(sum) + u' ' + num(3 + 10) + u' ' + num(7 + 10) + u' ' + num(15) + u'\n');
}

TEST_F(TranslatedStatements, EveryComparisonAndCompoundStepAgreesWithThePlainPath)
{
    // Each comparison, in an IF with THEN behind it and in an IF with a jump, over the orders of two
    // values and NaN: one digit per comparison and pair. Then the compound steps on variables.
    struct Pair {
        const char *a;
        const char *b;
    };
    const Pair pairs[] = {{"1", "2"}, {"2", "2"}, {"3", "2"}, {"-1", "0"}, {"0", "0"}, {"b20", "1"}, {"1", "b20"}};
    const char *const comparisons[] = {"=", "==", "!=", "<", "<=", ">", ">="};
    const char *const short_forms[] = {"IFNE", "IFEQ", "IFMI", "IFPL"};
    QString script = QStringLiteral("b19 = 0\nb20 = b19 / b19\n");
    QString expected;
    const double nan = std::nan("");
    auto value = [nan](const char *t) { return QByteArray(t) == "b20" ? nan : std::atof(t); };
    for (const Pair &p : pairs) {
        const double a = value(p.a), b = value(p.b);
        for (const char *cmp : comparisons) {
            script += QStringLiteral("b1 = %1\nb2 = %2\n").arg(QLatin1String(p.a), QLatin1String(p.b));
            script += QStringLiteral("IF b1 %1 b2\nTHEN\nPRINT \"1\"\nELSE\nPRINT \"0\"\nENDIF\n").arg(QLatin1String(cmp));
            const QByteArray c(cmp);
            const bool t = c == "=" || c == "==" ? a == b : c == "!=" ? !(a == b) : c == "<" ? a < b
                         : c == "<=" ? a <= b : c == ">" ? a > b : a >= b;
            expected += t ? u'1' : u'0';
        }
        for (int k = 0; k < 4; ++k) {
            script += QStringLiteral("b1 = %1\ns1 = \"0\"\n%2 b1 s1 = \"1\"\nPRINT s1\n")
                          .arg(QLatin1String(p.a), QLatin1String(short_forms[k]));
            const bool t = k == 0 ? !(a == 0) : k == 1 ? a == 0 : k == 2 ? a < 0 : a >= 0;
            expected += t ? u'1' : u'0';
        }
        script += QStringLiteral("b1 = %1\nb2 = %2\nIF b1 < b2 GOTO :l%3\nPRINT \"-\"\n:l%3\n")
                      .arg(QLatin1String(p.a), QLatin1String(p.b))
                      .arg(int(&p - pairs));
        if (!(a < b))
            expected += u'-';
        script += QStringLiteral("PRINT \"\\n\"\n");
        expected += u'\n';
    }
    // The remainder compared with a value (the parity test), with 32-bit and wider operands, a zero and a
    // negative divisor and NaN.
    struct Remainder {
        const char *x;
        const char *y;
        const char *z;
        int64_t expect_remainder; // INT64_MIN: NaN on the left (the most negative integer)
    };
    const Remainder remainders[] = {{"7", "2", "1", 1},       {"-7", "2", "-1", -1},   {"8", "2", "0", 0},
                                    {"7", "0", "0", 0},       {"7", "-1", "0", 0},     {"7.9", "-3", "1", 1},
                                    {"6000000000", "7", "1", 6000000000LL % 7},
                                    {"-6000000000", "4096", "0", -6000000000LL % 4096},
                                    {"b20", "3", "0", INT64_MIN % 3}};
    for (const Remainder &m : remainders) {
        script += QStringLiteral("b1 = %1\nb2 = %2\nb3 = %3\n").arg(QLatin1String(m.x), QLatin1String(m.y), QLatin1String(m.z));
        script += QStringLiteral("IF b1 % b2 = b3\nTHEN\nPRINT \"=\"\nENDIF\nIF b1 % b2 != b3\nTHEN\nPRINT \"#\"\nENDIF\n");
        expected += double(m.expect_remainder) == std::atof(m.z) ? u'=' : u'#';
    }
    script += QStringLiteral("PRINT \"\\n\"\n");
    expected += u'\n';
    // Compound steps on variables, in a loop so that their records run: b3 counts up by b4, b5 down.
    script += QStringLiteral("b3 = 0\nb4 = 0.5\nb5 = 100\nFOR b6 1 40 1\nb3 += b4\nb5 -= b6\nb7 = b6\nb7 *= 2\n"
                             "b8 = 7\nb8 %= b6\nNEXT\nPRINT b3, \" \", b5, \" \", b7, \" \", b8, \"\\n\"\n");
    expected += num(20) + u' ' + num(100 - 820) + u' ' + num(80) + u' ' + num(7) + u'\n';
    const Outcome o = both(script);
    EXPECT_EQ(o.rterror, NO_RTERROR);
    EXPECT_EQ(o.printed, expected);
}

TEST_F(TranslatedStatements, OneNextClosingTwoLoopsGoesBackToEachLoopsBody)
{
    // The NEXT at :n closes the loop over b1 first (reached by GOTO from its body), then the loop over
    // b2 twice: it goes back to whichever loop is open.
    const Outcome o = both(QStringLiteral("b9 = 0\n"
                                          "b8 = 0\n"
                                          ":again\n"
                                          "IF b8 = 0 GOTO :first\n"
                                          "FOR b2 1 4 1\n"
                                          "b9 = b9 + 10\n"
                                          ":n\n"
                                          "NEXT\n"
                                          "b8 = b8 + 1\n"
                                          "IF b8 < 3 GOTO :again\n"
                                          "PRINT b9, \"\\n\"\n"
                                          "END\n"
                                          ":first\n"
                                          "FOR b1 1 3 1\n"
                                          "b9 = b9 + 1\n"
                                          "GOTO :n\n"
                                          "NEXT\n"));
    EXPECT_EQ(o.rterror, NO_RTERROR);
    EXPECT_EQ(o.printed, num(83) + u'\n');
}

TEST_F(TranslatedStatements, RuntimeErrorsKeepTheirCodeAndLine)
{
    struct Case {
        const char *script;
        uint16_t error;
        int32_t line;
    };
    const Case cases[] = {
        {"SET ALEN a1, 5\nFOR b1 1 9 1\na1[b1] = b1\nNEXT\n", RT_INDEX_ERROR, 3},
        {"SET ALEN a1, 5\nb2 = 0\nFOR b1 1 9 1\nb2 = b2 + a1[b1]\nNEXT\n", RT_INDEX_ERROR, 4},
        {"SET ALEN a1, 5\nFOR b1 1 9 1\nIF a1[b1] > 0\nTHEN\nb2 = 1\nENDIF\nNEXT\n", RT_INDEX_ERROR, 3},
        {"SET ALEN a1, 5\nFOR b1 1 9 1\na1[b1] = a1[b1 + 1]\nNEXT\n", RT_INDEX_ERROR, 3},
        {"SET ALEN a1, 5\nb1 = 0.5\na1[b1] = 2\n", RT_INDEX_ERROR, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome o = both(QString::fromUtf8(c.script));
        EXPECT_EQ(o.rterror, c.error);
        EXPECT_EQ(o.line, c.line);
    }
}

TEST_F(TranslatedStatements, BackgroundPassAndStopChordKeepTheirCadence)
{
    // A timer counts b5 in the background pass while a loop of conditions reads it: every 256th statement
    // falls on each statement of the body in turn, THEN included.
    const QString timed = QStringLiteral("SET TIMER 1, 5, 100000, 0\n"
                                         "b6 = 0\n"
                                         "FOR b1 1 5000 1\n"
                                         "IF b5 < b6\n"
                                         "THEN\n"
                                         "PRINT b1, \" \", b5, \"\\n\"\n"
                                         "b6 = b5\n"
                                         "ELSE\n"
                                         "b6 = b5 - 1\n"
                                         "ENDIF\n"
                                         "NEXT\n"
                                         "SET TIMER 0, 0, 0, 0\n");
    const Outcome o = both(timed);
    EXPECT_EQ(o.rterror, NO_RTERROR);
    EXPECT_FALSE(o.printed.isEmpty());

    // The stop chord, seen at the ask where it is pressed: the same statement count and line both ways,
    // for every place in the body the 256-statement count can end on.
    const QString loop = QStringLiteral("b2 = 0\n"
                                        ":again\n"
                                        "b2 = b2 + 1\n"
                                        "IF b2 % 3 = 0\n"
                                        "THEN b3 = b2\n"
                                        "ELSE b4 = b2\n"
                                        "ENDIF\n"
                                        "IF b2 < 1000000 GOTO :again\n");
    for (int asks = 1; asks <= 7; ++asks) {
        SCOPED_TRACE(asks);
        const Outcome s = both(loop, asks);
        EXPECT_EQ(s.rterror, RT_BREAK_ERROR);
        EXPECT_EQ(s.icount % 256, 0u);
    }
}

TEST_F(TranslatedStatements, FunctionMacrosAndTheirResult)
{
    const Outcome o = both(QStringLiteral("b5 = SQUARE 7\n"
                                          "MACRO \"SQUARE\" b1\n"
                                          "MBRES = b1 * b1\n"
                                          "ENDM\n"
                                          "b6 = SQUARE 3 + 1\n"
                                          "b7 = 0\n"
                                          "FOR b8 1 20 1\n"
                                          "b9 = SQUARE b8\n"
                                          "b7 = b7 + b9\n"
                                          "NEXT\n"
                                          "PRINT b5, \" \", b6, \" \", b7, \"\\n\"\n"));
    EXPECT_EQ(o.rterror, NO_RTERROR);
    EXPECT_TRUE(o.printed.startsWith(num(49) + u' ')) << qPrintable(o.printed);
    EXPECT_TRUE(o.printed.endsWith(u' ' + num(2870) + u'\n')) << qPrintable(o.printed);
}

} // namespace
