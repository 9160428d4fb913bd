// Presses on a page's controls as a finger makes them (the button down for 40 ms, then up), and clicks
// whose press and release come together, in the workbench on a display of its own with openbox, driven by
// xdotool. The script writes what each wait got into a report file of its own.
#include "shell_test_support.h"

#include "tests/support/FileOracle.h"
#include "tests/support/WorkbenchOnDisplay.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QThread>

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

class PressDesk : public WorkbenchOnDisplay {
public:
    PressDesk() : WorkbenchOnDisplay({QStringLiteral("xdotool"), QStringLiteral("xprop")}) {}

    // Gives the screen the keyboard as a click on it would, without a press on it.
    void activate(const QString &screen) const
    {
        xdo({"windowactivate", "--sync", screen});
        waitFor([&] { return focus() == screen; }, 20000);
        // The program takes the keyboard once it has seen the focus come in.
        QThread::msleep(300);
    }
    // Moves the pointer to about (x, y) of the screen: a pixel beside it every other time, since a move
    // to where the pointer stands would never be seen to end.
    void pointAt(const QString &screen, int x, int y) const
    {
        moves ^= 1;
        xdo({"mousemove", "--window", screen, "--sync", QString::number(x + moves), QString::number(y)});
    }
    // A press of a finger at (x, y) of the screen: the button down for 40 ms.
    void tap(const QString &screen, int x, int y) const
    {
        pointAt(screen, x, y);
        xdo({"mousedown", "1"});
        QThread::msleep(40);
        xdo({"mouseup", "1"});
    }
    // The workbench's windows on the screen now (the list a pop-up opens is one of its own).
    QStringList windowsOnScreen() const
    {
        return xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(bench.processId())})
            .split(u'\n', Qt::SkipEmptyParts);
    }
    // The place and size of a window on the screen: x, y, width and height.
    QRect geometry(const QString &id) const
    {
        QRect r;
        for (const QString &line : xdo({"getwindowgeometry", "--shell", id}).split(u'\n')) {
            const int v = line.section(u'=', 1).toInt();
            if (line.startsWith(QLatin1String("X=")))
                r.moveLeft(v);
            else if (line.startsWith(QLatin1String("Y=")))
                r.moveTop(v);
            else if (line.startsWith(QLatin1String("WIDTH=")))
                r.setWidth(v);
            else if (line.startsWith(QLatin1String("HEIGHT=")))
                r.setHeight(v);
        }
        return r;
    }

private:
    mutable int moves = 0;
};

// A step of the participant's on the run's screen "taken", and the report the script writes after it.
struct Step {
    std::function<void(const PressDesk &, const QString &screen)> work;
    const char *expected;
};

struct Case {
    const char *name;
    QString script; // reports through report(n, ...)
    std::vector<Step> steps;
};

// The statements that write one report line into the file rN.txt of the folder.
QString report(const PressDesk &desk, int n, const char *items)
{
    return QStringLiteral("OUTPUT \"%1\"\nSAVE %2, ENDLINE\nCLOSE OUTPUT\n")
        .arg(desk.file(QStringLiteral("r%1.txt").arg(n)), QString::fromLatin1(items));
}

// A report line with its numbers whole ("c 11,0000" is "c 11"); empty when none came within the time.
QString reportLine(const PressDesk &desk, int n, int ms = 20000)
{
    const QString path = desk.file(QStringLiteral("r%1.txt").arg(n));
    WorkbenchOnDisplay::waitFor([&] { return readFile(path).contains('\n'); }, ms);
    QString line = QString::fromLatin1(readFile(path)).trimmed();
    return line.replace(QRegularExpression(QStringLiteral("(-?\\d+)[.,]\\d+")), QStringLiteral("\\1"));
}

// Opens every case's script in one workbench and runs them one after another: each step's work on the
// screen, then the report it expects.
void runCases(PressDesk &desk, std::span<const Case> cases)
{
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and openbox; " << desk.whyNot().toStdString();
    QStringList documents;
    for (size_t i = 0; i < cases.size(); ++i) {
        documents << QStringLiteral("case%1.tcl").arg(i);
        writeFile(desk.file(documents.last()), cases[i].script.toUtf8());
    }
    ASSERT_TRUE(desk.start(documents));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        for (int n = 0; n <= int(c.steps.size()); ++n)
            QFile::remove(desk.file(QStringLiteral("r%1.txt").arg(n)));
        desk.keysTo(desk.window(documents[qsizetype(i)]), {"ctrl+r"});
        ASSERT_EQ(reportLine(desk, 0), QStringLiteral("go"));
        const QString screen = desk.window(QStringLiteral("taken"));
        ASSERT_FALSE(screen.isEmpty());
        desk.activate(screen);
        int n = 1;
        for (const Step &step : c.steps) {
            SCOPED_TRACE(testing::Message() << "report " << n);
            if (step.work)
                step.work(desk, screen);
            const QString line = reportLine(desk, n++);
            EXPECT_EQ(line.toStdString(), step.expected);
            ASSERT_FALSE(line.isEmpty()) << "the script did not go on";
        }
        ASSERT_FALSE(desk.window(documents[qsizetype(i)]).isEmpty()) << "the run did not end";
    }
}

// The screen "taken", a push button "+" (id 11) at (10, 10) and an id field (id 51, string variable 3) at
// (150, 50). The control waits give up after three seconds: a press they never got shows as 0.
const QString head = QStringLiteral("SET SCREEN 400, 300, 40, 20, \"taken\"\nNEW SCREEN\nTIMEOUT = 3000\nOPTIONS = 0\n");
const QString plus = QStringLiteral("CONTROL \"+\", 10, 10, 80, 24, 12, 0, 7, 1, 11, 0, 0\n");
const QString field = QStringLiteral("CONTROL \"\", 150, 50, 200, 24, 12, 0, 7, 3, 51, 3, 0\n");
// A picker of six baud rates (id 61, variable 4) at (150, 120).
const QString picker = QStringLiteral("CONTROL \"\", 150, 120, 120, 24, 12, 0, 7, 4, 61, 128, 0, 0, -4\n");

// The picture-choice task's pictures in the folder "pics", 40 x 30 each: (172, 136) of the screen lies in
// the first cell of the practice grid and in the sixth of the test grid.
void taskPictures(const PressDesk &desk)
{
    QDir(desk.file(QString())).mkpath(QStringLiteral("pics"));
    for (int i = 0; i < 16; ++i) {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(20 * i, 255, 200));
        const QString name = i < 4 ? QStringLiteral("pBild%1.png").arg(i + 1) : QStringLiteral("Bild%1.png").arg(i - 3, 2, 10, QLatin1Char('0'));
        picture.save(desk.file(QStringLiteral("pics/") + name));
    }
}

} // namespace

// A press on a page's button counts whenever it lands. Typed into the id field that has the focus, the
// participant presses "+" three times: the field reports the end of its editing with a control wait of
// its own, and each press is the button's. A tap during a plain delay (the second within the double-click
// interval of the first) is reported by the next control wait, and so is one while the script draws before
// its wait; a button held down while the script draws its page anew is the tap of the button made anew
// where it stood, and so is one made on the button during a LOCK (handled only as the page goes) and
// released on the page drawn anew, and each of a double tap during a LOCK. A click on the picker while
// the id field is edited ends the field's editing; its list opens again on the page drawn anew, and the
// entry chosen in it is reported. The picture-choice task takes clicks whose press and release come
// together (a touch screen's, a switch's): every trial is answered and the task ends with its count.
TEST(ControlPressTest, APressCountsWheneverItLandsAndAQuickClickChoosesAPicture)
{
    PressDesk desk;
    taskPictures(desk);
    const auto clickUntilReported = [&desk](const PressDesk &d, const QString &screen) {
        const QString path = desk.file(QStringLiteral("r1.txt"));
        WorkbenchOnDisplay::waitFor([&] {
            d.pointAt(screen, 172, 136);
            d.xdo({"click", "1"});
            return QFile::exists(path);
        }, 60000);
    };
    const auto r = [&desk](int n, const char *items) { return report(desk, n, items); };
    const QString wait = QStringLiteral("b1 = CONTROLS\n");
    // The id field gets the keyboard; after each report the script shows the count for a moment.
    const QString focusField = QStringLiteral("COPT 1, 12, \"\", 0, 0\n");
    const QString shown = QStringLiteral("TICKS 100\n");
    const auto tapPlus = [](const PressDesk &d, const QString &screen) { d.tap(screen, 50, 22); };
    // The page is drawn anew: "+" goes and a "+" is made where it stood.
    const QString anew = QStringLiteral("KILL CONTROLS\n") + plus;
    QStringList listBefore;
    const Case cases[] = {
        {"\"ab\" typed into the focused id field, then three 40 ms presses on \"+\"; \"cd\", then a quick click",
         head + field + plus + focusField + r(0, "\"go\"") + wait + r(1, "\"c \", b1, \" \", s3") + shown + wait +
             r(2, "\"c \", b1") + shown + wait + r(3, "\"c \", b1") + shown + wait + r(4, "\"c \", b1") + focusField +
             wait + r(5, "\"c \", b1, \" \", s3") + wait + r(6, "\"c \", b1"),
         {{[=](const PressDesk &d, const QString &screen) {
               d.xdo({"type", "--delay", "40", "ab"});
               tapPlus(d, screen);
           },
           "c 51 ab"},
          {{}, "c 11"},
          {tapPlus, "c 11"},
          {tapPlus, "c 11"},
          {[=](const PressDesk &d, const QString &screen) {
               d.xdo({"type", "--delay", "40", "cd"});
               d.pointAt(screen, 50, 22);
               d.xdo({"click", "1"});
           },
           "c 51 abcd"},
          {{}, "c 11"}}},
        {"taps during plain delays, the second within the double-click interval of the first",
         head + plus + r(0, "\"go\"") + wait + r(1, "\"c \", b1") + QStringLiteral("TICKS 1200\n") + wait +
             r(2, "\"c \", b1") + QStringLiteral("TICKS 1200\n") + wait + r(3, "\"c \", b1"),
         {{[=](const PressDesk &d, const QString &screen) {
               tapPlus(d, screen);
               QThread::msleep(150);
               tapPlus(d, screen);
           },
           "c 11"},
          {{}, "c 11"},
          {tapPlus, "c 11"}}},
        {"\"+\" held down while the page is drawn anew, and a tap while the script draws before its wait",
         head + plus + r(0, "\"go\"") + r(1, "\"drawn\"") + QStringLiteral("TICKS 800\n") + anew + wait +
             r(2, "\"c \", b1") + anew + r(3, "\"drawn\"") + QStringLiteral("TICKS 1000\n") + wait + r(4, "\"c \", b1"),
         {{{}, "drawn"},
          {[](const PressDesk &d, const QString &screen) {
               d.pointAt(screen, 50, 22);
               d.xdo({"mousedown", "1"});
               QThread::msleep(1500);
               d.xdo({"mouseup", "1"});
           },
           "c 11"},
          {{}, "drawn"},
          {tapPlus, "c 11"}}},
        {"\"+\" pressed on the visible button during a plain delay, released on the page drawn anew",
         head + plus + r(0, "\"go\"") + wait + r(1, "\"c \", b1") + QStringLiteral("LOCK 1500\n") + anew +
             r(2, "\"drawn\"") + wait + r(3, "\"c \", b1") + QStringLiteral("LOCK 2500\n") + anew +
             r(4, "\"drawn\"") + wait + r(5, "\"c \", b1") + wait + r(6, "\"c \", b1"),
         {{tapPlus, "c 11"},
          // Pressed while the LOCK holds the program: the press reaches it only as the page goes.
          {[](const PressDesk &d, const QString &screen) {
               d.pointAt(screen, 50, 22);
               d.xdo({"mousedown", "1"});
           },
           "drawn"},
          {[](const PressDesk &d, const QString &) { d.xdo({"mouseup", "1"}); }, "c 11"},
          // A double tap during the LOCK: two taps.
          {[=](const PressDesk &d, const QString &screen) {
               tapPlus(d, screen);
               QThread::msleep(100);
               tapPlus(d, screen);
           },
           "drawn"},
          {{}, "c 11"},
          {{}, "c 11"}}},
        {"text typed into the focused id field, then a click on the picker and on its second entry",
         head + field + picker + focusField + r(0, "\"go\"") + wait + r(1, "\"c \", b1, \" \", b4, \" \", s3") +
             QStringLiteral("KILL CONTROLS\n") + field + picker + focusField + wait +
             r(2, "\"c \", b1, \" \", b4, \" \", s3"),
         {{[&listBefore](const PressDesk &d, const QString &screen) {
               d.xdo({"type", "--delay", "40", "q44"});
               listBefore = d.windowsOnScreen();
               d.tap(screen, 210, 132);
           },
           "c 51 0 q44"},
          {[&listBefore](const PressDesk &d, const QString &) {
               // The list the click opened, on the page drawn anew: a window of the workbench's that
               // was not there before the click.
               QString list;
               WorkbenchOnDisplay::waitFor([&] {
                   for (const QString &id : d.windowsOnScreen())
                       if (!listBefore.contains(id))
                           list = id;
                   return !list.isEmpty();
               }, 2500);
               ASSERT_FALSE(list.isEmpty()) << "no list open";
               // Its second entry of six.
               const QRect g = d.geometry(list);
               d.xdo({"mousemove", "--sync", QString::number(g.center().x()),
                      QString::number(g.top() + g.height() * 3 / 12)});
               d.xdo({"mousedown", "1"});
               QThread::msleep(40);
               d.xdo({"mouseup", "1"});
           },
           "c 61 2 q44"}}},
        {"the picture-choice task answered by quick clicks",
         head + r(0, "\"go\"") + QStringLiteral("SOPT \"%1\", \"next\", 0, 0\nb1 = RESPONSE\nIF b1 < 0 GOTO :out\n"
                                               "IF b1 > 33 GOTO :out\n").arg(desk.file(QStringLiteral("pics"))) +
             r(1, "\"p counted\"") + QStringLiteral("END\n:out\n") + r(1, "\"p \", b1"),
         {{clickUntilReported, "p counted"}}},
    };
    runCases(desk, cases);
}

// The picture-choice task answered by double clicks whose second press is held half a second: the second
// press goes down before the next trial's pictures are shown (the task shows them at least 100 ms after
// the first press comes up) and is still down when the task first looks. It chooses nothing: every trial
// takes a double click of its own, chosen by its first press, so the task asks for 48 of them.
TEST(ControlPressTest, TheSecondPressOfADoubleClickChoosesNoPicture)
{
    PressDesk desk;
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and openbox; " << desk.whyNot().toStdString();
    taskPictures(desk);
    const QString script = head + report(desk, 0, "\"go\"") +
                           QStringLiteral("SOPT \"%1\", \"next\", 0, 0\n").arg(desk.file(QStringLiteral("pics"))) +
                           report(desk, 1, "\"p \", RESPONSE");
    writeFile(desk.file(QStringLiteral("double.tcl")), script.toUtf8());
    ASSERT_TRUE(desk.start({QStringLiteral("double.tcl")}));
    desk.keysTo(desk.window(QStringLiteral("double.tcl")), {"ctrl+r"});
    ASSERT_EQ(reportLine(desk, 0), QStringLiteral("go"));
    const QString screen = desk.window(QStringLiteral("taken"));
    ASSERT_FALSE(screen.isEmpty());
    desk.activate(screen);
    // (172, 136) of the screen lies in a cell of the practice grid and of the test grid.
    desk.pointAt(screen, 172, 136);
    const QString done = desk.file(QStringLiteral("r1.txt"));
    int doubleClicks = 0;
    while (!QFile::exists(done) && doubleClicks < 80) {
        desk.xdo({"mousedown", "1", "sleep", "0.04", "mouseup", "1", "sleep", "0.01", "mousedown", "1", "sleep", "0.5",
                  "mouseup", "1"});
        ++doubleClicks;
        // The next trial shows its pictures meanwhile; the last one ends the task.
        WorkbenchOnDisplay::waitFor([&] { return QFile::exists(done); }, 300);
    }
    const QString line = reportLine(desk, 1);
    EXPECT_TRUE(line.startsWith(QLatin1String("p "))) << line.toStdString();
    // A double click chooses one trial at most: 12 practice trials and 36 test trials ask for 48. (One
    // whose first press came before its trial's pictures chooses none, which leaves the count higher.)
    EXPECT_GE(doubleClicks, 48) << "second presses chose trials of their own";
}
