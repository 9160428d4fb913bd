// The analysis statements and statistics values through the compiler and the interpreter: argument order
// and conversions, the slot conventions and the runtime errors of refused calls.
#include "analysis_fixture.h"

#include "analysis/running_stats.h"

namespace {

class AnalysisStatements : public AnalysisFixture {};

TEST_F(AnalysisStatements, ChannelStatisticsAndScriptSlots)
{
    chandata.NUM[2] = 17;
    chandata.DNUM[41] = 5;
    chandata.MAX[0] = 100;
    chandata.SCLFAC[0] = 0.5;
    chandata.DMIN[79] = -3;
    chandata.PDMAX[79] = 8;
    chandata.PMAX[79] = 9;
    chandata.PMIN[3] = 4;
    const QString out = run(QStringLiteral("NFORMAT = 1.1\n"
                                           "PRINT NUM[3], \" \", NUM[-2], \" \", MAX[1], \" \", MIN[-40], \" \", "
                                           "PMAX[-40], \" \", PMAX[80], \" \", PMIN[4], \"\\n\"\n"
                                           "PRINT NUM[81], \" \", MAX[-41], \" \", PMIN[32767], \" \", AVG[0], \"\\n\"\n"
                                           "END\n"));
    EXPECT_EQ(ex->rterror, NO_RTERROR);
    EXPECT_EQ(out, QStringLiteral("17.0 5.0 50.0 -3.0 8.0 9.0 4.0\n0.0 0.0 0.0 0.0\n"));
}

TEST_F(AnalysisStatements, StatisticsFunctionsReadTheirSlots)
{
    // Script slot 3 lies at entry 42; channel 12 at entry 11, scaled by its physical channel's SCALE.
    chandata.DNUM[42] = 4;
    chandata.DSUMX[42] = 6;
    chandata.NUM[11] = 2;
    chandata.SUMX[11] = 10;
    recorder_link::online().PHYSNUM[11] = 20;
    recorder_link::online().SCALE[20] = 0.1;
    const QString out = run(QStringLiteral("NFORMAT = 1.2\nPRINT AVG[-3], \" \", AVG[12], \" \", AVG(-3)*2, \"\\n\"\nEND\n"));
    EXPECT_EQ(out, QStringLiteral("1.50 0.50 3.00\n"));
}

TEST_F(AnalysisStatements, FuncArgumentsInOrder)
{
    // FUNC t, n, x, p: function 2 (maximum) of slot 1 over the two newest values; t and n truncated.
    const QString out = run(QStringLiteral("NFORMAT = 1.0\n"
                                           "b1 = FUNC(258, 1, 0, 3)\n"
                                           "PRINT FUNC 2.7, 1.9, 5, 2, \" \", FUNC(2, 1, -4, 2), \" \", FUNC(2, 1, -6, 2), \"\\n\"\n"
                                           "END\n"));
    EXPECT_EQ(out, QStringLiteral("5 5 -4\n"));
}

TEST_F(AnalysisStatements, RefusalsBecomeRuntimeErrors)
{
    struct Case {
        const char *script;
        uint16_t error;
    };
    const Case cases[] = {
        {"FFT 1, 2\nEND\n", RT_ARRAY_ERROR},
        {"SET ALEN a1, 5\nALP 1, 1\nEND\n", RT_ARRAY_ERROR},
        {"AHP 1, 3\nEND\n", RT_ARRAY_ERROR},
        {"AABS 0\nEND\n", RT_ARRAY_ERROR},
        {"AMT 1, 2, 3\nEND\n", RT_ARRAY_ERROR},
        {"AMC 1, 2, 3, 4\nEND\n", RT_ARRAY_ERROR},
        {"AHIST 1, 2, 3, 4\nEND\n", RT_ARRAY_ERROR},
        {"AHR 1, 2, 500\nEND\n", RT_ARRAY_ERROR},
        {"AHR 1, 2, 500, 2048\nEND\n", RT_ARRAY_ERROR},
        {"FIR 1, 1, 1, 0, 0\nEND\n", RT_ARRAY_ERROR},
        {"FIR -1, 1, 2, 3, 0\nEND\n", RT_ARRAY_ERROR},
        {"ANOVA \"\", 1, 0, 0, 2, 0, 0\nEND\n", RT_INDEX_ERROR},
        {"ADDSTATS -41, 1\nEND\n", RT_PARAM_ERROR},
        {"ABSTATS 41, 1\nEND\n", RT_PARAM_ERROR},
        {"CFIR \"\", 1000, 50, 0, 5, 1\nEND\n", RT_PARAM_ERROR},
        // Refused without a report.
        {"CFIR \"Q\", 1000, 50, 0, 5, 1\nEND\n", NO_RTERROR},
        {"ABSTATS 4, 77\nEND\n", NO_RTERROR},
        {"ADDSTATS 40, 1\nRESET STATS 41\nRESET STATS -99\nEND\n", NO_RTERROR},
    };
    for (const Case &k : cases) {
        run(QString::fromUtf8(k.script));
        EXPECT_EQ(ex->rterror, k.error) << k.script;
    }
}

TEST_F(AnalysisStatements, ResetStatsAllOrOne)
{
    addstat(1, 3);
    addstat(7, 3);
    chandata.NUM[6] = 9;
    run(QStringLiteral("RESET STATS -7\nEND\n"));
    EXPECT_EQ(chandata.DNUM[46], 0);
    EXPECT_EQ(chandata.DNUM[40], 1);
    run(QStringLiteral("RESET STATS 7\nEND\n"));
    EXPECT_EQ(chandata.NUM[6], 0);
    addstat(7, 3);
    recorder_link::online().FIRFLG[3] = 5;
    run(QStringLiteral("RESET STATS\nEND\n"));
    EXPECT_EQ(chandata.DNUM[40], 0);
    EXPECT_EQ(chandata.DNUM[46], 0);
    EXPECT_EQ(recorder_link::online().FIRFLG[3], 5); // statistics only
}

} // namespace
