// A text file of numbers into a script array, and the 15-bit fraction of a scale factor.
#include "peer_tools.h"

#include "engine/TCL_structs.h"
#include "engine/arrays.h"
#include "recorder/files/converters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks LoadArray, which turns each line of a text file into one element of a global script
// array, and dtofrac, which expresses a number as a quotient of two integers of at most 32767. The
// fixture gives array 1, which is abuffers[0], two elements before each test, because LoadArray
// refuses an array without storage, and releases the arrays afterwards.
class TextArray : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(redefine_elements(abuffers[0], 2));
    }
    void TearDown() override { release_all_arrays(); }
    QTemporaryDir tmp;
};

TEST_F(TextArray, OneElementPerLine)
{
    struct Case {
        const char *what;
        QByteArray text;
        std::vector<double> want;
    };
    const Case cases[] = {
        {"number, empty line, word, number", "1.5\n\nword\n3", {1.5, 0, 0, 3}},
        {"leading numbers, carriage returns", "  -2e3 volts\r\n7,5\r\n.25", {-2000, 7, 0.25}},
        {"a closing line feed makes an empty last element", "4\n5\n", {4, 5, 0}},
        {"Mac Roman text (not UTF-8)", "1\n\x8a 2\n9", {1, 0, 9}},
        {"one line", "42", {42}},
    };
    for (const Case &c : cases) {
        const QString p = tmp.filePath("numbers.txt");
        ASSERT_TRUE(write_all(p, c.text));
        ASSERT_EQ(ZDUtils::LoadArray(p, 1), 0) << c.what;
        // The array is not reset between cases: its size goes from 2 to 4, 3, 3, 3 and 1, so each
        // load must fit the array to its own file.
        const ABUFF &a = abuffers[0];
        EXPECT_EQ(std::vector<double>(a.ADRESS, a.ADRESS + a.SIZE), c.want) << c.what;
    }
}

TEST_F(TextArray, Refusals)
{
    const QString p = tmp.filePath("numbers.txt");
    ASSERT_TRUE(write_all(p, "1\n2\n3"));
    EXPECT_EQ(ZDUtils::LoadArray(p, 2), -1) << "an array without storage";
    EXPECT_EQ(ZDUtils::LoadArray(p, 0), -1);
    EXPECT_EQ(ZDUtils::LoadArray(p, 101), -1);
    EXPECT_EQ(ZDUtils::LoadArray(tmp.filePath("absent.txt"), 1), -2);
    ASSERT_TRUE(write_all(p, ""));
    EXPECT_EQ(ZDUtils::LoadArray(p, 1), -3);
    EXPECT_EQ(abuffers[0].SIZE, 2u) << "a refused file leaves the array as it was";
}

TEST(Dtofrac, FractionsOfFifteenBits)
{
    struct Case {
        double x;
        int rc;
        int16_t p, q;
    };
    // The larger of the two terms is pinned at 32767 and the other rounded so that the quotient
    // stays at or below |x|: 0.5 gives 16383.5, cut to 16383, over 32767, while 4.0 gives 32767
    // over 8191.75, raised to 8192. A tiny x such as 1e-5 becomes 0 and still succeeds; 0 itself,
    // NaN and magnitudes above 32767 are refused.
    const Case cases[] = {
        {0.5, 0, 16383, 32767},   {4.0, 0, 32767, 8192},  {-4.0, 0, -32767, 8192}, {1.0, 0, 32767, 32767},
        {32767.0, 0, 32767, 1},   {20000.0, 0, 32767, 2}, {0.001, 0, 32, 32767},
        {0.0, -1, 0, 0},          {32767.5, -1, 0, 0},    {-40000, -1, 0, 0},      {1e-5, 0, 0, 32767},
        {-1e-5, 0, 0, 32767},
        {std::nan(""), -1, 0, 0},
    };
    for (const Case &c : cases) {
        int16_t p = 0, q = 0;
        ASSERT_EQ(dtofrac(c.x, p, q), c.rc) << c.x;
        if (c.rc == 0) {
            EXPECT_EQ(p, c.p) << c.x;
            EXPECT_EQ(q, c.q) << c.x;
            EXPECT_LE(std::abs(double(p)) / q, std::fabs(c.x)) << c.x;
        }
    }
}

} // namespace
