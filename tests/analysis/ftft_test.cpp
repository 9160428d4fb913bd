// The time-frequency analysis: its constant tables against their rules, the design (the worked example
// to the last counter, the edge settings and the refused ones), the per-sample schedule and stages, the
// designed filters' responses and the analysis of sines, chirps and bursts against scipy, and the
// commands as scripts reach them.
#include "analysis_fixture.h"
#include "python_oracle.h"

#include "analysis/ftft.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace {

struct Settings {
    int layers = 4, steepness = 1, bandstop = 1, residue = 0, channels = 1;
    double noise = 10;
};

// A zero-filled block with the given settings, designed; the design's answer in `result`.
std::unique_ptr<FTFTCNTR> designed(const Settings &s, int32_t *result = nullptr)
{
    auto b = std::make_unique<FTFTCNTR>();
    b->nlayer = int16_t(s.layers);
    b->steepness = int16_t(s.steepness);
    b->bandstop = int16_t(s.bandstop);
    b->RESIDUfl = int16_t(s.residue);
    b->nchan = int16_t(s.channels);
    b->noisefl = s.noise;
    const int32_t r = FTFTDFS(b.get());
    if (result)
        *result = r;
    else
        EXPECT_EQ(r, 0);
    b->squarefl = 1;
    b->lisample = 0;
    return b;
}

// A parameter array of 32 elements with the settings, and the source and destination numbers of
// command 11.
std::vector<double> parameters(const Settings &s, double src = 0, double dst = 0)
{
    std::vector<double> p(FTFT_PARAM_ELEMENTS, 0.0);
    p[0] = s.layers;
    p[1] = s.steepness;
    p[2] = s.bandstop;
    p[3] = s.residue;
    p[4] = s.channels;
    p[5] = s.noise;
    p[8] = src;
    p[9] = dst;
    return p;
}

// Feeds one sample to channel 0 (the others get the same).
void push(FTFTCNTR &b, double x)
{
    for (int c = 0; c < b.nchan; ++c)
        b.inputbuf[c] = x;
    LFTFTt(&b);
}

// The low-pass filter of layer j as full taps (centre in the middle), in units of 1.
std::vector<double> layer_taps(const FTFTCNTR &b, int j)
{
    const int n = (b.timpres[j] + 1) / 2;
    std::vector<double> h(size_t(2 * n - 1), 0.0);
    h[size_t(n - 1)] = b.filter0[j] / 32767.0;
    for (int k = 0; 2 * k + 1 < n; ++k) {
        const double c = b.LPfilter[b.Filindex[j] + k] / 32767.0;
        h[size_t(n - 1 + 2 * k + 1)] = h[size_t(n - 1 - 2 * k - 1)] = c;
    }
    return h;
}

// The Hilbert filter as a causal FIR: newer samples (lower delays) weighted +h, older ones -h.
std::vector<double> hilbert_taps(const FTFTCNTR &b)
{
    const int t = b.thilbfil / 2;
    std::vector<double> h(size_t(b.thilbfil), 0.0);
    for (int k = 0; 2 * k + 1 <= t; ++k) {
        const double c = b.hilbconi[k] / 32767.0;
        h[size_t(t - 2 * k - 1)] = c;
        h[size_t(t + 2 * k + 1)] = -c;
    }
    return h;
}

class Ftft : public AnalysisFixture {};

TEST_F(Ftft, ConstantTablesFollowTheirRules)
{
    const std::vector<double> expect = python_oracle(
        "import math\n"
        "at = [math.floor(2048 / math.pi * math.atan(i / 450)) for i in range(452)]\n"
        "at[450] = 512\n"
        "s0 = [16383] + [math.trunc(16383 * math.sin(math.pi * i / 2) / (math.pi * i / 2)) for i in range(1, 128)]\n"
        "s1 = [65532] + [math.trunc(65532 * (math.sin(math.pi * i / 128) / (math.pi * i / 128)) ** 2)\n"
        "                for i in range(1, 128)]\n"
        "out(at + s0 + s1)\n");
    ASSERT_EQ(expect.size(), size_t(ATANTAB_SIZE + 2 * SINC_TABLE_SIZE));
    for (int i = 0; i < ATANTAB_SIZE; ++i) {
        // Entry 172 is the table's one exception to its rule.
        EXPECT_EQ(atantab[i], i == 172 ? 238 : expect[size_t(i)]) << "atantab " << i;
    }
    EXPECT_EQ(expect[172], 237);
    for (int i = 0; i < SINC_TABLE_SIZE; ++i) {
        EXPECT_EQ(sinc0arp[i], expect[size_t(ATANTAB_SIZE + i)]) << "sinc0arp " << i;
        EXPECT_EQ(sinc1arp[i], expect[size_t(ATANTAB_SIZE + SINC_TABLE_SIZE + i)]) << "sinc1arp " << i;
    }
}

TEST_F(Ftft, WorkedDesignExample)
{
    const auto b = designed({});
    EXPECT_EQ(b->gnbin, 16);
    EXPECT_EQ(b->nlayer, 3);
    EXPECT_EQ(b->steepness, 4);
    EXPECT_EQ(b->ipi, 128);
    EXPECT_EQ(b->ipi2, 64);
    EXPECT_EQ(b->fdif, 42);
    EXPECT_EQ(b->bwsmlev, 42);
    EXPECT_EQ(b->freqmax, 2048);
    EXPECT_EQ(b->incrtot, 16);
    const int16_t timpres[] = {95, 47, 23, 11, 11};
    const int16_t filindex[] = {0, 24, 36, 42, 45};
    const int16_t nbina[] = {2, 4, 8, 16};
    const int16_t fillofs[] = {0, 95, 189, 281};
    const int16_t wrilofs[] = {95, 189, 281, 369};
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(b->timpres[j], timpres[j]) << j;
        EXPECT_EQ(b->Filindex[j], filindex[j]) << j;
    }
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(b->nbina[j], nbina[j]) << j;
        EXPECT_EQ(b->fillofs[j], fillofs[j]) << j;
        EXPECT_EQ(b->wrilofs[j], wrilofs[j]) << j;
        EXPECT_EQ(b->itrval[j], 2 << j);
        EXPECT_EQ(b->itrfil[j], 1 << j);
        EXPECT_EQ(b->iredsamp[j], -1);
        for (int c = 0; c < nbina[j]; ++c) {
            EXPECT_EQ(b->icfil[j][c], timpres[j] * c + (timpres[j] - 1) / 2 + 1) << j << " " << c;
            EXPECT_EQ(b->iwrbin[j][c], 2 * timpres[j + 1] * c) << j << " " << c;
        }
    }
    EXPECT_EQ(b->icfil[0][0], 48);
    EXPECT_EQ(b->icfil[3][15], 11 * 15 + 6);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(b->fcenterh[i], 128 * i + 64) << i;
        EXPECT_EQ(b->icos2ind[i], -1);
    }
    EXPECT_EQ(b->thilbfil, 63);
    EXPECT_EQ(b->HBchofs, 63);
    EXPECT_EQ(b->icfilH, 32);
    EXPECT_EQ(b->totdelay, 207);
    EXPECT_EQ(b->RESdelay, 47 + 30);
    EXPECT_EQ(b->LPchofs, 369);
    EXPECT_EQ(b->postflag, 0);
    EXPECT_EQ(b->isamcir, -1);
    EXPECT_EQ(b->isamcir0, -1);
    EXPECT_EQ(b->hilbert, 1);
    EXPECT_EQ(b->freqfl, 1);
    EXPECT_EQ(b->overlapR, 1);
    EXPECT_EQ(b->assem, 0);
    EXPECT_EQ(b->atanar, atantab);
    const int16_t cosines[] = {1, 0, -1, 0}, sines[] = {0, 1, 0, -1};
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(b->icos2[m], cosines[m]);
        EXPECT_EQ(b->isin2[m], sines[m]);
    }
    // Every layer filter adds up to 1 within rounding; the Hilbert coefficients are all positive and
    // the first one is the largest.
    for (int j = 0; j < 4; ++j) {
        int32_t sum = b->filter0[j];
        for (int k = b->Filindex[j]; k < b->Filindex[j + 1]; ++k)
            sum += 2 * b->LPfilter[k];
        EXPECT_NEAR(sum, 32767, 5) << "layer " << j;
    }
    for (int k = 0; k < 16; ++k)
        EXPECT_GT(b->hilbconi[k], 0) << k;
    EXPECT_EQ(b->hilbconi[16], 0);
    // The Hilbert filter's alternating sum doubled is 32767 within rounding: unit gain at fs/4.
    int32_t alternating = 0;
    for (int k = 0; k < 16; ++k)
        alternating += k % 2 == 0 ? b->hilbconi[k] : -b->hilbconi[k];
    EXPECT_NEAR(2 * alternating, 32767, 16);
}

TEST_F(Ftft, EdgeDesigns)
{
    struct Case {
        Settings s;
        int16_t gnbin, ipi, steepness, totdelay, LPchofs, residue;
        std::vector<int16_t> timpres;
    };
    const Case cases[] = {
        {{1, 1, 1, 0, 1, 0}, 2, 1024, 4, 35, 11, 0, {11, 11}},
        {{4, 2, 1, 0, 1, 0},
         16,
         128,
         8,
         95 + 47 * 2 + 23 * 4 + 11 * 8 + 30,
         191 + 2 * 95 + 4 * 47 + 8 * 23,
         0,
         {191, 95, 47, 23, 23}},
        {{4, 0, 1, 0, 1, 0}, 16, 128, 4, 207, 369, 0, {95, 47, 23, 11, 11}},
        {{4, -7, 1, 0, 1, 0}, 16, 128, 4, 207, 369, 0, {95, 47, 23, 11, 11}},
        {{4, 1, 1, 5, 1, 0}, 16, 128, 4, 207, 369, 1, {95, 47, 23, 11, 11}},
        {{4, 1, 1, -3, 1, 0}, 16, 128, 4, 207, 369, 0, {95, 47, 23, 11, 11}},
        // The largest steepness for each layer count.
        {{1, 16, 1, 0, 1, 0}, 2, 1024, 64, 95 + 30, 191, 0, {191, 191}},
        {{3, 4, 1, 0, 1, 0}, 8, 256, 16, 95 + 47 * 2 + 23 * 4 + 30, 191 + 2 * 95 + 4 * 47, 0, {191, 95, 47, 47}},
        // Eight channels fit the rings of the worked example.
        {{4, 1, 1, 0, 8, 0}, 16, 128, 4, 207, 369, 0, {95, 47, 23, 11, 11}},
    };
    for (const Case &k : cases) {
        const auto b = designed(k.s);
        const std::string at = "N " + std::to_string(k.s.layers) + " s " + std::to_string(k.s.steepness);
        EXPECT_EQ(b->gnbin, k.gnbin) << at;
        EXPECT_EQ(b->ipi, k.ipi) << at;
        EXPECT_EQ(b->steepness, k.steepness) << at;
        EXPECT_EQ(b->totdelay, k.totdelay) << at;
        EXPECT_EQ(b->LPchofs, k.LPchofs) << at;
        EXPECT_EQ(b->RESIDUfl, k.residue) << at;
        for (size_t j = 0; j < k.timpres.size(); ++j)
            EXPECT_EQ(b->timpres[j], k.timpres[j]) << at << " layer " << j;
    }
}

TEST_F(Ftft, RefusedDesigns)
{
    const Settings refused[] = {
        {4, 3, 1, 0, 1, 0},                                              // the first layer too steep (c_0 = 192)
        {1, 17, 1, 0, 1, 0}, {4, 32767, 1, 0, 1, 0}, {0, 1, 1, 0, 1, 0}, // layer counts beyond the tables
        {5, 1, 1, 0, 1, 0},  {-1, 1, 1, 0, 1, 0},    {4, 1, 1, 0, 0, 0}, // channel counts beyond the rings
        {4, 1, 1, 0, 9, 0},  {4, 1, 0, 0, 1, 0},                         // no taps in the shallow layers
        {4, 1, -2, 0, 1, 0}, {4, 1, 2, 0, 1, 0},                         // Hilbert filters longer than their table
        {4, 1, 8, 0, 1, 0},  {1, 5, 1, 0, 1, 0},                         // the window index would reach 141
        {2, 5, 1, 0, 1, 0},  {4, 2, 1, 0, 6, 0},                         // 6 x 753 ring samples
    };
    for (const Settings &s : refused) {
        int32_t r = 0;
        designed(s, &r);
        EXPECT_EQ(r, -1) << "N " << s.layers << " s " << s.steepness << " B " << s.bandstop << " channels "
                         << s.channels;
    }
    int32_t r = 1;
    designed({4, 2, 1, 0, 5, 0}, &r);
    EXPECT_EQ(r, 0);
}

TEST_F(Ftft, EveryAcceptedSettingFitsTheBlock)
{
    // Every combination near and beyond the limits is refused or gives a layout inside the block's
    // tables; the accepted ones then run on extreme samples.
    int accepted = 0;
    for (int layers = -1; layers <= 6; ++layers)
        for (int steep = -2; steep <= 18; ++steep)
            for (int stop = -2; stop <= 9; ++stop)
                for (int residue : {0, 1})
                    for (int channels : {0, 1, 2, 5, 8, 9}) {
                        int32_t r = 0;
                        const auto b = designed({layers, steep, stop, residue, channels, 10}, &r);
                        if (r != 0)
                            continue;
                        ++accepted;
                        const int L = b->nlayer;
                        const std::string at = std::to_string(layers) + " " + std::to_string(steep) + " " +
                                               std::to_string(stop) + " " + std::to_string(channels);
                        ASSERT_TRUE(L >= 0 && L < FTFT_MAX_LAYERS) << at;
                        ASSERT_LE(channels * b->LPchofs, FTFT_LAYER_RING) << at;
                        ASSERT_LE(channels * b->thilbfil, FTFT_HILBERT_RING) << at;
                        ASSERT_LE(b->thilbfil / 2, 2 * FTFT_HILBERT_COEFFS - 1) << at;
                        ASSERT_LE(b->Filindex[L + 1], FTFT_LP_COEFFS) << at;
                        // The last layer's rings end where one channel's part ends.
                        ASSERT_EQ(b->fillofs[L] + (1 << L) * b->timpres[L], b->LPchofs) << at;
                        for (int k = 0; k < 40; ++k)
                            push(*b, k % 3 == 0 ? 32767 : k % 3 == 1 ? -32768 : 1e9);
                    }
    EXPECT_GT(accepted, 100);
}

// The layer filters are half-band low-passes and the Hilbert filter a quadrature filter: checked through
// scipy's frequency response of the taps as designed.
TEST_F(Ftft, DesignedFiltersFrequencyResponses)
{
    for (const Settings &s : {Settings{}, Settings{4, 2, 1, 0, 1, 0}, Settings{1, 1, 1, 0, 1, 0}}) {
        const auto b = designed(s);
        OracleInput in;
        for (int j = 0; j <= b->nlayer; ++j)
            in.add(layer_taps(*b, j));
        in.add(hilbert_taps(*b));
        // Per layer: gain at 0, at a quarter of the rate, at half the rate, the largest pass-band
        // deviation below 0.1 of the rate, and the largest stop-band gain above 0.4; the Hilbert filter's
        // gain at fs/4, its smallest and largest gain between 0.05 and 0.45 of the rate, and its phase
        // after removing the delay (in units of pi/2).
        const std::vector<double> r = python_oracle(
            "from scipy.signal import freqz\n"
            "res = []\n"
            "for h in inp[:-1]:\n"
            "    w, H = freqz(h, worN=4096, fs=1.0)\n"
            "    a = np.abs(H)\n"
            "    res += [a[0], a[2048], abs(np.sum(np.array(h) * (-1.0) ** np.arange(len(h)))),\n"
            "            np.max(np.abs(a[w < 0.1] - 1)), np.max(a[w > 0.4])]\n"
            "h = inp[-1]\n"
            "w, H = freqz(h, worN=4096, fs=1.0)\n"
            "a = np.abs(H)\n"
            "mid = (w > 0.05) & (w < 0.45)\n"
            "d = (len(h) - 1) // 2\n"
            "ph = np.angle(H * np.exp(2j * np.pi * w * d))\n"
            "res += [a[2048], a[mid].min(), a[mid].max(), ph[mid].min() / (np.pi / 2), ph[mid].max() / (np.pi / 2)]\n"
            "out(res)\n",
            in);
        ASSERT_EQ(r.size(), size_t(5 * (b->nlayer + 1) + 5));
        for (int j = 0; j <= b->nlayer; ++j) {
            const double *v = &r[size_t(5 * j)];
            SCOPED_TRACE("layer " + std::to_string(j));
            EXPECT_NEAR(v[0], 1.0, 2e-4);
            EXPECT_NEAR(v[1], 0.5, 2e-3); // half band: half the gain at the band edge
            EXPECT_NEAR(v[2], 0.0, 3e-3);
            EXPECT_LT(v[3], 0.01);
            EXPECT_LT(v[4], 0.01);
        }
        const double *hv = &r[size_t(5 * (b->nlayer + 1))];
        EXPECT_NEAR(hv[0], 1.0, 1e-3);
        EXPECT_GT(hv[1], 0.95);
        EXPECT_LT(hv[2], 1.05);
        // Newer minus older samples: a quarter turn ahead (+pi/2) after the delay is removed.
        EXPECT_NEAR(hv[3], 1.0, 1e-9);
        EXPECT_NEAR(hv[4], 1.0, 1e-9);
    }
}

TEST_F(Ftft, LayerAndOutputSchedule)
{
    const auto b = designed({});
    std::vector<int> runs[4], outputs;
    int16_t centres[4];
    for (int j = 0; j < 4; ++j)
        centres[j] = b->icfil[j][0];
    for (int k = 1; k <= 64; ++k) {
        b->freq[0] = -1; // the output step always writes it
        push(*b, 0);
        for (int j = 0; j < 4; ++j) {
            if (b->icfil[j][0] != centres[j])
                runs[j].push_back(k);
            centres[j] = b->icfil[j][0];
        }
        if (b->freq[0] != -1)
            outputs.push_back(k);
    }
    EXPECT_EQ(runs[0], std::vector<int>({1,  3,  5,  7,  9,  11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31,
                                         33, 35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55, 57, 59, 61, 63}));
    EXPECT_EQ(runs[1], std::vector<int>({2, 6, 10, 14, 18, 22, 26, 30, 34, 38, 42, 46, 50, 54, 58, 62}));
    EXPECT_EQ(runs[2], std::vector<int>({4, 12, 20, 28, 36, 44, 52, 60}));
    EXPECT_EQ(runs[3], std::vector<int>({8, 24, 40, 56}));
    EXPECT_EQ(outputs, std::vector<int>({16, 32, 48, 64}));
}

TEST_F(Ftft, SilenceGivesNoAmplitudeAndHalfABinAboveEachCentre)
{
    for (int channels : {1, 3}) {
        const auto b = designed({4, 1, 1, 0, channels, 10});
        for (int k = 0; k < 16 * 20; ++k)
            push(*b, 0);
        for (int c = 0; c < channels; ++c) {
            for (int bin = 0; bin < 16; ++bin) {
                const int i = c * 16 + bin;
                EXPECT_EQ(b->amp[i], 0) << i;
                EXPECT_EQ(b->freq[i], (bin + 1) * 128) << i;
                EXPECT_EQ(b->ss[i], 0);
                EXPECT_EQ(b->hh[i], 0);
            }
        }
    }
}

TEST_F(Ftft, OutOfRangeSampleEntersAsMostNegative)
{
    const auto b = designed({4, 1, 1, 0, 2, 10});
    b->inputbuf[0] = 40000;
    b->inputbuf[1] = -12.9;
    LFTFTt(b.get());
    EXPECT_EQ(b->filbufH[0], -32768);
    EXPECT_EQ(b->filbufH[63], -12);
}

TEST_F(Ftft, OverlapMergeGivesBothMagnitudesToTheLarger)
{
    // Bins 3 and 4 of channel 1 see one narrow component at 500 and 510; bin 3's threshold is 448.
    for (bool upperLarger : {false, true}) {
        const auto b = designed({4, 1, 1, 0, 2, 10});
        b->nbin = 16;
        for (int i = 0; i < 32; ++i) {
            b->freq[i] = int16_t((i % 16) * 128 + 64);
            b->bandwsm[i] = 100; // wide: never merged
        }
        const int lo = 16 + 3, hi = 16 + 4;
        b->freq[lo] = 500;
        b->freq[hi] = 510;
        b->bandwsm[lo] = 5;
        b->ss[lo] = -300;
        b->hh[lo] = 400;
        b->ss[hi] = upperLarger ? 3000 : 30;
        b->hh[hi] = upperLarger ? -4000 : 40;
        compoverl(b.get());
        instampl(b.get());
        const int win = upperLarger ? hi : lo, lose = upperLarger ? lo : hi;
        const int ss = upperLarger ? 3300 : -330, hh = upperLarger ? -4400 : 440;
        EXPECT_EQ(b->ss[win], ss);
        EXPECT_EQ(b->hh[win], hh);
        EXPECT_EQ(b->amp[win], int(std::sqrt(double(ss) * ss + double(hh) * hh)));
        EXPECT_EQ(b->amp[lose], 0);
        EXPECT_EQ(b->freq[lose], upperLarger ? 3 * 128 + 64 : 4 * 128 + 64);
        EXPECT_EQ(b->freq[win], upperLarger ? 510 : 500);
    }
    // Each condition on its own keeps the pair apart.
    struct Case {
        int16_t freqLo, freqHi, bandw;
        const char *why;
    };
    const Case apart[] = {
        {448, 460, 5, "lower bin not above its threshold"},
        {500, 542, 5, "frequencies 42 apart"},
        {500, 510, 42, "lower bin not narrow"},
    };
    for (const Case &k : apart) {
        const auto b = designed({});
        b->nbin = 16;
        for (int i = 0; i < 16; ++i)
            b->freq[i] = int16_t(i * 128 + 64);
        b->freq[3] = k.freqLo;
        b->freq[4] = k.freqHi;
        b->bandwsm[3] = k.bandw;
        b->ss[3] = 100;
        b->ss[4] = 10;
        compoverl(b.get());
        EXPECT_EQ(b->ss[3], 100) << k.why;
        EXPECT_EQ(b->ss[4], 10) << k.why;
    }
}

TEST_F(Ftft, ResidueOptionAnalysesTheLowerHalfAndCollectsTheUpper)
{
    // The same input through a block with and one without the residue option: their first layers agree,
    // and the residue is the energy of the upper band that the plain block writes into its next layer.
    auto plain = designed({4, 1, 1, 0, 1, 10});
    auto residue = designed({4, 1, 1, 1, 1, 10});
    int64_t upperEnergy = 0;
    for (int k = 1; k <= 16 * 40; ++k) {
        const double x = 8000 * std::sin(0.77 * std::numbers::pi * k) + 3000 * std::sin(0.2 * std::numbers::pi * k);
        const int w = plain->wrilofs[0] + plain->iwrbin[0][0] + plain->timpres[1];
        push(*plain, x);
        push(*residue, x);
        if (k % 2 == 1) { // layer 0 ran
            upperEnergy +=
                int64_t(plain->filbuf[w]) * plain->filbuf[w] + int64_t(plain->filbufI[w]) * plain->filbufI[w];
        }
        if (k % 16 == 0) {
            ASSERT_EQ(residue->nbin, 8);
            if (k > 16 * 30) {
                // Bins 0 .. 7 cover 0 .. 1024: the low sine (0.1 of the rate, 409.6 units) in bin 3.
                int best = 0;
                for (int bin = 1; bin < 8; ++bin)
                    if (residue->amp[bin] > residue->amp[best])
                        best = bin;
                EXPECT_EQ(best, 3) << k;
                EXPECT_NEAR(residue->freq[best], 409.6, 16) << k;
            }
            EXPECT_EQ(residue->RES2IDU[0], std::min<int64_t>(upperEnergy, INT32_MAX)) << k;
            upperEnergy = 0;
        }
    }
}

// ---- The analysis of signals, cross-checked with scipy ----

// n samples of amplitude a at frequency f (in units of the sampling rate).
std::vector<double> sine(int n, double f, double a, double phase = 0.3)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        x[size_t(k)] = a * std::sin(2 * std::numbers::pi * f * k + phase);
    return x;
}

struct Frame {
    int sample; // 1-based count of the sample after which the output step ran
    std::vector<int16_t> amp, freq;
};

// Runs x through channel 0 and collects the bins after every output step.
std::vector<Frame> analyse(FTFTCNTR &b, const std::vector<double> &x)
{
    std::vector<Frame> frames;
    const int bins = ftft_output_bins(b);
    for (size_t k = 0; k < x.size(); ++k) {
        push(b, x[k]);
        if (b.postflag == 0)
            frames.push_back(
                {int(k + 1), std::vector<int16_t>(b.amp, b.amp + bins), std::vector<int16_t>(b.freq, b.freq + bins)});
    }
    return frames;
}

// After this many samples a steady input has passed the whole span of every filter.
int settled(const FTFTCNTR &b)
{
    return 2 * b.totdelay + b.gnbin;
}

int loudest(const Frame &f)
{
    return int(std::max_element(f.amp.begin(), f.amp.end()) - f.amp.begin());
}

TEST_F(Ftft, SineAtABinCentreLandsInThatBin)
{
    // Bin b's centre is (b + 1/2) / 32 of the sampling rate; scipy's 64-point STFT has its bin 2b + 1 there.
    std::vector<double> all;
    const int n = 2048;
    for (int bin = 0; bin < 16; ++bin) {
        const std::vector<double> x = sine(n, (bin + 0.5) / 32, 10000);
        all.insert(all.end(), x.begin(), x.end());
    }
    const std::vector<double> stftBins =
        python_oracle("from scipy.signal import stft\n"
                      "x = np.array(inp[0]).reshape(-1, 2048)\n"
                      "res = []\n"
                      "for row in x:\n"
                      "    f, t, Z = stft(row, nperseg=64)\n"
                      "    res.append(int(np.argmax(np.abs(Z[:, 4:-4]).mean(axis=1))))\n"
                      "out(res)\n",
                      OracleInput().add(all));
    ASSERT_EQ(stftBins.size(), 16u);
    for (int bin = 0; bin < 16; ++bin) {
        SCOPED_TRACE("bin " + std::to_string(bin));
        EXPECT_EQ(int(stftBins[size_t(bin)]) / 2, bin);
        const auto b = designed({});
        const std::vector<double> x(all.begin() + bin * n, all.begin() + (bin + 1) * n);
        const std::vector<Frame> frames = analyse(*b, x);
        for (const Frame &f : frames) {
            if (f.sample <= settled(*b))
                continue;
            EXPECT_EQ(loudest(f), bin) << f.sample;
            EXPECT_NEAR(f.freq[size_t(bin)], bin * 128 + 64, 16) << f.sample;
            EXPECT_NEAR(f.amp[size_t(bin)], 10000, 1500) << f.sample;
        }
    }
}

TEST_F(Ftft, FewerLayersPutASineInTheirWiderBins)
{
    for (int layers = 1; layers <= 3; ++layers) {
        const int bins = 1 << layers;
        for (int bin = 0; bin < bins; ++bin) {
            SCOPED_TRACE("layers " + std::to_string(layers) + " bin " + std::to_string(bin));
            const auto b = designed({layers, 1, 1, 0, 1, 10});
            const double f = (bin + 0.5) / (2 * bins);
            const std::vector<Frame> frames = analyse(*b, sine(2048, f, 10000));
            for (const Frame &fr : frames) {
                if (fr.sample <= settled(*b))
                    continue;
                ASSERT_EQ(loudest(fr), bin) << fr.sample;
                EXPECT_NEAR(fr.freq[size_t(bin)], f * 4096, b->ipi / 8.0) << fr.sample;
            }
        }
    }
}

TEST_F(Ftft, ChannelsAreAnalysedIndependently)
{
    // Eight channels with eight different inputs give, channel by channel, what a one-channel analysis of
    // the same input gives.
    const auto all = designed({4, 1, 1, 0, 8, 10});
    std::vector<std::unique_ptr<FTFTCNTR>> single;
    std::vector<std::vector<double>> inputs;
    for (int c = 0; c < 8; ++c) {
        single.push_back(designed({4, 1, 1, 0, 1, 10}));
        inputs.push_back(sine(1500, (2 * c + 1.3) / 32, 2000.0 + 3000 * c, c));
    }
    for (size_t k = 0; k < 1500; ++k) {
        for (int c = 0; c < 8; ++c) {
            all->inputbuf[c] = inputs[size_t(c)][k];
            push(*single[size_t(c)], inputs[size_t(c)][k]);
        }
        LFTFTt(all.get());
        if (all->postflag != 0)
            continue;
        for (int c = 0; c < 8; ++c) {
            const FTFTCNTR &one = *single[size_t(c)];
            for (int bin = 0; bin < 16; ++bin) {
                const int i = 16 * c + bin;
                ASSERT_EQ(all->amp[i], one.amp[bin]) << k << " channel " << c << " bin " << bin;
                ASSERT_EQ(all->freq[i], one.freq[bin]) << k << " channel " << c << " bin " << bin;
                ASSERT_EQ(all->bandwsm[i], one.bandwsm[bin]) << k << " channel " << c << " bin " << bin;
                ASSERT_EQ(all->ss[i], one.ss[bin]) << k << " channel " << c << " bin " << bin;
            }
        }
    }
}

TEST_F(Ftft, FullScaleSineSaturatesWithoutWrapping)
{
    for (double f : {3.5 / 32, 8.5 / 32, 12.25 / 32}) {
        const auto b = designed({});
        const std::vector<Frame> frames = analyse(*b, sine(4096, f, 32767, 0));
        const int bin = int(f * 32);
        for (const Frame &fr : frames) {
            if (fr.sample <= settled(*b))
                continue;
            EXPECT_EQ(loudest(fr), bin) << fr.sample;
            EXPECT_GT(fr.amp[size_t(bin)], 30000) << fr.sample;
            EXPECT_NEAR(fr.freq[size_t(bin)], f * 4096, 16) << fr.sample;
        }
    }
}

TEST_F(Ftft, ChirpIsTrackedMonotonically)
{
    // A linear chirp from 0.05 to 0.45 of the sampling rate; after the delay each frame's loudest bin
    // follows the frequency that entered totdelay samples earlier, and never moves back.
    const int n = 16 * 1024;
    const double f0 = 0.05, f1 = 0.45;
    std::vector<double> x(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        x[size_t(k)] = 8000 * std::sin(2 * std::numbers::pi * (f0 * k + (f1 - f0) * k * k / (2.0 * n)));
    const std::vector<double> ref =
        python_oracle("from scipy.signal import chirp\n"
                      "n = int(inp[0]); t = np.arange(n)\n"
                      "out(8000 * chirp(t, f0=0.05, t1=n, f1=0.45, method='linear', phi=-90))\n",
                      OracleInput().add(n));
    ASSERT_EQ(ref.size(), x.size());
    for (size_t k = 0; k < x.size(); k += 997)
        ASSERT_NEAR(x[k], ref[k], 1e-6 * 8000) << k;
    const auto b = designed({});
    const std::vector<Frame> frames = analyse(*b, x);
    int lastBin = 0;
    for (const Frame &fr : frames) {
        if (fr.sample <= b->totdelay + 32)
            continue;
        const double expected = (f0 + (f1 - f0) * double(fr.sample - b->totdelay) / n) * 4096;
        const int bin = loudest(fr);
        EXPECT_GE(bin, lastBin) << fr.sample;
        lastBin = bin;
        EXPECT_NEAR(fr.freq[size_t(bin)], expected, 64) << fr.sample;
    }
    EXPECT_GE(lastBin, 13);
}

TEST_F(Ftft, BurstOnsetAppearsNearTheTotalDelay)
{
    const int onset = 1000;
    std::vector<double> x(3000, 0.0);
    const std::vector<double> s = sine(2000, 6.5 / 32, 10000);
    std::copy(s.begin(), s.end(), x.begin() + onset);
    const auto b = designed({});
    const std::vector<Frame> frames = analyse(*b, x);
    int first = -1;
    for (const Frame &fr : frames) {
        if (fr.amp[6] > 5000) {
            first = fr.sample;
            break;
        }
    }
    EXPECT_GE(first, onset + b->totdelay - 64);
    EXPECT_LE(first, onset + b->totdelay + 64);
    for (const Frame &fr : frames)
        if (fr.sample <= onset) {
            EXPECT_EQ(fr.amp[6], 0) << fr.sample;
        }
}

TEST_F(Ftft, ComponentBetweenTwoBinsIsMergedIntoOne)
{
    // A sine in the upper part of bin 5, near bin 6: both bins see it at nearly the same frequency.
    const double f = (5 * 128 + 118) / 4096.0;
    const auto b = designed({});
    const std::vector<Frame> frames = analyse(*b, sine(8192, f, 10000));
    int merged = 0, counted = 0;
    for (const Frame &fr : frames) {
        if (fr.sample <= settled(*b))
            continue;
        ++counted;
        const bool fiveLost = fr.amp[5] == 0 && fr.freq[5] == b->fcenterh[5];
        const bool sixLost = fr.amp[6] == 0 && fr.freq[6] == b->fcenterh[6];
        if (fiveLost || sixLost) {
            ++merged;
            const int win = fiveLost ? 6 : 5;
            EXPECT_NEAR(fr.freq[size_t(win)], f * 4096, 24) << fr.sample;
        }
    }
    EXPECT_GT(counted, 300);
    EXPECT_GT(merged, counted / 2);
}

// ---- The commands ----

TEST_F(Ftft, WholeArrayEqualsTheSampleLoop)
{
    std::vector<double> x = sine(3000, 4.3 / 32, 9000);
    const std::vector<double> y = sine(3000, 11.1 / 32, 3000);
    for (size_t k = 0; k < x.size(); ++k)
        x[k] += y[k];
    set_array(1, parameters({}, 2, 3));
    set_array(2, x);
    set_array(3, std::vector<double>(x.size(), 7.0));
    ASSERT_EQ(dftft_dispatch(0, 1), 0);
    ASSERT_EQ(dftft_dispatch(11, 0), 0);
    const std::vector<double> packed = array(3);

    ASSERT_EQ(dftft_dispatch(0, 1), 0);
    ABUFF &p = abuffers[0];
    int nonzero = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        p.ADRESS[8] = x[k];
        ASSERT_EQ(dftft_dispatch(1, 0), 0);
        EXPECT_EQ(p.ADRESS[16], double(k % 16));
        ASSERT_EQ(dftft_dispatch(2, 0), 0);
        const double a = p.ADRESS[16];
        ASSERT_EQ(dftft_dispatch(3, 0), 0);
        const double f = p.ADRESS[16];
        EXPECT_EQ(packed[k], f * 65536 + a) << k;
        nonzero += packed[k] != 0;
    }
    EXPECT_GT(nonzero, 1000);
}

TEST_F(Ftft, CommandResultsAndCodes)
{
    const std::vector<double> params = parameters({4, 1, 1, 0, 2, 10});
    set_array(4, params);
    // Before any command 0 array 1 is the parameter array.
    EXPECT_EQ(dftft_dispatch(6, 0), -2);
    set_array(1, params);
    // Nothing designed yet: the reading and feeding commands refuse; the size needs no analysis.
    for (int cmd : {1, 2, 3, 4, 5, 7, 11})
        EXPECT_EQ(dftft_dispatch(int16_t(cmd), 0), -1) << cmd;
    EXPECT_EQ(dftft_dispatch(6, 0), 0);
    EXPECT_EQ(array(1)[16], 22712);
    ASSERT_EQ(dftft_dispatch(0, 4), 0);
    ASSERT_NE(ftft_ptr, nullptr);
    ABUFF &p = abuffers[3];
    EXPECT_EQ(dftft_dispatch(6, 0), 0);
    EXPECT_EQ(p.ADRESS[16], 22712);
    EXPECT_EQ(dftft_dispatch(7, 0), 0);
    EXPECT_EQ(p.ADRESS[16], 207);
    for (int k = 0; k < 17; ++k) {
        p.ADRESS[8] = 100;
        p.ADRESS[9] = -100;
        ASSERT_EQ(dftft_dispatch(1, 99), 0); // the second number is ignored
        EXPECT_EQ(p.ADRESS[16], k % 16);
    }
    // Results of the bin the last sample read (bin 0), one per channel: silence-like, below the floor.
    ASSERT_EQ(dftft_dispatch(5, 0), 0);
    EXPECT_EQ(p.ADRESS[16], ftft_ptr->ss[0]);
    EXPECT_EQ(p.ADRESS[17], ftft_ptr->ss[16]);
    for (int cmd : {8, 9, 12, -1}) {
        p.ADRESS[16] = 5;
        EXPECT_EQ(dftft_dispatch(int16_t(cmd), 0), 0) << cmd;
        EXPECT_EQ(p.ADRESS[16], 0) << cmd;
    }

    // Command 11's codes: nothing changes before its tests.
    set_array(5, std::vector<double>(10, 1.0));
    set_array(6, std::vector<double>(9, 1.0));
    set_array(7, std::vector<double>(10, 1.0));
    struct Case {
        double src, dst;
        int32_t code;
    };
    const Case cases[] = {{0, 7, -1}, {101, 7, -1}, {5, 0, -2}, {5, 101, -2},
                          {8, 7, -3}, {5, 8, -4},   {5, 6, -5}, {6, 5, -5}};
    const int32_t lisample = ftft_ptr->lisample;
    for (const Case &k : cases) {
        p.ADRESS[8] = k.src;
        p.ADRESS[9] = k.dst;
        EXPECT_EQ(dftft_dispatch(11, 0), k.code) << k.src << " " << k.dst;
        EXPECT_EQ(ftft_ptr->lisample, lisample);
        EXPECT_EQ(array(7), std::vector<double>(10, 1.0));
    }
    p.ADRESS[8] = 5;
    p.ADRESS[9] = 7;
    p.ADRESS[16] = 3;
    EXPECT_EQ(dftft_dispatch(11, 0), 0);
    EXPECT_EQ(p.ADRESS[16], 3); // not written
    EXPECT_EQ(ftft_ptr->lisample, (lisample + 10) % 16);

    EXPECT_EQ(dftft_dispatch(10, 0), 0);
    EXPECT_EQ(ftft_ptr, nullptr);
    EXPECT_EQ(dftft_dispatch(10, 0), 0);
    EXPECT_EQ(dftft_dispatch(1, 0), -1);
    EXPECT_EQ(dftft_dispatch(6, 0), 0);

    // A refused design stays in place, undesigned; the reading commands refuse it.
    p.ADRESS[1] = 3;
    EXPECT_EQ(dftft_dispatch(0, 4), -1);
    EXPECT_NE(ftft_ptr, nullptr);
    EXPECT_EQ(dftft_dispatch(2, 0), -1);
    // A short parameter array: -2, and command 0 still remembers it.
    set_array(9, std::vector<double>(31, 0.0));
    EXPECT_EQ(dftft_dispatch(0, 9), -2);
    EXPECT_EQ(dftft_dispatch(6, 0), -2);
}

TEST_F(Ftft, ResidueBinsAboveTheOutputReadZero)
{
    set_array(1, parameters({4, 1, 1, 1, 1, -1}, 2, 3)); // every amplitude above the floor
    set_array(2, sine(640, 2.5 / 32, 5000));
    set_array(3, std::vector<double>(640, 1.0));
    ASSERT_EQ(dftft_dispatch(0, 1), 0);
    ASSERT_EQ(dftft_dispatch(11, 0), 0);
    const std::vector<double> packed = array(3);
    // Bins 0 .. 7 hold the lower half, 0 .. 1024, give or take the last bin's unclamped phase advance.
    for (size_t k = 0; k < packed.size(); ++k) {
        if (k % 16 >= 8)
            EXPECT_EQ(packed[k], 0) << k;
        else
            EXPECT_LT(packed[k], (1024 + 128) * 65536.0) << k;
    }
    ABUFF &p = abuffers[0];
    for (int k = 0; k < 16; ++k) {
        p.ADRESS[8] = 1000;
        ASSERT_EQ(dftft_dispatch(1, 0), 0);
        for (int cmd = 2; cmd <= 5; ++cmd) {
            p.ADRESS[16] = 9;
            ASSERT_EQ(dftft_dispatch(int16_t(cmd), 0), 0);
            if (k >= 8) {
                EXPECT_EQ(p.ADRESS[16], 0) << "bin " << k << " command " << cmd;
            }
        }
    }
}

TEST_F(Ftft, StatementThroughScripts)
{
    const QString out = run(QStringLiteral("NFORMAT = 1.0\n"
                                           "SET ALEN a5, 32\n"
                                           "a5[1] = 4\na5[2] = 1\na5[3] = 1\na5[5] = 1\na5[6] = 10\n"
                                           "FTFT 0, 5\n"
                                           "FTFT 6\nPRINT a5[17], \" \"\n"
                                           "FTFT 7\nPRINT a5[17], \"\\n\"\n"
                                           "FOR b1 1 17 1\n"
                                           "FTFT 1\nPRINT a5[17], \" \"\n"
                                           "NEXT\n"
                                           "SET ALEN a6, 1000\nSET ALEN a7, 1000\n"
                                           "a5[9] = 6\na5[10] = 7\n"
                                           "FTFT 11\n"
                                           "PRINT \"\\n\", a7[1] + a7[500] + a7[1000], \"\\n\"\n"
                                           "FTFT 10\nFTFT 10\n"
                                           "END\n"));
    EXPECT_EQ(ex->rterror, NO_RTERROR);
    EXPECT_EQ(out, QStringLiteral("22712 207\n0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 0 \n0\n"));

    struct Case {
        const char *script;
        uint16_t error;
    };
    const Case cases[] = {
        {"FTFT 0\nEND\n", RT_INDEX_ERROR},
        {"FTFT 0, 101\nEND\n", RT_INDEX_ERROR},
        {"FTFT 0, 0.5\nEND\n", RT_INDEX_ERROR},
        {"FTFT 0, 100.5\nEND\n", RT_INDEX_ERROR},
        {"SET ALEN a5, 31\nFTFT 0, 5\nEND\n", RT_PARAM_ERROR},
        {"SET ALEN a5, 32\na5[1] = 4\na5[2] = 3\na5[3] = 1\na5[5] = 1\nFTFT 0, 5\nEND\n", RT_PARAM_ERROR},
        {"SET ALEN a5, 32\na5[1] = 4\na5[2] = 1\na5[3] = 1\na5[5] = 1\nFTFT 0, 5.9\n"
         "SET ALEN a6, 1000\nSET ALEN a7, 999\na5[9] = 6\na5[10] = 7\nFTFT 11\nEND\n",
         RT_PARAM_ERROR},
        {"SET ALEN a5, 32\na5[1] = 4\na5[2] = 1\na5[3] = 1\na5[5] = 1\nFTFT 0, 5\nFTFT 12\nFTFT 6\nEND\n", NO_RTERROR},
    };
    for (const Case &k : cases) {
        ftft_reset();
        run(QString::fromUtf8(k.script));
        EXPECT_EQ(ex->rterror, k.error) << k.script;
    }
}

} // namespace
