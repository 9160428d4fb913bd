// The extension point: a subsystem's statements, values, string items and hooks reach the interpreter
// through one registration, and taking it back restores the engine's own tables.
#include "run_fixture.h"
#include "engine/extension.h"

#include <array>
#include <map>
#include <utility>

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

// Registrations in a batch reach the tables together when the outermost batch ends; a registration
// under a name already there takes that registration's place in the hooks' order.
TEST_F(ExtensionTest, ABatchRebuildsTheTablesWhenItEndsAndAReplacementKeepsItsPlace)
{
    EngineExtension first;
    first.name = "fake";
    first.runStart = [](TCL_EXECUTE &) { hookLog->calls.push_back("first"); };
    EngineExtension second;
    second.name = "fake second";
    second.runStart = [](TCL_EXECUTE &) { hookLog->calls.push_back("second"); };
    EXPECT_FALSE(extension_registered("fake"));
    register_extension(first);
    register_extension(second);
    {
        const ExtensionBatch outer;
        {
            const ExtensionBatch inner;
            register_extension(fakeScreens()); // replaces "fake" in its place, before "fake second"
        }
        EXPECT_EQ(statement_handlers()[I_LINE], nullptr) << "the tables wait for the outermost batch";
        EXPECT_FALSE((codes_reaching_subsystems() & std::bitset<OPCODE_COUNT>().set(I_LINE)).any());
    }
    EXPECT_NE(statement_handlers()[I_LINE], nullptr);
    EXPECT_TRUE(codes_reaching_subsystems().test(I_LINE));
    EXPECT_TRUE(extension_registered("fake"));
    builder().code(I_LINE).num(5).end();
    EXPECT_EQ(run(), 0);
    const std::vector<std::string> expected = {"start", "second", "LINE:5", "end"};
    EXPECT_EQ(hooks.calls, expected);
    unregister_extension("fake second");
    EXPECT_FALSE(extension_registered("fake second"));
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
    e.secondKeywords = [](SecondKeywordTable &t) {
        t.set(I_PLAY, I_PICT, h_draw_pict);
        t.set(I_DRAW, I_PICT, h_draw_pict);
        t.set(I_SET, I_SCREEN, h_set_screen);
    };
    register_extension(e);
    // A first code nobody handles gets the engine's reader; SET keeps its own TIMER form beside them.
    // DRAW with a second keyword nobody serves does nothing (its forms are a fixed set).
    ProgramBuilder b = builder();
    b.code(I_PLAY).code(I_PICT).num(3);
    b.code(I_DRAW).code(I_PICT).num(4);
    b.code(I_SET).code(I_SCREEN).num(5);
    b.code(I_SET).code(I_TIMER).num(0).num(0).num(0).num(0).num(0).num(0).num(0).num(0);
    b.code(I_DRAW).code(I_GRAPH);
    b.code(I_SET).code(I_GRAPH).num(1);
    b.end();
    run();
    const std::vector<std::string> expected = {"DRAW PICT:3", "DRAW PICT:4", "SET SCREEN:5"};
    EXPECT_EQ(hooks.calls, expected);
    // A second keyword that nobody serves behind SET stops the run as an unknown instruction.
    ASSERT_EQ(plat.alerts.size(), 1u);
    EXPECT_EQ(plat.alerts[0].text, QStringLiteral("Unknown Instr: %1").arg(int(I_GRAPH), 4, 16, QLatin1Char('0')));

    unregister_extension("fake");
    EXPECT_EQ(statement_handlers()[I_PLAY], nullptr);
    EXPECT_NE(statement_handlers()[I_DRAW], nullptr) << "DRAW's reader is the engine's own";
}

// A subsystem takes a statement that the engine only stands in for; taking the registration back gives
// the stand-in back, which reads the same operands and lets the run go on.
TEST_F(ExtensionTest, SubsystemTakesAStandInStatement)
{
    EngineExtension e;
    e.name = "fake";
    e.statements = [](HandlerTable &t) {
        t[I_SYSTEM] = [](TCL_EXECUTE &ex, PC_P &ic) {
            const QString f = ex.getstr(ic), p = ex.getstr(ic);
            hookLog->calls.push_back("LAUNCH:" + f.toStdString() + "|" + p.toStdString());
        };
    };
    for (bool registered : {true, false}) {
        SCOPED_TRACE(registered);
        if (registered)
            register_extension(e);
        else
            unregister_extension("fake");
        hooks.clear();
        ex = std::make_unique<TCL_EXECUTE>();
        builder().code(I_SYSTEM).str(QStringLiteral("/bin/true")).str(QStringLiteral("-x")).code(I_RRTIME).end();
        EXPECT_EQ(run(), 0);
        EXPECT_TRUE(plat.alerts.empty());
        EXPECT_EQ(ex->icount, 2) << "the statement behind runs";
        EXPECT_EQ(hooks.calls, registered ? std::vector<std::string>{"LAUNCH:/bin/true|-x"} : std::vector<std::string>{});
    }
}

// Distinct handlers for the table test below.
template <size_t N>
void numbered_handler(TCL_EXECUTE &, PC_P &)
{
}
template <size_t... N>
constexpr std::array<StatementHandler, sizeof...(N)> numbered_handlers(std::index_sequence<N...>)
{
    return {&numbered_handler<N>...};
}

// The table of second keywords answers every pair as it was last set and nothing for any other pair,
// however many first and second codes it grows to (its grid is laid out again as columns come), and a
// copy through overlay answers the same.
TEST(SecondKeywordTableTest, AnswersEveryPairAsSetAndNoneElse)
{
    constexpr auto handlers = numbered_handlers(std::make_index_sequence<60>());
    std::map<std::pair<uint16_t, uint16_t>, StatementHandler> expected;
    SecondKeywordTable t;
    // 60 pairs over 13 first codes and 53 second codes, the codes 0 and OPCODE_COUNT - 1 among them, in
    // an order that adds rows and columns in turn.
    for (size_t i = 0; i < handlers.size(); ++i) {
        const auto first = uint16_t(i % 13 == 12 ? OPCODE_COUNT - 1 : (i % 13) * 37);
        const auto second = uint16_t(i < 53 ? (i * 211) % OPCODE_COUNT : i - 53);
        t.set(first, second, handlers[i]);
        expected[{first, second}] = handlers[i];
    }
    // A pair set again takes the new handler.
    t.set(0, 0, handlers[7]);
    expected[{0, 0}] = handlers[7];
    SecondKeywordTable copy;
    SecondKeywordTable claimed;
    copy.overlay(t, &claimed);
    for (const SecondKeywordTable *table : {&t, &copy, &claimed}) {
        size_t found = 0;
        for (uint16_t first = 0; first < OPCODE_COUNT; ++first) {
            bool any = false;
            for (uint16_t second = 0; second < OPCODE_COUNT; ++second) {
                const auto it = expected.find({first, second});
                const StatementHandler want = it == expected.end() ? nullptr : it->second;
                ASSERT_EQ(table->find(first, second), want) << first << " " << second;
                any = any || want;
                found += want != nullptr;
            }
            EXPECT_EQ(table->serves(first), any) << first;
        }
        EXPECT_EQ(found, expected.size());
        EXPECT_EQ(table->find(OPCODE_COUNT, 0), nullptr);
        EXPECT_EQ(table->find(0, OPCODE_COUNT), nullptr);
        EXPECT_EQ(table->find(0xFFFF, 0xFFFF), nullptr);
        EXPECT_FALSE(table->serves(OPCODE_COUNT));
    }
    // An empty table answers nothing.
    const SecondKeywordTable empty;
    EXPECT_EQ(empty.find(0, 0), nullptr);
    EXPECT_EQ(empty.find(OPCODE_COUNT - 1, OPCODE_COUNT - 1), nullptr);
    EXPECT_FALSE(empty.serves(0));
}

// The engine's questions: a registration's answer, and the stand-in's once it is taken back.
TEST_F(ExtensionTest, QueriesAnswerFromTheRegistrationOrTheStandIn)
{
    unregister_extension("fake-recorder"); // the run fixture's recorder answers soundPlaying
    EXPECT_FALSE(engine_queries().soundPlaying(3));
    EXPECT_EQ(engine_queries().bitbang(512), -1);
    EXPECT_EQ(engine_queries().playSoundFile(QString(), 1, 100), 0);
    EXPECT_EQ(engine_queries().playSoundFile(QStringLiteral("a.wav"), 1, 100), -1);
    // No screen: the window point (y from the bottom of a screen of the interpreter's height) is the
    // script point on the display, y from its top.
    int sx = 0, sy = 0;
    ASSERT_EQ(tcle, ex.get());
    ex->scrnys = 600;
    engine_queries().viewToScreen(12.7, 600 - 30.2, sx, sy);
    EXPECT_EQ(sx, 12);
    EXPECT_EQ(sy, 30);
    double *block = engine_queries().ipcValueBlock();
    ASSERT_NE(block, nullptr) << "the mailbox lives in this process";
    EXPECT_EQ(engine_queries().ipcValueBlock(), block);

    EngineExtension e;
    e.name = "fake";
    e.queries.soundPlaying = [](int slot) { return slot == 3; };
    register_extension(e);
    EXPECT_TRUE(engine_queries().soundPlaying(3));
    EXPECT_FALSE(engine_queries().soundPlaying(4));
    unregister_extension("fake");
    EXPECT_FALSE(engine_queries().soundPlaying(3));
}

TEST_F(ExtensionTest, HooksForSettingsAndMessagesReachEveryRegistration)
{
    EngineExtension a;
    a.name = "fake";
    a.settingChanged = [](TCL_EXECUTE &, uint16_t code) { hookLog->calls.push_back("a:" + std::to_string(code)); };
    a.beforeMessage = [](TCL_EXECUTE &) { hookLog->calls.push_back("a:message"); };
    EngineExtension b = a;
    b.name = "fake2";
    b.settingChanged = [](TCL_EXECUTE &, uint16_t code) { hookLog->calls.push_back("b:" + std::to_string(code)); };
    b.beforeMessage = nullptr;
    register_extension(a);
    register_extension(b);
    ProgramBuilder pb = builder();
    pb.code(I_FONT_R).code(OP_EQU).str(QStringLiteral("Times"));
    pb.code(I_MESSAGE).str(QStringLiteral("hi")).num(0);
    pb.end();
    EXPECT_EQ(run(), 0);
    unregister_extension("fake2");
    const std::string font = std::to_string(I_FONT_R);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"a:" + font, "b:" + font, "a:message"}));
    ASSERT_EQ(plat.alerts.size(), 1u);
    EXPECT_EQ(plat.alerts[0].title, QStringLiteral("Message"));
}

using ExtensionDeathTest = ExtensionTest;

// Two subsystems claiming one statement or one question, or a subsystem claiming a statement that the
// engine runs itself, would silently take it from the other: it stops the program in test builds.
TEST_F(ExtensionDeathTest, ClaimingWhatAnotherOwnsIsAProgrammingError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EngineExtension a;
    a.name = "fake";
    a.statements = [](HandlerTable &t) { t[I_LINE] = h_line; };
    EngineExtension b = a;
    b.name = "fake2";
    EXPECT_DEATH({ register_extension(a); register_extension(b); }, "invariant failed");

    EngineExtension own;
    own.name = "fake";
    own.statements = [](HandlerTable &t) { t[I_PAUSE] = h_line; };
    EXPECT_DEATH(register_extension(own), "invariant failed");

    EngineExtension s1;
    s1.name = "fake";
    s1.secondKeywords = [](SecondKeywordTable &t) { t.set(I_DRAW, I_PICT, h_line); };
    EngineExtension s2 = s1;
    s2.name = "fake2";
    EXPECT_DEATH({ register_extension(s1); register_extension(s2); }, "invariant failed");

    EngineExtension q1;
    q1.name = "fake";
    q1.queries.getvbl = [](uint16_t, uint16_t) { return 1.0; };
    EngineExtension q2 = q1;
    q2.name = "fake2";
    EXPECT_DEATH({ register_extension(q1); register_extension(q2); }, "invariant failed");
}

} // namespace
