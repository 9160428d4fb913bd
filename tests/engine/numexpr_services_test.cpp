// The value functions that other subsystems own: a registered function gets its arguments in program
// order with the compiler's defaults, the engine's stand-in reads exactly the same operands and answers 0,
// and the functions that the engine keeps ask their questions through the extension point.
#include "tests/support/ExprFixture.h"

#include "engine/extension.h"

#include <QObject>

#include <vector>

namespace {

std::vector<QString> *calls = nullptr;

enum class Arg { Num, Str };

// A registered value function: reads its arguments, records the function's name and what it read, and
// answers 7 so that a caller can see the value being used.
template <Arg... Args>
double recording(TCL_EXECUTE &ex, PC_P &ic, const char *name)
{
    QString line = QString::fromLatin1(name);
    auto read = [&](Arg a) {
        line += u' ';
        line += a == Arg::Num ? QString::number(ex.getnum(ic)) : ex.getstr(ic);
    };
    (read(Args), ...);
    calls->push_back(line);
    return 7;
}

#define RECORD(name, ...) [](TCL_EXECUTE &ex, PC_P &ic) { return recording<__VA_ARGS__>(ex, ic, name); }
constexpr Arg N = Arg::Num;
constexpr Arg S = Arg::Str;

EngineExtension recordingSubsystem()
{
    EngineExtension e;
    e.name = "recording";
    e.values = [](ValueHandlerTable &t) {
        t[I_AIND_A] = RECORD("AIND", N, N, N);
        t[I_EYETRACK] = RECORD("EYETRACK", N, N, N, N);
        t[I_GXP_A] = RECORD("GXP", N);
        t[I_GCHAN_A] = RECORD("GCHAN", N);
        t[I_ZDD_VAL_A] = RECORD("ZDD_VAL", N, N);
        t[I_MS2SR_A] = RECORD("MS2SR", N, N);
        t[I_ZDD_CNUM_A] = RECORD("ZDD_CNUM", S);
        t[I_SCHECKP_A] = RECORD("SCHECKP", S, N);
        t[I_SCRNXP_A] = RECORD("SCRNXP", N);
        t[I_CHAN_A] = RECORD("CHAN", N);
    };
    e.queries.soundPlaying = [](int slot) {
        calls->push_back(QStringLiteral("soundPlaying %1").arg(slot));
        return slot == 2;
    };
    e.queries.getvbl = [](uint16_t op, uint16_t screen) {
        calls->push_back(QStringLiteral("getvbl %1 %2").arg(op).arg(screen));
        return 60.0;
    };
    e.queries.moviePlaying = [](QObject *, uint16_t slot) {
        calls->push_back(QStringLiteral("moviePlaying %1").arg(slot));
        return true;
    };
    return e;
}

class NumExprServices : public ExprFixture {
protected:
    void SetUp() override
    {
        ExprFixture::SetUp();
        calls = &values;
        register_extension(recordingSubsystem());
    }
    void TearDown() override
    {
        unregister_extension("recording");
        calls = nullptr;
        ExprFixture::TearDown();
    }
    double eval(const char *text)
    {
        c.out.rewind(0);
        values.clear();
        return num(QString::fromUtf8(text));
    }
    std::vector<QString> values;
};

TEST_F(NumExprServices, RegisteredFunctionsGetTheirArgumentsInOrderWithTheirDefaults)
{
    struct Case {
        const char *text;
        const char *call;
        bool analysis;
    };
    const Case cases[] = {
        {"AIND 2, 7", "AIND 2 7 0", false},
        {"AIND 2, 7, 1", "AIND 2 7 1", false},
        {"SOUND(0)", "soundPlaying 0", false},
        {"SOUND(1)", "soundPlaying 1", false},
        {"SOUND(33)", nullptr, false},
        {"SOUND(-1)", nullptr, false},
        {"SCRNFREQ 1", "getvbl 1 1", false},
        {"MOVIE2", nullptr, false}, // no view: no movie
        {"GXP[3]", "GXP 3", false},
        {"GCHAN[2]", "GCHAN 2", false},
        {"EYETRACK 3, 1.9", "EYETRACK 3 1.9 0 0", false},
        {"EYETRACK(3, 1)*2", "EYETRACK 3 1 0 0", false},
        {"EYETRACK(3)+1", "EYETRACK 4 0 0 0", false},
        {"AIND(2, 7)+3", "AIND 2 7 0", false},
        {"ZDD_VAL(2, 1500.5)", "ZDD_VAL 2 1500.5", false},
        {"MS2SR(2, 10)", "MS2SR 2 10", false},
        {"ZDD_CNUM(\"EKG\")", "ZDD_CNUM EKG", false},
        {"SCHECK2 \"/dev/ttyS0\", 9", "SCHECKP /dev/ttyS0 9", false},
    };
    for (const Case &k : cases) {
        eval(k.text);
        EXPECT_EQ(ex->rterror, NO_RTERROR) << k.text;
        const auto &seen = values;
        if (!k.call) {
            EXPECT_TRUE(seen.empty()) << k.text;
            continue;
        }
        ASSERT_EQ(seen.size(), 1u) << k.text;
        EXPECT_EQ(seen[0], QString::fromUtf8(k.call)) << k.text;
    }
    EXPECT_DOUBLE_EQ(eval("AIND(2, 7)+3"), 10) << "the registered function's value is used";
}

TEST_F(NumExprServices, TheScreenOfTheCurrentView)
{
    QObject first, second;
    ex->glview1 = &first;
    ex->glview2 = &second;
    ex->glview = &second;
    EXPECT_DOUBLE_EQ(eval("SCRNFREQ 1"), 60);
    EXPECT_EQ(values, std::vector<QString>{QStringLiteral("getvbl 1 2")});
    EXPECT_DOUBLE_EQ(eval("MOVIE2"), 1);
    EXPECT_EQ(values, std::vector<QString>{QStringLiteral("moviePlaying 2")});
    ex->glview = &first;
    eval("SCRNFREQ 3");
    EXPECT_EQ(values, std::vector<QString>{QStringLiteral("getvbl 3 1")});
    EXPECT_DOUBLE_EQ(eval("SOUND(2)+SOUND(3)"), 1);
    ex->glview = ex->glview1 = ex->glview2 = nullptr;
}

// Without the owning subsystem every value is 0, and the stand-in reads exactly the operands that the
// compiler wrote: the ones that stand in front are evaluated in order, and the expression behind goes on.
TEST_F(NumExprServices, StandInsReadTheirOperandsAndAnswerZero)
{
    unregister_extension("recording");
    for (const char *text :
         {"CHAN[1]", "AVG[1]", "POOL", "JOYX+JOYB", "ZDD_SR(1)", "TBOX 1, 2", "SCRNFREQ 1", "SPRITE 1, 2, 3",
          "MOVIE+MTIME2", "CONTROLS", "GETKEY+MOUSX", "CPARS 1, 2", "SOUND(1)", "EYETRACK 1", "ZDD_SUCC",
          "ASK \"sure?\"", "SGET2+ZDD_VERS", "NUM[3]+MAX[-2]", "ZDO_NMI(\"EKG\")", "SCHECK2 \"p\", 3", "ALVL[b1]"})
        EXPECT_DOUBLE_EQ(eval(text), 0) << text;

    struct Case {
        const char *text;
        double value;
    } cases[] = {
        {"AIND(2, 7)+3", 3},
        {"(SPRITE 1, 2, 3)+4", 4},
        {"(EYETRACK 3, 1)+5", 5},
        {"ZDD_VAL(2, 1500.5)*2+6", 6},
        {"FNUM \"Weight\", 10, 20, 72.5", 72.5}, // no dialog: the default is the answer
        {"1+FNUM \"Weight\", 10, 20, 72.5", 73.5},
    };
    for (const Case &k : cases)
        EXPECT_DOUBLE_EQ(eval(k.text), k.value) << k.text;
}

TEST_F(NumExprServices, StandInsEvaluateTheirArgumentsInProgramOrder)
{
    // CPARS and AIND stay stand-ins; their arguments call a registered function.
    EXPECT_DOUBLE_EQ(eval("CPARS SCRNXP(1), SCRNXP(2)"), 0);
    EXPECT_EQ(values, (std::vector<QString>{QStringLiteral("SCRNXP 1"), QStringLiteral("SCRNXP 2")}));
    EXPECT_DOUBLE_EQ(eval("ZDD_SR(CHAN[4]) + CHAN[5]"), 7);
    EXPECT_EQ(values, (std::vector<QString>{QStringLiteral("CHAN 4"), QStringLiteral("CHAN 5")}));
}

} // namespace
