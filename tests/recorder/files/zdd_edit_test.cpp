// Changing recordings: new recordings and added channels, samples to and from script arrays, cutting to
// the global marker range, and the header of the online raw file.
#include "zdd_fixture.h"

#include "engine/arrays.h"
#include "recorder/bigendian.h"
#include "recorder/files/zdd_file.h"
#include "recorder/files/zdd_notes.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cmath>
#include <cstring>

using namespace zddfix;

namespace {

// Most tests here work on process-wide state such as chpar, cchanum, loadflag and abuffers, which
// a call to NewZDDFile or LoadZddFile fills as a side effect. A later call in the same test
// therefore acts on whatever recording was loaded last, and the order of calls within a test
// matters.
class ZddEdit : public ZddFixture {
protected:
    void TearDown() override
    {
        // The script arrays are global and outlive the test object, so their elements are released
        // here, before the base class cleans up. Otherwise an array sized by one test would still
        // have elements in the next, and a check for an empty array would fail.
        for (ABUFF &a : abuffers)
            free_abuff(a);
        ZddFixture::TearDown();
    }
    // Script array n (1-based) with the given values.
    ABUFF &array(int n, const std::vector<double> &values)
    {
        // The script number is 1-based and the table 0-based. Sizing comes before the copy because
        // the copy writes straight through ADRESS and needs room for all the values.
        ABUFF &a = abuffers[n - 1];
        EXPECT_TRUE(redefine_elements(a, uint32_t(values.size())));
        std::copy(values.begin(), values.end(), a.ADRESS);
        return a;
    }
    // A new recording at 300 Hz for 10 s with one 300 Hz word channel.
    QString new_recording(const char *name = "n.zdd")
    {
        const QString p = path(name);
        // A non-empty path makes a new file; an empty one, as used further down, adds a channel to
        // the loaded recording. The 1 after the channel rate asks for word samples, where 0 gives
        // bytes.
        EXPECT_EQ(ZDUtils::NewZDDFile(p, 300, 10, QStringLiteral("EEG"), 300, 1, 0, 0, 1, 1, QStringLiteral("uV")), 0);
        return p;
    }
    static uint32_t be32_at(const QByteArray &b, int at)
    {
        return get_be32(reinterpret_cast<const uint8_t *>(b.constData()) + at);
    }
    static uint16_t be16_at(const QByteArray &b, int at)
    {
        return get_be16(reinterpret_cast<const uint8_t *>(b.constData()) + at);
    }
};

TEST_F(ZddEdit, ANewRecordingHasOneChannelOfZeros)
{
    const QString p = new_recording();
    // Making a recording also loads it, which is why the globals can be checked at the end of this
    // test without a call to LoadZddFile.
    ASSERT_EQ(loadflag, 1);
    const QByteArray b = read_all(p);
    EXPECT_EQ(be16_at(b, 0), 0x4AFC);
    // The header length is the file header (36), one channel header (40) and the two filler bytes
    // "xx", together 78. The samples start there.
    EXPECT_EQ(be16_at(b, 2), 36 + 40 + 2);
    EXPECT_EQ(be16_at(b, 4), 36);
    EXPECT_EQ(uint8_t(b[6]), 0x02);
    EXPECT_EQ(uint8_t(b[7]), 1);
    EXPECT_EQ(be16_at(b, 20), 256) << "1000 / 300 ms in ticks of 1/76.8 ms";
    EXPECT_EQ(be16_at(b, 22), 40);
    EXPECT_EQ(be16_at(b, 24), 110);
    EXPECT_EQ(be16_at(b, 26), 1286);
    EXPECT_EQ(be16_at(b, 32), 22);
    EXPECT_EQ(b.mid(36, 6), QByteArray("EEG\0\0\0", 6));
    EXPECT_EQ(b.mid(42, 4), QByteArray("uV\0\0", 4));
    EXPECT_EQ(uint8_t(b[36 + 12]), 1) << "F_SCANFC";
    EXPECT_EQ(uint8_t(b[36 + 14]), 1) << "F_STOFAC";
    EXPECT_EQ(be32_at(b, 36 + 24), 0u);
    EXPECT_EQ(be32_at(b, 36 + 28), 6000u) << "3000 word samples";
    EXPECT_EQ(uint8_t(b[36 + 34]), 0x10);
    EXPECT_EQ(b.mid(76, 2), QByteArray("xx"));
    EXPECT_EQ(b.mid(78, 6000), QByteArray(6000, '\0'));
    // The length field holds 78 + 6000 = 6078, headers and samples. The file on disk is already
    // longer at this point, because loading has appended the extension blocks.
    EXPECT_EQ(be32_at(b, 8), uint32_t(78 + 6000)) << "filelen before the blocks the load adds";
    EXPECT_EQ(cchanum, 1);
    // 3000 samples at 300 Hz last 10000 ms, and stopms is the last millisecond inside the
    // recording, counted from 0.
    EXPECT_EQ(stopms, 9999u);
    EXPECT_EQ(chpar[0].CP_NUMSMP, 3000u);
}

TEST_F(ZddEdit, ChannelRatesMustDivideTheGlobalRate)
{
    new_recording();
    struct Case {
        double rate;
        int32_t result;
        uint8_t scanfc, stofac;
    };
    // The ratio of global to channel rate must be a whole number: 300 / 200 = 1.5 is refused, 300
    // / 150 = 2 and 300 / 100 = 3 become the store factor. Zero and negative rates give the same
    // -3.
    const Case cases[] = {{200, -3, 0, 0}, {150, 0, 1, 2}, {100, 0, 1, 3}, {0, -3, 0, 0}, {-5, -3, 0, 0}};
    int n = 1;
    for (const Case &c : cases) {
        // Each case needs its own name, since a name that already exists returns 0 without adding
        // anything and would hide the result of the rate check.
        const QString name = QStringLiteral("C%1").arg(n++);
        EXPECT_EQ(ZDUtils::NewZDDFile(QString(), 0, 0, name, c.rate, 1, 0, 0, 1, 1, QStringLiteral("V")), c.result) << c.rate;
        if (c.result == 0) {
            // GetZDDNum counts channels from 1, hence the ch - 1 when indexing chpar. The ASSERT
            // guards that index against a name that was not found.
            const int ch = ZDUtils::GetZDDNum(name);
            ASSERT_GT(ch, 0);
            EXPECT_EQ(chpar[ch - 1].CHN_SCNVAL, c.scanfc) << c.rate;
            EXPECT_EQ(chpar[ch - 1].CHN_STOVAL, c.stofac) << c.rate;
            EXPECT_NEAR(chpar[ch - 1].CP_SHERTZ, c.rate, 1e-3);
            EXPECT_EQ(chpar[ch - 1].CP_NUMSMP, uint32_t(c.rate * 10)) << "the recording's duration at the channel's rate";
        }
    }
}

// The scan code (offset 20) and the clock flags (offset 34) of a new recording: the standard 76.8 kHz
// clock where it reproduces the rate, the 10 kHz clock for the rates it cannot count (1000 Hz would be
// 76.8 ticks); the loaded recording then has the global rate it was made with.
TEST_F(ZddEdit, TheGlobalRateIsCountedInAClockThatReproducesIt)
{
    // The code is the clock rate divided by the global rate. 250 Hz gives 76800 / 250 = 307.2,
    // stored as 307, which still rounds back to 250 Hz. 500 Hz would need 153.6 ticks, and 154
    // gives only 498.7 Hz, so it takes 10000 / 500 = 20 with flag 1. 1 Hz would need 76800 ticks,
    // too many for the 16-bit field, and takes 10000.
    const struct {
        double rate;
        uint16_t code, flags;
    } cases[] = {{300, 256, 0}, {100, 768, 0}, {1024, 75, 0}, {250, 307, 0},
                 {1000, 10, 1}, {500, 20, 1}, {2000, 5, 1}, {1, 10000, 1}};
    for (const auto &c : cases) {
        // The same path is used in each round, so NewZDDFile must replace the file of the round
        // before; an old header left in place would fail the next code check.
        const QString p = path("g.zdd");
        ASSERT_EQ(ZDUtils::NewZDDFile(p, c.rate, 2, QStringLiteral("A"), c.rate, 1, 0, 0, 1, 1, QStringLiteral("V")), 0)
            << c.rate;
        const QByteArray b = read_all(p);
        EXPECT_EQ(be16_at(b, 20), c.code) << c.rate;
        EXPECT_EQ(be16_at(b, 34), c.flags) << c.rate;
        // mainsmp is the scan interval in milliseconds. The comparison is made on rounded rates
        // because a rounded code is slightly off: 307 ticks are 3.997 ms, or 250.16 Hz.
        EXPECT_EQ(std::lround(1000.0 / mainsmp), std::lround(c.rate)) << c.rate;
        // The ratio test has to tolerate that rounding. At a nominal 250 Hz the recording really
        // runs at 250.16 Hz, and a channel asked for at 250 Hz must still count as ratio 1.
        EXPECT_EQ(ZDUtils::NewZDDFile(QString(), 0, 0, QStringLiteral("B"), c.rate, 1, 0, 0, 1, 1, QStringLiteral("V")), 0)
            << "a second channel of the global rate, " << c.rate;
    }
    // Above 76.8 kHz no clock holds the code: nothing is made.
    EXPECT_EQ(ZDUtils::NewZDDFile(path("fast.zdd"), 100000, 1, QStringLiteral("A"), 100000, 1, 0, 0, 1, 1, QStringLiteral("V")), -1);
    // A refused rate must not leave an empty or partial file behind.
    EXPECT_FALSE(QFile::exists(path("fast.zdd")));
}

TEST_F(ZddEdit, AVerySlowChannelGetsAScanDivider)
{
    // 2400 Hz is 32 ticks of the 76.8 kHz clock; 12 Hz is one two-hundredth of it.
    ASSERT_EQ(ZDUtils::NewZDDFile(path("s.zdd"), 2400, 1, QStringLiteral("FAST"), 2400, 1, 0, 0, 1, 1, QStringLiteral("V")), 0);
    ASSERT_EQ(ZDUtils::NewZDDFile(QString(), 0, 0, QStringLiteral("SLOW"), 12, 1, 0, 0, 1, 1, QStringLiteral("V")), 0);
    EXPECT_EQ(chpar[1].CHN_SCNVAL, 1) << "200 >> 7";
    EXPECT_EQ(chpar[1].CHN_STOVAL, 128);
}

TEST_F(ZddEdit, NamesUnitsAndTheChannelCountAreLimited)
{
    new_recording();
    // The name field has 6 bytes and the unit field 4. TOOLONG has seven letters, and VOLT would
    // fill its field with no room for a closing zero.
    EXPECT_EQ(ZDUtils::NewZDDFile(QString(), 0, 0, QStringLiteral("TOOLONG"), 100, 1, 0, 0, 1, 1, QStringLiteral("V")), -4);
    EXPECT_EQ(ZDUtils::NewZDDFile(QString(), 0, 0, QStringLiteral("OK"), 100, 1, 0, 0, 1, 1, QStringLiteral("VOLT")), -4);
    // The rate of 7 does not divide 300 and would give -3 by itself. The result 0 shows that the
    // name is looked up before the rate is judged.
    EXPECT_EQ(ZDUtils::NewZDDFile(QString(), 0, 0, QStringLiteral("eeg"), 7, 1, 0, 0, 1, 1, QStringLiteral("V")), 0)
        << "an existing name (any case) changes nothing";
    EXPECT_EQ(cchanum, 1);
    // The count is forced to the limit rather than adding channels one by one. It has to go back
    // to 1 afterwards, or the next call would stop at the count check with -4 and not reach the
    // missing file.
    cchanum = NUM_CHANNELS;
    EXPECT_EQ(ZDUtils::NewZDDFile(QString(), 0, 0, QStringLiteral("MORE"), 100, 1, 0, 0, 1, 1, QStringLiteral("V")), -4);
    cchanum = 1;
    // A channel is added to the file that zddpath names, so pointing it at a file that does not
    // exist gives -5. A new recording that cannot be created, as in the missing directory below,
    // gives -1.
    zddpath = path("gone.zdd");
    EXPECT_EQ(ZDUtils::NewZDDFile(QString(), 0, 0, QStringLiteral("MORE"), 100, 1, 0, 0, 1, 1, QStringLiteral("V")), -5);
    EXPECT_EQ(ZDUtils::NewZDDFile(path("nodir/x.zdd"), 100, 1, QStringLiteral("X"), 100, 1, 0, 0, 1, 1, QStringLiteral("V")), -1);
}

TEST_F(ZddEdit, AddingAChannelKeepsNotesMarkersAndSamples)
{
    const QString p = new_recording();
    array(1, {1, 2, 3});
    // The arguments are channel, array, first sample and number of values. This puts 1, 2, 3 at
    // the start of channel 1, so the checks below can tell moved samples from fresh zeros.
    ASSERT_EQ(ZDUtils::SaveChannel(1, 1, 0, 3), 0);
    ZDUtils::SetNotes(1, 500, QStringLiteral("hello"), 50, 0);
    // SetNotes changes the table in memory; this call puts the table into the file's NOTES1 block.
    // It must come before the snapshot, or the note would be missing from the bytes compared
    // later.
    ASSERT_EQ(_wrfilinfo("NOTES1"), 0);
    ASSERT_EQ(SetMrk(3, 1001), 0);
    ASSERT_EQ(SetMrk(7, 0), 0);
    const QByteArray before = read_all(p);
    // What remains after 78 header bytes and 6000 sample bytes is the chain of extension blocks,
    // which has to reappear unchanged at the end of the larger file.
    const int blocks = int(before.size()) - 78 - 6000;

    ASSERT_EQ(ZDUtils::NewZDDFile(QString(), 0, 0, QStringLiteral("RESP"), 100, 0, 0, 0, 1, 1, QStringLiteral("V")), 0);
    const QByteArray after = read_all(p);
    EXPECT_EQ(after.size(), before.size() + 40 + 1000) << "a channel header and 1000 byte samples";
    EXPECT_EQ(be16_at(after, 2), 118);
    EXPECT_EQ(uint8_t(after[7]), 2);
    EXPECT_EQ(after.mid(36, 40), before.mid(36, 40));
    // Channel offsets count from the start of the sample area, not of the file. The extra 40
    // header bytes therefore do not change the first channel's offset.
    EXPECT_EQ(be32_at(after, 76 + 24), 6000u) << "the new channel's samples follow the first";
    EXPECT_EQ(be32_at(after, 76 + 28), 1000u);
    EXPECT_EQ(after.mid(116, 2), QByteArray("xx"));
    EXPECT_EQ(after.mid(118, 6000), before.mid(78, 6000));
    EXPECT_EQ(after.mid(118 + 6000, 1000), QByteArray(1000, '\0'));
    EXPECT_EQ(after.right(blocks), before.right(blocks));
    // After a channel is added the length field covers the whole file, blocks included, unlike the
    // value a new recording starts with.
    EXPECT_EQ(be32_at(after, 8), uint32_t(after.size()));

    EXPECT_EQ(cchanum, 2);
    EXPECT_EQ(mrklist[0], 1000u);
    EXPECT_STREQ(enotes[0].TEXT, "hello");
    EXPECT_EQ(enotes[0].RELYP, 128);
    // Reading through the loader proves that the reloaded header and the moved samples agree:
    // channel 1 now begins at byte 118 instead of 78.
    double v[3];
    ASSERT_EQ(ZDUtils::LoadZDDChan(1, 0, v, 3), 0);
    EXPECT_EQ(v[2], 3.0);
}

TEST_F(ZddEdit, SaveChannelClipsToTheChannelAndTheArray)
{
    Recording r;
    Chan c;
    // The fill patterns 0xAAAA and 0x55 make a stray write visible, both before the first sample
    // and in the neighbouring channel.
    c.samples = std::vector<uint16_t>(8, 0xAAAA);
    c.offset = 100;
    c.mulf = 1;
    c.divf = 2;
    Chan b;
    b.name = "B";
    b.size = 0;
    b.samples = std::vector<uint16_t>(4, 0x55);
    r.chans = {c, b};
    const QString p = put("s.zdd", r.bytes());
    ASSERT_EQ(ZDUtils::LoadZddFile(p), 0);
    array(1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // A count of 0 means as many as fit. Ten values meet 8 - 5 = 3 free samples, so 1, 2, 3 from
    // the start of the array are stored, as 100 + 1 * 2 = 102 (0x66), 0x68 and 0x6A.
    ASSERT_EQ(ZDUtils::SaveChannel(1, 1, 5, 0), 0);
    QByteArray f = read_all(p);
    const int data = 36 + 80 + 2;
    EXPECT_EQ(f.mid(data, 10), hex("AAAA AAAA AAAA AAAA AAAA")) << "samples before the offset stay";
    // raw = offset + value / (1 / 2)
    EXPECT_EQ(f.mid(data + 10, 6), hex("0066 0068 006A")) << "3 samples: 8 less 5";
    EXPECT_EQ(f.mid(data + 16, 4), hex("55555555")) << "the next channel is untouched";

    array(2, {-1.5, 300});
    // Nine values are asked for but the array has two, so the samples at index 1 and 2 change.
    // -1.5 becomes -1 (0xFF), and 300 is 0x12C, of which 0x2C is kept.
    ASSERT_EQ(ZDUtils::SaveChannel(2, 2, 1, 9), 0);
    f = read_all(p);
    EXPECT_EQ(f.mid(data + 16, 4), hex("55 FF 2C 55")) << "bytes keep the low byte; -1.5 truncates toward zero";
    EXPECT_EQ(ZDUtils::SaveChannel(1, 1, 8, 0), 0);
    EXPECT_EQ(read_all(p), f) << "an offset at the end writes nothing";

    // Channel numbers run from 1 to the channel count, here 2, and array numbers end at 100. Array
    // 3 is a valid number but has no elements, which has its own code, -4.
    EXPECT_EQ(ZDUtils::SaveChannel(0, 1, 0, 0), -2);
    EXPECT_EQ(ZDUtils::SaveChannel(3, 1, 0, 0), -2);
    EXPECT_EQ(ZDUtils::SaveChannel(1, 101, 0, 0), -3);
    EXPECT_EQ(ZDUtils::SaveChannel(1, 3, 0, 0), -4);
    loadflag = 0;
    EXPECT_EQ(ZDUtils::SaveChannel(1, 1, 0, 0), -1);
}

TEST_F(ZddEdit, LoadZddChanScalesSignedAroundAnOffsetAndUnsignedWithout)
{
    Recording r;
    Chan a; // offset 0x800, kind 0: the offset applies, differences are signed 16-bit
    a.type = 0;
    a.offset = 0x800;
    a.mulf = 1;
    a.divf = 2;
    // Traced with offset 0x800 and factor 1/2: 1 gives 0.5, -1 gives -0.5, 0x8800 - 0x800 = 0x8000
    // is read as -32768 and gives -16384, and -0x800 = -2048 gives -1024.
    a.samples = {0x0801, 0x07FF, 0x8800, 0x0000};
    Chan u; // kind 1: no display offset, words unsigned
    u.name = "U";
    u.type = 1;
    u.offset = 0x800;
    u.samples = {0xFFFF, 0x0001};
    Chan b; // bytes with an offset: unsigned, the difference not narrowed
    b.name = "B";
    b.size = 0;
    b.offset = 200;
    b.samples = {0x10, 0xFF};
    r.chans = {a, u, b};
    ASSERT_EQ(ZDUtils::LoadZddFile(put("l.zdd", r.bytes())), 0);
    // Six nines for four samples: the two zeros expected at the end show that elements past the
    // last sample are cleared, not left as they were.
    ABUFF &arr = array(1, {9, 9, 9, 9, 9, 9});
    arr.CPOS = 4;
    ASSERT_EQ(ZDUtils::LoadZDDChan(1, 0, arr), 0);
    EXPECT_EQ(std::vector<double>(arr.ADRESS, arr.ADRESS + 6), (std::vector<double>{0.5, -0.5, -16384, -1024, 0, 0}));
    EXPECT_EQ(arr.CPOS, 4u) << "the position stays";
    ASSERT_EQ(ZDUtils::LoadZDDChan(2, 0, arr), 0);
    EXPECT_EQ(arr.ADRESS[0], 65535.0);
    EXPECT_EQ(arr.ADRESS[1], 1.0);
    // Starting at sample 1 skips 0x10 and yields 255 - 200 = 55.
    ASSERT_EQ(ZDUtils::LoadZDDChan(3, 1, arr), 0);
    EXPECT_EQ(arr.ADRESS[0], 55.0);
    EXPECT_EQ(arr.ADRESS[1], 0.0);
    ASSERT_EQ(ZDUtils::LoadZDDChan(1, 10, arr), 0) << "past the end: an empty result";
    EXPECT_EQ(arr.ADRESS[0], 0.0);
    EXPECT_EQ(ZDUtils::LoadZDDChan(0, 0, arr), -1);
    EXPECT_EQ(ZDUtils::LoadZDDChan(81, 0, arr), -1);
    ABUFF empty;
    EXPECT_EQ(ZDUtils::LoadZDDChan(1, 0, empty), -1);
}

class ZddCut : public ZddEdit {
protected:
    // Two word channels at 100 Hz and one byte channel at 50 Hz, 2 s, samples numbered.
    Recording recording()
    {
        Recording r;
        Chan a;
        Chan b;
        b.name = "B";
        Chan c;
        c.name = "C";
        c.size = 0;
        // A store factor of 2 halves the 100 Hz scan rate, so 100 samples of this channel cover
        // the same 2 s as 200 of the others.
        c.store = 2;
        for (uint16_t i = 0; i < 200; ++i) {
            a.samples.push_back(i);
            b.samples.push_back(uint16_t(1000 + i));
        }
        for (uint16_t i = 0; i < 100; ++i)
            c.samples.push_back(i);
        r.chans = {a, b, c};
        // The range 500 to 1500 ms lies inside the recording on both sides, so a cut has to drop
        // samples before and after it and move all three blocks.
        r.blocks = block("MRK500", markers_payload({500, 701}, 500)) + block("COMENT", QByteArray(256, 'k')) +
                   block("GLBMRK", glbmrk_payload(500, 1500));
        return r;
    }
};

TEST_F(ZddCut, TheGlobalRangeIsKeptAndNothingStaleFollows)
{
    const QString p = put("c.zdd", recording().bytes());
    ASSERT_EQ(ZDUtils::TruncateFile(p, 0), 0);
    const QByteArray f = read_all(p);
    const int hdlen = 36 + 120 + 2;
    // Channel A: samples 50 .. 149, B: 1050 .. 1149, C: bytes 25 .. 74.
    EXPECT_EQ(be32_at(f, 36 + 24), 0u);
    // 1000 ms at 100 Hz are 100 words, or 200 bytes, and at 50 Hz 50 bytes. Each channel's offset
    // is the sum of the lengths before it: 0, 200, 400.
    EXPECT_EQ(be32_at(f, 36 + 28), 200u);
    EXPECT_EQ(be32_at(f, 76 + 24), 200u);
    EXPECT_EQ(be32_at(f, 116 + 24), 400u);
    EXPECT_EQ(be32_at(f, 116 + 28), 50u);
    EXPECT_EQ(be16_at(f, hdlen), 50);
    EXPECT_EQ(be16_at(f, hdlen + 198), 149);
    EXPECT_EQ(be16_at(f, hdlen + 200), 1050);
    EXPECT_EQ(uint8_t(f[hdlen + 400]), 25);
    EXPECT_EQ(uint8_t(f[hdlen + 449]), 74);
    EXPECT_EQ(be32_at(f, 8), uint32_t(hdlen + 450));
    EXPECT_EQ(be32_at(f, 12), 0x12345600u) << "12:34:56 and half a second";
    const QByteArray blocks = f.mid(hdlen + 450);
    // The marker and comment payloads are carried over byte for byte. The global range is rebased
    // to the new start, from 500..1500 to 0..1000.
    EXPECT_EQ(blocks, block("MRK500", markers_payload({500, 701}, 500)) + block("COMENT", QByteArray(256, 'k')) +
                          block("GLBMRK", glbmrk_payload(0, 1000)))
        << "the blocks follow the samples and the file ends with them";
    EXPECT_EQ(loadflag, 1);
    EXPECT_EQ(stopms, 999u);
    // The file says 1000, but the loaded range is limited to the last millisecond of the shortened
    // recording, 999.
    EXPECT_EQ(gbm.c_stopms, 999u);
    EXPECT_EQ(chpar[0].CP_NUMSMP, 100u);
}

TEST_F(ZddCut, TheWholeRangeLeavesTheFileAlone)
{
    Recording r = recording();
    // 1999 is the last millisecond of 200 samples at 10 ms, so nothing falls outside the range and
    // the call succeeds without writing.
    r.blocks = block("MRK500", markers_payload({}, 500)) + block("GLBMRK", glbmrk_payload(0, 1999));
    const QByteArray bytes = r.bytes();
    const QString p = put("c.zdd", bytes);
    EXPECT_EQ(ZDUtils::TruncateFile(p, 0), 0);
    EXPECT_EQ(read_all(p), bytes);
}

TEST_F(ZddCut, RefusedCuts)
{
    struct Case {
        const char *what;
        uint8_t header;
        uint32_t start, stop;
        int32_t result;
    };
    // The last range is 5 ms long while a sample of the 50 Hz channel lasts 20 ms, so that channel
    // would keep no sample at all.
    const Case cases[] = {
        {"flags without bits 1 and 2", 0x00, 500, 1500, -5},
        {"an empty range", 0x02, 700, 700, -3},
        {"a range too short for the slow channel", 0x02, 700, 705, -3},
    };
    for (const Case &c : cases) {
        Recording r = recording();
        r.header = c.header;
        r.blocks = block("MRK500", markers_payload({}, 500)) + block("GLBMRK", glbmrk_payload(c.start, c.stop));
        const QByteArray bytes = r.bytes();
        const QString p = put("c.zdd", bytes);
        EXPECT_EQ(ZDUtils::TruncateFile(p, 0), c.result) << c.what;
        // A refusal must come before the first write: cutting works on the user's file, so a
        // half-done cut would lose samples.
        EXPECT_EQ(read_all(p), bytes) << c.what;
    }
    EXPECT_EQ(ZDUtils::TruncateFile(path("none.zdd"), 0), -1);
}

TEST_F(ZddCut, LargeBlocksMoveWhole)
{
    Recording r = recording();
    r.blocks = block("MRK500", markers_payload({}, 500)) + block("NOTES1", notes_payload({{600, 0x80, 1, "n"}}, 3000)) +
               block("GLBMRK", glbmrk_payload(1000, 2000));
    const QString p = put("c.zdd", r.bytes());
    ASSERT_EQ(ZDUtils::TruncateFile(p, 0), 0);
    const QByteArray f = read_all(p);
    // The stop mark 2000 is past the last millisecond, 1999, leaving 999 ms. That is 99 whole
    // words for each fast channel (198 bytes) and 49 bytes for the slow one.
    const int64_t samples = be32_at(f, 36 + 28) + be32_at(f, 76 + 28) + be32_at(f, 116 + 28);
    EXPECT_EQ(samples, 198 + 198 + 49) << "the range ends with the recording";
    // A block is a 10-byte head (6-byte tag, 4-byte length) plus its payload: 500 markers of 4
    // bytes give 2010, 3000 notes of 46 bytes give 138010, and the global range gives 26.
    EXPECT_EQ(f.size(), 36 + 120 + 2 + samples + 2010 + 138010 + 26);
    EXPECT_STREQ(enotes[0].TEXT, "n");
}

TEST_F(ZddEdit, WriteZddHeaderPutsNamesAndScalingBack)
{
    Recording r;
    Chan c;
    c.samples = {1, 2};
    r.chans = {c};
    const QString p = put("w.zdd", r.bytes());
    ASSERT_EQ(ZDUtils::LoadZddFile(p), 0);
    // These changes are made in memory alone; WriteZDDHeader has to carry them into the file.
    std::memcpy(chpar[0].CHN_NAME, "NEW\0\0\0", 6);
    chpar[0].CHN_MULF = 7;
    chpar[0].CHN_DIVF = 9;
    const QByteArray before = read_all(p);
    ASSERT_EQ(ZDUtils::WriteZDDHeader(p), 0);
    const QByteArray after = read_all(p);
    EXPECT_EQ(after.mid(36, 6), QByteArray("NEW\0\0\0", 6));
    // The six bytes are factor, offset and divisor. The comparison after them runs to the end of
    // the file, so it also proves that the samples are untouched.
    EXPECT_EQ(after.mid(36 + 16, 6), hex("0007 0000 0009"));
    EXPECT_EQ(after.mid(36 + 22), before.mid(36 + 22));
}

TEST_F(ZddEdit, OnlineRawHeader)
{
    dfile = 1;
    numchans = 2;
    tadds.GSCAN = 768;
    version = 301;
    // chnum maps a position in the frame to an entry of the channel definition. The header follows
    // frame order, so PULSE from entry 4 comes first and EDA from entry 0 second.
    chnum[0] = 4;
    chnum[1] = 0;
    std::memcpy(olpars[4].CHN_NAME, "PULSE", 6);
    olpars[4].CHN_TYPE = 0x86;
    olpars[4].CHN_MULF = 3;
    std::memcpy(olpars[0].CHN_NAME, "EDA", 4);
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    ASSERT_EQ(RawHeader(buf, 0), 0);
    const QByteArray b = buf.data();
    ASSERT_EQ(b.size(), 36 + 80 + 2);
    EXPECT_EQ(b.left(8), hex("4AFC 0076 0024 07 02"));
    // No samples have been recorded yet, so the length field equals the header length, 36 + 2 * 40
    // + 2 = 118.
    EXPECT_EQ(be32_at(b, 8), 118u);
    EXPECT_EQ(be16_at(b, 20), 768);
    EXPECT_EQ(be16_at(b, 22), 40);
    EXPECT_EQ(be16_at(b, 32), 301);
    EXPECT_EQ(b.mid(36, 6), QByteArray("PULSE\0", 6));
    EXPECT_EQ(uint8_t(b[46]), 0x86);
    EXPECT_EQ(be16_at(b, 52), 3);
    EXPECT_EQ(b.mid(76, 3), QByteArray("EDA"));
    EXPECT_EQ(b.right(2), QByteArray("xx"));
    // numchans is global, and a later test should not start with two online channels.
    numchans = 0;
}

TEST_F(ZddEdit, ChannelIndexByNameInTheDefinition)
{
    EXPECT_EQ(ZDUtils::GetChannelIndex(QStringLiteral("EDA")), -1) << "no definition";
    dfile = 1;
    for (CHANPAR &cp : olpars)
        cp.CHN_SIZE = 0x80;
    std::memcpy(olpars[2].CHN_NAME, "EDA", 4);
    olpars[2].CHN_SIZE = 1;
    std::memcpy(olpars[5].CHN_NAME, "PULS", 5);
    olpars[5].CHN_SIZE = 1;
    // With all bytes 0xFF the unused frame positions cannot match a channel; zeros would claim
    // entry 0 for each of them.
    std::memset(chnum, 0xFF, sizeof chnum);
    chnum[0] = 5;
    chnum[1] = 2;
    // A plain name gives the definition entry counted from 1, so entry 2 returns 3. With @ the
    // result is the frame position, also from 1: chnum[1] is 2, hence 2.
    EXPECT_EQ(ZDUtils::GetChannelIndex(QStringLiteral("EDA")), 3);
    EXPECT_EQ(ZDUtils::GetChannelIndex(QStringLiteral("@EDA")), 2);
    EXPECT_EQ(ZDUtils::GetChannelIndex(QStringLiteral("#3")), 2) << "frame position of definition channel 3";
    EXPECT_EQ(ZDUtils::GetChannelIndex(QStringLiteral("#4")), -1);
    EXPECT_EQ(ZDUtils::GetChannelIndex(QStringLiteral("eda")), -1) << "names match exactly";
    EXPECT_EQ(ZDUtils::GetChannelIndex(QString()), -1);
    // PULS is entry 5 and sits first in the frame, yet the result is 2: it is the second of the
    // two entries set up here. An unknown name gives 0 from this function, not -1.
    EXPECT_EQ(ZDUtils::uGetChannelIndex(QStringLiteral("PULS")), 2);
    EXPECT_EQ(ZDUtils::uGetChannelIndex(QStringLiteral("NONE")), 0);
}

} // namespace
