// The online start commands: the rate word and channel masks against worked values, and the whole start
// sequence byte for byte against the simulated recorder.
#include "recorder_fixture.h"

#include "recorder/rates.h"

namespace {

TEST(OnlineStart, RateWords)
{
    struct Case {
        int16_t firmware;
        double rate;
        bool fixed;
        bool recording;
        uint16_t gscan;
        uint8_t sysf1;
        uint16_t word;
    };
    const Case cases[] = {
        {211, 300, true, false, 0, 0, 33},       // 10000 / 300 in 0.1 ms
        {212, 300, true, false, 0, 0, 0x8100},   // 256.0000007 ticks, truncated
        {212, 500, true, false, 0, 0, 0x8099},   // 153.6 ticks
        {212, 300, true, true, 0, 0, 33},        // while recording: 0.1 ms
        {211, 100, false, false, 768, 0, 100},   // the definition's rate in 0.1 ms
        {212, 100, false, false, 768, 0, 0x8300}, // the scan code itself
        {212, 1024, false, false, 8, 0x03, uint16_t(int(1000.0 / 1024 / 0.0130208333) | 0x8000)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(online_rate_word(c.firmware, c.rate, c.fixed, c.recording, c.gscan, c.sysf1), c.word)
            << c.firmware << " " << c.rate;
}

TEST(OnlineStart, ChannelMasksPutTheLowestChannelInTheTopBit)
{
    const uint8_t ch[] = {0, 17, 79};
    const ChannelMasks m = channel_masks(ch, 2);
    EXPECT_EQ(m.words[0], 0x8000);
    EXPECT_EQ(m.words[1], 0x4000);
    EXPECT_EQ(m.words[2], 0);
    EXPECT_EQ(channel_masks(ch, 3).words[4], 0x0001);
    EXPECT_EQ(online_start_command(true, m, 0x8100), QByteArray("!Wff800040000000000000008100\r"));
    EXPECT_EQ(online_start_command(false, m, 33).size(), 29);
}

TEST_P(OverEachLink, StartWithAFixedRate)
{
    RecorderSimConfig cfg;
    cfg.version = 212;
    cfg.subtype = 8;
    RecorderSimulator &s = start(cfg);
    onl_smpfreq = 300;
    numchans = 2;
    chnum[0] = 0;
    chnum[1] = 17;
    ASSERT_EQ(Start_Online(), 0);
    const QByteArray expected = "VS\r%00\r%13\r%08\r%09\r%9220\r%9401\r!Wff800040000000000000008100\r";
    EXPECT_EQ(settled(s, expected), expected);
    EXPECT_EQ(onlchans, 2);
    EXPECT_EQ(seccnt1, 300);
    EXPECT_EQ(scanns, 33 * 100000);
    EXPECT_EQ(online, 1);
    numchans = 0;
}

TEST_P(OverEachLink, StartFromTheDefinitionLeavesAliasedChannelsOut)
{
    RecorderSimConfig cfg;
    cfg.version = 211;
    RecorderSimulator &s = start(cfg);
    subvers = 1;
    dfile = 1;
    tadds.GSCAN = 768; // 100 Hz
    numchans = 3;
    chnum[0] = 2;
    chnum[1] = 5;
    chnum[2] = 3;
    olpars[5].CHN_ALIAS = 'R';
    ASSERT_EQ(Start_Online(), 0);
    EXPECT_EQ(onlchans, 2);
    EXPECT_EQ(olchnum[0], 2);
    EXPECT_EQ(olchnum[1], 3);
    EXPECT_EQ(seccnt, 100);
    EXPECT_NEAR(used_samplerate, 100.0, 1e-6);
    // 100.0000003 Hz from the 76.8 kHz ticks: the period in 0.1 ms truncates to 99.
    const QByteArray expected = "VS\r%00\r%13\r%08\r%09\r%9220\r%9401\r!W00300000000000000000000063\r";
    EXPECT_EQ(settled(s, expected), expected);
    numchans = 0;
}

TEST_P(OverEachLink, StartFailures)
{
    start();
    onl_smpfreq = 0;
    dfile = 0;
    EXPECT_EQ(Start_Online(), -2);
    EXPECT_EQ(spath1, nullptr);
    sim.reset();
    RecorderSimConfig silent;
    silent.silent = true;
    start(silent);
    EXPECT_EQ(Start_Online(), -1);
    ASSERT_EQ(headless.alerts.size(), 1u);
    // The port it asked, named as the Port menu names it (and Recorder Information's alert does): with two
    // recorders a user sees which one did not answer.
    const QString named = GetParam() == RecorderSimulator::Link::Tcp ? "TCP URL: " + sport1.mid(1) : sport1;
    EXPECT_EQ(alertText(), "Attention! | Device does not respond !\rPort: " + named);
}

} // namespace
