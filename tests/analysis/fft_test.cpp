// The amplitude spectrum: the documented scaling checked on pure tones, the transform against numpy.fft, the
// transform length rule and the array codes.
#include "analysis_fixture.h"
#include "python_oracle.h"

#include "analysis/fft.h"

#include <cmath>
#include <numbers>
#include <random>

namespace {

// Runs DoFFT from one numbered array into another and checks that element k holds 10 * |X_k| / n,
// where n is the transform length. Input goes in through set_array and results come back through
// array, both numbered from 1, while abuffers is indexed from 0. The destination gets half as many
// elements as the source, even when the transform itself is shorter. A return of 0 means success
// and a negative value names the argument that was refused.
class Spectrum : public AnalysisFixture {};

TEST_F(Spectrum, ConstantsAndTones)
{
    // The 1024 ones add up to 1024 in bin 0, and 10 * 1024 / 1024 = 10.
    set_array(1, std::vector<double>(1024, 1.0));
    ASSERT_EQ(DoFFT(1, 2), 0);
    std::vector<double> d = array(2);
    ASSERT_EQ(d.size(), 512u);
    EXPECT_NEAR(d[0], 10, 1e-12);
    for (size_t k = 1; k < d.size(); ++k)
        ASSERT_NEAR(d[k], 0, 1e-12) << k;

    // Eight whole periods fit the window, so nothing leaks into other bins. The energy is shared
    // by bins 8 and 1016, leaving |X_8| = 512 and 10 * 512 / 1024 = 5.
    std::vector<double> s(1024);
    for (size_t j = 0; j < s.size(); ++j)
        s[j] = std::sin(2 * std::numbers::pi * 8 * double(j) / 1024);
    set_array(1, s);
    ASSERT_EQ(DoFFT(1, 2), 0);
    d = array(2);
    EXPECT_NEAR(d[8], 5, 1e-12);
    for (size_t k = 0; k < d.size(); ++k)
        if (k != 8) {
            ASSERT_NEAR(d[k], 0, 1e-12) << k;
        }
    // Bin n/2 lies in the spare room behind the visible elements.
    set_array(1, std::vector<double>(8, 0.0));
    // Alternating signs are a tone at half the sampling rate: |X_4| = 8, and 10 * 8 / 8 = 10. The
    // result has to be read through abuffers because index 4 is past SIZE.
    for (size_t j = 0; j < 8; ++j)
        abuffers[0].ADRESS[j] = j % 2 ? -1.0 : 1.0;
    ASSERT_EQ(DoFFT(1, 2), 0);
    EXPECT_EQ(abuffers[1].SIZE, 4u);
    EXPECT_NEAR(abuffers[1].ADRESS[4], 10, 1e-12);
}

TEST_F(Spectrum, AgreesWithNumpyFft)
{
    std::mt19937 gen(9);
    std::normal_distribution<double> dist(0, 3);
    // From the shortest transform, with a single output bin, to the longest one.
    for (size_t n : {2u, 64u, 4096u}) {
        std::vector<double> x(n);
        for (double &v : x)
            v = dist(gen);
        // The array has to be refilled in each round, since the in-place transform replaces the
        // samples and halves the length.
        set_array(1, x);
        ASSERT_EQ(DoFFT(1, 1), 0); // the destination may be the source
        const std::vector<double> ref =
            python_oracle("x = np.array(inp[0]); n = len(x)\n"
                          "out(10 * np.abs(np.fft.fft(x))[:n // 2] / n)\n",
                          OracleInput().add(x));
        const std::vector<double> d = array(1);
        ASSERT_EQ(d.size(), ref.size());
        for (size_t k = 0; k < d.size(); ++k)
            ASSERT_NEAR(d[k], ref[k], 1e-12 * (1 + ref[k])) << n << " bin " << k;
    }
}

TEST_F(Spectrum, TransformLengthIsTheLargestPowerOfTwoThatFits)
{
    struct Case {
        uint32_t size, n;
    };
    // Fewer than two samples give no transform, and lengths above 4096 are capped there.
    for (const Case &k : {Case{0, 0}, Case{1, 0}, Case{2, 2}, Case{3, 2}, Case{999, 512}, Case{1000, 512},
                          Case{1024, 1024}, Case{4097, 4096}, Case{8192, 4096}, Case{32768, 4096},
                          Case{100000, 4096}})
        EXPECT_EQ(spectrum::transform_length(k.size), k.n) << k.size;

    // 1000 samples: a 512-point transform of the first 512, in 500 elements.
    std::mt19937 gen(4);
    std::uniform_real_distribution<double> dist(-1, 1);
    std::vector<double> x(1000);
    for (double &v : x)
        v = dist(gen);
    set_array(1, x);
    ASSERT_EQ(DoFFT(1, 2), 0);
    const std::vector<double> d = array(2);
    ASSERT_EQ(d.size(), 500u);
    // Bin 256, half of 512, is included because 500 elements have room for it. The divisor is the
    // transform length 512, not the 1000 samples.
    const std::vector<double> ref = python_oracle("x = np.array(inp[0])[:512]\n"
                                                  "out(10 * np.abs(np.fft.fft(x))[:257] / 512)\n",
                                                  OracleInput().add(x));
    ASSERT_EQ(ref.size(), 257u);
    for (size_t k = 0; k < 257; ++k)
        ASSERT_NEAR(d[k], ref[k], 1e-12 * (1 + ref[k])) << k;
    // The elements behind the last bin must be cleared, not left with old content.
    for (size_t k = 257; k < 500; ++k)
        ASSERT_EQ(d[k], 0) << k;
}

TEST_F(Spectrum, ArrayCodes)
{
    set_array(1, {1, 2, 3, 4});
    set_array(3, {5});
    // -1 is a source number outside 1 to 100, -2 a source without elements (array 2 is not filled
    // here), -3 a destination number out of range, and -4 a source too short to transform.
    EXPECT_EQ(DoFFT(0, 2), -1);
    EXPECT_EQ(DoFFT(101, 2), -1);
    EXPECT_EQ(DoFFT(2, 4), -2);
    EXPECT_EQ(DoFFT(1, 0), -3);
    EXPECT_EQ(DoFFT(1, 101), -3);
    EXPECT_EQ(DoFFT(3, 4), -4);
    EXPECT_EQ(array(4).size(), 0u);
}

} // namespace
