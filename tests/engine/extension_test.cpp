// The extension point: a subsystem's statements, values, string items and hooks reach the interpreter
// through one registration, and taking it back restores the engine's own tables.
#include "run_fixture.h"
#include "engine/extension.h"

namespace {

CallLog *hookLog = nullptr;

void h_line(TCL_EXECUTE &ex, PC_P &ic)
{
    const double x = ex.getnum(ic);
    if (!ex.rterror)
        hookLog->calls.push_back("LINE:" + std::to_string(int(x)));
}
double fn_scrnxp(TCL_EXECUTE &ex, PC_P &ic) { return ex.getnum(ic) + 42; }
void item_zdd_name(TCL_EXECUTE &ex, PC_P &ic, QString &out)
{
    const double n = ex.getnum(ic);
    out += QStringLiteral("chan%1").arg(int(n));
}

EngineExtension fakeScreens()
{
    EngineExtension e;
    e.name = "fake";
    e.statements = [](HandlerTable &t) { t[I_LINE] = h_line; };
    e.values = [](ValueHandlerTable &t) { t[I_SCRNXP_A] = fn_scrnxp; };
    e.strings = [](StringItemTable &t) { t[I_ZDDNAME_A] = item_zdd_name; };
    e.runStart = [](TCL_EXECUTE &) { hookLog->calls.push_back("start"); };
    e.background = [] { hookLog->calls.push_back("background"); };
    e.acquisition = [] { hookLog->calls.push_back("acquisition"); };
    e.runEnd = [](TCL_EXECUTE &) { hookLog->calls.push_back("end"); };
    return e;
}

class ExtensionTest : public RunTest {
protected:
    CallLog hooks;
    void SetUp() override
    {
        RunTest::SetUp();
        hookLog = &hooks;
    }
    void TearDown() override
    {
        unregister_extension("fake");
        hookLog = nullptr;
        RunTest::TearDown();
    }
};

TEST_F(ExtensionTest, RegisteredStatementRunsAndHooksFollowTheRun)
{
    register_extension(fakeScreens());
    ProgramBuilder b = builder();
    b.code(I_LINE).num(7);
    for (int i = 0; i < 300; ++i) // one background pass
        b.code(I_RRTIME);
    b.end();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(plat.alerts.empty());
    const std::vector<std::string> expected = {"start", "LINE:7", "background", "acquisition", "end"};
    EXPECT_EQ(hooks.calls, expected);
}

TEST_F(ExtensionTest, RegisteredValueAndStringItemReplaceTheStandIns)
{
    register_extension(fakeScreens());
    ProgramBuilder b = builder();
    b.code(I_BUFF_R).buff(1).code(OP_EQU).code(I_SCRNXP_A).num(0);
    b.code(I_SBUFF_R).u16(0).code(OP_EQU).code(I_ZDDNAME_A).num(3);
    b.end();
    run();
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_TRUE(plat.alerts.empty());
    EXPECT_EQ(buffers[0], 42);
    EXPECT_EQ(sbuffers[0], QStringLiteral("chan3"));
}

TEST_F(ExtensionTest, TakingTheRegistrationBackLeavesTheCodeUnknownAgain)
{
    register_extension(fakeScreens());
    EXPECT_NE(statement_handlers()[I_LINE], nullptr);
    unregister_extension("fake");
    EXPECT_EQ(statement_handlers()[I_LINE], nullptr);
    EXPECT_NE(statement_handlers()[I_PAUSE], nullptr) << "the engine's own handlers stay";
    builder().code(I_LINE).num(1).end();
    run();
    ASSERT_EQ(plat.alerts.size(), 1u);
    EXPECT_EQ(plat.alerts[0].title, QStringLiteral("Execution Error!"));
    EXPECT_TRUE(hooks.calls.empty());
}

void h_draw_pict(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        hookLog->calls.push_back("DRAW PICT:" + std::to_string(int(n)));
}
void h_set_screen(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        hookLog->calls.push_back("SET SCREEN:" + std::to_string(int(n)));
}

TEST_F(ExtensionTest, SecondKeywordsReachTheirSubsystem)
{
    EngineExtension e;
    e.name = "fake";
    e.secondKeywords = [](SecondKeywordList &l) {
        l.push_back({I_DRAW, I_PICT, h_draw_pict});
        l.push_back({I_SET, I_SCREEN, h_set_screen});
    };
    register_extension(e);
    // A first code nobody handles gets the engine's reader; SET keeps its own TIMER form beside them.
    ProgramBuilder b = builder();
    b.code(I_DRAW).code(I_PICT).num(4);
    b.code(I_SET).code(I_SCREEN).num(5);
    b.code(I_SET).code(I_TIMER).num(0).num(0).num(0).num(0).num(0).num(0).num(0).num(0);
    b.code(I_DRAW).code(I_GRAPH).num(1);
    b.end();
    run();
    const std::vector<std::string> expected = {"DRAW PICT:4", "SET SCREEN:5"};
    EXPECT_EQ(hooks.calls, expected);
    // A second keyword that nobody serves stops the run as an unknown instruction.
    ASSERT_EQ(plat.alerts.size(), 1u);
    EXPECT_EQ(plat.alerts[0].text, QStringLiteral("Unknown Instr: %1").arg(int(I_GRAPH), 4, 16, QLatin1Char('0')));

    unregister_extension("fake");
    EXPECT_EQ(statement_handlers()[I_DRAW], nullptr);
}

} // namespace
