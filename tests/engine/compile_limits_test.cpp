// Every capacity of a compilation is checked: a script that needs more than a table holds gets a compile
// error, and one that needs exactly the capacity compiles.
#include "compile_fixture.h"
#include "tests/support/DeviceNode.h"
#include "tests/support/Tclrun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

QString repeat(int n, const std::function<QString(int)> &line)
{
    QString text;
    for (int i = 0; i < n; ++i)
        text += line(i) + QLatin1Char('\n');
    return text;
}

struct LimitCase {
    const char *what;
    std::function<QString(int)> script; // the script for n uses
    int fits;                           // the most uses that compile
    int32_t error;                      // the error for one more
};

void PrintTo(const LimitCase &c, std::ostream *os)
{
    *os << c.what;
}

QString nested(int n, const char *open, const char *close)
{
    QString text;
    for (int i = 0; i < n; ++i)
        text += QString::fromLatin1(open) + QLatin1Char('\n');
    for (int i = 0; i < n; ++i)
        text += QString::fromLatin1(close) + QLatin1Char('\n');
    return text;
}

const LimitCase limit_cases[] = {
    {"labels", [](int n) { return repeat(n, [](int i) { return QStringLiteral(":l%1").arg(i); }); }, 512, RANGE_ERROR},
    {"label references",
     [](int n) { return repeat(n, [](int) { return QStringLiteral("GOTO :a"); }) + QStringLiteral(":a\n"); }, 512,
     RANGE_ERROR},
    {"macros",
     [](int n) { return repeat(n, [](int i) { return QStringLiteral("MACRO \"M%1\"\nENDM").arg(i); }); }, 512,
     RANGE_ERROR},
    {"macro calls",
     [](int n) { return QStringLiteral("MACRO \"MC\"\nENDM\n") + repeat(n, [](int) { return QStringLiteral("MC"); }); },
     512, RANGE_ERROR},
    {"macro parameters",
     [](int n) {
         QString params;
         for (int i = 1; i <= n; ++i)
             params += QStringLiteral(" b%1").arg(i);
         return QStringLiteral("MACRO \"MP\"%1\nENDM\n").arg(params);
     },
     16, MACPARM_ERROR},
    {"nested FOR", [](int n) { return nested(n, "FOR b1 1 2 1", "NEXT"); }, 32, RANGE_ERROR},
    {"nested SWITCH", [](int n) { return nested(n, "SWITCH b1", "ENDS"); }, 32, RANGE_ERROR},
    {"nested IF", [](int n) { return nested(n, "IF b1 = 1\nTHEN", "ENDIF"); }, 32, RANGE_ERROR},
    {"BREAKs of one SWITCH",
     [](int n) {
         return QStringLiteral("SWITCH b1\nCASE 1\n") + repeat(n, [](int) { return QStringLiteral("BREAK"); }) +
                QStringLiteral("ENDS\n");
     },
     128, RANGE_ERROR},
    {"numeric aliases with storage",
     [](int n) { return repeat(n, [](int i) { return QStringLiteral("DFB: \"v%1\"").arg(i); }); }, 1000, RANGE_ERROR},
    {"string aliases with storage",
     [](int n) { return repeat(n, [](int i) { return QStringLiteral("DFS: \"t%1\"").arg(i); }); }, 100, RANGE_ERROR},
    {"array aliases with storage",
     [](int n) { return repeat(n, [](int i) { return QStringLiteral("DFA: \"a%1\"").arg(i); }); }, 100, RANGE_ERROR},
};

class Limits : public ScriptFixture, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(Limits, CapacityFitsAndOneMoreIsAnError)
{
    const LimitCase &c = GetParam();
    EXPECT_EQ(compile(c.script(c.fits)), 0) << lastAlert().toStdString();
    headless.reset();
    EXPECT_EQ(compile(c.script(c.fits + 1)), c.error);
    EXPECT_EQ(headless.alerts.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, Limits, ::testing::ValuesIn(limit_cases));

TEST_F(ScriptFixture, ProgramBufferFullIsARangeError)
{
    const QString text = repeat(20000, [](int) { return QStringLiteral("b1 = 1.5+2.5+3.5+4.5"); });
    EXPECT_EQ(compile(text), RANGE_ERROR);
    ASSERT_EQ(headless.alerts.size(), 1u);
    EXPECT_TRUE(headless.alerts[0].text.startsWith(QStringLiteral("Range error in Line ")));
    EXPECT_LE(prglen, PBUFF_SIZE);
}

TEST_F(ScriptFixture, OneMacroTooManyIsReportedAtItsOwnLine)
{
    // Two lines of text in front, then 513 one-line definitions: the 513th stands in line 515.
    const QString text = QStringLiteral("PRINT \"a\"\nPRINT \"b\"\n") +
                         repeat(513, [](int i) { return QStringLiteral("MACRO \"M%1\"\nENDM").arg(i); });
    EXPECT_EQ(compile(text), RANGE_ERROR);
    ASSERT_EQ(headless.alerts.size(), 1u);
    EXPECT_EQ(headless.alerts[0].text, QStringLiteral("Range error in Line %1").arg(2 + 2 * 512 + 1));
    EXPECT_EQ(error_line, 2 + 2 * 512 + 1);
}

// A program holds 1998 texts in quotes; the 1999th is refused by name, at its own line, whatever
// statement holds it (PRINT tries its item as a number too, and that reading failed with a syntax error).
TEST_F(ScriptFixture, StringTableFullNamesTheTextsInQuotes)
{
    struct Case {
        const char *what;
        const char *line; // one text in quotes
    } cases[] = {
        {"assignment", "s1 = \"x\""},
        {"PRINT item", "PRINT \"x\""},
        {"statement of the command table", "MESSAGE \"x\", 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto lines = [&](int) { return QString::fromLatin1(c.line); };
        headless.reset();
        EXPECT_EQ(compile(repeat(1998, lines)), 0);
        EXPECT_TRUE(headless.alerts.empty());
        error_line = 0;
        EXPECT_EQ(compile(QStringLiteral("b1 = 1\n") + repeat(1999, lines)), STRTAB_ERROR);
        ASSERT_EQ(headless.alerts.size(), 1u);
        EXPECT_EQ(headless.alerts[0].text, QStringLiteral("Too many texts in quotes (a program holds at most 1998) in Line 2000"));
        EXPECT_EQ(error_line, 2000);
    }
    // A line that misses a text without running out of room keeps its own error.
    headless.reset();
    EXPECT_EQ(compile(repeat(10, [](int) { return QStringLiteral("PRINT \"x\""); }) + QStringLiteral("PRINT \"a\" ]\n")),
              SYN_ERROR);
}

// tclrun refuses such a script with the same words and exit status 1.
TEST(StringTableFull, TclrunSaysSoAndFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tclrun_support::Tclrun tclrun(dir);
    const tclrun_support::RunResult r = tclrun.run(repeat(1999, [](int) { return QStringLiteral("PRINT \"x\""); }));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE((r.out + r.err).contains(QStringLiteral("Too many texts in quotes (a program holds at most 1998) in Line 1999")))
        << (r.out + r.err).toStdString();
}

TEST_F(ScriptFixture, ThirtyTwoIncludeFilesFit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    home = dir.path();
    QFile f(dir.filePath(QStringLiteral("one.inc")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("b1 = b1 + 1\n");
    f.close();
    const auto script = [](int n) { return repeat(n, [](int) { return QStringLiteral("INCLUDE \"/one.inc\""); }); };
    EXPECT_EQ(run(script(32) + QStringLiteral("NFORMAT = 1.0\nPRINT b1")), QStringLiteral("32"));
    headless.reset();
    EXPECT_EQ(compile(script(33)), RANGE_ERROR);
    ASSERT_EQ(headless.alerts.size(), 1u);
    // The 33rd INCLUDE line stands behind 32 pasted one-line files.
    EXPECT_EQ(headless.alerts[0].text, QStringLiteral("Range error in Line 33"));
}

TEST_F(ScriptFixture, IncludeOfSomethingThatIsNoFileIsNotFound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    home = dir.path();
    ASSERT_TRUE(QDir(home).mkdir(QStringLiteral("folder")));
    EXPECT_EQ(compile(QStringLiteral("INCLUDE \"/folder\"\n")), SUBFILE_ERROR);
    const DeviceNode zero(dir.filePath(QStringLiteral("zero")));
    if (!zero.made())
        GTEST_SKIP() << zero.why();
    EXPECT_EQ(compile(QStringLiteral("INCLUDE \"/zero\"\n")), SUBFILE_ERROR);
}

// Lines beyond the classic 10000 keep their code positions: an error there names its own line.
TEST_F(ScriptFixture, LinesBeyondTenThousandAreKept)
{
    QString text = repeat(10999, [](int) { return QStringLiteral("b1 = b1 + 1"); });
    text += QStringLiteral("RETURN\n");
    ASSERT_EQ(compile(text), 0);
    EXPECT_EQ(ex->program.line_list.size(), 11001u);
    EXPECT_EQ(ex->tcl_execute(0), 11000);
    EXPECT_EQ(buffers[0], 10999.0);
    headless.reset();
    text += QStringLiteral("NEXT\n");
    EXPECT_EQ(compile(text), NWOF_ERROR);
    EXPECT_EQ(headless.alerts[0].text, QStringLiteral("NEXT without FOR error in Line 11001"));
    EXPECT_EQ(error_line, 11001);
}

} // namespace
