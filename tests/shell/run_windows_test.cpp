// The windows around a run and the documents after it: what a participant types as a run ends edits no
// document, a run's windows come back normal and in place, the keyboard goes to one window at once, a
// file is open in one window only, a save over a file changed on disk asks first and a failed one says
// why, the line indicator fits large line numbers, and autostart.tcl is a script whatever the first
// document. A running script's screen never closes by Alt+F4, a station keeps its documents from the
// participant, the print window asks and runs as a document (keeping what the user typed through the runs
// that print into it, and never running its own text), an error line after a run waits for a click, long
// questions stand whole, new documents stay on the screen and a station's questionnaire that does not
// compile is named in its alert. The real program on an X display of its own with openbox, driven by
// xdotool, and the same classes in the test program where a front door needs no display.
#include "shell_test_support.h"

#include "engine/TCL_COMPILER.h"
#include "questionnaire/qdf_config.h"
#include "questionnaire/window/HandheldWindow.h"
#include "shell/MyDocument.h"
#include "shell/questionnaire_hook.h"
#include "shell/shellservices.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WorkbenchOnDisplay.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

// Keeps the event loop turning until done() holds or ms have passed; done() at the end.
bool turnUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (done && done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done && done();
}

// The lines of a file (0 when it is missing).
int lineCount(const QString &path)
{
    return int(readFile(path).count('\n'));
}

// ---- The program on a display of its own ----

// The workbench on a display of its own with openbox (xprop too, for the window-manager hints).
class Desk : public WorkbenchOnDisplay {
public:
    Desk() : WorkbenchOnDisplay({QStringLiteral("xdotool"), QStringLiteral("xprop")}) {}

    // The names of the workbench's windows on the screen.
    QStringList names() const
    {
        QStringList list;
        for (const QString &id : xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(bench.processId()), "--name", "."})
                                     .split(u'\n', Qt::SkipEmptyParts))
            list << xdo({"getwindowname", id});
        return list;
    }
    // Where the window's inside lies on the screen, and its size.
    QRect frame(const QString &id) const
    {
        int values[4] = {};
        const char *keys[4] = {"X=", "Y=", "WIDTH=", "HEIGHT="};
        for (const QString &line : xdo({"getwindowgeometry", "--shell", id}).split(u'\n'))
            for (int k = 0; k < 4; ++k)
                if (line.startsWith(QLatin1String(keys[k])))
                    values[k] = line.section(u'=', 1).toInt();
        return QRect(values[0], values[1], values[2], values[3]);
    }
    // A click into the middle of the window, as a participant's tap.
    void clickIn(const QString &id) const
    {
        const QPoint centre = frame(id).center();
        xdo({"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y())});
        xdo({"click", "1"});
    }
    // The name of the window, empty when it is gone.
    QString nameOf(const QString &id) const { return xdo({"getwindowname", id}); }
    // Waits until the file holds a whole line; its bytes then (empty after 20 s without one).
    static QByteArray lineOf(const QString &path)
    {
        QByteArray bytes;
        waitFor([&] {
            bytes = readFile(path);
            return bytes.contains('\n');
        }, 20000);
        return bytes.contains('\n') ? bytes : QByteArray();
    }
    // Holds the stop chord until the run's alert comes; its window (empty when none came).
    QString stopByChord() const
    {
        xdo({"keydown", "shift+alt+ctrl"});
        const QString alert = window(QStringLiteral("Program stopped"));
        xdo({"keyup", "shift+alt+ctrl"});
        return alert;
    }
    // Where the window's inside lies on the screen.
    QPoint place(const QString &id) const
    {
        QPoint p;
        for (const QString &line : xdo({"getwindowgeometry", "--shell", id}).split(u'\n')) {
            if (line.startsWith(QLatin1String("X=")))
                p.setX(line.mid(2).toInt());
            else if (line.startsWith(QLatin1String("Y=")))
                p.setY(line.mid(2).toInt());
        }
        return p;
    }
};

bool endsWithStar(const QStringList &names)
{
    for (const QString &n : names)
        if (n.endsWith(u'*'))
            return true;
    return false;
}

// Writes ask.tcl: a script without a screen that prints, waits for a key and saves it into seen.txt,
// whose path it returns.
QString writeAskScript(const Desk &desk)
{
    const QString seen = desk.file(QStringLiteral("seen.txt"));
    writeFile(desk.file(QStringLiteral("ask.tcl")),
              (QStringLiteral("PRINT \"press a key\\n\"\nb1 = GETKEY\nOUTPUT \"") + seen +
               QStringLiteral("\"\nSAVE b1, ENDLINE\nCLOSE OUTPUT\n"))
                  .toUtf8());
    return seen;
}

// The user clicks into the print window and types a note, until the window is marked changed.
bool typeANote(Desk &desk, const QString &print)
{
    return Desk::waitFor([&] {
        desk.clickIn(print);
        desk.xdo({"type", "x"});
        QThread::msleep(200);
        return desk.nameOf(print).endsWith(u'*');
    }, 30000);
}

// After a close asked of the changed print window: a question comes, titled as the window is, and Escape
// keeps the window with its mark.
void escapeKeepsTheChangedPrintWindow(Desk &desk, const QString &print)
{
    QString question;
    ASSERT_TRUE(Desk::waitFor([&] {
        for (const QString &id : desk.xdo({"search", "--all", "--onlyvisible", "--name", "^untitled\\.tcl$"}).split(u'\n', Qt::SkipEmptyParts))
            if (id != print)
                question = id;
        return !question.isEmpty();
    }, 20000)) << "the changed print window closed without a question";
    desk.keysTo(question, {"Escape"});
    ASSERT_TRUE(Desk::waitFor([&] { return desk.nameOf(question).isEmpty() || desk.frame(question).isEmpty(); }, 20000));
    QThread::msleep(300);
    EXPECT_TRUE(desk.nameOf(print).endsWith(u'*')) << "the changed print window closed";
}

} // namespace

// The diary example run from its document among other documents and a print window: the participant
// closes the handheld window and goes on typing. The documents come back with the diary's window
// holding the keyboard at once and for good (no other document takes it meanwhile); words and Returns
// typed 0.5, 1.5, 3 and 5 s after the close change no document, on the screen or on disk. Run then
// starts the questionnaire again, and so does Ctrl+R pressed at once after its window closed.
TEST(RunWindowsTest, KeysTypedAsAQuestionnaireEndsEditNoDocument)
{
    Desk desk;
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool and xprop; " << desk.whyNot().toStdString();
    const QString diary = desk.file(QStringLiteral("diary.qdf"));
    ASSERT_TRUE(QFile::copy(testpaths::sourcePath(QStringLiteral("/examples/diary.qdf")), diary));
    const QByteArray source = readFile(diary);
    writeFile(desk.file(QStringLiteral("hello.tcl")), "PRINT \"hello\\n\"\n");
    writeFile(desk.file(QStringLiteral("notes.txt")), "notes\n");
    ASSERT_TRUE(desk.start({QStringLiteral("hello.tcl"), QStringLiteral("notes.txt"), QStringLiteral("diary.qdf")}));

    // A print window among the documents, from a run of another script.
    const QString hello = desk.window(QStringLiteral("hello.tcl"));
    ASSERT_FALSE(hello.isEmpty());
    desk.keysTo(hello, {"ctrl+r"});
    ASSERT_FALSE(desk.window(QStringLiteral("untitled.tcl")).isEmpty()) << "the other script printed";

    const QString doc = desk.window(QStringLiteral("diary.qdf"));
    ASSERT_FALSE(doc.isEmpty());
    desk.keysTo(doc, {"ctrl+r"});
    QString handheld = desk.window(QStringLiteral("Device iPod"));
    ASSERT_FALSE(handheld.isEmpty()) << "the questionnaire starts";
    QThread::msleep(300);
    desk.keysTo(handheld, {"alt+F4"});
    ASSERT_TRUE(desk.gone(QStringLiteral("Device iPod")));
    QElapsedTimer sinceClose;
    sinceClose.start();

    // Every 50 ms until the last keys: once a document has the keyboard it is the diary's.
    QStringList focused;
    for (const int at : {500, 1500, 3000, 5000}) {
        while (sinceClose.elapsed() < at) {
            const QString f = desk.focus();
            if (!f.isEmpty() && (focused.isEmpty() || focused.last() != f))
                focused << f;
            QThread::msleep(50);
        }
        desk.xdo({"type", "--delay", "20", "so tired"});
        desk.xdo({"key", "Return", "BackSpace", "ctrl+v"});
    }
    const qsizetype first = focused.indexOf(doc);
    ASSERT_GE(first, 0) << "the diary's window never had the keyboard";
    QStringList focusNames;
    for (const QString &id : focused)
        focusNames << id + QStringLiteral(" ") + desk.xdo({"getwindowname", id});
    EXPECT_EQ(focused.size() - first, 1) << "the keyboard went on to another window after the diary's: "
                                         << focusNames.join(u',').toStdString();
    // The documents come back at once; the changed-mark of a title would name an edited document.
    QThread::msleep(300);
    const QStringList shown = desk.names();
    for (const char *name : {"hello.tcl", "notes.txt", "diary.qdf", "untitled.tcl"})
        EXPECT_TRUE(shown.contains(QLatin1String(name))) << name << " in " << shown.join(u',').toStdString();
    EXPECT_FALSE(endsWithStar(shown)) << shown.join(u',').toStdString();
    EXPECT_EQ(desk.focus(), doc) << "the diary's window keeps the keyboard";

    // Run works next: the questionnaire starts again.
    desk.keysTo(doc, {"ctrl+r"});
    handheld = desk.window(QStringLiteral("Device iPod"));
    ASSERT_FALSE(handheld.isEmpty()) << "Run after the keys";
    QThread::msleep(300);
    desk.keysTo(handheld, {"alt+F4"});
    ASSERT_TRUE(desk.gone(QStringLiteral("Device iPod")));
    // A hurried Ctrl+R, pressed as soon as the keyboard is back, reaches the diary, not the print window:
    // the questionnaire starts once the closed run has ended, and no compiler alert comes up. (A key
    // pressed before the window manager has given any window the keyboard reaches no program at all.)
    Desk::waitFor([&] { return desk.focus() == doc; }, 20000);
    desk.xdo({"key", "ctrl+r"});
    EXPECT_FALSE(desk.window(QStringLiteral("Device iPod")).isEmpty()) << "Ctrl+R right after the close";
    for (const QString &n : desk.names())
        EXPECT_TRUE(n == QLatin1String("Device iPod") || n.endsWith(QLatin1String(".tcl")) ||
                    n.endsWith(QLatin1String(".qdf")) || n.endsWith(QLatin1String(".txt")))
            << "an alert or another window: " << n.toStdString();
    EXPECT_EQ(readFile(diary), source) << "the questionnaire's file";
    EXPECT_FALSE(endsWithStar(desk.names()));
}

// A script without a screen that prints and waits for a key, run three times from its document; before
// the second and third runs the user minimises the print window. Each run shows the print window normal,
// in the place where it was, with the keyboard, and the script gets its key. Spaces pressed after the
// run (the participant's last presses) are not typed into the print window, which stays unchanged.
TEST(RunWindowsTest, AMinimisedPrintWindowComesBackInPlaceWithTheKeyboard)
{
    Desk desk;
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool and xprop; " << desk.whyNot().toStdString();
    const QString seen = writeAskScript(desk);
    ASSERT_TRUE(desk.start({QStringLiteral("ask.tcl")}));

    std::optional<QPoint> firstPlace;
    for (const char *key : {"a", "b", "c"}) {
        const std::string run = std::string("key ") + key;
        QFile::remove(seen);
        const QString doc = desk.window(QStringLiteral("ask.tcl"));
        ASSERT_FALSE(doc.isEmpty()) << run;
        desk.keysTo(doc, {"ctrl+r"});
        ASSERT_TRUE(desk.gone(QStringLiteral("ask.tcl"))) << run << ": the run hides its document";
        const QString print = desk.window(QStringLiteral("untitled.tcl"), 20000);
        ASSERT_FALSE(print.isEmpty()) << run << ": the print window is not on the screen";
        EXPECT_TRUE(Desk::waitFor([&] { return desk.focus() == print; }, 20000)) << run << ": the print window has no keyboard";
        // Once the window manager has placed it.
        QThread::msleep(300);
        const QPoint place = desk.place(print);
        if (!firstPlace)
            firstPlace = place;
        EXPECT_EQ(place, *firstPlace) << run << ": the print window moved";
        desk.xdo({"key", key});
        ASSERT_TRUE(Desk::waitFor([&] { return readFile(seen).contains('\n'); }, 20000)) << run;
        EXPECT_EQ(readFile(seen).trimmed().replace(',', '.').toDouble(), key[0]) << run;
        ASSERT_FALSE(desk.window(QStringLiteral("ask.tcl")).isEmpty()) << run << ": the document comes back";
        // The participant presses on after the run: the print window keeps the keyboard and its text.
        for (int i = 0; i < 3; ++i)
            desk.xdo({"key", "space"});
        QThread::msleep(300);
        EXPECT_FALSE(endsWithStar(desk.names())) << run << ": " << desk.names().join(u',').toStdString();
        EXPECT_FALSE(desk.onScreen(QStringLiteral("untitled.tcl")).isEmpty()) << run;
        desk.xdo({"windowminimize", "--sync", print});
        ASSERT_TRUE(desk.gone(QStringLiteral("untitled.tcl"))) << run << ": minimised";
    }
}

namespace {

// A script with a screen and a print window that saves the first key it gets into first.txt and the
// second into second.txt; the screen's line comes first.
QByteArray twoKeyScript(const Desk &desk, const char *screen)
{
    return (QString::fromLatin1(screen) + QStringLiteral("NEW SCREEN\nPRINT \"press a key\\n\"\nb1 = GETKEY\nOUTPUT \"") +
            desk.file(QStringLiteral("first.txt")) + QStringLiteral("\"\nSAVE b1, ENDLINE\nCLOSE OUTPUT\nb2 = GETKEY\nOUTPUT \"") +
            desk.file(QStringLiteral("second.txt")) + QStringLiteral("\"\nSAVE b2, ENDLINE\nCLOSE OUTPUT\n"))
        .toUtf8();
}

// The numbers of _MOTIF_WM_HINTS (flags, functions, decorations, ...) as xprop shows them; empty when the
// window has none.
QList<uint> motifHints(const Desk &desk, const QString &id)
{
    QList<uint> values;
    const QString shown = desk.run(QStringLiteral("xprop"), {"-id", id, "_MOTIF_WM_HINTS"});
    if (!shown.contains(u'='))
        return values;
    for (const QString &field : shown.section(u'=', 1).split(u',')) {
        bool ok = false;
        const uint v = field.trimmed().toUInt(&ok, 0);
        if (ok)
            values << v;
    }
    return values;
}

} // namespace

// A running script's screen stays on the screen whatever the participant presses, also while a print
// window of the run is in sight beside it (with it the screen was no longer the run's last window): a
// screen in a window offers the window manager no close (its Alt+F4 does nothing), and a full-screen
// screen refuses the close the window manager sends. The run goes on to get its keys through the screen,
// and the stop chord still ends a run.
TEST(RunWindowsTest, ARunningScriptsScreenNeverClosesByAltF4)
{
    struct Case {
        const char *name;
        const char *screen; // the script's screen set
        bool titled;        // a screen in a window with a title bar
    };
    const Case cases[] = {
        {"a screen in a window", "SET SCREEN 400, 300, 100, 150, \"Stimulus\"\n", true},
        {"a full-screen screen", "SET SCREEN 400, 300, 0, 0, \"Stimulus\"\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        if (!desk.ready)
            GTEST_SKIP() << "needs Xvfb, openbox, xdotool and xprop; " << desk.whyNot().toStdString();
        writeFile(desk.file(QStringLiteral("screen.tcl")), twoKeyScript(desk, c.screen));
        ASSERT_TRUE(desk.start({QStringLiteral("screen.tcl")}));
        desk.keysTo(desk.window(QStringLiteral("screen.tcl")), {"ctrl+r"});
        const QString screen = desk.window(QStringLiteral("Stimulus"));
        ASSERT_FALSE(screen.isEmpty()) << "the screen did not open";
        ASSERT_FALSE(desk.window(QStringLiteral("untitled.tcl")).isEmpty()) << "the print window is in sight";
        if (c.titled) {
            // The window manager is told: decorations and functions without the close (MWM_FUNC_CLOSE).
            const QList<uint> hints = motifHints(desk, screen);
            ASSERT_GE(hints.size(), 3) << "no window manager hints";
            EXPECT_TRUE(hints[0] & 1u) << "the functions are not given";
            EXPECT_FALSE(hints[1] & 0x20u) << "the screen offers a close";
            EXPECT_TRUE(hints[2] != 0) << "the screen has no title bar";
        }
        desk.keysTo(screen, {"alt+F4"});
        // The window manager has handled the Alt+F4 once it has made the screen active again: whatever it
        // sent the workbench comes before the key typed next.
        desk.xdo({"windowactivate", "--sync", screen});
        desk.xdo({"key", "k"});
        const QByteArray first = Desk::lineOf(desk.file(QStringLiteral("first.txt")));
        ASSERT_FALSE(first.isEmpty()) << "the run did not get its key";
        EXPECT_EQ(first.trimmed().replace(',', '.').toDouble(), 'k');
        EXPECT_FALSE(desk.onScreen(QStringLiteral("Stimulus")).isEmpty()) << "Alt+F4 closed the running script's screen";

        // The stop chord ends the run; its document comes back.
        ASSERT_FALSE(desk.stopByChord().isEmpty()) << "the chord did not stop the run";
        desk.keysTo(desk.window(QStringLiteral("Program stopped")), {"Return"});
        EXPECT_FALSE(desk.window(QStringLiteral("screen.tcl")).isEmpty());
        EXPECT_FALSE(QFile::exists(desk.file(QStringLiteral("second.txt"))));
    }
}

// A station: a program folder with autostart.qdf, which starts for each next participant. The participant
// closes the handheld window and taps and types on at once: the document that comes back takes no text,
// though the tap landed in it. Alt+F4, Ctrl+W or Ctrl+Q on the station's last document asks first, and
// Return (or Escape) keeps the station. File > New starts the next participant in the same empty document
// instead of leaving one more behind. A result table opened to be read starts no participant. After the
// first seconds the user's click gives the typing back.
TEST(RunWindowsTest, AStationKeepsItsDocumentsFromTheParticipant)
{
    Desk desk;
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool and xprop; " << desk.whyNot().toStdString();
    writeFile(desk.file(QStringLiteral("autostart.qdf")), "ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    const QString archive = desk.file(QStringLiteral("rarchive_default.txt"));
    ASSERT_TRUE(desk.start({}));
    // The participant closes the handheld window (its close ends the run as a time-out).
    const auto participantCloses = [&] {
        const QString handheld = desk.window(QStringLiteral("Device iPad"));
        if (handheld.isEmpty())
            return false;
        QThread::msleep(300);
        desk.keysTo(handheld, {"alt+F4"});
        return desk.gone(QStringLiteral("Device iPad"));
    };
    ASSERT_TRUE(participantCloses()) << "the station's questionnaire did not start at the program's start";
    QString doc = desk.window(QStringLiteral("untitled.tcl"));
    ASSERT_FALSE(doc.isEmpty()) << "the document did not come back";
    // At once: a tap into the document and a note typed on.
    desk.clickIn(doc);
    desk.xdo({"type", "--delay", "20", "early"});
    desk.xdo({"key", "Return"});

    // The participant's closing keys on the last document ask, and the default answer keeps the station.
    for (const char *keys : {"alt+F4", "ctrl+w", "ctrl+q"}) {
        SCOPED_TRACE(keys);
        desk.keysTo(doc, {keys});
        const QString question = desk.window(QStringLiteral("Kolvenrast"));
        ASSERT_FALSE(question.isEmpty()) << "no question before the station ends";
        desk.keysTo(question, {"Return"});
        ASSERT_TRUE(desk.gone(QStringLiteral("Kolvenrast")));
        ASSERT_FALSE(desk.onScreen(QStringLiteral("untitled.tcl")).isEmpty()) << "the station's document closed";
    }

    // The next participant: File > New starts the questionnaire in the same empty document.
    desk.keysTo(doc, {"ctrl+n"});
    ASSERT_TRUE(participantCloses()) << "File > New started no participant";
    ASSERT_FALSE(desk.window(QStringLiteral("untitled.tcl")).isEmpty());
    EXPECT_EQ(desk.names().filter(QStringLiteral("untitled")), QStringList{QStringLiteral("untitled.tcl")})
        << desk.names().join(u',').toStdString();
    ASSERT_TRUE(Desk::waitFor([&] { return lineCount(archive) == 2; }, 20000)) << "both runs are recorded";

    // The archive opened to be read (File > Open): no participant starts, no record is added.
    desk.keysTo(desk.window(QStringLiteral("untitled.tcl")), {"ctrl+o"});
    const QString open = desk.window(QStringLiteral("Open"));
    ASSERT_FALSE(open.isEmpty());
    QThread::msleep(300);
    desk.xdo({"windowactivate", "--sync", open});
    desk.xdo({"type", "--delay", "20", archive});
    desk.xdo({"key", "Return"});
    ASSERT_FALSE(desk.window(QStringLiteral("rarchive_default.txt")).isEmpty()) << "the archive did not open";
    // Its autostart check comes 0.1 s after its window: well within this.
    QThread::msleep(1500);
    EXPECT_TRUE(desk.onScreen(QStringLiteral("Device iPad")).isEmpty()) << "opening the archive started a participant";
    EXPECT_EQ(lineCount(archive), 2);

    // The user clicks and types: once the first seconds are over, a click gives the typing back.
    doc = desk.window(QStringLiteral("untitled.tcl"));
    ASSERT_FALSE(doc.isEmpty());
    EXPECT_TRUE(Desk::waitFor([&] {
        desk.xdo({"windowactivate", "--sync", doc});
        desk.clickIn(doc);
        desk.xdo({"type", "x"});
        QThread::msleep(200);
        return desk.nameOf(doc).endsWith(u'*');
    }, 30000)) << "a click never gave the typing back";
    const QString kept = desk.file(QStringLiteral("kept.tcl"));
    desk.keysTo(doc, {"ctrl+s"});
    const QString save = desk.window(QStringLiteral("Save"));
    ASSERT_FALSE(save.isEmpty());
    QThread::msleep(300);
    desk.xdo({"windowactivate", "--sync", save});
    desk.xdo({"type", "--delay", "20", kept});
    desk.xdo({"key", "Return"});
    ASSERT_TRUE(Desk::waitFor([&] { return QFile::exists(kept); }, 20000));
    QThread::msleep(300);
    EXPECT_FALSE(readFile(kept).contains("early")) << "the participant's note went into the document: " << readFile(kept).constData();
    EXPECT_TRUE(readFile(kept).contains('x'));
}

// The print window is a document of its own: typed into (its title marked), it asks on Close and Quit as
// any changed document, and Escape keeps it. Run with the print window in front runs the script whose run
// printed into it: the script gets its key again, and no compiler complains about the printed text.
TEST(RunWindowsTest, ThePrintWindowAsksWhenChangedAndRunsItsScript)
{
    Desk desk;
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool and xprop; " << desk.whyNot().toStdString();
    const QString seen = writeAskScript(desk);
    ASSERT_TRUE(desk.start({QStringLiteral("ask.tcl")}));
    desk.keysTo(desk.window(QStringLiteral("ask.tcl")), {"ctrl+r"});
    QString print = desk.window(QStringLiteral("untitled.tcl"));
    ASSERT_FALSE(print.isEmpty());
    ASSERT_TRUE(Desk::waitFor([&] { return desk.focus() == print; }, 20000));
    desk.xdo({"key", "a"});
    ASSERT_FALSE(Desk::lineOf(seen).isEmpty());
    ASSERT_FALSE(desk.window(QStringLiteral("ask.tcl")).isEmpty());

    // Run from the print window, twice: the script runs and gets its key each time.
    for (const char *key : {"b", "c"}) {
        SCOPED_TRACE(key);
        QFile::remove(seen);
        print = desk.window(QStringLiteral("untitled.tcl"));
        ASSERT_FALSE(print.isEmpty());
        desk.keysTo(print, {"ctrl+r"});
        ASSERT_TRUE(desk.gone(QStringLiteral("ask.tcl"))) << "the script did not run";
        print = desk.window(QStringLiteral("untitled.tcl"));
        ASSERT_TRUE(Desk::waitFor([&] { return desk.focus() == print; }, 20000));
        desk.xdo({"key", key});
        const QByteArray got = Desk::lineOf(seen);
        ASSERT_FALSE(got.isEmpty()) << "the run did not get its key";
        EXPECT_EQ(got.trimmed().replace(',', '.').toDouble(), key[0]);
        ASSERT_FALSE(desk.window(QStringLiteral("ask.tcl")).isEmpty());
        EXPECT_TRUE(desk.onScreen(QStringLiteral("TCL Compiler")).isEmpty()) << "the printed text was compiled";
    }

    // The user clicks into the print window and types: it is changed, and asks before it closes.
    print = desk.window(QStringLiteral("untitled.tcl"));
    ASSERT_TRUE(typeANote(desk, print));
    for (const char *keys : {"ctrl+w", "ctrl+q"}) {
        SCOPED_TRACE(keys);
        desk.keysTo(print, {keys});
        // The question is titled by the document's name, as the document is.
        ASSERT_NO_FATAL_FAILURE(escapeKeepsTheChangedPrintWindow(desk, print));
    }
}

// What the user typed into a print window is theirs: the next run that prints into it leaves the window
// marked changed, and it still asks before it closes. Once the script whose run printed into it is closed,
// Run in the print window says there is nothing to run and compiles none of the printed text.
TEST(RunWindowsTest, APrintWindowKeepsWhatTheUserTypedAndNeverRunsItsText)
{
    Desk desk;
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool and xprop; " << desk.whyNot().toStdString();
    const QString seen = writeAskScript(desk);
    ASSERT_TRUE(desk.start({QStringLiteral("ask.tcl")}));
    // A run that waits for its key in the print window; the key ends it.
    const auto runAnswered = [&](const QString &from, const char *key) {
        QFile::remove(seen);
        desk.keysTo(from, {"ctrl+r"});
        if (!desk.gone(QStringLiteral("ask.tcl")))
            return false;
        QString print;
        Desk::waitFor([&] {
            print = desk.focus();
            return desk.nameOf(print).startsWith(QLatin1String("untitled.tcl"));
        }, 20000);
        desk.xdo({"key", key});
        return !Desk::lineOf(seen).isEmpty() && !desk.window(QStringLiteral("ask.tcl")).isEmpty();
    };
    ASSERT_TRUE(runAnswered(desk.window(QStringLiteral("ask.tcl")), "a"));

    // The user clicks into the print window and types a note.
    QString print = desk.window(QStringLiteral("untitled.tcl"));
    ASSERT_FALSE(print.isEmpty());
    ASSERT_TRUE(typeANote(desk, print));

    // Run from the print window runs the script, which prints into it again: the note stays marked.
    ASSERT_TRUE(runAnswered(print, "b"));
    print = desk.window(QStringLiteral("untitled.tcl*"));
    ASSERT_FALSE(print.isEmpty()) << "the run's print cleared the mark of the user's note: " << desk.names().join(u',').toStdString();

    // The script's window closes; Run in the print window then tells that there is nothing to run.
    desk.keysTo(desk.window(QStringLiteral("ask.tcl")), {"ctrl+w"});
    ASSERT_TRUE(desk.gone(QStringLiteral("ask.tcl")));
    desk.keysTo(print, {"ctrl+r"});
    const QString told = desk.window(QStringLiteral("Kolvenrast"));
    ASSERT_FALSE(told.isEmpty()) << "Run in the print window told nothing: " << desk.names().join(u',').toStdString();
    EXPECT_TRUE(desk.onScreen(QStringLiteral("TCL Compiler")).isEmpty()) << "the printed text was compiled";
    desk.keysTo(told, {"Return"});
    ASSERT_TRUE(desk.gone(QStringLiteral("Kolvenrast")));
    EXPECT_TRUE(desk.onScreen(QStringLiteral("TCL Compiler")).isEmpty()) << "the printed text was compiled";

    // Closing asks about the note; Escape keeps the window.
    desk.keysTo(print, {"ctrl+w"});
    ASSERT_NO_FATAL_FAILURE(escapeKeepsTheChangedPrintWindow(desk, print));
}

// After the stop chord, and after a runtime error, the run's document comes forward with the line the run
// stopped at selected; the keys a participant still presses after answering the alert edit nothing (the
// line stays as it was) until the user clicks into the document.
TEST(RunWindowsTest, TheLineOfAStoppedRunIsShownButNotTypedInto)
{
    Desk desk;
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool and xprop; " << desk.whyNot().toStdString();
    const QString loop = desk.file(QStringLiteral("loop.tcl"));
    const QString bad = desk.file(QStringLiteral("bad.tcl"));
    writeFile(loop, (QStringLiteral("OUTPUT \"") + desk.file(QStringLiteral("in_loop.txt")) +
                     QStringLiteral("\"\nSAVE 1, ENDLINE\nCLOSE OUTPUT\n:again\nTICKS 20\nGOTO :again\n"))
                        .toUtf8());
    // A runtime error on line 2: an array that was never given a length is exported.
    writeFile(bad, "b1 = 1\nAEXPORT \"/x.txt\", 2\nEND\n");
    ASSERT_TRUE(desk.start({QStringLiteral("loop.tcl"), QStringLiteral("bad.tcl")}));

    struct Case {
        const char *document;
        std::function<QString()> alert; // ends the run; its alert's window
    };
    const Case cases[] = {
        {"loop.tcl",
         [&] {
             if (Desk::lineOf(desk.file(QStringLiteral("in_loop.txt"))).isEmpty())
                 return QString();
             return desk.stopByChord();
         }},
        {"bad.tcl",
         [&] {
             QString id;
             Desk::waitFor([&] {
                 for (const QString &n : desk.names())
                     if (n.startsWith(QLatin1String("Runtime")))
                         id = desk.onScreen(n);
                 return !id.isEmpty();
             }, 20000);
             return id;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.document);
        const QByteArray before = readFile(desk.file(QLatin1String(c.document)));
        desk.keysTo(desk.window(QLatin1String(c.document)), {"ctrl+r"});
        const QString alert = c.alert();
        ASSERT_FALSE(alert.isEmpty()) << "the run did not end with its alert";
        desk.keysTo(alert, {"Return"});
        const QString doc = desk.window(QLatin1String(c.document));
        ASSERT_FALSE(doc.isEmpty());
        ASSERT_TRUE(Desk::waitFor([&] { return desk.focus() == doc; }, 20000)) << "the document did not come forward";
        desk.xdo({"type", "--delay", "20", "zz"});
        desk.xdo({"key", "Return"});
        QThread::msleep(300);
        EXPECT_FALSE(desk.nameOf(doc).endsWith(u'*')) << "the keys replaced the line";
        // Saved now, the file would hold the edit.
        desk.xdo({"key", "ctrl+s"});
        QThread::msleep(300);
        EXPECT_EQ(readFile(desk.file(QLatin1String(c.document))), before);
    }
}

// The question whether to replace a file that another program changed names the whole path and stands
// whole: its lines wrap inside the box and no text runs into the box's right edge.
TEST(RunWindowsTest, TheChangedOnDiskQuestionShowsWhole)
{
    Desk desk;
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool and xprop; " << desk.whyNot().toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        GTEST_SKIP() << "needs ImageMagick's import";
    const QString name = QStringLiteral("a_script_with_a_rather_long_name_in_a_folder.tcl");
    const QString path = desk.file(name);
    writeFile(path, "END\n");
    ASSERT_TRUE(desk.start({name}));
    const QString doc = desk.window(name);
    desk.keysTo(doc, {"ctrl+Home"});
    desk.xdo({"type", "x"});
    ASSERT_TRUE(Desk::waitFor([&] { return desk.nameOf(doc).endsWith(u'*'); }, 20000));
    writeFile(path, "PRINT 2\nEND\n"); // another program
    desk.keysTo(doc, {"ctrl+s"});
    QString question;
    ASSERT_TRUE(Desk::waitFor([&] {
        for (const QString &id : desk.xdo({"search", "--all", "--onlyvisible", "--name", "^" + QRegularExpression::escape(name) + "$"})
                                     .split(u'\n', Qt::SkipEmptyParts))
            if (id != doc)
                question = id;
        return !question.isEmpty();
    }, 20000));
    QThread::msleep(500); // drawn
    const QRect box = desk.frame(question);
    EXPECT_LE(box.right(), 1279);
    const QString shot = desk.file(QStringLiteral("question.png"));
    desk.run(QStringLiteral("import"), {"-window", question, shot});
    const QImage image(shot);
    ASSERT_FALSE(image.isNull()) << "no picture of the question";
    // The rightmost columns of the box hold no text: dark pixels there are letters cut at the edge.
    int dark = 0;
    for (int x = image.width() - 8; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_EQ(dark, 0) << "text runs into the right edge of the question";
    desk.keysTo(question, {"Escape"});
    EXPECT_EQ(readFile(path), QByteArray("PRINT 2\nEND\n"));
}

// Many new documents in a row (File > New) are each placed whole on a 1280 × 1024 screen: none reaches
// beyond its bottom or right edge.
TEST(RunWindowsTest, NewDocumentsArePlacedOnTheScreen)
{
    Desk desk;
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool and xprop; " << desk.whyNot().toStdString();
    writeFile(desk.file(QStringLiteral("a.tcl")), "END\n");
    ASSERT_TRUE(desk.start({QStringLiteral("a.tcl")}));
    const QString first = desk.window(QStringLiteral("a.tcl"));
    for (int n = 1; n <= 24; ++n) {
        const QString name = n == 1 ? QStringLiteral("untitled.tcl") : QStringLiteral("untitled %1.tcl").arg(n);
        desk.keysTo(first, {"ctrl+n"});
        const QString id = desk.window(name);
        ASSERT_FALSE(id.isEmpty()) << name.toStdString();
        QThread::msleep(200); // placed by the window manager
        const QRect frame = desk.frame(id);
        EXPECT_TRUE(QRect(0, 0, 1280, 1024).contains(frame)) << name.toStdString() << " at " << frame.x() << "," << frame.y()
                                                             << " " << frame.width() << "x" << frame.height();
    }
}

// Ctrl+F puts the keyboard into the Find field with its text selected, also when the panel is open
// already and another of its fields holds the keyboard: the word typed next is the search text, and
// Return finds it in the document.
TEST(RunWindowsTest, CtrlFPutsTheKeysIntoTheFindField)
{
    Desk desk;
    if (!desk.ready)
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool and xprop; " << desk.whyNot().toStdString();
    const QString path = desk.file(QStringLiteral("words.tcl"));
    writeFile(path, "alpha beta gamma\n");
    ASSERT_TRUE(desk.start({QStringLiteral("words.tcl")}));
    const QString doc = desk.window(QStringLiteral("words.tcl"));
    // The word typed goes into the Find field; Return selects it in the document, where the user types
    // over it and saves.
    const auto findAndTypeOver = [&](const char *word, const char *over) {
        desk.keysTo(doc, {"ctrl+f"});
        const QString panel = desk.window(QStringLiteral("Find"));
        if (panel.isEmpty() || !Desk::waitFor([&] { return desk.focus() == panel; }, 20000))
            return false;
        QThread::msleep(200);
        desk.xdo({"type", "--delay", "50", word});
        desk.xdo({"key", "Return"});
        // Tab moves the keyboard on to the Replace field, where the next Ctrl+F finds it.
        desk.xdo({"key", "Tab"});
        QThread::msleep(200);
        desk.keysTo(doc, {over});
        return true;
    };
    ASSERT_TRUE(findAndTypeOver("beta", "B")) << "the panel did not come with the keyboard";
    ASSERT_TRUE(findAndTypeOver("gamma", "G")) << "the open panel did not take the keyboard";
    desk.keysTo(doc, {"ctrl+s"});
    EXPECT_TRUE(Desk::waitFor([&] { return readFile(path) == "alpha B G\n"; }, 20000)) << readFile(path).toStdString();
}

// ---- The same classes in the test program ----

namespace {

// Documents over a real run starter whose runs are those of the workbench: a script's run (the null
// engine) or a questionnaire's (the workbench's questionnaire hooks).
class RunWindowsFixture : public DocumentFixture {
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        qdf::reset_questionnaire_state();
        shellservices::installQuestionnaire(&questionnaire);
        qputenv("TMPDIR", folder.path().toUtf8());
    }
    void TearDown() override
    {
        // Typing held by a run of this test does not reach the next one: the user clicks.
        if (!documents.documents().isEmpty())
            QTest::mouseClick(documents.documents().constFirst()->textView()->viewport(), Qt::LeftButton);
        shellservices::installQuestionnaire(nullptr);
        qunsetenv("TMPDIR");
    }
    // A document of a new file of the folder holding the text.
    MyDocument *document(const char *name, const QByteArray &text) { return documents.openDocument(file(name, text)); }
    // Runs the document's text as the Run of its Script menu does, until the run has ended.
    void runScript(MyDocument *doc)
    {
        doc->run();
        turnUntil({}, 50);
    }

    WorkbenchQuestionnaire questionnaire;
};

// What the text view would show after typing: the words, Return, deletions and a paste.
void typeInto(QPlainTextEdit *view)
{
    QTest::keyClicks(view, QStringLiteral("so tired"));
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClick(view, Qt::Key_Tab);
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
}

} // namespace

// After a run (a script's and a questionnaire's alike) no document takes typed text, the print window
// included, and none is marked changed; each refused key beeps. Keys that change nothing still move the
// caret. A click into a document window gives the user the typing back. A compilation holds nothing.
TEST_F(RunWindowsFixture, TypingAfterARunWaitsForAClick)
{
    MyDocument *script = document("a.tcl", "PRINT 1\n");
    MyDocument *diary = document("diary.qdf", "ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    ASSERT_TRUE(script && diary);
    documents.print(QStringLiteral("earlier output\n"), true);
    MyDocument *print = documents.printDocument();
    ASSERT_NE(print, nullptr);
    const QList<MyDocument *> all{script, diary, print};
    QMap<MyDocument *, QString> texts;
    for (MyDocument *d : all)
        texts[d] = d->textView()->toPlainText();

    struct Case {
        const char *name;
        std::function<void()> run;
        bool holds;
    };
    const Case cases[] = {
        {"a script's run", [&] { runScript(script); }, true},
        {"a questionnaire closed by the participant",
         [&] {
             diary->run();
             ASSERT_TRUE(turnUntil([&] { return questionnaire.handheld() && questionnaire.handheld()->widget().isVisible(); }, 10000));
             questionnaire.handheld()->widget().close();
             ASSERT_TRUE(turnUntil([&] { return diary->isVisible(); }, 10000));
         },
         true},
        {"a compilation", [&] { script->compile(); turnUntil({}, 50); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        scope.headless.sounds.clear();
        for (MyDocument *d : all) {
            QTextCursor end(d->textView()->document());
            end.movePosition(QTextCursor::End);
            d->textView()->setTextCursor(end);
            typeInto(d->textView());
            if (!c.holds)
                continue;
            EXPECT_EQ(d->textView()->toPlainText(), texts[d]) << d->displayName().toStdString();
            EXPECT_FALSE(d->isWindowModified()) << d->displayName().toStdString();
            QTest::keyClick(d->textView(), Qt::Key_Home);
            EXPECT_EQ(d->textView()->textCursor().positionInBlock(), 0) << "Home still moves the caret";
        }
        if (!c.holds) {
            EXPECT_NE(script->textView()->toPlainText(), texts[script]) << "typing after a compilation";
            break;
        }
        EXPECT_EQ(scope.headless.sounds.count(QStringLiteral("Beep")), 3 * 12) << "a beep a refused key";
        // The user clicks into the script's window: typing is the user's again, in every document.
        QTest::mouseClick(script->textView()->viewport(), Qt::LeftButton);
        QTest::keyClicks(diary->textView(), QStringLiteral("x"));
        EXPECT_TRUE(diary->isWindowModified());
        diary->textView()->undo();
        diary->textView()->document()->setModified(false);
        texts[diary] = diary->textView()->toPlainText();
        // Held again by the next run.
        QTest::mouseClick(script->textView()->viewport(), Qt::LeftButton);
    }

    // A document the user makes with File ▸ New after a run takes typing at once: the menu is the user's.
    runScript(script);
    QAction *newItem = nullptr;
    for (QAction *menu : script->menuBar()->actions())
        if (menu->text() == QLatin1String("&File"))
            for (QAction *a : menu->menu()->actions())
                if (a->text() == QLatin1String("New"))
                    newItem = a;
    ASSERT_NE(newItem, nullptr);
    const int before = documents.documents().size();
    newItem->trigger();
    ASSERT_EQ(documents.documents().size(), before + 1);
    MyDocument *made = documents.documents().last();
    QTest::keyClicks(made->textView(), QStringLiteral("PRINT 2"));
    EXPECT_EQ(made->textView()->toPlainText(), QStringLiteral("PRINT 2"));
}

// A questionnaire closed by the participant writes its answers after its closing message; a Run or
// Compile of another document meanwhile (here a script whose compile error brings an alert) waits until
// they are written, so that no alert the user leaves standing holds them back.
TEST_F(RunWindowsFixture, TheAnswersOfAClosedRunAreWrittenBeforeAnotherRunsAlert)
{
    // The script engine compiles for real: the compiler's alert is the one that would stand.
    RunStarter realStarter{defaultScriptEngine(), documents};
    documents.setStarter(&realStarter);
    MyDocument *diary = document("diary.qdf", "ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    ASSERT_NE(diary, nullptr);
    const QString archive = folder.filePath(QStringLiteral("rarchive_default.txt"));
    MyDocument *bad = documents.openDocument(file("bad.tcl", "NO SUCH STATEMENT 1 2 3\n"));
    ASSERT_NE(bad, nullptr);

    struct Case {
        const char *name;
        std::function<void()> start;
    };
    int runs = 0;
    for (const Case &c : {Case{"Compile", [&] { bad->compile(); }}, Case{"Run", [&] { bad->run(); }}}) {
        SCOPED_TRACE(c.name);
        diary->run();
        ASSERT_TRUE(turnUntil([&] { return questionnaire.handheld() && questionnaire.handheld()->widget().isVisible(); }, 10000));
        ++runs;
        questionnaire.handheld()->widget().close();
        int recordedAtAlert = -1;
        scope.headless.onAlert = [&](const platform::HeadlessPlatform::Alert &) { recordedAtAlert = lineCount(archive); };
        bool started = false;
        QTimer::singleShot(300, [&] {
            EXPECT_TRUE(questionnaire.ending());
            c.start();
            started = true;
        });
        ASSERT_TRUE(turnUntil([&] { return started && recordedAtAlert >= 0; }, 15000)) << "no alert came";
        EXPECT_EQ(recordedAtAlert, runs) << "the closed run's answers were not written before the alert";
        scope.headless.onAlert = nullptr;
    }
}

// A handheld window that the user minimised in one run opens normal in the next.
TEST_F(RunWindowsFixture, AMinimisedHandheldWindowOpensNormalInTheNextRun)
{
    MyDocument *diary = document("diary.qdf", "ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    ASSERT_NE(diary, nullptr);
    const auto shown = [&] { return questionnaire.handheld() && questionnaire.handheld()->widget().isVisible(); };
    diary->run();
    ASSERT_TRUE(turnUntil(shown, 10000));
    QWidget &window = questionnaire.handheld()->widget();
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    window.close();
    ASSERT_TRUE(turnUntil([&] { return !questionnaire.ending() && diary->isVisible(); }, 15000));
    diary->run();
    ASSERT_TRUE(turnUntil(shown, 10000));
    EXPECT_FALSE(questionnaire.handheld()->widget().windowState() & Qt::WindowMinimized);
    questionnaire.handheld()->widget().close();
    turnUntil([&] { return !questionnaire.ending(); }, 15000);
}

// A print window that the user minimised comes back normal when a run prints into it, whether the run
// hid it with the documents or (a start-menu run) left it where it was.
TEST_F(DocumentFixture, AMinimisedPrintWindowComesBackNormalWhenARunPrints)
{
    MyDocument *script = documents.openDocument(file("a.tcl", "PRINT 1\n"));
    ASSERT_NE(script, nullptr);
    documents.print(QStringLiteral("first run\n"), true);
    MyDocument *print = documents.printDocument();
    ASSERT_NE(print, nullptr);
    for (const bool hides : {true, false}) {
        SCOPED_TRACE(hides ? "a document's run" : "a start-menu run");
        print->setWindowState(print->windowState() | Qt::WindowMinimized);
        documents.runBegins();
        if (hides)
            documents.hideDocuments();
        documents.executionBegins();
        documents.print(QStringLiteral("next run\n"), true);
        EXPECT_TRUE(print->isVisible());
        EXPECT_FALSE(print->windowState() & Qt::WindowMinimized);
        documents.runEnded(hides ? static_cast<ScriptHost *>(script) : nullptr);
    }
    QTest::mouseClick(script->textView()->viewport(), Qt::LeftButton);
}

// The print window follows a run's output: a print that may scroll (the run lets one through every
// 500 ms) shows the end of the text at once; what is printed after it within the 500 ms comes into
// view by itself once that time has passed, so a run's last lines never stay below the window.
TEST_F(DocumentFixture, ThePrintWindowScrollsToItsLastLines)
{
    const auto lines = [](int from, int n) {
        QString text;
        for (int i = from; i < from + n; ++i)
            text += QStringLiteral("line %1\n").arg(i);
        return text;
    };
    documents.print(lines(0, 1), true);
    MyDocument *print = documents.printDocument();
    ASSERT_NE(print, nullptr);
    QPlainTextEdit *view = print->textView();
    // The line at the bottom of the view is the last printed one (or the empty line behind it).
    const auto endShown = [&] {
        const QTextBlock bottom = view->cursorForPosition(QPoint(0, view->viewport()->height() - 1)).block();
        return bottom.blockNumber() >= view->document()->blockCount() - 2;
    };
    documents.print(lines(1, 300), true);
    EXPECT_TRUE(endShown()) << "a print that scrolls";
    for (int i = 0; i < 5; ++i)
        documents.print(lines(301 + 100 * i, 100), false);
    EXPECT_FALSE(endShown()) << "prints between two scrolls scroll nothing themselves";
    EXPECT_TRUE(turnUntil(endShown, 5000)) << "the last lines stayed out of view";
    // A window the user scrolled up stays there until something more is printed.
    view->verticalScrollBar()->setValue(0);
    turnUntil({}, 700);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

// File > Open of a file that is open (by its own name, through a link, or through "..") brings its
// window forward instead of opening a second one.
TEST_F(DocumentFixture, AFileOpenInAWindowOpensNoSecondOne)
{
    const QString path = file("a.tcl", "END\n");
    MyDocument *first = documents.openDocument(path);
    ASSERT_NE(first, nullptr);
    const QString link = folder.filePath(QStringLiteral("link.tcl"));
    ASSERT_TRUE(QFile::link(path, link));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    for (const QString &again : {path, link, folder.filePath(QStringLiteral("sub/../a.tcl"))}) {
        first->hide();
        EXPECT_EQ(documents.openDocument(again), first) << again.toStdString();
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(documents.documents().size(), 1);
    }
    // Another file is another document.
    EXPECT_NE(documents.openDocument(file("b.tcl", "END\n")), first);
    EXPECT_EQ(documents.documents().size(), 2);
}

// A save over a file that another program changed since the document read or last saved it asks first:
// Cancel keeps the other program's text and the document unsaved, Replace writes. A file that did not
// change since is saved without a question.
TEST_F(DocumentFixture, ASaveOverAFileChangedOnDiskAsksFirst)
{
    const QString path = file("a.tcl", "END\n");
    MyDocument *doc = documents.openDocument(path);
    ASSERT_NE(doc, nullptr);
    const auto edit = [doc](const char *text) {
        doc->textView()->selectAll();
        doc->textView()->insertPlainText(QString::fromLatin1(text));
    };
    edit("PRINT 1\nEND\n");
    EXPECT_TRUE(doc->save());
    EXPECT_TRUE(scope.headless.alerts.empty()) << "the document's own save changed the file";
    EXPECT_EQ(readFile(path), QByteArray("PRINT 1\nEND\n"));

    writeFile(path, "PRINT 2\nEND\n"); // another program
    edit("PRINT 3\nEND\n");
    scope.headless.alertAnswers.enqueue(0); // Cancel, the default
    EXPECT_FALSE(doc->save());
    ASSERT_EQ(scope.headless.alerts.size(), 1u);
    EXPECT_EQ(scope.headless.alerts[0].buttons, (QStringList{"Cancel", "Replace"}));
    EXPECT_TRUE(scope.headless.alerts[0].text.contains(path));
    EXPECT_EQ(readFile(path), QByteArray("PRINT 2\nEND\n"));
    EXPECT_TRUE(doc->isWindowModified());

    scope.headless.alertAnswers.enqueue(1); // Replace
    EXPECT_TRUE(doc->save());
    EXPECT_EQ(scope.headless.alerts.size(), 2u);
    EXPECT_EQ(readFile(path), QByteArray("PRINT 3\nEND\n"));
    EXPECT_FALSE(doc->isWindowModified());

    edit("PRINT 4\nEND\n");
    EXPECT_TRUE(doc->save());
    EXPECT_EQ(scope.headless.alerts.size(), 2u) << "asked although nothing changed the file";
    EXPECT_EQ(readFile(path), QByteArray("PRINT 4\nEND\n"));
}

// A save that fails names the system's reason, as the script writers do.
TEST_F(DocumentFixture, AFailedSaveSaysWhy)
{
    MyDocument *doc = documents.newDocument();
    doc->textView()->setPlainText(QStringLiteral("END\n"));
    file("plain.txt", "a file, no folder\n");
    const QString path = folder.filePath(QStringLiteral("plain.txt/a.tcl"));
    EXPECT_FALSE(doc->saveTo(path));
    ASSERT_EQ(scope.headless.alerts.size(), 1u);
    EXPECT_EQ(scope.headless.alerts[0].text,
              QStringLiteral("The document could not be saved: ") + path + QStringLiteral(": ") +
                  QString::fromLocal8Bit(std::strerror(ENOTDIR)));
}

// The line indicator shows every digit of large line numbers: with the caret on line 70,002 of a
// document it is wide enough for its text.
TEST_F(DocumentFixture, TheLineIndicatorFitsLargeLineNumbers)
{
    QByteArray text;
    for (int i = 0; i < 70002; ++i)
        text += "PRINT 1\n";
    MyDocument *doc = documents.openDocument(file("long.tcl", text));
    ASSERT_NE(doc, nullptr);
    doc->HighLiteLine(70002);
    auto *label = qobject_cast<QLabel *>(doc->menuBar()->cornerWidget(Qt::TopRightCorner));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(doc->lineIndicator().startsWith(QStringLiteral("Line: 7000"))) << doc->lineIndicator().toStdString();
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(doc->lineIndicator()) + 4)
        << doc->lineIndicator().toStdString();
}

// A program folder with autostart.tcl, started with a questionnaire or a SPIL program as its first
// document (as a file manager starts it): the script runs as a script and the program ends with status 0.
TEST(RunWindowsTest, AutostartScriptIsAScriptWhateverTheFirstDocument)
{
    for (const char *first : {"survey.qdf", "filter.spl"}) {
        SCOPED_TRACE(first);
        QTemporaryDir dir;
        ASSERT_TRUE(QFile::copy(testpaths::binaryPath(QStringLiteral("/bin/kolvenrast")), dir.filePath(QStringLiteral("kolvenrast"))));
        const QString ran = dir.filePath(QStringLiteral("ran.txt"));
        writeFile(dir.filePath(QStringLiteral("autostart.tcl")),
                  (QStringLiteral("OUTPUT \"") + ran + QStringLiteral("\"\nSAVE \"ran\", ENDLINE\nCLOSE OUTPUT\nEND\n")).toUtf8());
        writeFile(dir.filePath(QString::fromLatin1(first)), "* nothing\n");
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), dir.path());
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        program.start(dir.filePath(QStringLiteral("kolvenrast")), {dir.filePath(QString::fromLatin1(first))});
        ASSERT_TRUE(program.waitForStarted(10000));
        if (!program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished(5000);
            FAIL() << "the program did not end";
        }
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(readFile(ran).startsWith("ran\r\n")) << readFile(ran).constData();
    }
}

namespace {

// A script engine whose compilation or run fails as the text says: "compile error" fails to compile at
// line 1, "runtime error" stops at line 1 as a runtime error or the stop chord does; anything else runs.
class FailingEngine : public ScriptEngine {
public:
    int32_t compile(const QString &source, TCL_EXECUTE *) override
    {
        ranText = source;
        if (!source.contains(QLatin1String("compile error")))
            return 0;
        error_line = 1;
        return 1;
    }
    int32_t execute(TCL_EXECUTE *) override { return ranText.contains(QLatin1String("runtime error")) ? 1 : 0; }

private:
    QString ranText;
};

class ErrorLineFixture : public DocumentFixture {
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        documents.setStarter(&failing);
    }
    void TearDown() override
    {
        if (!documents.documents().isEmpty())
            QTest::mouseClick(documents.documents().constFirst()->textView()->viewport(), Qt::LeftButton);
    }
    // Whether typing reaches the document: a letter typed at its end stays there.
    static bool takesTyping(MyDocument *doc)
    {
        QTextCursor end(doc->textView()->document());
        end.movePosition(QTextCursor::End);
        doc->textView()->setTextCursor(end);
        const QString before = doc->textView()->toPlainText();
        QTest::keyClicks(doc->textView(), QStringLiteral("z"));
        const bool typed = doc->textView()->toPlainText() != before;
        if (typed)
            doc->textView()->undo();
        return typed;
    }
    static void runByMenu(MyDocument *doc)
    {
        doc->run();
        turnUntil({}, 50);
    }

    FailingEngine failingEngine;
    RunStarter failing{failingEngine, documents};
};

} // namespace

// The line of a run's error is shown selected, but the keys that follow the alert may still be a
// participant's: after a runtime error or the stop chord typing waits for a click in every document. A
// compile error's line is the user's to mend at once: that document alone takes typing, the others wait
// for the click that the run before asked for.
TEST_F(ErrorLineFixture, AnErrorLineTakesTypingOnlyAfterItsOwnCompileError)
{
    MyDocument *stops = documents.openDocument(file("stops.tcl", "PRINT 1 // runtime error\n"));
    MyDocument *fine = documents.openDocument(file("fine.tcl", "PRINT 2\n"));
    MyDocument *broken = documents.openDocument(file("broken.tcl", "PRINT 3 // compile error\n"));
    ASSERT_TRUE(stops && fine && broken);

    struct Case {
        const char *name;
        MyDocument *run;   // its Run, right after a clean run of fine.tcl
        MyDocument *typed; // the document that takes typing afterwards; none for every one held
    };
    const Case cases[] = {
        {"a runtime error", stops, nullptr},
        {"a compile error", broken, broken},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runByMenu(fine);
        runByMenu(c.run);
        EXPECT_TRUE(c.run->textView()->textCursor().hasSelection()) << "the error's line is not selected";
        for (MyDocument *d : {stops, fine, broken})
            EXPECT_EQ(takesTyping(d), d == c.typed) << d->displayName().toStdString();
        QTest::mouseClick(fine->textView()->viewport(), Qt::LeftButton);
        EXPECT_TRUE(takesTyping(stops)) << "a click gives the typing back";
    }
}

// File > Save As onto the file of another open window: one file is never in two windows. An unchanged
// window of the file closes first; for a changed one the question says that its file and its unsaved
// changes will be replaced: Cancel cancels the save (the file and both windows stay as they were) and
// Replace closes it for the save. No question offers to save that window into the file about to be
// overwritten.
TEST_F(DocumentFixture, SaveAsOntoAnotherWindowsFileLeavesOneWindowForIt)
{
    struct Case {
        const char *name;
        bool otherChanged;
        int answer;   // to the question: 0 Replace, 1 Cancel; -1 none asked
        bool saved;
    };
    const Case cases[] = {
        {"an unchanged window", false, -1, true},
        {"a changed window, Cancel", true, 1, false},
        {"a changed window, Replace", true, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scope.headless.alerts.clear();
        const QString path = file("a.tcl", "END\n");
        MyDocument *other = documents.openDocument(path);
        ASSERT_NE(other, nullptr);
        if (c.otherChanged)
            other->textView()->insertPlainText(QStringLiteral("PRINT 1\n"));
        MyDocument *doc = documents.newDocument();
        doc->textView()->setPlainText(QStringLiteral("PRINT 2\n"));
        QPointer<MyDocument> otherAlive(other);
        if (c.answer >= 0)
            scope.headless.alertAnswers.enqueue(c.answer);
        QAction *saveAs = nullptr;
        for (QAction *menu : doc->menuBar()->actions())
            if (menu->menu())
                for (QAction *a : menu->menu()->actions())
                    if (a->text() == QStringLiteral("Save As…"))
                        saveAs = a;
        ASSERT_NE(saveAs, nullptr);
        // Answers the save panel, and its question whether to replace the file, as soon as they are up.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget *t : QApplication::topLevelWidgets()) {
                if (auto *box = qobject_cast<QMessageBox *>(t); box && box->isVisible()) {
                    if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                        yes->click();
                    return;
                }
                if (auto *dialog = qobject_cast<QFileDialog *>(t); dialog && dialog->isVisible()) {
                    dialog->selectFile(path);
                    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                    return;
                }
            }
        });
        answer.start(20);
        saveAs->trigger();
        answer.stop();
        turnUntil({}, 50);
        ASSERT_EQ(scope.headless.alerts.size(), c.answer >= 0 ? 1u : 0u);
        if (c.answer >= 0) {
            const auto &asked = scope.headless.alerts[0];
            EXPECT_EQ(asked.buttons, (QStringList{QStringLiteral("Replace"), QStringLiteral("Cancel")}));
            EXPECT_EQ(asked.text, QStringLiteral("The file %1 is open in the window a.tcl, which has unsaved changes. If "
                                                 "you save here, that window's file and its unsaved changes will be "
                                                 "replaced.").arg(path));
        }
        EXPECT_EQ(readFile(path), c.saved ? QByteArray("PRINT 2\n") : QByteArray("END\n"));
        if (c.saved) {
            EXPECT_TRUE(!otherAlive || !otherAlive->isVisible()) << "the other window of the file stays";
            EXPECT_EQ(documents.documentOfFile(path), doc);
        } else {
            ASSERT_TRUE(otherAlive);
            EXPECT_TRUE(otherAlive->isVisible());
            EXPECT_TRUE(otherAlive->isWindowModified());
            EXPECT_EQ(documents.documentOfFile(path), otherAlive.data());
            EXPECT_FALSE(doc->fileUrl().isLocalFile());
        }
        for (MyDocument *d : documents.documents())
            d->closeConfirmed();
        turnUntil({}, 50);
    }
}

// At a station (autostart.qdf in the program folder) a document the user opens starts the next
// participant only when it is a script, SPIL program or questionnaire; a result table or a note opened to
// be read starts none.
TEST_F(RunWindowsFixture, AtAStationOnlyScriptsAndQuestionnairesStartAParticipant)
{
    file("autostart.qdf", "ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n");
    struct Case {
        const char *name;
        bool starts;
    };
    const Case cases[] = {
        {"output_P01.txt", false}, {"notes.TXT", false}, {"table.csv", false},
        {"next.tcl", true},        {"filter.spl", true}, {"survey.QDF", true},
    };
    const auto shown = [&] { return questionnaire.handheld() && questionnaire.handheld()->widget().isVisible(); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MyDocument *doc = document(c.name, "* nothing\n");
        ASSERT_NE(doc, nullptr);
        // The check comes 0.1 s after the window: a second is plenty.
        EXPECT_EQ(turnUntil(shown, c.starts ? 10000 : 1000), c.starts);
        if (shown()) {
            questionnaire.handheld()->widget().close();
            ASSERT_TRUE(turnUntil([&] { return !questionnaire.ending() && doc->isVisible(); }, 15000));
        }
    }
}

// A questionnaire that does not compile: run from its own window, the alert gives the line (the window
// shows which file); a station's autostart.qdf, which no window shows, is named in the alert as well.
TEST_F(RunWindowsFixture, AStationsQuestionnaireThatDoesNotCompileIsNamedInItsAlert)
{
    const QByteArray broken = "ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nXYZ 1\nEND\n";
    const auto compileAlerts = [&] {
        QStringList texts;
        for (const auto &a : scope.headless.alerts)
            if (a.title == QLatin1String("Compile Error!"))
                texts << a.text;
        return texts;
    };
    MyDocument *own = document("diary.qdf", broken);
    ASSERT_NE(own, nullptr);
    runScript(own);
    ASSERT_TRUE(turnUntil([&] { return !compileAlerts().isEmpty(); }, 10000));
    EXPECT_EQ(compileAlerts(), QStringList{QStringLiteral("Error: Unknown error, Line: 2")});

    scope.headless.alerts.clear();
    const QString station = file("autostart.qdf", broken);
    // The station's check when the next document opens.
    ASSERT_NE(document("next.tcl", "* nothing\n"), nullptr);
    ASSERT_TRUE(turnUntil([&] { return !compileAlerts().isEmpty(); }, 10000)) << "the station's questionnaire was not checked";
    EXPECT_EQ(compileAlerts(), QStringList{QStringLiteral("Error: Unknown error, Line: 2 in ") + station});
    EXPECT_FALSE(questionnaire.handheld() && questionnaire.handheld()->widget().isVisible());
}
