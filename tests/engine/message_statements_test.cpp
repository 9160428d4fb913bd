// The message and run-setting statements through the compiler and the interpreter: the operands that a
// subsystem's statement gets, what the engine's stand-ins do without one, and the engine's own MESSAGE,
// REQUIRE and BEEP.
#include "compile_fixture.h"
#include "message_fake_services.h"

#include <QCoreApplication>

namespace {

// Compiles and runs short scripts, then checks what they printed, which error they ended with and
// what the headless platform recorded. Tests on this fixture have the fake subsystem registered,
// so operands show up in its call log; those on StandInStatements run without it and see the
// engine's own handling of the same statements. The platform's recordings pile up within a test,
// so loops clear or reset them before each case.
class MessageStatements : public ScriptFixture {
protected:
    // Lives as long as one test: it registers after the base fixture is built and unregisters
    // before the base is torn down, so nothing leaks into the StandInStatements tests.
    FakeStatementServices services;
};

// Each script must cause exactly one logged call. Operands left out arrive as 0 or as an empty
// text: "COPT 3, 7" logs two spaces in a row where the text would stand, then two zeros.
TEST_F(MessageStatements, RegisteredStatementsGetTheirOperandsWithTheirDefaults)
{
    struct Case {
        const char *script;
        const char *call;
    } cases[] = {
        {"COPT 3, 2, \"Go\", 10.5, 20\n", "copt 3 2 Go 10.5 20"},
        {"COPT 3, 7\n", "copt 3 7  0 0"},
        {"USERDATA 257\n", "userdata 257"},
        {"USERDATA\n", "userdata 0"},
        {"HELP \"!Press a key\"\n", "help !Press a key 0 0 0 0 0"},
        {"HELP \"!text\", 10, 20, 300, 200, 14\n", "help !text 10 20 300 200 14"},
        {"LAUNCH \"/usr/bin/true\", \"-x y\"\n", "launch /usr/bin/true|-x y"},
        {"DSEND \"/tmp/x.def\", 2\n", "dsend /tmp/x.def 2"},
    };
    for (const Case &c : cases) {
        services.calls.clear();
        run(QString::fromUtf8(c.script));
        EXPECT_EQ(ex->rterror, 0) << c.script;
        ASSERT_EQ(services.calls.size(), 1) << c.script;
        EXPECT_EQ(services.calls.at(0), QString::fromUtf8(c.call)) << c.script;
    }
    EXPECT_EQ(userconfig, 0) << "the subsystem's statement replaced the stand-in";
}

// Without the subsystems the statements read their operands and the run goes on behind them.
class StandInStatements : public ScriptFixture {
};

// The PRINT behind each statement is the real check: it prints "on" only if the statement left the
// program position at its own end, with no operand unread, and did not end the run.
TEST_F(StandInStatements, ReadTheirOperandsAndGoOn)
{
    for (const char *script :
         {"COPT 3, 2, \"Go\", 10.5, 20\n", "COPT 3, 7\n", "HELP \"!Press a key\"\n",
          "HELP \"!text\", 10, 20, 300, 200, 14\n", "LAUNCH \"/usr/bin/true\", \"-x y\"\n", "USERDATA 3\n"}) {
        EXPECT_EQ(run(QString::fromUtf8(script) + QStringLiteral("PRINT \"on\"\n")), QStringLiteral("on")) << script;
        EXPECT_EQ(ex->rterror, 0) << script;
        EXPECT_TRUE(headless.alerts.empty()) << script;
    }
}

// The operand 257 is kept as 1, not as 257, and a missing operand reads as 0.
TEST_F(StandInStatements, UserdataKeepsTheConfigurationWithoutADialog)
{
    run("USERDATA 257\n");
    EXPECT_EQ(userconfig, 1);
    run("USERDATA\n");
    EXPECT_EQ(userconfig, 0);
}

TEST_F(StandInStatements, DefinitionFileWithoutARecorderIsAnInputOutputError)
{
    EXPECT_EQ(run("DSEND \"x.def\", 0\nPRINT \"not reached\"\n"), QString());
    EXPECT_EQ(ex->rterror, RT_IO_ERROR);
}

TEST_F(StandInStatements, HelpWithoutATextEndsTheRunThroughTheExceptionPath)
{
    run("HELP \"\"\nPRINT \"not reached\"\n");
    EXPECT_EQ(headless.printed, QString());
    // Must be an ASSERT, because front() on an empty container is undefined. Only the first alert
    // is checked, so later ones are allowed.
    ASSERT_FALSE(headless.alerts.empty());
    EXPECT_EQ(headless.alerts.front().title, QStringLiteral("Execution Error!"));
}

// The choosers of SBOX, USBOX and CHSET: the platform answers them from its queue, OK with the values as
// given when nothing is queued; OK writes the chosen values back, Cancel writes nothing.
TEST_F(StandInStatements, ChoosersAreAnsweredByThePlatform)
{
    using Answer = platform::HeadlessPlatform::ChooserAnswer;
    // The operands behind the corner are variable numbers. In SBOX 3, 1, 4, 6, 2 stand for b3, s1,
    // b4, b6 and s2; in USBOX 3 and 4 stand for s3 and s4. CHSET takes its 4 and 1 as plain
    // values.
    const QString script = QStringLiteral("NFORMAT = 1.0\nb3 = 2\nb4 = 5\nb6 = 1\ns1 = \"p\"\ns2 = \"given.def\"\n"
                                          "s3 = \"filter\"\ns4 = \"who\"\n"
                                          "SBOX \"Port\", 10, 20, 3, 1, 4, 6, 2\n"
                                          "USBOX \"Subjects\", \"/s\", 30, 40, 3, 4, 1\n"
                                          "CHSET 50, 60, 4, 1\n"
                                          "PRINT b3, \" \", b4, \" \", b6, \" \", s1, \" \", s2, \" \", s3, \" \", s4\n");
    struct Case {
        const char *what;
        QList<Answer> answers;
        const char *printed;
    } cases[] = {
        {"nothing queued: OK as given", {}, "2 5 1 p given.def filter who"},
        {"Cancel writes nothing", {Answer{false, {9, 9, 9}, {"x", "x"}}, Answer{false, {}, {"x", "x"}}},
         "2 5 1 p given.def filter who"},
        {"OK writes the choices",
         {Answer{true, {1, 7, 3}, {"ttyUSB0", "b10.def"}}, Answer{true, {}, {"smith-1", "smith"}}},
         "1 7 3 ttyUSB0 b10.def smith-1 smith"},
        {"values left out stay as given", {Answer{true, {4}, {}}, Answer{true, {}, {"r"}}},
         "4 5 1 p given.def r who"},
    };
    for (const Case &c : cases) {
        headless.reset();
        // The queue is first in, first out: in a case with two answers, the first goes to SBOX and
        // the second to USBOX.
        for (const Answer &a : c.answers)
            headless.chooserAnswers.enqueue(a);
        headless.chooserAnswers.enqueue(Answer{false, {}, {}}); // CHSET
        EXPECT_EQ(run(script), QString::fromUtf8(c.printed)) << c.what;
        EXPECT_EQ(ex->rterror, 0) << c.what;
        ASSERT_EQ(headless.choosers.size(), 3u) << c.what;
        EXPECT_TRUE(headless.chooserAnswers.isEmpty()) << c.what;
    }
    // What each chooser was given: its name, title, corner (no screen view: the script point as given,
    // from the top left of the display) and values.
    const platform::Chooser &sbox = headless.choosers[0];
    EXPECT_EQ(sbox.name, QStringLiteral("sbox"));
    EXPECT_EQ(sbox.title, QStringLiteral("Port"));
    EXPECT_EQ(sbox.x, 10);
    EXPECT_EQ(sbox.y, 20);
    // These are the values before the answer. The last case wrote 4 to b3, yet the record still
    // shows the 2 that the script had set.
    EXPECT_EQ(sbox.numbers, (QList<double>{2, 5, 1}));
    EXPECT_EQ(sbox.texts, (QStringList{"p", "given.def"}));
    const platform::Chooser &subjects = headless.choosers[1];
    EXPECT_EQ(subjects.name, QStringLiteral("us_sbox"));
    EXPECT_EQ(subjects.title, QStringLiteral("Subjects"));
    EXPECT_EQ(subjects.x, 30);
    EXPECT_EQ(subjects.y, 40);
    EXPECT_EQ(subjects.texts, (QStringList{"filter", "who"}));
    const platform::Chooser &sets = headless.choosers[2];
    EXPECT_EQ(sets.name, QStringLiteral("chsets"));
    EXPECT_EQ(sets.x, 50);
    EXPECT_EQ(sets.y, 60);
    // b4 holds 5 here, so the 4 shows that CHSET passes the operand itself and not the variable of
    // that number.
    EXPECT_EQ(sets.numbers, (QList<double>{4, 1}));

    // A negative DEF name variable shows that text and OK leaves it unchanged; a subject variable of 0
    // or beyond the string variables is none, so only the result is written.
    headless.reset();
    headless.chooserAnswers.enqueue(Answer{true, {}, {"COM3", "other.def"}});
    headless.chooserAnswers.enqueue(Answer{true, {}, {"r", "s"}});
    headless.chooserAnswers.enqueue(Answer{true, {}, {"r2", "s2"}});
    // The -5 shows s5 but protects it, so "other.def" is dropped and "mine.def" is printed. The
    // first USBOX writes "r" to s6 and the second "r2" to s7; their subject variables 0 and 101
    // name none, so "s" and "s2" go nowhere.
    EXPECT_EQ(run("s1 = \"a\"\ns5 = \"mine.def\"\ns7 = \"kept\"\n"
                  "SBOX \"p\", 0, 0, 3, 1, 4, 6, -5\nUSBOX \"s\", \"/s\", 0, 0, 6, 0\n"
                  "USBOX \"s\", \"/s\", 0, 0, 7, 101\nPRINT s1, \" \", s5, \" \", s6, \" \", s7\n"),
              QStringLiteral("COM3 mine.def r r2"));
    ASSERT_EQ(headless.choosers.size(), 3u);
    EXPECT_EQ(headless.choosers[0].texts.value(1), QStringLiteral("mine.def"));
    // value() gives an empty string for a missing index too, so this holds whether the chooser got
    // an empty second text or none.
    EXPECT_EQ(headless.choosers[1].texts.value(1), QString());
    EXPECT_TRUE(headless.chooserAnswers.isEmpty());

    // Variable numbers out of range end the run before any chooser is asked.
    headless.reset();
    // Only the first variable number differs in kind from the accepted calls above: 2 is refused
    // where 3 passes. In USBOX below, 101 is an error as the result variable, although as the
    // subject variable it just means none.
    run("SBOX \"p\", 0, 0, 2, 1, 4, 6, 2\n");
    EXPECT_EQ(ex->rterror, RT_RANGE_ERROR);
    run("USBOX \"s\", \"/s\", 0, 0, 101\n");
    EXPECT_EQ(ex->rterror, RT_RANGE_ERROR);
    EXPECT_TRUE(headless.choosers.empty());
}

TEST_F(MessageStatements, DefinitionFileThatCannotBeSentIsAnInputOutputError)
{
    services.sendResult = -1;
    run("DSEND \"x.def\", 0\nPRINT \"not reached\"\n");
    EXPECT_EQ(ex->rterror, RT_IO_ERROR);
    EXPECT_EQ(headless.printed, QString());
}

// The operand is a floating-point number, so only a matching conversion is filled in: "%6.3f" pads
// 2.5 to six places as " 2.500". In C's printf %d expects an int and %n writes through a pointer;
// here both stay as plain text, while "%%" still becomes one percent sign.
TEST_F(MessageStatements, MessageFormatsOneNumberAndShowsTheResultAsItStands)
{
    struct Case {
        const char *script;
        const char *text;
    } cases[] = {
        {"MESSAGE \"%6.3f s\", 2.5\n", " 2.500 s"},
        {"MESSAGE \"plain\", 2\n", "plain"},
        {"MESSAGE \"%d items\", 2\n", "%d items"},
        {"MESSAGE \"%n\", 2\n", "%n"},
        {"MESSAGE \"%%f\", 2\n", "%f"},
    };
    for (const Case &c : cases) {
        headless.alerts.clear();
        services.calls.clear();
        run(QString::fromUtf8(c.script));
        ASSERT_EQ(headless.alerts.size(), 1u) << c.script;
        EXPECT_EQ(headless.alerts[0].title, QStringLiteral("Message"));
        EXPECT_EQ(headless.alerts[0].text, QString::fromUtf8(c.text)) << c.script;
        EXPECT_EQ(headless.alerts[0].buttons, QStringList{QStringLiteral("OK")});
        // One entry means that the beforeMessage hook ran exactly once for the statement.
        EXPECT_EQ(services.calls, QStringList{QStringLiteral("order")});
    }
}

// With version 3.5, the equal 3.5 and the lower 3.25 pass silently and only 4.125 warns. The run
// goes on after the warning, as the printed "on" shows.
TEST_F(MessageStatements, RequireWarnsOnlyAboveTheVersion)
{
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("3.5"));
    run("REQUIRE 3.5\nREQUIRE 3.25\nREQUIRE 4.125\nPRINT \"on\"\n");
    // The version is global to the process, so it is put back before the first ASSERT, which could
    // leave the test early.
    QCoreApplication::setApplicationVersion(version);
    ASSERT_EQ(headless.alerts.size(), 1u);
    EXPECT_EQ(headless.alerts[0].title, QStringLiteral("App version too old"));
    // The number is shown with two decimals. 4.125 is an exact tie in binary, and the expected
    // text fixes that it rounds up to 4.13.
    EXPECT_EQ(headless.alerts[0].text, QStringLiteral("should be > 4.13"));
    EXPECT_EQ(headless.printed, QStringLiteral("on"));
}

// The operand 5 does not repeat the sound: the list must hold a single entry.
TEST_F(MessageStatements, BeepPlaysOnce)
{
    run("BEEP 5\n");
    EXPECT_EQ(headless.sounds, QStringList{QStringLiteral("Frog")});
}

} // namespace
