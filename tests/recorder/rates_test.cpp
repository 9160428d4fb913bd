// Rate arithmetic of the recorder's clocks and the channel parameter access, against worked values.
#include "recorder/rates.h"

#include "engine/arrays.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The functions under test read and write global state (subvers, corrfac, tadds, olpars,
// numchans), so every test begins and ends with a reset recorder. TearDown also clears numchans
// and releases the arrays, which keeps the channel and array tests from leaking into later ones.
class Rates : public ::testing::Test {
protected:
    void SetUp() override { reset_recorder_state(); }
    void TearDown() override
    {
        reset_recorder_state();
        numchans = 0;
        release_all_arrays();
    }
};

TEST_F(Rates, TickLengthsByFamilyAndMode)
{
    struct Case {
        uint16_t family;
        int mode;
        double corr;
        double tick;
    };
    // In family 56, corrfac scales mode 0 but not modes 1 to 3: with 1.5 the mode 1 tick is still
    // 0.1 ms. Families 57 and 0 get the corrected base tick in modes 1 and 3 as well.
    const Case cases[] = {
        {56, 0, 1.0, 0.0130208333}, {56, 0, 1.01, 1.01 * 0.0130208333}, {56, 1, 1.5, 0.1},
        {56, 2, 1.5, 0.000271267361}, {56, 3, 1.5, 0.1220703125}, {57, 1, 1.0, 0.0130208333},
        {0, 3, 2.0, 2 * 0.0130208333},
    };
    for (const Case &c : cases) {
        subvers = c.family;
        corrfac = c.corr;
        EXPECT_DOUBLE_EQ(gsfac(c.mode), c.tick) << c.family << " mode " << c.mode;
    }
}

TEST_F(Rates, SamplePeriods)
{
    subvers = 1;
    // 768 ticks of 0.0130208333 ms give 9.99999997 ms, hence the tolerance here and on the 100 Hz
    // below.
    EXPECT_NEAR(gmsmp(768, 0), 9.99999997, 1e-8);
    tadds.GSCAN = 768;
    EXPECT_NEAR(get_olgsrate(), 100.0, 1e-6);

    subvers = 56;
    EXPECT_DOUBLE_EQ(gmsmp(8, 3), 0.9765625);
    tadds.GSCAN = 8;
    tadds.SYSF1 = 0x03;
    EXPECT_DOUBLE_EQ(get_olgsrate(), 1024.0);
    // As a plain product, 507 ticks would be about 0.1375 ms, but in mode 2 the code 507 stands
    // for a fixed period. Its neighbour 508 is multiplied as usual.
    EXPECT_NEAR(gmsmp(507, 2), 1.949922, 1e-9); // the mode-2 special code
    EXPECT_NEAR(gmsmp(508, 2), 508 * 0.000271267361, 1e-12);
    EXPECT_NEAR(gmsmp(507, 0x06), 1.949922, 1e-9); // only the two mode bits count
}

TEST_F(Rates, GlobalRateAndClockMode)
{
    tadds.SYSF1 = 0;
    // 100 Hz is a 10 ms period, and 10 / 0.0130208333 rounds to 768 ticks.
    set_olgsrate(100);
    EXPECT_EQ(tadds.GSCAN, 768);
    subvers = 56;
    tadds.SYSF1 = 0x01; // mode 1 sets the rate through the 8192 Hz clock
    // 1000 / 1024 ms divided by the 0.1220703125 ms tick of mode 3 gives 8, and the mode changes
    // from 1 to 3 with it.
    set_olgsrate(1024);
    EXPECT_EQ(tadds.GSCAN, 8);
    EXPECT_EQ(get_olpwrmode(), 3);
    set_olpwrmode(0);
    EXPECT_EQ(tadds.SYSF1, 0x00);
    EXPECT_EQ(get_olpwrmode(), 0);
    set_olpwrmode(1);
    EXPECT_EQ(tadds.SYSF1, 0x03);
    set_olpwrmode(2);
    EXPECT_EQ(tadds.SYSF1, 0x03);
}

TEST_F(Rates, ChannelRate)
{
    subvers = 56;
    tadds.SYSF1 = 1; // 0.1 ms ticks
    CHANPAR cp{};
    cp.CHN_SCNVAL = 2;
    cp.CHN_STOVAL = 5;
    _sushertz(10, 1, cp); // a 1 ms period
    // The two dividers multiply, 2 * 5 = 10 periods of 1 ms per stored sample, which is 100 Hz.
    EXPECT_EQ(cp.CP_CHSAMP, 10);
    EXPECT_FLOAT_EQ(cp.CP_SHERTZ, 100.0f);

    cp.CHN_TYPE = 137; // time-multiplexed kinds count the multiplex too
    cp.CHN_TIMMUX = 1;
    _sushertz(10, 1, cp);
    EXPECT_EQ(cp.CP_CHSAMP, (256 + 5) * 2);

    // A scan divider of 0 must yield a rate of 0 and not a division by zero.
    cp.CHN_SCNVAL = 0;
    _sushertz(10, 1, cp);
    EXPECT_EQ(cp.CP_CHSAMP, 0);
    EXPECT_FLOAT_EQ(cp.CP_SHERTZ, 0.0f);

    CHANPAR z{};
    z.CHN_SCNVAL = 1;
    z.CHN_STOVAL = 1;
    _sushertz(0, 0, z); // a period of 0 counts as 1 ms
    EXPECT_FLOAT_EQ(z.CP_SHERTZ, 1000.0f);

    tadds.GSCAN = 10;
    olpars[79].CHN_SCNVAL = 1;
    olpars[79].CHN_STOVAL = 4;
    recalc_olpars();
    EXPECT_FLOAT_EQ(olpars[79].CP_SHERTZ, 250.0f);
}

TEST_F(Rates, ChannelParametersByTypeCode)
{
    CHANPAR online{};
    CHN_PAR[1] = &online;
    numchans = 2;
    olpars[2].CHN_SIZE = 0x05;
    // Negative numbers address definition channels, so -3 is olpars[2]. For code 4, the value 2
    // sets bit 7 and 1 clears it, while the size bits (5) stay.
    ZDUtils::SetChPars(-3, 4, 2); // definition channel 3 off
    EXPECT_EQ(olpars[2].CHN_SIZE, 0x85);
    EXPECT_EQ(ZDUtils::GetChPars(-3, 4), 0x85);
    ZDUtils::SetChPars(-3, 4, 1);
    EXPECT_EQ(olpars[2].CHN_SIZE, 0x05);

    ZDUtils::SetChPars(2, 0, 250);
    // Codes 1 and 2 keep the low byte, code 3 keeps 16 bits, so -2 reads back as 0xFFFE.
    ZDUtils::SetChPars(2, 1, 0x1FF);
    ZDUtils::SetChPars(2, 2, 0x102);
    ZDUtils::SetChPars(2, 3, -2);
    EXPECT_EQ(ZDUtils::GetChPars(2, 0), 250);
    EXPECT_EQ(ZDUtils::GetChPars(2, 1), 0xFF);
    EXPECT_EQ(ZDUtils::GetChPars(2, 2), 0x02);
    EXPECT_EQ(ZDUtils::GetChPars(2, 3), 0xFFFE);
    EXPECT_EQ(ZDUtils::GetChPars(2, 5), 0);

    // An online channel without parameters, channels out of range and no online channels give 0.
    EXPECT_EQ(ZDUtils::GetChPars(1, 0), 0);
    EXPECT_EQ(ZDUtils::GetChPars(41, 0), 0);
    ZDUtils::SetChPars(41, 0, 100);
    ZDUtils::SetChPars(1, 0, 100);
    numchans = 0;
    EXPECT_EQ(ZDUtils::GetChPars(2, 0), 0);
    EXPECT_EQ(ZDUtils::GetChPars(-3, 4), 0);
}

TEST_F(Rates, ArraySearchWalksThroughMatches)
{
    ABUFF &a = abuffers[0];
    ASSERT_TRUE(allocate_like(a, 4));
    const double v[] = {1, 5, 3, 5};
    std::copy(std::begin(v), std::end(v), a.ADRESS);
    // CPOS carries the search on from one call to the next, so the same call finds index 1, then
    // 3, then fails with CPOS at the array's size.
    EXPECT_EQ(ZDUtils::Aind(1, 5, 0), 1);
    EXPECT_EQ(ZDUtils::Aind(1, 5, 0), 3);
    EXPECT_EQ(ZDUtils::Aind(1, 5, 0), -1);
    EXPECT_EQ(a.CPOS, 4u);
    a.CPOS = 0;
    EXPECT_EQ(ZDUtils::Aind(1, 2, 1), 2); // 3 & 2
    EXPECT_EQ(ZDUtils::Aind(0, 5, 0), -1);
    EXPECT_EQ(ZDUtils::Aind(101, 5, 0), -1);
    // Array 2 is in range but has no memory, which is told apart from a bad number by -2.
    EXPECT_EQ(ZDUtils::Aind(2, 5, 0), -2);
}

TEST_F(Rates, LineLengthBeforeItsEnd)
{
    EXPECT_EQ(_strlencr("abc\rdef"), 3);
    EXPECT_EQ(_strlencr("ab\ncd"), 2);
    EXPECT_EQ(_strlencr("abcd"), 4);
}

} // namespace
