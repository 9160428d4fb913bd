// WAV files to and from script arrays, against sox: files sox makes are read (or refused) as they should
// be, and files we write pass soxi and give back their samples through sox.
#include "peer_tools.h"

#include "engine/TCL_structs.h"
#include "engine/arrays.h"
#include "recorder/files/converters.h"
#include "recorder/files/le_bytes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives read_wav and write_wav with sox as the independent judge of what a file holds. read_wav
// splits interleaved stereo 16-bit frames into two script arrays and leaves the header in the
// global wavbuf; write_wav joins two arrays into a file again and needs that header, so a read has
// to come first. The arrays and wavbuf outlive a test, so the fixture clears them. Array numbers
// count from 1, so array n is abuffers[n - 1].
class Wav : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_program("sox") || !have_program("soxi"))
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(tmp.isValid());
        // A header left over from an earlier test would let write_wav get further than it should,
        // and the results would depend on the order of the tests.
        wavbuf = WAV_BUF{};
    }
    // Also runs when SetUp has skipped the test, so it relies on nothing that SetUp prepares.
    void TearDown() override
    {
        release_all_arrays();
        wavbuf = WAV_BUF{};
    }
    QString path(const QString &name) const { return tmp.filePath(name); }
    // A short two-tone file made by sox with the given channels and bits.
    QString sox_file(const QString &name, int channels, int bits, double seconds = 0.01)
    {
        const QString p = path(name);
        // The two sines differ, so swapped channels show up in a comparison. EXPECT is used
        // because ASSERT returns without a value, which a function returning QString does not
        // allow.
        EXPECT_TRUE(run_peer("sox", {"-n", "-r", "8000", "-c", QString::number(channels), "-b", QString::number(bits), p,
                                     "synth", QString::number(seconds), "sine", "440", "sine", "660"})
                        .has_value());
        return p;
    }
    // sox's own decoding of a file as interleaved signed 16-bit values.
    static std::vector<int16_t> sox_samples(const QString &p)
    {
        // A failed run yields an empty vector rather than an error, so callers assert the size
        // before they index the result.
        const QByteArray raw = run_peer("sox", {p, "-t", "s16", "-"}).value_or(QByteArray());
        std::vector<int16_t> v(size_t(raw.size() / 2));
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = int16_t(get_le16(reinterpret_cast<const uint8_t *>(raw.constData()) + 2 * i));
        return v;
    }
    static std::vector<double> values(int n)
    {
        const ABUFF &a = abuffers[n - 1];
        return std::vector<double>(a.ADRESS, a.ADRESS + a.SIZE);
    }
    static void fill(int n, const std::vector<double> &v)
    {
        // The storage must have its new size before the copy writes through ADRESS. A failed
        // ASSERT here leaves only fill, not the test that called it.
        ASSERT_TRUE(redefine_elements(abuffers[n - 1], uint32_t(v.size())));
        std::copy(v.begin(), v.end(), abuffers[n - 1].ADRESS);
    }
    QTemporaryDir tmp;
};

TEST_F(Wav, ReadsStereoSixteenBitAsSoxDecodesIt)
{
    const QString p = sox_file("s16.wav", 2, 16);
    // Old storage of the arrays is replaced, whatever its size.
    fill(1, {1, 2, 3});
    ASSERT_EQ(ZDUtils::read_wav(p, 1, 2), 0);
    const std::vector<int16_t> ref = sox_samples(p);
    // 0.01 s at 8000 Hz is 80 frames, each with a left and a right sample.
    ASSERT_EQ(ref.size(), 160u);
    ASSERT_EQ(abuffers[0].SIZE, 80u);
    ASSERT_EQ(abuffers[1].SIZE, 80u);
    for (size_t i = 0; i < 80; ++i) {
        EXPECT_EQ(abuffers[0].ADRESS[i], ref[2 * i]) << i;
        EXPECT_EQ(abuffers[1].ADRESS[i], ref[2 * i + 1]) << i;
    }
    EXPECT_EQ(wavbuf.srate, 8000u);
    EXPECT_EQ(wavbuf.numchn, 2);
    // 80 frames of 4 bytes make 320. The RIFF length adds 36 header bytes but leaves out its own
    // first 8, hence 356 for a file of 364 bytes.
    EXPECT_EQ(wavbuf.dlen, 320u);
    EXPECT_EQ(wavbuf.totlen, 356u);
}

TEST_F(Wav, RefusesWhatIsNotStereoSixteenBit)
{
    struct Case {
        const char *name;
        int channels, bits;
    };
    // These take 2, 2, 6, 6 and 3 bytes per frame, against 4 for stereo 16-bit.
    const Case cases[] = {{"mono.wav", 1, 16}, {"s8.wav", 2, 8}, {"s24.wav", 2, 24}, {"c3.wav", 3, 16}, {"m24.wav", 1, 24}};
    for (const Case &c : cases) {
        fill(1, {7});
        EXPECT_EQ(ZDUtils::read_wav(sox_file(c.name, c.channels, c.bits), 1, 2), -2) << c.name;
        EXPECT_EQ(abuffers[0].SIZE, 1u) << c.name << ": the arrays stay as they were";
    }
}

// Header fields patched into a sox-made stereo file: each is refused or read within the file.
TEST_F(Wav, UntrustedHeaderFields)
{
    const QByteArray good = read_all(sox_file("s16.wav", 2, 16));
    // The offsets patched below hold only for a plain 44-byte header followed by 320 data bytes.
    ASSERT_EQ(good.size(), 364);
    auto patched = [&](int at, const QByteArray &bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    auto u16 = [](uint16_t v) {
        QByteArray b(2, 0);
        put_le16(reinterpret_cast<uint8_t *>(b.data()), v);
        return b;
    };
    auto u32 = [](uint32_t v) {
        QByteArray b(4, 0);
        put_le32(reinterpret_cast<uint8_t *>(b.data()), v);
        return b;
    };
    struct Case {
        const char *what;
        QByteArray file;
        int rc;
        uint32_t frames;
    };
    // Offset 16 holds the format block's length, 20 the format tag, 32 the bytes per frame and 40
    // the data length. An oversized data length is limited to the 320 bytes present, giving 80
    // frames; 41 bytes hold 10 whole frames and the odd byte is dropped. The first 36 bytes end
    // just behind the format block, so cutting there removes the data chunk entirely.
    const Case cases[] = {
        {"bytes per frame 0", patched(32, u16(0)), -2, 0},
        {"extensible format tag", patched(20, u16(0xFFFE)), -2, 0},
        {"data length far beyond the file", patched(40, u32(0xFFFFFFF0)), 0, 80},
        {"data length cut short", patched(40, u32(41)), 0, 10},
        {"format block longer than the file", patched(16, u32(0x7FFFFFFF)), -3, 0},
        {"not RIFF", patched(0, "RIFX"), -3, 0},
        {"no data chunk", good.left(36), -3, 0},
        {"empty file", QByteArray(), -3, 0},
        {"header cut inside the format block", good.left(30), -3, 0},
    };
    for (const Case &c : cases) {
        // Without this, sizes left by an earlier case could pass for the result of this one.
        release_all_arrays();
        const QString p = path("patched.wav");
        ASSERT_TRUE(write_all(p, c.file));
        EXPECT_EQ(ZDUtils::read_wav(p, 1, 2), c.rc) << c.what;
        if (c.rc == 0) {
            EXPECT_EQ(abuffers[0].SIZE, c.frames) << c.what;
            EXPECT_EQ(abuffers[1].SIZE, c.frames) << c.what;
        }
    }
}

TEST_F(Wav, SkipsChunksBeforeTheData)
{
    const QByteArray good = read_all(sox_file("s16.wav", 2, 16));
    // An odd-length chunk and its pad byte between the format block and the data.
    QByteArray extra("LIST");
    // The length field says 5 and does not count the pad byte, so the chunk takes 8 + 5 + 1 = 14
    // bytes. A reader that skipped only 5 would look for the data chunk one byte too early.
    extra += QByteArray::fromHex("05000000") + "hello" + QByteArray(1, 0);
    QByteArray file = good.left(36) + extra + good.mid(36);
    const QString p = path("extra.wav");
    ASSERT_TRUE(write_all(p, file));
    ASSERT_EQ(ZDUtils::read_wav(p, 3, 4), 0);
    const std::vector<int16_t> ref = sox_samples(p);
    ASSERT_EQ(ref.size(), 160u);
    for (size_t i = 0; i < 80; ++i)
        ASSERT_EQ(abuffers[2].ADRESS[i], ref[2 * i]) << i;
}

TEST_F(Wav, BadArrayNumbersAndMissingFiles)
{
    const QString p = sox_file("s16.wav", 2, 16);
    // The bad number is once the first and once the second of the pair, as both have to be
    // checked.
    EXPECT_EQ(ZDUtils::read_wav(p, 0, 1), -1);
    EXPECT_EQ(ZDUtils::read_wav(p, 1, 101), -1);
    EXPECT_EQ(ZDUtils::read_wav(path("absent.wav"), 1, 2), -1);
    EXPECT_EQ(ZDUtils::write_wav(path("out.wav"), 1, 2), -1) << "no header read yet";
    EXPECT_FALSE(QFile::exists(path("out.wav")));
}

TEST_F(Wav, WrittenFilePassesSoxAndGivesBackClampedSamples)
{
    ASSERT_EQ(ZDUtils::read_wav(sox_file("s16.wav", 2, 16, 0.1), 1, 2), 0); // 800 frames
    const std::vector<double> left = {0, 1.9, -1.9, 32767, 32768, 40000, -32768, -32769, -1e9, 100.5};
    // Two elements longer than left; the 99s must not reach the file.
    const std::vector<double> right = {5, -5, 7, -7, 9, -9, 11, -11, 13, -13, 99, 99};
    fill(5, left);
    fill(6, right);
    const QString out = path("out.wav");
    ASSERT_EQ(ZDUtils::write_wav(out, 5, 6), 0);
    EXPECT_EQ(run_peer("soxi", {"-c", out}).value_or("").trimmed(), "2");
    EXPECT_EQ(run_peer("soxi", {"-b", out}).value_or("").trimmed(), "16");
    EXPECT_EQ(run_peer("soxi", {"-r", out}).value_or("").trimmed(), "8000");
    // The header counts exactly the frames written: the shorter array's 10.
    EXPECT_EQ(run_peer("soxi", {"-s", out}).value_or("").trimmed(), "10");
    // 10 frames of 4 bytes behind a 44-byte header. The file read before had 800 frames, so its
    // lengths must not be carried over.
    EXPECT_EQ(read_all(out).size(), 44 + 40);
    const std::vector<int16_t> got = sox_samples(out);
    // Fractions are cut towards zero (1.9 gives 1, -1.9 gives -1), and values outside the 16-bit
    // range stop at its ends instead of wrapping: 32768 gives 32767.
    const std::vector<int16_t> want_left = {0, 1, -1, 32767, 32767, 32767, -32768, -32768, -32768, 100};
    ASSERT_EQ(got.size(), 20u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(got[2 * i], want_left[i]) << i;
        EXPECT_EQ(got[2 * i + 1], int16_t(right[i])) << i;
    }
}

TEST_F(Wav, WritingAfterAMonoFileWritesNothing)
{
    // Both arrays have storage, so the refusal below can only come from the header.
    fill(1, {1, 2});
    fill(2, {1, 2});
    EXPECT_EQ(ZDUtils::read_wav(sox_file("mono.wav", 1, 16), 3, 4), -2);
    const QString out = path("out.wav");
    EXPECT_EQ(ZDUtils::write_wav(out, 1, 2), -2);
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(Wav, ArraysWithoutStorageWriteNothing)
{
    ASSERT_EQ(ZDUtils::read_wav(sox_file("s16.wav", 2, 16), 1, 2), 0);
    // The read has supplied a valid header and filled both arrays, so the missing second array is
    // the only reason left to refuse.
    free_abuff(abuffers[1]);
    const QString out = path("out.wav");
    EXPECT_EQ(ZDUtils::write_wav(out, 1, 2), -1);
    EXPECT_FALSE(QFile::exists(out));
}

} // namespace
