// The statistics slots: feeding them single values and arrays, the getters on script and channel slots,
// the table bounds, and the statistics a note of a recorded channel receives.
#include "analysis_fixture.h"
#include "python_oracle.h"

#include "analysis/running_stats.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

class RunningStats : public AnalysisFixture {};

constexpr double INF = std::numeric_limits<double>::infinity();

TEST_F(RunningStats, SmallWorkedCases)
{
    ResetStats1(-3);
    addstat(3, 5);
    addstat(3, 5);
    EXPECT_EQ(GetAvg(-3, chandata), 5);
    EXPECT_EQ(GetStd(-3, chandata), 0); // variance 0
    EXPECT_EQ(GetTnd(-3, chandata), 0); // denominator 0

    // Zero and values that are not normal numbers count as 0.
    ResetStats1(-1);
    for (double v : {0.0, INF, std::nan(""), 1e-310})
        addstat(1, v);
    EXPECT_EQ(chandata.DNUM[40], 4);
    EXPECT_EQ(chandata.DSUMX[40], 0);

    struct Trend {
        std::vector<double> values;
        double tnd;
    };
    for (const Trend &t : {Trend{{1, 2, 3}, 1.0}, Trend{{3, 2, 1}, -1.0}}) {
        ResetStats1(-2);
        for (double v : t.values)
            addstat(2, v);
        EXPECT_NEAR(GetTnd(-2, chandata), t.tnd, 1e-12);
    }
}

TEST_F(RunningStats, ArraysAccumulateAndKeepTheLastMedian)
{
    set_array(7, {5, 1, 9, 3});
    set_array(8, {10, 30, 20});
    addstat(-2, 7);  // ABSTATS 2, 7: cleared first
    addstat(-2, -8); // ABSTATS 2, 8, 1: added to what is there
    EXPECT_EQ(chandata.DNUM[41], 7);
    EXPECT_EQ(GetAvg(-2, chandata), (5 + 1 + 9 + 3 + 10 + 30 + 20) / 7.0);
    EXPECT_EQ(GetMed(-2, chandata), 20); // array 8 alone
    EXPECT_EQ(chandata.DMAX[41], 30);
    EXPECT_EQ(chandata.PDMAX[41], 5);
    EXPECT_EQ(chandata.DMIN[41], 1);
    EXPECT_EQ(chandata.PDMIN[41], 1);
    // The upper median of an even count; a positive array number clears the slot first.
    addstat(-2, 7);
    EXPECT_EQ(chandata.DNUM[41], 4);
    EXPECT_EQ(GetMed(-2, chandata), 5);
    // A missing or empty array adds nothing (the clearing has happened).
    addstat(-2, 50);
    EXPECT_EQ(chandata.DNUM[41], 0);
    addstat(-2, 101);
    EXPECT_EQ(chandata.DNUM[41], 0);
}

TEST_F(RunningStats, ExtremesStartFromTheFirstValue)
{
    ResetStats1(-5);
    for (double v : {-2e6, -3e6})
        addstat(5, v);
    EXPECT_EQ(chandata.DMAX[44], -2e6);
    EXPECT_EQ(chandata.PDMAX[44], 0);
    EXPECT_EQ(chandata.DMIN[44], -3e6);
    EXPECT_EQ(chandata.PDMIN[44], 1);
    ResetStats1(-5);
    addstat(5, 5e6);
    EXPECT_EQ(chandata.DMIN[44], 5e6);
}

TEST_F(RunningStats, SlotNumbersStayInsideTheTable)
{
    // Getters: 0 and numbers beyond the tables read as 0; nothing outside the 80 entries is touched.
    chandata.DNUM[79] = 2;
    chandata.DSUMX[79] = 8;
    EXPECT_EQ(GetAvg(-40, chandata), 4);
    for (int16_t n : {int16_t(0), int16_t(-41), int16_t(81), int16_t(100), int16_t(-32768), int16_t(32767)}) {
        EXPECT_EQ(GetAvg(n, chandata), 0) << n;
        EXPECT_EQ(GetStd(n, chandata), 0) << n;
        EXPECT_EQ(GetMed(n, chandata), 0) << n;
    }
    // addstat ignores slots beyond 40; ResetStats1 clamps.
    CHN_STATS before;
    std::memcpy(&before, &chandata, sizeof before);
    addstat(500, 1);
    addstat(-500, 1);
    EXPECT_EQ(std::memcmp(&before, &chandata, sizeof before), 0);
    chandata.DNUM[79] = 3;
    ResetStats1(-77);
    EXPECT_EQ(chandata.DNUM[79], 0);
    chandata.NUM[39] = 3;
    ResetStats1(77);
    EXPECT_EQ(chandata.NUM[39], 0);
    // RESET STATS -7 clears the entry that ADDSTATS 7 fills, 7 clears channel 7's.
    addstat(7, 1);
    ResetStats1(-7);
    EXPECT_EQ(chandata.DNUM[46], 0);
    EXPECT_EQ(chandata.DMAX[46], -999999.0);
    EXPECT_EQ(chandata.MAX[6], 0);
    ResetStats1(7);
    EXPECT_EQ(chandata.MAX[6], -1);
    EXPECT_EQ(chandata.MIN[6], 32767);
}

TEST_F(RunningStats, CountedExtremesOfOnlineChannels)
{
    // Without online channels there is nothing to count.
    EXPECT_EQ(GetCMAX(1, chandata), 0);
    recorder_link::OnlineChannels &o = recorder_link::online();
    o.numchans = 2;
    o.PHYSNUM[0] = 4;
    o.PHYSNUM[1] = 9;
    chandata.MAXCMPCNT[4] = 11;
    chandata.MAXCMPCNT[9] = 22;
    chandata.MINCMPCNT[9] = 33;
    EXPECT_EQ(GetCMAX(0, chandata), 11); // 0 reads channel 1
    EXPECT_EQ(GetCMAX(-1, chandata), 0);
    EXPECT_EQ(GetCMAX(7, chandata), 22); // above numchans: the last channel
    EXPECT_EQ(GetCMIN(2, chandata), 33);
    o.PHYSNUM[1] = 200; // a physical channel outside the table reads as 0
    EXPECT_EQ(GetCMAX(2, chandata), 0);
}

TEST_F(RunningStats, ChannelSlotsAreScaledIntegerSums)
{
    recorder_link::OnlineChannels &o = recorder_link::online();
    o.PHYSNUM[2] = 5;
    o.SCALE[5] = 0.5;
    // Samples 4, -2, 7, 1 at indexes 0..3 as the online task sums them.
    const int e = 2;
    chandata.NUM[e] = 4;
    chandata.SUMX[e] = 10;
    chandata.uSUMX[e] = 14;
    chandata.SUMX2[e] = 16 + 4 + 49 + 1;
    chandata.SUMY[e] = 6;
    chandata.SUMY2[e] = 14;
    chandata.SUMXY[e] = 0 - 2 + 14 + 3;
    EXPECT_DOUBLE_EQ(GetAvg(3, chandata), 2.5 * 0.5);
    EXPECT_DOUBLE_EQ(GetInt(3, chandata), 3.5 * 0.5);
    EXPECT_DOUBLE_EQ(GetStd(3, chandata), std::sqrt((70 - 4 * 2.5 * 2.5) / 3) * 0.5);
    const double tnd = (4.0 * 15 - 10.0 * 6) / std::sqrt((4.0 * 70 - 100) * (4.0 * 14 - 36));
    EXPECT_DOUBLE_EQ(GetTnd(3, chandata), tnd); // not scaled
    EXPECT_EQ(GetMed(3, chandata), 0);          // channels have no median
}

TEST_F(RunningStats, AgreesWithNumpyOnRandomData)
{
    std::mt19937 gen(7);
    std::normal_distribution<double> d(3, 2);
    std::vector<double> v(1001);
    for (double &x : v)
        x = d(gen);
    set_array(12, v);
    addstat(-9, 12);
    const std::vector<double> ref = python_oracle(
        "x = np.array(inp[0]); i = np.arange(len(x))\n"
        "out([x.mean(), x.std(ddof=1), np.corrcoef(x, i)[0, 1], np.abs(x).mean(), np.sort(x)[len(x)//2], x.max(), "
        "x.argmax(), x.min(), x.argmin()])\n",
        OracleInput().add(v));
    ASSERT_EQ(ref.size(), 9u);
    EXPECT_NEAR(GetAvg(-9, chandata), ref[0], 1e-12);
    EXPECT_NEAR(GetStd(-9, chandata), ref[1], 1e-10);
    EXPECT_NEAR(GetTnd(-9, chandata), ref[2], 1e-9);
    EXPECT_NEAR(GetInt(-9, chandata), ref[3], 1e-12);
    EXPECT_EQ(GetMed(-9, chandata), ref[4]);
    EXPECT_EQ(chandata.DMAX[48], ref[5]);
    EXPECT_EQ(chandata.PDMAX[48], ref[6]);
    EXPECT_EQ(chandata.DMIN[48], ref[7]);
    EXPECT_EQ(chandata.PDMIN[48], ref[8]);
}

// A recording of one word channel at 100 Hz in a file: header, then the channel's big-endian words.
class NoteStatistics : public RunningStats {
protected:
    void SetUp() override
    {
        RunningStats::SetUp();
        ASSERT_TRUE(dir.isValid());
        std::vector<uint16_t> words;
        for (int i = 0; i < 300; ++i)
            words.push_back(uint16_t(1000 + i)); // scaled: (word - 1000) * 0.5
        recorder_link::RecordedChannel &ch = write_recording(dir.path(), 36, 0, words, 1);
        ch.CHN_UNIT = "uV";
        ch.CP_SHERTZ = 100;
        ch.CP_SDOFFS = 1000;
        ch.CP_YFLOUT = 0.5f;
    }
    QString note(const char *text, uint32_t ms, uint32_t startms)
    {
        ENOTES n;
        n.MS = ms;
        n.CHAN = 1;
        std::strncpy(n.TEXT, text, NOTE_TEXT_SIZE);
        CalCMath(1, startms, &n);
        return QString::fromLatin1(n.TEXT, int(strnlen(n.TEXT, NOTE_TEXT_SIZE)));
    }
    QTemporaryDir dir;
};

TEST_F(NoteStatistics, CodesBecomeTexts)
{
    // 1000 ms to 1500 ms: samples 100..149, values 50.0 .. 74.5.
    struct Case {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"AVG,MAX", "AVG,MAX: 62.25 uV , 74.50 uV"},
        {"NUM", "NUM: 50.00"},
        {"MIN", "MIN: 50.00 uV"},
        {"DTM", "DTM: 500.0 ms"},
        {"DVL", "DVL: 24.50 uV"},
        {"MED", "MED: 62.50 uV"},
        {"TND", "TND: 1.000"},
        {"XYZ rest", "XYZ: "},
    };
    for (const Case &k : cases)
        EXPECT_EQ(note(k.text, 1500, 1000), QString::fromLatin1(k.expected)) << k.text;
    // The samples stay in array 100, their statistics in slot 1.
    EXPECT_EQ(abuffers[99].SIZE, 50u);
    EXPECT_EQ(abuffers[99].ADRESS[0], 50.0);
    EXPECT_EQ(chandata.DNUM[40], 50);
}

TEST_F(NoteStatistics, LongTextsAreCutToTheField)
{
    recorder_link::recording().chpar[0].CHN_UNIT = "mmHg";
    recorder_link::recording().chpar[0].CP_YFLOUT = -100; // values 0 .. -14900
    EXPECT_EQ(note("AVG,MIN", 1500, 0), QStringLiteral("AVG,MIN: -7450.000 mmHg , -14900.00"));
    // A note before its start spans nothing instead of days of samples.
    EXPECT_EQ(note("NUM", 100, 1000), QStringLiteral("NUM: 0.000"));
    EXPECT_EQ(abuffers[99].SIZE, 0u);
}

} // namespace
