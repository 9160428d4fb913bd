// The questionnaire runner: the raw answer record of small runs byte for byte, BACK, time-outs, the clock,
// day numbers and alarm times, branches and variables, random jumps, sub-files and the end of a run.
#include "run_fixture.h"

#include "questionnaire/qdf_timers.h"

using namespace qdf;

namespace {
// Time and date are recorded in hex, which shows only in the year here: 24 is 0x18. The last field
// ends with a TAB too, so the tests can append record fields to this directly.
const QByteArray HEADER_0905 = "01\t09\t05\t07\t03\t04\t18\t"; // USER start, 09:05:07, 3 April (20)24
// Ends with END, so option lines such as "TOUT 15\n" can be put in front of it but further pages
// cannot be added behind it.
const QString ONE_QUESTION = QStringLiteral("ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
} // namespace

// The smallest full run, checked from three sides: the record in the home folder, the working
// record coutput.txt, and the transcript of what the pages were told to show.
TEST_F(QdfRun, OneChoiceAnsweredWithTheSecondAnswer)
{
    const HeadlessResult r = run(ONE_QUESTION, {QStringLiteral("2")});
    ASSERT_EQ(r.status, 0) << r.error.toStdString();
    // After the code f6 come the number of the question's text, the answer, and the number of the
    // chosen answer's text. Texts count from 0 through the file, so "@Q1@How?" is 00, "yes" 01 and
    // "no" 02. The answer itself counts from 1, and ff closes a run that reached END.
    EXPECT_EQ(copy(), HEADER_0905 + fields({"f6", "00", "0002", "02", "ff"}) + "\n");
    // Once the run has ended the two files must agree byte for byte, the closing line feed
    // included.
    EXPECT_EQ(coutput(), copy());
    EXPECT_FALSE(runner->running());
    EXPECT_FALSE(pages.windowOpen);
    EXPECT_EQ(pages.transcript.first(), QStringLiteral("WINDOW Device iPad 1024x768"));
    EXPECT_TRUE(pages.transcript.contains(QStringLiteral("ASK1 @Q1@How? [yes|no]")));
    // With no ENDTXT line in the source this default end text is shown for one second before the
    // window closes.
    EXPECT_TRUE(pages.transcript.contains(QStringLiteral("MESSAGE &end input (1 s)")));
    EXPECT_EQ(pages.transcript.last(), QStringLiteral("CLOSE"));
}

// One row per kind of record, with numbers in hex: 300 is 01 2c, 7:30 is 07 1e, age 42 is 2a. RMRK
// 1 adds 0x0100 to the answer (0002 becomes 0102) and the plus adds 0x0080 (0001 becomes 0081).
// Choices 1 and 3 give the bit mask 0005, then the count 02 and the text numbers 01 and 03.
TEST_F(QdfRun, RecordsOfEveryAnswerKind)
{
    const struct {
        const char *name;
        QString source;
        QStringList answers;
        // The SUM row gives 3.75 because -B is B turned round on the scale 0 to 4: 3 + (4 - 1) +
        // 1.5 = 7.5, divided by the last number, 2. In the NORM row the answer 2 picks 30 (0x1e),
        // the third of the four values after the leading 2.
        QByteArray records; // after the header fields
    } cases[] = {
        {"mark", QStringLiteral("RMRK 1\n") + ONE_QUESTION, {QStringLiteral("2")}, fields({"f6", "00", "0102", "02", "ff"})},
        {"mark cleared", QStringLiteral("RMRK 1\nRMRK 0\n") + ONE_QUESTION, {QStringLiteral("2")},
         fields({"f6", "00", "0002", "02", "ff"})},
        {"plus switch", QStringLiteral("GOP 1024\n") + ONE_QUESTION, {QStringLiteral("1+")}, fields({"f6", "00", "0081", "01", "ff"})},
        {"extra words", QStringLiteral("GOP 64\nASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nASK2 \"@S@s\"\nEND\n"),
         {QStringLiteral("2"), QStringLiteral("5")}, fields({"f6", "00", "0002", "02", "0000", "fb", "03", "0005", "0000", "ff"})},
        {"scale default", QStringLiteral("ASK2 \"@S@s\"\nEND\n"), {QString()}, fields({"fb", "00", "0003", "ff"})},
        {"multiple choice", QStringLiteral("ASKM \"@M@m\" 4 4 \"a\" \"b\" \"c\" \"d\"\nEND\n"), {QStringLiteral("1,3")},
         fields({"f5", "00", "0005", "02", "01", "03", "ff"})},
        {"text", QStringLiteral("INPUT \"@I@Say\" 0\nEND\n"), {QStringLiteral("a\tb")}, fields({"f9", "00", "a b", "ff"})},
        {"user", QStringLiteral("ASKU \"@U@Who\"\nEND\n"), {QStringLiteral("anna123,0,42")},
         fields({"f4", "00", "anna123", "00", "2a", "ff"})},
        {"number", QStringLiteral("TIMS \"@T@t\" 2\nEND\n"), {QStringLiteral("300")}, fields({"f3", "00", "02", "01", "2c", "ff"})},
        {"time", QStringLiteral("TIMS \"@T@t\" 1\nEND\n"), {QStringLiteral("7:30")}, fields({"f3", "00", "01", "07", "1e", "ff"})},
        {"position", QStringLiteral("GPS \"@P@p\"\nEND\n"), {}, fields({"f3", "00", "09", "00", "00", "00", "00", "ff"})},
        {"time of day", QStringLiteral("GTS \"@G@g\"\nEND\n"), {}, fields({"f2", "00", "09", "05", "07", "ff"})},
        {"variable", QStringLiteral("SETV3 258\nGOV3 \"@V@v\"\nEND\n"), {}, fields({"fb", "00", "0102", "ff"})},
        {"sum", QStringLiteral("ASK2 \"@A@a\"\nASK2 \"@B@b\"\nSUM \"@S@s\" \"A,-B,#1.5\" 0 4 2\nEND\n"),
         {QStringLiteral("3"), QStringLiteral("1")}, fields({"fb", "00", "0003", "fb", "01", "0001", "f1", "02", "3.75", "ff"})},
        {"norm", QStringLiteral("NTAB 2 10 20 30 40\nASK2 \"@A@a\"\nNORM \"@N@n\" \"A\" 2\nEND\n"), {QStringLiteral("2")},
         fields({"fb", "00", "0002", "fb", "01", "001e", "ff"})},
        {"year offset", QStringLiteral("YO 3\nEND\n"), {}, QByteArray("ff\t")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Options such as GOP and RMRK would otherwise carry over from one case to the next and
        // change the expected answer word.
        reset_questionnaire_state();
        const HeadlessResult r = run(c.source, c.answers);
        ASSERT_EQ(r.status, 0) << r.error.toStdString();
        // The "user" case enters an id on its ASKU page, and the record copy is named by that id,
        // so it has to be looked for under anna123.
        const QString id = QString::fromLatin1(c.name) == QLatin1String("user") ? QStringLiteral("anna123") : QStringLiteral("default");
        QByteArray header = HEADER_0905;
        // YO 3 moves the recorded year from 24 to 27, which is 0x1b. "18" followed by a TAB occurs
        // once in the header, so the replacement touches the year alone.
        if (QString::fromLatin1(c.name) == QLatin1String("year offset"))
            header.replace("18\t", "1b\t");
        EXPECT_EQ(copy(id), header + c.records + "\n");
    }
}

// Drives the runner by hand instead of through an answer list, because the record has to be looked
// at between the OKs.
TEST_F(QdfRun, BackCutsTheAnswerAndAsksAgain)
{
    start(QStringLiteral("ASK1 \"@Q1@One\" 2 \"a\" \"b\"\nASK1 \"@Q2@Two\" 2 \"c\" \"d\"\nEND\n"));
    runner->runqdf(home.filePath(QStringLiteral("q.qdf")));
    // On the first page there is no answer to take back, so BACK is not offered yet.
    EXPECT_FALSE(pages.backShown());
    // Chooses the first answer as a tap would: segindex counts from 0, while the record counts
    // from 1, so 0 is written as 0001.
    segindex = 0;
    runner->go_ok();
    EXPECT_TRUE(pages.backShown());
    // While the run goes on, the working record holds the finished answers without the ff and
    // without a line feed.
    EXPECT_EQ(coutput(), HEADER_0905 + fields({"f6", "00", "0001", "01"}));
    runner->go_back();
    // BACK cuts the record to where it stood before the answer, so the second answer to Q1
    // replaces the first instead of following it.
    EXPECT_EQ(coutput(), HEADER_0905);
    EXPECT_EQ(runner->waitingPage(), ASK1);
    EXPECT_EQ(pages.transcript.last(), QStringLiteral("ASK1 @Q1@One [a|b]"));
    // A second BACK before the next OK does nothing: the button is hidden.
    const qsizetype shown = pages.transcript.size();
    runner->go_back();
    EXPECT_EQ(pages.transcript.size(), shown);
    segindex = 1;
    runner->go_ok();
    segindex = 0;
    runner->go_ok();
    // Q1 now holds the second choice, 0002. The text number 03 for Q2 shows that texts are counted
    // on through the file: Q1, a and b take 00 to 02, Q2 is 03 and "c" is 04.
    EXPECT_EQ(copy(), HEADER_0905 + fields({"f6", "00", "0002", "02", "f6", "03", "0001", "04", "ff"}) + "\n");
}

TEST_F(QdfRun, TimeOutsEndTheRun)
{
    // TOUT 15: a page left alone ends the run as a time-out after 15 seconds.
    HeadlessResult r = run(QStringLiteral("TOUT 15\n") + ONE_QUESTION, {QStringLiteral("WAIT 14")});
    // The answer list ran out while a page was open, which the headless run reports as 2 and not
    // as a failure of the questionnaire.
    EXPECT_EQ(r.status, 2); // still waiting after 14 seconds
    EXPECT_TRUE(runner->running());
    // The fifteenth second fires the page's timer. The run then closes with fe where a normal end
    // writes ff, and the unanswered page leaves no record.
    host->advance(1);
    EXPECT_FALSE(runner->running());
    EXPECT_EQ(copy(), HEADER_0905 + fields({"fe"}) + "\n");
    EXPECT_TRUE(pages.transcript.contains(QStringLiteral("MESSAGE &Timeout (3 s)")));

    // The limit is held between 10 and 1800 seconds: 5 is raised to 10 and 2000 lowered to 1800.
    // Without a TOUT line it is 30.
    const struct {
        const char *tout;
        double seconds;
    } limits[] = {{"TOUT 5\n", 10}, {"TOUT 2000\n", 1800}, {"", 30}};
    for (const auto &l : limits) {
        reset_questionnaire_state();
        start(QString::fromLatin1(l.tout) + ONE_QUESTION);
        runner->runqdf(home.filePath(QStringLiteral("q.qdf")));
        // Read while the first page waits, so this is the limit the runner set for that page, with
        // no time passed yet.
        EXPECT_EQ(host->timerSeconds(), l.seconds) << l.tout;
    }
}

// The two waits add up to 38 seconds, well over the limit of 20. One timer for the whole run would
// therefore end it with fe; a new one for the second page lets it reach ff.
TEST_F(QdfRun, AnAnswerBeforeTheTimeOutGivesTheNextPageAFreshTime)
{
    const HeadlessResult r = run(QStringLiteral("TOUT 20\nASK1 \"@Q1@a\" 1 \"x\"\nASK1 \"@Q2@b\" 1 \"y\"\nEND\n"),
                                 {QStringLiteral("WAIT 19"), QStringLiteral("1"), QStringLiteral("WAIT 19"), QStringLiteral("1")});
    ASSERT_EQ(r.status, 0) << r.error.toStdString();
    EXPECT_TRUE(copy().endsWith("ff\t\n"));
}

// PTOUT 0 does not mean no limit but an hour: 3599 seconds leave the second page open and one more
// closes it. PRINT pages add nothing to the record, so ff follows the header at once.
TEST_F(QdfRun, InformationPagesMoveOnByThemselves)
{
    const HeadlessResult r = run(QStringLiteral("PTOUT 5\nPRINT \"hello\"\nPTOUT 0\nPRINT \"long\"\nEND\n"),
                                 {QStringLiteral("WAIT 5"), QStringLiteral("WAIT 3599"), QStringLiteral("WAIT 1")});
    ASSERT_EQ(r.status, 0) << r.error.toStdString();
    EXPECT_TRUE(pages.transcript.contains(QStringLiteral("MESSAGE hello (5 s)")));
    EXPECT_TRUE(pages.transcript.contains(QStringLiteral("MESSAGE long (3600 s)")));
    EXPECT_EQ(copy(), HEADER_0905 + fields({"ff"}) + "\n");
}

// The unknown command SE is told at run time and skipped, so the run still reaches END and shows
// the ENDTXT text in place of the default one.
TEST_F(QdfRun, EndTextAndIllegalCommandsAreShown)
{
    const HeadlessResult r = run(QStringLiteral("ENDTXT \"&Bye\"\nSE\nEND\n"), {});
    ASSERT_EQ(r.status, 0) << r.error.toStdString();
    EXPECT_TRUE(pages.transcript.contains(QStringLiteral("MESSAGE &ILLEGAL COMMAND (3 s)")));
    EXPECT_TRUE(pages.transcript.contains(QStringLiteral("MESSAGE &Bye (1 s)")));
    EXPECT_EQ(host->clock, clock.addSecs(4)); // three seconds of notice, one of the end text
}

// The SRAE and SRAN cases test the bit mask of a multiple choice: answers 1 and 3 give 5, in which
// bit 4 is set and bit 2 is not. DSZV takes one off and jumps unless the result is 0, so a
// variable at 1 goes on while 0 and 2 jump. ADDRV twice with the answer 3 makes 6.
TEST_F(QdfRun, BranchesAndVariables)
{
    // Each case leaves its verdict in variable 1 (1: the jump was taken), recorded by GOV1.
    const struct {
        const char *name;
        // These lines have to jump to :J to take the branch or fall through to refuse it. They may
        // bring labels of their own, as ASKS does with :N, but :J and :E belong to the tail added
        // in the loop.
        const char *lines;
        QStringList answers;
        // SKIPL and SKIPH compare whole minutes: at 09:05:07 the time still counts as 9:05, so
        // SKIPL 9:05 jumps and SKIPL 9:04 does not.
        unsigned expected;
    } cases[] = {
        {"SRL jumps below", "ASK1 \"@Q@q\" 3 \"a\" \"b\" \"c\"\nSRL 3 :J\n", {QStringLiteral("2")}, 1},
        {"SRL reversed", "GOP 32\nASK1 \"@Q@q\" 3 \"a\" \"b\" \"c\"\nSRL 3 :J\n", {QStringLiteral("2")}, 0},
        {"SRH", "ASK1 \"@Q@q\" 3 \"a\" \"b\" \"c\"\nSRH 2 :J\n", {QStringLiteral("3")}, 1},
        {"SRE", "ASK1 \"@Q@q\" 3 \"a\" \"b\" \"c\"\nSRE 2 :J\n", {QStringLiteral("2")}, 1},
        {"SRN", "ASK1 \"@Q@q\" 3 \"a\" \"b\" \"c\"\nSRN 2 :J\n", {QStringLiteral("2")}, 0},
        {"SRAE", "ASKM \"@Q@q\" 3 3 \"a\" \"b\" \"c\"\nSRAE 4 :J\n", {QStringLiteral("1,3")}, 1},
        {"SRAN", "ASKM \"@Q@q\" 3 3 \"a\" \"b\" \"c\"\nSRAN 2 :J\n", {QStringLiteral("1,3")}, 1},
        {"DSZV on 0 jumps", "DSZV2 :J\n", {}, 1},
        {"DSZV on 1 goes on", "SETV2 1\nDSZV2 :J\n", {}, 0},
        {"DSZV on 2 jumps", "SETV2 2\nDSZV2 :J\n", {}, 1},
        {"SNZV", "SETV2 1\nSNZV2 :J\n", {}, 1},
        {"SZV", "SZV2 :J\n", {}, 1},
        {"SEV", "SETV2 4\nSEV2 4 :J\n", {}, 1},
        {"SKIPU user start", "SKIPU :J\n", {}, 1},
        {"SKIPU auto start", "SAN auto\nSKIPU :J\n", {}, 0},
        {"SKIPL before", "SKIPL 9:05 :J\n", {}, 1},
        {"SKIPL after", "SKIPL 9:04 :J\n", {}, 0},
        {"SKIPH", "SKIPH 9:04 :J\n", {}, 1},
        {"TSTV B", "SETVB 7\nTSTVB\nSRE 7 :J\n", {}, 1},
        {"TSTV d", "TSTVd\nSRE 0 :J\n", {}, 1},
        {"ADDRV", "ASK1 \"@Q@q\" 3 \"a\" \"b\" \"c\"\nADDRV2\nADDRV2\nSEV2 6 :J\n", {QStringLiteral("3")}, 1},
        {"ASKS branches", "ASKS \"@Q@q\" 2 \"a\" :N \"b\" :J\n:N\nSKIP :E\n", {QStringLiteral("2")}, 1},
        {"SDIALOG first", "SDIALOG \"@D@sure?\" \"Yes\" \"No\"\nSRE 1 :J\n", {}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_questionnaire_state();
        // Falling through meets SKIP :E and leaves variable 1 at 0, while a jump lands on :J and
        // sets it to 1. Both ways meet at :E, where GOV1 records the result.
        const QString src = QString::fromUtf8(c.lines) + QStringLiteral("SKIP :E\n:J\nSETV1 1\n:E\nGOV1 \"@R@r\"\nEND\n");
        const HeadlessResult r = run(src, c.answers);
        ASSERT_EQ(r.status, 0) << r.error.toStdString();
        const QByteArray line = copy();
        // The line ends in the four digits, TAB, "ff", TAB and line feed: 4 + 1 + 2 + 1 + 1 = 9
        // bytes, so the verdict starts nine bytes before the end whatever the case recorded
        // earlier.
        const QByteArray verdict = line.mid(line.size() - 9, 4);
        EXPECT_EQ(verdict, c.expected ? QByteArray("0001") : QByteArray("0000")) << line.constData();
    }
}

// The three runs share one home folder and the state is not reset between them, since the day
// number has to be counted from the first run's start.
TEST_F(QdfRun, DayNumberCountsFromTheFirstStartAndWeekdayIsRecorded)
{
    const QString src = QStringLiteral("GOV7 \"@D@day\"\nGOVF \"@W@weekday\"\nEND\n");
    ASSERT_EQ(run(src, {}).status, 0);
    // The start day itself is day 1. Weekdays count from Sunday as 1, which makes this Wednesday 4
    // and the Friday below 6.
    EXPECT_EQ(copy(), HEADER_0905 + fields({"fb", "00", "0001", "fb", "01", "0004", "ff"}) + "\n");
    // Two days and an hour later the questionnaire is on its third day (a Friday).
    clock = clock.addDays(2).addSecs(3600);
    // The new time takes effect because each run builds a new host from the clock member; changing
    // it does not touch the host of the run before.
    ASSERT_EQ(run(src, {}).status, 0);
    EXPECT_TRUE(copy().contains(fields({"fb", "00", "0003", "fb", "01", "0006"})));
    // One minute short of three days it is still the third.
    clock = QDateTime(QDate(2024, 4, 6), QTime(9, 4, 7));
    // Days are full 24-hour spans from the first start at 09:05:07, not calendar dates: by the
    // calendar 6 April would already be day 4.
    ASSERT_EQ(run(src, {}).status, 0);
    EXPECT_TRUE(copy().contains(fields({"fb", "00", "0003"})));
}

// The variables count what was not skipped: INCV runs when SRTH goes on and is jumped over when no
// alarm is found, hence 1, 0, 1.
TEST_F(QdfRun, AlarmTimesCompiledWithTheQuestionnaireServeSrth)
{
    // At exactly 10:00 the 10:00 alarm is no longer ahead, so the second SRTH finds nothing once
    // the first has used up 10:30.
    clock = QDateTime(QDate(2024, 4, 3), QTime(10, 0, 0));
    const QString src = QStringLiteral("ATIME 0:10:30 0:10:00 0:25:10\n"
                                       "SRTH 45 :A\nINCV1\n:A\n"   // 10:30 is due: go on, and it is used
                                       "SRTH 45 :B\nINCV2\n:B\n"   // nothing else within 45 minutes
                                       "SRTH 900 :C\nINCV3\n:C\n"  // 25:10 counts as 23:59
                                       "GOV1 \"@a@a\"\nGOV2 \"@b@b\"\nGOV3 \"@c@c\"\nEND\n");
    // The 900-minute window tells the two readings of 25:10 apart. Taken as it stands it would be
    // 910 minutes away and missed; as 23:59 it is 839 minutes away and found.
    ASSERT_EQ(run(src, {}).status, 0);
    EXPECT_TRUE(copy().contains(fields({"fb", "00", "0001", "fb", "01", "0000", "fb", "02", "0001", "ff"})))
        << copy().constData();
    // The limit is applied to the stored alarm itself, which keeps its place as third in the ATIME
    // list.
    EXPECT_EQ(atimer[2].hour, 23);
    EXPECT_EQ(atimer[2].mins, 59);
}

// Both labels lead back to :R, so RLJ runs three times: twice to a label not yet visited, then to
// :OUT. A label visited twice or left out would show as a counter other than 1.
TEST_F(QdfRun, RandomJumpsVisitEveryLabelOnceThenTheirOwn)
{
    const QString src = QStringLiteral("RL :A :B\n"
                                       ":R\nRLJ :OUT\n"
                                       ":A\nINCVA\nSKIP :R\n"
                                       ":B\nINCVB\nSKIP :R\n"
                                       ":OUT\nGOVA \"@a@a\"\nGOVB \"@b@b\"\nEND\n");
    QSet<QByteArray> firstVisits;
    // Fixed seeds keep the result the same from one test run to the next, while twelve of them
    // give both orders room to turn up.
    for (uint32_t s = 1; s <= 12; ++s) {
        seed = s;
        reset_questionnaire_state();
        ASSERT_EQ(run(src, {}).status, 0);
        EXPECT_TRUE(copy().contains(fields({"fb", "00", "0001", "fb", "01", "0001", "ff"}))) << copy().constData();
        // After the run the first entry of the label list still tells which label the shuffle put
        // first; its low byte is enough to tell two labels apart in the set.
        firstVisits.insert(QByteArray(1, char(rlabels[0])));
    }
    // The shuffle follows the random source: both orders occur.
    EXPECT_EQ(firstVisits.size(), 2);
}

// The sub-file's records stand between f8 with its name and f7, in the same line as those of the
// main file.
TEST_F(QdfRun, SubFilesRecordTheirStartAndEnd)
{
    writeFile(QStringLiteral("sub.qdf"), "ASK1 \"@S1@Sub\" 2 \"s\" \"t\"\nEND\n");
    const QString main = QStringLiteral("ASK1 \"@M1@Main\" 2 \"m\" \"n\"\nFILE sub.qdf\nASK1 \"@M2@After\" 1 \"z\"\nEND\n");
    HeadlessResult r = run(main, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1")});
    ASSERT_EQ(r.status, 0) << r.error.toStdString();
    // Text numbers start again at 00 inside the sub-file and go on where they were after it: "t"
    // is 02 there, and the main file's M2 is 03. A reader of the record needs f8 and f7 to know
    // which file a number belongs to.
    EXPECT_EQ(copy(), HEADER_0905 + fields({"f6", "00", "0001", "01", "f8", "sub.qdf", "f6", "00", "0002", "02", "f7", "f6",
                                             "03", "0001", "04", "ff"}) +
                          "\n");
    EXPECT_EQ(runner->currentFile(), QStringLiteral("q.qdf"));

    // A time-out in the sub-file ends it, then the run.
    reset_questionnaire_state();
    // The first answer is for the main file's page, so the time-out strikes the page of the
    // sub-file. The sub-file is still closed with f7 before the single fe, and the page after it
    // is not shown.
    r = run(main, {QStringLiteral("1"), QStringLiteral("TIMEOUT")});
    ASSERT_EQ(r.status, 0) << r.error.toStdString();
    EXPECT_TRUE(copy().endsWith(fields({"f8", "sub.qdf", "f7", "fe"}) + "\n")) << copy().constData();
}

// Two kinds of fault with different records: a FILE line inside a sub-file raises an alert but the
// sub-file still runs, while a sub-file that fails to compile is not entered at all.
TEST_F(QdfRun, SubFileFaults)
{
    writeFile(QStringLiteral("nested.qdf"), "FILE nested.qdf\nEND\n");
    HeadlessResult r = run(QStringLiteral("FILE nested.qdf\nEND\n"), {});
    ASSERT_EQ(r.status, 0) << r.error.toStdString();
    EXPECT_TRUE(alertTexts().contains(QStringLiteral("Compile Error! | Error: nested FILE!")));
    // The refused inner FILE leaves no second f8, and the main file goes on to its normal end.
    EXPECT_TRUE(copy().endsWith(fields({"f8", "nested.qdf", "f7", "ff"}) + "\n"));

    // A sub-file that does not compile: the notice, then the main file after the FILE line.
    reset_questionnaire_state();
    p.reset();
    writeFile(QStringLiteral("bad.qdf"), "XYZ\n");
    r = run(QStringLiteral("FILE bad.qdf\nGOV1 \"@g@g\"\nEND\n"), {});
    ASSERT_EQ(r.status, 0) << r.error.toStdString();
    EXPECT_TRUE(pages.transcript.contains(QStringLiteral("MESSAGE subfile not found or error in subfile (0 s)")));
    EXPECT_TRUE(alertTexts().contains(QStringLiteral("Compile Error! | Error: Unknown error, Line: 1")));
    // Neither f8 nor f7 is written for the sub-file that was not entered; the GOV1 line after it
    // shows that the main file went on.
    EXPECT_EQ(copy(), HEADER_0905 + fields({"fb", "00", "0000", "ff"}) + "\n");
}

// The archive grows by one line per run, while the record copy is written anew and holds the
// latest run alone.
TEST_F(QdfRun, EveryRunIsKeptInTheParticipantsArchive)
{
    ASSERT_EQ(run(ONE_QUESTION, {QStringLiteral("1")}).status, 0);
    ASSERT_EQ(run(ONE_QUESTION, {QStringLiteral("2")}).status, 0);
    QFile archive(home.filePath(QStringLiteral("rarchive_default.txt")));
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    const QByteArray first = HEADER_0905 + fields({"f6", "00", "0001", "01", "ff"}) + "\n";
    const QByteArray second = HEADER_0905 + fields({"f6", "00", "0002", "02", "ff"}) + "\n";
    EXPECT_EQ(archive.readAll(), first + second);
    EXPECT_EQ(copy(), second);
}

// Characters that do not fit a file name become % and the hex of their UTF-8 bytes. The percent
// sign is escaped as well, so that a typed "%2E" cannot be taken for an escaped dot.
TEST_F(QdfRun, ParticipantIdsAreMadeSafeForFileNames)
{
    ASSERT_EQ(run(QStringLiteral("ASKU \"@U@Who\"\nEND\n"), {QStringLiteral("../x y,1,30")}).status, 0);
    // A dot is escaped at the start of the name but not further on, so "../x y" becomes %2E, a
    // plain dot, %2F for the slash and %20 for the space.
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("routput_%2E.%2Fx%20y.txt"))));
    const struct {
        QString id, name;
    } cases[] = {
        {QStringLiteral(".hidden"), QStringLiteral("%2Ehidden")},
        {QString(), QStringLiteral("default")},
        {QStringLiteral("P-07_b.2"), QStringLiteral("P-07_b.2")},
        {QStringLiteral("100%"), QStringLiteral("100%25")},
        {QStringLiteral("\u00e9\u0301"), QStringLiteral("\u00e9\u0301")},        // a letter and its accent
        {QStringLiteral("a\u200Eb"), QStringLiteral("a%E2%80%8Eb")},              // a direction mark
        {QString(QChar(0xD800)) + u'x', QStringLiteral("%ED%A0%80x")},           // half of a pair alone
        {QStringLiteral("\U0001D400"), QStringLiteral("\U0001D400")},              // a letter beyond 16 bits
    };
    for (const auto &c : cases)
        EXPECT_EQ(safe_file_id(c.id), c.name) << c.id.toStdString();
    // The second argument replaces "default" as the name for an empty id.
    EXPECT_EQ(safe_file_id(QString(), QStringLiteral("none")), QStringLiteral("none"));
}

// The three lines loop without a page, so no page timer could stop them. The runner has to end the
// loop by itself, and it closes the record as for a time-out, with fe.
TEST_F(QdfRun, AQuestionnaireThatNeverShowsAPageStillEnds)
{
    const HeadlessResult r = run(QStringLiteral(":A\nINCV1\nSKIP :A\n"), {});
    ASSERT_EQ(r.status, 0) << r.error.toStdString();
    EXPECT_FALSE(runner->running());
    EXPECT_EQ(copy(), HEADER_0905 + fields({"fe"}) + "\n");
}

// Option words are matched by case: "ipod" changes the window and "IPOD" does not. "autocenter"
// works as one word for two things, the automatic start (code 00) and the centred window.
TEST_F(QdfRun, OptionWordsShapeTheWindowAndTheStart)
{
    const struct {
        const char *san;
        const char *window;
        const char *startCode;
    } cases[] = {
        {"", "WINDOW Device iPad 1024x768", "01"},
        {"SAN ipod auto\n", "WINDOW Device iPod 320x480", "00"},
        {"SAN IPOD\n", "WINDOW Device iPad 1024x768", "01"},
        {"SAN autocenter\n", "WINDOW Device iPad 1024x768 centred", "00"},
    };
    for (const auto &c : cases) {
        reset_questionnaire_state();
        // The pages object serves all runs of a test and its transcript keeps growing, so without
        // clearing it the first line would still be the window of the first case.
        pages.transcript.clear();
        ASSERT_EQ(run(QString::fromLatin1(c.san) + QStringLiteral("END\n"), {}).status, 0);
        EXPECT_EQ(pages.transcript.first(), QString::fromLatin1(c.window)) << c.san;
        EXPECT_TRUE(copy().startsWith(QByteArray(c.startCode) + '\t')) << c.san;
    }
}

// Answers count from 1, so both 0 and 3 are outside a page with two choices. The word TIMEOUT has
// to match in full, and 25:99 is no time of day.
TEST_F(QdfRun, AnswersThatDoNotFitThePageFailTheRun)
{
    const struct {
        QString source;
        QString answer;
    } cases[] = {
        {ONE_QUESTION, QStringLiteral("3")},
        {ONE_QUESTION, QStringLiteral("0")},
        {ONE_QUESTION, QStringLiteral("TIMEOUTX")},
        {QStringLiteral("ASK2 \"@S@s\"\nEND\n"), QStringLiteral("x")},
        {QStringLiteral("TIMS \"@T@t\" 1\nEND\n"), QStringLiteral("25:99")},
    };
    for (const auto &c : cases) {
        reset_questionnaire_state();
        const HeadlessResult r = run(c.source, {c.answer});
        EXPECT_EQ(r.status, 2) << c.answer.toStdString();
        // Status 2 is also what a run left waiting returns, so the error text is checked as well.
        EXPECT_FALSE(r.error.isEmpty());
    }
}

// The id and age of a run are what the user-data page's fields hold at OK, typed through the page as
// the window's fields hand their text over: an id typed and erased again is no one's (the run is
// "default"), an emptied age is 0, and a refused id is looked at in the field, so an emptied field
// after a refusal is taken.
TEST_F(QdfRun, TheIdAndAgeAreWhatTheFieldsHoldAtOk)
{
    const struct {
        const char *what;
        // Each entry is the whole text of the field after a change, not the keys added: "4" then
        // "42" gives age 42 (0x2a).
        QStringList ids, ages; // each text the field held, in turn
        int refusals;          // OKs refused before the one taken (the last id of the list is then typed)
        QString file;          // the id the files are named by
        QByteArray record;     // the user-data record's id and age fields
    } cases[] = {
        {"typed and erased", {QStringLiteral("Z"), QStringLiteral("Zo\u00eb_03"), QString()}, {}, 0,
         QStringLiteral("default"), "default\t03\t00"},
        {"typed", {QStringLiteral("P1")}, {QStringLiteral("4"), QStringLiteral("42")}, 0, QStringLiteral("P1"), "P1\t03\t2a"},
        {"age erased", {QStringLiteral("P2")}, {QStringLiteral("42"), QString()}, 0, QStringLiteral("P2"), "P2\t03\t00"},
        {"refused, then emptied", {QStringLiteral("Subject01"), QString()}, {}, 1, QStringLiteral("default"),
         "default\t03\t00"},
        {"refused, then cut", {QStringLiteral("Subject01"), QStringLiteral("Subj01")}, {}, 1, QStringLiteral("Subj01"),
         "Subj01\t03\t00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset_questionnaire_state();
        // Marks age and gender as not given. No case chooses a gender, which is recorded as 03,
        // and an age left out is recorded as 00.
        user_age_val = -1;
        user_gender_val = -1;
        // Empties the home folder so that the file list at the end holds this case's record alone.
        // It has to come before start(), which writes the questionnaire there.
        QDir(home.path()).removeRecursively();
        QDir().mkpath(home.path());
        p.reset();
        start(QStringLiteral("ASKU \"@U@Who\"\nEND\n"));
        runner->runqdf(home.filePath(QStringLiteral("q.qdf")));
        ASSERT_EQ(runner->waitingPage(), ASKU);
        for (const QString &age : c.ages)
            ASSERT_TRUE(pages.page.typeAge(age));
        // Runs on through both loops below: the ids to be refused are taken first, and the rest of
        // the list is typed after the last refusal.
        qsizetype typed = 0;
        for (int refused = 0; refused < c.refusals; ++refused) {
            ASSERT_TRUE(pages.page.typeUserId(c.ids.at(typed++)));
            // A refused OK keeps the page open, so the next id can be typed into the same page.
            // "Subject01" has nine characters, two over the limit.
            EXPECT_FALSE(runner->go_ok());
            EXPECT_EQ(alertTexts().last(),
                      QStringLiteral("Questionnaire | The participant id %1 is too long: at most 7 characters.")
                          .arg(c.ids.at(typed - 1)));
        }
        while (typed < c.ids.size())
            ASSERT_TRUE(pages.page.typeUserId(c.ids.at(typed++)));
        EXPECT_TRUE(runner->go_ok());
        EXPECT_FALSE(runner->running());
        EXPECT_EQ(copy(c.file), HEADER_0905 + "f4\t00\t" + c.record + "\tff\t\n");
        // The list must hold exactly one name, so a file left under an earlier text of the id
        // field would fail the case too.
        EXPECT_EQ(QDir(home.path()).entryList({QStringLiteral("routput_*")}), QStringList{QStringLiteral("routput_") + c.file + QStringLiteral(".txt")});
    }
}

// A page that times out while the participant's id is refused files the run under the run's id as it
// was ("default"), never under the refused one.
TEST_F(QdfRun, ARefusedIdNamesNoFileWhenThePageTimesOut)
{
    start(QStringLiteral("TOUT 10\nASKU \"@U@Who\"\nASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n"));
    runner->runqdf(home.filePath(QStringLiteral("q.qdf")));
    // Eight characters, one over the limit. Its letters would stay as they are in a file name, so
    // the search below would find them if the id were used.
    ASSERT_TRUE(pages.page.typeUserId(QStringLiteral("\u00f6lm\u00fcller")));
    EXPECT_FALSE(runner->go_ok());
    // Lets the page's timer run out at once, with the refused text still in the id field. The
    // record then holds no f4 fields, just the fe.
    ASSERT_TRUE(host->expire());
    EXPECT_FALSE(runner->running());
    EXPECT_EQ(copy(), HEADER_0905 + fields({"fe"}) + "\n");
    const QStringList made = QDir(home.path()).entryList(QDir::Files);
    for (const QString &name : made)
        EXPECT_FALSE(name.contains(QStringLiteral("m\u00fcller"))) << name.toStdString();
    EXPECT_TRUE(made.contains(QStringLiteral("output_default.txt"))) << made.join(u' ').toStdString();
}

// A run and its results read the text the run was compiled from: the questionnaire's file changed on
// disk (a question added before the first) or removed during the run, or a sub-file changed, changes
// neither the record's texts nor the table's columns, and nothing is told.
TEST_F(QdfRun, TheResultsReadTheTextThatRan)
{
    const QString main = QStringLiteral("ASK1 \"@SLEEP@Sleep?\" 3 \"well\" \"so so\" \"badly\"\nFILE sub.qdf\n"
                                        "INPUT \"@NOTE@Note?\" 0\nEND\n");
    const QString sub = QStringLiteral("ASK1 \"@MOOD@Mood?\" 2 \"fine\" \"low\"\nEND\n");
    // The FILE line takes two columns of its own, one under the sub-file's name and ENDSUB, and
    // their cells stay empty. Answers appear as their texts, not their numbers.
    const QByteArray table = "START\tTIME\tDATE\tSLEEP\tsub.qdf\tMOOD\tENDSUB\tNOTE\tENDCODE\n"
                             "USER\t09:05:07\t03.04.24\tso so\t\tlow\t\tlong day\tENDINP\n";
    const struct {
        const char *what;
        QByteArray mainOnDisk, subOnDisk; // after the first page; "-" removes the file
    } cases[] = {
        {"unchanged", {}, {}},
        {"a question added before the first",
         "ASK1 \"@COFFEE@Coffee?\" 2 \"yes\" \"no\"\nASK1 \"@SLEEP@Sleep?\" 3 \"well\" \"so so\" \"badly\"\n"
         "FILE sub.qdf\nINPUT \"@NOTE@Note?\" 0\nEND\n",
         "ASK1 \"@TEA@Tea?\" 1 \"yes\"\nASK1 \"@MOOD@Mood?\" 2 \"fine\" \"low\"\nEND\n"},
        {"the files removed", "-", "-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset_questionnaire_state();
        p.reset();
        // Written again for each case because the one before may have changed or removed it;
        // start() does the same for the main file.
        writeFile(QStringLiteral("sub.qdf"), sub.toUtf8());
        start(main);
        runner->runqdf(home.filePath(QStringLiteral("q.qdf")));
        // Taps count from 0, so 1 is the second answer, "so so".
        ASSERT_TRUE(pages.page.tapAnswer(1));
        ASSERT_TRUE(runner->go_ok());
        // The first OK has already led into the sub-file, whose page is now open. The files change
        // at this point, with the rest of the sub-file and the return to the main file still to
        // come.
        for (const auto &[name, text] : {std::pair{QStringLiteral("q.qdf"), c.mainOnDisk}, std::pair{QStringLiteral("sub.qdf"), c.subOnDisk}}) {
            if (text == "-")
                ASSERT_TRUE(QFile::remove(home.filePath(name)));
            else if (!text.isEmpty())
                writeFile(name, text);
        }
        ASSERT_TRUE(pages.page.tapAnswer(1));
        ASSERT_TRUE(runner->go_ok());
        // Reaching the text page shows that the return went to the line after FILE in the text
        // that was compiled, even with the file on disk longer or gone.
        ASSERT_TRUE(pages.page.typeText(QStringLiteral("long day"))) << pages.transcript.join(u'\n').toStdString()
                                                                     << alertTexts().join(u'\n').toStdString();
        ASSERT_TRUE(runner->go_ok());
        EXPECT_FALSE(runner->running());
        QFile f(home.filePath(QStringLiteral("output_default.txt")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), table);
        // With the files removed, an attempt to read them again for the results would be expected
        // to leave a message here.
        EXPECT_EQ(alertTexts(), QStringList());
        EXPECT_FALSE(runner->resultsUnwritten());
    }
}
