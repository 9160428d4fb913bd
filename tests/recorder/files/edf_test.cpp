// Recordings exported to EDF and read back by independent readers: EDFlib (C) and mne's read_raw_edf.
// The recording is a raw card image from the test-side encoder, reorganised and loaded; every physical
// sample the readers give must be the recording's value.
#include "peer_tools.h"
#include "raw_image.h"
#include "zdd_fixture.h"

#include "recorder/files/converters.h"
#include "recorder/files/edf_file.h"
#include "recorder/files/reorg.h"
#include "recorder/topt_zd.h"
#include "recorder/files/zdd_format.h"

#include <edflib.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using rawimg::Channel;
using rawimg::Image;

struct Expect {
    const char *label;
    const char *unit;
    double physmin, physmax;
    std::vector<double> values; // the physical samples of the recording
};

class Edf : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        reset_recorder_state();
        reset_zdd_state();
        build();
    }
    void TearDown() override
    {
        reset_zdd_state();
        reset_recorder_state();
    }

    // Five channels at 100 Hz (one at 50 Hz) for 9.5 s: a signed word channel, an unsigned word
    // channel, a channel with a large scale factor, a byte channel and one with a scale of 1/3.
    void build()
    {
        Image img;
        img.hdrsvd2 = 0;
        const int n = 950;
        auto channel = [](const char *name, const char *unit, uint8_t kind, uint8_t size, uint8_t store, int16_t mult,
                          int16_t div, int16_t offset, std::vector<int> values) {
            Channel c;
            c.name = name;
            c.unit = unit;
            c.kind = kind;
            c.size = size;
            c.store = store;
            c.mult = mult;
            c.div = div;
            c.offset = offset;
            c.values = std::move(values);
            return c;
        };
        std::vector<int> sig(n), uns(n), big(n), bytes(n / 2), third(n);
        for (int i = 0; i < n; ++i) {
            sig[size_t(i)] = 0x8000 + int(20000 * std::sin(i * 0.05));
            uns[size_t(i)] = 30000 + int(30000 * std::sin(i * 0.03)); // up to 60000: beyond int16
            big[size_t(i)] = 0x8000 + (i * 37) % 60000 - 30000;
            third[size_t(i)] = 0x8000 + (i % 200) * 100 - 10000;
        }
        for (int i = 0; i < n / 2; ++i)
            bytes[size_t(i)] = (i * 7) % 256;
        img.channels = {channel("SIG", "uV", 5, 1, 1, 1, 10, int16_t(0x8000), sig),
                        channel("UNSGN", "mmHg", 0x01, 1, 1, 1, 1, 0, uns),
                        channel("BIG", "Pa", 5, 1, 1, 250, 1, int16_t(0x8000), big),
                        channel("BYTE", "deg", 5, 0, 2, 1, 2, 128, bytes),
                        channel("THIRD", "V", 5, 1, 1, 1, 3, int16_t(0x8000), third)};
        const QString raw = tmp.filePath("rec.raw");
        ASSERT_TRUE(write_all(raw, img.bytes()));
        ASSERT_EQ(reorg(raw), 0);
        zdd = tmp.filePath("rec.zdd");
        auto phys = [](const std::vector<int> &v, double y, int off, bool word_signed) {
            std::vector<double> out;
            for (int r : v)
                out.push_back(y * (word_signed ? int16_t(uint16_t(r - off)) : r - off));
            return out;
        };
        expect = {
            {"SIG", "uV", -3276.8, 3276.7, phys(sig, 0.1, 0x8000, true)},
            {"UNSGN", "mmH", 0, 65535, phys(uns, 1, 0, false)},
            {"BIG", "Pa", -8192000, 8191750, phys(big, 250, 0x8000, true)},
            {"BYTE", "deg", -16384, 16383.5, phys(bytes, 0.5, 128, false)},
            {"THIRD", "V", -10922.7, 10922.3, phys(third, 1.0 / 3, 0x8000, true)},
        };
        rates = {100, 100, 100, 50, 100};
    }

    QTemporaryDir tmp;
    QString zdd;
    std::vector<Expect> expect;
    std::vector<int> rates;
};

TEST_F(Edf, EdflibReadsTheRecordingsValues)
{
    const QString edf = tmp.filePath("rec.edf");
    ASSERT_EQ(ZDUtils::Zdd2Edf(zdd, edf, 0), 0);
    edf_hdr_struct hdr{};
    ASSERT_EQ(edfopen_file_readonly(QFile::encodeName(edf).constData(), &hdr, EDFLIB_DO_NOT_READ_ANNOTATIONS), 0)
        << "EDFlib error " << hdr.filetype;
    EXPECT_EQ(hdr.filetype, EDFLIB_FILETYPE_EDF);
    EXPECT_EQ(hdr.edfsignals, 5);
    EXPECT_EQ(hdr.datarecords_in_file, 4) << "9.5 s make four records of 2 s";
    EXPECT_EQ(hdr.datarecord_duration, 2 * EDFLIB_TIME_DIMENSION);
    EXPECT_EQ(hdr.startdate_day, 14);
    EXPECT_EQ(hdr.startdate_month, 12);
    EXPECT_EQ(hdr.starttime_hour, 12);
    EXPECT_EQ(hdr.starttime_minute, 34);
    EXPECT_EQ(hdr.starttime_second, 56);
    for (int s = 0; s < 5; ++s) {
        const edf_param_struct &p = hdr.signalparam[s];
        const Expect &e = expect[size_t(s)];
        EXPECT_EQ(QByteArray(p.label).trimmed(), e.label) << s;
        EXPECT_EQ(QByteArray(p.physdimension).trimmed(), e.unit) << s;
        EXPECT_NEAR(p.phys_min, e.physmin, 0.05) << s;
        EXPECT_NEAR(p.phys_max, e.physmax, 0.05) << s;
        EXPECT_EQ(p.dig_min, -32768);
        EXPECT_EQ(p.dig_max, 32767);
        EXPECT_EQ(p.smp_in_datarecord, 2 * rates[size_t(s)]) << s;
        const int total = 4 * 2 * rates[size_t(s)];
        std::vector<double> got(static_cast<size_t>(total));
        ASSERT_EQ(edfread_physical_samples(hdr.handle, s, total, got.data()), total) << s;
        const double tol = (e.physmax - e.physmin) * 2e-6;
        for (int i = 0; i < total; ++i)
            ASSERT_NEAR(got[size_t(i)], e.values[size_t(i)], tol) << e.label << " sample " << i;
    }
    edfclose_file(hdr.handle);

    // The header is plain printable ASCII.
    const QByteArray bytes = read_all(edf).left(256 * 6);
    for (char ch : bytes)
        ASSERT_TRUE(ch >= 32 && ch <= 126) << int(uint8_t(ch));
}

TEST_F(Edf, MneReadsTheRecordingsValues)
{
    if (!have_python_modules("mne, numpy"))
        GTEST_SKIP() << "python3-mne is not installed";
    const QString edf = tmp.filePath("rec.edf");
    ASSERT_EQ(ZDUtils::Zdd2Edf(zdd, edf, 0), 0);
    // mne resamples channels of other rates; the 100 Hz channels are compared, in the units of the
    // header (mne scales only volts, and none of these is named so except THIRD).
    const QString script = "import mne, sys\n"
                           "mne.set_log_level('ERROR')\n"
                           "raw = mne.io.read_raw_edf(sys.argv[1], preload=True)\n"
                           "print(raw.n_times, raw.info['sfreq'])\n"
                           "d = raw.get_data(picks=['SIG', 'UNSGN', 'BIG', 'THIRD'])\n"
                           "for row in d:\n"
                           "    print(' '.join(repr(float(v)) for v in row))\n";
    const auto out = run_peer("/usr/bin/python3", {"-c", script, edf});
    ASSERT_TRUE(out.has_value());
    const QList<QByteArray> lines = out->trimmed().split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "800 100.0");
    const int which[] = {0, 1, 2, 4};
    for (int k = 0; k < 4; ++k) {
        const Expect &e = expect[size_t(which[k])];
        const QList<QByteArray> v = lines[k + 1].split(' ');
        ASSERT_EQ(v.size(), 800) << e.label;
        // mne gives volts for a "V" unit and for units it does not know takes the values as they are.
        const double unit = QByteArray(e.unit) == "uV" ? 1e-6 : 1.0;
        const double tol = (e.physmax - e.physmin) * 2e-6 * unit;
        for (int i = 0; i < 800; ++i)
            ASSERT_NEAR(v[i].toDouble(), e.values[size_t(i)] * unit, tol) << e.label << " sample " << i;
    }
}

TEST_F(Edf, Refusals)
{
    EXPECT_EQ(ZDUtils::Zdd2Edf(tmp.filePath("absent.zdd"), tmp.filePath("a.edf"), 0), -1);
    EXPECT_FALSE(QFile::exists(tmp.filePath("a.edf")));
    EXPECT_EQ(ZDUtils::Zdd2Edf(zdd, tmp.filePath("no/such/folder/a.edf"), 0), -3);
    // A scale of 0 (multiplier 0) cannot be described: nothing is written.
    QByteArray b = read_all(zdd);
    rawimg::put16(b, 36 + 16, 0);
    const QString zero = tmp.filePath("zero.zdd");
    ASSERT_TRUE(write_all(zero, b));
    EXPECT_EQ(ZDUtils::Zdd2Edf(zero, tmp.filePath("zero.edf"), 0), -4);
    EXPECT_FALSE(QFile::exists(tmp.filePath("zero.edf")));
}

// A physical range wider than the header's 8 characters is written in a larger prefix of the unit, the
// limits scaled to match, so that EDFlib and mne read every sample back at its physical value. The
// recording lasts exactly 10 s: all five of its 2-second records are exported.
class EdfWideRange : public ZddFixture {
protected:
    void SetUp() override
    {
        ZddFixture::SetUp();
        zddfix::Chan c;
        c.name = "EMG";
        c.unit = "uV";
        c.type = 0x05;
        c.offset = int16_t(0x8000); // signed words
        c.mulf = 15625;
        c.divf = 32; // 488.28125 uV a step: -32768 is -16,000,000 uV
        zddfix::Chan plain = c;
        plain.name = "V";
        plain.unit = "V";
        plain.mulf = 1000;
        plain.divf = 1; // -32,768,000 V: kilovolts
        for (int i = 0; i < 1000; ++i) {
            const int v = i == 0 ? -32768 : i == 1 ? 32767 : (i * 977) % 65536 - 32768;
            values.push_back(v);
            c.samples.push_back(uint16_t(0x8000 + v));
            plain.samples.push_back(uint16_t(0x8000 + v));
        }
        zddfix::Recording r;
        r.chans = {c, plain};
        zdd = put("wide.zdd", r.bytes());
        edf = path("wide.edf");
    }
    std::vector<int> values;
    QString zdd, edf;
};

TEST_F(EdfWideRange, EdflibReadsThePhysicalValues)
{
    ASSERT_EQ(ZDUtils::Zdd2Edf(zdd, edf, 0), 0);
    edf_hdr_struct hdr{};
    ASSERT_EQ(edfopen_file_readonly(QFile::encodeName(edf).constData(), &hdr, EDFLIB_DO_NOT_READ_ANNOTATIONS), 0)
        << "EDFlib error " << hdr.filetype;
    EXPECT_EQ(hdr.datarecords_in_file, 5) << "10 s make five records of 2 s";
    const struct {
        const char *unit;
        double step; // physical value of one digital step in that unit
    } expect[] = {{"mV", 0.48828125}, {"kV", 1.0}};
    for (int s = 0; s < 2; ++s) {
        const edf_param_struct &p = hdr.signalparam[s];
        EXPECT_EQ(QByteArray(p.physdimension).trimmed(), expect[s].unit);
        EXPECT_NEAR(p.phys_min, -32768 * expect[s].step, 0.01);
        std::vector<double> got(1000);
        ASSERT_EQ(edfread_physical_samples(hdr.handle, s, 1000, got.data()), 1000);
        for (int i = 0; i < 1000; ++i)
            ASSERT_NEAR(got[size_t(i)], values[size_t(i)] * expect[s].step, 32768 * expect[s].step * 1e-6)
                << "signal " << s << " sample " << i;
    }
    edfclose_file(hdr.handle);
}

TEST_F(EdfWideRange, MneReadsThePhysicalValues)
{
    if (!have_python_modules("mne, numpy"))
        GTEST_SKIP() << "python3-mne is not installed";
    ASSERT_EQ(ZDUtils::Zdd2Edf(zdd, edf, 0), 0);
    const QString script = "import mne, sys\n"
                           "mne.set_log_level('ERROR')\n"
                           "raw = mne.io.read_raw_edf(sys.argv[1], preload=True)\n"
                           "print(' '.join(repr(float(v)) for v in raw.get_data(picks=['EMG'])[0]))\n";
    const auto out = run_peer("/usr/bin/python3", {"-c", script, edf});
    ASSERT_TRUE(out.has_value());
    const QList<QByteArray> v = out->trimmed().split(' ');
    ASSERT_EQ(v.size(), 1000);
    // mne gives volts: 488.28125 uV a step.
    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR(v[i].toDouble(), values[size_t(i)] * 488.28125e-6, 16.0 * 1e-6) << "sample " << i;
}

// A range that even three larger prefixes cannot hold is refused, and nothing is written.
TEST_F(EdfWideRange, ARangeBeyondEveryPrefixIsRefused)
{
    EdfSignal s;
    s.unit = "uV";
    s.physmin = -3.2768e20;
    s.physmax = 3.2767e20;
    EXPECT_FALSE(edf_fit_physical_range(s));
    s.physmin = -16000000;
    s.physmax = 15999511.71875;
    ASSERT_TRUE(edf_fit_physical_range(s));
    EXPECT_EQ(s.unit, "mV");
    EXPECT_DOUBLE_EQ(s.physmin, -16000);
    EdfSignal mmhg;
    mmhg.unit = "mmH"; // not millivolts of anything: the whole unit gets the prefix
    mmhg.physmin = -32768000;
    mmhg.physmax = 32767000;
    ASSERT_TRUE(edf_fit_physical_range(mmhg));
    EXPECT_EQ(mmhg.unit, "kmmH");
}

// The data records against the per-sample rule, computed here from the recording's bytes: every
// sample's loader value (the signed difference for offset words, the plain word for unsigned words,
// the byte less the offset) less the channel's shift, held to the digital range, and a channel's last
// value repeated once its samples run out (0 for a channel without samples). Recordings of random
// samples long enough to span many reads and batches, with odd lengths, byte channels at half the
// rate, unsigned and offset words, and channels shorter than the records.
class EdfRecords : public ZddFixture {
protected:
    struct Spec {
        uint8_t type, size, store;
        uint16_t offset;
        int samples;
        int32_t chalen = zddfix::AUTO;
    };

    // The data records the per-sample rule gives for the recording at path, as it lies on the disk
    // after the export (loading may have added extension blocks behind the samples).
    static QByteArray expected_records(const QByteArray &file, const std::vector<zddfix::Chan> &chans, int64_t records)
    {
        const int64_t hdlen = 36 + 40 * int64_t(chans.size()) + 2;
        QByteArray out;
        std::vector<std::vector<int16_t>> digital;
        int64_t at = 0;
        for (const zddfix::Chan &c : chans) {
            const bool words = (c.size & 3) != 0;
            const bool offset_free = c.type == 0x01;
            const int32_t sdoffs = offset_free ? 0 : uint16_t(c.offset);
            const int64_t width = words ? 2 : 1;
            int32_t shift = 0;
            if (words)
                shift = sdoffs == 0 ? 32768 : 0;
            else if (-sdoffs < -32768)
                shift = -sdoffs + 32768;
            const int64_t start = hdlen + at;
            const int64_t len = c.chalen != zddfix::AUTO ? c.chalen : int64_t(c.samples.size()) * width;
            at += int64_t(c.samples.size()) * width;
            const int64_t bytes = std::max<int64_t>(0, std::min<int64_t>(len, file.size() - start));
            std::vector<int16_t> d;
            for (int64_t i = 0; i + width <= bytes; i += width) {
                const auto *p = reinterpret_cast<const uint8_t *>(file.constData() + start + i);
                const int32_t raw = words ? (p[0] << 8 | p[1]) : p[0];
                const int32_t value = !words ? raw - sdoffs : sdoffs != 0 ? int16_t(uint16_t(raw - sdoffs)) : raw;
                d.push_back(int16_t(std::clamp(value - shift, -32768, 32767)));
            }
            digital.push_back(d);
        }
        std::vector<size_t> next(chans.size(), 0);
        for (int64_t r = 0; r < records; ++r)
            for (size_t c = 0; c < chans.size(); ++c) {
                const int per_record = chans[c].store == 1 ? 200 : 100;
                for (int i = 0; i < per_record; ++i) {
                    const std::vector<int16_t> &d = digital[c];
                    const int16_t v = next[c] < d.size() ? d[next[c]++] : (d.empty() ? 0 : d.back());
                    out.append(char(uint16_t(v) & 0xFF)).append(char(uint16_t(v) >> 8));
                }
            }
        return out;
    }
};

TEST_F(EdfRecords, MatchThePerSampleRule)
{
    struct Case {
        const char *what;
        std::vector<Spec> specs;
    };
    const int n = 300007; // samples of the fastest channel: a little over 1500 records
    const Case cases[] = {
        {"words and bytes of every kind",
         {{0x05, 1, 1, 0x8000, n},
          {0x01, 1, 1, 0x1234, n},     // offset-free kind: an unsigned word
          {0x05, 1, 1, 0, n - 5001},   // offset 0: an unsigned word, shorter than the records
          {0x05, 1, 1, 0x0101, n / 3}, // an odd offset
          {0x05, 0, 2, 128, n / 2},    // bytes at half the rate
          {0x05, 0, 2, 40000, n / 2 - 77}, // bytes below an offset beyond the digital range
          {0x05, 0, 2, 0, 999},
          {0x05, 1, 1, 0xFFFF, 0}}},  // no samples at all
        {"a word channel of an odd length",
         {{0x05, 1, 1, 0x8000, 4003}, {0x05, 0, 2, 7, 1001}, {0x05, 1, 1, 0x7000, 4000, 4000 * 2 - 1}}},
        {"a single channel of one record", {{0x05, 1, 1, 0x8000, 401}}},
    };
    std::mt19937 rng(20261214);
    for (const Case &k : cases) {
        zddfix::Recording rec;
        for (const Spec &sp : k.specs) {
            zddfix::Chan c;
            c.name = "CH";
            c.type = sp.type;
            c.size = sp.size;
            c.store = sp.store;
            c.offset = int16_t(sp.offset);
            c.mulf = 1;
            c.divf = 10;
            c.chalen = sp.chalen;
            for (int i = 0; i < sp.samples; ++i)
                c.samples.push_back(uint16_t(sp.size ? rng() & 0xFFFF : rng() & 0xFF));
            rec.chans.push_back(c);
        }
        const QString zdd = put("rec.zdd", rec.bytes());
        const QString edf = path("rec.edf");
        ASSERT_EQ(ZDUtils::Zdd2Edf(zdd, edf, 0), 0) << k.what;
        const QByteArray out = zddfix::read_all(edf);
        const int64_t records = out.mid(236, 8).trimmed().toLongLong();
        const int ns = int(rec.chans.size());
        ASSERT_EQ(records, int64_t(k.specs[0].samples) / 200) << k.what;
        ASSERT_EQ(out.mid(252, 4).trimmed().toInt(), ns) << k.what;
        for (int c = 0; c < ns; ++c)
            ASSERT_EQ(out.mid(256 + 216 * ns + 8 * c, 8).trimmed().toInt(), rec.chans[size_t(c)].store == 1 ? 200 : 100)
                << k.what << " channel " << c;
        const QByteArray want = expected_records(zddfix::read_all(zdd), rec.chans, records);
        const QByteArray got = out.mid(256 * (ns + 1));
        ASSERT_EQ(got.size(), want.size()) << k.what;
        for (qsizetype i = 0; i < want.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << k.what << " byte " << i;
    }
}

TEST(EdfHeader, NumbersFitEightCharacters)
{
    struct Case {
        double v;
        const char *text;
    };
    const Case cases[] = {
        {-32768, "-32768  "},   {32767, "32767   "},      {-3276.8, "-3276.8 "},     {-8192000, "-8192000"},
        {32767000, "32767000"}, {-10922.666666, "-10922.7"}, {0.000305, "0.000305"}, {1.0 / 3, "0.333333"},
        {0, "0       "},        {-1e-9, "0       "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(edf_number8(c.v).value_or("none"), QByteArray(c.text)) << c.v;
    EXPECT_FALSE(edf_number8(-32768000).has_value());
    EXPECT_FALSE(edf_number8(std::nan("")).has_value());
}

} // namespace
