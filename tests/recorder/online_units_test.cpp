// The pieces of online acquisition against the worked values: the channel preprocessors, the sample
// store's injections, offsets, arrays, thresholds and bit monitors, the serial-input decoders and the
// start's channel checks.
#include "engine/TCL_structs.h"
#include "recorder/online/online_engine.h"
#include "recorder/online/preprocessors.h"
#include "recorder/online/sample_store.h"
#include "recorder/online/serial_input.h"
#include "recorder/topt_zd.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <deque>
#include <vector>

namespace {

// One channel with its handler state, storing into online channel 0.
class OneChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_online_engine();
        reset_recorder_state();
    }
    void TearDown() override
    {
        for (ABUFF &a : arrays)
            delete[] a.ADRESS;
        reset_online_engine();
    }
    void make(uint8_t type)
    {
        std::fill(std::begin(mem), std::end(mem), uint8_t(0));
        cp.CURR_NUM = 0;
        cp.CHN_BUFF = reinterpret_cast<int16_t *>(mem);
        chandata.OFFSET[0] = int16_t(cp.CHN_OFFSET);
        chandata.SCLFAC[0] = 1.0;
        const HandlerKind &k = handler_kind(type, false);
        QString why;
        ASSERT_GE(k.stateBytes(cp, why), 0) << why.toStdString();
        k.init(cp);
        cp.CHN_STOCNT = 1;
        handler = k.handler;
    }
    // The current value after every sample that stored one.
    std::vector<int> feed(const std::vector<uint16_t> &xs)
    {
        std::vector<int> out;
        for (uint16_t x : xs) {
            const uint16_t before = chandata.NUM[0];
            handler(x, cp);
            if (chandata.NUM[0] != before)
                out.push_back(chandata.CVAL[0]);
        }
        return out;
    }
    ABUFF *array(uint32_t size, uint16_t flags)
    {
        ABUFF &a = arrays.emplace_back();
        a.ADRESS = new double[size]();
        a.SIZE = size;
        a.FLAGS = flags;
        return &a;
    }

    alignas(16) uint8_t mem[4096] = {};
    CHANPAR cp{};
    ChannelHandler handler = nullptr;
    std::deque<ABUFF> arrays; // a deque: the pointers handed out stay valid
};

TEST_F(OneChannel, MovingAverageShiftsForAPowerOfTwoAndDividesOtherwise)
{
    cp.CHN_FLTMSK = 7;
    cp.CHN_STOVAL = 1;
    make(0);
    const std::vector<int> eight = feed(std::vector<uint16_t>(9, 100));
    EXPECT_EQ(eight.front(), 12); // 100 >> 3 with one sample in the window
    EXPECT_EQ(eight[7], 100);     // 8 * 100 >> 3 once the window is full
    cp = CHANPAR{};
    cp.CHN_FLTMSK = 4;
    cp.CHN_STOVAL = 1;
    reset_online_engine();
    make(0);
    EXPECT_EQ(feed(std::vector<uint16_t>(5, 100)).back(), 100); // 500 / 5
}

TEST_F(OneChannel, IntegralDividesByThreeAndShiftsForFour)
{
    struct Case {
        uint16_t divider;
        int first, result;
    };
    // The divider starts at 1: the first sample is output alone, the next three together.
    for (const Case c : {Case{3, 3, 10}, Case{4, 2, 7}, Case{0, 10, 30}}) {
        SCOPED_TRACE(c.divider);
        reset_online_engine();
        cp = CHANPAR{};
        cp.CHN_DRSVD1 = c.divider;
        cp.CHN_STOVAL = 3;
        cp.CHN_OFFSET = 0;
        make(1);
        EXPECT_EQ(feed({10, 10, 10, 10}), (std::vector<int>{c.first, c.result}));
    }
}

TEST_F(OneChannel, MedianOfThree)
{
    cp.CHN_STOVAL = 1;
    make(153);
    EXPECT_EQ(feed({10, 100, 20}).back(), 20);
}

TEST_F(OneChannel, AStorageDividerOfZeroStoresNothing)
{
    for (uint8_t type : {uint8_t(0), uint8_t(1), uint8_t(3), uint8_t(7), uint8_t(8), uint8_t(200)}) {
        reset_online_engine();
        cp = CHANPAR{};
        cp.CHN_STOVAL = 0;
        make(type);
        EXPECT_TRUE(feed({1, 2, 3, 4, 5}).empty()) << int(type);
    }
}

TEST_F(OneChannel, DifferenceHighPassAndDcSuppressionSettleOnTheOffset)
{
    cp.CHN_FLTMSK = 1;
    cp.CHN_STOVAL = 1;
    cp.CHN_OFFSET = 0;
    make(3);
    // x against the sample two before: (x - old) >> 1 + offset.
    EXPECT_EQ(feed({100, 200, 300, 400}), (std::vector<int>{50, 100, 100, 100}));
    reset_online_engine();
    cp = CHANPAR{};
    cp.CHN_TIMMUX = 2;
    cp.CHN_STOVAL = 1;
    cp.CHN_OFFSET = 0x100;
    make(8);
    chandata.OFFSET[0] = 0; // the results as plain numbers
    const std::vector<int> out = feed(std::vector<uint16_t>(200, 0x500));
    // The shifted average settles one step short of the input, as the recorder's arithmetic does.
    EXPECT_NEAR(out.back(), 0x100, 1);
}

TEST_F(OneChannel, DetectorsRefuseARateBelowFiftyAndAnEmptyWindow)
{
    scanns = 100000000; // 10 Hz
    cp.CHN_SCNVAL = 1;
    QString why;
    EXPECT_LT(handler_kind(128, false).stateBytes(cp, why), 0);
    EXPECT_TRUE(why.contains(QStringLiteral("50 Hz")));
    cp.CHN_TIMMUX = 0;
    EXPECT_LT(handler_kind(141, false).stateBytes(cp, why), 0);
    scanns = 1000000; // 1000 Hz, and a scan divider of 0 counts as 1
    cp.CHN_SCNVAL = 0;
    EXPECT_EQ(detector_rate(cp), 1000);
    EXPECT_EQ(handler_kind(128, false).stateBytes(cp, why), 128 + 12 * 20);
}

TEST_F(OneChannel, TheEcgDetectorOutputsZeroAfterThreeSecondsWithoutABeat)
{
    scanns = 2000000; // 500 Hz
    cp.CHN_SCNVAL = 1;
    cp.CHN_STOVAL = 100;
    make(128);
    const std::vector<int> out = feed(std::vector<uint16_t>(2000, 0x8000));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), 0);
}

TEST_F(OneChannel, Injections)
{
    struct Case {
        void (*inject)(int16_t, int16_t);
        int16_t value;
        uint16_t result;
        uint16_t first, second;
    };
    const Case cases[] = {
        {ZDUtils::SetHchan, 0x12, 0x3456, 0x1256, 0x3456},
        {ZDUtils::SetLchan, 0x78, 0x3400, 0x3478, 0x3400},
        {ZDUtils::SetChan, 0x0777, 0x3400, 0x0777, 0x3400},
        {ZDUtils::SetPchan, 0x0777, 0x3400, 0x0777, 0x0777},
    };
    for (const Case &c : cases) {
        reset_online_engine();
        cp = CHANPAR{};
        cp.CHN_STOVAL = 1;
        make(255);
        c.inject(1, c.value);
        EXPECT_EQ(feed({c.result, c.result}), (std::vector<int>{c.first, c.second})) << c.value;
    }
    // Outside the record: nothing happens.
    ZDUtils::SetChan(0, 5);
    ZDUtils::SetChan(81, 5);
    EXPECT_EQ(ZDUtils::GetChan(81), 0);
}

TEST_F(OneChannel, OffsetsSignedAndUnsigned)
{
    cp.CHN_STOVAL = 1;
    cp.CHN_OFFSET = 0x8000;
    make(255);
    chandata.ABF[0] = array(4, 0x01);
    feed({0x7FFF});
    EXPECT_EQ(chandata.CVAL[0], -1);
    EXPECT_EQ(chandata.ABF[0]->ADRESS[0], -1);
    reset_online_engine();
    cp = CHANPAR{};
    cp.CHN_STOVAL = 1;
    make(255);
    chandata.ABF[0] = array(4, 0x01);
    feed({0xFFFF});
    EXPECT_EQ(chandata.ABF[0]->ADRESS[0], 65535);
}

TEST_F(OneChannel, OneShotArraysStopFullAndRingArraysWrap)
{
    cp.CHN_STOVAL = 1;
    make(255);
    ABUFF *once = array(4, 0x01 | 0x02);
    chandata.ABF[0] = once;
    chandata.RABF[0] = array(4, 0x04);
    feed({1, 2, 3, 4, 5});
    EXPECT_EQ(once->ADRESS[0], 1);
    EXPECT_EQ(once->ADRESS[3], 4);
    EXPECT_TRUE(once->FLAGS & 0x80);
    EXPECT_TRUE(chandata.FLAGS[0] & 0x80);
    EXPECT_EQ(chandata.RABF[0]->ADRESS[0], 5); // the ring took the fifth at element 0
    EXPECT_EQ(chandata.RABF[0]->ADRESS[1], 2);
}

TEST_F(OneChannel, TriggeredArraysStartWithTheSampleAfterTheTrigger)
{
    cp.CHN_STOVAL = 1;
    make(255);
    ABUFF *t = array(3, 0x08);
    t->TR_CHAN = 1;
    t->TR_VAL = 5;
    chandata.TR_ABN[0] = t;
    feed({1, 5, 6, 7, 8, 9});
    // The current value is tested before this sample's store: 5 is seen at the sample of 6.
    EXPECT_EQ(t->ADRESS[0], 7);
    EXPECT_EQ(t->ADRESS[2], 9);
    EXPECT_TRUE(t->TR_FLG & 0x8000);
    t->TR_CHAN = 200; // a trigger channel outside the record never fires
    t->TR_FLG = 0;
    t->CPOS = 0;
    feed({5, 5, 5});
    EXPECT_FALSE(t->TR_FLG & 0x4000);
}

TEST_F(OneChannel, ThresholdsCountStrictlyAboveAndBelow)
{
    cp.CHN_STOVAL = 1;
    make(255);
    ZDUtils::SetCmpVal(0, 10.0, 2.0); // channel 0 addresses channel 1
    feed({10, 11, 2, 1});
    EXPECT_EQ(chandata.MAXCMPCNT[0], 1);
    EXPECT_EQ(chandata.MINCMPCNT[0], 1);
}

TEST_F(OneChannel, BitMonitorReportsTheTimeFromStartBitToEndBitOnce)
{
    numchans = 1;
    chnum[0] = 0;
    olpars[0].CP_SHERTZ = 1000;
    olpars[0].CHN_STOVAL = 1;
    olpars[0].CURR_NUM = 0;
    olpars[0].CP_YFLOUT = 1;
    cp = olpars[0];
    make(255);
    ZDUtils::SetMon(1, 1, 0x0001, 0x0001, 0x0002, 0x0002, 7, 0);
    olpars[0].CHN_BUFF = cp.CHN_BUFF;
    olpars[0].CHN_STOCNT = 1;
    buffers[6] = -1;
    for (uint16_t x : {0, 1, 1, 1, 3, 1, 3})
        handler(x, olpars[0]);
    EXPECT_EQ(buffers[6], 3); // three samples of 1 ms from bit 0 to bit 1
    numchans = 0;
}

TEST(SerialInput, WorkedValues)
{
    reset_serial_input();
    for (char c : QByteArray("0805 "))
        decode_byte(0x50, uint8_t(c));
    EXPECT_EQ(noninbuff[1], 0x0005);
    // A monitor frame, with A9 88 standing for A8.
    for (uint8_t b : {0xA8, 0x7F, 0x51, 0x02, 0x01, 0x2C, 0x61, 0xA8})
        decode_byte(0x30, b);
    EXPECT_EQ(noninbuff[0], 2);
    EXPECT_EQ(noninbuff[1], 0x012C);
    EXPECT_EQ(noninbuff[3], 0x61);
    for (uint8_t b : {0xA8, 0x7F, 0x01, 0xA9, 0x88, 0xA8})
        decode_byte(0x30, b);
    EXPECT_EQ(noninbuff[0], 0xA8);
    // Framed words: pairs counted from the end, an odd count starts with a low byte.
    for (uint8_t b : {0xAB, 0xCD, 0x04, 0x01, 0x02, 0x03, 0x04})
        decode_byte(0x00, b);
    EXPECT_EQ(xsinpbuff1[0], 0x0102);
    EXPECT_EQ(xsinpbuff1[1], 0x0304);
    for (uint8_t b : {0xAB, 0xCD, 0x03, 0x01, 0x02, 0x03})
        decode_byte(0x00, b);
    EXPECT_EQ(xsinpbuff1[0], 0x0001);
    EXPECT_EQ(xsinpbuff1[1], 0x0203);
    // A frame longer than the buffer is cut to ten bytes and writes nothing beyond it.
    for (int i = 0; i < 300; ++i)
        decode_byte(0x30, uint8_t(i == 0 ? 0xA8 : 0x11));
    decode_byte(0x30, 0xA8);
    reset_serial_input();
}

TEST(SerialInput, ASlotIsOutputOnceUnlessKept)
{
    reset_online_engine();
    reset_serial_input();
    CHANPAR cp{};
    cp.CURR_NUM = 0;
    cp.CHN_STOVAL = 1;
    cp.CHN_STOCNT = 1;
    cp.CHN_FLTMSK = 0x51; // the logger words, slot 1, not kept
    chandata.SCLFAC[0] = 1;
    chandata.OFFSET[0] = 0;
    for (char c : QByteArray("0805 "))
        decode_byte(cp.CHN_FLTMSK, uint8_t(c));
    ser_inp(0, cp);
    EXPECT_EQ(chandata.CVAL[0], 5);
    ser_inp(0, cp);
    EXPECT_EQ(chandata.CVAL[0], 0);
    reset_online_engine();
}

TEST(OnlineStart, ChannelListsThatCannotBeFramed)
{
    reset_online_engine();
    reset_recorder_state();
    const double one[] = {1};
    const double twice[] = {1, 2, 1};
    EXPECT_EQ(StartOnline(0, 0, one), -1);
    std::vector<double> many(41, 1.0);
    for (int i = 0; i < 41; ++i)
        many[size_t(i)] = i + 1;
    EXPECT_EQ(StartOnline(0, 41, many.data()), -1);
    EXPECT_EQ(StartOnline(0, -3, twice), -1);
    const double order[] = {5, 2, 9};
    numchans = 3;
    EXPECT_EQ(StartOnline(0, -3, order), 0);
    EXPECT_EQ(onl_reorder, 1);
    EXPECT_EQ(reonum[0], 1);
    EXPECT_EQ(reonum[1], 0);
    EXPECT_EQ(reonum[2], 2);
    numchans = 0;
}

} // namespace
