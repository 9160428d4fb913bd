/*
 * Calls the engine's array functions directly, without compiling a script, and compares their
 * return codes with the state they leave in the global array tables. The tables are shared by the
 * whole process, so the fixture resets the engine before and after every test, and a test may
 * count on an array it has not filled being undefined. Arrays are named by their 1-based number,
 * as in scripts, and the helpers turn that number into a table entry. Many tests run a table of
 * cases through one loop and fill the arrays again in each pass, so that no case sees what an
 * earlier one left.
 */
#include "engine/arrays.h"
#include "message_fake_services.h"
#include "platform/HeadlessPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using Values = std::vector<double>;

class ArrayTest : public ::testing::Test {
protected:
    FakeStatementServices services;
    platform::HeadlessPlatform headless;

    void SetUp() override
    {
        engine_reset();
        platform::install(&headless);
    }
    // The platform object is a member of the fixture and dies with it, so the installed pointer is
    // taken out here, before the object goes.
    void TearDown() override
    {
        platform::install(nullptr);
        engine_reset();
    }

    // n is the 1-based array number and is not checked: 0 would address the entry before the
    // table.
    ABUFF &arr(int n) { return abuffers[n - 1]; }
    void fill(int n, const Values &v)
    {
        // The copy needs room for v.size() elements, so a failed definition returns before it.
        // That return leaves only this helper, and the calling test goes on.
        ASSERT_EQ(define_array(arr(n), double(v.size()), 0, 0, 0, 0, 0), 0);
        std::copy(v.begin(), v.end(), arr(n).ADRESS);
    }
    // Copies the elements out, so a result can be kept while the array changes. An undefined array
    // has SIZE 0 and gives an empty list.
    static Values contents(const ABUFF &a) { return Values(a.ADRESS, a.ADRESS + a.SIZE); }
    Values contents(int n) { return contents(arr(n)); }
};

// ---- Definition ----

TEST_F(ArrayTest, DefinitionGivesZeroedElementsAndTheFields)
{
    fill(1, {1, 2, 3});
    ABUFF &a = arr(1);
    a.CPOS = 2;
    // The size 5.9 is truncated to 5 elements. The array already holds 1, 2, 3 and has its
    // position at 2, so the checks also show that a new definition drops the old elements and sets
    // the position back to 0.
    ASSERT_EQ(define_array(a, 5.9, 16 + 1, 3, 4, 5, 6), 0);
    EXPECT_EQ(contents(a), Values(5, 0.0));
    EXPECT_EQ(a.CPOS, 0u);
    EXPECT_EQ(a.FLAGS, 17);
    EXPECT_EQ(a.CHANNEL, 3);
    EXPECT_EQ(a.TR_CHAN, 4);
    EXPECT_EQ(a.TR_VAL, 5);
    EXPECT_EQ(a.TR_FLG, 6);
}

TEST_F(ArrayTest, BadSizesLeaveTheArrayUndefined)
{
    // 4294967296 + 5 would pass as a size of 5 if it were cut to 32 bits, so this case shows that
    // the range is checked on the full value.
    struct Case {
        double size;
        uint16_t error;
    } cases[] = {
        {-3, RT_MEMORY_ERROR},
        {-1, RT_MEMORY_ERROR},
        {std::numeric_limits<double>::quiet_NaN(), RT_MEMORY_ERROR},
        {std::numeric_limits<double>::infinity(), RT_MEMORY_ERROR},
        {1e12, RT_MEMORY_ERROR},
        {4294967296.0 + 5, RT_MEMORY_ERROR},
        {-0.5, NO_RTERROR}, // truncates to an empty array
        {0, NO_RTERROR},
    };
    for (const Case &c : cases) {
        // Two elements are defined first, so SIZE 0 afterwards proves that a refused definition
        // also gives up the array that was there.
        fill(2, {1, 2});
        EXPECT_EQ(define_array(arr(2), c.size, 0, 0, 0, 0, 0), c.error) << c.size;
        EXPECT_EQ(arr(2).SIZE, 0u) << c.size;
        // An array of no elements takes no list value, whether its definition failed or asked for
        // size 0 and succeeded.
        EXPECT_EQ(array_list_store(arr(2), 1.0), RT_ARRAY_ERROR) << c.size;
    }
}

TEST_F(ArrayTest, MailboxArraysShareTheBlockAndAreNeverFreed)
{
    // Flag 128 places the array in the mailbox block, which belongs to the services. 1024 elements
    // is the largest size accepted; 1025 is refused further down.
    ASSERT_EQ(define_array(arr(1), 1024, 128, 0, 0, 0, 0), 0);
    ASSERT_EQ(define_array(arr(2), 10, 128 + 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(arr(1).ADRESS, services.mailbox.data());
    EXPECT_EQ(arr(2).ADRESS, services.mailbox.data());
    // 0x80 is the flag passed in; define_array adds 0x8000 itself as its mark for a mailbox array.
    EXPECT_EQ(arr(1).FLAGS, 0x8080);
    arr(1).ADRESS[3] = 7;
    EXPECT_EQ(arr(2).ADRESS[3], 7);

    // Clearing sets the elements to zero but has to keep the address and the mark, since the mark
    // is what tells a mailbox array from one with its own storage.
    EXPECT_EQ(array_aclr(1), 0);
    EXPECT_EQ(arr(1).ADRESS, services.mailbox.data());
    EXPECT_EQ(arr(1).FLAGS & AF_MAILBOX, AF_MAILBOX);

    EXPECT_EQ(define_array(arr(3), 1025, 128, 0, 0, 0, 0), RT_MEMORY_ERROR);
    EXPECT_EQ(arr(3).SIZE, 0u);

    release_run_arrays(); // would crash under the address checker if it deleted the block
    // One return for each of the two mailbox arrays; array 3 was refused and holds nothing to hand
    // back.
    EXPECT_EQ(services.ipcReturns, 2);
    EXPECT_EQ(arr(1).SIZE, 0u);
    EXPECT_EQ(arr(1).ADRESS, nullptr);
}

TEST_F(ArrayTest, MailboxMissingIsAMemoryError)
{
    services.mailboxPresent = false;
    EXPECT_EQ(define_array(arr(1), 10, 128, 0, 0, 0, 0), RT_MEMORY_ERROR);
    EXPECT_EQ(arr(1).SIZE, 0u);
}

TEST_F(ArrayTest, RedefiningAMailboxArrayWithOwnStorageClearsTheMark)
{
    ASSERT_EQ(define_array(arr(1), 4, 128, 0, 0, 0, 0), 0);
    // The caller passes the bit 0x8000 itself here. It is removed, so FLAGS ends as 1, and without
    // flag 128 the array gets storage of its own instead of the mailbox block.
    ASSERT_EQ(define_array(arr(1), 4, 0x8000 | 1, 0, 0, 0, 0), 0);
    EXPECT_NE(arr(1).ADRESS, services.mailbox.data());
    EXPECT_EQ(arr(1).FLAGS, 1);
}

TEST_F(ArrayTest, RunEndReleasesNumberedArraysAndKeepsAliases)
{
    fill(1, {1, 2});
    // aabuffers holds the arrays that scripts reach by an alias name; the release at the end of a
    // run passes over them.
    ASSERT_EQ(define_array(aabuffers[0], 3, 0, 0, 0, 0, 0), 0);
    aabuffers[0].ADRESS[2] = 9;
    release_run_arrays();
    EXPECT_EQ(arr(1).SIZE, 0u);
    EXPECT_EQ(arr(1).ADRESS, nullptr);
    EXPECT_EQ(contents(aabuffers[0]), (Values{0, 0, 9}));
}

// ---- Elements and list assignments ----

TEST_F(ArrayTest, ElementIndexRules)
{
    fill(1, {10, 20, 30, 40, 50});
    // Index 4.9 is truncated to 4 and gives element 3, yet 5.5 is refused although it would
    // truncate to 5: the index is compared with SIZE before the truncation.
    struct Case {
        double index;
        int element; // 0-based; -1: index error
    } cases[] = {{1, 0}, {4.9, 3}, {5, 4}, {5.5, -1}, {6, -1}, {0.5, -1}, {-1, -1},
                 {std::numeric_limits<double>::quiet_NaN(), -1}, {1e300, -1}};
    for (const Case &c : cases) {
        double *e = array_element(arr(1), c.index);
        if (c.element < 0)
            EXPECT_EQ(e, nullptr) << c.index;
        else
            EXPECT_EQ(e, arr(1).ADRESS + c.element) << c.index;
    }
    EXPECT_EQ(array_element(arr(2), 1), nullptr);
}

TEST_F(ArrayTest, PositionStoreKeepsTheLow32BitsOfTheTruncatedValue)
{
    fill(1, Values(5, 0.0));
    // -2 wraps to 4294967296 - 2 = 4294967294, and 4294967296 + 7 keeps its low part, 7. Storing a
    // position never fails, so the functions that use CPOS have to cope with values past the end.
    struct Case {
        double position;
        uint32_t cpos;
    } cases[] = {{3, 3}, {4.7, 4}, {-2, 4294967294u}, {4294967296.0 + 7, 7},
                 {std::numeric_limits<double>::quiet_NaN(), 0}, {1e30, 0}};
    for (const Case &c : cases) {
        array_set_cpos(arr(1), c.position);
        EXPECT_EQ(arr(1).CPOS, c.cpos) << c.position;
    }
}

TEST_F(ArrayTest, ListAssignmentWrapsAtTheEnd)
{
    fill(1, Values(5, 0.0));
    for (double v : {1, 2, 3})
        ASSERT_EQ(array_list_store(arr(1), v), 0);
    EXPECT_EQ(contents(1), (Values{1, 2, 3, 0, 0}));
    EXPECT_EQ(arr(1).CPOS, 3u);
    // From position 3, the values 4 and 5 fill elements 3 and 4; then 6 wraps to element 0 and
    // leaves the position at 1.
    for (double v : {4, 5, 6})
        ASSERT_EQ(array_list_store(arr(1), v), 0);
    EXPECT_EQ(contents(1), (Values{6, 2, 3, 4, 5}));
    EXPECT_EQ(arr(1).CPOS, 1u);
    // Normalizing rotates the array left by CPOS, here by 1, so that the oldest value comes first
    // and the position returns to 0.
    ASSERT_EQ(array_normalize(1), 0);
    EXPECT_EQ(contents(1), (Values{2, 3, 4, 5, 6}));
    EXPECT_EQ(arr(1).CPOS, 0u);
}

TEST_F(ArrayTest, ListAssignmentAfterAPositionPastTheEndStartsAtZero)
{
    fill(1, Values(3, 0.0));
    // This is the position that a stored -2 produces. The value must go to element 0; taking the
    // position modulo the size would give 4294967294 mod 3 = 2 and write the last element instead.
    arr(1).CPOS = 4294967294u;
    ASSERT_EQ(array_list_store(arr(1), 8), 0);
    EXPECT_EQ(contents(1), (Values{8, 0, 0}));
    EXPECT_EQ(arr(1).CPOS, 1u);
}

TEST_F(ArrayTest, ShiftModeAppends)
{
    // Flag 16 selects the shift mode. Six values go into five elements, so the first one, 1, has
    // dropped out at the front and 7 stands last.
    ASSERT_EQ(define_array(arr(1), 5, 16, 0, 0, 0, 0), 0);
    for (double v : {1, 2, 3, 4, 5, 7})
        ASSERT_EQ(array_list_store(arr(1), v), 0);
    EXPECT_EQ(contents(1), (Values{2, 3, 4, 5, 7}));
}

TEST_F(ArrayTest, NormaRules)
{
    EXPECT_EQ(array_normalize(1), RT_ARRAY_ERROR); // undefined
    EXPECT_EQ(array_normalize(0), RT_ARRAY_ERROR);
    // Array numbers run from 1 to 100, so 0 and 101 are the nearest wrong ones on either side.
    EXPECT_EQ(array_normalize(101), RT_ARRAY_ERROR);
    fill(1, {1, 2, 3});
    // A position at or past the end rotates nothing and reads nothing outside the array.
    for (uint32_t cpos : {3u, 4u, 4294967295u}) {
        arr(1).CPOS = cpos;
        ASSERT_EQ(array_normalize(1), 0);
        EXPECT_EQ(contents(1), (Values{1, 2, 3}));
        EXPECT_EQ(arr(1).CPOS, 0u);
    }
}

// ---- Whole-array operations ----

TEST_F(ArrayTest, ValueToEveryElement)
{
    // Each case starts from 1, 2, 4 and applies the value 2. The modulo operation is not offered
    // for whole arrays, so its expected elements are the starting ones: an error must leave the
    // array as it was.
    struct Case {
        uint16_t op;
        Values expected;
        uint16_t error;
    } cases[] = {
        {OP_PEQU, {3, 4, 6}, 0},     {OP_MEQU, {-1, 0, 2}, 0}, {OP_XEQU, {2, 4, 8}, 0},
        {OP_DEQU, {0.5, 1, 2}, 0},   {OP_YEQU, {1, 2, 4}, RT_ARRAY_ERROR},
    };
    for (const Case &c : cases) {
        fill(1, {1, 2, 4});
        EXPECT_EQ(array_apply_value(arr(1), c.op, 2), c.error) << c.op;
        EXPECT_EQ(contents(1), c.expected) << c.op;
    }
    EXPECT_EQ(array_apply_value(arr(2), OP_PEQU, 2), RT_ARRAY_ERROR);
}

TEST_F(ArrayTest, CopyIntoAnUndefinedArrayDefinesIt)
{
    fill(1, {1, 2, 3});
    // The source gets flags that the new array must not take over: a copy that defines its
    // destination gives it flags 0.
    arr(1).FLAGS = 5;
    ASSERT_EQ(array_assign_array(arr(2), arr(1), OP_EQU), 0);
    EXPECT_EQ(contents(2), (Values{1, 2, 3}));
    EXPECT_EQ(arr(2).FLAGS, 0);
    EXPECT_EQ(arr(2).CPOS, 0u);
    // Only the destination may be undefined; without a source there is no size to define it with.
    EXPECT_EQ(array_assign_array(arr(3), arr(4), OP_EQU), RT_ARRAY_ERROR);
}

TEST_F(ArrayTest, CopyResamplesWhenSizesDiffer)
{
    // Here s is the source size and m the destination size. Going from 10 to 3 is no whole
    // multiple, so single elements are taken: for i = 1, trunc(10 * 1 / 3) = 3 picks the value 4,
    // and for i = 2, trunc(20 / 3) = 6 picks 7. From 6 to 3 the blocks hold two elements, and the
    // first mean is (1 + 3) / 2 = 2.
    struct Case {
        Values source;
        size_t dsize;
        Values expected;
    } cases[] = {
        // smaller source: element i takes source element trunc(s * i / m)
        {{1, 2, 3, 4, 5}, 10, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
        // a whole multiple: the mean of each block
        {{1, 3, 5, 7, 9, 11}, 3, {2, 6, 10}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3, {1, 4, 7}},
    };
    for (const Case &c : cases) {
        fill(1, c.source);
        // The destination starts as -1, a value that no case expects, so an element left unwritten
        // shows up.
        fill(2, Values(c.dsize, -1.0));
        ASSERT_EQ(array_assign_array(arr(2), arr(1), OP_EQU), 0);
        EXPECT_EQ(contents(2), c.expected);
        EXPECT_EQ(arr(2).SIZE, c.dsize);
    }
}

TEST_F(ArrayTest, CombiningArraysElementByElement)
{
    fill(1, {1, 2, 3});
    fill(2, {10, 20, 30});
    EXPECT_EQ(array_assign_array(arr(2), arr(1), OP_PEQU), 0);
    EXPECT_EQ(contents(2), (Values{11, 22, 33}));
    EXPECT_EQ(array_assign_array(arr(2), arr(1), OP_YEQU), RT_ARRAY_ERROR);
    fill(3, {1, 2, 3, 4, 5});
    // Only the plain copy resamples. Combining needs equal sizes and must refuse before it changes
    // the first element.
    EXPECT_EQ(array_assign_array(arr(3), arr(1), OP_PEQU), RT_ARRAY_ERROR);
    EXPECT_EQ(contents(3), (Values{1, 2, 3, 4, 5}));
}

TEST_F(ArrayTest, ThreeArrayAndArrayValueForms)
{
    fill(1, {1, 2, 3});
    fill(2, {4, 4, 4});
    fill(3, Values(3, 0.0));
    EXPECT_EQ(array_combine_value(arr(3), arr(1), OP_MULT, 2), 0);
    EXPECT_EQ(contents(3), (Values{2, 4, 6}));
    EXPECT_EQ(array_combine_value(arr(3), arr(1), OP_MINUS, 1), 0);
    EXPECT_EQ(contents(3), (Values{0, 1, 2}));
    // The operands keep their written order: 1 - 4 = -3 comes first. The division below swaps the
    // two arrays and gives 4 / 1, 4 / 2 and 4 / 3.
    EXPECT_EQ(array_combine(arr(3), arr(1), OP_MINUS, arr(2)), 0);
    EXPECT_EQ(contents(3), (Values{-3, -2, -1}));
    EXPECT_EQ(array_combine(arr(3), arr(2), OP_DIV, arr(1)), 0);
    EXPECT_EQ(contents(3), (Values{4, 2, 4.0 / 3}));
    // division follows double arithmetic
    fill(4, {0, 1, 0});
    EXPECT_EQ(array_combine(arr(3), arr(1), OP_DIV, arr(4)), 0);
    EXPECT_TRUE(std::isinf(arr(3).ADRESS[0]));
    // in place, the destination being a source
    EXPECT_EQ(array_combine(arr(1), arr(1), OP_PLUS, arr(1)), 0);
    EXPECT_EQ(contents(1), (Values{2, 4, 6}));

    fill(5, {1, 2});
    // In turn: a second source of another size, a destination of another size, and an undefined
    // destination, which these forms do not define as the plain copy does.
    EXPECT_EQ(array_combine(arr(3), arr(1), OP_PLUS, arr(5)), RT_ARRAY_ERROR);
    EXPECT_EQ(array_combine_value(arr(5), arr(1), OP_PLUS, 1), RT_ARRAY_ERROR);
    EXPECT_EQ(array_combine_value(arr(6), arr(1), OP_PLUS, 1), RT_ARRAY_ERROR);
}

TEST_F(ArrayTest, ClearAndSort)
{
    fill(1, {3, -1, 2, 2, 0.5});
    // Neither sorting nor array_clear moves the position, unlike array_aclr, which sets it to 0.
    arr(1).CPOS = 2;
    array_sort(arr(1));
    EXPECT_EQ(contents(1), (Values{-1, 0.5, 2, 2, 3}));
    array_clear(arr(1));
    EXPECT_EQ(contents(1), Values(5, 0.0));
    EXPECT_EQ(arr(1).CPOS, 2u);
    array_clear(arr(2)); // undefined: nothing
    array_sort(arr(2));
}

TEST_F(ArrayTest, SortWithNotANumberStaysInsideTheArray)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Values v;
    // Every third element is a NaN, 67 of 200, spread among unordered numbers. A plain less-than
    // is no valid ordering once NaN takes part, and std::sort may then run outside its range.
    for (int i = 0; i < 200; ++i)
        v.push_back(i % 3 == 0 ? nan : double((i * 37) % 101));
    fill(1, v);
    array_sort(arr(1));
    Values after = contents(1);
    // The numbers must come first in ascending order and the NaNs after them, so the first NaN
    // splits the result into the two parts checked below.
    size_t first_nan = 0;
    while (first_nan < after.size() && !std::isnan(after[first_nan]))
        ++first_nan;
    EXPECT_TRUE(std::is_sorted(after.begin(), after.begin() + long(first_nan)));
    for (size_t i = first_nan; i < after.size(); ++i)
        EXPECT_TRUE(std::isnan(after[i]));
}

TEST_F(ArrayTest, AsortRowSort)
{
    // Read as 4 rows of 3, the rows are (5, 1, 0), (2, 9, 1), (7, 3, 2) and (1, 5, 3).
    const Values table = {5, 1, 0, 2, 9, 1, 7, 3, 2, 1, 5, 3};
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // pos is the 1-based key column, and a negative one sorts in descending order: -2 orders the
    // rows by 9, 5, 3, 1. Three zeros sort the whole array as a plain list. Width -3 with count -4
    // has the product 12, which fits the array, so the signs need a check of their own. 2.5 * 5.2
    // = 13 is refused although the truncated 2 * 5 would fit: the product is taken before the
    // truncation.
    struct Case {
        double pos, cols, lines;
        Values expected;
        uint16_t error;
    } cases[] = {
        {-2, 3, 4, {2, 9, 1, 1, 5, 3, 7, 3, 2, 5, 1, 0}, 0},
        {5, 3, 4, {1, 5, 3, 2, 9, 1, 5, 1, 0, 7, 3, 2}, 0}, // |pos| above cols: first column
        {0.5, 3, 4, {1, 5, 3, 2, 9, 1, 5, 1, 0, 7, 3, 2}, 0},
        {1, 3, 2, {2, 9, 1, 5, 1, 0, 7, 3, 2, 1, 5, 3}, 0}, // only the first two rows
        {2.5, 2.5, 4.9, {5, 1, 9, 1, 0, 2, 7, 3, 2, 1, 5, 3}, 0}, // truncated: column 2 of 4 rows of 2
        {1, 3, 1, table, 0},
        {0, 0, 0, {0, 1, 1, 1, 2, 2, 3, 3, 5, 5, 7, 9}, 0},
        {1, 3, 5, table, RT_ARRAY_ERROR},
        {1, -3, 4, table, RT_ARRAY_ERROR}, // a negative row width would walk backwards
        {1, -3, -4, table, RT_ARRAY_ERROR},
        {1, 0, 4, table, RT_ARRAY_ERROR},
        {1, 3, -1, table, RT_ARRAY_ERROR},
        {1, std::numeric_limits<double>::quiet_NaN(), 1, table, RT_ARRAY_ERROR},
        {1, 2.5, 5.2, table, RT_ARRAY_ERROR}, // the product 13 is above SIZE
        // Key positions that are no column, checked after their conversion: the first column.
        {nan, 3, 4, {1, 5, 3, 2, 9, 1, 5, 1, 0, 7, 3, 2}, 0},
        {inf, 3, 4, {1, 5, 3, 2, 9, 1, 5, 1, 0, 7, 3, 2}, 0},
        {-inf, 3, 4, {1, 5, 3, 2, 9, 1, 5, 1, 0, 7, 3, 2}, 0},
        {-1e300, 3, 4, {1, 5, 3, 2, 9, 1, 5, 1, 0, 7, 3, 2}, 0},
        {-2147483648.0, 3, 4, {1, 5, 3, 2, 9, 1, 5, 1, 0, 7, 3, 2}, 0},
        // Widths and counts that are no number are refused, as too large ones are.
        {1, inf, 0, table, RT_ARRAY_ERROR},
        {1, 3, nan, table, RT_ARRAY_ERROR},
        {1, 3, inf, table, RT_ARRAY_ERROR},
        {1, -inf, -inf, table, RT_ARRAY_ERROR},
    };
    for (const Case &c : cases) {
        fill(1, table);
        arr(1).CPOS = 4;
        // A successful sort sets the position to 0 and clears the flag bits 0x7F80, so 0x7F81
        // becomes 1. After an error only the elements are checked.
        arr(1).FLAGS = 0x7F81;
        const uint16_t err = array_asort(1, c.pos, c.cols, c.lines);
        EXPECT_EQ(err, c.error) << c.pos << " " << c.cols << " " << c.lines;
        EXPECT_EQ(contents(1), c.expected) << c.pos << " " << c.cols << " " << c.lines;
        if (!err) {
            EXPECT_EQ(arr(1).CPOS, 0u);
            EXPECT_EQ(arr(1).FLAGS, 0x0001);
        }
    }
    EXPECT_EQ(array_asort(2, 0, 0, 0), RT_ARRAY_ERROR);
    EXPECT_EQ(array_asort(0, 0, 0, 0), RT_ARRAY_ERROR);
}

TEST_F(ArrayTest, RowSortOfManyRowsStopsOnTheStopChord)
{
    // A reversed column of 4096 rows needs 4096 passes; the chord is asked between them.
    Values t(4096);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = double(t.size() - i);
    // The sort works in place and may stop halfway, so the later steps start again from this copy.
    const Values before = t;
    headless.modifiers = platform::MOD_SHIFT | platform::MOD_OPTION | platform::MOD_COMMAND;
    EXPECT_FALSE(a2sort(t.data(), 1, int32_t(t.size()), 1));
    // The chord is held from the start, so the first time the sort asks for it is also the last:
    // exactly one read.
    EXPECT_GT(headless.modifierReads, 0);
    EXPECT_LT(headless.modifierReads, 2) << "asked once per million rows handled, not per pass";

    fill(1, before);
    // The array function turns the sort's false result into an error of the run.
    EXPECT_EQ(array_asort(1, 1, 1, double(before.size())), RT_BREAK_ERROR);

    // Without the option key the chord is incomplete, and the same sort has to run to its end.
    headless.modifiers = platform::MOD_SHIFT | platform::MOD_COMMAND;
    t = before;
    EXPECT_TRUE(a2sort(t.data(), 1, int32_t(t.size()), 1));
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
}

TEST_F(ArrayTest, RowSortKeepsEqualKeysInOrder)
{
    // The rows are (2, 1), (1, 2), (2, 3), (1, 4), and the second column tells rows with equal
    // keys apart. The descending sort must not simply mirror the ascending one, as that would put
    // (2, 3) before (2, 1).
    Values t = {2, 1, 1, 2, 2, 3, 1, 4};
    a2sort(t.data(), 2, 4, 1);
    EXPECT_EQ(t, (Values{1, 2, 1, 4, 2, 1, 2, 3}));
    a2sort(t.data(), 2, 4, -1);
    EXPECT_EQ(t, (Values{2, 1, 2, 3, 1, 2, 1, 4}));
}

TEST_F(ArrayTest, AclrClearsElementsPositionAndFillMarks)
{
    EXPECT_EQ(array_aclr(1), RT_ARRAY_ERROR);
    fill(1, {1, 2});
    arr(1).CPOS = 1;
    // The fill marks are the bits 0x7F80: 0x7F8D keeps its low part, 0x0D.
    arr(1).FLAGS = 0x7F8D;
    EXPECT_EQ(array_aclr(1), 0);
    EXPECT_EQ(contents(1), (Values{0, 0}));
    EXPECT_EQ(arr(1).CPOS, 0u);
    EXPECT_EQ(arr(1).FLAGS, 0x000D);
}

TEST_F(ArrayTest, Acopy)
{
    Values ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(i + 1);
    // Offsets are 0-based and the count is cut at the end of either array: from offset 8 just 9
    // and 10 are left of the five asked for. Destination offset 7 lies past the 5 elements and
    // becomes 0 as well.
    struct Case {
        int32_t soff, doff, count;
        Values expected; // destination of 5 elements, starting as zeros
    } cases[] = {
        {8, 0, 5, {9, 10, 0, 0, 0}},
        {12, 0, 3, {1, 2, 3, 0, 0}},  // an offset past the end becomes 0
        {-4, 2, 2, {0, 0, 1, 2, 0}},  // a negative offset too
        {0, 3, -1, {0, 0, 0, 1, 2}},  // a negative count copies up to an end
        {0, 0, 0, {0, 0, 0, 0, 0}},
        {0, 7, 2, {1, 2, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        fill(1, ten);
        fill(2, Values(5, 0.0));
        EXPECT_EQ(array_acopy(1, c.soff, 2, c.doff, c.count), 0);
        EXPECT_EQ(contents(2), c.expected) << c.soff << " " << c.doff << " " << c.count;
    }
    // an undefined destination takes the source's size
    EXPECT_EQ(array_acopy(1, 0, 3, 0, 2), 0);
    EXPECT_EQ(contents(3), (Values{1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
    // overlapping inside one array copies forward element by element
    EXPECT_EQ(array_acopy(1, 0, 1, 1, 3), 0);
    // Element 1 receives the 1 from element 0, and element 2 then reads that new 1. A copy that
    // allowed for the overlap would give 1, 1, 2, 3 at the start.
    EXPECT_EQ(contents(1), (Values{1, 1, 1, 1, 5, 6, 7, 8, 9, 10}));

    // An undefined source and the numbers 0 and 101 give the index error here, not the array error
    // that the other functions return.
    EXPECT_EQ(array_acopy(4, 0, 2, 0, 1), RT_INDEX_ERROR);
    EXPECT_EQ(array_acopy(0, 0, 2, 0, 1), RT_INDEX_ERROR);
    EXPECT_EQ(array_acopy(1, 0, 101, 0, 1), RT_INDEX_ERROR);
}

} // namespace
