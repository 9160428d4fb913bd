// The pages of the handheld window as the scripted runs build and answer them (the model the widgets
// draw): segment labels and preselections, OK shown or hidden, choice titles, markers and maxima, picker
// digits and the values read back, question texts, fonts and alignment, and the raw record they leave.
#include "run_fixture.h"

#include "questionnaire/page_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>

using namespace qdf;

namespace {

// Runs small questionnaires with scripted answers and checks both ends of a page: what it showed
// when built, taken as JSON, and what the run recorded after the answer. The set-up hooks the page
// model so that the window line and the pages gather in one list; a helper starts a fresh run and
// filters that list, and another cuts the run header off the copied data. Tests on frames,
// pictures and direct taps start the runner without answers instead and read the live page. A
// second run within a test needs the questionnaire state reset first.
class QdfPages : public QdfRun {
protected:
    void SetUp() override
    {
        QdfRun::SetUp();
        // Both hooks append to the same list, so it keeps the order in which the run reported the
        // window and its pages.
        pages.onWindow = [this](const DeviceWindow &w) { lines << QJsonDocument::fromJson(window_json(w)).object(); };
        pages.onPage = [this](const Page &p) {
            const QByteArray line = page_json(p);
            EXPECT_FALSE(line.contains('\n'));
            lines << QJsonDocument::fromJson(line).object();
        };
    }

    // Runs and returns the page lines that are not the runner's blank page.
    QList<QJsonObject> pagesOf(const QString &source, const QStringList &answers, HeadlessResult *result = nullptr)
    {
        lines.clear();
        // Emptying the list and the state lets a test call this in a loop without seeing pages or
        // settings of the case before.
        reset_questionnaire_state();
        const HeadlessResult r = run(source, answers);
        // A caller that expects a failing run passes result and checks the status itself; without
        // it, a status other than 0 fails the test here.
        if (result)
            *result = r;
        else
            EXPECT_EQ(r.status, 0) << r.error.toStdString();
        QList<QJsonObject> out;
        // The window line has no question, so it passes the filter and stays at index 0. The first
        // real page is therefore at index 1, which the tests below rely on.
        for (const QJsonObject &o : lines)
            if (o.value(QStringLiteral("question")).toString() != QLatin1String(" "))
                out << o;
        return out;
    }

    // The first page line of the given kind.
    QJsonObject firstPage(const QString &source, const QStringList &answers, const char *kind)
    {
        for (const QJsonObject &o : pagesOf(source, answers))
            if (o.value(QStringLiteral("page")).toString() == QLatin1String(kind))
                return o;
        ADD_FAILURE() << "no " << kind << " page";
        return {};
    }

    // The records after the run's header fields, without the line feed.
    QByteArray records()
    {
        const QByteArray c = copy();
        // The header is cut off by its length, not compared, so a header of another width would
        // shift every record read through here. The last 1 is the line feed.
        return c.mid(HEADER.size(), c.size() - HEADER.size() - 1);
    }

    static QJsonArray strings(std::initializer_list<const char *> items)
    {
        QJsonArray a;
        for (const char *i : items)
            a.append(QString::fromUtf8(i));
        return a;
    }

    const QByteArray HEADER = "01\t09\t05\t07\t03\t04\t18\t";
    QList<QJsonObject> lines;
};

} // namespace

TEST_F(QdfPages, TheWindowLineComesFirstWithTheDeviceSize)
{
    // The device name counts in lower case only, as IPOD still gives the iPad, while center is
    // found even when joined to the name. Without a SAN line the device is an iPad.
    const struct {
        const char *san;
        QJsonObject window;
    } cases[] = {
        {"", {{"window", "Device iPad"}, {"width", 1024}, {"height", 768}, {"centred", false}}},
        {"SAN ipod\n", {{"window", "Device iPod"}, {"width", 320}, {"height", 480}, {"centred", false}}},
        {"SAN IPOD center\n", {{"window", "Device iPad"}, {"width", 1024}, {"height", 768}, {"centred", true}}},
        {"SAN ipodcenter\n", {{"window", "Device iPod"}, {"width", 320}, {"height", 480}, {"centred", true}}},
    };
    for (const auto &c : cases) {
        pagesOf(QString::fromLatin1(c.san) + QStringLiteral("END\n"), {});
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), c.window) << c.san;
    }
}

TEST_F(QdfPages, ScaleSegmentsAndTheirPreselection)
{
    // Without GOP 0x80 the page selects a segment itself: index 3 of seven, 1 of two, but 2 of the
    // three in the colon list, so do not assume the middle one. With it PSEL decides and is not
    // cut to the number of segments: PSEL 5 selects none of three, yet 0005 is recorded. 200 has
    // bit 7 set and counts as 0. 99 is the value when the questionnaire sets no PSEL.
    const struct {
        const char *name;
        QString settings;
        QJsonArray segments;
        QJsonValue selected;
        bool ok;
        QByteArray value; // recorded for an untouched OK ("" when OK is hidden)
    } cases[] = {
        {"no SCALE: seven points", "", strings({"-3", "-2", "-1", "0", "+1", "+2", "+3"}), 3, true, "0003"},
        {"two characters each, odd one dropped", "SCALE \"12345\" \"\" \"\"\n", strings({"12", "34"}), 1, true, "0001"},
        {"two labels become the end texts", "SCALE \"12345\" \"lo\" \"hi\"\n", strings({"lo", "hi"}), 1, true, "0001"},
        {"colon list", "SCALE \":a:b:c\" \"\" \"\"\n", strings({"a", "b", "c"}), 2, true, "0002"},
        {"one character: no control", "SCALE \"x\" \"\" \"\"\n", QJsonArray(), QJsonValue(), true, "0000"},
        {"PSEL with GOP 0x80", "GOP 128\nPSEL 1\n", strings({"-3", "-2", "-1", "0", "+1", "+2", "+3"}), 1, true, "0001"},
        {"PSEL beyond the segments", "GOP 128\nPSEL 5\nSCALE \":a:b:c\" \"\" \"\"\n", strings({"a", "b", "c"}), QJsonValue(),
         true, "0005"},
        {"PSEL with bit 7 counts 0", "GOP 128\nPSEL 200\n", strings({"-3", "-2", "-1", "0", "+1", "+2", "+3"}), 0, true,
         "0000"},
        {"PSEL 99 hides OK", "GOP 128\n", strings({"-3", "-2", "-1", "0", "+1", "+2", "+3"}), QJsonValue(), false, ""},
        {"PSEL without GOP 0x80 is not read", "PSEL 1\n", strings({"-3", "-2", "-1", "0", "+1", "+2", "+3"}), 3, true,
         "0003"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = c.settings + QStringLiteral("ASK2 \"@S@How?\"\nEND\n");
        HeadlessResult r;
        const QList<QJsonObject> shown = pagesOf(source, {QString()}, &r);
        ASSERT_FALSE(shown.size() < 2);
        const QJsonObject &page = shown.at(1);
        EXPECT_EQ(page.value("page"), "scale");
        EXPECT_EQ(page.value("segments").toArray(), c.segments);
        // No selection must be written as a null. A key left out would read as undefined, which
        // does not equal the null of QJsonValue().
        EXPECT_EQ(page.value("selected"), c.selected);
        EXPECT_EQ(page.value("ok"), c.ok);
        if (c.ok) {
            ASSERT_EQ(r.status, 0) << r.error.toStdString();
            // The record splits into the kind fb, a 00 and the value in four hex digits, so field
            // 2 is the answer.
            const QList<QByteArray> f = records().split('\t');
            EXPECT_EQ(f.value(0), "fb");
            EXPECT_EQ(f.value(2), c.value);
        } else {
            // An empty answer only presses OK. With OK hidden it cannot, so the run stops and
            // there is no value to compare.
            EXPECT_EQ(r.status, 2);
            EXPECT_TRUE(r.error.endsWith(QLatin1String("OK is hidden"))) << r.error.toStdString();
        }
    }
    // A tap shows the hidden OK and hands back the segment.
    pagesOf(QStringLiteral("GOP 128\nASK2 \"@S@How?\"\nEND\n"), {QStringLiteral("6")});
    EXPECT_EQ(records(), fields({"fb", "00", "0006", "ff"}));
    HeadlessResult r;
    // Scale taps count from 0: the 6 above was the last of the seven points, and 7 has no segment.
    pagesOf(QStringLiteral("ASK2 \"@S@How?\"\nEND\n"), {QStringLiteral("7")}, &r);
    EXPECT_EQ(r.status, 2) << "no eighth segment";
}

TEST_F(QdfPages, AnAsk2BeforeAnyScaleShowsTheSevenPointsInASubFileToo)
{
    // The main file's SCALE does not reach into a sub-file: its compilation starts without scale texts,
    // so text 0 ("@S@ab" here) never serves as one.
    writeFile(QStringLiteral("sub.qdf"), "ASK2 \"@T@In the sub-file\"\nEND\n");
    const QList<QJsonObject> shown =
        pagesOf(QStringLiteral("ASK2 \"@S@ab\"\nSCALE \":x:y\" \"\" \"\"\nASK2 \"@R@again\"\nFILE sub.qdf\nEND\n"),
                {QString(), QString(), QString()});
    QList<QJsonArray> segments;
    for (const QJsonObject &o : shown)
        if (o.value("page") == "scale")
            segments << o.value("segments").toArray();
    const QJsonArray seven = strings({"-3", "-2", "-1", "0", "+1", "+2", "+3"});
    // In run order: a question before SCALE, one after it and the one in the sub-file. A scale
    // working backwards or reaching into sub.qdf would replace one of the sevens by x and y.
    EXPECT_EQ(segments, (QList<QJsonArray>{seven, strings({"x", "y"}), seven}));
}

TEST_F(QdfPages, SliderAndSliderlessAska)
{
    QJsonObject page = firstPage(QStringLiteral("SCALE \"s\" \"0:gar nicht\" \"10:sehr\"\nASKA \"@A@How much?\"\nEND\n"),
                                 {QString()}, "slider");
    EXPECT_EQ(page.value("ok"), true);
    EXPECT_EQ(records().split('\t').value(2), "0032"); // 50 untouched
    pagesOf(QStringLiteral("SCALE \"s\" \"\" \"\"\nASKA \"@A@How much?\"\nEND\n"), {QStringLiteral("73")});
    // Values are recorded in hex: 73 is 4 * 16 + 9, so 0049.
    EXPECT_EQ(records().split('\t').value(2), "0049");

    // Without a SCALE, ASKA builds a scale page that has no segments, so only OK can answer it.
    // The unset PSEL is halved in whole numbers, 99 / 2 = 49, but a PSEL that is set goes into the
    // record as it is, as the 7 below shows.
    page = firstPage(QStringLiteral("ASKA \"@A@How much?\"\nEND\n"), {QString()}, "scale");
    EXPECT_EQ(page.value("segments").toArray(), QJsonArray());
    EXPECT_EQ(page.value("selected"), QJsonValue());
    EXPECT_EQ(records(), fields({"fb", "00", "0031", "ff"})); // 49: 99 halved
    pagesOf(QStringLiteral("GOP 128\nPSEL 7\nASKA \"@A@How much?\"\nEND\n"), {QString()});
    EXPECT_EQ(records(), fields({"fb", "00", "0007", "ff"}));
    HeadlessResult r;
    pagesOf(QStringLiteral("ASKA \"@A@How much?\"\nEND\n"), {QStringLiteral("3")}, &r);
    EXPECT_EQ(r.status, 2) << "a page without a control takes no tap";
}

TEST_F(QdfPages, ChoiceTitlesMarkersAndMaxima)
{
    const QString four = QStringLiteral("\"a\" \"b\" \"c\" \"d\"\nEND\n");
    // PSEL counts answers from 0, taps and records count from 1: PSEL 2 marks c and records 3. An
    // ASK1 record holds that number twice, in four and in two hex digits. An ASKM record holds a
    // bit mask, the count and then each number: answers 2 and 4 give 2 + 8 = 000a, then 02, 02 and
    // 04.
    const struct {
        const char *name;
        QString source;
        // Worked off from left to right. In 1,2,1,4 with a maximum of 2 the second 1 frees a
        // place, so the 4 still counts; in 1,2,3 the 3 finds none.
        QString taps;
        QJsonArray titles;     // as built
        QJsonArray selected;   // as built
        // Also as built: OK starts hidden unless PSEL chooses an answer, and a tap that chooses
        // one brings it up.
        bool ok;
        QByteArray records;
    } cases[] = {
        {"no preselection", QStringLiteral("ASK1 \"@Q@Which?\" 4 ") + four, QStringLiteral("2"), strings({" a", " b", " c", " d"}),
         QJsonArray(), false, fields({"f6", "00", "0002", "02", "ff"})},
        {"preselection marks the third", QStringLiteral("PSEL 2\nASK1 \"@Q@Which?\" 4 ") + four, QString(),
         strings({" a", " b", " <c>", " d"}), QJsonArray{2}, true, fields({"f6", "00", "0003", "03", "ff"})},
        {"centred titles have no prefix", QStringLiteral("OPT 8\nPSEL 0\nASK1 \"@Q@Which?\" 4 ") + four, QString(),
         strings({"<a>", "b", "c", "d"}), QJsonArray{0}, true, fields({"f6", "00", "0001", "01", "ff"})},
        {"one answer: the last tap wins", QStringLiteral("ASK1 \"@Q@Which?\" 4 ") + four, QStringLiteral("1,4,2"),
         strings({" a", " b", " c", " d"}), QJsonArray(), false, fields({"f6", "00", "0002", "02", "ff"})},
        {"maximum 2: the third tap changes nothing", QStringLiteral("ASKM \"@M@Which?\" 4 2 ") + four,
         QStringLiteral("1,2,3"), strings({" a", " b", " c", " d"}), QJsonArray(), false,
         fields({"f5", "00", "0003", "02", "01", "02", "ff"})},
        {"a tap on a chosen answer unchooses it", QStringLiteral("ASKM \"@M@Which?\" 4 2 ") + four,
         QStringLiteral("1,2,1,4"), strings({" a", " b", " c", " d"}), QJsonArray(), false,
         fields({"f5", "00", "000a", "02", "02", "04", "ff"})},
        {"maximum 0: only the preselection can go", QStringLiteral("PSEL 1\nASKM \"@M@Which?\" 4 0 ") + four,
         QStringLiteral("3,2"), strings({" a", " <b>", " c", " d"}), QJsonArray{1}, true,
         fields({"f5", "00", "0000", "00", "ff"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject page = firstPage(c.source, {c.taps}, "choice");
        EXPECT_EQ(page.value("answers").toArray(), c.titles);
        EXPECT_EQ(page.value("selected").toArray(), c.selected);
        EXPECT_EQ(page.value("ok"), c.ok);
        EXPECT_EQ(page.value("font"), 16);
        EXPECT_EQ(records(), c.records);
    }
    HeadlessResult r;
    pagesOf(QStringLiteral("ASK1 \"@Q@Which?\" 4 ") + four, {QString()}, &r);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.error, QStringLiteral("answers line 1: OK is hidden"));
    pagesOf(QStringLiteral("ASK1 \"@Q@Which?\" 4 ") + four, {QStringLiteral("5")}, &r);
    EXPECT_EQ(r.status, 2) << "no fifth answer";
}

TEST_F(QdfPages, ChoicePicturesAndTheTapsOnTheirTitles)
{
    // The picture names sit in the titles; a chosen title keeps its "!" as text unless titles are centred.
    const QJsonObject page =
        firstPage(QStringLiteral("PSEL 1\nASK1 \"@Q@!07Which fruit?\" 2 \"!07Apples\" \"!08Pears\"\nEND\n"), {QStringLiteral("1")},
                  "choice");
    EXPECT_EQ(page.value("question"), "Which fruit?");
    EXPECT_EQ(page.value("answers").toArray(), strings({" Apples", " <!08Pears>"}));

    // The model as the widgets see it: picture codes, frames and the question beside its picture.
    QDir(home.path()).mkpath(QStringLiteral("picts"));
    // A PNG header of 130 x 65: the signature and the IHDR chunk's length, name, width and height.
    writeFile(QStringLiteral("picts/thumb12.png"),
              QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x82\0\0\0\x41", 24) + QByteArray(13, '\0'));
    // This run does not go through pagesOf, so the state of the first one is reset by hand. No
    // answers are given, which leaves the page standing for the taps below.
    reset_questionnaire_state();
    start(QStringLiteral("SAN ipod\nASK1 \"@Q@!12How tall?\" 9 \"a\" \"b\" \"c\" \"d\" \"e\" \"f\" \"g\" \"h\" \"!07i\"\nEND\n"));
    runner->runqdf(home.filePath(QStringLiteral("q.qdf")));
    // A reference, not a copy, so the titles checked after each tap are those of the live page.
    const Page &p = pages.page;
    EXPECT_EQ(p.questionPicture, QStringLiteral("12"));
    // The size comes from the PNG header. y is the window height less the distance from the top
    // and the frame's own height, 480 - 45 - 65 = 370, so frames further down have a smaller y.
    EXPECT_EQ(p.pictureFrame, (Frame{5, 480 - 45 - 65, 130, 65}));
    // The question starts where the picture ends, 5 + 130 = 135, and gets the remaining width of
    // 180.
    EXPECT_EQ(p.question.frame, (Frame{135, 480 - 45 - 65, 320 - 10 - 130, 65}));
    ASSERT_EQ(p.answers.size(), 9u);
    EXPECT_EQ(p.answers[0].frame, (Frame{5, 480 - 120 - 30, 153, 30}));
    // Eight answers, 32 apart, fill the left column down to y = 106. The ninth opens the second
    // column at the height of the first.
    EXPECT_EQ(p.answers[7].frame, (Frame{5, 480 - (120 + 7 * 32) - 30, 153, 30}));
    EXPECT_EQ(p.answers[8].frame, (Frame{162, 480 - 120 - 30, 153, 30}));
    EXPECT_EQ(p.answers[8].picture, QStringLiteral("07"));
    EXPECT_EQ(p.answers[8].title, QStringLiteral(" i"));
    // tapAnswer counts from 0, unlike the taps in the scripted answers.
    EXPECT_TRUE(pages.page.tapAnswer(8));
    EXPECT_EQ(p.answers[8].title, QStringLiteral(" <i>"));
    EXPECT_TRUE(pages.page.tapAnswer(0));
    EXPECT_EQ(p.answers[8].title, QStringLiteral(" i"));
    // Only bit 0 is left: the tap on the first answer has replaced the ninth, not joined it.
    EXPECT_EQ(multiselect, 1u);
}

TEST_F(QdfPages, PickerDigitsAndValuesReadBack)
{
    // The first byte of the record repeats the TIMS mode, the next two hold the value, high byte
    // first. A time is packed as hour and minute, so 23:59 gives 17 and 3b. A duration reads its
    // digits as one plain number: 1:30 becomes 130, hex 82, not 90 minutes. 1234 is 4 * 256 + 210,
    // so 04 and d2.
    const struct {
        const char *name;
        QString source;
        QString answer;
        int digits;
        // As built, OK shows only in the cases that set PSEL. Setting a valid number brings it up;
        // the last case sets none and fails.
        bool ok;
        QByteArray record; // kind, high byte, low byte; "" when the run must fail
    } cases[] = {
        {"time page starts at 22:00 with GOP 0x400", "GOP 1024\nPSEL 1\nTIMS \"@T@When?\" 1\n", "", 4, true, "01\t16\t00\t"},
        {"time page starts at midnight", "PSEL 1\nTIMS \"@T@When?\" 1\n", "", 4, true, "01\t00\t00\t"},
        {"the time set is recorded", "TIMS \"@T@When?\" 1\n", "23:59", 4, false, "01\t17\t3b\t"},
        {"hours 4 to 9 and 14 to 19 can be set", "TIMS \"@T@When?\" 1\n", "19:05", 4, false, "01\t13\t05\t"},
        {"no hour 24", "TIMS \"@T@When?\" 1\n", "24:00", 4, false, ""},
        {"no minute 60", "TIMS \"@T@When?\" 1\n", "12:60", 4, false, ""},
        {"a duration reads the four digits", "TIMS \"@T@How long?\" 0\n", "1:30", 4, false, "00\t00\t82\t"},
        {"four digits", "TIMS \"@T@How many?\" 2\n", "1234", 4, false, "02\t04\td2\t"},
        {"two digits", "TIMS \"@T@How many?\" 4\n", "99", 2, false, "04\t00\t63\t"},
        {"two digits only", "TIMS \"@T@How many?\" 3\n", "100", 2, false, ""},
        {"no picker", "PSEL 0\nTIMS \"@T@Nothing\" 6\n", "", 0, true, "06\t00\t00\t"},
        {"no picker takes no number", "PSEL 0\nTIMS \"@T@Nothing\" 7\n", "5", 0, true, ""},
        {"start value needs OK", "TIMS \"@T@When?\" 1\n", "", 4, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessResult r;
        const QList<QJsonObject> shown = pagesOf(c.source + QStringLiteral("END\n"), {c.answer}, &r);
        ASSERT_GE(shown.size(), 2);
        const QJsonObject &page = shown.at(1);
        EXPECT_EQ(page.value("page"), "picker");
        EXPECT_EQ(page.value("digits"), c.digits);
        EXPECT_EQ(page.value("ok"), c.ok);
        EXPECT_EQ(page.value("font"), 16);
        // An empty record marks an answer that must be refused. OK may be visible even so, as on
        // the page without a picker that is given a number.
        if (c.record.isEmpty()) {
            EXPECT_EQ(r.status, 2);
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.error.toStdString();
        EXPECT_EQ(records(), "f3\t00\t" + c.record + "ff\t");
    }
}

TEST_F(QdfPages, PickerSteppersWrapAndTheHourFollowsItsTens)
{
    Picker p;
    p.mode = NSDatePickerModeTime;
    // Every time of day can be reached with the steppers, and only those.
    std::set<int> reached;
    // For each hour tens, ten unit steps go round at least once, and the hour is noted before the
    // step so that the units 0 count too. With tens 2 the units wrap after 3, which gives 10 + 10
    // + 4 = 24 different hours.
    for (int a = 0; a < 3; ++a) {
        p.digits = {a, 0, 0, 0};
        for (int b = 0; b < 10; ++b) {
            reached.insert(p.digits[0] * 10 + p.digits[1]);
            p.step(1, 1);
        }
    }
    EXPECT_EQ(reached.size(), 24u);
    EXPECT_EQ(*reached.rbegin(), 23);
    p.digits = {1, 7, 5, 9};
    p.step(0, 1); // 17 -> 2x: the units come down to 3
    EXPECT_EQ(p.digits, (std::array<int, 4>{2, 3, 5, 9}));
    // The hour sits in the upper byte, which yields the hour and minute bytes of a time record.
    EXPECT_EQ(p.value(), 23 * 256 + 59);
    p.step(3, 1); // units wrap 9 -> 0
    p.step(2, 1); // minute tens wrap 5 -> 0
    EXPECT_EQ(p.digits, (std::array<int, 4>{2, 3, 0, 0}));
    // Back at tens 0 the units stay at 3, as 03 is a valid hour.
    p.step(0, 1); // 2 -> 0
    p.step(2, -1); // 0 -> 5
    EXPECT_EQ(p.digits, (std::array<int, 4>{0, 3, 5, 0}));

    Picker two;
    two.mode = NSNumberMode2;
    two.step(0, 1);
    two.step(1, -1);
    EXPECT_EQ(two.number(), 0) << "the thousands and hundreds only move to 0";
    // A two-digit number lives in digits 2 and 3, so index 2 is its tens, and one step down from 0
    // wraps to 9.
    two.step(2, -1);
    EXPECT_EQ(two.number(), 90);
}

TEST_F(QdfPages, OkHiddenOnTimedMessagesAndShortInput)
{
    // A PRINT page with OPT 0x200 and a page time has no OK: only its time moves it on.
    HeadlessResult r;
    QList<QJsonObject> shown = pagesOf(QStringLiteral("OPT 512\nPTOUT 5\nPRINT \"Wait\"\nEND\n"), {QStringLiteral("x")}, &r);
    EXPECT_EQ(shown.at(1).value("page"), "message");
    EXPECT_EQ(shown.at(1).value("ok"), false);
    EXPECT_EQ(r.error, QStringLiteral("answers line 1: OK is hidden"));
    // WAIT 5 lets the page time of 5 run out, so the page moves on without OK being pressed.
    shown = pagesOf(QStringLiteral("OPT 512\nPTOUT 5\nPRINT \"Wait\"\nEND\n"), {QStringLiteral("WAIT 5")});
    // The runner's own messages are timed: "&end input" shows without OK, centred.
    const QJsonObject &end = shown.at(2);
    // end points into shown, so these checks have to come before shown is assigned again.
    EXPECT_EQ(end.value("question"), "end input");
    EXPECT_EQ(end.value("centred"), true);
    EXPECT_EQ(end.value("ok"), false);
    // With a page time of 0 nothing else would move the page on, so OK stays in spite of OPT
    // 0x200.
    shown = pagesOf(QStringLiteral("OPT 512\nPTOUT 0\nPRINT \"Wait\"\nEND\n"), {QString()});
    EXPECT_EQ(shown.at(1).value("ok"), true);

    // iPad input with a minimum of 3 characters: OK from the second character on; iPod: OK at once.
    const QString input = QStringLiteral("INPUT \"@I@Your words\" 48\nEND\n");
    shown = pagesOf(input, {QStringLiteral("a")}, &r);
    EXPECT_EQ(shown.at(1).value("page"), "input");
    // The page is reported before the typing, so this is the state for an empty text. The single a
    // does not bring OK up either, and the run fails.
    EXPECT_EQ(shown.at(1).value("ok"), false);
    EXPECT_EQ(r.error, QStringLiteral("answers line 1: OK is hidden"));
    pagesOf(input, {QStringLiteral("ab")});
    EXPECT_EQ(records(), fields({"f9", "00", "ab", "ff"}));
    // OK is normally visible: the page after one whose OK was hidden has it again.
    shown = pagesOf(QStringLiteral("GOP 128\nASK2 \"@S@How?\"\nPSEL 2\nASKU \"@U@Who?\"\nEND\n"),
                    {QStringLiteral("1"), QString()});
    EXPECT_EQ(shown.at(1).value("ok"), false);
    EXPECT_EQ(shown.at(2).value("page"), "user");
    EXPECT_EQ(shown.at(2).value("ok"), true);
    shown = pagesOf(QStringLiteral("SAN ipod\n") + input, {QString()});
    // The same minimum does not hold the iPod back: here even the empty answer is accepted.
    EXPECT_EQ(shown.at(1).value("ok"), true);
    EXPECT_EQ(shown.at(1).value("font"), 14);
}

TEST_F(QdfPages, QuestionTextsFontsAndAlignment)
{
    // Long enough to bring an iPad question down from font 28 to 20, and the text must still
    // arrive uncut.
    const QString long600(600, u'x');
    // Prefixes and data fields are separate steps. A scale page handles both, a picker page reads
    // its & as centring but prints {1%d} as it stands, and an input page leaves even the & in the
    // text.
    const struct {
        const char *name;
        QString source;
        const char *kind;
        QString question;
        bool centred;
        bool bold;
        int font;
    } cases[] = {
        {"header label removed", "ASK2 \"@S@How?\"\n", "scale", "How?", false, false, 28},
        {"iPod size", "SAN ipod\nASK2 \"@S@How?\"\n", "scale", "How?", false, false, 18},
        {"long question on iPad", "ASK2 \"@S@" + long600 + "\"\n", "scale", long600, false, false, 20},
        {"FSIZ", "FSIZ 40\nASK2 \"@S@How?\"\n", "scale", "How?", false, false, 40},
        {"centred and bold", "ASK2 \"@S@&$1Title\"\n", "scale", "Title", true, true, 28},
        {"bold then a literal &", "ASK2 \"@S@$1&Title\"\n", "scale", "&Title", false, true, 28},
        {"OPT 0x10 centres", "OPT 16\nASK2 \"@S@How?\"\n", "scale", "How?", true, false, 28},
        {"data fields on scale pages", "SETV1 4\nASK2 \"@S@You have {1%d} points\"\n", "scale", "You have 4 points", false,
         false, 28},
        {"no data fields on choice pages", "SETV1 4\nPSEL 0\nASK1 \"@Q@{1%d} points\" 1 \"ok\"\n", "choice", "{1%d} points",
         false, false, 16},
        {"no data fields on picker pages", "SETV1 4\nPSEL 0\nTIMS \"@T@&{1%d}\" 2\n", "picker", "{1%d}", true, false, 16},
        {"remark upper-cases", "RMRK 4\nASK2 \"@S@How?\"\n", "scale", "HOW?", false, false, 28},
        {"user page", "ASKU \"@U@Who are you?\"\n", "user", "Who are you?", false, false, 28},
        {"input page keeps its prefixes", "IFSIZ 22\nINPUT \"@I@&Say\" 0\n", "input", "&Say", false, false, 22},
        {"choice FSIZ", "FSIZ 12\nPSEL 0\nASK1 \"@Q@$1Bold\" 1 \"ok\"\n", "choice", "Bold", false, true, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is answered with a bare OK, so the page must show it from the start. The
        // choice and picker cases set PSEL 0 for that reason.
        const QJsonObject page = firstPage(c.source + QStringLiteral("END\n"), {QString()}, c.kind);
        EXPECT_EQ(page.value("question").toString(), c.question);
        EXPECT_EQ(page.value("centred"), c.centred);
        EXPECT_EQ(page.value("bold"), c.bold);
        EXPECT_EQ(page.value("font"), c.font);
    }
}

TEST_F(QdfPages, UserDataAndTheMarkerSwitch)
{
    pagesOf(QStringLiteral("ASKU \"@U@Who?\"\nEND\n"), {QStringLiteral("eva,1,33")});
    // The answer line gives name, gender and age. The name is recorded as text and the age 33 as
    // hex 21, and the data is fetched under the name entered.
    EXPECT_EQ(copy(QStringLiteral("eva")), HEADER + fields({"f4", "00", "eva", "01", "21", "ff"}) + "\n");
    // Untouched fields keep what the page shows, and the next run's page shows nothing of the run
    // before: no gender chosen (3) and age 0.
    pagesOf(QStringLiteral("ASKU \"@U@Who?\"\nEND\n"), {QStringLiteral(",,")});
    EXPECT_EQ(records(), fields({"f4", "00", "default", "03", "00", "ff"}));

    // The "+" of the marker switch exists only on iPad pages with GOP 0x400.
    pagesOf(QStringLiteral("GOP 1024\nASK2 \"@S@How?\"\nEND\n"), {QStringLiteral("2+")});
    EXPECT_EQ(records(), fields({"fb", "00", "0082", "ff"}));
    HeadlessResult r;
    pagesOf(QStringLiteral("SAN ipod\nGOP 1024\nASK2 \"@S@How?\"\nEND\n"), {QStringLiteral("2+")}, &r);
    EXPECT_EQ(r.status, 2);
}

TEST_F(QdfPages, FramesTheWidgetsArePlacedAt)
{
    // iPad time page with bit 4: a 500-high question area on the left half; the picker centred.
    start(QStringLiteral("TIMS \"@T@When?\" 17\nEND\n"));
    runner->runqdf(home.filePath(QStringLiteral("q.qdf")));
    EXPECT_EQ(pages.page.question.frame, (Frame{5, 768 - 545, 512, 500}));
    // Centred across the iPad: (1024 - 300) / 2 = 362.
    EXPECT_EQ(pages.page.pickerFrame, (Frame{362, 768 - 165 - 155, 300, 150}));
    EXPECT_EQ(pages.page.pickerDigits(), 4);

    // iPod slider of width 200 at x = 60; the end labels in four equal cells; the value display from
    // the left label's number.
    reset_questionnaire_state();
    start(QStringLiteral("SAN ipod\nGOP 8192\nSSIZ 200\nSCALE \"s\" \"0:gar nicht\" \"10:sehr\"\nASKA \"@A@How much?\"\nEND\n"));
    runner->runqdf(home.filePath(QStringLiteral("q.qdf")));
    const Page &p = pages.page;
    EXPECT_EQ(p.kind, PageKind::Slider);
    // Centred across the iPod: (320 - 200) / 2 = 60.
    EXPECT_EQ(p.control, (Frame{60, 480 - 290 - 40, 200, 40}));
    const int y = 480 - 280;
    // Each end text is split at its colon into a number and a word, which take neighbouring cells.
    // The four cells share the width from 20 to 300, so each is 70 wide.
    EXPECT_EQ(p.labels[0].text, QStringLiteral("0"));
    EXPECT_EQ(p.labels[0].frame, (Frame{20, y, 70, 50}));
    EXPECT_EQ(p.labels[1].text, QStringLiteral("gar nicht"));
    EXPECT_EQ(p.labels[1].frame, (Frame{90, y, 70, 50}));
    EXPECT_EQ(p.labels[2].text, QStringLiteral("10"));
    EXPECT_EQ(p.labels[2].frame, (Frame{160, y, 70, 50}));
    EXPECT_EQ(p.labels[3].text, QStringLiteral("sehr"));
    EXPECT_EQ(p.labels[3].frame, (Frame{230, y, 70, 50}));
    // Moving the slider turns label 1 into the value display: gar nicht gives way to the
    // percentage, and the frame grows to 100 and moves to the middle, (320 - 100) / 2 = 110.
    EXPECT_TRUE(pages.page.moveSlider(100));
    EXPECT_EQ(p.labels[1].text, QStringLiteral("100 %"));
    EXPECT_EQ(p.labels[1].frame, (Frame{110, y, 100, 50}));
    EXPECT_EQ(p.labels[1].align, Align::Right);
    EXPECT_TRUE(p.ok);
}
