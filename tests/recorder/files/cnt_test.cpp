// Neuroscan CNT files imported as recordings: fixtures built by a small Python script from the published
// layout and read by mne's read_raw_cnt first; the imported recording's values must equal mne's.
#include "peer_tools.h"
#include "raw_image.h"

#include "recorder/files/converters.h"
#include "tests/support/Tclrun.h"
#include "recorder/files/le_bytes.h"
#include "tests/support/TestPaths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

using rawimg::get16;
using rawimg::get32;

// A sorted recording read from the bytes as the format describes them.
struct Imported {
    rawimg::Sorted s;
    explicit Imported(const QString &path) : s(path) {}
    int16_t mult(int c) const { return int16_t(get16(s.b, s.at(c) + 16)); }
    uint16_t offset(int c) const { return get16(s.b, s.at(c) + 18); }
    int16_t div(int c) const { return int16_t(get16(s.b, s.at(c) + 20)); }
    // The loader's value of every sample: the word less the offset, as a signed 16-bit number.
    std::vector<int> values(int c) const
    {
        std::vector<int> v;
        for (int w : s.samples(c))
            v.push_back(int16_t(uint16_t(w - offset(c))));
        return v;
    }
};

class Cnt : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    // The fixture and mne's reading of it: one row of microvolts per channel (label first).
    std::vector<std::pair<QByteArray, std::vector<double>>> fixture(const QString &path, const char *layout, int channels,
                                                                    int samples, int rate, int block)
    {
        const QString script = testpaths::sourceDir() + "/tests/recorder/files/cnt_fixture.py";
        const auto out = run_peer("/usr/bin/python3", {script, path, layout, QString::number(channels),
                                                       QString::number(samples), QString::number(rate),
                                                       QString::number(block)});
        std::vector<std::pair<QByteArray, std::vector<double>>> rows;
        if (!out)
            return rows;
        for (const QByteArray &line : out->split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() < 2)
                continue;
            std::vector<double> v;
            for (qsizetype i = 1; i < parts.size(); ++i)
                v.push_back(parts[i].toDouble());
            rows.emplace_back(parts[0], v);
        }
        return rows;
    }
    QTemporaryDir tmp;
};

TEST_F(Cnt, ImportedValuesEqualMne)
{
    if (!have_python_modules("mne, numpy"))
        GTEST_SKIP() << "python3-mne is not installed";
    struct Case {
        const char *layout;
        int channels, samples, rate, block;
    };
    const Case cases[] = {{"sample", 5, 300, 500, 1}, {"block", 8, 256, 250, 32}, {"block", 3, 40, 1000, 1}};
    for (const Case &c : cases) {
        const QString cnt = tmp.filePath("in.cnt");
        const QString zdd = tmp.filePath("out.zdd");
        const auto mne = fixture(cnt, c.layout, c.channels, c.samples, c.rate, c.block);
        ASSERT_EQ(int(mne.size()), c.channels) << c.layout;
        ASSERT_EQ(ZDUtils::CNT2ZDD(cnt, zdd, 0), 0) << c.layout;
        Imported r(zdd);
        ASSERT_TRUE(r.s.ok);
        EXPECT_EQ(r.s.channels(), c.channels);
        EXPECT_EQ(r.s.hdlen(), c.channels * 40 + 38);
        // The length field counts the samples: their bytes, or the event table's position when the CNT
        // header gives no sample count.
        const uint32_t sampleBytes = uint32_t(2 * c.channels * c.samples);
        EXPECT_EQ(r.s.filelen(), QByteArray(c.layout) == "sample" ? sampleBytes : uint32_t(900 + 75 * c.channels) + sampleBytes);
        const QByteArray source = read_all(cnt);
        EXPECT_EQ(get16(r.s.b, 20), uint16_t(76800 / c.rate)) << "scan code in ticks of the 76.8 kHz clock";
        EXPECT_EQ(r.s.flags(), 6);
        for (int ch = 0; ch < c.channels; ++ch) {
            const std::vector<double> &want = mne[size_t(ch)].second;
            // The recording keeps the samples as they are; mne gives them less the electrode's baseline.
            const int baseline = int16_t(get_le16(reinterpret_cast<const uint8_t *>(source.constData()) + 900 + 75 * ch + 47));
            EXPECT_EQ(r.s.b.mid(r.s.at(ch), 6).trimmed(), mne[size_t(ch)].first.left(6)) << ch;
            EXPECT_EQ(r.s.b.mid(r.s.at(ch) + 6, 4), QByteArray("uV \0", 4)) << ch;
            EXPECT_EQ(uint8_t(r.s.b[r.s.at(ch) + 10]), 5) << ch;
            const double frac = double(r.mult(ch)) / r.div(ch);
            const std::vector<int> v = r.values(ch);
            ASSERT_EQ(v.size(), want.size()) << c.layout << " channel " << ch;
            // Each stored value times the exact scale is mne's value; the 15-bit fraction comes as
            // close to the scale as its digits allow.
            double scale = 0;
            for (size_t i = 0; i < v.size() && scale == 0; ++i)
                if (v[i] != baseline)
                    scale = want[i] / (v[i] - baseline);
            ASSERT_NE(scale, 0);
            EXPECT_NEAR(frac, scale, std::fabs(scale) * (1.0 / std::abs(r.mult(ch)) + 1.0 / r.div(ch))) << ch;
            for (size_t i = 0; i < v.size(); ++i) {
                ASSERT_NEAR((v[i] - baseline) * scale, want[i], 1e-4 * std::fabs(want[i]) + 1e-6) << c.layout << " channel " << ch << " sample " << i;
                ASSERT_NEAR((v[i] - baseline) * frac, want[i], std::fabs(want[i]) * 3e-3 + 1e-6) << c.layout << " channel " << ch << " sample " << i;
            }
        }
    }
}

// A CNT file built here: n channels of samples[c], in blocks of `block` samples each (a shorter last
// block holds the rest), with the given baselines. With count_samples the header gives NumSamples
// (which means one sample of each channel in turn), else NumSamples is 0 and the event table position
// gives the count.
QByteArray cnt_file(const std::vector<std::vector<int16_t>> &samples, int block, const std::vector<int16_t> &baselines,
                    bool count_samples = false)
{
    const int n = int(samples.size());
    const int count = n ? int(samples[0].size()) : 0;
    QByteArray b(900 + 75 * n, 0);
    auto *p = reinterpret_cast<uint8_t *>(b.data());
    put_le16(p + 370, uint16_t(n));
    put_le16(p + 376, 500);
    put_le32(p + 864, count_samples ? uint32_t(count) : 0);
    put_le32(p + 894, uint32_t(2 * block));
    for (int c = 0; c < n; ++c) {
        uint8_t *e = p + 900 + 75 * c;
        e[0] = uint8_t('A' + c % 26);
        put_le16(e + 47, uint16_t(baselines[size_t(c)]));
        const float s = 204.8f, cal = 1.0f;
        std::memcpy(e + 59, &s, 4);
        std::memcpy(e + 71, &cal, 4);
    }
    QByteArray data;
    data.reserve(qsizetype(2) * n * count);
    for (int first = 0; first < count; first += block) {
        const int run = std::min(block, count - first);
        for (int c = 0; c < n; ++c)
            for (int i = 0; i < run; ++i) {
                uint8_t w[2];
                put_le16(w, uint16_t(samples[size_t(c)][size_t(first + i)]));
                data.append(reinterpret_cast<const char *>(w), 2);
            }
    }
    b += data;
    put_le32(reinterpret_cast<uint8_t *>(b.data()) + 886, uint32_t(b.size()));
    return b + QByteArray(20, 0); // an event table behind the data
}

// n channels, values[c][i] = 100 * c + i, one baseline for all.
QByteArray block_cnt(int n, int samples, int block, int16_t baseline = 0)
{
    std::vector<std::vector<int16_t>> v(size_t(n), std::vector<int16_t>(size_t(samples), 0));
    for (int c = 0; c < n; ++c)
        for (int i = 0; i < samples; ++i)
            v[size_t(c)][size_t(i)] = int16_t(100 * c + i);
    return cnt_file(v, block, std::vector<int16_t>(size_t(n), baseline));
}

TEST_F(Cnt, ShortLastBlockAndBaseline)
{
    const QString cnt = tmp.filePath("in.cnt");
    const QString zdd = tmp.filePath("out.zdd");
    ASSERT_TRUE(write_all(cnt, block_cnt(2, 10, 4, 30)));
    ASSERT_EQ(ZDUtils::CNT2ZDD(cnt, zdd, 0), 0);
    Imported r(zdd);
    ASSERT_TRUE(r.s.ok);
    for (int c = 0; c < 2; ++c) {
        std::vector<int> want;
        for (int i = 0; i < 10; ++i)
            want.push_back(100 * c + i); // the samples as they are: the offset holds the baseline
        EXPECT_EQ(r.values(c), want) << c;
        EXPECT_EQ(r.offset(c), 30 + 0x7FFF);
    }
}

// Every stored word against the per-sample rule: the sample plus the channel's offset (baseline +
// 0x7FFF) in 16 bits, big-endian, each channel's words one after the other behind the headers, so that
// the loader's value (word less offset, as a signed word) is the sample. Random samples and baselines
// (some far out, so that the sum wraps), both layouts, blocks shorter and longer than what is read or
// written at a time, odd counts and short last blocks.
TEST_F(Cnt, StoredWordsMatchThePerSampleRule)
{
    struct Case {
        const char *what;
        int channels, samples, block;
        bool count_samples;
    };
    const Case cases[] = {
        {"sample by sample, counted", 7, 100003, 1, true},
        {"sample by sample, up to the event table", 3, 70001, 1, false},
        {"sample by sample, 13 channels", 13, 40009, 1, false},
        {"sample by sample, 80 channels", 80, 5003, 1, true},
        {"one channel", 1, 65537, 1, true},
        {"blocks of 3", 5, 40000, 3, false},
        {"blocks of 1000, short last block", 5, 250001, 1000, false},
        {"blocks longer than a buffer", 3, 90001, 40000, false},
    };
    std::mt19937 rng(1214);
    for (const Case &k : cases) {
        std::vector<std::vector<int16_t>> v(size_t(k.channels), std::vector<int16_t>(size_t(k.samples)));
        std::vector<int16_t> baselines;
        for (int c = 0; c < k.channels; ++c) {
            for (int16_t &x : v[size_t(c)])
                x = int16_t(rng() & 0xFFFF);
            const int16_t pick[] = {0, 30000, -30000, int16_t(rng() & 0xFFFF), -1, 1};
            baselines.push_back(pick[c % 6]);
        }
        const QString cnt = tmp.filePath("in.cnt");
        const QString zdd = tmp.filePath("out.zdd");
        ASSERT_TRUE(write_all(cnt, cnt_file(v, k.block, baselines, k.count_samples))) << k.what;
        ASSERT_EQ(ZDUtils::CNT2ZDD(cnt, zdd, 0), 0) << k.what;
        const QByteArray got = read_all(zdd);
        const int hdlen = 40 * k.channels + 38;
        ASSERT_EQ(got.size(), hdlen + qsizetype(2) * k.channels * k.samples) << k.what;
        const auto *p = reinterpret_cast<const uint8_t *>(got.constData()) + hdlen;
        for (int c = 0; c < k.channels; ++c) {
            const int32_t base = baselines[size_t(c)];
            for (int i = 0; i < k.samples; ++i, p += 2) {
                const auto want = uint16_t(int32_t(v[size_t(c)][size_t(i)]) + base + 0x7FFF);
                ASSERT_EQ(uint16_t(p[0] << 8 | p[1]), want) << k.what << " channel " << c << " sample " << i;
            }
        }
    }
}

// An imported recording loads with its markers whichever layout its CNT file had: the first load adds
// the marker blocks (no marker, the global range over the whole recording), markers the script sets are
// written and come back at the next load. The length field of a CNT file without a sample count holds
// the event table's position, beyond the end of the recording, and must not make it look cut.
TEST_F(Cnt, ImportedRecordingsLoadWithTheirMarkers)
{
    std::vector<std::vector<int16_t>> v(3, std::vector<int16_t>(1000));
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 1000; ++i)
            v[size_t(c)][size_t(i)] = int16_t(c * 1000 + i);
    const struct {
        const char *what;
        QByteArray cnt;
    } cases[] = {
        {"blocks of 64, no sample count", cnt_file(v, 64, {0, 0, 0})},
        {"sample by sample, counted", cnt_file(v, 1, {0, 0, 0}, true)},
    };
    QByteArray glbmrk_of_first;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_all(tmp.filePath("in.cnt"), c.cnt));
        tclrun_support::Tclrun tclrun(tmp);
        const auto first = tclrun.run(QStringLiteral("NFORMAT = 1.0\nCNT2ZDD \"%1/in.cnt\", \"%1/out.zdd\", 0\n"
                                                     "LOAD ZDDFILE \"%1/out.zdd\"\nb3 = 0\nZDDINT 1, 2, 3\nPRINT b3\nEND\n")
                                          .arg(tmp.path()));
        ASSERT_EQ(first.status, 0) << qPrintable(first.out + first.err);
        EXPECT_EQ(first.out, QStringLiteral("0")) << "no interval";
        // The file as the format describes it: the samples, then the two blocks the load added.
        rawimg::Sorted z(tmp.filePath("out.zdd"));
        ASSERT_TRUE(z.ok);
        EXPECT_EQ(z.flags(), 6);
        const int64_t samples_end = z.hdlen() + 3 * 2000;
        const QByteArray markers = z.block("MRK500");
        const QByteArray global = z.block("GLBMRK");
        EXPECT_EQ(markers, QByteArray(2000, char(0xFF))) << "500 free marker times";
        ASSERT_EQ(global.size(), 16);
        EXPECT_EQ(get32(global, 0), 0u);
        EXPECT_GT(get32(global, 4), 0u);
        EXPECT_EQ(z.b.size(), samples_end + 10 + 2000 + 10 + 16);
        if (glbmrk_of_first.isEmpty())
            glbmrk_of_first = global;
        EXPECT_EQ(global, glbmrk_of_first) << "the same recording, whatever the layout";

        const auto marked = tclrun.run(QStringLiteral("LOAD ZDDFILE \"%1/out.zdd\"\nSETMRK 3, 100\nSETMRK 4, 301\nSETMRK 7, 0\nEND\n")
                                           .arg(tmp.path()));
        ASSERT_EQ(marked.status, 0) << qPrintable(marked.out + marked.err);
        const auto again = tclrun.run(QStringLiteral("NFORMAT = 1.0\nLOAD ZDDFILE \"%1/out.zdd\"\nb3 = 0\nZDDINT 1, 2, 3\n"
                                                     "PRINT b3, \"\\n\"\nb3 = 1\nZDDINT 1, 2, 3\nPRINT b1, \" \", b2, \"\\n\"\n"
                                                     "b3 = -1\nZDDINT 1, 2, 3\nPRINT b1, \" \", b2\nEND\n")
                                          .arg(tmp.path()));
        ASSERT_EQ(again.status, 0) << qPrintable(again.out + again.err);
        EXPECT_EQ(again.out, QStringLiteral("1\n100 301\n0 %1").arg(get32(global, 4)));
        rawimg::Sorted after(tmp.filePath("out.zdd"));
        EXPECT_EQ(get32(after.block("MRK500"), 0), 100u);
        EXPECT_EQ(get32(after.block("MRK500"), 4), 301u);
        EXPECT_EQ(after.b.left(int(samples_end)), z.b.left(int(samples_end))) << "headers and samples untouched";
    }
}

// Headers that contradict themselves or the file: an error code, and no recording written.
TEST_F(Cnt, DamagedHeadersAreRefused)
{
    const QByteArray good = block_cnt(2, 8, 4);
    auto patched = [&](int at, uint32_t v, int width) {
        QByteArray b = good;
        auto *p = reinterpret_cast<uint8_t *>(b.data()) + at;
        if (width == 2)
            put_le16(p, uint16_t(v));
        else
            put_le32(p, v);
        return b;
    };
    auto float_at = [&](int at, float f) {
        QByteArray b = good;
        std::memcpy(b.data() + at, &f, 4);
        return b;
    };
    struct Case {
        const char *what;
        QByteArray file;
        int rc;
    };
    const Case cases[] = {
        {"no channels", patched(370, 0, 2), -2},
        {"81 channels", patched(370, 81, 2), -2},
        {"electrode records past the end", patched(370, 40, 2), -2},
        {"rate 0", patched(376, 0, 2), -2},
        {"rate 1 (a scan code above 16 bits)", patched(376, 1, 2), -2},
        {"sample count past the end", patched(864, 1000, 4), -2},
        {"negative sample count", patched(864, 0xFFFFFFFF, 4), -2},
        {"event table past the end", patched(886, 1u << 30, 4), -2},
        {"event table inside the electrodes", patched(886, 950, 4), -2},
        {"header cut short", good.left(500), -2},
        {"empty file", QByteArray(), -2},
        {"sensitivity not a number", float_at(900 + 59, std::nanf("")), -3},
        {"scale beyond 32767", float_at(975 + 59, 1e9f), -3},
    };
    for (const Case &c : cases) {
        const QString cnt = tmp.filePath("bad.cnt");
        const QString zdd = tmp.filePath("bad.zdd");
        ASSERT_TRUE(write_all(cnt, c.file));
        EXPECT_EQ(ZDUtils::CNT2ZDD(cnt, zdd, 0), c.rc) << c.what;
        EXPECT_FALSE(QFile::exists(zdd)) << c.what;
    }
    EXPECT_EQ(ZDUtils::CNT2ZDD(tmp.filePath("absent.cnt"), tmp.filePath("x.zdd"), 0), -1);
    ASSERT_TRUE(write_all(tmp.filePath("ok.cnt"), good));
    EXPECT_EQ(ZDUtils::CNT2ZDD(tmp.filePath("ok.cnt"), tmp.filePath("no/such/folder/x.zdd"), 0), -1);
}

// A scale of 0 or one too small for a 15-bit fraction no longer refuses the file, through tclrun as a user
// imports it: such a channel is imported with the multiplier 0 (its values 0 in the loaded recording), the
// other channels as they are, and the print window names the electrode whose scale is 0.
TEST_F(Cnt, ChannelsWithoutAScaleAreImportedWithTheMultiplierZero)
{
    std::vector<std::vector<int16_t>> v(3);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 6; ++i)
            v[size_t(c)].push_back(int16_t(100 * (c + 1) + i));
    QByteArray file = cnt_file(v, 1, {0, 0, 0}, true);
    const float zero = 0.0f, tiny = 0.001f; // 0.001 / 204.8 lies below 1/32767
    std::memcpy(file.data() + 900 + 75 + 59, &zero, 4);
    std::memcpy(file.data() + 900 + 150 + 59, &tiny, 4);
    ASSERT_TRUE(write_all(tmp.filePath("in.cnt"), file));
    QString script = QStringLiteral("NFORMAT = 1.0\nCNT2ZDD \"%1/in.cnt\", \"%1/out.zdd\", 0\nLOAD ZDDFILE \"%1/out.zdd\"\n"
                                    "SET ALEN a1, 6\n")
                         .arg(tmp.path());
    for (int c = 1; c <= 3; ++c)
        script += QStringLiteral("a1 = ZDDCHAN(%1) 0\nFOR b1 1 6 1\nPRINT a1[b1], \" \"\nNEXT\nPRINT \"\\n\"\n").arg(c);
    script += QStringLiteral("END\n");
    tclrun_support::Tclrun tclrun(tmp);
    const auto r = tclrun.run(script);
    ASSERT_EQ(r.status, 0) << qPrintable(r.out + r.err);
    const QString told = QStringLiteral("CNT2ZDD: %1/in.cnt converted to %1/out.zdd: electrode 2 (B) has the scale 0 and is "
                                        "imported with the multiplier 0\n")
                             .arg(tmp.path());
    EXPECT_EQ(r.out, told + QStringLiteral("100 101 102 103 104 105 \n0 0 0 0 0 0 \n0 0 0 0 0 0 \n"));
    Imported z(tmp.filePath("out.zdd"));
    ASSERT_TRUE(z.s.ok);
    const struct {
        int channel;
        int16_t mult, div;
    } heads[] = {{0, 32767, 32767}, {1, 0, 32767}, {2, 0, 32767}};
    for (const auto &h : heads) {
        EXPECT_EQ(z.mult(h.channel), h.mult) << h.channel;
        EXPECT_EQ(z.div(h.channel), h.div) << h.channel;
        EXPECT_EQ(z.values(h.channel).size(), 6u) << "the samples stay in the file";
    }
}

} // namespace
