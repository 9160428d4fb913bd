// The questionnaire compiler: what each keyword compiles into, keyword selection by prefix, texts, labels
// and directives, every compile error with its message and line, and the limits that keep the tables
// within their bounds.
#include "qdf_fixture.h"

#include "questionnaire/qdf_keywords.h"

#include <algorithm>
#include <cstring>

using namespace qdf;

namespace {

const QString Q1 = QStringLiteral("ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\n");

} // namespace

// ---- keyword table ----------------------------------------------------------------------------------

TEST(QdfKeywordTable, LongerKeywordsAreTestedBeforeTheirPrefixes)
{
    // A keyword is recognised by prefix, so a row that another later row begins with would hide it.
    const auto &t = qdf_keyword_table;
    // The inner loop looks only at later rows, because the first matching row wins and a long word
    // may stand before its own prefix. If END stood above ENDTXT, comparing three characters would
    // match and this check would fail. Two equal words fail it as well, so it also catches
    // duplicates.
    for (size_t i = 0; i < t.size(); ++i)
        for (size_t j = i + 1; j < t.size(); ++j)
            EXPECT_FALSE(std::strncmp(t[j].word, t[i].word, std::strlen(t[i].word)) == 0)
                << t[j].word << " comes after its prefix " << t[i].word;
}

TEST(QdfKeywordTable, NamesListEveryKeywordInTestOrder)
{
    // The name list has to follow the table row for row, so ENDTXT is listed before END here too.
    // The first and last names are fixed, so a keyword added at either end of the table needs this
    // test changed with it.
    const QStringList names = qdf_keyword_names();
    ASSERT_EQ(names.size(), qsizetype(qdf_keyword_table.size()));
    EXPECT_EQ(names.first(), QStringLiteral("ASK1"));
    EXPECT_LT(names.indexOf(QStringLiteral("ENDTXT")), names.indexOf(QStringLiteral("END")));
    EXPECT_EQ(names.last(), QStringLiteral("YO"));
}

// ---- records -----------------------------------------------------------------------------------------

class QdfCompile : public QdfTest {};

TEST_F(QdfCompile, ChoiceCommandsStoreHeaderCountAnswersAndLinks)
{
    ASSERT_EQ(compile(QStringLiteral(":A\n"
                                     "ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\n"
                                     "ASKS \"@Q2@Go?\" 2 \"left\" :A \"right\" :B\n"
                                     ":B\n"
                                     "ASKM \"@Q3@Pick\" 3 2 \"a\" \"b\" \"c\"\n")),
              0);
    const QDF_CMD &a = cmds[0];
    EXPECT_EQ(a.CMD, ASK1);
    EXPECT_EQ(text(a.HEADER), QStringLiteral("@Q1@How?"));
    EXPECT_EQ(a.NUM, 2);
    EXPECT_EQ(text(a.STORE.ANSWER[0]), QStringLiteral("yes"));
    EXPECT_EQ(text(a.STORE.ANSWER[1]), QStringLiteral("no"));

    const QDF_CMD &s = cmds[1];
    EXPECT_EQ(s.CMD, ASKS);
    EXPECT_EQ(s.NUM, 2);
    EXPECT_EQ(text(s.STORE.ANSWER[1]), QStringLiteral("right"));
    // A link holds the index of a label, not of a record; the jump target comes from that label's
    // LPOS. ":B" is label 1 and stands before the third command, so LINK[1] is 1 while
    // labels[1].LPOS is 2.
    EXPECT_EQ(s.LINK[0], 0);
    EXPECT_EQ(s.LINK[1], 1);
    EXPECT_EQ(labels[0].LPOS, 0);
    EXPECT_EQ(labels[1].LPOS, 2);

    const QDF_CMD &m = cmds[2];
    EXPECT_EQ(m.CMD, ASKM);
    // The first number after an ASKM header is the count of answers and goes to NUM; the second
    // goes to MAX. For "3 2" that gives three stored answers and a MAX of 2.
    EXPECT_EQ(m.NUM, 3);
    EXPECT_EQ(m.MAX, 2);
    EXPECT_EQ(text(m.STORE.ANSWER[2]), QStringLiteral("c"));
    // The source has no END line, yet the record after the last command reads as END.
    EXPECT_EQ(cmds[3].CMD, END);
}

struct RecordCase {
    const char *source; // the last line compiles into the record that is checked
    uint16_t cmd;
    // Compared for every row, so a zero here is a real expectation, unlike a zero in the two
    // fields that follow.
    int16_t num;
    // Zero means that MAX is not checked, so a row cannot state that MAX must be zero.
    int16_t max;
    // Zero means that LINK[0] is not checked. The rows that jump to ":L" expect label index 0 and
    // therefore test only that the label resolves, not the stored link.
    int16_t link0;
    const char *header; // the header text, or nullptr when the keyword stores none
};

TEST_F(QdfCompile, EachKeywordFillsItsRecord)
{
    // Several values are derived rather than copied. "BEEP 1+4" adds up to 5, the A in GOVA is
    // hexadecimal 10, "TOUT 5" is raised to 10 while 12 stays, and TSTV3 stores the character code
    // 51 instead of the digit. GPS shares the TIMS record with NUM 9, TIME shares the one of
    // TIMER, and RMRK puts its number in both NUM and MAX. Rows with a jump define ":L" first,
    // which makes no record, so the command under test is still record 0.
    const RecordCase cases[] = {
        {"ASK2 \"@S@Scale\"", ASK2, 0, 0, 0, "@S@Scale"},
        {"ASKA \"@S@Scale\"", ASKA, 0, 0, 0, "@S@Scale"},
        {"ASKU \"@U@Who\"", ASKU, 0, 0, 0, "@U@Who"},
        {"ADDRV5", ADDRV, 5, 0, 0, nullptr},
        {"BEEP 1+4", LBEEP, 5, 0, 0, nullptr},
        {"BFSIZ 12", BFSIZ, 12, 0, 0, nullptr},
        {":L\nDSZV3 :L", DSZV, 3, 0, 0, nullptr},
        {"ENDTXT \"Thanks\"", ENDTXT, 0, 0, 0, "Thanks"},
        {"END", END, 0, 0, 0, nullptr},
        {"FSIZ 20", FSIZ, 20, 0, 0, nullptr},
        {"FTO", FTOUT, 0, 0, 0, nullptr},
        {"GOVA \"@G@var\"", GOV, 10, 0, 0, "@G@var"},
        {"GTS \"@T@time\"", GTS, 0, 0, 0, "@T@time"},
        {"GPS \"@P@where\"", TIMS, 9, 0, 0, "@P@where"},
        {"INPUT \"@I@Type\" 35", INPUT, 35, 0, 0, "@I@Type"},
        {"INCVB", INCV, 11, 0, 0, nullptr},
        {"IFSIZ 9", IFSIZ, 9, 0, 0, nullptr},
        {"OPT 48", OPTION, 48, 0, 0, nullptr},
        {"OEXT \"x\"", OETXT, 0, 0, 0, "x"},
        {"OKTXT \"Weiter\"", OKTXT, 0, 0, 0, "Weiter"},
        {"PRINT \"hello\"", PRINT, 0, 0, 0, "hello"},
        {"PTOUT 5", PTOUT, 5, 0, 0, nullptr},
        {"POST \"http://127.0.0.1/u.php\"", POST, 0, 0, 0, "http://127.0.0.1/u.php"},
        {"PSEL 2", PSEL, 2, 0, 0, nullptr},
        {"RETRY 15", RETRY, 15, 0, 0, nullptr},
        {"RETRIES 3", RETRIES, 3, 0, 0, nullptr},
        {"RMRK 7", RM, 7, 7, 0, nullptr},
        {":L\nRLJ :L", RLJ, 0, 0, 0, nullptr},
        {"RA \"r\"", RA, 0, 0, 0, "r"},
        {"HIST \"h\" 1 2 3", HIST, 0, 1, 2, "h"},
        {"SSIZ 300", SSIZ, 300, 0, 0, nullptr},
        {"SETV2 1+1", SETV, 2, 2, 0, nullptr},
        {":L\nSEV4 6 :L", SZVE, 4, 6, 0, nullptr},
        {"SE", SECTION_END, 0, 0, 0, nullptr},
        {":L\nSNZVF :L", SNZV, 15, 0, 0, nullptr},
        {":L\nSZV0 :L", SZV, 0, 0, 0, nullptr},
        {":L\nSRE 3 :L", SRE, 3, 0, 0, nullptr},
        {":L\nSRN -2 :L", SRN, -2, 0, 0, nullptr},
        {":L\nSRL 1 :L", SRL, 1, 0, 0, nullptr},
        {":L\nSRH 4 :L", SRH, 4, 0, 0, nullptr},
        {":L\nSKIPL 10:30 :L", SKIPL, 10, 30, 0, nullptr},
        {":L\nSKIPH 7: 5 :L", SKIPH, 7, 5, 0, nullptr},
        {":L\nSKIPU :L", SKIPU, 0, 0, 0, nullptr},
        {":L\nSRAN 6 :L", SRAN, 6, 0, 0, nullptr},
        {":L\nSRAE 6 :L", SRAE, 6, 0, 0, nullptr},
        {":L\nSRA :L", SRA, 0, 0, 0, nullptr},
        {":L\nSKIP :L", SKIP, 0, 0, 0, nullptr},
        {":L\nSRTH 45 :L", SKIPRTH, 45, 0, 0, nullptr},
        {"TIMER 60 5", TIMER, 60, 5, 0, nullptr},
        {"TIME 30 2", TIMER, 30, 2, 0, nullptr},
        {"TIMS \"@M@Minutes\" 3", TIMS, 3, 0, 0, "@M@Minutes"},
        {"TOUT 5", TOUT, 10, 0, 0, nullptr},
        {"TOUT 12", TOUT, 12, 0, 0, nullptr},
        {"TSTV3", TSTV, 51, 0, 0, nullptr},
        {"TSTVd", TSTV, 'd', 0, 0, nullptr},
        {"TP", TP, 0, 0, 0, nullptr},
        {"ENDE", END, 0, 0, 0, nullptr},
    };
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.source);
        reset_questionnaire_state();
        // A failed assertion leaves the whole test, so the rows after it do not run. The collected
        // alert texts are printed with it, which shows the compiler's own message for the row
        // named in the trace.
        ASSERT_EQ(compile(QString::fromUtf8(c.source)), 0) << alertTexts().join(u'\n').toStdString();
        const QDF_CMD &r = cmds[0];
        EXPECT_EQ(r.CMD, c.cmd);
        EXPECT_EQ(r.NUM, c.num);
        if (c.max) {
            EXPECT_EQ(r.MAX, c.max);
        }
        if (c.link0) {
            EXPECT_EQ(r.LINK[0], c.link0);
        }
        if (c.header) {
            EXPECT_EQ(text(r.HEADER), QString::fromUtf8(c.header));
        }
        EXPECT_EQ(cmds[1].CMD, END);
    }
}

TEST_F(QdfCompile, TextTriplesSumNormTestAndPaFillTheirFields)
{
    // The two ASK2 lines supply the header labels A and B. SUM and NORM look up the names in their
    // lists among the labels, and a list naming an absent one stops with QE_MISSING_HLABEL. They
    // also take records 0 and 1, so the checks start at record 2.
    ASSERT_EQ(compile(QStringLiteral("ASK2 \"@A@a\"\n"
                                     "ASK2 \"@B@b\"\n"
                                     "SCALE \"cap\" \"lo\" \"hi\"\n"
                                     "SDIALOG \"@D@sure?\" \"Yes\" \"No\"\n"
                                     "SUM \"@S@sum\" \"A,-B,#1.5\" 1 6 2\n"
                                     "NORM \"@N@norm\" \"A\" 3\n"
                                     "TEST \"@T@t\" 0 4 5 \"1\" \"2\" \"3\" \"4\" \"5\" \"6\" \"7\" \"8\"\n"
                                     "TEST \"@U@u\" 3 9 8 7 6 5\n"
                                     "PA \"pa\" 12 \"pic.png\"\n")),
              0)
        << alertTexts().join(u'\n').toStdString();
    EXPECT_EQ(cmds[2].CMD, XSCALE);
    EXPECT_EQ(text(cmds[2].HEADER), QStringLiteral("cap"));
    // For SCALE and SDIALOG, NUM and MAX hold text numbers instead of quantities, so they must be
    // read through text(). SUM and NORM use NUM the same way for their label list, but MAX as a
    // plain number.
    EXPECT_EQ(text(cmds[2].NUM), QStringLiteral("lo"));
    EXPECT_EQ(text(cmds[2].MAX), QStringLiteral("hi"));
    EXPECT_EQ(cmds[3].CMD, SDIALOG);
    EXPECT_EQ(text(cmds[3].MAX), QStringLiteral("No"));

    const QDF_CMD &sum = cmds[4];
    EXPECT_EQ(sum.CMD, SUM);
    EXPECT_EQ(text(sum.NUM), QStringLiteral("A,-B,#1.5"));
    // The three numbers after the SUM list, 1 6 2, do not land in neighbouring fields: the first
    // goes to LINK[0], the second to MAX and the third to LINK[1].
    EXPECT_EQ(sum.LINK[0], 1);
    EXPECT_EQ(sum.MAX, 6);
    EXPECT_EQ(sum.LINK[1], 2);

    EXPECT_EQ(cmds[5].CMD, NORM);
    EXPECT_EQ(text(cmds[5].NUM), QStringLiteral("A"));
    EXPECT_EQ(cmds[5].MAX, 3);

    const QDF_CMD &t0 = cmds[6];
    EXPECT_EQ(t0.CMD, TEST);
    EXPECT_EQ(t0.NUM, 0);
    EXPECT_EQ(t0.LINK[0], 4);
    EXPECT_EQ(t0.MAX, 5);
    EXPECT_EQ(text(t0.STORE.ANSWER[7]), QStringLiteral("8"));
    // The first number of TEST decides how the answers are stored. With 0, two more numbers and
    // eight quoted texts follow, and ANSWER holds text numbers. With 3, five bare numbers follow
    // and ANSWER holds the values themselves, so passing them to text() would look up unrelated
    // texts.
    const QDF_CMD &t3 = cmds[7];
    EXPECT_EQ(t3.NUM, 3);
    const int16_t nums[5] = {9, 8, 7, 6, 5};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t3.STORE.ANSWER[i], nums[i]);

    EXPECT_EQ(cmds[8].CMD, PA);
    EXPECT_EQ(cmds[8].MAX, 12);
    EXPECT_EQ(text(cmds[8].NUM), QStringLiteral("pic.png"));
}

TEST_F(QdfCompile, FileRecordsTheNameWithoutBlanks)
{
    // The file has to exist before the compilation, because a FILE line naming a missing file ends
    // with QE_SUBFILE. It is created under the name without the blank, which is the name the
    // compiler looks for.
    writeFile(QStringLiteral("sub.qdf"), "END\n");
    ASSERT_EQ(compile(QStringLiteral("FILE su b.qdf\n")), 0);
    EXPECT_EQ(cmds[0].CMD, USE);
    EXPECT_STREQ(cmds[0].STORE.FILE, "sub.qdf");
    EXPECT_EQ(filecmd, 1);
}

TEST_F(QdfCompile, KeywordsAreRecognisedByPrefixLongestFirst)
{
    // The rows pair words that share a beginning. SE must lose to SETV and SEV, and SRA to SRAN
    // and SRAE, yet each must still match when it stands alone. ENDX and ASK1X show that
    // characters left over after the keyword do not turn it into an unknown one.
    const struct {
        const char *line;
        uint16_t cmd;
    } cases[] = {
        {"ENDTXT \"bye\"", ENDTXT}, {"ENDX", END},        {"ASK1X \"@a@q\" 0", ASK1}, {"SETV1 2", SETV},
        {"SEV1 2 :L", SZVE},        {"SE", SECTION_END},  {"SKIPL 1:0 :L", SKIPL},    {"SKIPU :L", SKIPU},
        {"SKIP :L", SKIP},          {"SRAN 1 :L", SRAN},  {"SRAE 1 :L", SRAE},        {"SRA :L", SRA},
        {"TIMER 1 2", TIMER},       {"TIMS \"@t@x\" 1", TIMS}, {"RLJ :L", RLJ},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        reset_questionnaire_state();
        // Every row gets the same leading label so that those with a jump can resolve ":L". A
        // label makes no record, so the command is still record 0.
        ASSERT_EQ(compile(QStringLiteral(":L\n") + QString::fromUtf8(c.line)), 0);
        EXPECT_EQ(cmds[0].CMD, c.cmd);
    }
    // RL is a directive: no record.
    reset_questionnaire_state();
    ASSERT_EQ(compile(QStringLiteral(":L\nRL :L\n")), 0);
    // SECTION_END in record 0 is how a table looks when no line has produced a record.
    EXPECT_EQ(cmds[0].CMD, SECTION_END);
    EXPECT_EQ(params.rlcnt, 1);
}

TEST_F(QdfCompile, ABlankAfterAHexKeywordIsItsCharacter)
{
    // DSZV 3 :A reads the blank as variable 0, so the label becomes "3:A".
    EXPECT_EQ(compile(QStringLiteral(":A\nDSZV 3 :A\n")), QE_LABEL);
    // The variable is written to the record before the label is resolved, so it can be read even
    // though the compilation failed.
    EXPECT_EQ(cmds[0].NUM, 0);
    EXPECT_EQ(compile(QStringLiteral(":A\nSEV 3 5 :A\n")), QE_LABEL);
    EXPECT_EQ(cmds[0].NUM, 0);
    // In "SEV 3 5 :A" the blank is variable 0 and 3 is the value, which leaves "5 :A" where the
    // label should begin. Without the 5 the same line compiles, as the next case shows.
    EXPECT_EQ(cmds[0].MAX, 3);
    EXPECT_EQ(compile(QStringLiteral(":A\nSEV 3 :A\n")), 0);
    EXPECT_EQ(cmds[0].NUM, 0);
    EXPECT_EQ(cmds[0].MAX, 3);
}

TEST_F(QdfCompile, HexCharacterRule)
{
    // Letters follow (code & 0x4F) - 0x37. The mask folds lower case onto upper case: 'a' is 0x61,
    // masked 0x41, less 0x37 gives 10. 'G' gives 16, so the result is not limited to one
    // hexadecimal digit. Digits, the blank and the empty string do not fit that formula and have
    // results of their own.
    const struct {
        const char *text;
        int16_t value;
    } cases[] = {{"0", 0}, {"9", 9}, {"A", 10}, {"F", 15}, {"a", 10}, {"f", 15}, {" ", 0}, {"G", 16}, {"", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(ParseUTF8::HexNiB(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST_F(QdfCompile, NumberRuleAddsPiecesAtPlusSigns)
{
    // Each piece between plus signs is read as a number of its own, and a piece without digits
    // counts as 0. "x+ -3+7y" is 0 - 3 + 7 = 4, with the trailing y ignored. A number too large
    // for 32 bits stops at the highest signed value instead of wrapping.
    EXPECT_EQ(ParseUTF8::GetNum(QStringLiteral(" 1+4")), 5);
    EXPECT_EQ(ParseUTF8::GetNum(QStringLiteral("x+ -3+7y")), 4);
    EXPECT_EQ(ParseUTF8::GetNum(QString()), 0);
    EXPECT_EQ(ParseUTF8::GetNum(QStringLiteral("99999999999")), 2147483647);
}

// ---- texts and labels --------------------------------------------------------------------------------

TEST_F(QdfCompile, TextsAreStoredOnceAndBackslashRBecomesALineBreak)
{
    ASSERT_EQ(compile(QStringLiteral("PRINT \"same\"\nPRINT \"two\\rlines\"\nOKTXT \"same\"\n")), 0);
    // Equal texts share one number, so the first and third records point to the same entry and
    // three lines leave only two texts. In the source the break is the two characters backslash
    // and r; the stored text holds a real carriage return.
    EXPECT_EQ(cmds[0].HEADER, cmds[2].HEADER);
    EXPECT_EQ(text(cmds[1].HEADER), QStringLiteral("two\rlines"));
    EXPECT_EQ(usertext_array.size(), 2);
}

TEST_F(QdfCompile, LabelsBindTheNextRecordAndMayBeUsedBeforeTheirLine)
{
    ASSERT_EQ(compile(QStringLiteral("SKIP :END\n"
                                     ":A first question\n"
                                     "GOP 4096\n" // a directive does not take the label
                                     "PRINT \"x\"\n"
                                     "SKIP :A\n"
                                     ":END")),
              0);
    // Labels are numbered in the order of their lines, not of their first use. The opening SKIP
    // refers to ":END", which is the second label, so its link is 1 although it is the first jump
    // compiled.
    EXPECT_EQ(labelcount, 2);
    EXPECT_EQ(cmds[0].LINK[0], 1);
    EXPECT_EQ(labels[0].LINE, 1);
    EXPECT_EQ(labels[0].LPOS, 1);
    EXPECT_EQ(cmds[2].LINK[0], 0);
    // A label on the last line marks the END record after the last command.
    EXPECT_EQ(labels[1].LPOS, 3);
    EXPECT_EQ(cmds[3].CMD, END);
}

TEST_F(QdfCompile, CommentsBlankLinesAndLabelsAloneGiveAnEmptyTable)
{
    ASSERT_EQ(compile(QStringLiteral("* c\n/ c\n; c\n\n   \n:A\n  :B x\n")), 0);
    // With no command compiled, the first record stays SECTION_END and every later one is END.
    // Indented labels are labels too, and none of these lines raises an alert.
    EXPECT_EQ(cmds[0].CMD, SECTION_END);
    EXPECT_TRUE(std::all_of(cmds.begin() + 1, cmds.end(), [](const QDF_CMD &c) { return c.CMD == END; }));
    EXPECT_TRUE(p.alerts.empty());
}

TEST_F(QdfCompile, LinesEndingInCarriageReturnsAloneAreOneLine)
{
    // The carriage returns go first, so everything after the keyword is its argument.
    EXPECT_EQ(compile(QStringLiteral("PTOUT 5\rEND\r")), 0);
    EXPECT_EQ(cmds[0].CMD, PTOUT);
    EXPECT_EQ(cmds[0].NUM, 5);
    EXPECT_EQ(cmds[1].CMD, END);
    // The joined line is "PTOUT 5END", whose number ends at the first letter. After this
    // successful run of one line the counter stands at 2, one past it; after an error it stays on
    // the line that failed.
    EXPECT_EQ(tlines, 2);
}

// ---- directives ----------------------------------------------------------------------------------

TEST_F(QdfCompile, DirectivesSetTheirTablesAndProduceNoRecord)
{
    ASSERT_EQ(compile(QStringLiteral("GOP 1+4\n"
                                     "YO 3\n"
                                     "SAN ipod auto\n"
                                     "SLEEP 22:30-06:15\n"
                                     "NTAB 0 5 6\n"
                                     "NTAB 20 7\n"
                                     "ATIME 0:10:30 2:25:10-15\n"
                                     "TIME 30 2\n"
                                     "TIME 60 9\n"
                                     "HELP \"help text\"\n"
                                     "OPT 0x\n"
                                     "END\n")),
              0);
    EXPECT_EQ(mopt, 5);
    EXPECT_EQ(year_offset, 3);
    // The whole line is kept, keyword included, not just its parameters.
    EXPECT_EQ(SAN_PARS, QStringLiteral("SAN ipod auto"));
    const uint8_t sleep[4] = {22, 30, 6, 15};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sleept[i], sleep[i]);
    // Table numbers beyond either end are moved to the nearest row: NTAB 0 fills row 0 and NTAB 20
    // fills row 15.
    EXPECT_EQ(normtabs[0][0], 5);
    EXPECT_EQ(normtabs[0][1], 6);
    EXPECT_EQ(normtabs[15][0], 7);
    ASSERT_EQ(atindex, 2);
    EXPECT_EQ(atimer[0].day, 0);
    EXPECT_EQ(atimer[0].o_hour, 10);
    EXPECT_EQ(atimer[0].o_mins, 30);
    EXPECT_EQ(atimer[1].day, 2);
    // An alarm reads day:hour:minute with an optional chance after a dash, so "2:25:10-15" splits
    // into 2, 25, 10 and 15. The hour is stored as written.
    EXPECT_EQ(atimer[1].o_hour, 25);
    EXPECT_EQ(atimer[1].o_mins, 10);
    EXPECT_EQ(atimer[1].chance, 15);
    // Only the first TIME line sets the repeating timer.
    EXPECT_EQ(tim_int, 30);
    EXPECT_EQ(tim_rnd, 2);
    EXPECT_EQ(text(helpfile), QStringLiteral("help text"));
    // TIME, TIME, OPT and END are the records.
    EXPECT_EQ(cmds[0].CMD, TIMER);
    EXPECT_EQ(cmds[2].CMD, OPTION);
    EXPECT_EQ(cmds[3].CMD, END);
}

TEST_F(QdfCompile, OptSetsTheOptionsWithoutBitFive)
{
    ASSERT_EQ(compile(QStringLiteral("OPT 48\n")), 0);
    // 48 is 32 + 16, that is bits five and four. Bit five is taken out of the options, which
    // leaves 16, while the OPT record itself keeps the full 48.
    EXPECT_EQ(params.options, 16);
    EXPECT_EQ(params.praesel, 99);
}

TEST_F(QdfCompile, EventsBeyondTheEighthShareTheLastEntry)
{
    QString src;
    // One arg() call replaces both places marked %1, so event i gets hour i and the text "ev"
    // followed by i. That makes it visible which line ended up in which entry.
    for (int i = 1; i <= 10; ++i)
        src += QStringLiteral("EVENT %1:05 \"ev%1\" 2 1\n").arg(i);
    ASSERT_EQ(compile(src), 0);
    EXPECT_EQ(event[0].hour, 1);
    EXPECT_EQ(event[0].mins, 5);
    EXPECT_EQ(text(event[0].txt1), QStringLiteral("ev1"));
    EXPECT_EQ(event[0].snd2, 2);
    EXPECT_EQ(event[0].flg, 1);
    EXPECT_EQ(event[0].voc, 1);
    EXPECT_EQ(event[7].hour, 8);
    EXPECT_EQ(event[8].hour, 10); // the tenth overwrote the ninth
    // The index stops at 8, the last entry, so lines nine and ten both write event[8] and nothing
    // is written beyond it.
    EXPECT_EQ(eindex, 8);
}

TEST_F(QdfCompile, RandomLabelListSkipsTheFirstWord)
{
    ASSERT_EQ(compile(QStringLiteral(":A\n:B\nRL :A :B\n")), 0);
    EXPECT_EQ(params.rlcnt, 2);
    EXPECT_EQ(rlabels[0], 0);
    EXPECT_EQ(rlabels[1], 1);
    // Without the blank the first word is "RL:A", and skipping it drops label A as well. Only
    // ":B", label index 1, is left in the list.
    ASSERT_EQ(compile(QStringLiteral(":A\n:B\nRL:A :B\n")), 0);
    EXPECT_EQ(params.rlcnt, 1);
    EXPECT_EQ(rlabels[0], 1);
}

TEST_F(QdfCompile, AFileLineKeepsLaterAlarmsEventsAndTimerOut)
{
    writeFile(QStringLiteral("sub.qdf"), "END\n");
    // The lines after FILE still compile without an error, but their settings are dropped. Only
    // the alarm before it is counted, and the event index and the timer interval stay 0.
    ASSERT_EQ(compile(QStringLiteral("ATIME 0:8:00\nFILE sub.qdf\nATIME 0:9:00\nEVENT 1:00 \"e\" 0 0\nTIME 5 5\n")), 0);
    EXPECT_EQ(atindex, 1);
    EXPECT_EQ(eindex, 0);
    EXPECT_EQ(tim_int, 0);
}

TEST_F(QdfCompile, EveryCompilationStartsFromCleanSettings)
{
    ASSERT_EQ(compile(QStringLiteral("GOP 4096\nYO 7\nSAN ipod\nNTAB 1 9\nATIME 0:10:00\nASK2 \"no label\"\n")), 0);
    // No reset is called between the two compilations, so the second one has to clear the settings
    // of the first by itself.
    ASSERT_EQ(compile(QStringLiteral("PRINT \"x\"\n")), 0);
    EXPECT_EQ(mopt, 0);
    EXPECT_EQ(year_offset, 0);
    EXPECT_TRUE(SAN_PARS.isEmpty());
    EXPECT_EQ(normtabs[0][0], 0);
    EXPECT_EQ(atindex, 0);
    // The header-label check is back on.
    EXPECT_EQ(compile(QStringLiteral("ASK2 \"no label\"\n")), QE_MISSING_HLABEL);
}

TEST_F(QdfCompile, ASubFileSharesTheSettingsOfItsQuestionnaire)
{
    ASSERT_EQ(compile(QStringLiteral("GOP 4096\nYO 2\n")), 0);
    // The first compilation turned the header-label check off with GOP 4096. This text has no
    // label, so it compiles only because a sub-file run leaves that setting in place.
    ASSERT_EQ(compile(QStringLiteral("ASK2 \"no label needed\"\n"), CompileKind::SubFile), 0);
    EXPECT_EQ(mopt, 4096);
    EXPECT_EQ(year_offset, 2);
}

// ---- errors --------------------------------------------------------------------------------------

struct ErrorCase {
    const char *source;
    int32_t code;
    // The line where the compiler stopped, counted from 1, with comment lines, blank lines and
    // label lines included.
    uint16_t line;
};

TEST_F(QdfCompile, ErrorsAreReportedWithTheirMessageAndLine)
{
    writeFile(QStringLiteral("exists_with_24_chars.qdf"), "END\n");
    const ErrorCase cases[] = {
        {"* one\n\n:X\nEND\nXYZ 1\n", QE_UNKNOWN, 5},
        {"SKIP A\n", QE_LABEL, 1},
        {":A\nSKIP :A junk\n", QE_LABEL, 2},
        {":A\n\n\n\n\n\n:A\n", QE_DUPLABEL, 7},
        {"ASK1 \"@Q@q\" 3 \"a\" \"b\"\n", QE_UNKNOWN, 1},       // announces more answers than it holds
        {"ASK1 \"@Q@q\" 3 \"a\" \"b\" \"c\" \"d\"\n", QE_QUOTES, 1}, // holds more
        {"ASK1 \"@Q@q\" 17 \"a\"\n", QE_QUOTES, 1},             // too many: 4, then the count check
        {"ASKM \"@Q@q\" 1 17 \"a\"\n", QE_PARAMETER, 1},
        {"ASK2 \"q\"\n", QE_MISSING_HLABEL, 1},
        {"ASK2 \"@a b@q\"\n", QE_BAD_HLABEL, 1},
        {"ASK2 \"@a@q\"\nASK2 \"@a@r\"\n", QE_DUP_HLABEL, 2},
        {"ASK2 \"@a@q\"\nPRINT \"x\"\nASK2 \"@a@q\"\n", QE_DUP_HLABEL, 3}, // a repeated text meets itself
        {"ASK2 \"@a@q\" \"x\"\n", QE_QUOTES, 1},
        {"PRINT \"x\n", QE_QUOTES, 1},
        {"PRINT x\n", QE_UNKNOWN, 1},
        {"FILE missing.qdf\n", QE_SUBFILE, 1},
        {"FILE exists_with_24_chars.qdf\n", QE_PARAMETER, 1},
        {"ASK2 \"@a@q\"\nNORM \"@n@n\" \"b\" 1\n", QE_MISSING_HLABEL, 2},
        {"ASK2 \"@a@q\"\nNORM \"@n@n\" 1\n", QE_UNKNOWN, 2},
        {"ASK2 \"@a@q\"\nNORM \"@n@n\" \"b\" 1 \"x\"\n", QE_QUOTES, 2}, // the list first, then the count
        {"ASK2 \"@a@q\"\nSUM \"@s@s\" \"b\" 0 1 1 \"x\"\n", QE_MISSING_HLABEL, 2}, // the count first
        {"TEST \"@t@t\" 0 1 1 \"1\" \"2\"\n", QE_UNKNOWN, 1},
        {"SCALE \"a\" \"b\"\n", QE_UNKNOWN, 1},
        {"SCALE \"a\" \"b\" \"c\" x \"d\"\n", QE_QUOTES, 1},
        {"ASKS \"@s@s\" 1 \"a\"\n", QE_LABEL, 1}, // the empty last part names no label
        {"ASKS \"@s@s\" 2 \"a\" :A \"b\"\n", QE_LABEL, 1},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.source);
        reset_questionnaire_state();
        // The alert list has to be empty for each row, because exactly one alert is expected
        // below.
        p.reset();
        EXPECT_EQ(compile(QString::fromUtf8(c.source)), c.code);
        EXPECT_EQ(tlines, c.line);
        ASSERT_EQ(p.alerts.size(), 1u);
        EXPECT_EQ(p.alerts[0].title, QStringLiteral("Compile Error!"));
        // The expected text comes from errorMessage() itself, so this proves only that the right
        // code and line reach the dialog. The wording is pinned down in the test of the messages.
        EXPECT_EQ(p.alerts[0].text, QStringLiteral("Error: ") + ParseUTF8::errorMessage(c.code, c.line));
        EXPECT_EQ(p.alerts[0].buttons, QStringList{QStringLiteral("OK")});
    }
}

TEST_F(QdfCompile, ErrorMessagesAreTheSystemsOwn)
{
    EXPECT_EQ(ParseUTF8::errorMessage(98, 5), QStringLiteral("Unknown error, Line: 5"));
    EXPECT_EQ(ParseUTF8::errorMessage(9, 7), QStringLiteral("Duplicate label, Line: 7"));
    EXPECT_EQ(ParseUTF8::errorMessage(10, 2), QStringLiteral("Too many text (>255), Line: 2"));
    EXPECT_EQ(ParseUTF8::errorMessage(15, 1), QStringLiteral("SUBFILE not found in current directory , Line: 1"));
    // A code without a message of its own falls back to the same text as 98. A negative code is
    // different: its message carries no line number.
    EXPECT_EQ(ParseUTF8::errorMessage(42, 3), QStringLiteral("Unknown error, Line: 3"));
    EXPECT_EQ(ParseUTF8::errorMessage(-1, 3), QStringLiteral("Cmdfile not found"));
}

TEST_F(QdfCompile, ADuplicateLabelStopsBeforeAnyCommand)
{
    // Labels are collected in a pass of their own before any command is compiled. That is why a
    // jump may name a later label, and why the valid PRINT line above the duplicate leaves no
    // record.
    EXPECT_EQ(compile(QStringLiteral("PRINT \"x\"\n:A\n:A\n")), QE_DUPLABEL);
    EXPECT_EQ(cmds[0].CMD, SECTION_END);
    EXPECT_EQ(tlines, 3);
}

TEST_F(QdfCompile, HeaderLabelChecksAreOffWithGopBitTwelve)
{
    EXPECT_EQ(compile(QStringLiteral("ASK2 \"plain\"\n")), QE_MISSING_HLABEL);
    // 4096 is 1 << 12, the bit that turns the header-label checks off.
    EXPECT_EQ(compile(QStringLiteral("GOP 4096\nASK2 \"plain\"\n")), 0);
}

TEST_F(QdfCompile, ALabelListStartingWithAHashIsAccepted)
{
    EXPECT_EQ(compile(QStringLiteral("ASK2 \"@a@q\"\nNORM \"@n@n\" \"#1,zz\" 1\n")), 0);
    // An empty part between two commas is no error, and a leading minus is not part of the name,
    // so "-a" finds the label a. In the line before, the unknown name zz passes only because the
    // list starts with a hash.
    EXPECT_EQ(compile(QStringLiteral("ASK2 \"@a@q\"\nSUM \"@s@s\" \"a,,-a\" 0 4 1\n")), 0);
}

// ---- limits that keep the tables within bounds ---------------------------------------------------

TEST_F(QdfCompile, LimitsAreCompileErrors)
{
    // Each source goes past one limit. Labels and records stand one to a line, so the reported
    // line shows that 128 labels and 800 records were still accepted. Alarms, random labels and
    // table values are all on a single line, so their line number says nothing about how many
    // fitted.
    QString manyLabels;
    for (int i = 0; i < 129; ++i)
        manyLabels += QStringLiteral(":L%1\n").arg(i);
    QString manyRecords;
    for (int i = 0; i < 801; ++i)
        manyRecords += QStringLiteral("TP\n");
    QString manyAlarms = QStringLiteral("ATIME");
    for (int i = 0; i < 129; ++i)
        manyAlarms += QStringLiteral(" 0:1:%1").arg(i % 60);
    QString manyRandom = QStringLiteral(":A\nRL");
    for (int i = 0; i < 65; ++i)
        manyRandom += QStringLiteral(" :A");
    // 12 characters, 24 bytes in UTF-8: the name fits in characters but not in the record.
    const QString longUtf8Name(12, QChar(0xE4));
    writeFile(longUtf8Name, "END\n");
    QString longNorm = QStringLiteral("NTAB 1");
    for (int i = 0; i < 257; ++i)
        longNorm += QStringLiteral(" 1");

    // ASKS allows at most eight answers because each needs its own entry in LINK. A name that
    // leads out of the folder and one that is a directory are reported as a missing sub-file, not
    // as a bad parameter.
    const struct {
        QString source;
        int32_t code;
        uint16_t line;
    } cases[] = {
        {manyLabels, QE_PARAMETER, 129},
        {manyRecords, QE_PARAMETER, 801},
        {manyAlarms, QE_PARAMETER, 1},
        {manyRandom, QE_PARAMETER, 2},
        {longNorm, QE_PARAMETER, 1},
        {QStringLiteral(":A\nASKS \"@s@s\" 9 \"1\" :A \"2\" :A \"3\" :A \"4\" :A \"5\" :A \"6\" :A \"7\" :A \"8\" :A \"9\" :A\n"),
         QE_PARAMETER, 2},
        {QStringLiteral("ASK2 \"@a@q\"\nSUM \"@s@s\" \"a\" 0 4 0\n"), QE_PARAMETER, 2},
        {QStringLiteral("FILE ../x.qdf\n"), QE_SUBFILE, 1},
        {QStringLiteral("FILE .\n"), QE_SUBFILE, 1},
        {QStringLiteral("FILE ") + longUtf8Name + QStringLiteral("\n"), QE_PARAMETER, 1},
    };
    for (const auto &c : cases) {
        // Some of these sources are hundreds of lines long, so the trace shows only their
        // beginning.
        SCOPED_TRACE(c.source.left(60).toStdString());
        reset_questionnaire_state();
        EXPECT_EQ(compile(c.source), c.code);
        EXPECT_EQ(tlines, c.line);
    }
    // Eight ASKS answers fit the links.
    EXPECT_EQ(compile(QStringLiteral(":A\nASKS \"@s@s\" 8 \"1\" :A \"2\" :A \"3\" :A \"4\" :A \"5\" :A \"6\" :A \"7\" :A \"8\" :A\n")), 0);
    EXPECT_EQ(cmds[0].LINK[7], 0);
}

// The text table has no limit of its own: 1,000 texts compile, each keeps its number, as long as no
// text the answer record carries (a header, a choice's answer) is numbered past 255; the first line
// whose record would carry one is refused with code 10. (EVENT lines add texts without records, which are
// limited to 800.)
TEST_F(QdfCompile, TheTextTableHasNoLimitButTheRecordsTextNumbersHave)
{
    // The numbering follows from the order. The first question is text 0, e0 to e499 are 1 to 500,
    // t0 to t497 are 501 to 998 and "end" is 999. EVENT makes no record, so t0 belongs to record 1
    // and "end" to record 499.
    QString source = QStringLiteral("ASK2 \"@FIRST@first\"\n");
    for (int i = 0; i < 500; ++i)
        source += QStringLiteral("EVENT 8:00 \"e%1\" 0 0\n").arg(i);
    for (int i = 0; i < 498; ++i)
        source += QStringLiteral("PRINT \"t%1\"\n").arg(i);
    source += QStringLiteral("PRINT \"end\"\n");
    ASSERT_EQ(compile(source), 0);
    EXPECT_EQ(usertext_array.size(), 1000);
    EXPECT_EQ(usertext_array.at(257), QStringLiteral("e256"));
    EXPECT_EQ(cmds[0].HEADER, 0);
    EXPECT_EQ(text(cmds[1].HEADER), QStringLiteral("t0"));
    EXPECT_EQ(cmds[499].HEADER, 999);
    EXPECT_EQ(text(cmds[499].HEADER), QStringLiteral("end"));

    // A question whose header, or one of whose answers, is the 257th text; a text given again keeps its
    // number, so a question that only repeats earlier texts is numbered within the byte.
    QString texts;
    for (int i = 0; i < 254; ++i)
        texts += QStringLiteral("PRINT \"p%1\"\n").arg(i);
    const struct {
        QString tail;
        uint16_t refusedAt; // 0: compiles
    } cases[] = {
        {QStringLiteral("ASK1 \"@Q@q\" 1 \"a\"\n"), 0},
        {QStringLiteral("ASK1 \"@Q@q\" 2 \"a\" \"b\"\n"), 255},
        {QStringLiteral("PRINT \"x\"\nPRINT \"y\"\nGTS \"@G@g\"\n"), 257},
        {QStringLiteral("PRINT \"x\"\nASKM \"@M@m\" 2 1 \"p1\" \"p2\"\n"), 0},
        {QStringLiteral("PRINT \"x\"\nASKM \"@M@m\" 2 1 \"p1\" \"z\"\n"), 256},
        {QStringLiteral("PRINT \"x\"\nPRINT \"y\"\nOKTXT \"ok\"\nSCALE \"s\" \"l\" \"r\"\n"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tail.toStdString());
        // The alert list is compared as a whole below, so an alert from an earlier case would make
        // the comparison fail.
        p.alerts.clear();
        EXPECT_EQ(compile(texts + c.tail), c.refusedAt ? int32_t(QE_TEXTS) : 0);
        if (c.refusedAt)
            EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Compile Error! | Error: Too many text (>255), Line: %1").arg(c.refusedAt)});
    }
}

// The character after a counter keyword is taken by the hexadecimal rule and not checked: "G" gives 16,
// a blank 0, "z" 19, ":" -45 (the runner keeps the low four bits).
TEST_F(QdfCompile, CounterCharactersOutsideTheHexDigitsCompile)
{
    // The formula for letters is applied to any of these characters. '~' is 0x7E, masked 0x4E,
    // less 0x37 gives 23, and ':' is masked to 0x0A, which gives 10 - 55 = -45. NUM is signed and
    // keeps the negative value. The colon after INCV is taken as the counter, not as the start of
    // a label.
    const struct {
        QString source;
        int16_t num;
    } cases[] = {
        {QStringLiteral("SETVG 1\n"), 16},
        {QStringLiteral("INCV:\n"), -45},
        {QStringLiteral(":A\nSZVz :A\n"), 19},
        {QStringLiteral("GOV~ \"@g@g\"\n"), int16_t(('~' & 0x4F) - 0x37)},
        {QStringLiteral("ADDRVf\n"), 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        reset_questionnaire_state();
        ASSERT_EQ(compile(c.source), 0);
        EXPECT_EQ(cmds[0].NUM, c.num);
    }
}

// ---- result lookup by header label ---------------------------------------------------------------

TEST_F(QdfCompile, ResultLookupAppliesTheLabelsTransformation)
{
    // A star is no header-label character, so the checks are switched off for it.
    ASSERT_EQ(compile(QStringLiteral("GOP 4096\nASK2 \"@Q1+2@a\"\nASK2 \"@Q2*2@b\"\nASK2 \"@Q3-1@c\"\nASK2 \"@Q4@d\"\nASK2 \"@Q5@e\"\n")), 0);
    // Results are stored under the text number of the question's header, so each answer is written
    // through its record's HEADER. 0xFFFFFFFF marks a question without an answer.
    const uint32_t answers[] = {3, 3, 3, 7, 0xFFFFFFFF};
    for (int i = 0; i < 5; ++i)
        results[cmds[size_t(i)].HEADER] = answers[i];
    // The suffix in the header label is applied to the stored answer and is not part of the name
    // searched for. An answer of 3 gives 5 for "Q1+2", 6 for "Q2*2" and 2 for "Q3-1".
    EXPECT_EQ(match_str_utf(QStringLiteral("Q1"), 0), 5);
    EXPECT_EQ(match_str_utf(QStringLiteral("Q2"), 0), 6);
    EXPECT_EQ(match_str_utf(QStringLiteral("Q3"), 0), 2);
    EXPECT_EQ(match_str_utf(QStringLiteral("Q4"), 0), 7);
    EXPECT_EQ(match_str_utf(QStringLiteral("Q5"), 0), 0);      // unanswered
    EXPECT_EQ(match_str_utf(QStringLiteral("Q5"), 1), 0xFFFF); // but it exists
    // With 0 as second argument, an unanswered question and an unknown label both give 0. With 1
    // they can be told apart: 0xFFFF for the unanswered one, 0 for a label that does not exist.
    EXPECT_EQ(match_str_utf(QStringLiteral("Q9"), 1), 0);
    // The name must match in full: "Q" begins every label here and still finds none.
    EXPECT_EQ(match_str_utf(QStringLiteral("Q"), 0), 0);
}
