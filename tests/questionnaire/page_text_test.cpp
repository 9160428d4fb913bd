// The text rules of the pages: header labels, data fields, format prefixes, the sum over answers and the
// trace lines of the print window.
#include "qdf_fixture.h"

#include "questionnaire/page_text.h"

using namespace qdf;

// Feeds short strings to the text functions and compares the results letter for letter. Header
// labels need no state and format prefixes only the remark settings, while data fields and sums
// read the shared results and dpvars, so those tests compile a small questionnaire first to tie
// each label to an answer. Trace lines are read back from the text the fixture's print window has
// gathered.
class QdfText : public QdfTest {};

TEST_F(QdfText, HeaderLabelsAreRemoved)
{
    const struct {
        const char *in, *out;
    } cases[] = {{"@Q7@How did you sleep?", "How did you sleep?"}, {"@A@", ""}, {"@A", "@A"}, {"plain", "plain"}, {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(stripheader_utf(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(QdfText, DataFieldsAreFilledIn)
{
    ASSERT_EQ(compile(QStringLiteral("ASK2 \"@Q3@q\"\n")), 0);
    // Answer 0 belongs to @Q3, so its field gives 5, while the unknown @Q9 gives 0. B selects
    // dpvars[11], padded to 012.
    results[0] = 5;
    dpvars[1] = 4;
    dpvars[2] = 7;
    dpvars[11] = 12;
    const struct {
        const char *in, *out;
    } cases[] = {
        {"You have {1%d} points", "You have 4 points"},
        {"{2%d}/{2%d}", "7/7"},
        {"{B%03d}", "012"},
        {"{@Q3@%d} and {@Q9@%d}", "5 and 0"},
        {"{b%d}", "0"},
        {"{0%d} {1%d}", "{0%d} {1%d}"}, // the digit 0 stops the replacing, later fields too
        {"{A%d}", "{A%d}"},
        {"{a%d}", "{a%d}"},
        {"} {1%d}", "} {1%d}"}, // a closing brace first
        {"{@Q3}", "{@Q3}"},     // fewer than three pieces
        {"{1%s}", "%s"},        // a format of the wrong kind is printed as it stands
    };
    for (const auto &c : cases)
        EXPECT_EQ(str_insert_data_utf(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(QdfText, FormatPrefixesSetTheFlags)
{
    const struct {
        const char *in, *out;
        uint16_t flags;
        uint8_t rmp, rmf;
    } cases[] = {
        {"&$1Title", "Title", TXT_CENTRE | TXT_BOLD, 0, 0},
        {"$1&Title", "&Title", TXT_BOLD, 0, 0},
        {"&", "", TXT_CENTRE, 0, 0},
        {"$", "", 0, 0, 0},
        {"$x", "", 0x10, 0, 0},
        {"", "", 0, 1, 7},
        {"plain", "PLAIN", 0, 1, 4},
        {"plain", "plain", TXT_CENTRE | TXT_BOLD, 1, 3},
    };
    for (const auto &c : cases) {
        params.rmp = c.rmp;
        params.rmf = c.rmf;
        // Starting with all bits set shows that the function assigns the flags and does not merely
        // add to them.
        uint16_t flags = 0xFFFF;
        EXPECT_EQ(get_txt_format(QString::fromUtf8(c.in), flags), QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(flags, c.flags) << c.in;
    }
}

TEST_F(QdfText, SumOverAnswers)
{
    ASSERT_EQ(compile(QStringLiteral("ASK2 \"@A@a\"\nASK2 \"@B@b\"\nPRINT \"A,-B,#1.5\"\nPRINT \"A,,B,#x\"\n")), 0);
    results[0] = 3;
    results[1] = 1;
    // A minus item counts as the last argument less the answer: 3 + (4 - 1) + 1.5.
    EXPECT_DOUBLE_EQ(sum_vals_utf8(2, 0, 4), 7.5);
    // The second argument is added to each answer but not to the constant: (3 + 1) + (4 - 1 + 1) +
    // 1.5.
    EXPECT_DOUBLE_EQ(sum_vals_utf8(2, 1, 4), 4 + 4 + 1.5);
    EXPECT_DOUBLE_EQ(sum_vals_utf8(3, 0, 4), 4.0); // the empty item is skipped, "#x" adds nothing
}

TEST_F(QdfText, TraceLinesNeedTheDebugOptionAndAHeaderLabel)
{
    debug = 0;
    popcode(ASK1, QStringLiteral("@Q7+1@How?"), 3, nullptr);
    EXPECT_TRUE(p.printed.isEmpty());
    debug = 1;
    popcode(ASK1, QStringLiteral("@Q7+1@How?"), 3, nullptr);
    popcode(ASK1, QStringLiteral("@Q8*2@How?"), 3, nullptr);
    popcode(ASK1, QStringLiteral("no label"), 3, nullptr);
    popcode(PRINT, QStringLiteral("@Q9@x"), 3, nullptr);
    const QString id = QStringLiteral("anna\n");
    popcode(ASKU, QStringLiteral("@U@who"), 0, &id);
    Print(QStringLiteral("a\rb\n"));
    debug = 0;
    // The calculation in the label is applied to the value 3. The PRINT call and the text without
    // a label leave nothing; anna brings its own line feed, hence the empty line.
    EXPECT_EQ(p.printed, QStringLiteral("Q7+1 => 4.00\nQ8*2 => 6.00\nU => anna\n\na\nb\n"));
}
