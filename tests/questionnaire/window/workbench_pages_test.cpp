// The handheld window in the real workbench, on an X display of its own with openbox, driven by xdotool
// as a participant's pointer and keys: a double tap on OK answers one page only, an id typed and erased
// again or refused names no file, BACK onto the user-data page keeps the id while the next run starts
// without it, and a run started from a document with unsaved edits runs and files the text that is in
// the editor.
#include "tests/support/TestPaths.h"
#include "tests/support/WorkbenchOnDisplay.h"
#include "tests/support/OffscreenApp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Bytes print as text in failure messages.
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << bytes.toStdString() << '"';
}

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The workbench on a display of its own with openbox, started on one document of its folder.
class Bench : public WorkbenchOnDisplay {
public:
    // The program's own application comes first: the display and the window manager are its processes.
    Bench() : WorkbenchOnDisplay((ensureApp(), QStringList{QStringLiteral("xdotool")})) {}

    bool start(const QString &document) { return WorkbenchOnDisplay::start({document}); }
    void typeInto(const QString &text) const { xdo({"type", "--delay", "40", text}); }
    // Gives the window the keyboard (as keysTo does) and taps at (x, y) of its inside: a field tapped so
    // takes the keys that follow.
    void tapInActive(const QString &id, int x, int y) const
    {
        keysTo(id, {});
        tap(id, x, y);
        QThread::msleep(200);
    }
    // A tap at (x, y) of the window's inside; more than one tap `gapMs` apart.
    void tap(const QString &id, int x, int y, int taps = 1, int gapMs = 80) const
    {
        xdo({"mousemove", "--window", id, QString::number(x), QString::number(y), "click", "--repeat",
             QString::number(taps), "--delay", QString::number(gapMs), "1"});
    }
    // Taps OK until the handheld window goes away: a tap that comes before the page is up changes nothing.
    bool okUntilGone(const QString &id) const
    {
        for (int i = 0; i < 20; ++i) {
            tap(id, OK_X, OK_Y);
            if (gone(HANDHELD, 2000))
                return true;
        }
        return false;
    }

    // The iPod's page: OK, the participant-id field, the gender's two segments, the age field, and the
    // answers of a choice page.
    static constexpr int OK_X = 235, OK_Y = 410, BACK_X = 92;
    static constexpr int ID_X = 185, ID_Y = 154;
    static constexpr int FEMALE_X = 159, MALE_X = 257, GENDER_Y = 189, AGE_X = 150, AGE_Y = 224;
    static int answerY(int i) { return 135 + 32 * i; }
    static inline const QString HANDHELD = QStringLiteral("Device iPod");
};

// The fields of the table's first data line.
QList<QByteArray> firstRun(const QString &table)
{
    return readFile(table).split('\n').value(1).split('\t');
}

} // namespace

// One answer, given twice over, answers one page: two taps 80 ms apart on OK (the second lands on the next
// page's OK within the system's double-click interval and distance of the first: the rest of its gesture), and
// Return held down for two seconds (the display repeats the key many times after its first half second or
// so, and no repeat answers a page). The next page waits for its own answer.
TEST(WorkbenchPages, ADoubleTapOrAHeldReturnOnOkAnswersOnePage)
{
    struct Case {
        const char *what;
        std::function<void(const Bench &, const QString &handheld)> answer;
    } const cases[] = {
        {"a double tap", [](const Bench &bench, const QString &handheld) { bench.tap(handheld, Bench::OK_X, Bench::OK_Y, 2, 80); }},
        {"a held Return",
         [](const Bench &bench, const QString &handheld) {
             bench.keysTo(handheld, {});
             bench.xdo({"keydown", "Return"});
             QThread::msleep(2000);
             bench.xdo({"keyup", "Return"});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        if (!bench.ready)
            GTEST_SKIP() << "needs Xvfb, openbox and xdotool; " << bench.whyNot().toStdString();
        writeFile(bench.file(QStringLiteral("q.qdf")), "SAN ipod\nPSEL 0\nASK1 \"@Q1@One?\" 2 \"a\" \"b\"\n"
                                                       "ASK1 \"@Q2@Two?\" 2 \"c\" \"d\"\nEND\n");
        ASSERT_TRUE(bench.start(QStringLiteral("q.qdf")));
        bench.keysTo(bench.window(QStringLiteral("q.qdf")), {"ctrl+r"});
        const QString handheld = bench.window(Bench::HANDHELD);
        ASSERT_FALSE(handheld.isEmpty());
        // The first page has been up for longer than a double click lasts (400 ms without a desktop's own
        // setting): the first answer is taken.
        QThread::msleep(1500);
        c.answer(bench, handheld);
        // The second page waits: its answer "d" is tapped, then OK.
        bench.tap(handheld, 160, Bench::answerY(1));
        ASSERT_TRUE(bench.okUntilGone(handheld));
        const QString table = bench.file(QStringLiteral("output_default.txt"));
        ASSERT_TRUE(Bench::waitFor([&] { return QFile::exists(table); }, 20000));
        const QList<QByteArray> run = firstRun(table);
        EXPECT_EQ(run.value(3), "a");
        EXPECT_EQ(run.value(4), "d") << readFile(table).toStdString();
    }
}

// A button that stays on its page takes every tap: the units' up arrow of a two-digit number picker tapped
// five times 150 ms apart (each tap within the double-click interval of the one before) steps the number
// to 5, which the page shows and the table records.
TEST(WorkbenchPages, EveryTapOnAPickersArrowStepsTheNumber)
{
    Bench bench;
    if (!bench.ready)
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool; " << bench.whyNot().toStdString();
    writeFile(bench.file(QStringLiteral("n.qdf")), "SAN ipod\nPSEL 0\nTIMS \"@NUM@How many?\" 3\nEND\n");
    ASSERT_TRUE(bench.start(QStringLiteral("n.qdf")));
    bench.keysTo(bench.window(QStringLiteral("n.qdf")), {"ctrl+r"});
    const QString handheld = bench.window(Bench::HANDHELD);
    ASSERT_FALSE(handheld.isEmpty());
    QThread::msleep(1500); // the page has been up for longer than a double click lasts
    // The picker's box lies at (10, 135) of the iPod's page; its units column, moved to the box's second
    // column place, has its up arrow at (82, 8), 60 by 32.
    bench.tap(handheld, 10 + 82 + 30, 135 + 24, 5, 150);
    QThread::msleep(500);
    ASSERT_TRUE(bench.okUntilGone(handheld));
    const QString table = bench.file(QStringLiteral("output_default.txt"));
    ASSERT_TRUE(Bench::waitFor([&] { return QFile::exists(table); }, 20000));
    EXPECT_EQ(readFile(table).split('\n').value(0), "START\tTIME\tDATE\tNUM\tENDCODE") << readFile(table).toStdString();
    EXPECT_EQ(firstRun(table).value(3).toInt(), 5) << readFile(table).toStdString();
}

// The user-data page in the workbench (ids in ASCII: xdotool types other characters through a remapped
// key, which a program may miss): an id typed and then erased (Ctrl+A, BackSpace) leaves the run
// "default"; an id refused as too long, the alert still up when the page's time runs out, names no
// file either, and the run is filed as "default".
TEST(WorkbenchPages, AnErasedOrRefusedIdNamesNoFile)
{
    Bench bench;
    if (!bench.ready)
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool; " << bench.whyNot().toStdString();
    writeFile(bench.file(QStringLiteral("u.qdf")), "SAN ipod\nTOUT 10\nASKU \"@ID@Who?\"\nEND\n");
    ASSERT_TRUE(bench.start(QStringLiteral("u.qdf")));
    const QString doc = bench.window(QStringLiteral("u.qdf"));
    const QString archive = bench.file(QStringLiteral("rarchive_default.txt"));

    bench.keysTo(doc, {"ctrl+r"});
    QString handheld = bench.window(Bench::HANDHELD);
    ASSERT_FALSE(handheld.isEmpty());
    bench.tapInActive(handheld, Bench::ID_X, Bench::ID_Y);
    bench.typeInto(QStringLiteral("Zoe_03"));
    bench.xdo({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
    ASSERT_TRUE(bench.okUntilGone(handheld));
    ASSERT_TRUE(Bench::waitFor([&] { return readFile(archive).count('\n') == 1; }, 20000));
    EXPECT_TRUE(readFile(archive).contains("\tf4\t00\tdefault\t")) << readFile(archive).toStdString();

    bench.keysTo(doc, {"ctrl+r"});
    handheld = bench.window(Bench::HANDHELD);
    ASSERT_FALSE(handheld.isEmpty());
    bench.tapInActive(handheld, Bench::ID_X, Bench::ID_Y);
    bench.typeInto(QStringLiteral("Subject01"));
    // A tap within the double-click interval of the page appearing is not taken: OK until the alert.
    bool refused = false;
    for (int i = 0; i < 20 && !refused; ++i) {
        bench.tap(handheld, Bench::OK_X, Bench::OK_Y);
        refused = !bench.window(QStringLiteral("Questionnaire"), 2000).isEmpty();
    }
    ASSERT_TRUE(refused) << "the id is refused";
    // The page's time runs out behind the alert: the run ends as a time-out, filed as "default".
    ASSERT_TRUE(Bench::waitFor([&] { return readFile(archive).count('\n') == 2; }, 40000));
    EXPECT_TRUE(readFile(archive).endsWith("\tfe\t\n")) << readFile(archive).toStdString();
    for (const QString &name : QDir(bench.folder.path()).entryList(QDir::Files))
        EXPECT_FALSE(name.contains(QStringLiteral("Subject")) || name.contains(QStringLiteral("Zo"))) << name.toStdString();
}

// BACK onto the user-data page shows the participant's id in its field, and OK there files the run under
// it; the next participant's run, in the same workbench, starts with an empty field and is filed as
// "default" when nobody types an id. (Each page is left up longer than a double click lasts before it is
// tapped: a tap within that interval of a page appearing is not taken.)
TEST(WorkbenchPages, BackOntoTheUserPageKeepsTheIdAndTheNextRunStartsWithoutIt)
{
    Bench bench;
    if (!bench.ready)
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool; " << bench.whyNot().toStdString();
    writeFile(bench.file(QStringLiteral("u.qdf")), "SAN ipod\nASKU \"@ID@Who?\"\nASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    ASSERT_TRUE(bench.start(QStringLiteral("u.qdf")));
    const QString doc = bench.window(QStringLiteral("u.qdf"));
    const QString own = bench.file(QStringLiteral("rarchive_P1.txt"));
    const QString nobodys = bench.file(QStringLiteral("rarchive_default.txt"));
    const auto settled = [] { QThread::msleep(1500); };

    bench.keysTo(doc, {"ctrl+r"});
    QString handheld = bench.window(Bench::HANDHELD);
    ASSERT_FALSE(handheld.isEmpty());
    bench.tapInActive(handheld, Bench::ID_X, Bench::ID_Y);
    bench.typeInto(QStringLiteral("P1"));
    settled();
    bench.tap(handheld, Bench::OK_X, Bench::OK_Y);
    settled();
    bench.tap(handheld, Bench::BACK_X, Bench::OK_Y); // back onto the user-data page
    settled();
    bench.tap(handheld, Bench::OK_X, Bench::OK_Y);   // and on, as it shows
    settled();
    bench.tap(handheld, 160, Bench::answerY(0));
    ASSERT_TRUE(bench.okUntilGone(handheld));
    ASSERT_TRUE(Bench::waitFor([&] { return readFile(own).count('\n') == 1; }, 20000))
        << "the run was not filed under the id shown: " << QDir(bench.folder.path()).entryList(QDir::Files).join(u' ').toStdString();
    EXPECT_TRUE(readFile(own).contains("\tf4\t00\tP1\t")) << readFile(own).toStdString();
    EXPECT_FALSE(QFile::exists(nobodys));

    // The next participant types no id.
    bench.keysTo(doc, {"ctrl+r"});
    handheld = bench.window(Bench::HANDHELD);
    ASSERT_FALSE(handheld.isEmpty());
    settled();
    bench.tap(handheld, Bench::OK_X, Bench::OK_Y);
    settled();
    bench.tap(handheld, 160, Bench::answerY(1));
    ASSERT_TRUE(bench.okUntilGone(handheld));
    ASSERT_TRUE(Bench::waitFor([&] { return readFile(nobodys).count('\n') == 1; }, 20000))
        << "the next run took the last participant's id";
    EXPECT_TRUE(readFile(nobodys).contains("\tf4\t00\tdefault\t")) << readFile(nobodys).toStdString();
    EXPECT_EQ(readFile(own).count('\n'), 1);
}

// A station (autostart.qdf in the program folder) with three participants in a row, each started by
// File > New: the first gives an id and Male, the second an id, Female and 41, the third only an id.
// Each run's user-data page starts with no gender and age 0, so each participant's record and table hold
// their own gender and age, never the one before's (3 for none chosen).
TEST(WorkbenchPages, EachParticipantAtAStationRecordsTheirOwnGenderAndAge)
{
    Bench bench;
    if (!bench.ready)
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool; " << bench.whyNot().toStdString();
    writeFile(bench.file(QStringLiteral("autostart.qdf")), "SAN ipod\nASKU \"@ID@Who?\"\nEND\n");
    const struct {
        const char *id;
        int genderX; // 0: not tapped
        const char *age; // nullptr: not typed
        const char *recorded; // the record's gender and age bytes
        const char *table;    // the table's gender and age cells
    } participants[] = {
        {"P01", Bench::MALE_X, nullptr, "01\t00", "1\t0"},
        {"P02", Bench::FEMALE_X, "41", "00\t29", "0\t41"},
        {"P03", 0, nullptr, "03\t00", "3\t0"},
    };
    ASSERT_TRUE(bench.WorkbenchOnDisplay::start({}));
    const auto settled = [] { QThread::msleep(1500); };
    bool first = true;
    for (const auto &p : participants) {
        SCOPED_TRACE(p.id);
        if (!first)
            bench.keysTo(bench.window(QStringLiteral("untitled.tcl")), {"ctrl+n"});
        first = false;
        const QString handheld = bench.window(Bench::HANDHELD);
        ASSERT_FALSE(handheld.isEmpty()) << "the participant's questionnaire did not start";
        settled();
        bench.tapInActive(handheld, Bench::ID_X, Bench::ID_Y);
        bench.typeInto(QString::fromLatin1(p.id));
        if (p.genderX)
            bench.tap(handheld, p.genderX, Bench::GENDER_Y);
        if (p.age) {
            bench.tapInActive(handheld, Bench::AGE_X, Bench::AGE_Y);
            bench.xdo({"key", "--clearmodifiers", "ctrl+a"});
            bench.typeInto(QString::fromLatin1(p.age));
        }
        settled();
        ASSERT_TRUE(bench.okUntilGone(handheld));
        const QString record = bench.file(QStringLiteral("routput_%1.txt").arg(QLatin1String(p.id)));
        const QString table = bench.file(QStringLiteral("output_%1.txt").arg(QLatin1String(p.id)));
        ASSERT_TRUE(Bench::waitFor([&] { return QFile::exists(table); }, 20000)) << "the run was not filed under its id";
        EXPECT_TRUE(readFile(record).contains(QByteArray("\tf4\t00\t") + p.id + "\t" + p.recorded + "\tff\t"))
            << readFile(record).toStdString();
        EXPECT_TRUE(readFile(table).split('\n').value(1).contains(QByteArray("\t") + p.id + "\t" + p.table + "\t"))
            << readFile(table).toStdString();
    }
}

// A diary with an unsaved question added in the editor before its first: the run shows and records the
// text in the editor, and its table has the new question's column with its answer, every answer under
// its own question.
TEST(WorkbenchPages, ARunWithUnsavedEditsFilesTheTextThatRan)
{
    Bench bench;
    if (!bench.ready)
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool; " << bench.whyNot().toStdString();
    const QByteArray saved = "SAN ipod\nPSEL 0\nASK1 \"@SLEEP@Sleep?\" 3 \"well\" \"so so\" \"badly\"\nEND\n";
    writeFile(bench.file(QStringLiteral("d.qdf")), saved);
    ASSERT_TRUE(bench.start(QStringLiteral("d.qdf")));
    const QString doc = bench.window(QStringLiteral("d.qdf"));
    // The cursor to the start of the third line, and a question typed in front of SLEEP.
    bench.keysTo(doc, {"ctrl+Home", "Down", "Down"});
    bench.typeInto(QStringLiteral("ASK1 \"@COFFEE@Coffee?\" 2 \"yes\" \"no\""));
    bench.xdo({"key", "--clearmodifiers", "Return"});
    bench.keysTo(doc, {"ctrl+r"});
    const QString handheld = bench.window(Bench::HANDHELD);
    ASSERT_FALSE(handheld.isEmpty());
    // OK by its key, which is never taken for the second tap of a double tap.
    bench.tap(handheld, 160, Bench::answerY(1)); // Coffee: no
    bench.keysTo(handheld, {"Return"});
    bench.tap(handheld, 160, Bench::answerY(1)); // Sleep: so so
    bench.keysTo(handheld, {"Return"});
    ASSERT_TRUE(bench.gone(Bench::HANDHELD, 20000));
    const QString table = bench.file(QStringLiteral("output_default.txt"));
    ASSERT_TRUE(Bench::waitFor([&] { return QFile::exists(table); }, 20000));
    EXPECT_EQ(readFile(table).split('\n').value(0), "START\tTIME\tDATE\tCOFFEE\tSLEEP\tENDCODE");
    const QList<QByteArray> run = firstRun(table);
    EXPECT_EQ(run.value(3), "no") << readFile(table).toStdString();
    EXPECT_EQ(run.value(4), "so so") << readFile(table).toStdString();
    EXPECT_EQ(readFile(bench.file(QStringLiteral("d.qdf"))), saved) << "the file stays as saved";
}
