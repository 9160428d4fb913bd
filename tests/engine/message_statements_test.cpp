// The message and run-setting statements through the compiler and the interpreter: the operands that a
// subsystem's statement gets, what the engine's stand-ins do without one, and the engine's own MESSAGE,
// REQUIRE and BEEP.
#include "compile_fixture.h"
#include "message_fake_services.h"

#include <QCoreApplication>

namespace {

class MessageStatements : public ScriptFixture {
protected:
    FakeStatementServices services;
};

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
    ASSERT_FALSE(headless.alerts.empty());
    EXPECT_EQ(headless.alerts.front().title, QStringLiteral("Execution Error!"));
}

TEST_F(MessageStatements, DefinitionFileThatCannotBeSentIsAnInputOutputError)
{
    services.sendResult = -1;
    run("DSEND \"x.def\", 0\nPRINT \"not reached\"\n");
    EXPECT_EQ(ex->rterror, RT_IO_ERROR);
    EXPECT_EQ(headless.printed, QString());
}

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
        EXPECT_EQ(services.calls, QStringList{QStringLiteral("order")});
    }
}

TEST_F(MessageStatements, RequireWarnsOnlyAboveTheVersion)
{
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("3.5"));
    run("REQUIRE 3.5\nREQUIRE 3.25\nREQUIRE 4.125\nPRINT \"on\"\n");
    QCoreApplication::setApplicationVersion(version);
    ASSERT_EQ(headless.alerts.size(), 1u);
    EXPECT_EQ(headless.alerts[0].title, QStringLiteral("App version too old"));
    EXPECT_EQ(headless.alerts[0].text, QStringLiteral("should be > 4.13"));
    EXPECT_EQ(headless.printed, QStringLiteral("on"));
}

TEST_F(MessageStatements, BeepPlaysOnce)
{
    run("BEEP 5\n");
    EXPECT_EQ(headless.sounds, QStringList{QStringLiteral("Frog")});
}

} // namespace
