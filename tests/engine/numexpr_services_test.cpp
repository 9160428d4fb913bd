// The value functions that read other subsystems: argument order and conversions, the statistics slot
// convention, and what each asks of its service. A recording fake stands in for the services.
#include "tests/support/ExprFixture.h"

#include "engine/analysis_services.h"
#include "engine/services.h"
#include "engine/value_services.h"

#include <QObject>

#include <map>
#include <utility>

namespace {

class RecordingValues : public ValueServices {
public:
    std::vector<QString> calls;
    std::map<std::pair<int, int>, double> stats; // (field, index) -> value

    double chanStat(ChanStat f, int i) override
    {
        calls.push_back(QStringLiteral("chanStat %1 %2").arg(int(f)).arg(i));
        auto it = stats.find({int(f), i});
        return it == stats.end() ? 0 : it->second;
    }
    int32_t Aind(int16_t n, double v, int32_t o) override
    {
        calls.push_back(QStringLiteral("Aind %1 %2 %3").arg(n).arg(v).arg(o));
        return -1;
    }
    int8_t IsPlaying() override
    {
        calls.push_back(QStringLiteral("IsPlaying"));
        return 1;
    }
    double GetGPars(TCL_EXECUTE &, int16_t n, int16_t type) override
    {
        calls.push_back(QStringLiteral("GetGPars %1 %2").arg(n).arg(type));
        return 0;
    }
    double GetZDDVAL(int16_t ch, double t) override
    {
        calls.push_back(QStringLiteral("GetZDDVAL %1 %2").arg(ch).arg(t));
        return 0;
    }
    double GetCHannelSR(int16_t ch, double ms) override
    {
        calls.push_back(QStringLiteral("GetCHannelSR %1 %2").arg(ch).arg(ms));
        return 0;
    }
    int32_t sget2() override { return 0x1FF; }
    uint32_t GetZDDVers() override { return 0x12345; }
    int32_t GetZDDNum(const QString &name) override
    {
        calls.push_back(QStringLiteral("GetZDDNum ") + name);
        return 4;
    }
};

// The run services record into the same list as the value services.
class RecordingRun : public services::Recorder, public services::Devices, public services::Screens {
public:
    std::vector<QString> *calls = nullptr;
    bool soundPlaying(int slot) override
    {
        calls->push_back(QStringLiteral("soundPlaying %1").arg(slot));
        return slot == 2;
    }
    int32_t EytrackerCmd(int32_t c, int32_t o, int32_t p2, int32_t p3) override
    {
        calls->push_back(QStringLiteral("Eyetracker %1 %2 %3 %4").arg(c).arg(o).arg(p2).arg(p3));
        return 0;
    }
    double getvbl(uint16_t op, uint16_t screen) override
    {
        calls->push_back(QStringLiteral("getvbl %1 %2").arg(op).arg(screen));
        return 60;
    }
    bool isMoviePlaying(QObject *, uint16_t slot) override
    {
        calls->push_back(QStringLiteral("isMoviePlaying %1").arg(slot));
        return true;
    }
};

class RecordingAnalysis : public AnalysisServices {
public:
    std::vector<QString> calls;
    double GetAvg(uint16_t pattern) override
    {
        calls.push_back(QStringLiteral("GetAvg %1").arg(pattern, 4, 16, QLatin1Char('0')));
        return 1.5;
    }
    double DoFunc(int32_t f, double num, double input, double par) override
    {
        calls.push_back(QStringLiteral("DoFunc %1 %2 %3 %4").arg(f).arg(num).arg(input).arg(par));
        return 0;
    }
};

class NumExprServices : public ExprFixture {
protected:
    void SetUp() override
    {
        ExprFixture::SetUp();
        setValueServices(&values);
        setAnalysisServices(&analysis);
        run.calls = &values.calls;
        services::setRecorder(&run);
        services::setDevices(&run);
        services::setScreens(&run);
    }
    void TearDown() override
    {
        setValueServices(nullptr);
        setAnalysisServices(nullptr);
        services::setRecorder(nullptr);
        services::setDevices(nullptr);
        services::setScreens(nullptr);
        ExprFixture::TearDown();
    }
    double eval(const char *text)
    {
        c.out.rewind(0);
        values.calls.clear();
        analysis.calls.clear();
        return num(QString::fromUtf8(text));
    }
    RecordingValues values;
    RecordingAnalysis analysis;
    RecordingRun run;
};

using Stat = ValueServices::ChanStat;

TEST_F(NumExprServices, ChannelStatisticsAndComputedSlots)
{
    values.stats[{int(Stat::NUM), 2}] = 17;
    values.stats[{int(Stat::DNUM), 41}] = 5;
    values.stats[{int(Stat::MAX), 0}] = 100;
    values.stats[{int(Stat::SCLFAC), 0}] = 0.5;
    values.stats[{int(Stat::DMIN), 79}] = -3;
    values.stats[{int(Stat::PMAX), 79}] = 8;
    EXPECT_DOUBLE_EQ(eval("NUM[3]"), 17);    // channel 3
    EXPECT_DOUBLE_EQ(eval("NUM[-2]"), 5);    // computed slot 2 at index 41
    EXPECT_DOUBLE_EQ(eval("MAX[1]"), 50);    // raw maximum times the scale factor
    EXPECT_DOUBLE_EQ(eval("MIN[-40]"), -3);  // the last slot
    EXPECT_DOUBLE_EQ(eval("PMAX[80]"), 8);   // the last channel
    // Outside the tables nothing is read.
    for (const char *text : {"NUM[81]", "MAX[-41]", "PMIN[32767]"}) {
        EXPECT_DOUBLE_EQ(eval(text), 0) << text;
        EXPECT_TRUE(values.calls.empty()) << text;
    }
}

TEST_F(NumExprServices, StatisticsFunctionsGetTheSixteenBitPattern)
{
    EXPECT_DOUBLE_EQ(eval("AVG[-3]"), 1.5);
    EXPECT_EQ(analysis.calls, std::vector<QString>{QStringLiteral("GetAvg fffd")});
    eval("AVG[12]");
    EXPECT_EQ(analysis.calls, std::vector<QString>{QStringLiteral("GetAvg 000c")});
    EXPECT_DOUBLE_EQ(eval("AVG[0]"), 0); // names no channel
    EXPECT_TRUE(analysis.calls.empty());
}

TEST_F(NumExprServices, ArgumentsInOrderWithTheirDefaults)
{
    struct Case {
        const char *text;
        const char *call;
        bool analysis;
    };
    const Case cases[] = {
        {"AIND 2, 7", "Aind 2 7 0", false},
        {"AIND 2, 7, 1", "Aind 2 7 1", false},
        {"SOUND(0)", "IsPlaying", false},
        {"SOUND(1)", "soundPlaying 1", false},
        {"SOUND(33)", nullptr, false},
        {"SCRNFREQ 1", "getvbl 1 1", false},
        {"MOVIE2", nullptr, false}, // no view: no movie
        {"GXP[3]", "GetGPars 3 2", false},
        {"GCHAN[2]", "GetGPars 2 6", false},
        {"EYETRACK 3, 1.9", "Eyetracker 3 1 0 0", false},
        {"EYETRACK(3, 1)*2", "Eyetracker 3 1 0 0", false},
        {"EYETRACK(3)+1", "Eyetracker 4 0 0 0", false},
        {"AIND(2, 7)+3", "Aind 2 7 0", false},
        {"ZDD_VAL(2, 1500.5)", "GetZDDVAL 2 1500.5", false},
        {"MS2SR(2, 10)", "GetCHannelSR 2 10", false},
        {"ZDD_CNUM(\"EKG\")", "GetZDDNum EKG", false},
        {"FUNC 2.7, 1, 5, 0.5", "DoFunc 2 1 5 0.5", true},
    };
    for (const Case &k : cases) {
        eval(k.text);
        EXPECT_EQ(ex->rterror, NO_RTERROR) << k.text;
        const auto &calls = k.analysis ? analysis.calls : values.calls;
        if (!k.call) {
            EXPECT_TRUE(calls.empty()) << k.text;
            continue;
        }
        ASSERT_EQ(calls.size(), 1u) << k.text;
        EXPECT_EQ(calls[0], QString::fromUtf8(k.call)) << k.text;
    }
}

TEST_F(NumExprServices, TheScreenOfTheCurrentView)
{
    QObject first, second;
    ex->glview1 = &first;
    ex->glview2 = &second;
    ex->glview = &second;
    EXPECT_DOUBLE_EQ(eval("SCRNFREQ 1"), 60);
    EXPECT_EQ(values.calls, std::vector<QString>{QStringLiteral("getvbl 1 2")});
    EXPECT_DOUBLE_EQ(eval("MOVIE2"), 1);
    EXPECT_EQ(values.calls, std::vector<QString>{QStringLiteral("isMoviePlaying 2")});
    ex->glview = &first;
    eval("SCRNFREQ 3");
    EXPECT_EQ(values.calls, std::vector<QString>{QStringLiteral("getvbl 3 1")});
    EXPECT_DOUBLE_EQ(eval("SOUND(2)+SOUND(3)"), 1);
    ex->glview = ex->glview1 = ex->glview2 = nullptr;
}

TEST_F(NumExprServices, ResultsKeepTheirWidth)
{
    EXPECT_DOUBLE_EQ(eval("SGET2"), 255);        // one byte
    EXPECT_DOUBLE_EQ(eval("ZDD_VERS"), 0x2345);  // low 16 bits
    EXPECT_DOUBLE_EQ(eval("AIND(2, 7)+3"), 2);
    EXPECT_DOUBLE_EQ(eval("ALVL[b1]+ALVL2[2]"), 0);
}

TEST_F(NumExprServices, WithoutInstalledServicesEveryValueIsZero)
{
    setValueServices(nullptr);
    setAnalysisServices(nullptr);
    services::setRecorder(nullptr);
    services::setDevices(nullptr);
    services::setScreens(nullptr);
    for (const char *text : {"CHAN[1]", "AVG[1]", "POOL", "JOYX+JOYB", "ZDD_SR(1)", "TBOX 1, 2", "SCRNFREQ 1",
                             "SPRITE 1, 2, 3", "MOVIE+MTIME2", "CONTROLS", "GETKEY+MOUSX", "CPARS 1, 2", "SOUND(1)",
                             "EYETRACK 1", "ZDD_SUCC"})
        EXPECT_DOUBLE_EQ(eval(text), 0) << text;
}

} // namespace
