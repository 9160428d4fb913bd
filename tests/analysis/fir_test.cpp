// FIR design, whole-array filtering and the online filters, against scipy's firwin, freqz and lfilter and
// numpy's correlate, and small worked cases.
#include "analysis_fixture.h"
#include "python_oracle.h"

#include <cmath>
#include <numeric>
#include <random>

namespace {

// Tests the path of a FIR filter from design to use: cfirpar writes a divisor followed by the
// coefficients into a numbered array, DoArrayFIR applies such an array to another one, and
// SetUpFIR attaches it to a channel so that DoFIR can filter sample by sample. In both kinds of
// filtering the first coefficient meets the oldest sample and the sum is divided by element 0. The
// tests share the numbered arrays, the variables in buffers, and, for the online part, firpar and
// the channel table of recorder_link. A filter therefore has to be in its array before SetUpFIR,
// and set up before DoFIR.
class Fir : public AnalysisFixture {
protected:
    // Drops the divisor in element 0. The array must not be empty, or begin() + 1 would pass the
    // end.
    std::vector<double> taps(int n)
    {
        std::vector<double> a = array(n);
        return std::vector<double>(a.begin() + 1, a.end());
    }
    // The sum that a design scales to 32767. With the divisor 32767 this keeps a filtered value
    // from exceeding the largest input magnitude.
    static double abs_sum(const std::vector<double> &v)
    {
        double s = 0;
        for (double x : v)
            s += std::fabs(x);
        return s;
    }
};

TEST_F(Fir, LowAndBandPassEqualFirwinWithHannWindow)
{
    struct Case {
        char type;
        double rate, freq, width;
        int taps;
    };
    // All counts are odd, because an even count ends in a 0 that firwin does not produce; the next
    // test judges even counts by their response.
    const Case cases[] = {
        {'L', 1000, 50, 0, 101}, {'L', 250, 30, 0, 31}, {'L', 100, 10, 0, 5},
        {'B', 1000, 100, 40, 101}, {'B', 500, 50, 20, 51},
    };
    for (const Case &k : cases) {
        ASSERT_EQ(cfirpar(k.type, k.rate, k.freq, k.width, int16_t(k.taps), 3), 0) << k.type << k.taps;
        const std::vector<double> a = array(3);
        ASSERT_EQ(a.size(), size_t(k.taps) + 1);
        EXPECT_EQ(a[0], 32767);
        // A band is given to firwin by its two edges: centre 100 and width 40 become 80 and 120.
        // Its taps are then rescaled to the absolute sum that cfirpar uses.
        const std::vector<double> ref = python_oracle(
            "from scipy.signal import firwin\n"
            "t, fs, f, w, n = inp\n"
            "h = firwin(int(n), f, fs=fs, window='hann') if t == 0 else "
            "firwin(int(n), [f - w / 2, f + w / 2], pass_zero=False, fs=fs, window='hann')\n"
            "out(h * 32767 / np.abs(h).sum())\n",
            OracleInput().add(k.type == 'L' ? 0 : 1).add(k.rate).add(k.freq).add(k.width).add(k.taps));
        const std::vector<double> c = taps(3);
        ASSERT_EQ(ref.size(), c.size());
        for (size_t i = 0; i < c.size(); ++i)
            EXPECT_NEAR(c[i], ref[i], 1e-8) << k.type << k.taps << " tap " << i;
    }
}

TEST_F(Fir, HighPassBandStopAndEvenCountsByTheirResponse)
{
    // Magnitudes at 0 Hz, at the corner or centre, and near the Nyquist rate (freqz of the taps).
    struct Case {
        char type;
        double rate, freq, width;
        int taps;
        double zero_at; // a frequency where the response must vanish
        double pass_at; // one where it must be close to the response at pass_ref
        double pass_ref;
    };
    // For 64 and 40 taps the trailing 0 leaves a symmetric filter of odd length. A symmetric
    // filter of even length would vanish at half the rate and could not serve as a high-pass.
    const Case cases[] = {
        {'H', 1000, 50, 0, 101, 0, 300, 450},
        {'N', 1000, 200, 60, 101, 200, 0, 450},
        {'H', 500, 40, 0, 64, 0, 150, 200},
        {'L', 1000, 100, 0, 40, 400, 0, 20},
    };
    for (const Case &k : cases) {
        ASSERT_EQ(cfirpar(k.type, k.rate, k.freq, k.width, int16_t(k.taps), 4), 0) << k.type;
        const std::vector<double> c = taps(4);
        EXPECT_NEAR(abs_sum(c), 32767, 1e-6) << k.type;
        const std::vector<double> r = python_oracle(
            "from scipy.signal import freqz\n"
            "h = np.array(inp[0]); fs = inp[1]\n"
            "w, resp = freqz(h, worN=[inp[2], inp[3], inp[4]], fs=fs)\n"
            "out(np.abs(resp))\n",
            OracleInput().add(c).add(k.rate).add(k.zero_at).add(k.pass_at).add(k.pass_ref));
        ASSERT_EQ(r.size(), 3u);
        // The limits are relative to the gain at pass_ref, because scaling by the absolute sum
        // leaves the pass-band gain different from one design to the next.
        EXPECT_LT(r[0], 0.02 * r[2]) << k.type << k.taps;
        EXPECT_NEAR(r[1], r[2], 0.05 * r[2]) << k.type << k.taps;
    }
    // A high-pass has no response at 0 Hz: its coefficients sum to 0.
    ASSERT_EQ(cfirpar('H', 1000, 50, 0, 101, 4), 0);
    const std::vector<double> h = taps(4);
    // The response at 0 Hz is the plain sum of the coefficients.
    EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 0, 1e-9);
}

TEST_F(Fir, TapShapesOfSmallDesigns)
{
    ASSERT_EQ(cfirpar('L', 100, 10, 0, 5, 1), 0);
    std::vector<double> c = taps(1);
    ASSERT_EQ(c.size(), 5u);
    EXPECT_NEAR(c[0], 0, 1e-12); // the window is 0 at the ends
    EXPECT_NEAR(c[4], 0, 1e-12);
    EXPECT_GT(c[2], 0);
    // An even count: n - 1 taps around the centre and a trailing 0.
    ASSERT_EQ(cfirpar('L', 100, 10, 0, 4, 1), 0);
    c = taps(1);
    ASSERT_EQ(c.size(), 4u);
    // With n = 4 the taps sit at -1, 0 and 1, and the Hann window is 0.25 at the outer two, so
    // unlike the odd count above the first coefficient is not 0.
    EXPECT_NE(c[0], 0);
    EXPECT_NE(c[1], 0);
    EXPECT_NE(c[2], 0);
    EXPECT_EQ(c[3], 0);
    EXPECT_NEAR(abs_sum(c), 32767, 1e-9);
}

TEST_F(Fir, RefusedDesignsLeaveTheArray)
{
    // Known content, so that a refused design which still wrote to its target would show.
    set_array(2, {1, 2, 3});
    struct Case {
        char type;
        double rate, freq, width;
        int taps;
        int array;
    };
    const Case cases[] = {
        {'l', 1000, 50, 0, 11, 2},   // lower case is no type
        {'X', 1000, 50, 0, 11, 2},
        {'L', 1000, 50, 0, 1025, 2}, // too many taps
        {'L', 1000, 50, 0, 1, 2},    // one tap has no window
        {'L', 1000, 50, 0, 0, 2},
        {'L', 1000, 50, 0, -5, 2},
        {'L', 1000, 0, 0, 11, 2},    // no corner
        {'L', 0, 50, 0, 11, 2},      // no rate
        {'B', 1000, 100, 0, 11, 2},  // no bandwidth
        {'L', 1000, 50, 0, 11, 0},   // no such array
        {'L', 1000, 50, 0, 11, 101},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(cfirpar(k.type, k.rate, k.freq, k.width, int16_t(k.taps), int16_t(k.array)), -1)
            << k.type << " " << k.rate << " " << k.freq << " " << k.taps;
        EXPECT_EQ(array(2), (std::vector<double>{1, 2, 3}));
    }
}

TEST_F(Fir, ArrayFilteringEqualsCorrelation)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> d(-1000, 1000);
    std::vector<double> s(5000);
    for (double &x : s)
        x = d(gen);
    ASSERT_EQ(cfirpar('L', 500, 40, 0, 51, 1), 0);
    set_array(2, s);
    // The value -7 marks the elements that DoArrayFIR must leave alone at both ends.
    set_array(3, std::vector<double>(s.size(), -7.0));
    ASSERT_EQ(DoArrayFIR(1, 2, 3), 0);
    // A valid correlation of 5000 samples with 51 coefficients has 4950 values, but DoArrayFIR
    // writes one fewer, hence the slice to 4949. numpy's correlate does not reverse the
    // coefficients, which matches the order DoArrayFIR uses.
    const std::vector<double> ref =
        python_oracle("f = np.array(inp[0]); s = np.array(inp[1])\n"
                      "out(np.correlate(s, f[1:], 'valid')[:len(s) - (len(f) - 1)] / f[0])\n",
                      OracleInput().add(array(1)).add(s));
    const std::vector<double> out = array(3);
    // Each result goes to the centre of its window: window k is stored at k + 25, so elements 25
    // to 4973 are written.
    const size_t n = 51, half = n / 2;
    ASSERT_EQ(ref.size(), s.size() - n);
    for (size_t i = 0; i < half; ++i)
        EXPECT_EQ(out[i], -7.0);
    for (size_t k = 0; k < ref.size(); ++k)
        ASSERT_NEAR(out[k + half], ref[k], 1e-9 * (1 + std::fabs(ref[k]))) << k;
    for (size_t i = half + ref.size(); i < out.size(); ++i)
        EXPECT_EQ(out[i], -7.0);
}

TEST_F(Fir, ArrayFilteringWindowAndProgress)
{
    // 100 elements through 11 coefficients write elements 5 .. 93; the progress ends at 98.
    std::vector<double> coeffs(12, 1.0);
    // Eleven ones divided by 11 make a moving mean, and on a ramp the mean of a window equals its
    // centre element.
    coeffs[0] = 11;
    set_array(1, coeffs);
    std::vector<double> s(100);
    std::iota(s.begin(), s.end(), 0.0);
    set_array(2, s);
    set_array(3, std::vector<double>(100, -1.0));
    ASSERT_EQ(DoArrayFIR(1, 2, 3), 0);
    const std::vector<double> d = array(3);
    EXPECT_EQ(d[4], -1);
    EXPECT_EQ(d[5], 5); // mean of 0..10
    EXPECT_EQ(d[93], 93);
    EXPECT_EQ(d[94], -1);
    // DoArrayFIR leaves its progress in variable 801, that is buffers[800].
    EXPECT_EQ(buffers[800], 98);
    // In place, outputs already written feed the later windows.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = double(i * i);
    set_array(2, s);
    ASSERT_EQ(DoArrayFIR(1, 2, 2), 0);
    const std::vector<double> p = array(2);
    EXPECT_EQ(p[5], 35); // (0 + 1 + ... + 100) / 11
    // The window 1 to 11 of squares sums to 506, but element 5 already holds the output 35 instead
    // of 25, so the sum is 516.
    EXPECT_DOUBLE_EQ(p[6], (506 - 25 + 35) / 11.0);
}

TEST_F(Fir, ArrayFilteringCodes)
{
    set_array(1, {32767, 1, 2});
    set_array(2, {1, 2, 3, 4});
    set_array(3, {1, 2, 3, 4});
    set_array(4, {1, 2, 3});
    set_array(5, {1, 2});
    set_array(6, {5});
    set_array(7, {0, 1, 1});
    // A divisor and 1025 coefficients, one more than the limit of 1024.
    set_array(8, std::vector<double>(1026, 1.0));
    struct Case {
        int f, s, d;
        int32_t code;
    };
    // The filter comes first: -2 for its number, -3 for an array that is unset, has no
    // coefficients or has divisor 0, -4 for too many. Then come the source (-5 number, -6 unset)
    // and the destination (-7 number, -8 unset, -9 length unlike the source). -10 is a source with
    // no more elements than there are coefficients, which would leave nothing to write.
    const Case cases[] = {
        {0, 2, 3, -2}, {101, 2, 3, -2}, {6, 2, 3, -3}, {20, 2, 3, -3}, {7, 2, 3, -3}, // divisor 0
        {8, 2, 3, -4}, {1, 0, 3, -5}, {1, 20, 3, -6}, {1, 2, 101, -7}, {1, 2, 20, -8},
        {1, 2, 4, -9}, {1, 5, 5, -10}, {1, 2, 3, 0},
    };
    for (const Case &k : cases)
        EXPECT_EQ(DoArrayFIR(uint16_t(k.f), uint16_t(k.s), uint16_t(k.d)), k.code) << k.f << k.s << k.d;
}

// Adds three online channels whose chnum entries 4, 7 and 9 differ from the channel numbers 1 to
// 3, so that using one in place of the other shows up.
class OnlineFir : public Fir {
protected:
    void SetUp() override
    {
        Fir::SetUp();
        recorder_link::OnlineChannels &o = recorder_link::online();
        o.numchans = 3;
        o.chnum[0] = 4;
        o.chnum[1] = 7;
        o.chnum[2] = 9;
    }
    // Takes a channel number from 1 and returns its filter bits, which FIRFLG keeps under the
    // chnum entry rather than under the channel number.
    uint16_t flags(int channel) { return recorder_link::online().FIRFLG[recorder_link::online().chnum[channel - 1]]; }
};

TEST_F(OnlineFir, SetUpCodesInTheirOrder)
{
    set_array(1, {32767, 1, 2});
    set_array(2, std::vector<double>(1025, 1.0));
    set_array(3, {32767});
    set_array(4, {0.5, 1, 1});
    struct Case {
        int f, a, c, d, m;
        int32_t code;
    };
    // The columns are filter, coefficient array, channel, destination variable and averaging
    // length. The codes stand for a bad channel (-1), array number (-2), unusable array (-3), too
    // many coefficients (-4, here 1024), filter number outside 1 to 8 (-5), variable above 1000
    // (-6) and average above 512 (-7). The last row takes the highest accepted filter, variable
    // and average, and the checks below rely on it.
    const Case cases[] = {
        {1, 1, 0, 0, 0, -1}, {1, 1, 4, 0, 0, -1}, {1, 0, 1, 0, 0, -2}, {1, 50, 1, 0, 0, -3},
        {1, 3, 1, 0, 0, -3}, {1, 4, 1, 0, 0, -3}, {1, 2, 1, 0, 0, -4}, {0, 1, 1, 0, 0, -5},
        {9, 1, 1, 0, 0, -5}, {1, 1, 1, 1001, 0, -6}, {1, 1, 1, 0, 513, -7}, {8, 1, 2, 1000, 512, 0},
    };
    for (const Case &k : cases)
        EXPECT_EQ(SetUpFIR(int16_t(k.f), uint16_t(k.a), uint16_t(k.c), uint16_t(k.d), uint16_t(k.m)), k.code)
            << k.f << " " << k.a << " " << k.c << " " << k.d << " " << k.m;
    // Filter n owns bit n - 1, so filter 8 gives 0x80, and its parameters are in firpar[7].
    EXPECT_EQ(flags(2), 0x80);
    EXPECT_EQ(firpar[7].FIRSIZE, 2u);
    EXPECT_EQ(firpar[7].FIRFAC, 32767);
    // A negative filter number filters arrays at once.
    set_array(5, {1, 2, 3, 4});
    set_array(6, {0, 0, 0, 0});
    // With a negative filter number the next arguments are read as coefficient, source and
    // destination arrays. The results are small fractions such as (1 + 4) / 32767, so the test
    // only asks that the zeros have changed.
    EXPECT_EQ(SetUpFIR(-1, 1, 5, 6, 0), 0);
    EXPECT_NE(array(6), (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(OnlineFir, EverySampleThroughTheRingEqualsLfilter)
{
    ASSERT_EQ(cfirpar('L', 500, 30, 0, 101, 1), 0);
    ASSERT_EQ(SetUpFIR(3, 1, 2, 0, 0), 0);
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> d(-20000, 20000);
    std::vector<double> in(3000), got;
    for (double &x : in) {
        x = d(gen);
        int16_t s = int16_t(x);
        // DoFIR overwrites the sample with the filtered value, so each call needs its own 16-bit
        // copy.
        DoFIR(flags(2), 0, &s);
        got.push_back(s);
    }
    // lfilter applies its first coefficient to the newest sample, the opposite of DoFIR, hence the
    // reversal. The trunc follows the conversion to a 16-bit integer, and both filters start from
    // a history of zeros.
    const std::vector<double> ref = python_oracle("from scipy.signal import lfilter\n"
                                                  "f = np.array(inp[0]); x = np.array(inp[1])\n"
                                                  "out(np.trunc(lfilter(f[1:][::-1], [1.0], x) / f[0]))\n",
                                                  OracleInput().add(array(1)).add(in));
    ASSERT_EQ(ref.size(), got.size());
    int off_by_one = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_LE(std::fabs(got[i] - ref[i]), 1) << i;
        off_by_one += got[i] != ref[i]; // a sum a rounding step from an integer may truncate either way
    }
    EXPECT_LE(off_by_one, 3);
}

TEST_F(OnlineFir, DestinationsMovingAverageAndTwoFilters)
{
    // Filter 1: the mean of the latest two samples; filter 2: the latest sample doubled.
    set_array(1, {2, 1, 1});
    // The last coefficient meets the newest sample, so this filter doubles it and ignores the one
    // before.
    set_array(2, {1, 0, 2});
    // Destination variables count from 1: variable 5 is buffers[4] and takes its factor from
    // SCALE[4].
    ASSERT_EQ(SetUpFIR(1, 1, 1, 5, 0), 0); // into variable 5
    recorder_link::online().SCALE[4] = 3;
    int16_t s = 10;
    DoFIR(flags(1), recorder_link::online().SCALE[4], &s);
    EXPECT_EQ(s, 10);                    // the sample stays
    EXPECT_DOUBLE_EQ(buffers[4], 5.0 / 2 * 3); // v = 5, divided once more by the divisor, scaled

    // Both filters on one channel see the sample as it arrived; the later replacement wins.
    ASSERT_EQ(SetUpFIR(1, 1, 3, 0, 0), 0);
    ASSERT_EQ(SetUpFIR(2, 2, 3, 0, 0), 0);
    int16_t t = 100;
    DoFIR(flags(3), 0, &t);
    // Filter 1 alone would leave (0 + 100) / 2 = 50. Had filter 2 read that instead of the
    // original 100, the result would be 100.
    EXPECT_EQ(t, 200);

    // Moving average of absolute outputs over 3 values.
    ASSERT_EQ(SetUpFIR(4, 2, 1, 0, 3), 0);
    // Bit 3 selects filter 4 alone; the bits stored for channel 1 would also include filter 1.
    const uint16_t f4 = 0x8;
    std::vector<int> outs;
    for (int x : {-3, 6, -9, 0}) {
        int16_t v = int16_t(x);
        DoFIR(f4, 0, &v);
        outs.push_back(v);
    }
    // The absolute outputs are 6, 12, 18 and 0. Missing early values count as 0, so the sums are
    // 6, 18 and 36, then 30 once the first 6 drops out, each divided by 3.
    EXPECT_EQ(outs, (std::vector<int>{2, 6, 12, 10})); // |2x| summed over 3 and divided, integer
}

TEST_F(OnlineFir, OutputsOutsideSixteenBitsAreClamped)
{
    // 4 * 20000 = 80000 does not fit 16 bits; plain wrapping would turn it into 14464 instead of
    // the limit 32767.
    set_array(1, {1, 4}); // four times the sample
    ASSERT_EQ(SetUpFIR(1, 1, 1, 0, 0), 0);
    int16_t s = 20000;
    DoFIR(0x1, 0, &s);
    EXPECT_EQ(s, 32767);
    s = -20000;
    DoFIR(0x1, 0, &s);
    EXPECT_EQ(s, -32768);
}

} // namespace
