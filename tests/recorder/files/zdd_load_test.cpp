// Loading recordings into the recording tables: the fields taken from the headers, the blocks written
// for a recording that lacks them, and files that contradict themselves.
#include "zdd_fixture.h"

#include "recorder/rates.h"
#include "recorder/files/zdd_file.h"
#include "recorder/files/zdd_notes.h"

#include <QFile>

#include <cstring>

using namespace zddfix;

namespace {

// Builds small two-channel recordings as bytes, puts them into files, loads them with LoadZddFile
// and compares the global tables, and often the file itself, with what the bytes say. The file
// tests start from the same Recording and change header fields, channels, blocks or raw bytes
// before the load. Loading may also alter the file, since absent marker blocks are appended and a
// broken chain is cut, so several tests keep the bytes for comparison. Results arrive in globals
// such as chpar, gbm, mrklist and loadflag, and some tests plant a wrong value there first to
// prove that the load replaces it.
class ZddLoad : public ZddFixture {
protected:
    // Two channels: words at 100 Hz (scan code 768 = 10 ms), bytes at 50 Hz with an offset.
    Recording two_channels()
    {
        Recording r;
        Chan a;
        a.name = " EKG,x";
        a.unit = "mV12";
        a.mulf = 3;
        a.divf = 2;
        a.offset = 0x800;
        a.type = 0x00;
        a.samples = std::vector<uint16_t>(100, 0x0801);
        Chan b;
        b.name = "RESP";
        b.size = 0;
        // Only every second scan is stored, so 50 samples cover the same second as the 100 of the
        // first channel.
        b.store = 2;
        b.type = 0x01;
        b.offset = 7;
        b.samples = std::vector<uint16_t>(50, 0x10);
        r.chans = {a, b};
        // Both marker blocks are present, so a load has none to add and the file keeps its size.
        // Tests of the added blocks replace or clear r.blocks.
        r.blocks = block("MRK500", markers_payload({100, 301}, 500)) + block("GLBMRK", glbmrk_payload(0, 900));
        return r;
    }
};

TEST_F(ZddLoad, ChannelsHeaderAndTimesComeFromTheFile)
{
    const QString p = put("a.zdd", two_channels().bytes());
    ASSERT_EQ(ZDUtils::LoadZddFile(p), 0);
    EXPECT_EQ(loadflag, 1);
    EXPECT_EQ(zddpath, p);
    EXPECT_EQ(cchanum, 2);
    EXPECT_EQ(zddfamily, 56);
    EXPECT_EQ(subvers, 56);
    EXPECT_EQ(swvers, 110);
    EXPECT_NEAR(mainsmp, 10.0, 1e-6);
    EXPECT_STREQ(abstim, "12:34:56:000");
    EXPECT_STREQ(recdate, "24.12.95");
    EXPECT_EQ(absmst, uint32_t((12 * 3600 + 34 * 60 + 56) * 1000));
    // The period is a hair under 10 ms, so 100 of them fall just short of 1000 and the whole part
    // is 999.
    EXPECT_EQ(stopms, 999u) << "100 samples of 10 ms, truncated";

    const CHANPAR &a = chpar[0];
    EXPECT_STREQ(a.CHN_NAME, "EKG") << "leading spaces go, the name ends at the comma";
    EXPECT_STREQ(a.CHN_UNIT, "mV1") << "three unit characters";
    EXPECT_EQ(a.CHN_SIZE, 1);
    EXPECT_EQ(a.CP_NUMSMP, 100u);
    EXPECT_EQ(a.CP_CHALEN, 200u);
    EXPECT_NEAR(a.CP_SHERTZ, 100.0, 1e-3);
    EXPECT_FLOAT_EQ(a.CP_YFLOUT, 1.5f);
    EXPECT_EQ(a.CP_SDOFFS, 0x800);
    EXPECT_EQ(a.CP_CHYFAC, 6);
    EXPECT_FLOAT_EQ(a.CP_FYRANGE, 100.0f);
    EXPECT_EQ(a.CP_FILNUM, -1);
    EXPECT_EQ(a.CP_CHBCPS, 0x7FFFFFFFu);
    const CHANPAR &b = chpar[1];
    // The first channel's 100 words take 200 bytes, and the second channel's samples follow
    // directly.
    EXPECT_EQ(b.CP_FILOFF, 200u);
    EXPECT_NEAR(b.CP_SHERTZ, 50.0, 1e-3);
    EXPECT_EQ(b.CP_SDOFFS, 0) << "kind 1 shows no offset";
    // The entry after the last loaded channel must carry the unused mark, not a size.
    EXPECT_EQ(chpar[2].CHN_SIZE, 0x80);
    EXPECT_EQ(mrklist[1], 301u);
    EXPECT_EQ(gbm.c_stopms, 900u);

    EXPECT_EQ(GetZDDVers(), 110);
    EXPECT_NEAR(GetZDDGF(), 100.0, 1e-3);
    // These getters count channels from 1, while chpar and GetChName count from 0.
    EXPECT_NEAR(GetZDDSr(2), 50.0, 1e-3);
    EXPECT_EQ(GetZDDOF(1), 0x800);
    EXPECT_EQ(GetZDDMF(1), 3);
    EXPECT_EQ(GetZDDDF(1), 2);
    EXPECT_EQ(GetZDDSr(81), 0);
    EXPECT_EQ(GetChnName(2), QStringLiteral("RESP"));
    EXPECT_EQ(GetChName(0), QStringLiteral("EKG"));
    EXPECT_EQ(GetChnUnit(1), QStringLiteral("mV1"));
    // The name is matched without regard to case and gives the channel's number from 1, which
    // leaves 0 free to mean not found.
    EXPECT_EQ(ZDUtils::GetZDDNum(QStringLiteral("resp")), 2);
    EXPECT_EQ(ZDUtils::GetZDDNum(QStringLiteral("none")), 0);
}

TEST_F(ZddLoad, MissingMarkerBlocksAreWrittenAndReadBack)
{
    Recording r = two_channels();
    r.blocks = block("COMENT", QByteArray(256, 'c'));
    const QByteArray before = r.bytes();
    const QString p = put("a.zdd", before);
    // A leftover marker from an earlier recording, which the load has to clear even though this
    // file has no marker block to replace it.
    mrklist[0] = 5;
    ASSERT_EQ(ZDUtils::LoadZddFile(p), 0);
    EXPECT_EQ(mrklist[0], FREE_MARKER);
    EXPECT_EQ(gbm.c_startms, 0u);
    // The stop time is 999 ms, and 999 - 2 = 997.
    EXPECT_EQ(gbm.c_stopms, 997u) << "the recording less 2 ms";
    const QByteArray after = read_all(p);
    // Each block has a 10 byte head, a six character tag and a four byte length with the high byte
    // first. The markers take 500 * 4 = 2000 bytes (0x7D0) and the range 16.
    ASSERT_EQ(after.size(), before.size() + 10 + 2000 + 10 + 16);
    EXPECT_EQ(after.left(before.size()), before);
    EXPECT_EQ(after.mid(before.size(), 10), hex("4D524B353030 000007D0"));
    EXPECT_EQ(after.right(26), block("GLBMRK", glbmrk_payload(0, 997)));
    EXPECT_TRUE(extens[EXT_MRK500].loaded);
    EXPECT_TRUE(extens[EXT_COMENT].loaded);
}

TEST_F(ZddLoad, ADamagedChainIsCutOnLoad)
{
    Recording r = two_channels();
    const QByteArray good = r.bytes();
    // The tag is unknown and stands behind two valid blocks, so the cut must fall exactly at the
    // end of the second one.
    r.blocks += block("JUNK!!", QByteArray(3, 'j'));
    const QString p = put("a.zdd", r.bytes());
    ASSERT_EQ(ZDUtils::LoadZddFile(p), 0);
    const QByteArray after = read_all(p);
    ASSERT_EQ(after.size(), good.size());
    EXPECT_EQ(after.mid(12), good.mid(12)) << "all but the recorded length, which the junk had counted";
}

TEST_F(ZddLoad, AReadOnlyRecordingStillLoads)
{
    Recording r = two_channels();
    // Without blocks the load would want to append both, which the permissions forbid. The
    // defaults must still reach the tables, and the file must stay as it was.
    r.blocks.clear();
    const QByteArray bytes = r.bytes();
    const QString p = put("a.zdd", bytes);
    QFile::setPermissions(p, QFile::ReadOwner);
    // Some users, root for one, can write in spite of the permissions, and then the test would
    // prove nothing.
    if (QFile(p).open(QIODevice::ReadWrite))
        GTEST_SKIP() << "file permissions do not bind this user";
    ASSERT_EQ(ZDUtils::LoadZddFile(p), 0);
    EXPECT_EQ(read_all(p), bytes);
    EXPECT_EQ(gbm.c_stopms, 997u);
}

TEST_F(ZddLoad, TheRealSizeIsTrustedOverTheRecordedLength)
{
    Recording r = two_channels();
    r.filelen = 17;
    const QString p = put("a.zdd", r.bytes());
    ASSERT_EQ(ZDUtils::LoadZddFile(p), 0);
    EXPECT_EQ(fheader.filelen, uint32_t(read_all(p).size()));
    // headcopy keeps the header as it was read, while fheader holds the corrected length.
    EXPECT_EQ(headcopy.filelen, 17u);
}

TEST_F(ZddLoad, ExtendedChannelHeadersCarryTheDisplaySettings)
{
    Recording r = two_channels();
    r.chdlen = 272;
    QByteArray bytes = r.bytes();
    // The first channel's extension: range 250.0, F_TMPOFF -3, flag bytes 0x01 0x20 (file bits 0 and 13),
    // map 500/250, F_LRES1 (the channel mode) 2.
    const QByteArray ext = hex("437A0000 3F800000 40000000 00000000 FFFD 0120 0000 0000 01F4 00FA 00000002 00000000 00 00 0000");
    // The file header takes 36 bytes and the plain channel header 40, so the first channel's
    // extension starts at 76.
    bytes.replace(36 + 40, 40, ext);
    const QString p = put("a.zdd", bytes);
    ASSERT_EQ(ZDUtils::LoadZddFile(p), 0);
    const CHANPAR &a = chpar[0];
    EXPECT_FLOAT_EQ(a.CP_FYRANGE, 250.0f);
    EXPECT_FLOAT_EQ(a.CP_FVTICKS, 2.0f);
    EXPECT_EQ(a.CP_TMPOFF, -3);
    EXPECT_EQ(a.CP_XMAP, 500);
    EXPECT_EQ(a.CP_CHNMODE, 2);
    EXPECT_EQ(a.CP_BFLAGS, (1u << 0) | (1u << 15)) << "file bit 13 (autozero) is memory bit 15";
    // The second header now starts 272 bytes after the first, so correct values here show that the
    // load steps by chdlen and not by a fixed 40.
    EXPECT_EQ(chpar[1].CP_FILOFF, 200u);
    EXPECT_NEAR(chpar[1].CP_SHERTZ, 50.0, 1e-3);
}

TEST_F(ZddLoad, FortyByteHeadersTakeTheDisplaySettingsFromTheChparsBlock)
{
    Recording r = two_channels();
    QByteArray chpars(3200, '\0');
    // The block holds one 40 byte entry for each channel, so offset 40 is the second channel's.
    // 42480000 is the float 50.0. The first entry stays all zero to try the fallback range.
    chpars.replace(40, 40, hex("42480000 00000000 00000000 00000000 0000 1010 0000 0000 0000 0000 00000000 00000000 00 00 0000"));
    r.blocks += block("CHPARS", chpars);
    const QString p = put("a.zdd", r.bytes());
    ASSERT_EQ(ZDUtils::LoadZddFile(p), 0);
    EXPECT_FLOAT_EQ(chpar[1].CP_FYRANGE, 50.0f);
    EXPECT_EQ(chpar[1].CP_BFLAGS, (1u << 4) | (1u << 13)) << "file bit 12 (CPB_NDC) is memory bit 13";
    EXPECT_FLOAT_EQ(chpar[0].CP_FYRANGE, 100.0f) << "a range of 0 shows as 100";
}

TEST_F(ZddLoad, TheClockTableIsTheFilesOwn)
{
    struct Case {
        uint16_t hwvers, swvers, hdrsvd2, scnrte;
        uint16_t identified; // the family of the recorder identified before: not this file's
        double period;
    };
    // The period is the scan code divided by the clock: 8 / 8192 Hz = 0.9765625 ms and 100 / 10
    // kHz = 10 ms. In the second case hdrsvd2 is 3, and without bit 1 it becomes mode 1.
    const Case cases[] = {
        {0x0506, 200, 3, 8, 0, 0.9765625},     // family 56, clock mode 3 (8192 Hz)
        {0x0506, 110, 3, 100, 0, 10.0},        // an old version clears bit 1: mode 1 (10 kHz)
        {0x0302, 200, 3, 768, 56, 9.99999997}, // family 32: the standard clock whatever was identified
    };
    for (const Case &c : cases) {
        Recording r = two_channels();
        r.hwvers = c.hwvers;
        r.swvers = c.swvers;
        r.hdrsvd2 = c.hdrsvd2;
        r.scnrte = c.scnrte;
        subvers = c.identified;
        const QString p = put("a.zdd", r.bytes());
        ASSERT_EQ(ZDUtils::LoadZddFile(p), 0) << c.hwvers;
        EXPECT_NEAR(mainsmp, c.period, 1e-6) << c.hwvers;
        EXPECT_NEAR(chpar[0].CP_SHERTZ, 1000.0 / c.period, 1e-2) << c.hwvers;
        // No family has been loaded under this number, so a rate worked out from subvers instead
        // of the file's own family would show.
        subvers = 99;
        EXPECT_NEAR(GetZDDGF(), 1000.0 / c.period, 1e-2) << "the loaded file's family, not the last identified";
    }
}

TEST_F(ZddLoad, HostileFilesDoNotLoad)
{
    // change edits the recording before it is laid out as bytes; patch edits the finished bytes,
    // for values that the layout would otherwise set itself. Either may be null.
    struct Case {
        const char *what;
        std::function<void(Recording &)> change;
        std::function<void(QByteArray &)> patch;
    };
    // Header words are stored with the high byte first.
    const auto put16 = [](QByteArray &b, int at, uint16_t v) {
        b[at] = char(v >> 8);
        b[at + 1] = char(v & 0xFF);
    };
    // The sound header is 36 + 2 * 40 = 116 bytes long, so an hdlen of 60 ends inside the first
    // channel header. 40 channels pass the limit of 64 but have no headers to match. The offset
    // 0x7FFFFFF0 plus 200 bytes of samples exceeds a signed 32 bit number, so a bounds check that
    // adds the two in that width would go wrong.
    const Case cases[] = {
        {"bad sync", nullptr, [&](QByteArray &b) { put16(b, 0, 0x4AFD); }},
        {"header flags 8", [](Recording &r) { r.header = 8; }, nullptr},
        {"no sample data flag", [](Recording &r) { r.header = 0x42; }, nullptr},
        {"more than 64 channels", nullptr, [](QByteArray &b) { b[7] = char(65); }},
        {"scaling divider 0", [](Recording &r) { r.chans[0].divf = 0; }, nullptr},
        {"storage divider 0", [](Recording &r) { r.chans[1].store = 0; }, nullptr},
        {"scan divider 0", [](Recording &r) { r.chans[0].scan = 0; }, nullptr},
        {"samples past the end", [](Recording &r) { r.chans[1].chalen = 5000; }, nullptr},
        {"negative offset", [](Recording &r) { r.chans[1].filoff = -4; }, nullptr},
        {"offset past the end", [](Recording &r) { r.chans[0].filoff = 0x7FFFFFF0; }, nullptr},
        {"hdlen past the end", nullptr, [&](QByteArray &b) { put16(b, 2, 0xFFF0); }},
        {"hdlen inside the channel headers", nullptr, [&](QByteArray &b) { put16(b, 2, 60); }},
        {"chnoff inside the header", nullptr, [&](QByteArray &b) { put16(b, 4, 30); }},
        {"chdlen below 40", nullptr, [&](QByteArray &b) { put16(b, 22, 20); }},
        {"chdlen past hdlen", nullptr, [&](QByteArray &b) { put16(b, 22, 4000); }},
        {"more channels than headers", nullptr, [](QByteArray &b) { b[7] = char(40); }},
        {"no channels", nullptr, [](QByteArray &b) { b[7] = 0; }},
        {"scan code 0", [](Recording &r) { r.scnrte = 0; r.hwvers = 0x0302; }, nullptr},
        {"empty channels", [](Recording &r) { r.chans[0].samples.clear(); r.chans[1].samples.clear(); }, nullptr},
        {"truncated inside the header", nullptr, [](QByteArray &b) { b.truncate(30); }},
        {"truncated inside the channel headers", nullptr, [](QByteArray &b) { b.truncate(60); }},
        {"empty file", nullptr, [](QByteArray &b) { b.clear(); }},
    };
    for (const Case &c : cases) {
        Recording r = two_channels();
        if (c.change)
            c.change(r);
        QByteArray b = r.bytes();
        if (c.patch)
            c.patch(b);
        // Set anew for each case, because a flag still 0 from the case before would hide a load
        // that fails without clearing it.
        loadflag = 1;
        EXPECT_EQ(ZDUtils::LoadZddFile(put("h.zdd", b)), -1) << c.what;
        EXPECT_EQ(loadflag, 0) << c.what;
    }
    EXPECT_EQ(ZDUtils::LoadZddFile(path("missing.zdd")), -1);
}

TEST_F(ZddLoad, ARawImageIsNotLoadedAsItIs)
{
    Recording r = two_channels();
    r.header = 0x03;
    // It is reorganised first (its bytes taken as frames), and the sorted file beside it is loaded.
    EXPECT_EQ(ZDUtils::LoadZddFile(put("zddata.raw", r.bytes())), 0);
    EXPECT_EQ(loadflag, 1);
    // The loaded path is the sorted file's, with the raw image left in place beside it.
    EXPECT_EQ(zddpath, path("zddata.zdd"));
    EXPECT_TRUE(QFile::exists(path("zddata.raw")));
}

TEST(ZddTimes, BcdTextsAndBack)
{
    EXPECT_EQ(_getrstime(0x12345600, ':'), QStringLiteral("12:34:56:000"));
    // A separator of 0 drops the milliseconds as well as the colons.
    EXPECT_EQ(_getrstime(0x12345600, 0), QStringLiteral("123456"));
    EXPECT_EQ(_getrsdate(0x24129500, '.'), QStringLiteral("24.12.95"));
    EXPECT_EQ(_strtobcd(QStringLiteral("12:34:56")), 0x12345600u);
    EXPECT_EQ(_strtobcd(QStringLiteral("24.12.95")), 0x24129500u);
    // Digits fill the number from the top, so a single one lands in the highest nibble and the
    // rest stay 0.
    EXPECT_EQ(_strtobcd(QStringLiteral("1")), 0x10000000u);
    char name[8] = {' ', ' ', 'A', 'b', '=', 'c', 0, 0};
    // The two leading spaces go and the text ends at the equals sign, so the c behind it is lost.
    _strend(name, 6);
    EXPECT_STREQ(name, "Ab");
    char full[8] = {'A', 'B', 'C', 'D', 'E', 'F', 0, 0};
    // All six characters belong to the name, so nothing is cut; the zero behind them in the array
    // ends the string.
    _strend(full, 6);
    EXPECT_STREQ(full, "ABCDEF");
}

} // namespace
