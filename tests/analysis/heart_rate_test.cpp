// Heart-beat detection on synthetic ECG with known beat times (250, 500 and 1000 Hz, with noise): rates,
// intervals and beat positions, cross-checked with scipy's find_peaks; the detectors' edge cases and codes.
#include "analysis_fixture.h"
#include "python_oracle.h"

#include "analysis/heart_rate.h"
#include "engine/random.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <random>

namespace {

class HeartRate : public AnalysisFixture {
protected:
    // seconds of ECG at rate Hz with R waves every 60/bpm s (plus `extra` spikes 150 ms after every
    // fifth beat), noise of standard deviation `sd`; the true R-peak sample indexes in `peaks`.
    std::vector<double> ecg(int rate, double seconds, double bpm, bool extra = false, double sd = 10)
    {
        std::mt19937 gen{unsigned(rate)};
        std::normal_distribution<double> noise(0, sd);
        const size_t n = size_t(rate * seconds);
        std::vector<double> x(n);
        for (double &v : x)
            v = noise(gen);
        peaks.clear();
        const double sigma = 0.008 * rate;
        int beat = 0;
        for (double t = 0.4; t < seconds - 0.2; t += 60.0 / bpm, ++beat) {
            std::vector<double> at{t};
            if (extra && beat % 5 == 2)
                at.push_back(t + 0.15);
            for (double c : at) {
                const double centre = c * rate;
                peaks.push_back(std::lround(centre));
                for (long i = long(centre - 6 * sigma); i <= long(centre + 6 * sigma); ++i)
                    if (i >= 0 && size_t(i) < n)
                        x[size_t(i)] += 1000 * std::exp(-0.5 * std::pow((double(i) - centre) / sigma, 2));
            }
        }
        return x;
    }
    std::vector<long> peaks;
};

TEST_F(HeartRate, RatesAndIntervalsOfCleanRhythms)
{
    for (int rate : {250, 500, 1000}) {
        set_array(1, ecg(rate, 20, 72));
        ASSERT_EQ(DetectHR(1, 2, rate, 0), 0) << rate;
        const std::vector<double> r = array(2);
        ASSERT_EQ(r.size(), size_t(4 * 20 + 4)) << rate;
        for (size_t i = 12; i < 4 * 19; ++i) // after 3 s
            EXPECT_NEAR(r[i], 72, 0.5) << rate << " value " << i;

        ASSERT_EQ(DetectHR(1, 3, rate, 1), 0);
        const std::vector<double> iv = array(3);
        EXPECT_EQ(abuffers[2].CPOS, iv.size());
        ASSERT_GT(iv.size(), 20u);
        ASSERT_LT(iv.size(), 26u);
        for (size_t i = 2; i < iv.size(); ++i)
            EXPECT_NEAR(iv[i], 833.3, 5) << rate << " interval " << i;
    }
}

TEST_F(HeartRate, BeatsMatchFindPeaks)
{
    for (int rate : {250, 500, 1000}) {
        const std::vector<double> x = ecg(rate, 12, 72);
        set_array(1, x);
        ASSERT_EQ(DetectHR(1, 2, rate, 2 | HR_MARKERS | (7 << 16)), 0);
        const std::vector<double> marks = array(100), beats = array(2);
        ASSERT_EQ(marks.size(), x.size());
        const std::vector<double> ref =
            python_oracle("from scipy.signal import find_peaks\n"
                          "x = np.array(inp[0]); fs = inp[1]\n"
                          "p, _ = find_peaks(x, height=500, distance=int(0.25 * fs))\n"
                          "out(p)\n",
                          OracleInput().add(x).add(rate));
        std::vector<double> found;
        for (size_t i = 0; i < marks.size(); ++i)
            if (marks[i] != 0) {
                EXPECT_EQ(marks[i], 7);
                EXPECT_EQ(beats[i], 1000) << "an accepted beat is a detected beat";
                found.push_back(double(i));
            }
        // Every beat after the first second lies within 40 ms of a peak that find_peaks sees.
        size_t matched = 0;
        for (double f : found) {
            if (f < rate)
                continue;
            double best = 1e9;
            for (double p : ref)
                best = std::min(best, std::fabs(p - f));
            EXPECT_LT(best, 0.04 * rate) << rate << " beat at " << f;
            ++matched;
        }
        size_t expected = 0;
        for (double p : ref)
            expected += p >= rate + 0.04 * rate;
        EXPECT_NEAR(double(matched), double(expected), 1) << rate;
    }
}

TEST_F(HeartRate, CloseBeatsAreDetectedButNotAccepted)
{
    set_array(1, ecg(500, 20, 72, true));
    ASSERT_EQ(DetectHR(1, 3, 500, 1), 0);
    const std::vector<double> iv = array(3);
    for (size_t i = 2; i < iv.size(); ++i)
        EXPECT_NEAR(iv[i], 833.3, 5) << i;
}

TEST_F(HeartRate, FlatSignalsAndRatesOutOfRange)
{
    set_array(1, std::vector<double>(5000, 3.0));
    ASSERT_EQ(DetectHR(1, 2, 500, 0), 0);
    EXPECT_EQ(array(2), std::vector<double>(4 * 10 + 4, 0.0));
    // Mode 4 shows the peak level; after 2 s without a beat it resets to 0.
    ASSERT_EQ(DetectHR(1, 2, 500, 4), 0);
    EXPECT_EQ(array(2).back(), 0);
    // Beats 3 s apart give 20 per minute: the rate is not accepted (without noise, which the detector
    // would take for beats once its peak level has timed out).
    set_array(1, ecg(500, 20, 20, false, 0));
    ASSERT_EQ(DetectHR(1, 2, 500, 0), 0);
    for (double v : array(2))
        EXPECT_EQ(v, 0);
}

TEST_F(HeartRate, HalfPeakAndAdaptiveDetectors)
{
    set_array(1, ecg(500, 20, 72));
    ASSERT_EQ(DetectHR(1, 2, 500, HR_HALF_PEAK), 0);
    std::vector<double> r = array(2);
    for (size_t i = 12; i < 4 * 19; ++i)
        EXPECT_NEAR(r[i], 72, 0.5) << i;
    ASSERT_EQ(DetectHR(1, 2, 500, HR_HALF_PEAK | 1), 0); // mode 1 gives nothing
    EXPECT_EQ(array(2), std::vector<double>(10000, 0.0));

    for (int rate : {250, 500, 1000}) {
        const std::vector<double> x = ecg(rate, 20, 72);
        set_array(1, x);
        mysrand(99);
        ASSERT_EQ(DetectHR(1, 2, rate, HR_ADAPTIVE), 0) << rate;
        const std::vector<double> first = array(2), marks = array(100);
        // The first second of the source was cleared in place.
        EXPECT_EQ(array(1)[size_t(rate) - 1], 0);
        EXPECT_EQ(array(1)[size_t(rate)], x[size_t(rate)]);
        // The detector learns its threshold during the cleared first second and then raises it slowly: the
        // beats are compared from the fourth second on.
        size_t beats = 0;
        for (size_t i = size_t(4 * rate); i < marks.size(); ++i) {
            if (marks[i] == 0)
                continue;
            EXPECT_EQ(marks[i], 4);
            double best = 1e9;
            for (long p : peaks)
                best = std::min(best, std::fabs(double(p) - double(i)));
            EXPECT_LT(best, 0.1 * rate) << rate << " beat at " << i;
            ++beats;
        }
        size_t truth = 0;
        for (long p : peaks)
            truth += p >= 4 * rate;
        EXPECT_NEAR(double(beats), double(truth), 1) << rate;
        for (size_t i = 4 * 6; i < 4 * 19; ++i)
            EXPECT_NEAR(first[i], 72, 1.5) << rate << " value " << i;
        // The threshold's random step comes from the engine's generator: a seed repeats the run.
        set_array(1, x);
        mysrand(99);
        ASSERT_EQ(DetectHR(1, 2, rate, HR_ADAPTIVE | 4), 0);
        const std::vector<double> t1 = array(2);
        set_array(1, x);
        mysrand(99);
        ASSERT_EQ(DetectHR(1, 2, rate, HR_ADAPTIVE | 4), 0);
        EXPECT_EQ(array(2), t1);
    }
}

TEST_F(HeartRate, CodesAndShortSources)
{
    set_array(1, {1, 2, 3});
    struct Case {
        int san, dan, freq, flags;
        int32_t code;
    };
    const Case cases[] = {
        {0, 2, 500, 0, -1}, {101, 2, 500, 0, -1}, {-1, 2, 500, 0, -1}, // no recording loaded
        {5, 2, 500, 0, -2}, {1, 0, 500, 0, -3},   {1, 101, 500, 0, -3},
        {1, 2, 49, 0, -5},  {1, 2, 1650, 0, -5},  {1, 2, 3, HR_HALF_PEAK, -5},
        {1, 2, 39, HR_ADAPTIVE, -5}, {1, 2, 1207, HR_ADAPTIVE, -5},
    };
    for (const Case &k : cases)
        EXPECT_EQ(DetectHR(k.san, k.dan, k.freq, k.flags), k.code) << k.san << " " << k.dan << " " << k.freq;
    // A source shorter than the settling second: only its own elements are cleared.
    set_array(1, std::vector<double>(100, 5.0));
    EXPECT_EQ(DetectHR(1, 2, 1000, HR_ADAPTIVE | 5), 0);
    EXPECT_EQ(array(1), std::vector<double>(100, 0.0));
    // Destination and source may be the same array.
    set_array(1, ecg(500, 10, 72));
    EXPECT_EQ(DetectHR(1, 1, 500, 0), 0);
    EXPECT_EQ(array(1).size(), size_t(4 * 10 + 4));
}

TEST_F(HeartRate, ChannelOfTheLoadedRecording)
{
    const std::vector<double> x = ecg(500, 20, 72);
    QTemporaryDir dir;
    std::vector<uint16_t> words;
    for (double v : x)
        words.push_back(uint16_t(int16_t(std::lround(v)) + 2048));
    // Channel 2 behind another channel's 100 words.
    recorder_link::RecordedChannel &ch = write_recording(dir.path(), 36, 100, words, 2);
    ch.CP_SDOFFS = 2048;
    ch.CP_YFLOUT = 1;
    recorder_link::LoadedRecording &r = recorder_link::recording();
    ASSERT_EQ(DetectHR(-2, 3, 500, 1), 0);
    std::vector<double> rounded(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        rounded[i] = double(std::lround(x[i]));
    set_array(1, rounded);
    ASSERT_EQ(DetectHR(1, 4, 500, 1), 0);
    EXPECT_EQ(array(3), array(4));
    EXPECT_EQ(DetectHR(-3, 3, 500, 1), -2); // no such channel
    r.chpar[1].CHN_SIZE = 0x80;
    EXPECT_EQ(DetectHR(-2, 3, 500, 1), -3); // neither byte nor word samples
    r.chpar[1].CHN_SIZE = 1;
    r.zddpath = dir.path() + QStringLiteral("/gone.zdd");
    EXPECT_EQ(DetectHR(-2, 3, 500, 1), -4);
}

} // namespace
