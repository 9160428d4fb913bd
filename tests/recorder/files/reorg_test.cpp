// Raw card images, made by the test-side encoder, reorganised into sorted recording files.
#include "raw_image.h"
#include "tests/support/FileSizeLimit.h"

#include "recorder/files/reorg.h"
#include "recorder/files/reorg_scan.h"
#include "recorder/topt_zd.h"
#include "recorder/files/zdd_file.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace {

using rawimg::Channel;
using rawimg::Image;
using rawimg::Sorted;

std::vector<int> iota_values(int n, int start, int step = 1)
{
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = start + i * step;
    return v;
}

Channel channel(const char *name, uint8_t size, uint8_t store, std::vector<int> values, int16_t offset = 0)
{
    Channel c;
    c.name = name;
    c.size = size;
    c.store = store;
    c.offset = offset;
    c.values = std::move(values);
    return c;
}

class Reorg : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        reset_recorder_state();
        reset_zdd_state();
    }
    void TearDown() override
    {
        reset_zdd_state();
        reset_recorder_state();
    }
    QString write_image(const Image &img, const QString &name = "zddata.raw")
    {
        const QString p = tmp.filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(img.bytes());
        return p;
    }
    QString zdd(const QString &name = "zddata.zdd") const { return tmp.filePath(name); }
    QTemporaryDir tmp;
};

TEST_F(Reorg, StorageDividersShareTheFrames)
{
    Image img;
    // Storage dividers 4 and 8 become periods 1 and 2: the first channel takes two samples to the
    // second's one.
    img.channels = {channel("FAST", 1, 4, iota_values(40, 1000)), channel("SLOW", 1, 8, iota_values(20, -5))};
    const QString raw = write_image(img);
    ASSERT_EQ(reorg(raw), 0);
    EXPECT_TRUE(QFile::exists(raw)) << "the raw image stays";
    Sorted s(zdd());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.channels(), 2);
    EXPECT_EQ(s.samples(0), iota_values(40, 1000));
    std::vector<int> slow;
    for (int v : iota_values(20, -5))
        slow.push_back(uint16_t(v));
    EXPECT_EQ(s.samples(1), slow);
    EXPECT_EQ(s.filoff(0), 0);
    EXPECT_EQ(s.filoff(1), 80);
    EXPECT_EQ(s.chalen(1), 40);
    EXPECT_EQ(s.flags() & 0x81, 0) << "no longer a raw image";
    EXPECT_EQ(s.hdlen(), 36 + 2 * 40 + 2);
    EXPECT_EQ(s.filelen(), uint32_t(s.hdlen() + 120));
    EXPECT_EQ(s.chdlen(), 40);
}

TEST_F(Reorg, ByteDifferencesBecomeWords)
{
    Image img;
    img.channels = {channel("DIFF", 2, 1, {1, 2, -1}, int16_t(0x8000))};
    ASSERT_EQ(reorg(write_image(img)), 0);
    Sorted s(zdd());
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.samples(0), (std::vector<int>{0x8001, 0x8003, 0x8002}));
    EXPECT_EQ(s.chalen(0), 6);
}

// Words, bytes and differences at several rates, and images cut at every length inside the last
// cycles: each channel keeps exactly its whole samples, each within its own region.
TEST_F(Reorg, MixedChannelsAndImagesThatEndInsideACycle)
{
    Image img;
    std::vector<int> diffs(30);
    for (size_t i = 0; i < diffs.size(); ++i)
        diffs[i] = int(i % 7) - 3;
    img.channels = {channel("W1", 1, 1, iota_values(60, 30000, 17)), channel("B2", 0, 2, iota_values(30, 10, 3)),
                    channel("D3", 2, 2, diffs, 100), channel("W4", 1, 3, iota_values(20, 7, -1001))};
    const QByteArray frames = img.frames();
    for (int64_t cut = int64_t(frames.size()); cut >= frames.size() - 13; --cut) {
        img.cut = cut;
        const QString raw = write_image(img);
        ASSERT_EQ(reorg(raw), 0) << cut;
        // Decode the same cut stream frame by frame from the card's description.
        std::vector<std::vector<int>> want(4);
        int64_t p = 0;
        uint16_t sum = 0;
        std::vector<size_t> next(4, 0);
        bool done = false;
        for (int64_t f = 0; !done; ++f) {
            for (size_t c = 0; c < 4 && !done; ++c) {
                const Channel &ch = img.channels[c];
                if (f % ch.period() != 0)
                    continue;
                if (p + ch.in_bytes() > cut) {
                    done = true;
                    break;
                }
                if (ch.size == 1)
                    want[c].push_back(rawimg::get16(frames, p));
                else if (ch.size == 0)
                    want[c].push_back(uint8_t(frames[qsizetype(p)]));
                else {
                    sum = uint16_t(sum + int8_t(frames[qsizetype(p)]));
                    want[c].push_back(uint16_t(sum + 100));
                }
                p += ch.in_bytes();
            }
        }
        Sorted s(zdd());
        ASSERT_TRUE(s.ok) << cut;
        int64_t off = 0;
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(s.samples(c), want[size_t(c)]) << "channel " << c << " cut " << cut;
            EXPECT_EQ(s.filoff(c), off) << "channel " << c << " cut " << cut;
            off += s.chalen(c);
        }
        EXPECT_EQ(s.filelen(), uint32_t(s.hdlen() + off)) << cut;
    }
}

// Periods without a short common cycle (1021 and 1031 frames, kind 0x80 counting the time multiplex
// in): the frames between samples are skipped, not walked.
TEST_F(Reorg, LongFramePatterns)
{
    Image img;
    Channel a = channel("SLOWA", 0, 253, iota_values(30, 1));
    a.kind = 0x80;
    a.timmux = 3;
    Channel b = channel("SLOWB", 1, 7, iota_values(30, 500, 11));
    b.kind = 0x80;
    b.timmux = 4;
    img.channels = {a, b};
    ASSERT_EQ(a.period(), 1021);
    ASSERT_EQ(b.period(), 1031);
    ASSERT_EQ(reorg(write_image(img)), 0);
    Sorted s(zdd());
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.samples(0), iota_values(30, 1));
    EXPECT_EQ(s.samples(1), iota_values(30, 500, 11));
}

TEST_F(Reorg, LoadingARawImageReorganisesItFirst)
{
    Image img;
    img.hdrsvd2 = 0;
    img.channels = {channel("EEG", 1, 1, iota_values(300, 0x8000 - 150), int16_t(0x8000)),
                    channel("RESP", 2, 2, std::vector<int>(150, 1), 1000)};
    const QString raw = write_image(img);
    ASSERT_EQ(ZDUtils::LoadZddFile(raw), 0);
    EXPECT_EQ(zddpath, zdd());
    EXPECT_EQ(cchanum, 2);
    EXPECT_EQ(QByteArray(chpar[0].CHN_NAME), "EEG");
    EXPECT_EQ(chpar[0].CP_NUMSMP, 300u);
    EXPECT_EQ(chpar[1].CP_NUMSMP, 150u);
    EXPECT_NEAR(chpar[0].CP_SHERTZ, 100.0, 1e-3);
    EXPECT_NEAR(chpar[1].CP_SHERTZ, 50.0, 1e-3);
    std::vector<double> v(150);
    ASSERT_EQ(ZDUtils::LoadZDDChan(2, 0, v.data(), uint32_t(v.size())), 0);
    for (size_t i = 0; i < v.size(); ++i)
        ASSERT_EQ(v[i], double(i + 1)) << "running sum of the differences, less the offset, sample " << i;
    ASSERT_EQ(ZDUtils::LoadZDDChan(1, 0, v.data(), uint32_t(v.size())), 0);
    EXPECT_EQ(v[0], -150);
    EXPECT_EQ(v[149], -1);
}

TEST_F(Reorg, RawNameBecomesZddNextToIt)
{
    Image img;
    img.channels = {channel("A", 1, 1, iota_values(10, 1))};
    const QString raw = write_image(img, "session.raw");
    const QByteArray before = img.bytes();
    ASSERT_EQ(reorg(raw), 0);
    EXPECT_TRUE(QFile::exists(tmp.filePath("session.zdd")));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), (QStringList{"session.raw", "session.zdd"}));
    QFile f(raw);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before) << "the raw image is kept as it was";
}

TEST_F(Reorg, ImageWithoutRawSuffixIsReplacedInPlace)
{
    Image img;
    img.channels = {channel("A", 1, 1, iota_values(10, 1))};
    const QString path = write_image(img, "card.zdd");
    ASSERT_EQ(reorg(path), 0);
    Sorted s(path);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.flags() & 1, 0);
    EXPECT_EQ(s.samples(0), iota_values(10, 1));
}

TEST_F(Reorg, OldCardsWithShortHeaders)
{
    Image img;
    img.old_header = true;
    img.channels = {channel("OLD1", 1, 1, iota_values(9000, 0, 3)), channel("OLD2", 0, 1, std::vector<int>(9000, 0x5A))};
    ASSERT_EQ(reorg(write_image(img)), 0);
    Sorted s(zdd());
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.chnoff(), 36);
    EXPECT_EQ(s.hdlen(), 36 + 80 + 2);
    EXPECT_EQ(rawimg::get16(s.b, 26), 0x0302) << "family 32 as two digits";
    EXPECT_EQ(s.samples(0), iota_values(9000, 0, 3));
    EXPECT_EQ(s.samples(1), std::vector<int>(9000, 0x5A));
}

// A family-56 image carries extension blocks behind its data: they are not samples, and the channel
// sets and display settings in them reach the sorted file.
TEST_F(Reorg, FamilyFiftySixImageWithExtensionBlocks)
{
    Image img;
    Channel a = channel("EEG1", 1, 1, iota_values(50, 100));
    a.nres[0] = 7;  // module
    a.nres[1] = 12; // physical number
    a.nres[2] = -3; // hardware high-pass
    img.channels = {a, channel("EEG2", 1, 1, iota_values(50, 200))};
    QByteArray sets(144, char(0xFF));
    rawimg::put16(sets, 0, 2);
    sets[2] = 0;
    sets[3] = 1;
    QByteArray chpars(3200, 0);
    chpars[40 + 3] = 0; // second channel: y range 0 becomes 100
    img.blocks = rawimg::block("CHSET8", sets) + rawimg::block("CHPARS", chpars);
    ASSERT_EQ(reorg(write_image(img)), 0);
    Sorted s(zdd());
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.samples(0), iota_values(50, 100));
    EXPECT_EQ(s.samples(1), iota_values(50, 200));
    EXPECT_EQ(s.block("CHSET8"), sets);
    const QByteArray pars = s.block("CHPARS");
    ASSERT_EQ(pars.size(), 3200);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(uint8_t(pars[40 * c + 19]) & 0x04, 0x04) << "flag bit 10 of channel " << c;
        EXPECT_EQ(rawimg::get32(pars, 40 * c), 0x42C80000u) << "y range 100.0 of channel " << c;
    }
    EXPECT_EQ(uint8_t(pars[36]), 7);
    EXPECT_EQ(uint8_t(pars[37]), 12);
    EXPECT_EQ(int16_t(rawimg::get16(pars, 38)), -3);
    // The hardware fields of family 56 are copied, the channel flags kept to their top three bits.
    EXPECT_EQ(rawimg::get16(s.b, s.at(0) + 32), 0x1234);
    EXPECT_EQ(uint8_t(s.b[s.at(0) + 34]), 0xE0);
    EXPECT_EQ(rawimg::get16(s.b, s.at(0) + 36), 500);
}

// Images whose header contradicts itself or the file: refused, and nothing but the image remains.
TEST_F(Reorg, HostileHeadersAreRefused)
{
    Image base;
    base.channels = {channel("A", 1, 1, iota_values(10, 1)), channel("B", 0, 1, iota_values(10, 1))};
    struct Case {
        const char *what;
        int at;
        QByteArray bytes;
    };
    auto u16 = [](uint16_t v) {
        QByteArray b(2, 0);
        rawimg::put16(b, 0, v);
        return b;
    };
    const Case cases[] = {
        {"header length beyond the file", 2, u16(0x7FFF)},
        {"header length inside the channel headers", 2, u16(40)},
        {"channel headers start inside the file header", 4, u16(10)},
        {"more than 80 channels", 7, QByteArray(1, char(81))},
        {"channel header of 8 bytes", 22, u16(8)},
        {"scan divider 0", 36 + 12, QByteArray(1, 0)},
        {"storage divider 0", 36 + 40 + 14, QByteArray(1, 0)},
        {"wrong sync word", 0, u16(0x1234)},
    };
    for (const Case &c : cases) {
        QByteArray b = base.bytes();
        b.replace(c.at, c.bytes.size(), c.bytes);
        const QString raw = tmp.filePath("bad.raw");
        QFile f(raw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
        f.close();
        EXPECT_EQ(reorg(raw), -1) << c.what;
        EXPECT_FALSE(QFile::exists(tmp.filePath("bad.zdd"))) << c.what;
        EXPECT_TRUE(QDir(tmp.path()).entryList({"*.part"}, QDir::Files).isEmpty()) << c.what;
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), b) << c.what;
        f.close();
    }
    EXPECT_EQ(reorg(tmp.filePath("absent.raw")), -1);
    QFile empty(tmp.filePath("empty.raw"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(reorg(empty.fileName()), -1);
}

// A reorganisation whose disk fills while it writes fails and never touches the image or an existing
// destination, and leaves no work file behind.
TEST_F(Reorg, FailedReorganisationKeepsEverything)
{
    Image img;
    img.channels = {channel("A", 1, 1, iota_values(30000, 1))};
    const QString path = write_image(img, "card.zdd");
    {
        FileSizeLimit full(16384);
        ASSERT_TRUE(full.ok());
        EXPECT_EQ(reorg(path), -1);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), img.bytes());
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{"card.zdd"});
}

TEST(ReorgScan, SampleCountsStopAtTheLastWholeSample)
{
    REORG recs[3];
    recs[0].R_DSIZE = R_WORD;
    recs[1].R_DSIZE = R_BYTE;
    recs[1].R_SPRES = 2;
    recs[2].R_DSIZE = R_DIFF;
    recs[2].R_SPRES = 3;
    // Bytes after each sample: frame 0 w2 b3 d4, 1 w6, 2 w8 b9, 3 w11 d12, 4 w14 b15, 5 w17, 6 w19 b20 d21, 7 w23
    struct Case {
        int64_t length;
        std::vector<int64_t> counts;
    };
    const Case cases[] = {
        {0, {0, 0, 0}}, {1, {0, 0, 0}}, {2, {1, 0, 0}}, {3, {1, 1, 0}}, {4, {1, 1, 1}}, {5, {1, 1, 1}},
        {6, {2, 1, 1}}, {11, {4, 2, 1}}, {12, {4, 2, 2}}, {13, {4, 2, 2}}, {19, {7, 3, 2}}, {23, {8, 4, 3}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reorg_sample_counts(recs, 3, c.length), c.counts) << c.length;
}

TEST(ReorgScan, PeriodsDivideByTheSmallestWhenAllAreMultiples)
{
    REORG a[2], b[2];
    a[0].R_SPRES = 4;
    a[1].R_SPRES = 8;
    reorg_reduce_periods(a, 2);
    EXPECT_EQ(a[0].R_SPRES, 1);
    EXPECT_EQ(a[1].R_SPRES, 2);
    b[0].R_SPRES = 4;
    b[1].R_SPRES = 6;
    reorg_reduce_periods(b, 2);
    EXPECT_EQ(b[0].R_SPRES, 4);
    EXPECT_EQ(b[1].R_SPRES, 6);
}

// The demultiplexer's two ways through whole cycles (a block at a time channel by channel, and sample by
// sample through the frame pattern) against a frame-by-frame decode written here, on random images of
// several layouts cut at every kind of place: on a cycle boundary, inside a cycle and inside a word.
// The output file starts filled with a marker, so a byte written outside a channel's region, or one
// left unwritten inside it, shows.
TEST(ReorgScan, WholeCyclesMatchTheFrameByFrameDecode)
{
    struct Kind {
        int64_t period;
        int8_t dsize;
        uint16_t ancor;
    };
    struct Case {
        const char *what;
        std::vector<Kind> channels;
        int64_t length; // the longest image; shorter cuts are taken from it
        uint8_t mask;   // image bytes are (random & mask) | bits: differences that wrap the 16-bit sum
        uint8_t bits;
    };
    std::vector<Kind> many;
    for (int c = 0; c < 80; ++c)
        many.push_back({1 + c % 4, int8_t(c % 3 - 1), uint16_t(c * 811)});
    std::vector<Kind> eeg(8, Kind{1, R_WORD, 0});
    // Word channels side by side in runs of 8, 8 and 3, one sample in three frames apart where a byte
    // channel comes between them.
    std::vector<Kind> side(19, Kind{1, R_WORD, 0});
    side.insert(side.begin() + 11, Kind{3, R_BYTE, 0});
    eeg.insert(eeg.end(), {{2, R_DIFF, 0x8000}, {2, R_DIFF, 0x8000}, {2, R_BYTE, 0}, {2, R_BYTE, 0}});
    const Case cases[] = {
        {"words every frame, differences and bytes every second frame", eeg, 300001, 0xFF, 0},
        {"one word channel", {{1, R_WORD, 0}}, 100001, 0xFF, 0},
        {"word channels side by side", side, 300001, 0xFF, 0},
        {"one difference channel wrapping upwards", {{1, R_DIFF, 0xFFF0}}, 100000, 0x0F, 0x70},
        {"difference channels wrapping downwards", {{1, R_DIFF, 5}, {1, R_DIFF, 0}}, 100000, 0x0F, 0x80},
        {"periods 1, 3, 4 and 6 of every kind", {{1, R_BYTE, 0}, {3, R_WORD, 0}, {4, R_DIFF, 77}, {6, R_WORD, 0}},
         100000, 0xFF, 0},
        {"periods 5 and 7", {{5, R_WORD, 0}, {7, R_DIFF, 1}, {7, R_BYTE, 0}}, 100000, 0xFF, 0},
        {"eighty channels of every kind", many, 300000, 0xFF, 0},
        {"a cycle longer than a read", {{1, R_WORD, 0}, {140000, R_DIFF, 9}}, 400000, 0xFF, 0},
        {"a long cycle walked frame by frame", {{1021, R_BYTE, 0}, {1031, R_WORD, 0}}, 3001, 0xFF, 0},
    };
    constexpr char MARK = char(0xEE);
    constexpr int64_t LEAD = 7; // bytes before the first frame, and before the first region
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    std::mt19937 rng(7);
    for (const Case &k : cases) {
        const int n = int(k.channels.size());
        QByteArray image(LEAD + k.length, Qt::Uninitialized);
        for (char &b : image)
            b = char((rng() & k.mask) | k.bits);
        // Bytes of one whole cycle of the frame pattern, for cuts on and just behind its boundary.
        int64_t frames = 1, cycle = 0;
        for (const Kind &c : k.channels)
            frames = std::lcm(frames, c.period);
        for (const Kind &c : k.channels)
            cycle += frames / c.period * reorg_in_bytes(c.dsize);
        const int64_t whole = k.length / cycle * cycle;
        const int64_t cuts[] = {k.length, k.length - 1, whole, std::min(whole + 1, k.length), k.length * 2 / 3, 1};
        for (const int64_t length : cuts) {
            SCOPED_TRACE(std::string(k.what) + ", length " + std::to_string(length));
            // Frame by frame: each channel due in the frame, in channel order, while its sample fits.
            std::vector<QByteArray> want(static_cast<size_t>(n));
            std::vector<uint16_t> sum(static_cast<size_t>(n), 0);
            int64_t p = LEAD;
            for (int64_t f = 0, stop = 0; !stop; ++f)
                for (int c = 0; c < n && !stop; ++c) {
                    const Kind &ch = k.channels[size_t(c)];
                    if (f % ch.period != 0)
                        continue;
                    if (p + reorg_in_bytes(ch.dsize) > LEAD + length) {
                        stop = 1;
                        break;
                    }
                    QByteArray &w = want[size_t(c)];
                    if (ch.dsize == R_WORD) {
                        w.append(image.constData() + p, 2);
                    } else if (ch.dsize == R_BYTE) {
                        w += image[qsizetype(p)];
                    } else {
                        sum[size_t(c)] = uint16_t(sum[size_t(c)] + int8_t(image[qsizetype(p)]));
                        const uint16_t v = uint16_t(sum[size_t(c)] + ch.ancor);
                        w += char(v >> 8);
                        w += char(v);
                    }
                    p += reorg_in_bytes(ch.dsize);
                }
            QByteArray expected(LEAD, MARK);
            for (const QByteArray &w : want)
                expected += w;
            expected += QByteArray(LEAD, MARK);

            // Both ways, with the usual buffers and with buffers so small that they are written out
            // many times along the way.
            for (const int way : {0, 1, 2, 3}) {
                const bool whole_cycles = way < 2;
                const int64_t buffer_bytes = way % 2 ? 3000 : REORG_BUFFER_BYTES;
                std::vector<REORG> recs(static_cast<size_t>(n));
                int64_t at = LEAD;
                for (int c = 0; c < n; ++c) {
                    REORG &r = recs[size_t(c)];
                    r.R_SPRES = k.channels[size_t(c)].period;
                    r.R_DSIZE = k.channels[size_t(c)].dsize;
                    r.R_ANCOR = k.channels[size_t(c)].ancor;
                    r.R_FOFFS = at;
                    at += want[size_t(c)].size();
                    r.R_OFFSET = at;
                }
                QFile in(tmp.filePath("image")), out(tmp.filePath("sorted"));
                ASSERT_TRUE(in.open(QIODevice::WriteOnly | QIODevice::Truncate));
                in.write(image.left(LEAD + length));
                in.close();
                ASSERT_TRUE(in.open(QIODevice::ReadOnly) && in.seek(LEAD));
                ASSERT_TRUE(out.open(QIODevice::ReadWrite | QIODevice::Truncate));
                out.write(QByteArray(expected.size(), MARK));
                ASSERT_EQ(reorg_scan(in, n, length, recs.data(), out, whole_cycles, buffer_bytes), 0) << way;
                ASSERT_TRUE(out.seek(0));
                const QByteArray got = out.readAll();
                ASSERT_EQ(got.size(), expected.size()) << way;
                // Find the first difference rather than printing megabytes.
                const auto diff = std::mismatch(got.begin(), got.end(), expected.begin());
                EXPECT_EQ(diff.first - got.begin(), got.size()) << "whole cycles " << whole_cycles << ", buffers "
                                                                 << buffer_bytes;
            }
        }
    }
}

} // namespace
