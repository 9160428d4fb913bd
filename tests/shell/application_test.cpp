// The real program, started from a program folder of its own.
#include "printed_pdf.h"
#include "shell_test_support.h"

#include "RecorderSimulator.h"
#include "engine/plist.h"
#include "shell/preferences.h"
#include "tests/support/DeviceNode.h"
#include "tests/support/PictureWriting.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XServer.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <sys/stat.h>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

// A program folder holding a copy of the executable: the program finds its files beside itself.
class ProgramFolder {
public:
    ProgramFolder()
    {
        const QString built = testpaths::binaryPath(QStringLiteral("/bin/kolvenrast"));
        ok = QFile::copy(built, exe());
    }
    QString exe() const { return dir.filePath(QStringLiteral("kolvenrast")); }
    QString file(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    bool ok = false;
};

// Runs the program until it ends by itself; -1 when it had to be stopped.
int runProgram(const ProgramFolder &folder, int timeoutMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QDir::tempPath());
    p.start(folder.exe(), {});
    if (!p.waitForStarted(10000))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

} // namespace

TEST(ApplicationTest, AutostartScriptRunsAndTheProgramEndsWithStatusZero)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    // The autostart script chains to a second one that waits two seconds: the program can only have
    // taken that long when the chain was followed.
    writeFile(folder.file(QStringLiteral("autostart.tcl")),
              (QStringLiteral("PRINT \"first\\n\"\r\nCHAIN \"") + folder.file(QStringLiteral("second.tcl")) +
               QStringLiteral("\", 0\r\n"))
                  .toUtf8());
    writeFile(folder.file(QStringLiteral("second.tcl")), "PRINT \"second\\n\"\nPAUSE 2\n");
    // A questionnaire beside it must not start: the script wins.
    writeFile(folder.file(QStringLiteral("autostart.qdf")), "garbage\n");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(runProgram(folder, 60000), 0);
    EXPECT_GE(clock.elapsed(), 2000);
    // Start-up wrote the first-run preferences into the program folder, not into the working folder.
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("Kolvenrast.plist"))));
    EXPECT_FALSE(QFile::exists(QDir::temp().filePath(QStringLiteral("Kolvenrast.plist.bad"))));
}

namespace {

// An X server of the test's own, so that no other test's windows take the keyboard or the pointer while
// this one types and clicks. Empty name when Xvfb or xdotool is missing.
class PrivateDisplay : public XServer {
public:
    PrivateDisplay() : XServer(QStringLiteral("1280x1024x24"), {QStringLiteral("xdotool")}) {}
};

// The workbench on the private display, with one document open; stopped when the test ends.
class Workbench {
public:
    // `adjust` changes the program's environment (its locale, say) before it starts.
    Workbench(const ProgramFolder &folder, const QString &display, const QString &document,
              const std::function<void(QProcessEnvironment &)> &adjust = {})
        : Workbench(folder, display, QStringList{document}, adjust)
    {
    }
    Workbench(const ProgramFolder &folder, const QString &display, const QStringList &documents,
              const std::function<void(QProcessEnvironment &)> &adjust = {})
        : display(display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the test program itself runs offscreen
        env.insert(QStringLiteral("DISPLAY"), display);
        if (adjust)
            adjust(env);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(QDir::tempPath());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A workbench that cannot reach the display aborts ("could not connect to display"), which was seen
        // on a loaded machine with a display that answered a moment before: it is started again a moment
        // later. It has reached the display once it has a window there (a loaded machine may take many
        // seconds to get that far).
        for (int attempt = 0; attempt < 5; ++attempt) {
            program.start(folder.exe(), documents);
            program.waitForStarted(10000);
            bool aborted = false;
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 30000) {
                if (program.waitForFinished(200)) {
                    aborted = program.exitStatus() == QProcess::CrashExit;
                    break;
                }
                if (!xdo({"search", "--class", "kolvenrast"}).isEmpty())
                    break;
            }
            if (!aborted)
                break;
            QThread::msleep(1000);
        }
    }
    ~Workbench()
    {
        program.kill();
        program.waitForFinished(10000);
    }

    // A program of the X tools on the private display: its output, trimmed; empty when it failed.
    QString onDisplay(const QString &tool, const QStringList &args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
        p.start(tool, args);
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return QString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    QString xdo(const QStringList &args) const { return onDisplay(QStringLiteral("xdotool"), args); }
    // The names of the workbench's windows on the screen, the topmost first: in the window manager's
    // stacking order when one runs (_NET_CLIENT_LIST_STACKING, bottom to top), else in the X server's
    // (the root window's children, which xwininfo lists top to bottom).
    QStringList stacking() const
    {
        QStringList ids; // decimal, as xdotool names windows
        const QString managed = onDisplay(QStringLiteral("xprop"), {"-root", "_NET_CLIENT_LIST_STACKING"});
        const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
        if (managed.contains(QLatin1String("window id #"))) {
            for (const QRegularExpressionMatch &m : hex.globalMatch(managed.section(u'#', 1)))
                ids.prepend(QString::number(m.captured().toULongLong(nullptr, 16)));
        } else {
            for (const QString &line : onDisplay(QStringLiteral("xwininfo"), {"-root", "-children"}).split(u'\n')) {
                const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^\\s+(0x[0-9a-fA-F]+) ")).match(line);
                if (m.hasMatch())
                    ids << QString::number(m.captured(1).toULongLong(nullptr, 16));
            }
        }
        const QStringList visible =
            xdo({"search", "--onlyvisible", "--class", "kolvenrast"}).split(u'\n', Qt::SkipEmptyParts);
        QStringList names;
        for (const QString &id : ids)
            if (visible.contains(id))
                names << xdo({"getwindowname", id});
        return names;
    }
    struct Window {
        QString id;
        QString name;
        QRect frame;
    };
    QList<Window> visibleWindows() const
    {
        // One xdotool for all of them while the windows stay as they are: their names, then their geometry
        // (each block beginning with WINDOW=), in the order of the search.
        const QStringList lines = xdo({"search", "--onlyvisible", "--class", "kolvenrast", "getwindowname", "%@",
                                       "getwindowgeometry", "--shell", "%@"})
                                      .split(u'\n');
        const qsizetype firstBlock = lines.indexOf(QRegularExpression(QStringLiteral("^WINDOW=\\d+$")));
        if (firstBlock >= 0 && (lines.size() - firstBlock) % 6 == 0 && (lines.size() - firstBlock) / 6 == firstBlock) {
            QList<Window> list;
            for (qsizetype i = 0; i < firstBlock; ++i) {
                int values[5] = {};
                for (int k = 0; k < 5; ++k)
                    values[k] = lines[firstBlock + 6 * i + k].section(u'=', 1).toInt();
                list << Window{lines[firstBlock + 6 * i].section(u'=', 1), lines[i],
                               QRect(values[1], values[2], values[3], values[4])};
            }
            return list;
        }
        // A window that went meanwhile fails the chain: each is asked on its own.
        QList<Window> list;
        for (const QString &id : xdo({"search", "--onlyvisible", "--class", "kolvenrast"}).split(u'\n', Qt::SkipEmptyParts)) {
            Window w{id, xdo({"getwindowname", id}), {}};
            int x = 0, y = 0, width = 0, height = 0;
            for (const QString &line : xdo({"getwindowgeometry", "--shell", id}).split(u'\n')) {
                const QString value = line.section(u'=', 1);
                if (line.startsWith(QLatin1String("X=")))
                    x = value.toInt();
                else if (line.startsWith(QLatin1String("Y=")))
                    y = value.toInt();
                else if (line.startsWith(QLatin1String("WIDTH=")))
                    width = value.toInt();
                else if (line.startsWith(QLatin1String("HEIGHT=")))
                    height = value.toInt();
            }
            w.frame = QRect(x, y, width, height);
            list << w;
        }
        return list;
    }
    // Waits up to 20 s (or as long as asked) for a visible window that the predicate accepts.
    std::optional<Window> waitForWindow(const std::function<bool(const Window &)> &accept, int waitMs = 20000) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < waitMs) {
            for (const Window &w : visibleWindows())
                if (accept(w))
                    return w;
            QThread::msleep(100);
        }
        return std::nullopt;
    }
    std::optional<Window> waitForWindowNamed(const QString &name) const
    {
        return waitForWindow([name](const Window &w) { return w.name == name; });
    }
    // Runs the script of the document window named name as the user does (Script > Run by its key, the
    // window given the keyboard first): the document's window, once it came.
    std::optional<Window> run(const QString &name) const
    {
        const auto doc = waitForWindowNamed(name);
        if (doc) {
            xdo({"windowfocus", "--sync", doc->id});
            xdo({"key", "ctrl+r"});
        }
        return doc;
    }
    // Moves the pointer to (x, y) and waits until it is there. A move to where the pointer already is
    // never reports its end (xdotool would wait out its time): then nothing is moved.
    void pointTo(int x, int y) const
    {
        const QString at = xdo({"getmouselocation", "--shell"});
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("X=(-?\\d+)\\s+Y=(-?\\d+)")).match(at);
        if (m.hasMatch() && m.captured(1).toInt() == x && m.captured(2).toInt() == y)
            return;
        xdo({"mousemove", "--sync", QString::number(x), QString::number(y)});
    }
    // The top-level window under the pointer after moving it to (x, y).
    QString windowUnderPointer(int x, int y) const
    {
        pointTo(x, y);
        const QString shell = xdo({"getmouselocation", "--shell"});
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("WINDOW=(\\d+)")).match(shell);
        return m.hasMatch() ? m.captured(1) : QString();
    }

private:
    QString display;
    QProcess program;
};

// Waits up to 20 s for a file to hold a whole line.
QByteArray waitForLine(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        const QByteArray bytes = readFile(path);
        if (bytes.contains('\n'))
            return bytes;
        QThread::msleep(100);
    }
    return QByteArray();
}

// The numbers of a line the script saved ("13,0000 0,0000").
QList<double> numbersOf(const QByteArray &line)
{
    QList<double> values;
    for (const QString &field : QString::fromLatin1(line).trimmed().split(u' ', Qt::SkipEmptyParts))
        values << QString(field).replace(u',', u'.').toDouble();
    return values;
}

// How a test starts a run from a menu of the document window.
struct MenuStart {
    const char *name;
    const char *menuKey; // opens the menu with its first item chosen: Script's Run, or the start entry
    bool click;          // a click on that item, else Return
    bool typeFirst;      // keys typed into the editor before the run
};

// Starts react.tcl as the case says; the script records the first response from the start of the run and
// the test expects none: TKEY and TTIME 0.
void expectNoFirstResponse(const MenuStart &c)
{
    PrivateDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const QString seen = folder.file(QStringLiteral("seen.txt"));
    const QString script = folder.file(QStringLiteral("react.tcl"));
    // The last line is a comment, so what the user types at the end of the text changes nothing.
    writeFile(script, (QStringLiteral("RRTIME\nTICKS -1500\nOUTPUT \"") + seen +
                       QStringLiteral("\"\nSAVE TKEY, \" \", TTIME, ENDLINE\nCLOSE OUTPUT\n// typed: "))
                          .toUtf8());
    // The start menu offers the same script; its run has no document.
    writeFile(folder.file(QStringLiteral("startmenu.txt")), "React@react.tcl\n");

    const char *name = c.name;
    Workbench workbench(folder, display.name, script);
    const auto doc = workbench.waitForWindowNamed(QStringLiteral("react.tcl"));
    ASSERT_TRUE(doc) << name;
    workbench.xdo({"windowfocus", "--sync", doc->id});
    if (c.typeFirst) {
        workbench.xdo({"key", "ctrl+End"});
        workbench.xdo({"type", "zz"});
    }
    workbench.xdo({"key", c.menuKey});
    const auto menu = workbench.waitForWindow([&](const Workbench::Window &w) {
        return w.id != doc->id && w.frame.width() < 400 && w.frame.height() < 200;
    });
    ASSERT_TRUE(menu) << name;
    if (c.click) {
        workbench.pointTo(menu->frame.x() + 30, menu->frame.y() + 12);
        workbench.xdo({"click", "1"});
    } else {
        workbench.xdo({"key", "Return"});
    }
    const QList<double> values = numbersOf(waitForLine(seen));
    ASSERT_EQ(values.size(), 2) << name;
    EXPECT_EQ(values[0], 0) << name << ": TKEY";
    EXPECT_EQ(values[1], 0) << name << ": TTIME";
}

} // namespace

// The click or Return that chooses Run in the Script menu, and what was typed into the editor before,
// never reach the script: a first response recorded from the start of the run is empty.
TEST(ApplicationTest, InputFromBeforeTheRunNeverReachesTheScript)
{
    for (const MenuStart &c : {MenuStart{"Return on Run", "alt+c", false, false},
                               MenuStart{"typing, then a click on Run", "alt+c", true, true}}) {
        expectNoFirstResponse(c);
        if (HasFatalFailure() || IsSkipped())
            return;
    }
}

// The same for a run from the start menu, which has no document.
TEST(ApplicationTest, TheReturnOnAStartMenuEntryNeverReachesTheScript)
{
    expectNoFirstResponse({"Return on a start-menu entry", "alt+s", false, false});
}

// Recorder ▸ Port ▸ TCP asks for the address only with Alt held, and Alt pressed while the Port submenu
// is already open keeps it open, so the entry can be chosen with Alt pressed there. Cancel (Escape) in the
// address dialog changes nothing: the port chosen before stays port 1 in the preferences.
TEST(ApplicationTest, TheTcpEntryTakesAltPressedInTheOpenPortMenu)
{
    PrivateDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const QString script = folder.file(QStringLiteral("a.tcl"));
    writeFile(script, "END\n");
    // A serial port chosen before (absent from this machine, so the menu has only the TCP entry).
    const QString prefsFile = folder.file(prefs::FILE_NAME);
    QStringList stored = prefs::firstRunEntries();
    stored[2] = QStringLiteral("/dev/ttyUSB7");
    stored[6] = QStringLiteral("10.0.0.1:4001");
    writeFile(prefsFile, plist::writeStringArray(stored));
    const auto storedPort = [&] { return plist::readStringArray(readFile(prefsFile)).value_or(QStringList()).value(2); };
    Workbench workbench(folder, display.name, script);
    const auto doc = workbench.waitForWindowNamed(QStringLiteral("a.tcl"));
    ASSERT_TRUE(doc);
    using Window = Workbench::Window;
    // Recorder opened from the keyboard, then Port: the submenu is the popup right of the menu.
    const auto openPortMenu = [&]() -> std::optional<Window> {
        workbench.xdo({"windowfocus", "--sync", doc->id});
        workbench.xdo({"key", "alt+r"});
        const auto recorder = workbench.waitForWindow([&](const Window &w) {
            return w.id != doc->id && w.frame.width() < 500 && w.frame.height() < 400;
        });
        if (!recorder)
            return std::nullopt;
        workbench.xdo({"key", "Right"});
        return workbench.waitForWindow([&](const Window &w) {
            return w.id != doc->id && w.id != recorder->id && w.frame.left() > recorder->frame.left() &&
                   w.frame.width() < 600 && w.frame.height() < 400;
        });
    };
    const auto shown = [&](const QString &id) {
        for (const Window &w : workbench.visibleWindows())
            if (w.id == id)
                return true;
        return false;
    };
    const auto asked = [&](int waitMs) {
        return workbench.waitForWindow([](const Window &w) { return w.name == QLatin1String("Enter TCP URL"); }, waitMs)
            .has_value();
    };
    // The TCP entry is the last one: a click near the bottom of the submenu.
    const auto chooseTcp = [&](const Window &port) {
        workbench.pointTo(port.frame.center().x(), port.frame.bottom() - 10);
        workbench.xdo({"click", "1"});
    };

    // The entry chosen with Alt held, and the dialog cancelled.
    auto port = openPortMenu();
    ASSERT_TRUE(port);
    workbench.xdo({"keydown", "Alt_L"});
    QThread::msleep(300);
    chooseTcp(*port);
    workbench.xdo({"keyup", "Alt_L"});
    const auto dialog =
        workbench.waitForWindow([](const Window &w) { return w.name == QLatin1String("Enter TCP URL"); }, 10000);
    ASSERT_TRUE(dialog);
    QThread::msleep(300);
    workbench.xdo({"windowfocus", "--sync", dialog->id});
    workbench.xdo({"key", "Escape"});
    QElapsedTimer gone;
    gone.start();
    while (gone.elapsed() < 20000 && shown(dialog->id))
        QThread::msleep(100);
    ASSERT_FALSE(shown(dialog->id)) << "Escape left the dialog standing";
    QThread::msleep(300);
    EXPECT_EQ(storedPort(), QStringLiteral("/dev/ttyUSB7")) << "Cancel changed port 1";

    // Without Alt the entry makes the stored address port 1 and asks nothing.
    port = openPortMenu();
    ASSERT_TRUE(port);
    chooseTcp(*port);
    EXPECT_FALSE(asked(1500));
    QElapsedTimer chosen;
    chosen.start();
    while (chosen.elapsed() < 20000 && storedPort() != QLatin1String("/dev/cu.@10.0.0.1:4001"))
        QThread::msleep(100);
    EXPECT_EQ(storedPort(), QStringLiteral("/dev/cu.@10.0.0.1:4001"));

    // Alt pressed in the open submenu: it stays open, and the entry chosen with Alt held asks.
    port = openPortMenu();
    ASSERT_TRUE(port);
    workbench.xdo({"keydown", "Alt_L"});
    QThread::msleep(500);
    EXPECT_TRUE(shown(port->id)) << "the Port submenu closed at the Alt press";
    chooseTcp(*port);
    workbench.xdo({"keyup", "Alt_L"});
    ASSERT_TRUE(asked(10000));
    workbench.xdo({"key", "ctrl+a"});
    workbench.xdo({"type", "127.0.0.1:4001"});
    workbench.xdo({"key", "Return"});
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && !readFile(folder.file(QStringLiteral("Kolvenrast.plist"))).contains("127.0.0.1:4001"))
        QThread::msleep(100);
    EXPECT_TRUE(readFile(folder.file(QStringLiteral("Kolvenrast.plist"))).contains("127.0.0.1:4001"));
}

// PRINT under an open script screen, frameless or in a window: the first PRINT opens the print window
// behind the screen and leaves it the keyboard, the subject's key reaches the script, and the screen stays
// in front of the print window while later PRINTs fill it.
TEST(ApplicationTest, PrintWindowOpensBehindTheScriptScreen)
{
    struct Case {
        const char *name;
        const char *screen;
    } cases[] = {
        {"frameless screen", "SET SCREEN 400, 300\n"},
        {"windowed screen", "SET SCREEN 400, 300, 100, 150, \"Stimulus\"\n"},
    };
    for (const Case &c : cases) {
        PrivateDisplay display;
        if (display.name.isEmpty())
            GTEST_SKIP() << "needs Xvfb and xdotool";
        ProgramFolder folder;
        ASSERT_TRUE(folder.ok);
        const QString seen = folder.file(QStringLiteral("seen.txt"));
        const QString later = folder.file(QStringLiteral("later.txt"));
        const QString script = folder.file(QStringLiteral("screen.tcl"));
        writeFile(script, (QString::fromUtf8(c.screen) + QStringLiteral("NEW SCREEN\nPRINT \"hello\\n\"\nb1 = GETKEY\n") +
                           QStringLiteral("FOR b3 1 60 1\nPRINT \"line \", b3, \"\\n\"\nNEXT\nOUTPUT \"") + seen +
                           QStringLiteral("\"\nSAVE b1, ENDLINE\nCLOSE OUTPUT\nb2 = GETKEY\nOUTPUT \"") + later +
                           QStringLiteral("\"\nSAVE b2, ENDLINE\nCLOSE OUTPUT\n"))
                              .toUtf8());
        Workbench workbench(folder, display.name, script);
        const auto doc = workbench.waitForWindowNamed(QStringLiteral("screen.tcl"));
        ASSERT_TRUE(doc) << c.name;
        workbench.xdo({"windowfocus", "--sync", doc->id});
        workbench.xdo({"key", "ctrl+r"});
        const auto print = workbench.waitForWindowNamed(QStringLiteral("untitled.tcl"));
        ASSERT_TRUE(print) << c.name;
        const auto screen = workbench.waitForWindow([&](const Workbench::Window &w) {
            return w.id != print->id && w.id != doc->id && w.frame.size() == QSize(400, 300);
        });
        ASSERT_TRUE(screen) << c.name;
        ASSERT_TRUE(print->frame.intersects(screen->frame)) << c.name << ": the test needs the windows to overlap";
        // A point of the screen that the print window covers, when it is in front.
        const QRect both = print->frame.intersected(screen->frame);
        const QPoint covered = both.center();
        QThread::msleep(300); // let the stacking settle
        EXPECT_EQ(workbench.windowUnderPointer(covered.x(), covered.y()), screen->id) << c.name << ": the screen stays in front";
        EXPECT_NE(workbench.xdo({"getwindowfocus"}), print->id) << c.name << ": the print window takes no keyboard";
        workbench.xdo({"key", "k"});
        const QList<double> values = numbersOf(waitForLine(seen));
        ASSERT_EQ(values.size(), 1) << c.name;
        EXPECT_EQ(values[0], 'k') << c.name;

        // Sixty more lines printed: the screen is still in front and still has the keyboard. (The pointer
        // leaves the point first: a move to where it already is never ends.)
        QThread::msleep(300);
        workbench.pointTo(0, 0);
        EXPECT_EQ(workbench.windowUnderPointer(covered.x(), covered.y()), screen->id)
            << c.name << ": later PRINTs leave the screen in front";
        workbench.xdo({"key", "m"});
        const QList<double> after = numbersOf(waitForLine(later));
        ASSERT_EQ(after.size(), 1) << c.name;
        EXPECT_EQ(after[0], 'm') << c.name;
    }
}

// A script's picture window outlives the run, and its File menu saves the picture as JPEG under the
// window's title: the file dialog proposes "Pic.jpg", the test gives it a folder.
// A script whose stream link waits for a stream that is not there stops, as in every other long wait,
// when the stop chord (Shift, Option and Command) is held: the run ends with its alert and goes no further.
TEST(ApplicationTest, TheStopChordEndsTheWaitForAStream)
{
    PrivateDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const QString log = folder.file(QStringLiteral("lsl.log"));
    const QString after = folder.file(QStringLiteral("after.txt"));
    const QString script = folder.file(QStringLiteral("stream.tcl"));
    writeFile(script, (QStringLiteral("LSL 2, 0, \"EEG\"\nOUTPUT \"") + after + QStringLiteral("\"\nSAVE \"after\"\nEND\n")).toUtf8());
    Workbench workbench(folder, display.name, script, [&](QProcessEnvironment &env) {
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), testpaths::binaryPath(QStringLiteral("/lsl_standin")));
        env.insert(QStringLiteral("LSL_STANDIN_LOG"), log);
        env.insert(QStringLiteral("LSL_STANDIN_DELAY_MS"), QStringLiteral("600000"));
    });
    const auto doc = workbench.run(QStringLiteral("stream.tcl"));
    ASSERT_TRUE(doc);
    const auto rounds = [&] { return readFile(log).count("resolve "); };
    QElapsedTimer clock;
    clock.start();
    while (rounds() < 3 && clock.elapsed() < 20000)
        QThread::msleep(100);
    ASSERT_GE(rounds(), 3) << "the script waits for the stream";
    workbench.xdo({"keydown", "shift+alt+ctrl"});
    const auto stopped = workbench.waitForWindowNamed(QStringLiteral("Program stopped"));
    workbench.xdo({"keyup", "shift+alt+ctrl"});
    ASSERT_TRUE(stopped);
    const qsizetype asked = rounds();
    QThread::msleep(500);
    EXPECT_EQ(rounds(), asked) << "the wait has ended";
    EXPECT_FALSE(QFile::exists(after));
}

// Return held down on a script's alert answers that alert alone: the display repeats the key many times
// after its first half second or so, and the next MESSAGE waits for a key of its own.
TEST(ApplicationTest, AHeldReturnAnswersOneAlert)
{
    PrivateDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const QString done = folder.file(QStringLiteral("done.txt"));
    const QString script = folder.file(QStringLiteral("alerts.tcl"));
    writeFile(script, (QStringLiteral("MESSAGE \"first\"\nMESSAGE \"second\"\nOUTPUT \"") + done +
                       QStringLiteral("\"\nSAVE \"done\", ENDLINE\nCLOSE OUTPUT\nEND\n"))
                          .toUtf8());
    Workbench workbench(folder, display.name, script);
    const auto doc = workbench.run(QStringLiteral("alerts.tcl"));
    ASSERT_TRUE(doc);
    const auto first = workbench.waitForWindowNamed(QStringLiteral("Message"));
    ASSERT_TRUE(first);
    workbench.xdo({"windowfocus", "--sync", first->id});
    QThread::msleep(300);
    workbench.xdo({"keydown", "Return"});
    QThread::msleep(2000);
    workbench.xdo({"keyup", "Return"});
    QThread::msleep(500);
    EXPECT_FALSE(QFile::exists(done)) << "the held key answered the second alert too";
    const auto second = workbench.waitForWindowNamed(QStringLiteral("Message"));
    ASSERT_TRUE(second) << "the second alert waits";
    workbench.xdo({"windowfocus", "--sync", second->id});
    workbench.xdo({"key", "Return"});
    EXPECT_FALSE(waitForLine(done).isEmpty()) << "a key of its own answers it";
}

TEST(ApplicationTest, ScriptPictureWindowStaysAndSavesAsJpeg)
{
    PrivateDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const QString seen = folder.file(QStringLiteral("seen.txt"));
    const QString script = folder.file(QStringLiteral("pic.tcl"));
    writeFile(script, (QStringLiteral("SET SCREEN 320, 240, -1\nNEW SCREEN\nWINDOW 1, 50, 50, 200, 100, \"Pic\", 0\n"
                                      "FRAME 10, 10, 30, 15, 16, 16, 0\nOUTPUT \"") +
                       seen + QStringLiteral("\"\nSAVE 1, ENDLINE\nCLOSE OUTPUT\nEND\n"))
                          .toUtf8());
    Workbench workbench(folder, display.name, script);
    const auto doc = workbench.run(QStringLiteral("pic.tcl"));
    ASSERT_TRUE(doc);
    ASSERT_FALSE(waitForLine(seen).isEmpty());
    QThread::msleep(500); // the run has ended
    const auto pic = workbench.waitForWindowNamed(QStringLiteral("Pic"));
    ASSERT_TRUE(pic) << "the picture window stays after the run";
    EXPECT_EQ(pic->frame.width(), 200);
    EXPECT_GE(pic->frame.height(), 100);

    workbench.xdo({"windowraise", pic->id});
    workbench.xdo({"windowfocus", "--sync", pic->id});
    workbench.xdo({"key", "alt+f"});
    QThread::msleep(300);
    workbench.xdo({"key", "Return"}); // Save As…, the first item
    const auto dialog = workbench.waitForWindowNamed(QStringLiteral("Save As"));
    ASSERT_TRUE(dialog);
    // The keys go to the dialog only once it has the keyboard (a loaded machine gives it late).
    QElapsedTimer clock;
    clock.start();
    while (workbench.xdo({"getwindowfocus"}) != dialog->id && clock.elapsed() < 20000)
        QThread::msleep(100);
    QThread::msleep(300);
    const QString jpg = folder.file(QStringLiteral("Pic.jpg"));
    // The proposed name is chosen: typing replaces it with the whole path.
    workbench.xdo({"type", "--delay", "20", jpg});
    workbench.xdo({"key", "Return"});
    clock.restart();
    while (!QFile::exists(jpg) && clock.elapsed() < 30000)
        QThread::msleep(100);
    QThread::msleep(200);
    const QImage back(jpg, "JPG");
    ASSERT_EQ(back.size(), QSize(200, 100));
    EXPECT_LT(back.pixelColor(25, 17).lightness(), 128) << "the frame the script drew";
    EXPECT_GT(back.pixelColor(100, 60).lightness(), 240) << "white elsewhere";
}

namespace {

// File > Print of a workbench window into a PDF file, the way a user prints without a printer: the print
// dialog offers "Print to File (PDF)" with print.pdf in the home folder, and Return accepts it. False
// when the dialog did not come or no whole PDF was written within a minute.
bool printFromTheFileMenu(const Workbench &workbench, const Workbench::Window &window, const QString &pdf)
{
    QFile::remove(pdf);
    workbench.xdo({"windowraise", window.id});
    workbench.xdo({"windowfocus", "--sync", window.id});
    workbench.xdo({"key", "ctrl+p"});
    const auto dialog = workbench.waitForWindowNamed(QStringLiteral("Print"));
    if (!dialog)
        return false;
    QThread::msleep(300);
    workbench.xdo({"windowfocus", "--sync", dialog->id});
    workbench.xdo({"key", "Return"});
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        // The printer writes the file's table last: pdfinfo reads a whole file only.
        if (QFile::exists(pdf)) {
            QProcess info;
            info.start(QStringLiteral("pdfinfo"), {pdf});
            if (info.waitForFinished(10000) && info.exitCode() == 0)
                return true;
        }
        QThread::msleep(100);
    }
    return false;
}

// The workbench with the home folder in the program folder: the print dialog's PDF file goes there.
Workbench printingWorkbench(const ProgramFolder &folder, const QString &display, const QString &document)
{
    return Workbench(folder, display, document, [&folder](QProcessEnvironment &env) {
        env.insert(QStringLiteral("HOME"), folder.dir.path());
    });
}

// The environment of a program on the private display.
QProcessEnvironment displayEnvironment(const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    return env;
}

// How a stacking case starts its run: Script > Run in the script's own window, or the start menu's first
// entry from the window of another document, as a newcomer does.
enum class StartBy { ScriptRun, StartMenu };

const char *nameOf(StartBy by)
{
    return by == StartBy::ScriptRun ? "Script > Run" : "Start menu";
}

// A private display with or without a window manager, and the workbench on it with the documents open.
class StackingDesk {
public:
    StackingDesk(bool managed, const QStringList &documents, const ProgramFolder &folder)
    {
        if (display.name.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
            return;
        if (managed) {
            wm = std::make_unique<WindowManager>(displayEnvironment(display.name));
            if (!wm->running)
                return;
        }
        workbench = std::make_unique<Workbench>(folder, display.name, documents);
        // Every document's window first: a window manager gives the keyboard to each new window, so one that
        // comes late would take it from the document a case brings forward.
        for (const QString &document : documents)
            if (!workbench->waitForWindowNamed(QFileInfo(document).fileName()))
                return;
        QThread::msleep(500);
    }
    // A document's window, brought to the front and given the keyboard as a click on it would; once it has
    // the keyboard (up to 10 s).
    std::optional<Workbench::Window> focus(const QString &name) const
    {
        const auto w = workbench->waitForWindowNamed(name);
        if (w) {
            QElapsedTimer clock;
            clock.start();
            do {
                workbench->xdo({"windowraise", w->id});
                workbench->xdo({"windowfocus", "--sync", w->id});
                QThread::msleep(300);
            } while (workbench->xdo({"getwindowfocus"}) != w->id && clock.elapsed() < 10000);
        }
        return w;
    }
    // Starts the run from the document named `from`; false when the menu did not open.
    bool start(StartBy by, const QString &from) const
    {
        const auto doc = focus(from);
        if (!doc)
            return false;
        if (by == StartBy::ScriptRun) {
            workbench->xdo({"key", "ctrl+r"});
            return true;
        }
        workbench->xdo({"key", "alt+s"});
        const auto menu = workbench->waitForWindow([&](const Workbench::Window &w) {
            return w.id != doc->id && w.frame.width() < 400 && w.frame.height() < 200;
        });
        if (!menu)
            return false;
        workbench->xdo({"key", "Return"});
        return true;
    }
    // Waits until no window of that name is on the screen any more, then for the stacking to settle.
    bool waitUntilGone(const QString &name) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            bool there = false;
            for (const Workbench::Window &w : workbench->visibleWindows())
                there = there || w.name == name;
            if (!there) {
                QThread::msleep(700);
                return true;
            }
            QThread::msleep(100);
        }
        return false;
    }
    bool ready() const { return workbench != nullptr; }

    PrivateDisplay display;
    std::unique_ptr<WindowManager> wm;
    std::unique_ptr<Workbench> workbench;
};

// Where a window stands in a stacking order, the topmost at 0; the list's size when it is missing.
qsizetype depthOf(const QStringList &stack, const QString &name)
{
    const qsizetype i = stack.indexOf(name);
    return i < 0 ? stack.size() : i;
}

// Opens the documents that `prepare` writes into a fresh program folder on a private display, first
// without a window manager, then with openbox, and checks each desk; `label` names the case in the
// failure messages. False when there is no display to be had (the caller skips); without openbox only
// the case without a window manager runs.
bool onEveryDesk(const std::string &label, const std::function<QStringList(const ProgramFolder &)> &prepare,
                 const std::function<void(const StackingDesk &, const ProgramFolder &, const std::string &)> &check)
{
    for (const bool managed : {false, true}) {
        const std::string name = std::string(managed ? "openbox" : "no window manager") + (label.empty() ? "" : ", " + label);
        ProgramFolder folder;
        if (!folder.ok) {
            ADD_FAILURE() << name << ": no program folder";
            return true;
        }
        StackingDesk desk(managed, prepare(folder), folder);
        if (!desk.ready())
            return managed; // no window manager to be had: the cases without one stand
        check(desk, folder, name);
    }
    return true;
}

// Runs a script for every way a newcomer starts one (Script > Run in its own window, the start menu's
// entry from the window of another document, other.tcl), without a window manager and with one, and
// checks each case once the run has started. The script's text is made for its program folder.
void forEveryStart(const QString &scriptName, const std::function<QByteArray(const ProgramFolder &)> &text,
                   const std::function<void(const StackingDesk &, const ProgramFolder &, const std::string &)> &check)
{
    for (const StartBy by : {StartBy::ScriptRun, StartBy::StartMenu}) {
        const auto prepare = [&](const ProgramFolder &folder) {
            const QString script = folder.file(scriptName);
            const QString other = folder.file(QStringLiteral("other.tcl"));
            writeFile(script, text(folder));
            writeFile(other, "END\n");
            writeFile(folder.file(QStringLiteral("startmenu.txt")), (QStringLiteral("Run@") + scriptName + QStringLiteral("\n")).toUtf8());
            return QStringList{script, other};
        };
        const bool shown = onEveryDesk(nameOf(by), prepare, [&](const StackingDesk &desk, const ProgramFolder &folder, const std::string &name) {
            ASSERT_TRUE(desk.workbench->waitForWindowNamed(QStringLiteral("other.tcl"))) << name;
            ASSERT_TRUE(desk.start(by, by == StartBy::ScriptRun ? scriptName : QStringLiteral("other.tcl"))) << name;
            check(desk, folder, name);
        });
        if (!shown)
            GTEST_SKIP() << "needs Xvfb, xdotool, xprop and xwininfo";
    }
}

} // namespace

// A text whose lines are wider than the page, printed from its window's File menu: every character comes
// back from the PDF in order, every word inside the margins of 72 points (lines wrapped at the printable
// width, none cut at the right margin).
TEST(ApplicationTest, PrintedTextKeepsEveryCharacterInsideTheMargins)
{
    QString sixty;
    for (int line = 1; line <= 60; ++line)
        sixty += QStringLiteral("%1 ").arg(line, 3, 10, QChar(u'0')) + QString(105, QChar(char16_t(u'a' + line % 26))) +
                 QStringLiteral(" end\n");
    struct Case {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"reaction_time.tcl", readFile(testpaths::sourcePath(QStringLiteral("/examples/reaction_time.tcl")))},
        {"sixty.txt", sixty.toUtf8()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrivateDisplay display;
        if (display.name.isEmpty())
            GTEST_SKIP() << "needs Xvfb and xdotool";
        ProgramFolder folder;
        ASSERT_TRUE(folder.ok);
        ASSERT_FALSE(c.text.isEmpty());
        const QString path = folder.file(QString::fromUtf8(c.name));
        writeFile(path, c.text);
        Workbench workbench = printingWorkbench(folder, display.name, path);
        const auto doc = workbench.waitForWindowNamed(QString::fromUtf8(c.name));
        ASSERT_TRUE(doc);
        const QString pdf = folder.file(QStringLiteral("print.pdf"));
        ASSERT_TRUE(printFromTheFileMenu(workbench, *doc, pdf));
        expectPrintedWholeInsideMargins(pdf, QString::fromUtf8(c.text), 72);
    }
}

// Lines with tabs printed from the File menu come out as the editor shows them: a tab advances to the
// editor's next tab stop (80 screen pixels, 60 points on paper), leading tabs indent, and a long line of
// tabs wraps with every character inside the margins. (Each tab used to begin a new printed line.)
TEST(ApplicationTest, PrintedTabsAdvanceToTheEditorsTabStops)
{
    PrivateDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    QStringList longLine{QStringLiteral("LONG")};
    for (int i = 1; i <= 40; ++i)
        longLine << QStringLiteral("t%1").arg(i, 2, 10, QChar(u'0'));
    longLine << QStringLiteral("END03");
    const QString text = QStringLiteral("b1 = 1\t\t// a\tb\tEND01\n\t\tPRINT b1\t// END02\n") + longLine.join(u'\t') +
                         QStringLiteral("\nEND\n");
    const QString path = folder.file(QStringLiteral("tabs.tcl"));
    writeFile(path, text.toUtf8());
    Workbench workbench = printingWorkbench(folder, display.name, path);
    const auto doc = workbench.waitForWindowNamed(QStringLiteral("tabs.tcl"));
    ASSERT_TRUE(doc);
    const QString pdf = folder.file(QStringLiteral("print.pdf"));
    ASSERT_TRUE(printFromTheFileMenu(workbench, *doc, pdf));
    expectPrintedWholeInsideMargins(pdf, text, 72);

    const QList<PdfWord> words = pdfWords(pdf);
    const auto word = [&words](const QString &w) {
        for (const PdfWord &p : words)
            if (p.text == w)
                return p;
        ADD_FAILURE() << w.toStdString() << " is not printed";
        return PdfWord{};
    };
    const auto sameLine = [](const PdfWord &a, const PdfWord &b) { return a.page == b.page && std::abs(a.yMax - b.yMax) < 1; };
    // A word after a tab begins at a tab stop: a whole number of 60 points from the margin.
    const auto atTabStop = [](const PdfWord &w) {
        const double stops = (w.xMin - 72) / 60;
        return stops > 0.5 && std::abs(stops - std::round(stops)) < 0.05;
    };
    const PdfWord b1 = word(QStringLiteral("b1")), slashes = word(QStringLiteral("//")), b = word(QStringLiteral("b")),
                  end01 = word(QStringLiteral("END01"));
    EXPECT_NEAR(b1.xMin, 72, 1);
    for (const PdfWord &w : {slashes, b, end01}) {
        EXPECT_TRUE(sameLine(b1, w)) << w.text.toStdString() << " on the line of b1";
        EXPECT_TRUE(atTabStop(w)) << w.text.toStdString() << " at " << w.xMin;
    }
    EXPECT_LT(slashes.xMin, b.xMin);
    EXPECT_LT(b.xMin, end01.xMin);
    // Two leading tabs: the line begins two tab stops right of the margin.
    const PdfWord print = word(QStringLiteral("PRINT")), end02 = word(QStringLiteral("END02"));
    EXPECT_NEAR(print.xMin, 72 + 2 * 60, 1);
    EXPECT_TRUE(sameLine(print, end02));
    int comments = 0;
    for (const PdfWord &w : words)
        if (w.text == QLatin1String("//") && sameLine(print, w)) {
            ++comments;
            EXPECT_TRUE(atTabStop(w)) << "the comment after PRINT b1 at " << w.xMin;
            EXPECT_LT(w.xMin, end02.xMin);
        }
    EXPECT_EQ(comments, 1);
    // The long line wraps: it goes on below, its words still at the tab stops.
    const PdfWord first = word(QStringLiteral("LONG")), last = word(QStringLiteral("END03"));
    EXPECT_GT(last.yMax, first.yMax + 1);
    for (const PdfWord &w : words) {
        if (w.text.startsWith(u't') && w.xMin > 73) {
            EXPECT_TRUE(atTabStop(w)) << w.text.toStdString() << " at " << w.xMin;
        }
    }
}

// A script's picture window of 200 x 100 printed from its File menu: the picture at its own size, in the
// middle of the space inside the margins (on any paper: the margins are equal, so the middle of the
// page), read back from the PDF drawn at 72 dpi, one pixel a point.
TEST(ApplicationTest, PrintedPictureWindowIsCentredAtItsOwnSize)
{
    PrivateDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const QString seen = folder.file(QStringLiteral("seen.txt"));
    const QString script = folder.file(QStringLiteral("pic.tcl"));
    // The whole picture filled dark, so its printed extent is the dark area of the page.
    writeFile(script, (QStringLiteral("SET SCREEN 320, 240, -1\nNEW SCREEN\nWINDOW 1, 50, 50, 200, 100, \"Pic\", 0\n"
                                      "FRAME 0, 0, 200, 100, 16, 16, 0\nOUTPUT \"") +
                       seen + QStringLiteral("\"\nSAVE 1, ENDLINE\nCLOSE OUTPUT\nEND\n"))
                          .toUtf8());
    Workbench workbench = printingWorkbench(folder, display.name, script);
    const auto doc = workbench.run(QStringLiteral("pic.tcl"));
    ASSERT_TRUE(doc);
    ASSERT_FALSE(waitForLine(seen).isEmpty());
    QThread::msleep(500); // the run has ended
    const auto pic = workbench.waitForWindowNamed(QStringLiteral("Pic"));
    ASSERT_TRUE(pic);
    const QString pdf = folder.file(QStringLiteral("print.pdf"));
    ASSERT_TRUE(printFromTheFileMenu(workbench, *pic, pdf));
    EXPECT_EQ(pdf_page_count(pdf), 1);

    const QString prefix = folder.file(QStringLiteral("page"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                                              QStringLiteral("-singlefile"), pdf, prefix}),
              0);
    const QImage page(prefix + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    QRect dark;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (page.pixelColor(x, y).lightness() < 128)
                dark |= QRect(x, y, 1, 1);
    ASSERT_FALSE(dark.isEmpty()) << "the picture is on the page";
    EXPECT_NEAR(dark.width(), 200, 1.5);
    EXPECT_NEAR(dark.height(), 100, 1.5);
    EXPECT_NEAR(dark.x(), (page.width() - 200) / 2.0, 1.5) << page.width() << " x " << page.height();
    EXPECT_NEAR(dark.y(), (page.height() - 100) / 2.0, 1.5) << page.width() << " x " << page.height();
}

// A run that printed leaves its print window in front, whoever started it and with or without a window
// manager. While the run's screen is up, the new print window opens right behind it, never below the
// documents; when the run ends it comes forward with the keyboard.
TEST(ApplicationTest, APrintingRunBringsItsPrintWindowForward)
{
    // Like the examples of the start menu: a screen, then a summary printed under it.
    const auto text = [](const ProgramFolder &folder) {
        return (QStringLiteral("SET SCREEN 400, 300, 100, 150, \"Stimulus\"\nNEW SCREEN\n"
                               "PRINT \"summary\\n\"\nb1 = GETKEY\nOUTPUT \"") +
                folder.file(QStringLiteral("done.txt")) + QStringLiteral("\"\nSAVE b1, ENDLINE\nCLOSE OUTPUT\nEND\n"))
            .toUtf8();
    };
    forEveryStart(QStringLiteral("summary.tcl"), text, [](const StackingDesk &desk, const ProgramFolder &folder, const std::string &name) {
        Workbench &workbench = *desk.workbench;
        const auto print = workbench.waitForWindowNamed(QStringLiteral("untitled.tcl"));
        ASSERT_TRUE(print) << name;
        const auto screen = workbench.waitForWindowNamed(QStringLiteral("Stimulus"));
        ASSERT_TRUE(screen) << name;
        QThread::msleep(700);
        const QStringList during = workbench.stacking();
        EXPECT_EQ(depthOf(during, QStringLiteral("Stimulus")), 0) << name << ": " << during.join(", ").toStdString();
        EXPECT_EQ(depthOf(during, QStringLiteral("untitled.tcl")), 1)
            << name << ": the print window opens right behind the screen: " << during.join(", ").toStdString();

        workbench.xdo({"windowfocus", "--sync", screen->id});
        workbench.xdo({"key", "k"});
        ASSERT_FALSE(waitForLine(folder.file(QStringLiteral("done.txt"))).isEmpty()) << name;
        ASSERT_TRUE(desk.waitUntilGone(QStringLiteral("Stimulus"))) << name;
        const QStringList after = workbench.stacking();
        EXPECT_EQ(depthOf(after, QStringLiteral("untitled.tcl")), 0)
            << name << ": the print window comes forward: " << after.join(", ").toStdString();
        for (const char *doc : {"summary.tcl", "other.tcl"})
            EXPECT_LT(depthOf(after, QLatin1String(doc)), after.size()) << name << ": " << doc << " is on the screen";
        EXPECT_EQ(workbench.xdo({"getwindowfocus"}), print->id) << name << ": the print window has the keyboard";
    });
}

// A picture window that a run leaves stays in sight above the documents when the run ends, whoever
// started the run and with or without a window manager.
TEST(ApplicationTest, APictureWindowLeftByARunStaysAboveTheDocuments)
{
    const auto text = [](const ProgramFolder &) {
        return QByteArray("SET SCREEN 320, 240, -1\nNEW SCREEN\nWINDOW 1, 50, 50, 200, 100, \"Pic\", 0\n"
                          "FRAME 10, 10, 30, 15, 16, 16, 0\nTICKS 300\nEND\n");
    };
    forEveryStart(QStringLiteral("pic.tcl"), text, [](const StackingDesk &desk, const ProgramFolder &, const std::string &name) {
        Workbench &workbench = *desk.workbench;
        ASSERT_TRUE(workbench.waitForWindowNamed(QStringLiteral("Pic"))) << name;
        QThread::msleep(1500); // the TICKS and the end of the run
        const QStringList after = workbench.stacking();
        const qsizetype pic = depthOf(after, QStringLiteral("Pic"));
        ASSERT_LT(pic, after.size()) << name << ": " << after.join(", ").toStdString();
        for (const char *doc : {"pic.tcl", "other.tcl"})
            EXPECT_LT(pic, depthOf(after, QLatin1String(doc)))
                << name << ": the picture stays above " << doc << ": " << after.join(", ").toStdString();
    });
}

// With a picture window of an earlier run open, Compile of a SPIL program shows its report on top and
// leaves the picture window where it was, behind the program's editor.
TEST(ApplicationTest, CompileReportComesOnTopOfAnEarlierRunsPicture)
{
    const auto prepare = [](const ProgramFolder &folder) {
        const QString script = folder.file(QStringLiteral("pic.tcl"));
        writeFile(script, "SET SCREEN 320, 240, -1\nNEW SCREEN\nWINDOW 1, 50, 50, 200, 100, \"Pic\", 0\nEND\n");
        for (const char *example : {"lowpass.spl", "recording.def"})
            EXPECT_TRUE(QFile::copy(testpaths::sourcePath(QStringLiteral("/examples/")) + QLatin1String(example),
                                    folder.file(QLatin1String(example))));
        return QStringList{folder.file(QStringLiteral("lowpass.spl")), script};
    };
    const bool shown = onEveryDesk({}, prepare, [](const StackingDesk &desk, const ProgramFolder &, const std::string &name) {
        Workbench &workbench = *desk.workbench;
        ASSERT_TRUE(workbench.waitForWindowNamed(QStringLiteral("lowpass.spl"))) << name;
        ASSERT_TRUE(desk.start(StartBy::ScriptRun, QStringLiteral("pic.tcl"))) << name;
        ASSERT_TRUE(workbench.waitForWindowNamed(QStringLiteral("Pic"))) << name;
        QThread::msleep(1000);
        // The user goes on with the SPIL program: its window comes in front of the picture.
        ASSERT_TRUE(desk.focus(QStringLiteral("lowpass.spl"))) << name;
        const QStringList before = workbench.stacking();
        ASSERT_EQ(depthOf(before, QStringLiteral("lowpass.spl")), 0) << name << ": " << before.join(", ").toStdString();
        workbench.xdo({"key", "ctrl+k"});
        ASSERT_TRUE(workbench.waitForWindowNamed(QStringLiteral("untitled.tcl"))) << name;
        QThread::msleep(1000);
        const QStringList after = workbench.stacking();
        EXPECT_EQ(depthOf(after, QStringLiteral("untitled.tcl")), 0)
            << name << ": the report is on top: " << after.join(", ").toStdString();
        EXPECT_LT(depthOf(after, QStringLiteral("lowpass.spl")), depthOf(after, QStringLiteral("Pic")))
            << name << ": the picture stays behind the editor: " << after.join(", ").toStdString();
    });
    if (!shown)
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and xwininfo";
}

// A run or compilation that ends with an error leaves the error's line in sight: once the alert is
// answered, the script's window is in front with the keyboard and the line selected (what the user types
// replaces it; after a runtime error only once the user has clicked into the window, since the keys
// pressed on may be a participant's), and the print window with the run's output is right behind it. With
// and without a window manager, for a runtime error, a compile error of a chained script and a compile
// error of Compile.
TEST(ApplicationTest, TheErrorLineComesInFrontOfThePrintWindow)
{
    struct Case {
        const char *name;
        const char *document;
        const char *key;   // Run or Compile in the script's window
        const char *alert; // the start of the alert's title
        QByteArray script; // its line 4 is the error's line in the script's own text
        QByteArray chained;
        bool heldUntilClick; // the keys after the alert may be a participant's: typing waits for a click
    } cases[] = {
        {"runtime error", "err1.tcl", "ctrl+r", "Runtimer Error near line: 4",
         "PRINT \"start\\n\"\nb2 = 1000000\n// the next line writes far behind the buffer\nBUFF[b2*1000] = 1\nEND\n", {},
         true},
        {"compile error of a chained script", "err2.tcl", "ctrl+r", "TCL Compiler",
         "PRINT \"start\\n\"\nCHAIN \"bad.tcl\", 0\n// three\n// four\n// five\n",
         "// one\n// two\n// three\nb1 = = 2\nEND\n", false},
        {"compile error of Compile", "err3.tcl", "ctrl+k", "TCL Compiler", "// one\n// two\n// three\nb1 = = 2\nEND\n", {},
         false},
    };
    // The cases one after the other in one workbench a desk, each script in a document of its own.
    const auto prepare = [&cases](const ProgramFolder &folder) {
        QStringList documents;
        for (const Case &c : cases) {
            documents << folder.file(QLatin1String(c.document));
            writeFile(documents.last(), c.script);
            if (!c.chained.isEmpty())
                writeFile(folder.file(QStringLiteral("bad.tcl")), c.chained);
        }
        return documents;
    };
    const bool shown = onEveryDesk({}, prepare, [&cases](const StackingDesk &desk, const ProgramFolder &folder, const std::string &desktop) {
        Workbench &workbench = *desk.workbench;
        for (const Case &c : cases) {
            const std::string name = desktop + ", " + c.name;
            const QString script = folder.file(QLatin1String(c.document));
            const auto doc = desk.focus(QLatin1String(c.document));
            ASSERT_TRUE(doc) << name;
            workbench.xdo({"key", c.key});
            const auto alert = workbench.waitForWindow(
                [&c](const Workbench::Window &w) { return w.name.startsWith(QLatin1String(c.alert)); });
            ASSERT_TRUE(alert) << name;
            workbench.xdo({"windowfocus", "--sync", alert->id});
            workbench.xdo({"key", "Return"});
            ASSERT_TRUE(desk.waitUntilGone(alert->name)) << name;
            ASSERT_TRUE(workbench.waitForWindowNamed(QStringLiteral("untitled.tcl"))) << name << ": the output";
            const QStringList after = workbench.stacking();
            EXPECT_EQ(depthOf(after, QLatin1String(c.document)), 0) << name << ": " << after.join(", ").toStdString();
            EXPECT_EQ(depthOf(after, QStringLiteral("untitled.tcl")), 1)
                << name << ": the print window right behind: " << after.join(", ").toStdString();
            EXPECT_EQ(workbench.xdo({"getwindowfocus"}), doc->id) << name << ": the script has the keyboard";
            if (c.heldUntilClick) {
                workbench.xdo({"type", "zz"});
                const QString changed = QLatin1String(c.document) + u'*';
                EXPECT_FALSE(workbench.waitForWindow([&](const Workbench::Window &w) { return w.name == changed; }, 1000))
                    << name << ": typed into before a click";
                // The user's click into the text, then Go to Line selects the error's line again.
                const auto shown = workbench.waitForWindowNamed(QLatin1String(c.document));
                ASSERT_TRUE(shown) << name;
                workbench.pointTo(shown->frame.center().x(), shown->frame.center().y());
                workbench.xdo({"click", "1"});
                workbench.xdo({"key", "ctrl+l"});
                const auto go = workbench.waitForWindowNamed(QStringLiteral("Go to Line"));
                ASSERT_TRUE(go) << name;
                QThread::msleep(300);
                workbench.xdo({"windowfocus", "--sync", go->id});
                workbench.xdo({"key", "ctrl+a"});
                workbench.xdo({"type", "4"});
                workbench.xdo({"key", "Return"});
                ASSERT_TRUE(desk.waitUntilGone(QStringLiteral("Go to Line"))) << name;
                workbench.xdo({"windowfocus", "--sync", doc->id});
            }
            // The selected line is the error's: typing replaces it, and the saved text shows where.
            workbench.xdo({"type", "fixed"});
            workbench.xdo({"key", "ctrl+s"});
            QElapsedTimer clock;
            clock.start();
            QList<QByteArray> lines;
            while (clock.elapsed() < 10000 && (lines = readFile(script).split('\n')).value(3) != "fixed")
                QThread::msleep(100);
            QList<QByteArray> expected = c.script.split('\n');
            expected[3] = "fixed";
            EXPECT_EQ(lines, expected) << name;
        }
    });
    if (!shown)
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and xwininfo";
}

// After a run has hidden the documents and shown them again, every document window is drawn whole: its
// menu bar and its text are there when it is brought forward (as the window manager does, without a
// click), the ones that came back behind another window included.
TEST(ApplicationTest, DocumentsComeBackDrawnWhole)
{
    if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        GTEST_SKIP() << "needs import (ImageMagick)";
    const auto prepare = [](const ProgramFolder &folder) {
        QStringList documents;
        for (const char *doc : {"b.tcl", "c.tcl"}) {
            documents << folder.file(QLatin1String(doc));
            writeFile(documents.last(), "// a document that waits\n// while another one runs\nEND\n");
        }
        // A picture run: its window stays in front of the documents when the run ends.
        documents << folder.file(QStringLiteral("pic.tcl"));
        writeFile(documents.last(), "SET SCREEN 320, 240, -1\nNEW SCREEN\nWINDOW 1, 50, 50, 200, 100, \"Pic\", 0\n"
                                    "FRAME 10, 10, 30, 15, 16, 16, 0\nTICKS 300\nEND\n");
        return documents;
    };
    const bool shown = onEveryDesk({}, prepare, [](const StackingDesk &desk, const ProgramFolder &folder, const std::string &name) {
        Workbench &workbench = *desk.workbench;
        for (const char *doc : {"b.tcl", "c.tcl"})
            ASSERT_TRUE(workbench.waitForWindowNamed(QLatin1String(doc))) << name;
        ASSERT_TRUE(desk.start(StartBy::ScriptRun, QStringLiteral("pic.tcl"))) << name;
        ASSERT_TRUE(workbench.waitForWindowNamed(QStringLiteral("Pic"))) << name;
        QThread::msleep(1500); // the TICKS and the end of the run
        for (const char *doc : {"pic.tcl", "b.tcl", "c.tcl"}) {
            const auto window = workbench.waitForWindowNamed(QLatin1String(doc));
            ASSERT_TRUE(window) << name << ": " << doc;
            workbench.xdo({"windowraise", window->id});
            QThread::msleep(500);
            const QString grab = folder.file(QStringLiteral("grab.png"));
            QFile::remove(grab);
            workbench.onDisplay(QStringLiteral("import"), {"-silent", "-window", window->id, grab});
            const QImage picture(grab);
            ASSERT_FALSE(picture.isNull()) << name << ": " << doc;
            EXPECT_TRUE(writingOnLight(picture, QRect(0, 2, 300, 16))) << name << ": the menu bar of " << doc;
            EXPECT_TRUE(writingOnLight(picture, QRect(0, 30, 400, 60))) << name << ": the text of " << doc;
        }
    });
    if (!shown)
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and xwininfo";
}

// Online acquisition from the workbench's own Run (Ctrl+R in the script's window), against the simulated
// recorder on a pseudo-terminal: the same script as under tclrun starts the stream, fills the bound arrays
// frame by frame and saves what it got.
TEST(ApplicationTest, OnlineAcquisitionFromTheRunMenu)
{
    PrivateDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    // Two plain channels: A (scale 1) and B (scale 2).
    const QString def = folder.file(QStringLiteral("two.def"));
    writeFile(def, "SA\rV: 0215-56-01\rN: test\rR: $0300\rF: $00 $10\rE: $0001 $0002\rT: $0003 $0004\r"
                   "C01 A      mV   $ff $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\r"
                   "C02 B      mV   $ff $01 $01 $00 $01 $00 $0002 $0000 $0001 $0000\rSE\r");
    const QString seen = folder.file(QStringLiteral("seen.txt"));
    const QString script = folder.file(QStringLiteral("online.tcl"));
    writeFile(script, QStringLiteral("NFORMAT = 1.1\n"
                                     "ENDLINE = \"\\n\"\n"
                                     "LOAD DEF \"%1\", 0\n"
                                     "SET SPORT \"%2\", 5, 0\n"
                                     "SET ALEN a1, 100, 3, 1\n"
                                     "SET ALEN a2, 100, 3, 2\n"
                                     "START ONL 0, 2, 1, 2\n"
                                     "b9 = ZDDRC\n"
                                     "TICKS 500\n"
                                     "STOP ONL\n"
                                     "OUTPUT \"%3\"\n"
                                     "SAVE b9, \" \", NUM[1], \" \", NUM[2], \" \", b800, ENDLINE\n"
                                     "FOR b1 1 100 1\nSAVE a1[b1], \" \", a2[b1], ENDLINE\nNEXT\n"
                                     "SAVE \"end\", ENDLINE\n"
                                     "CLOSE OUTPUT\n")
                          .arg(def, sim.portName(), seen)
                          .toUtf8());
    Workbench workbench(folder, display.name, script);
    const auto doc = workbench.run(QStringLiteral("online.tcl"));
    ASSERT_TRUE(doc);
    QElapsedTimer clock;
    clock.start();
    QByteArray text;
    while (!text.contains("end\n") && clock.elapsed() < 20000) {
        QThread::msleep(100);
        text = readFile(seen);
    }
    ASSERT_TRUE(text.contains("end\n")) << "the script did not finish: " << text.left(300).toStdString();
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_GE(lines.size(), 102);
    const QList<double> head = numbersOf(lines[0]);
    ASSERT_EQ(head.size(), 4) << lines[0].toStdString();
    EXPECT_EQ(head[0], 0) << "the start was refused";
    EXPECT_GE(head[1], 100) << "too few frames to fill the arrays";
    EXPECT_EQ(head[1], head[2]);
    EXPECT_EQ(head[3], 0) << "bytes outside frames";
    // Frame k carries A = 7k and B = 1000 + 7k; B is stored scaled by 2.
    for (int k = 0; k < 100; ++k) {
        const QList<double> v = numbersOf(lines[1 + k]);
        ASSERT_EQ(v.size(), 2) << lines[1 + k].toStdString();
        EXPECT_EQ(v[0], RecorderSimulator::channelWord(0, k)) << "frame " << k;
        EXPECT_EQ(v[1], 2 * RecorderSimulator::channelWord(1, k)) << "frame " << k;
    }
}

// The Help menu's manuals are in the user's language: German for a German locale, English for any other.
TEST(ApplicationTest, HelpMenuOpensTheManualOfTheUsersLanguage)
{
    PrivateDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    struct Case {
        const char *lang;
        const char *manual;
    } cases[] = {
        {"de_DE.UTF-8", "kolvenrast.rtf"},
        {"de_AT.UTF-8", "kolvenrast.rtf"},
        {"en_US.UTF-8", "kolvenrast_eng.rtf"},
        {"fr_FR.UTF-8", "kolvenrast_eng.rtf"},
        {"C", "kolvenrast_eng.rtf"},
    };
    for (const Case &c : cases) {
        ProgramFolder folder;
        ASSERT_TRUE(folder.ok);
        for (const char *name : {"kolvenrast.rtf", "kolvenrast_eng.rtf"})
            ASSERT_TRUE(QFile::copy(testpaths::binaryPath(QStringLiteral("/bin/")) + QLatin1String(name),
                                    folder.file(QLatin1String(name))));
        const QString script = folder.file(QStringLiteral("empty.tcl"));
        writeFile(script, "END\n");
        Workbench workbench(folder, display.name, script, [&](QProcessEnvironment &env) {
            for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
                env.remove(QLatin1String(name));
            env.insert(QStringLiteral("LANG"), QLatin1String(c.lang));
        });
        const auto doc = workbench.waitForWindowNamed(QStringLiteral("empty.tcl"));
        ASSERT_TRUE(doc) << c.lang;
        workbench.xdo({"windowfocus", "--sync", doc->id});
        // The Help menu opens with its first item, Kolvenrast Help, chosen.
        workbench.xdo({"key", "alt+h"});
        const auto menu = workbench.waitForWindow([&](const Workbench::Window &w) {
            return w.id != doc->id && w.frame.width() < 400 && w.frame.height() < 200;
        });
        ASSERT_TRUE(menu) << c.lang;
        workbench.xdo({"key", "Return"});
        EXPECT_TRUE(workbench.waitForWindowNamed(QLatin1String(c.manual))) << c.lang << ": no window " << c.manual;
    }
}

// The workbench reads a document named on its command line, the autostart files and Kolvenrast.plist by
// the rule of the files a script names: a named pipe or a device node (made here, like the system's
// zero device) in their place is refused with an alert, left as it is, and the workbench shows its window
// and goes on, where it used to wait for a writer before its first window or grow without end.
TEST(ApplicationTest, PipesAndDevicesAmongItsOwnFilesAreRefusedWithoutAHang)
{
    PrivateDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    struct Case {
        const char *name;
        const char *file;   // in the program folder; empty: the document on the command line
        bool device;        // a character device, else a named pipe
        const char *alert;  // the alert's title
        const char *window; // the document window that shows after it
    };
    const Case cases[] = {
        {"document, pipe", "", false, "Kolvenrast", "untitled.tcl"},
        {"document, device", "", true, "Kolvenrast", "untitled.tcl"},
        {"autostart.tcl, pipe", "autostart.tcl", false, "Attention!", "doc.tcl"},
        {"autostart.tcl, device", "autostart.tcl", true, "Attention!", "doc.tcl"},
        {"autostart.qdf, pipe", "autostart.qdf", false, "Attention!", "doc.tcl"},
        {"Kolvenrast.plist, pipe", "Kolvenrast.plist", false, "Kolvenrast", "doc.tcl"},
        {"Kolvenrast.plist, device", "Kolvenrast.plist", true, "Kolvenrast", "doc.tcl"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        ASSERT_TRUE(folder.ok);
        const QString doc = folder.file(QStringLiteral("doc.tcl"));
        writeFile(doc, "PRINT \"doc\\n\"\n");
        const QString special = folder.file(*c.file ? QLatin1String(c.file) : QLatin1String("special.tcl"));
        const QByteArray name = QFile::encodeName(special);
        if (c.device) {
            // A file that never ends.
            const DeviceNode zero(special);
            if (!zero.made()) {
                ADD_FAILURE() << zero.why();
                continue;
            }
        } else {
            ASSERT_EQ(::mkfifo(name.constData(), 0666), 0);
        }
        Workbench workbench(folder, display.name, *c.file ? doc : special);
        const auto alert = workbench.waitForWindowNamed(QLatin1String(c.alert));
        QStringList shown;
        for (const Workbench::Window &w : workbench.visibleWindows())
            shown << w.name;
        ASSERT_TRUE(alert) << "no alert " << c.alert << "; windows: " << shown.join(u',').toStdString();
        workbench.xdo({"windowfocus", "--sync", alert->id});
        workbench.xdo({"key", "Return"});
        EXPECT_TRUE(workbench.waitForWindowNamed(QLatin1String(c.window))) << "no window " << c.window;
        struct stat st {};
        ASSERT_EQ(::stat(name.constData(), &st), 0);
        EXPECT_TRUE(c.device ? S_ISCHR(st.st_mode) : S_ISFIFO(st.st_mode)) << "the node was replaced";
    }
}

namespace {

// Waits up to 10 s for a file to hold exactly the bytes.
bool waitForContent(const QString &path, const QByteArray &bytes)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (readFile(path) == bytes)
            return true;
        QThread::msleep(100);
    }
    return false;
}

} // namespace

// Find Next and Find Previous by their keys: the first Ctrl+G in the editor finds the next hit and brings
// the find panel forward with the keyboard; the keys pressed again, now in the panel, walk on through the
// hits of the document the panel searches. The user then types over the hit selected last and saves: the
// file shows which hit that was.
TEST(ApplicationTest, FindNextAndPreviousKeysWalkThroughTheHitsFromThePanel)
{
    const auto prepare = [](const ProgramFolder &folder) {
        writeFile(folder.file(QStringLiteral("find.tcl")), "IF 1\nIF 2\nIF 3\nIF 4\n");
        return QStringList{folder.file(QStringLiteral("find.tcl"))};
    };
    const bool shown = onEveryDesk({}, prepare, [](const StackingDesk &desk, const ProgramFolder &folder, const std::string &name) {
        const QString path = folder.file(QStringLiteral("find.tcl"));
        Workbench &workbench = *desk.workbench;
        const auto doc = desk.focus(QStringLiteral("find.tcl"));
        ASSERT_TRUE(doc) << name;
        workbench.xdo({"key", "ctrl+Home"});
        workbench.xdo({"key", "ctrl+f"});
        const auto panel = workbench.waitForWindowNamed(QStringLiteral("Find"));
        ASSERT_TRUE(panel) << name;
        workbench.xdo({"windowfocus", "--sync", panel->id});
        workbench.xdo({"type", "IF"});
        ASSERT_TRUE(desk.focus(QStringLiteral("find.tcl"))) << name;
        workbench.xdo({"key", "ctrl+g"}); // in the editor: IF 1
        QElapsedTimer clock;
        clock.start();
        while (workbench.xdo({"getwindowfocus"}) != panel->id && clock.elapsed() < 20000)
            QThread::msleep(100);
        ASSERT_EQ(workbench.xdo({"getwindowfocus"}), panel->id) << name << ": the panel takes the keyboard";
        for (const char *key : {"ctrl+g", "ctrl+g", "ctrl+shift+g"}) { // IF 2, IF 3, back to IF 2
            workbench.xdo({"key", key});
            QThread::msleep(200);
        }
        ASSERT_TRUE(desk.focus(QStringLiteral("find.tcl"))) << name;
        workbench.xdo({"type", "ZZ"});
        workbench.xdo({"key", "ctrl+s"});
        EXPECT_TRUE(waitForContent(path, "IF 1\nZZ 2\nIF 3\nIF 4\n")) << name << ": " << readFile(path).toStdString();
    });
    if (!shown)
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and xwininfo";
}

// Every click on the Find panel's Next finds the next hit, however quickly it follows the one before: two
// clicks 250 ms apart select the second hit, which the user then types over and saves.
TEST(ApplicationTest, EveryClickOnTheFindPanelsNextFindsTheNextHit)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const QString path = folder.file(QStringLiteral("find.tcl"));
    writeFile(path, "IF 1\nIF 2\nIF 3\nIF 4\n");
    StackingDesk desk(true, {path}, folder);
    if (!desk.ready())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop, xwininfo and openbox";
    Workbench &workbench = *desk.workbench;
    ASSERT_TRUE(desk.focus(QStringLiteral("find.tcl")));
    workbench.xdo({"key", "ctrl+Home"});
    workbench.xdo({"key", "ctrl+f"});
    const auto panel = workbench.waitForWindowNamed(QStringLiteral("Find"));
    ASSERT_TRUE(panel);
    workbench.xdo({"windowfocus", "--sync", panel->id});
    workbench.xdo({"type", "IF"});
    // Next ends the panel's bottom row, at its right.
    workbench.xdo({"mousemove", "--window", panel->id, "--sync", QString::number(panel->frame.width() - 30),
                   QString::number(panel->frame.height() - 24)});
    workbench.xdo({"click", "--repeat", "2", "--delay", "250", "1"});
    QThread::msleep(300);
    ASSERT_TRUE(desk.focus(QStringLiteral("find.tcl")));
    workbench.xdo({"type", "ZZ"});
    workbench.xdo({"key", "ctrl+s"});
    EXPECT_TRUE(waitForContent(path, "IF 1\nZZ 2\nIF 3\nIF 4\n")) << readFile(path).toStdString();
}

namespace {

// Waits up to 10 s until no window of that name is on the screen.
bool waitUntilNoWindowNamed(const Workbench &workbench, const QString &name)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        bool there = false;
        for (const Workbench::Window &w : workbench.visibleWindows())
            there = there || w.name == name;
        if (!there)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// The number of runs recorded in a questionnaire's archive (one line a run), once it stops growing
// towards `expected` (up to 20 s).
int recordedRuns(const QString &archive, int expected)
{
    QElapsedTimer clock;
    clock.start();
    int n = 0;
    while (clock.elapsed() < 20000) {
        n = int(readFile(archive).count('\n'));
        if (n >= expected)
            break;
        QThread::msleep(100);
    }
    return n;
}

} // namespace

// A questionnaire whose window the user closes (Alt+F4) ends as a time-out that shows its message for
// three seconds before it writes the answers; the documents come back at once. Run again on its
// document, or File > New at a station with autostart.qdf, at once and 0.3, 1.5 and 2.5 s after the close:
// the workbench waits for the closed run, never crashes, and records every run in the archive. The
// station's new documents stay untitled: Save asks for a file and leaves autostart.qdf as it is.
TEST(ApplicationTest, AQuestionnaireStartedRightAfterItsWindowClosedWaitsAndEveryRunIsRecorded)
{
    struct Case {
        const char *name;
        const char *file;  // the questionnaire in the program folder
        bool station;      // started by File > New at a station, else by Run on its document
    };
    const Case cases[] = {
        {"Run again", "diary.qdf", false},
        {"File > New at a station", "autostart.qdf", true},
    };
    const QByteArray source = "ASK1 \"@Q1@How?\" 2 \"yes\" \"no\"\nEND\n";
    for (const Case &c : cases) {
        PrivateDisplay display;
        if (display.name.isEmpty())
            GTEST_SKIP() << "needs Xvfb and xdotool";
        WindowManager wm(displayEnvironment(display.name)); // Alt+F4 closes a window through the window manager
        if (!wm.running)
            GTEST_SKIP() << "needs openbox; " << wm.whyNot.toStdString();
        ProgramFolder folder;
        ASSERT_TRUE(folder.ok);
        QTemporaryDir scratch; // the user's home and temporary folder
        const QString path = folder.file(QString::fromLatin1(c.file));
        writeFile(path, source);
        Workbench workbench(folder, display.name, c.station ? QStringList{} : QStringList{path},
                            [&scratch](QProcessEnvironment &env) {
                                env.insert(QStringLiteral("HOME"), scratch.path());
                                env.insert(QStringLiteral("TMPDIR"), scratch.path());
                            });
        const auto document = [&] {
            return workbench.waitForWindow([&](const Workbench::Window &w) {
                return c.station ? w.name.startsWith(QLatin1String("untitled")) : w.name == QLatin1String("diary.qdf");
            });
        };
        const auto startAgain = [&] {
            const auto doc = document();
            if (!doc)
                return false;
            workbench.xdo({"windowactivate", "--sync", doc->id});
            workbench.xdo({"key", c.station ? "ctrl+n" : "ctrl+r"});
            return true;
        };
        if (!c.station) {
            ASSERT_TRUE(startAgain()) << c.name;
        }
        int runs = 0;
        // -1: the last run, closed without a start after it.
        for (const int delayMs : {0, 300, 1500, 2500, -1}) {
            const std::string name = std::string(c.name) + ", run " + std::to_string(runs + 1);
            const auto handheld = workbench.waitForWindowNamed(QStringLiteral("Device iPad"));
            ASSERT_TRUE(handheld) << name << ": the questionnaire starts";
            ++runs;
            QThread::msleep(300);
            workbench.xdo({"windowactivate", "--sync", handheld->id});
            workbench.xdo({"key", "alt+F4"});
            ASSERT_TRUE(waitUntilNoWindowNamed(workbench, QStringLiteral("Device iPad"))) << name;
            ASSERT_TRUE(document()) << name << ": the documents come back";
            if (delayMs < 0)
                break;
            QThread::msleep(uint32_t(delayMs));
            ASSERT_TRUE(startAgain()) << name;
        }
        const QString archive = folder.file(QStringLiteral("rarchive_default.txt"));
        EXPECT_EQ(recordedRuns(archive, runs), runs) << c.name << ": every run is recorded";
        QThread::msleep(500);
        EXPECT_EQ(readFile(archive).count('\n'), runs) << c.name << ": no run more";
        const auto doc = document();
        ASSERT_TRUE(doc) << c.name << ": the workbench is still there";
        if (!c.station)
            continue;
        for (const Workbench::Window &w : workbench.visibleWindows())
            EXPECT_NE(w.name, QStringLiteral("autostart.qdf")) << "a document bound to the station's questionnaire";
        workbench.xdo({"windowactivate", "--sync", doc->id});
        workbench.xdo({"type", "END"});
        workbench.xdo({"key", "ctrl+s"});
        const auto dialog = workbench.waitForWindowNamed(QStringLiteral("Save"));
        EXPECT_TRUE(dialog) << "Save asks for a file";
        if (dialog) {
            workbench.xdo({"windowactivate", "--sync", dialog->id});
            workbench.xdo({"key", "Escape"});
        }
        QThread::msleep(500);
        EXPECT_EQ(readFile(path), source) << "the station's questionnaire is left as it is";
    }
}

// Save As by its standard key (Ctrl+Shift+S) in an editor window and in a script's picture window, and
// Save of a new document: the dialog opens in the user's home folder, where a bare name is saved.
TEST(ApplicationTest, SaveAsHasItsKeyAndANewDocumentsDialogOpensAtHome)
{
    struct Case {
        const char *name;
        const char *key;
        const char *dialog; // its title
        const char *saved;  // the file the bare name makes in the home folder
        bool picture;       // in the run's picture window, else in a new document
    };
    const Case cases[] = {
        {"Save of a new document", "ctrl+s", "Save", "mine.tcl", false},
        {"Save As of a new document", "ctrl+shift+s", "Save", "mine.tcl", false},
        {"Save As of a picture window", "ctrl+shift+s", "Save As", "pic.jpg", true},
    };
    for (const Case &c : cases) {
        PrivateDisplay display;
        if (display.name.isEmpty())
            GTEST_SKIP() << "needs Xvfb and xdotool";
        ProgramFolder folder;
        ASSERT_TRUE(folder.ok);
        QTemporaryDir home;
        const QString script = folder.file(QStringLiteral("pic.tcl"));
        writeFile(script, "SET SCREEN 320, 240, -1\nNEW SCREEN\nWINDOW 1, 50, 50, 200, 100, \"Pic\", 0\nEND\n");
        Workbench workbench(folder, display.name, c.picture ? QStringList{script} : QStringList{},
                            [&home](QProcessEnvironment &env) { env.insert(QStringLiteral("HOME"), home.path()); });
        std::optional<Workbench::Window> window;
        if (c.picture) {
            const auto doc = workbench.waitForWindowNamed(QStringLiteral("pic.tcl"));
            ASSERT_TRUE(doc) << c.name;
            workbench.xdo({"windowfocus", "--sync", doc->id});
            workbench.xdo({"key", "ctrl+r"});
            window = workbench.waitForWindowNamed(QStringLiteral("Pic"));
            QThread::msleep(500); // the run has ended
        } else {
            window = workbench.waitForWindowNamed(QStringLiteral("untitled.tcl"));
        }
        ASSERT_TRUE(window) << c.name;
        workbench.xdo({"windowraise", window->id});
        workbench.xdo({"windowfocus", "--sync", window->id});
        if (!c.picture)
            workbench.xdo({"type", "END"});
        workbench.xdo({"key", c.key});
        const auto dialog = workbench.waitForWindowNamed(QString::fromLatin1(c.dialog));
        ASSERT_TRUE(dialog) << c.name;
        QThread::msleep(300);
        workbench.xdo({"windowfocus", "--sync", dialog->id});
        workbench.xdo({"type", "--delay", "20", c.saved}); // replaces the proposed name
        workbench.xdo({"key", "Return"});
        const QString saved = QDir(home.path()).filePath(QString::fromLatin1(c.saved));
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(saved) && clock.elapsed() < 10000)
            QThread::msleep(100);
        QThread::msleep(200);
        EXPECT_TRUE(QFile::exists(saved)) << c.name << ": saved in the home folder";
        EXPECT_FALSE(QFile::exists(folder.file(QString::fromLatin1(c.saved)))) << c.name << ": not in the program folder";
        if (c.picture) {
            EXPECT_EQ(QImage(saved, "JPG").size(), QSize(200, 100)) << c.name;
        } else {
            EXPECT_EQ(readFile(saved), QByteArray("END")) << c.name;
        }
    }
}

// Quit with two changed documents asks about each in turn, and brings each forward before asking about
// it: the document asked about stands right under its question. Return saves it.
TEST(ApplicationTest, QuitBringsEachChangedDocumentForwardBeforeAskingAboutIt)
{
    const auto prepare = [](const ProgramFolder &folder) {
        writeFile(folder.file(QStringLiteral("a.tcl")), "END\n");
        writeFile(folder.file(QStringLiteral("b.tcl")), "END\n");
        return QStringList{folder.file(QStringLiteral("a.tcl")), folder.file(QStringLiteral("b.tcl"))};
    };
    const bool shown = onEveryDesk({}, prepare, [](const StackingDesk &desk, const ProgramFolder &folder, const std::string &name) {
        Workbench &workbench = *desk.workbench;
        // Both changed, b.tcl last in front: a.tcl, asked about first, lies behind it.
        for (const char *doc : {"a.tcl", "b.tcl"}) {
            ASSERT_TRUE(desk.focus(QString::fromLatin1(doc))) << name;
            workbench.xdo({"key", "ctrl+Home"});
            workbench.xdo({"type", "x"});
        }
        workbench.xdo({"key", "ctrl+q"});
        for (const char *doc : {"a.tcl", "b.tcl"}) {
            const QString asked = QString::fromLatin1(doc);
            const QString other = asked == QLatin1String("a.tcl") ? QStringLiteral("b.tcl") : QStringLiteral("a.tcl");
            // The question is titled by the document's name, as the document is.
            const auto question = workbench.waitForWindow([&](const Workbench::Window &w) {
                return w.name == asked && w.frame.width() < 700 && w.frame.height() < 400;
            });
            ASSERT_TRUE(question) << name << ": " << doc;
            QElapsedTimer clock;
            clock.start();
            QStringList stack;
            bool forward = false;
            while (!forward && clock.elapsed() < 20000) {
                QThread::msleep(200);
                stack = workbench.stacking();
                // Without the question on top, the asked document stands above the other one (a changed
                // document's title ends in "*").
                const qsizetype q = stack.indexOf(asked);
                QStringList below = stack;
                if (q >= 0)
                    below.removeAt(q);
                for (QString &n : below)
                    if (n.endsWith(u'*'))
                        n.chop(1);
                forward = depthOf(below, asked) < depthOf(below, other);
            }
            EXPECT_TRUE(forward) << name << ": " << doc << " behind: " << stack.join(u',').toStdString();
            workbench.xdo({"windowfocus", "--sync", question->id});
            workbench.xdo({"key", "Return"});
            EXPECT_TRUE(waitForContent(folder.file(asked), "xEND\n")) << name << ": " << doc << " saved";
        }
    });
    if (!shown)
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and xwininfo";
}

// Escape puts the find panel away; the panel goes with the documents while a script runs and comes back
// with them.
TEST(ApplicationTest, TheFindPanelClosesByEscapeAndHidesWithTheDocumentsDuringARun)
{
    const auto prepare = [](const ProgramFolder &folder) {
        writeFile(folder.file(QStringLiteral("wait.tcl")),
                  (QStringLiteral("OUTPUT \"") + folder.file(QStringLiteral("seen.txt")) +
                   QStringLiteral("\"\nSAVE 1, ENDLINE\nCLOSE OUTPUT\nPAUSE 2\nEND\n"))
                      .toUtf8());
        return QStringList{folder.file(QStringLiteral("wait.tcl"))};
    };
    const bool shown = onEveryDesk({}, prepare, [](const StackingDesk &desk, const ProgramFolder &folder, const std::string &name) {
        Workbench &workbench = *desk.workbench;
        const auto panelShown = [&workbench] {
            for (const Workbench::Window &w : workbench.visibleWindows())
                if (w.name == QLatin1String("Find"))
                    return true;
            return false;
        };
        ASSERT_TRUE(desk.focus(QStringLiteral("wait.tcl"))) << name;
        workbench.xdo({"key", "ctrl+f"});
        const auto panel = workbench.waitForWindowNamed(QStringLiteral("Find"));
        ASSERT_TRUE(panel) << name;
        QThread::msleep(300);
        workbench.xdo({"windowfocus", "--sync", panel->id});
        workbench.xdo({"key", "Escape"});
        EXPECT_TRUE(waitUntilNoWindowNamed(workbench, QStringLiteral("Find"))) << name << ": Escape closes the panel";

        ASSERT_TRUE(desk.focus(QStringLiteral("wait.tcl"))) << name;
        workbench.xdo({"key", "ctrl+f"});
        ASSERT_TRUE(workbench.waitForWindowNamed(QStringLiteral("Find"))) << name;
        ASSERT_TRUE(desk.focus(QStringLiteral("wait.tcl"))) << name;
        workbench.xdo({"key", "ctrl+r"});
        ASSERT_FALSE(waitForLine(folder.file(QStringLiteral("seen.txt"))).isEmpty()) << name;
        EXPECT_FALSE(panelShown()) << name << ": the panel stays while the script runs";
        EXPECT_TRUE(workbench.waitForWindowNamed(QStringLiteral("Find"))) << name << ": the panel comes back after the run";
    });
    if (!shown)
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and xwininfo";
}

// Escape in the question whether to save a changed document is Cancel: the question goes, the document
// stays open with its changes (which a later save still writes).
TEST(ApplicationTest, EscapeInTheSaveQuestionCancelsTheClose)
{
    PrivateDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const QString path = folder.file(QStringLiteral("changed.tcl"));
    writeFile(path, "END\n");
    Workbench workbench(folder, display.name, path);
    const auto doc = workbench.waitForWindowNamed(QStringLiteral("changed.tcl"));
    ASSERT_TRUE(doc);
    workbench.xdo({"windowfocus", "--sync", doc->id});
    workbench.xdo({"key", "ctrl+Home"});
    workbench.xdo({"type", "x"});
    workbench.xdo({"key", "ctrl+w"});
    // The question is titled by the document's name as well.
    const auto question = workbench.waitForWindow(
        [&](const Workbench::Window &w) { return w.id != doc->id && w.name == QLatin1String("changed.tcl"); });
    ASSERT_TRUE(question);
    QThread::msleep(300);
    workbench.xdo({"windowfocus", "--sync", question->id});
    workbench.xdo({"key", "Escape"});
    QElapsedTimer clock;
    clock.start();
    bool asked = true;
    while (asked && clock.elapsed() < 20000) {
        QThread::msleep(100);
        asked = false;
        for (const Workbench::Window &w : workbench.visibleWindows())
            asked = asked || w.id == question->id;
    }
    EXPECT_FALSE(asked) << "the question stays after Escape";
    bool open = false;
    for (const Workbench::Window &w : workbench.visibleWindows())
        open = open || w.id == doc->id;
    ASSERT_TRUE(open) << "the document closed";
    EXPECT_EQ(readFile(path), QByteArray("END\n")) << "nothing was saved";
    workbench.xdo({"windowfocus", "--sync", doc->id});
    workbench.xdo({"key", "ctrl+s"});
    EXPECT_TRUE(waitForContent(path, "xEND\n")) << "the change is kept: " << readFile(path).toStdString();
}

namespace {

// The menus of the workbench on the screen: its small windows other than the given one.
QList<Workbench::Window> openMenus(const Workbench &workbench, const Workbench::Window &window)
{
    QList<Workbench::Window> menus;
    for (const Workbench::Window &w : workbench.visibleWindows())
        if (w.id != window.id && w.frame.width() < 500 && w.frame.height() < 400)
            menus << w;
    return menus;
}

// Waits until the number of open menus is `count` (more or fewer as `more` says); false when that did not
// happen within 20 s. The waits end as soon as the menus are there; their bound is for a loaded machine.
bool waitForMenus(const Workbench &workbench, const Workbench::Window &window, qsizetype count, bool more)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        const qsizetype open = openMenus(workbench, window).size();
        if (more ? open >= count : open <= count)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Opens the Recorder menu of a window from the keyboard (its first item, Port, chosen) and walks it with
// the keys, each once the menu is up; a submenu's items only once it has opened (Right). False when the
// menu or a submenu did not open, or a menu of an earlier walk did not close.
bool walkRecorderMenu(const Workbench &workbench, const Workbench::Window &window, const QStringList &keys)
{
    if (!waitForMenus(workbench, window, 0, false))
        return false;
    workbench.xdo({"windowraise", window.id});
    workbench.xdo({"windowfocus", "--sync", window.id});
    QThread::msleep(200);
    workbench.xdo({"key", "alt+r"});
    if (!waitForMenus(workbench, window, 1, true))
        return false;
    qsizetype depth = 1;
    for (const QString &key : keys) {
        QThread::msleep(100);
        workbench.xdo({"key", key});
        if (key == QLatin1String("Right") && !waitForMenus(workbench, window, ++depth, true))
            return false;
    }
    return true;
}

// Opens the Recorder menu of a window and closes it again with Escape, once the menus of an earlier walk
// have closed: once it has come and gone, the workbench has handled everything before it (a modal dialog
// opened by an earlier choice keeps the menu from opening). False when the menu did not come or did not
// go; what is on the screen then is in `seen`.
bool menuComesAndGoes(const Workbench &workbench, const Workbench::Window &window, QString *seen)
{
    const auto tell = [&](const QString &what) {
        QStringList names;
        for (const Workbench::Window &w : workbench.visibleWindows())
            names << QStringLiteral("%1 %2x%3").arg(w.name).arg(w.frame.width()).arg(w.frame.height());
        *seen = what + QStringLiteral("; on the screen: ") + names.join(QStringLiteral(", "));
        return false;
    };
    if (!waitForMenus(workbench, window, 0, false))
        return tell(QStringLiteral("the earlier menu stayed open"));
    workbench.xdo({"windowfocus", "--sync", window.id});
    workbench.xdo({"key", "alt+r"});
    if (!waitForMenus(workbench, window, 1, true))
        return tell(QStringLiteral("the menu did not open"));
    workbench.xdo({"key", "Escape"});
    if (!waitForMenus(workbench, window, 0, false))
        return tell(QStringLiteral("the menu stayed open after Escape"));
    return true;
}

bool windowShown(const Workbench &workbench, const QString &name)
{
    for (const Workbench::Window &w : workbench.visibleWindows())
        if (w.name == name)
            return true;
    return false;
}

// The root window of the display, as xdotool names windows (decimal).
QString rootWindow(const Workbench &workbench)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Window id: (0x[0-9a-fA-F]+)")).match(workbench.onDisplay(QStringLiteral("xwininfo"), {"-root"}));
    return m.hasMatch() ? QString::number(m.captured(1).toULongLong(nullptr, 16)) : QString();
}

} // namespace

// While a script records through port 1 (the simulated recorder on the loopback, chosen in the Recorder
// menu), every Recorder item that would reopen the port, change its baud rate, talk over it or load
// another definition is refused: the script's one connection stays, nothing else is sent over it, the
// saved preferences stay as they were, and STOP REC reaches the recorder that recorded. Once the run has
// ended the same items work again, and the service console opens inside the screen.
TEST(ApplicationTest, TheRecorderMenuLeavesARunningScriptsPortAlone)
{
    struct Try {
        const char *item;
        QStringList keys;      // after the menu has opened with Port chosen
        const char *window;    // the window the item would open; empty: none
    };
    const Try tries[] = {
        {"Port > its first entry", {"Right", "Return"}, ""},
        {"Baud Rate > 9600", {"Down", "Right", "Return"}, ""},
        {"Definition File Editor", {"Down", "Down", "Return"}, "Definition File Editor"},
        {"Recorder Information", {"Down", "Down", "Down", "Return"}, "Recorder info:"},
        {"Service Console", {"Down", "Down", "Down", "Down", "Return"}, "Service Console"},
    };
    const auto prepare = [](const ProgramFolder &folder) {
        const QString go = folder.file(QStringLiteral("go"));
        const QString done = folder.file(QStringLiteral("done.txt"));
        const QString script = folder.file(QStringLiteral("record.tcl"));
        writeFile(script, QStringLiteral("START REC \"\", 0\n"
                                         "b9 = ZDDRC\n"
                                         "PRINT \"recording\\n\"\n"
                                         "OUTPUT \"%3\"\n"
                                         "SAVE b9, ENDLINE\n"
                                         "CLOSE OUTPUT\n"
                                         ":wait\n"
                                         "TICKS 100\n"
                                         "b1 = CHKFILE \"%1\"\n"
                                         "IF b1 = 0 GOTO :wait\n"
                                         "STOP REC\n"
                                         "OUTPUT \"%2\"\n"
                                         "SAVE b9, \" \", ZDDRC, ENDLINE\n"
                                         "CLOSE OUTPUT\n")
                              .arg(go, done, folder.file(QStringLiteral("recording.txt")))
                              .toUtf8());
        return QStringList{script};
    };
    // The simulator of the desk being checked; the preferences name it as port 1 before the start.
    std::unique_ptr<RecorderSimulator> sim;
    const auto withRecorder = [&](const ProgramFolder &folder) {
        sim = std::make_unique<RecorderSimulator>(RecorderSimulator::Link::Tcp);
        const QString address = sim->portName().mid(1); // without the "@"
        QStringList stored = prefs::firstRunEntries();
        stored[2] = QStringLiteral("/dev/cu.@") + address;
        stored[6] = address;
        writeFile(folder.file(prefs::FILE_NAME), plist::writeStringArray(stored));
        return prepare(folder);
    };
    const bool shown = onEveryDesk({}, withRecorder, [&](const StackingDesk &desk, const ProgramFolder &folder, const std::string &name) {
        Workbench &workbench = *desk.workbench;
        const QString prefsFile = folder.file(prefs::FILE_NAME);
        const bool started = desk.start(StartBy::ScriptRun, QStringLiteral("record.tcl"));
        QStringList names;
        for (const Workbench::Window &w : workbench.visibleWindows())
            names << w.name;
        ASSERT_TRUE(started) << name << ": " << names.join(u',').toStdString();
        const auto print = workbench.waitForWindowNamed(QStringLiteral("untitled.tcl"));
        ASSERT_TRUE(print) << name;
        // The recording has started once the script goes on behind START REC.
        ASSERT_FALSE(waitForLine(folder.file(QStringLiteral("recording.txt"))).isEmpty()) << name << ": the recording did not start";
        ASSERT_FALSE(sim->commands().isEmpty()) << name << ": the script did not reach the recorder";
        QElapsedTimer clock;
        const QByteArray prefsBefore = readFile(prefsFile);
        const qsizetype commandsBefore = sim->commands().size();
        ASSERT_EQ(sim->connections(), 1) << name;

        for (const Try &t : tries) {
            ASSERT_TRUE(walkRecorderMenu(workbench, *print, t.keys)) << name << ": " << t.item;
            // The menu coming and going again shows the choice handled (and no modal dialog open).
            QString seen;
            EXPECT_TRUE(menuComesAndGoes(workbench, *print, &seen)) << name << ": " << t.item << " held the workbench: " << seen.toStdString();
            if (*t.window) {
                EXPECT_FALSE(windowShown(workbench, QLatin1String(t.window))) << name << ": " << t.item << " opened";
            }
            EXPECT_EQ(sim->connections(), 1) << name << ": " << t.item << " reopened the port";
            EXPECT_EQ(sim->commands().size(), commandsBefore) << name << ": " << t.item << " talked to the recorder";
            EXPECT_EQ(readFile(prefsFile), prefsBefore) << name << ": " << t.item << " changed the preferences";
        }

        writeFile(folder.file(QStringLiteral("go")), "go\n");
        const QList<double> values = numbersOf(waitForLine(folder.file(QStringLiteral("done.txt"))));
        ASSERT_EQ(values.size(), 2) << name;
        EXPECT_EQ(values[0], 0) << name << ": START REC";
        EXPECT_EQ(values[1], 0) << name << ": STOP REC went to the recorder that recorded";
        EXPECT_EQ(sim->connections(), 1) << name;

        // After the run: the baud choice is saved, and the service console opens, on the screen.
        const auto after = workbench.waitForWindowNamed(QStringLiteral("record.tcl"));
        ASSERT_TRUE(after) << name;
        ASSERT_TRUE(walkRecorderMenu(workbench, *after, {"Down", "Right", "Return"})) << name;
        clock.restart();
        while (readFile(prefsFile) == prefsBefore && clock.elapsed() < 10000)
            QThread::msleep(100);
        const QStringList saved = plist::readStringArray(readFile(prefsFile)).value_or(QStringList());
        ASSERT_GT(saved.size(), 3) << name;
        EXPECT_EQ(saved[3].toDouble(), 0.0) << name << ": the baud choice after the run";
        ASSERT_TRUE(walkRecorderMenu(workbench, *after, {"Down", "Down", "Down", "Down", "Return"})) << name;
        const auto console = workbench.waitForWindowNamed(QStringLiteral("Service Console"));
        ASSERT_TRUE(console) << name << ": the service console after the run";
        QThread::msleep(700);
        for (const Workbench::Window &w : workbench.visibleWindows()) {
            if (w.id == console->id) {
                EXPECT_TRUE(QRect(0, 0, 1280, 1024).contains(w.frame))
                    << name << ": the console stands at " << w.frame.x() << "," << w.frame.y() << " " << w.frame.width()
                    << "x" << w.frame.height();
            }
        }
    });
    if (!shown)
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and xwininfo";
}

namespace {

// The identification's commands, in the order the recorder receives them.
const QByteArray IDENTIFICATION = "VS\r%00\r%13\r%08\r%09\r";

// Waits up to 20 s until the simulator has received a command line; false when it did not come.
bool waitForCommand(const RecorderSimulator &sim, const QByteArray &line)
{
    QElapsedTimer clock;
    clock.start();
    while (!sim.commands().contains(line) && clock.elapsed() < 20000)
        QThread::msleep(50);
    return sim.commands().contains(line);
}

// Types a line into the service console, as a user at its prompt.
void typeIntoConsole(const Workbench &workbench, const Workbench::Window &console, const char *line)
{
    workbench.xdo({"windowraise", console.id});
    workbench.xdo({"windowfocus", "--sync", console.id});
    QThread::msleep(300);
    workbench.xdo({"type", "--delay", "30", line});
    workbench.xdo({"key", "Return"});
}

// Preferences naming the simulator's TCP address as port 1 (the Recorder menu's TCP entry).
void choosePort1(const ProgramFolder &folder, const RecorderSimulator &sim)
{
    const QString address = sim.portName().mid(1); // without the "@"
    QStringList stored = prefs::firstRunEntries();
    stored[2] = QStringLiteral("/dev/cu.@") + address;
    stored[6] = address;
    writeFile(folder.file(prefs::FILE_NAME), plist::writeStringArray(stored));
}

// A script that starts and stops a recording on port 1 as chosen and writes both ZDDRC values into done.
void writeRecordingScript(const QString &script, const QString &done)
{
    writeFile(script, QStringLiteral("START REC \"\", 0\nb1 = ZDDRC\nSTOP REC\n"
                                     "OUTPUT \"%1\"\nSAVE b1, \" \", ZDDRC, ENDLINE\nCLOSE OUTPUT\n")
                          .arg(done)
                          .toUtf8());
}

// The Service Console opened from the document's Recorder menu, once it has connected to its recorder
// (up to 20 s); nothing when it did not open or connect.
std::optional<Workbench::Window> openServiceConsole(const Workbench &workbench, const Workbench::Window &doc,
                                                    const RecorderSimulator &recorder)
{
    if (!walkRecorderMenu(workbench, doc, {"Down", "Down", "Down", "Down", "Return"}))
        return std::nullopt;
    const auto console = workbench.waitForWindowNamed(QStringLiteral("Service Console"));
    QElapsedTimer clock;
    clock.start();
    while (console && recorder.connections() < 1 && clock.elapsed() < 20000)
        QThread::msleep(50);
    return recorder.connections() == 1 ? console : std::nullopt;
}

} // namespace

// The service console open on the recorder of the Recorder menu (on the loopback) while a script names
// another recorder (on a pseudo-terminal): Recorder Information identifies the console's recorder and the
// console has its port again afterwards; the run's SWRITE before any recorder command, START REC and STOP
// REC go whole to the recorder the script named, and the console's recorder receives nothing of the run;
// once the run has ended the console talks to its own recorder again. The script's port was its run's
// alone: afterwards Recorder Information asks the chosen recorder, closing the definition editor saves
// the chosen port, a newly opened console talks to the chosen recorder, and a run that names no port
// records from it.
TEST(ApplicationTest, ARunTalksToTheRecorderItsScriptNamesBesideTheServiceConsole)
{
    RecorderSimulator consoles(RecorderSimulator::Link::Tcp);
    RecorderSimulator named(RecorderSimulator::Link::Pty);
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    choosePort1(folder, consoles);
    const QString prefsFile = folder.file(prefs::FILE_NAME);
    // A default definition for the editor to open.
    const QString def = folder.file(QStringLiteral("a.def"));
    writeFile(def, "SA\rN: test\rR: $0300\rF: $00 $10\rC01 ECG    mV   $00 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\rSE\r");
    QStringList stored = plist::readStringArray(readFile(prefsFile)).value_or(QStringList());
    ASSERT_GT(stored.size(), 7);
    stored[7] = def;
    writeFile(prefsFile, plist::writeStringArray(stored));
    const QString chosen = QStringLiteral("/dev/cu.@") + consoles.portName().mid(1);
    const QString done = folder.file(QStringLiteral("done.txt"));
    const QString script = folder.file(QStringLiteral("record.tcl"));
    writeFile(script, QStringLiteral("SET SPORT \"%1\", 5, 0\nSWRITE \"MARKB\\r\"\nTICKS 300\nSTART REC \"\", 0\n"
                                     "b1 = ZDDRC\nSTOP REC\n"
                                     "OUTPUT \"%2\"\nSAVE b1, \" \", ZDDRC, ENDLINE\nCLOSE OUTPUT\n")
                          .arg(named.portName(), done)
                          .toUtf8());
    // A run that names no port: the recorder chosen in the menu.
    const QString plainDone = folder.file(QStringLiteral("plain.txt"));
    const QString plain = folder.file(QStringLiteral("plain.tcl"));
    writeRecordingScript(plain, plainDone);
    StackingDesk desk(true, {script, plain}, folder);
    if (!desk.ready())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop, xwininfo and openbox";
    Workbench &workbench = *desk.workbench;
    const auto doc = desk.focus(QStringLiteral("record.tcl"));
    ASSERT_TRUE(doc);

    const auto console = openServiceConsole(workbench, *doc, consoles);
    ASSERT_TRUE(console) << "the service console did not open and connect to its recorder";

    // Recorder Information identifies through the console's port, and the console goes on with it.
    const auto recorderInformation = [&] {
        if (!walkRecorderMenu(workbench, *doc, {"Down", "Down", "Down", "Return"}))
            return false;
        const auto info = workbench.waitForWindowNamed(QStringLiteral("Recorder info:"));
        if (!info)
            return false;
        workbench.xdo({"windowfocus", "--sync", info->id});
        workbench.xdo({"key", "Return"});
        return waitUntilNoWindowNamed(workbench, QStringLiteral("Recorder info:"));
    };
    ASSERT_TRUE(recorderInformation()) << "no recorder information";
    EXPECT_EQ(consoles.received(), IDENTIFICATION);
    typeIntoConsole(workbench, *console, "zz");
    EXPECT_TRUE(waitForCommand(consoles, "zz")) << "the console lost its recorder after Recorder Information";

    // The run, with the console open.
    const QByteArray consoleBefore = consoles.received();
    ASSERT_TRUE(desk.start(StartBy::ScriptRun, QStringLiteral("record.tcl")));
    const QList<double> values = numbersOf(waitForLine(done));
    ASSERT_EQ(values.size(), 2) << "the run did not end";
    EXPECT_EQ(values[0], 0) << "START REC";
    EXPECT_EQ(values[1], 0) << "STOP REC";
    const QByteArray runs = "MARKB\r" + IDENTIFICATION + "%9401\r%9023\rYO\r" + IDENTIFICATION + "#\r";
    EXPECT_EQ(named.received(), runs);
    EXPECT_EQ(named.recordingStatus(), 0) << "the named recorder was not stopped";
    EXPECT_EQ(consoles.received(), consoleBefore) << "the console's recorder received the run's commands";
    EXPECT_EQ(consoles.recordingStatus(), 0);

    // After the run the console goes on with its own recorder.
    ASSERT_TRUE(workbench.waitForWindowNamed(QStringLiteral("record.tcl")));
    typeIntoConsole(workbench, *console, "kk");
    EXPECT_TRUE(waitForCommand(consoles, "kk")) << "the console did not get its recorder back after the run";
    EXPECT_FALSE(named.commands().contains("kk"));

    // The port the script named was the run's: Recorder Information asks the chosen recorder, and the
    // console still has its own afterwards.
    const QByteArray consoleAfterRun = consoles.received();
    ASSERT_TRUE(recorderInformation()) << "no recorder information after the run";
    EXPECT_EQ(named.received(), runs) << "Recorder Information asked the recorder of the run";
    EXPECT_EQ(consoles.received(), consoleAfterRun + IDENTIFICATION);
    typeIntoConsole(workbench, *console, "mm");
    EXPECT_TRUE(waitForCommand(consoles, "mm")) << "the console lost its recorder after Recorder Information";

    // Closing the definition editor saves the preferences: with the port chosen in the menu.
    ASSERT_TRUE(walkRecorderMenu(workbench, *doc, {"Down", "Down", "Return"}));
    const auto editor = workbench.waitForWindowNamed(QStringLiteral("Definition File Editor"));
    ASSERT_TRUE(editor) << "the definition editor did not open";
    workbench.xdo({"windowfocus", "--sync", editor->id});
    QThread::msleep(300);
    workbench.xdo({"key", "Escape"});
    ASSERT_TRUE(waitUntilNoWindowNamed(workbench, QStringLiteral("Definition File Editor")));
    QThread::msleep(500);
    const QStringList saved = plist::readStringArray(readFile(prefsFile)).value_or(QStringList());
    ASSERT_GT(saved.size(), 3);
    EXPECT_EQ(saved[2], chosen) << "the preferences took the run's port";
    EXPECT_EQ(saved[3].toDouble(), 4.0) << "the preferences took the run's rate (5)";

    // A service console opened now talks to the chosen recorder.
    ASSERT_TRUE(walkRecorderMenu(workbench, *doc, {"Down", "Down", "Down", "Down", "Return"}));
    const auto second = workbench.waitForWindow([&](const Workbench::Window &w) {
        return w.name == QLatin1String("Service Console") && w.id != console->id;
    });
    ASSERT_TRUE(second) << "no second service console";
    typeIntoConsole(workbench, *second, "nn");
    EXPECT_TRUE(waitForCommand(consoles, "nn")) << "a new console does not talk to the chosen recorder";
    EXPECT_FALSE(named.commands().contains("nn"));

    // A run that names no port records from the chosen recorder.
    const QByteArray consoleBeforePlain = consoles.received();
    ASSERT_TRUE(desk.start(StartBy::ScriptRun, QStringLiteral("plain.tcl")));
    const QList<double> plainValues = numbersOf(waitForLine(plainDone));
    ASSERT_EQ(plainValues.size(), 2) << "the run without a port did not end";
    EXPECT_EQ(plainValues[0], 0) << "START REC without a port";
    EXPECT_EQ(plainValues[1], 0) << "STOP REC without a port";
    EXPECT_TRUE(consoles.received().mid(consoleBeforePlain.size()).contains("%9401\r%9023\rYO\r"))
        << "the run without a port did not record from the chosen recorder";
    EXPECT_EQ(named.received(), runs) << "the run without a port reached the recorder of the earlier run";
}

// The service console open on a recorder over TCP whose link drops and comes back at once (the recorder
// restarted on its address): the console lets the dead link go, Recorder Information after one such drop
// finds the recorder that came back, and so does a run after another (ZDDRC 0 for its START REC and STOP
// REC); once the run has ended the console talks to the recorder that came back.
TEST(ApplicationTest, AServiceConsoleAcrossADroppedLinkLeavesThePortToThoseWhoNeedIt)
{
    auto recorder = std::make_unique<RecorderSimulator>(RecorderSimulator::Link::Tcp);
    const QString address = recorder->portName().mid(1);
    RecorderSimConfig again;
    again.tcpPort = address.mid(address.lastIndexOf(QLatin1Char(':')) + 1).toInt();
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    choosePort1(folder, *recorder);
    const QString done = folder.file(QStringLiteral("done.txt"));
    const QString script = folder.file(QStringLiteral("record.tcl"));
    writeRecordingScript(script, done);
    StackingDesk desk(true, {script}, folder);
    if (!desk.ready())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop, xwininfo and openbox";
    Workbench &workbench = *desk.workbench;
    const auto doc = desk.focus(QStringLiteral("record.tcl"));
    ASSERT_TRUE(doc);
    const auto console = openServiceConsole(workbench, *doc, *recorder);
    ASSERT_TRUE(console) << "the service console did not open and connect to its recorder";
    // The recorder dies and a new one serves on its address at once.
    const auto dropAndRestore = [&] {
        recorder->kill();
        recorder.reset();
        recorder = std::make_unique<RecorderSimulator>(RecorderSimulator::Link::Tcp, again);
    };

    dropAndRestore();
    ASSERT_TRUE(walkRecorderMenu(workbench, *doc, {"Down", "Down", "Down", "Return"}));
    const auto info = workbench.waitForWindow([](const Workbench::Window &w) {
        return w.name == QLatin1String("Recorder info:") || w.name == QLatin1String("Attention!");
    });
    ASSERT_TRUE(info) << "Recorder Information showed nothing";
    EXPECT_EQ(info->name, QStringLiteral("Recorder info:")) << "Recorder Information did not find the recorder that came back";
    EXPECT_EQ(recorder->received(), IDENTIFICATION);
    workbench.xdo({"windowfocus", "--sync", info->id});
    workbench.xdo({"key", "Return"});
    ASSERT_TRUE(waitUntilNoWindowNamed(workbench, info->name));

    dropAndRestore();
    ASSERT_TRUE(desk.start(StartBy::ScriptRun, QStringLiteral("record.tcl")));
    const QList<double> values = numbersOf(waitForLine(done));
    ASSERT_EQ(values.size(), 2) << "the run did not end";
    EXPECT_EQ(values[0], 0) << "START REC after the link came back";
    EXPECT_EQ(values[1], 0) << "STOP REC after the link came back";
    EXPECT_TRUE(recorder->received().contains("%9401\r%9023\rYO\r"));

    // After the run the console talks to the recorder that came back.
    ASSERT_TRUE(workbench.waitForWindowNamed(QStringLiteral("record.tcl")));
    typeIntoConsole(workbench, *console, "kk");
    EXPECT_TRUE(waitForCommand(*recorder, "kk")) << "the console did not get its recorder back after the run";
}

// The stop chord held for 0.6 s while the recorder identifies itself, from the moment it is asked for its
// battery text, ends the run there: with a recorder that answers at once, and with one that measures its
// battery first (the chord then goes down and up while the workbench waits for that reply), in START
// REC's own identification, in the one before the definition's upload and in STOP REC's. Nothing more
// reaches the recorder: no definition, no start, no stop. In LOAD DEF's alert that asks whether to
// send the definition again (no recorder behind the port), the chord ends the run rather than answering
// the alert with another attempt. And while START ONL meets a far end that sends without pause, the chord
// is heard: the run ends there, without the start's alert.
TEST(ApplicationTest, TheStopChordHeldBrieflyIsHeardWhileTheRecorderIdentifies)
{
    struct Case {
        const char *name;
        const char *statement;
        int batteryDelayMs; // the recorder's pause before its battery text
        int recording;      // the recorder's status before
        int occurrence;     // the chord goes down once the recorder has been asked this many times
    } cases[] = {
        {"START REC, answered at once", "START REC \"d.def\", 0", 0, 0, 1},
        {"START REC, battery measured", "START REC \"d.def\", 0", 400, 0, 1},
        {"START REC, battery measured, identification before the definition", "START REC \"d.def\", 0", 400, 0, 2},
        {"STOP REC, battery measured", "STOP REC", 400, 1, 1},
    };
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    writeFile(folder.file(QStringLiteral("d.def")),
              "SA\rR: $0300\rC01 ECG    mV   $00 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\rSE\r");
    // A recorder and a document of its own for every case, each script writing its file after the statement.
    std::vector<std::unique_ptr<RecorderSimulator>> sims;
    QStringList documents;
    const auto afterFile = [&folder](size_t i) { return folder.file(QStringLiteral("after%1.txt").arg(i)); };
    for (size_t i = 0; i < std::size(cases); ++i) {
        RecorderSimConfig cfg;
        cfg.recstatus = cases[i].recording;
        cfg.batteryReplyDelayMs = cases[i].batteryDelayMs;
        sims.push_back(std::make_unique<RecorderSimulator>(RecorderSimulator::Link::Pty, cfg));
        documents << folder.file(QStringLiteral("chord%1.tcl").arg(i));
        writeFile(documents.last(), QStringLiteral("SET SPORT \"%1\", 4, 0\nPRINT \"running\\n\"\n%2\n"
                                                   "OUTPUT \"%3\"\nSAVE 1, ENDLINE\nCLOSE OUTPUT\n")
                                        .arg(sims[i]->portName(), QLatin1String(cases[i].statement), afterFile(i))
                                        .toUtf8());
    }
    RecorderSimConfig flooding;
    flooding.sendsWithoutPause = true;
    RecorderSimulator flood(RecorderSimulator::Link::Tcp, flooding);
    const QString floodAfter = folder.file(QStringLiteral("after-flood.txt"));
    documents << folder.file(QStringLiteral("flood.tcl"));
    writeFile(documents.last(), QStringLiteral("SET SPORT \"%1\", 4, 0\nSTART ONL 0, 1, 1\n"
                                               "OUTPUT \"%2\"\nSAVE 1, ENDLINE\nCLOSE OUTPUT\n")
                                    .arg(flood.portName(), floodAfter)
                                    .toUtf8());
    const QString retryAfter = folder.file(QStringLiteral("after-retry.txt"));
    documents << folder.file(QStringLiteral("retry.tcl"));
    writeFile(documents.last(), QStringLiteral("SET SPORT \"%1\", 4, 0\nLOAD DEF \"d.def\", 1\n"
                                               "OUTPUT \"%2\"\nSAVE 1, ENDLINE\nCLOSE OUTPUT\n")
                                    .arg(folder.file(QStringLiteral("no-recorder-here")), retryAfter)
                                    .toUtf8());
    StackingDesk desk(true, documents, folder);
    if (!desk.ready())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop, xwininfo and openbox";
    Workbench &workbench = *desk.workbench;
    // The chord held 0.6 s; the alert of the stopped run, when it came.
    const auto holdChord = [&workbench] {
        workbench.xdo({"keydown", "shift+alt+ctrl"});
        QThread::msleep(600);
        workbench.xdo({"keyup", "shift+alt+ctrl"});
        return workbench.waitForWindowNamed(QStringLiteral("Program stopped"));
    };
    const auto dismiss = [&workbench](const auto &stopped) {
        workbench.xdo({"windowfocus", "--sync", stopped->id});
        workbench.xdo({"key", "Return"});
        ASSERT_TRUE(waitUntilNoWindowNamed(workbench, QStringLiteral("Program stopped")));
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const RecorderSimulator &sim = *sims[i];
        const QString document = QFileInfo(documents[int(i)]).fileName();
        ASSERT_TRUE(desk.start(StartBy::ScriptRun, document));
        QElapsedTimer clock;
        clock.start();
        while (sim.received().count("%08\r") < c.occurrence && clock.elapsed() < 20000)
            QThread::msleep(2);
        ASSERT_EQ(sim.received().count("%08\r"), c.occurrence) << "the recorder was not asked";
        const auto stopped = holdChord();
        EXPECT_TRUE(stopped) << "the chord was not heard";
        EXPECT_FALSE(QFile::exists(afterFile(i))) << "the run went on";
        QThread::msleep(300);
        const QByteArray got = sim.received();
        for (const char *sent : {"SA\r", "%9401\r", "YO\r", "#\r"})
            EXPECT_FALSE(got.contains(sent)) << sent << " reached the recorder after the chord";
        EXPECT_EQ(sim.recordingStatus(), c.recording);
        if (stopped)
            dismiss(stopped);
        ASSERT_TRUE(workbench.waitForWindowNamed(document));
    }

    // LOAD DEF's retry alert: the chord closes it and ends the run; it is not asked again.
    SCOPED_TRACE("LOAD DEF's retry alert");
    ASSERT_TRUE(desk.start(StartBy::ScriptRun, QStringLiteral("retry.tcl")));
    const auto retry = workbench.waitForWindowNamed(QStringLiteral("Recoder does not respond"));
    ASSERT_TRUE(retry) << "no retry alert";
    const auto stopped = holdChord();
    EXPECT_TRUE(stopped) << "the chord was not heard in the retry alert";
    EXPECT_FALSE(windowShown(workbench, QStringLiteral("Recoder does not respond"))) << "the alert was asked again";
    EXPECT_FALSE(QFile::exists(retryAfter)) << "the run went on";
    if (stopped)
        dismiss(stopped);
    ASSERT_TRUE(workbench.waitForWindowNamed(QStringLiteral("retry.tcl")));

    // START ONL against a far end that sends without pause: the chord goes down as soon as the workbench
    // has connected, while it discards what waits before the identification (or reads the noise as
    // replies): it is heard there, before the start fails with its alert.
    SCOPED_TRACE("a far end that sends without pause");
    ASSERT_TRUE(desk.start(StartBy::ScriptRun, QStringLiteral("flood.tcl")));
    QElapsedTimer connected;
    connected.start();
    while (flood.connections() < 1 && connected.elapsed() < 20000)
        QThread::msleep(2);
    ASSERT_EQ(flood.connections(), 1) << "the workbench did not connect";
    const auto floodStopped = holdChord();
    EXPECT_TRUE(floodStopped) << "the chord was not heard";
    EXPECT_FALSE(windowShown(workbench, QStringLiteral("Attention!"))) << "the start's alert came after the chord";
    EXPECT_FALSE(QFile::exists(floodAfter)) << "the run went on";
    if (floodStopped)
        dismiss(floodStopped);
}

// A script without a screen that prints and waits for a key gets its key in its second run as in its
// first: the print window of the first run, hidden with the documents, comes back with the first PRINT
// and takes the keyboard. The key the script takes is consumed: it is not typed into the print window.
TEST(ApplicationTest, ASecondRunWithoutAScreenTakesItsKeyThroughThePrintWindow)
{
    const auto prepare = [](const ProgramFolder &folder) {
        const QString script = folder.file(QStringLiteral("ask.tcl"));
        writeFile(script, (QStringLiteral("PRINT \"press a key\\n\"\nb1 = GETKEY\nOUTPUT \"") + folder.file(QStringLiteral("seen.txt")) +
                           QStringLiteral("\"\nSAVE b1, ENDLINE\nCLOSE OUTPUT\n"))
                              .toUtf8());
        return QStringList{script};
    };
    const bool shown = onEveryDesk({}, prepare, [](const StackingDesk &desk, const ProgramFolder &folder, const std::string &name) {
        Workbench &workbench = *desk.workbench;
        const QString seen = folder.file(QStringLiteral("seen.txt"));
        for (const char *key : {"a", "b"}) {
            const std::string run = name + ", key " + key;
            QFile::remove(seen);
            ASSERT_TRUE(desk.start(StartBy::ScriptRun, QStringLiteral("ask.tcl"))) << run;
            ASSERT_TRUE(desk.waitUntilGone(QStringLiteral("ask.tcl"))) << run << ": the run hides its document";
            const auto print = workbench.waitForWindowNamed(QStringLiteral("untitled.tcl"));
            ASSERT_TRUE(print) << run << ": no print window in sight";
            QElapsedTimer clock;
            clock.start();
            while (workbench.xdo({"getwindowfocus"}) != print->id && clock.elapsed() < 20000)
                QThread::msleep(100);
            EXPECT_EQ(workbench.xdo({"getwindowfocus"}), print->id) << run << ": the print window has the keyboard";
            workbench.xdo({"key", key});
            const QList<double> values = numbersOf(waitForLine(seen));
            ASSERT_EQ(values.size(), 1) << run;
            EXPECT_EQ(values[0], key[0]) << run;
            ASSERT_TRUE(workbench.waitForWindowNamed(QStringLiteral("ask.tcl"))) << run << ": the document comes back";
            QThread::msleep(500);
            // Typed into it, the key would have changed the print window's text (its title then says so).
            EXPECT_TRUE(workbench.waitForWindowNamed(QStringLiteral("untitled.tcl")).has_value())
                << run << ": the key was typed into the print window";
        }
    });
    if (!shown)
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and xwininfo";
}

// The stop chord held for half a second ends a run wherever the keyboard is (with the print window, with
// no window of the workbench), in a loop of short waits as in a long wait.
TEST(ApplicationTest, TheStopChordIsTakenWhereverTheFocusIs)
{
    struct Case {
        const char *name;
        const char *document;
        const char *loop;  // the script's loop
        bool focusPrint;   // the print window has the keyboard, else the root window
    } cases[] = {
        {"short waits, print window", "short1.tcl", ":again\nTICKS 50\nGOTO :again\n", true},
        {"short waits, focus elsewhere", "short2.tcl", ":again\nTICKS 50\nGOTO :again\n", false},
        {"a long wait, focus elsewhere", "long.tcl", "TICKS 600000\n", false},
    };
    // The cases run one after the other in one workbench a desk, each script in a document of its own. A
    // script says when its loop begins (the file in_loop_N), and its line after the loop writes after_N.
    const auto file = [](const ProgramFolder &folder, const char *what, const Case &c) {
        return folder.file(QLatin1String(what) + QString::fromLatin1(c.document).section(u'.', 0, 0));
    };
    const auto prepare = [&](const ProgramFolder &folder) {
        QStringList documents;
        for (const Case &c : cases) {
            documents << folder.file(QLatin1String(c.document));
            writeFile(documents.last(), (QStringLiteral("PRINT \"looping\\n\"\nOUTPUT \"") + file(folder, "in_loop_", c) +
                                         QStringLiteral("\"\nSAVE 1, ENDLINE\nCLOSE OUTPUT\n") + QLatin1String(c.loop) +
                                         QStringLiteral("OUTPUT \"") + file(folder, "after_", c) +
                                         QStringLiteral("\"\nSAVE 1, ENDLINE\nCLOSE OUTPUT\n"))
                                            .toUtf8());
        }
        return documents;
    };
    const bool shown = onEveryDesk({}, prepare, [&](const StackingDesk &desk, const ProgramFolder &folder, const std::string &desktop) {
        Workbench &workbench = *desk.workbench;
        for (const Case &c : cases) {
            const std::string name = desktop + ", " + c.name;
            ASSERT_TRUE(desk.start(StartBy::ScriptRun, QLatin1String(c.document))) << name;
            const auto print = workbench.waitForWindowNamed(QStringLiteral("untitled.tcl"));
            ASSERT_TRUE(print) << name;
            ASSERT_FALSE(waitForLine(file(folder, "in_loop_", c)).isEmpty()) << name << ": the loop did not begin";
            if (c.focusPrint) {
                workbench.xdo({"windowfocus", "--sync", print->id});
            } else {
                const QString root = rootWindow(workbench);
                ASSERT_FALSE(root.isEmpty()) << name;
                workbench.xdo({"windowfocus", root});
            }
            QThread::msleep(300);
            workbench.xdo({"keydown", "shift+alt+ctrl"});
            QThread::msleep(500);
            workbench.xdo({"keyup", "shift+alt+ctrl"});
            const auto stopped = workbench.waitForWindowNamed(QStringLiteral("Program stopped"));
            EXPECT_TRUE(stopped) << name << ": the run went on";
            EXPECT_FALSE(QFile::exists(file(folder, "after_", c))) << name;
            if (!stopped)
                return;
            // The alert answered, the documents are back for the next case.
            workbench.xdo({"windowfocus", "--sync", stopped->id});
            workbench.xdo({"key", "Return"});
            ASSERT_TRUE(waitUntilNoWindowNamed(workbench, QStringLiteral("Program stopped"))) << name;
            ASSERT_TRUE(workbench.waitForWindowNamed(QLatin1String(c.document))) << name;
        }
    });
    if (!shown)
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and xwininfo";
}

namespace {

// Types the key into the window that has the keyboard and checks that the script saved it as the one
// number of its file.
void expectTheScriptGetsTheKey(const Workbench &workbench, const QString &file, char key, const std::string &name)
{
    workbench.xdo({"key", QString(QLatin1Char(key))});
    const QList<double> values = numbersOf(waitForLine(file));
    ASSERT_EQ(values.size(), 1) << name << ": the run did not get its key";
    EXPECT_EQ(values[0], key) << name;
}

// A script that waits until the test writes the file go, counting the keys it reads meanwhile (clicks
// are not counted), then saves the count into done.txt; it prints first, so the run has a print window.
QByteArray waitingScript(const ProgramFolder &folder)
{
    return QStringLiteral("PRINT \"waiting\\n\"\nb3 = 0\n:wait\nTICKS 100\nb2 = CHKKEY\nIF b2 < 2 GOTO :nokey\n"
                          "b3 = b3 + 1\n:nokey\nb1 = CHKFILE \"%1\"\nIF b1 = 0 GOTO :wait\nOUTPUT \"%2\"\n"
                          "SAVE b3, ENDLINE\nCLOSE OUTPUT\n")
        .arg(folder.file(QStringLiteral("go")), folder.file(QStringLiteral("done.txt")))
        .toUtf8();
}

// Holds the stop chord until the alert of a stopped run is up; false when it did not come.
bool stopByChord(const Workbench &workbench)
{
    workbench.xdo({"keydown", "shift+alt+ctrl"});
    const auto stopped = workbench.waitForWindowNamed(QStringLiteral("Program stopped"));
    workbench.xdo({"keyup", "shift+alt+ctrl"});
    if (!stopped)
        return false;
    QThread::msleep(300);
    workbench.xdo({"windowfocus", "--sync", stopped->id});
    workbench.xdo({"key", "Return"});
    return waitUntilNoWindowNamed(workbench, QStringLiteral("Program stopped"));
}

} // namespace

// While a script runs, no dialog of the workbench holds it up. The Voltage Divider (the Recorder menu
// opened with Alt held) opens beside the run as a window of its own: the script goes on, and what is
// typed into the calculator never reaches it. The items of the print window whose dialogs are modal (Go
// to Line, File > Open, Save As, Page Setup, Print, Insert Command) are refused and open nothing. The stop
// chord ends the run while the calculator is open and has the keyboard, and while a dialog of the
// script's own (MESSAGE) holds the script.
TEST(ApplicationTest, DialogsOpenedDuringARunNeverHoldItUp)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const QString wait = folder.file(QStringLiteral("wait.tcl"));
    const QString ask = folder.file(QStringLiteral("ask.tcl"));
    const QString go = folder.file(QStringLiteral("go"));
    const QString done = folder.file(QStringLiteral("done.txt"));
    const QString after = folder.file(QStringLiteral("after.txt"));
    writeFile(wait, waitingScript(folder));
    writeFile(ask, (QStringLiteral("PRINT \"asking\\n\"\nMESSAGE \"stop me\", 0\nOUTPUT \"") + after +
                    QStringLiteral("\"\nSAVE 1, ENDLINE\nCLOSE OUTPUT\n"))
                       .toUtf8());
    StackingDesk desk(true, {wait, ask}, folder);
    if (!desk.ready())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop, xwininfo and openbox";
    Workbench &workbench = *desk.workbench;
    using Window = Workbench::Window;
    const char *const refusedDialogs[] = {"Go to Line", "Open", "Save", "Page Setup", "Print", "Commands"};

    // The first run: the dialogs, then the calculator, and the script still ends when told to.
    ASSERT_TRUE(desk.start(StartBy::ScriptRun, QStringLiteral("wait.tcl")));
    const auto print = workbench.waitForWindowNamed(QStringLiteral("untitled.tcl"));
    ASSERT_TRUE(print);
    workbench.xdo({"windowfocus", "--sync", print->id});
    for (const char *key : {"ctrl+l", "ctrl+o", "ctrl+shift+s", "ctrl+p", "ctrl+shift+p", "ctrl+shift+i"}) {
        workbench.xdo({"key", key});
        QThread::msleep(200);
    }
    // The hidden item shows when Alt alone is held as the menu opens; it is the menu's last.
    workbench.xdo({"keydown", "Alt_L"});
    workbench.xdo({"key", "r"});
    const auto menu = workbench.waitForWindow(
        [&](const Window &w) { return w.id != print->id && w.frame.width() < 500 && w.frame.height() < 400; }, 20000);
    workbench.xdo({"keyup", "Alt_L"});
    ASSERT_TRUE(menu) << "the Recorder menu did not open";
    QThread::msleep(300);
    workbench.pointTo(menu->frame.center().x(), menu->frame.bottom() - 10);
    workbench.xdo({"click", "1"});
    const auto divider = workbench.waitForWindowNamed(QStringLiteral("Spannungsteiler"));
    ASSERT_TRUE(divider) << "the Voltage Divider did not open during the run";
    workbench.xdo({"windowfocus", "--sync", divider->id});
    workbench.xdo({"type", "--delay", "30", "12345"});
    writeFile(go, "go\n");
    const QList<double> counted = numbersOf(waitForLine(done));
    ASSERT_EQ(counted.size(), 1) << "the script did not go on while the calculator was open";
    EXPECT_EQ(counted[0], 0) << "keys of the calculator (or of the refused items) reached the script";
    for (const char *title : refusedDialogs)
        EXPECT_FALSE(windowShown(workbench, QLatin1String(title))) << title << " opened during the run";
    EXPECT_TRUE(windowShown(workbench, QStringLiteral("Spannungsteiler"))) << "the calculator stays after the run";

    // The chord with the calculator in front and the keyboard.
    QFile::remove(go);
    QFile::remove(done);
    ASSERT_TRUE(desk.start(StartBy::ScriptRun, QStringLiteral("wait.tcl")));
    ASSERT_TRUE(desk.waitUntilGone(QStringLiteral("wait.tcl")));
    workbench.xdo({"windowraise", divider->id});
    workbench.xdo({"windowfocus", "--sync", divider->id});
    EXPECT_TRUE(stopByChord(workbench)) << "the chord did not stop the run beside the calculator";
    EXPECT_FALSE(QFile::exists(done));

    // The chord while the script's own alert holds it: the alert goes, and the run ends there.
    ASSERT_TRUE(desk.start(StartBy::ScriptRun, QStringLiteral("ask.tcl")));
    const auto message = workbench.waitForWindowNamed(QStringLiteral("Message"));
    ASSERT_TRUE(message);
    QThread::msleep(300);
    EXPECT_TRUE(stopByChord(workbench)) << "the chord did not stop the run under its alert";
    EXPECT_FALSE(windowShown(workbench, QStringLiteral("Message")));
    EXPECT_FALSE(QFile::exists(after)) << "the run went on after its alert";
}

// Closing the last window of a running script is refused with a beep: Alt+F4 on its screen, Alt+F4 and
// File > Close (Ctrl+W) on the print window of a run that waits for a key. The window stays, and the key
// the script waits for still ends the run as it should. Beside a screen the print window closes as before.
TEST(ApplicationTest, TheLastWindowOfARunDoesNotClose)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const QString seen = folder.file(QStringLiteral("seen.txt"));
    const auto keyScript = [&](const QString &head) {
        return (head + QStringLiteral("b1 = GETKEY\nOUTPUT \"") + seen + QStringLiteral("\"\nSAVE b1, ENDLINE\nCLOSE OUTPUT\n")).toUtf8();
    };
    const QString screen = folder.file(QStringLiteral("screen.tcl"));
    const QString printing = folder.file(QStringLiteral("print.tcl"));
    const QString both = folder.file(QStringLiteral("both.tcl"));
    writeFile(screen, keyScript(QStringLiteral("SET SCREEN 400, 300, 100, 150, \"Stimulus\"\nNEW SCREEN\n")));
    writeFile(printing, keyScript(QStringLiteral("PRINT \"press a key\\n\"\n")));
    writeFile(both, keyScript(QStringLiteral("SET SCREEN 400, 300, 100, 150, \"Stimulus\"\nNEW SCREEN\nPRINT \"press a key\\n\"\n")));
    StackingDesk desk(true, {screen, printing, both}, folder);
    if (!desk.ready())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop, xwininfo and openbox";
    Workbench &workbench = *desk.workbench;
    struct Case {
        const char *document;
        const char *window; // the run's last window
        const char *closes; // the keys that try to close it
        char key;           // the key the script then gets
    };
    const Case cases[] = {
        {"screen.tcl", "Stimulus", "alt+F4", 'k'},
        {"print.tcl", "untitled.tcl", "alt+F4", 'm'},
        {"print.tcl", "untitled.tcl", "ctrl+w", 'n'},
    };
    for (const Case &c : cases) {
        const std::string name = std::string(c.document) + ", " + c.closes;
        QFile::remove(seen);
        ASSERT_TRUE(desk.start(StartBy::ScriptRun, QLatin1String(c.document))) << name;
        const auto window = workbench.waitForWindowNamed(QLatin1String(c.window));
        ASSERT_TRUE(window) << name;
        ASSERT_TRUE(desk.waitUntilGone(QLatin1String(c.document))) << name;
        workbench.xdo({"windowactivate", "--sync", window->id});
        workbench.xdo({"key", c.closes});
        // The key comes after the close was handled: the script gets it only through a window that stayed.
        QThread::msleep(500);
        EXPECT_TRUE(windowShown(workbench, QLatin1String(c.window))) << name << ": the run's last window closed";
        workbench.xdo({"windowactivate", "--sync", window->id});
        expectTheScriptGetsTheKey(workbench, seen, c.key, name);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(workbench.waitForWindowNamed(QLatin1String(c.document))) << name << ": the run did not end";
    }

    // A screen and a print window: the print window closes, the screen then is the last and stays.
    QFile::remove(seen);
    ASSERT_TRUE(desk.start(StartBy::ScriptRun, QStringLiteral("both.tcl")));
    const auto stimulus = workbench.waitForWindowNamed(QStringLiteral("Stimulus"));
    ASSERT_TRUE(stimulus);
    const auto print = workbench.waitForWindowNamed(QStringLiteral("untitled.tcl"));
    ASSERT_TRUE(print);
    workbench.xdo({"windowactivate", "--sync", print->id});
    workbench.xdo({"key", "alt+F4"});
    EXPECT_TRUE(waitUntilNoWindowNamed(workbench, QStringLiteral("untitled.tcl"))) << "the print window beside the screen stayed";
    workbench.xdo({"windowactivate", "--sync", stimulus->id});
    workbench.xdo({"key", "alt+F4"});
    QThread::msleep(500);
    EXPECT_TRUE(windowShown(workbench, QStringLiteral("Stimulus"))) << "the screen closed as the run's last window";
    workbench.xdo({"windowactivate", "--sync", stimulus->id});
    expectTheScriptGetsTheKey(workbench, seen, 'q', "both.tcl");
}

// A viewer whose script waits for a key in the usual loop (CHKKEY, then TICKS 20): the marker keys typed
// with the button held in the panel reach the panel ("a" sets a start marker at the cursor, "x" writes the
// markers into the recording) and never end the script's wait; a key typed outside the panel does.
TEST(ApplicationTest, MarkerKeysReachTheViewerWhileTheScriptReadsTheKeyboard)
{
    PrivateDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const QString recording = folder.file(QStringLiteral("r.zdd"));
    const QString pressed = folder.file(QStringLiteral("pressed.txt"));
    const QString script = folder.file(QStringLiteral("viewer.tcl"));
    // One channel at 100 Hz for 10 s; a panel 700 wide at (10, 10) shows its first 5 s.
    writeFile(script, QStringLiteral("SET SCREEN 800, 700, 40, 20, \"markers\"\nNEW SCREEN\nCLR SCREEN 7\n"
                                     "NZDDF \"%1\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\n"
                                     "SET ALEN a1, 1000\nFOR b1 1 1000 1\na1[b1] = 100\nNEXT\nSZDDCHN 1, 1, 0, 1000\n"
                                     "ZDDGRAPH \"t\", 10, 10, 700, 300, 7, 1, 3, 0, 0, 0, 200, 0, 0, 5, 1, 1, 1, 2\n"
                                     "PRINT \"go\\n\"\nTIME = 0\n:look\npressed = CHKKEY\nIF pressed > 1 GOTO :done\nTICKS 20\n"
                                     "IF TIME < 60000 GOTO :look\n:done\nOUTPUT \"%2\"\nSAVE pressed, ENDLINE\nCLOSE OUTPUT\n")
                          .arg(recording, pressed)
                          .toUtf8());
    Workbench workbench(folder, display.name, script);
    const auto doc = workbench.run(QStringLiteral("viewer.tcl"));
    ASSERT_TRUE(doc);
    const auto screen = workbench.waitForWindowNamed(QStringLiteral("markers"));
    ASSERT_TRUE(screen);
    // The first marker of the recording's marker block, once one has been written.
    const auto firstMarker = [&]() -> std::optional<uint32_t> {
        const QByteArray bytes = readFile(recording);
        const qsizetype at = bytes.lastIndexOf("MRK500");
        if (at < 0 || at + 14 > bytes.size())
            return std::nullopt;
        const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData() + at + 10);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    // The recording is written (and its channel filled) after the screen has come, which a loaded machine
    // may show well before: its bytes are read once they stay the same for half a second.
    QElapsedTimer written;
    written.start();
    QByteArray last;
    for (QByteArray now = readFile(recording); written.elapsed() < 20000; now = readFile(recording)) {
        if (!now.isEmpty() && now == last)
            break;
        last = now;
        QThread::msleep(500);
    }
    const std::optional<uint32_t> before = firstMarker();
    ASSERT_TRUE(before) << "the script wrote no recording";
    QThread::msleep(500); // the panel is drawn and the script in its loop
    workbench.xdo({"windowactivate", "--sync", screen->id});
    // A point of the plotting view (it lies at (10, 30) of the screen), 200 pixels in.
    workbench.pointTo(screen->frame.x() + 10 + 200, screen->frame.y() + 30 + 100);
    workbench.xdo({"mousedown", "1"});
    workbench.xdo({"key", "--delay", "50", "a", "x"});
    workbench.xdo({"mouseup", "1"});
    QElapsedTimer clock;
    clock.start();
    std::optional<uint32_t> marker = firstMarker();
    while ((!marker || marker == before) && clock.elapsed() < 20000) {
        QThread::msleep(100);
        marker = firstMarker();
    }
    ASSERT_TRUE(marker && marker != before) << "the marker keys did not reach the panel";
    EXPECT_EQ(*marker & 1u, 0u) << "a start marker";
    EXPECT_GT(*marker, 0u);
    EXPECT_LT(*marker, 5000u) << "inside the window shown";
    EXPECT_FALSE(QFile::exists(pressed)) << "a marker key ended the script's wait";
    EXPECT_TRUE(windowShown(workbench, QStringLiteral("markers")));
    // A key typed with the button up is the script's.
    expectTheScriptGetsTheKey(workbench, pressed, 'q', "viewer.tcl");
}

namespace {

// The end of a script that saves every key or click it reads into the file seen, one a line, until "k"
// ends the run.
QString savingEveryKeyUntilK(const QString &seen)
{
    return QStringLiteral("OUTPUT \"%1\"\n:wait\nTICKS 50\nb2 = CHKKEY\nIF b2 = 0 GOTO :wait\n"
                          "IF b2 = 107 GOTO :done\nSAVE b2, ENDLINE\nGOTO :wait\n"
                          ":done\nSAVE \"end\", ENDLINE\nCLOSE OUTPUT\n")
        .arg(seen);
}

// What such a script saved, once it has ended (up to 20 s): the codes, whole, and "end".
QStringList keysSavedUntilK(const QString &seen)
{
    QElapsedTimer clock;
    clock.start();
    while (!readFile(seen).contains("end") && clock.elapsed() < 20000)
        QThread::msleep(100);
    QStringList read;
    for (const QString &line : QString::fromLatin1(readFile(seen)).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts))
        read << (line == QLatin1String("end") ? line : QString::number(numbersOf(line.toLatin1()).value(0)));
    return read;
}

} // namespace

// What the user does with the workbench's menus and tool windows during a run never reaches the script,
// which reads the keyboard all along: the Recorder menu walked from the keyboard, a click on the print
// window's File menu and the keys that walk it, and a word typed into the Find panel and the Escape that
// closes it. Keys typed into the print window itself are still the script's.
TEST(ApplicationTest, KeysAndClicksForMenusAndToolWindowsNeverReachTheScript)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const QString seen = folder.file(QStringLiteral("seen.txt"));
    const QString script = folder.file(QStringLiteral("menus.tcl"));
    writeFile(script, (QStringLiteral("PRINT \"waiting\\n\"\n") + savingEveryKeyUntilK(seen)).toUtf8());
    StackingDesk desk(true, {script}, folder);
    if (!desk.ready())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop, xwininfo and openbox";
    Workbench &workbench = *desk.workbench;
    ASSERT_TRUE(desk.start(StartBy::ScriptRun, QStringLiteral("menus.tcl")));
    const auto print = workbench.waitForWindowNamed(QStringLiteral("untitled.tcl"));
    ASSERT_TRUE(print);
    ASSERT_TRUE(desk.waitUntilGone(QStringLiteral("menus.tcl")));

    // The Recorder menu from the keyboard, walked and closed.
    // Escape closes a menu and leaves its title chosen in the menu bar, which a second Escape leaves.
    ASSERT_TRUE(walkRecorderMenu(workbench, *print, {"Down", "Down", "Up"}));
    workbench.xdo({"key", "--delay", "100", "Escape", "Escape"});
    ASSERT_TRUE(waitForMenus(workbench, *print, 0, false)) << "the Recorder menu stayed open";
    // A click on the File menu of the print window's menu bar, then the keys in the menu.
    workbench.xdo({"windowactivate", "--sync", print->id});
    workbench.xdo({"mousemove", "--window", print->id, "--sync", "18", "10"});
    workbench.xdo({"click", "1"});
    ASSERT_TRUE(waitForMenus(workbench, *print, 1, true)) << "the File menu did not open";
    workbench.xdo({"key", "--delay", "100", "Down", "Down", "Escape", "Escape"});
    ASSERT_TRUE(waitForMenus(workbench, *print, 0, false)) << "the File menu stayed open";
    // A word typed into the Find panel, which Escape closes.
    workbench.xdo({"windowactivate", "--sync", print->id});
    workbench.xdo({"key", "ctrl+f"});
    const auto panel = workbench.waitForWindowNamed(QStringLiteral("Find"));
    ASSERT_TRUE(panel) << "the Find panel did not open during the run";
    QThread::msleep(300);
    workbench.xdo({"windowfocus", "--sync", panel->id});
    workbench.xdo({"type", "--delay", "50", "abc"});
    workbench.xdo({"key", "Escape"});
    EXPECT_TRUE(waitUntilNoWindowNamed(workbench, QStringLiteral("Find")));
    // Keys typed into the print window: "m" is read, "k" ends the run.
    workbench.xdo({"windowactivate", "--sync", print->id});
    QThread::msleep(300);
    workbench.xdo({"key", "--delay", "100", "m", "k"});
    const QStringList read = keysSavedUntilK(seen);
    EXPECT_EQ(read, (QStringList{"109", "end"})) << "what the script read: " << read.join(u' ').toStdString();
}

namespace {

// A step of the subject's on the run's screen, and the report the script writes after it into the file of
// that number (numbers whole).
struct ScreenStep {
    std::function<void(const Workbench &, const QString &screen)> work;
    const char *expected;
    // The work may be done again when no report follows: a click on a button that came before the
    // control wait began (it reports into nothing) is clicked again.
    bool again = false;
};

struct ScreenCase {
    const char *name;
    QString script; // reports through report(n, ...)
    std::vector<ScreenStep> steps;
};

// The pieces the screen cases' scripts are made of: the screen "taken" (the option bits stay from one run
// to the next: each run sets its own), a push button (id 11) at (10, 10) without and with the key
// equivalent "o", a text field (id 51, string variable 3) at (150, 50), and the control wait. (300, 250)
// lies on no control.
struct ScreenPieces {
    QString head = QStringLiteral("SET SCREEN 400, 300, 40, 20, \"taken\"\nNEW SCREEN\nTIMEOUT = 0\nOPTIONS = 0\n");
    QString button = QStringLiteral("CONTROL \"OK\", 10, 10, 80, 24, 12, 0, 7, 1, 11, 0, 0\n");
    QString buttonWithKey = QStringLiteral("CONTROL \"OK\", 10, 10, 80, 24, 12, 0, 7, 1, 11, 0, 111\n");
    QString field = QStringLiteral("CONTROL \"\", 150, 50, 200, 24, 12, 0, 7, 3, 51, 3, 0\n");
    QString waitControls = QStringLiteral("b1 = CONTROLS\n");
};

// The statements that write one report line into the file rN.txt of the folder.
QString report(const ProgramFolder &folder, int n, const QString &items)
{
    return QStringLiteral("OUTPUT \"%1\"\nSAVE %2, ENDLINE\nCLOSE OUTPUT\n")
        .arg(folder.file(QStringLiteral("r%1.txt").arg(n)), items);
}

// A report line with its numbers whole ("c 11,0000" is "c 11"); empty when none came within the time.
QString reportLine(const ProgramFolder &folder, int n, int ms = 20000)
{
    const QString path = folder.file(QStringLiteral("r%1.txt").arg(n));
    QElapsedTimer clock;
    clock.start();
    while (!readFile(path).contains('\n') && clock.elapsed() < ms)
        QThread::msleep(100);
    QString line = QString::fromLatin1(readFile(path)).trimmed();
    return line.replace(QRegularExpression(QStringLiteral("(-?\\d+)[.,]\\d+")), QStringLiteral("\\1"));
}

// Gives the screen the keyboard as a click on it would, and waits until it has it.
void activate(const Workbench &workbench, const QString &screen)
{
    workbench.xdo({"windowactivate", "--sync", screen});
    QElapsedTimer clock;
    clock.start();
    while (workbench.xdo({"getwindowfocus"}) != screen && clock.elapsed() < 20000)
        QThread::msleep(50);
    // The program takes the keyboard once it has seen the focus come in.
    QThread::msleep(300);
}

void clickOn(const Workbench &workbench, const QString &screen, int x, int y, const char *button = "1")
{
    activate(workbench, screen);
    workbench.xdo({"mousemove", "--window", screen, "--sync", QString::number(x), QString::number(y)});
    workbench.xdo({"click", button});
}

void keysOn(const Workbench &workbench, const QString &screen, const QStringList &keys)
{
    activate(workbench, screen);
    workbench.xdo(QStringList{"key", "--delay", "40"} + keys);
}

// Writes each case's script as caseN.tcl, opens them all in the workbench under openbox, and runs them one
// after another: each step's work on the run's screen "taken", then the report it expects.
void runScreenCases(const ProgramFolder &folder, std::span<const ScreenCase> cases)
{
    QStringList documents;
    for (size_t i = 0; i < cases.size(); ++i) {
        documents << folder.file(QStringLiteral("case%1.tcl").arg(i));
        writeFile(documents.last(), cases[i].script.toUtf8());
    }
    StackingDesk desk(true, documents, folder);
    if (!desk.ready())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop, xwininfo and openbox";
    Workbench &workbench = *desk.workbench;
    // Every document is on the screen before the first run begins.
    for (size_t i = 0; i < cases.size(); ++i)
        ASSERT_TRUE(workbench.waitForWindowNamed(QStringLiteral("case%1.tcl").arg(i)));
    for (size_t i = 0; i < cases.size(); ++i) {
        const ScreenCase &c = cases[i];
        SCOPED_TRACE(c.name);
        for (int n = 0; n <= int(c.steps.size()); ++n)
            QFile::remove(folder.file(QStringLiteral("r%1.txt").arg(n)));
        const QString document = QStringLiteral("case%1.tcl").arg(i);
        ASSERT_TRUE(desk.start(StartBy::ScriptRun, document));
        ASSERT_EQ(reportLine(folder, 0), QStringLiteral("go"));
        const auto screen = workbench.waitForWindowNamed(QStringLiteral("taken"));
        ASSERT_TRUE(screen);
        QThread::msleep(300); // placed by the window manager
        int n = 1;
        for (const ScreenStep &step : c.steps) {
            QString line;
            for (int tries = step.again ? 4 : 1; tries > 0 && line.isEmpty(); --tries) {
                if (step.work)
                    step.work(workbench, screen->id);
                line = reportLine(folder, n, step.again && tries > 1 ? 5000 : 20000);
            }
            ++n;
            EXPECT_EQ(line.toStdString(), step.expected);
            ASSERT_FALSE(line.isEmpty()) << "the script did not go on";
        }
        ASSERT_TRUE(workbench.waitForWindowNamed(document)) << "the run did not end";
    }
}

} // namespace

// A key or a click that a control or an automatic variable took is not the script's as well, and the
// press away from the controls that ends the control wait is that wait's: a recording or a key wait after
// them records nothing and waits for a new key. A push button's click and its key equivalent, what is
// typed into a text field and the Return that ends it, the keys that step a variable. What nothing on the
// screen took stays the script's: a key typed beside a button and a click away from it, made while the
// script waits without reading them, and keys that the options keep from the variables.
TEST(ApplicationTest, AKeyOrAClickGoesToTheScriptOrToTheScreenNeverToBoth)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const auto r = [&folder](int n, const char *items) { return report(folder, n, QString::fromLatin1(items)); };
    const auto [head, button, buttonWithKey, field, waitControls] = ScreenPieces{};
    // The variable 1 steps variable 5 by 2 with "a" (up) and "b" (down); the script waits until three "a"
    // have stepped it (the keys are typed again should one have been lost on the way).
    const QString autoKeys = QStringLiteral("AUTO 1, 5, 2, 0, 0, 97, 128, 98\n");
    const QString untilStepped = QStringLiteral(":step\nTICKS 10\nIF b5 < 6 GOTO :step\n");
    // The first response of a second in which the subject does nothing.
    const QString recorded = QStringLiteral("RRTIME\nPAUSE 1\n");
    // The script waits without reading the keyboard until a right click (which no script reads) shows that
    // all the subject did before it has arrived.
    const QString idle = QStringLiteral(":idle\nTICKS 20\nb9 = MOUSB\nIF b9 < 2 GOTO :idle\n"
                                        "b3 = CHKKEY\nb4 = CHKKEY\nb6 = CHKKEY\n");
    const auto click = [](int x, int y) {
        return [x, y](const Workbench &w, const QString &screen) { clickOn(w, screen, x, y); };
    };
    const auto keys = [](const QStringList &names) {
        return [names](const Workbench &w, const QString &screen) { keysOn(w, screen, names); };
    };
    const auto rightClick = [](const Workbench &w, const QString &screen) { clickOn(w, screen, 300, 250, "3"); };

    const ScreenCase cases[] = {
        {"keys that the options keep from the automatic variables",
         head + QStringLiteral("OPTIONS = 1\n") + autoKeys + r(0, "\"go\"") + idle +
             r(1, "\"k \", b3, \" \", b4, \" \", b6, \" \", b5"),
         {{[=](const Workbench &w, const QString &screen) {
               keysOn(w, screen, {"a", "b"});
               rightClick(w, screen);
           },
           "k 97 98 0 0"}}},
        {"a push button's click", head + button + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1") + recorded +
                                      r(2, "\"r \", TKEY, \" \", TTIME"),
         {{click(50, 22), "c 11", true}, {{}, "r 0 0"}}},
        {"a push button's key equivalent", head + buttonWithKey + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1") +
                                               recorded + r(2, "\"r \", TKEY, \" \", TTIME"),
         {{keys({"o"}), "c 11", true}, {{}, "r 0 0"}}},
        {"a press away from the controls, which ends the control wait",
         head + button + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1") + recorded + r(2, "\"r \", TKEY, \" \", TTIME"),
         {{click(300, 250), "c 0"}, {{}, "r 0 0"}}},
        {"typing and Return in a text field",
         head + field + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1, \" \", s3") +
             QStringLiteral("b3 = CHKKEY\nb4 = CHKKEY\nb6 = CHKKEY\nb7 = CHKKEY\n") +
             r(2, "\"k \", b3, \" \", b4, \" \", b6, \" \", b7"),
         {{[](const Workbench &w, const QString &screen) {
               clickOn(w, screen, 250, 62);
               w.xdo({"type", "--delay", "40", "xy"});
               w.xdo({"key", "Return"});
           },
           "c 51 xy"},
          {{}, "k 0 0 0 0"}}},
        {"keys that step an automatic variable, then a recording",
         head + autoKeys + r(0, "\"go\"") + untilStepped + r(1, "\"v\"") + recorded + r(2, "\"r \", TKEY, \" \", TTIME"),
         {{keys({"a", "a", "a"}), "v", true}, {{}, "r 0 0"}}},
        {"keys that step an automatic variable, then a key wait",
         head + autoKeys + r(0, "\"go\"") + untilStepped + r(1, "\"v\"") + QStringLiteral("WAIT KEY\n") + r(2, "\"w\"") +
             QStringLiteral("b7 = GETKEY\n") + r(3, "\"g \", b7"),
         // The key for GETKEY comes once the key wait has ended: one typed while the wait is still up is no
         // later statement's.
         {{keys({"a", "a", "a"}), "v", true}, {keys({"q"}), "w"}, {keys({"r"}), "g 114"}}},
        {"a key and a click that nothing on the screen took, made while the script does not read",
         head + button + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1") + idle + r(2, "\"k \", b3, \" \", b4, \" \", b6"),
         {{click(50, 22), "c 11", true},
          {[=](const Workbench &w, const QString &screen) {
               keysOn(w, screen, {"k"});
               clickOn(w, screen, 200, 200);
               rightClick(w, screen);
           },
           "k 107 1 0"}}},
    };
    runScreenCases(folder, cases);
}

// The rest of a gesture is what took its start: the repeats of Return held down for a second in a text
// field and on an alert, of a button's key equivalent held for 1.2 s, and the second press of OK clicked
// twice 100 ms apart are never recorded by the trial after the control wait or the alert (the display
// repeats a held key after its first half second or so), and the key the subject then gives is the one
// recorded. A press after the double-click interval is the subject's own.
TEST(ApplicationTest, TheRestOfAGestureBelongsToWhatTookItsStart)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const auto r = [&folder](int n, const char *items) { return report(folder, n, QString::fromLatin1(items)); };
    const auto [head, button, buttonWithKey, field, waitControls] = ScreenPieces{};
    // The trial after the wait: the controls go, and the first response of five seconds is recorded.
    const QString trial = QStringLiteral("KILL CONTROLS\nRRTIME\nTICKS -5000\n");
    const char *const recorded = "\"r \", TKEY";
    const auto hold = [](const Workbench &w, const QString &key, int ms) {
        w.xdo({"keydown", key});
        QThread::msleep(ms);
        w.xdo({"keyup", key});
    };
    // After the double-click interval (400 ms where the desktop sets none).
    const auto later = [](const std::function<void(const Workbench &, const QString &)> &work) {
        return [work](const Workbench &w, const QString &screen) {
            QThread::msleep(700);
            work(w, screen);
        };
    };
    const auto typeK = [](const Workbench &w, const QString &screen) { keysOn(w, screen, {"k"}); };
    // Clicks on OK, each where the pointer is not yet (a move to where it stands would never end), and
    // the second within the double-click distance of the first.
    const auto clickOk = [](int x, int y) {
        return [x, y](const Workbench &w, const QString &screen) { clickOn(w, screen, x, y); };
    };

    const ScreenCase cases[] = {
        {"Return held for a second in a text field",
         head + field + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1, \" \", s3") + trial + r(2, recorded),
         {{[=](const Workbench &w, const QString &screen) {
               clickOn(w, screen, 250, 62);
               w.xdo({"type", "--delay", "40", "xy"});
               hold(w, QStringLiteral("Return"), 1000);
           },
           "c 51 xy"},
          {typeK, "r 107"}}},
        {"a button's key equivalent held for 1.2 s",
         head + buttonWithKey + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1") + trial + r(2, recorded),
         {{[=](const Workbench &w, const QString &screen) {
               activate(w, screen);
               hold(w, QStringLiteral("o"), 1200);
           },
           "c 11", true},
          {typeK, "r 107"}}},
        {"OK clicked twice 100 ms apart",
         head + button + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1") + trial + r(2, recorded),
         {{[](const Workbench &w, const QString &screen) {
               activate(w, screen);
               w.xdo({"mousemove", "--window", screen, "--sync", "50", "22"});
               w.xdo({"click", "--repeat", "2", "--delay", "100", "1"});
           },
           "c 11", true},
          {later(typeK), "r 107"}}},
        {"OK clicked, and clicked again after the double-click interval",
         head + button + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1") + trial + r(2, recorded),
         {{clickOk(46, 20), "c 11", true}, {later(clickOk(48, 22)), "r 1"}}},
        {"Return held for a second on an alert",
         head + r(0, "\"go\"") + QStringLiteral("MESSAGE \"Ready?\"\nRRTIME\nTICKS -5000\n") + r(1, recorded),
         {{[=](const Workbench &w, const QString &screen) {
               const auto alert = w.waitForWindowNamed(QStringLiteral("Message"));
               ASSERT_TRUE(alert);
               activate(w, alert->id);
               hold(w, QStringLiteral("Return"), 1000);
               ASSERT_TRUE(waitUntilNoWindowNamed(w, QStringLiteral("Message")));
               typeK(w, screen);
           },
           "r 107"}}},
    };
    runScreenCases(folder, cases);
}

// A press that arrives while a statement asks for a key or a click is that statement's, wherever it lands:
// the "x" typed into a text field that stays with the focus after its control wait, and a click on an OK
// that stays, are the recording's response, and the field keeps its text; GETKEY takes the key typed into
// the field. The press that ends a wait (a double click away from the controls that ends a control wait,
// with or without a control on the page, or WAIT KEY) is taken with the rest of its gesture: the second
// press is no response of the recording that follows, which records the key given later. A click that a
// recording took as its response, and another after it that the recording consumed, never end the
// control wait of the page that follows.
TEST(ApplicationTest, APressDuringAWaitIsTheStatementsThatAsksForIt)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const auto r = [&folder](int n, const char *items) { return report(folder, n, QString::fromLatin1(items)); };
    const auto [head, button, buttonWithKey, field, waitControls] = ScreenPieces{};
    (void)buttonWithKey;
    const QString recording = QStringLiteral("RRTIME\nTICKS -4000\n");
    const auto click = [](int x, int y) {
        return [x, y](const Workbench &w, const QString &screen) { clickOn(w, screen, x, y); };
    };
    // Well after the double-click interval of what came before (400 ms where the desktop sets none).
    const auto later = [](const std::function<void(const Workbench &, const QString &)> &work) {
        return [work](const Workbench &w, const QString &screen) {
            QThread::msleep(700);
            work(w, screen);
        };
    };
    const auto typeAb = [](const Workbench &w, const QString &screen) {
        clickOn(w, screen, 250, 62);
        w.xdo({"type", "--delay", "40", "ab"});
        w.xdo({"key", "Return"});
    };
    // Typed where the focus is: in the field, which keeps it after its wait.
    const auto typeX = [](const Workbench &w, const QString &) { w.xdo({"type", "x"}); };
    const auto typeK = [](const Workbench &w, const QString &screen) { keysOn(w, screen, {"k"}); };
    const auto doubleClickAway = [](const Workbench &w, const QString &screen) {
        activate(w, screen);
        w.xdo({"mousemove", "--window", screen, "--sync", "300", "250"});
        w.xdo({"click", "--repeat", "2", "--delay", "100", "1"});
    };

    const ScreenCase cases[] = {
        {"a key typed into a field that stays, during a recording",
         head + field + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1, \" \", s3") + recording +
             r(2, "\"r \", TKEY, \" \", s3"),
         {{typeAb, "c 51 ab"}, {typeX, "r 120 ab"}}},
        {"an OK that stays, clicked again during a recording",
         head + button + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1") + recording + r(2, "\"r \", TKEY"),
         {{click(46, 20), "c 11", true}, {later(click(50, 22)), "r 1"}}},
        {"a key typed into a field that stays, while GETKEY waits",
         head + field + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1, \" \", s3") +
             QStringLiteral("b7 = GETKEY\n") + r(2, "\"g \", b7, \" \", s3"),
         {{typeAb, "c 51 ab"}, {typeX, "g 120 ab"}}},
        {"an OK's wait ended by a double click away from the controls, then a recording",
         head + button + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1") + QStringLiteral("RRTIME\nTICKS -5000\n") +
             r(2, "\"r \", TKEY"),
         {{doubleClickAway, "c 0"}, {later(typeK), "r 107"}}},
        {"a page without controls ended by a double click, then a recording",
         head + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1") + QStringLiteral("RRTIME\nTICKS -5000\n") +
             r(2, "\"r \", TKEY"),
         {{doubleClickAway, "c 0"}, {later(typeK), "r 107"}}},
        {"WAIT KEY ended by a double click, then a recording",
         head + r(0, "\"go\"") + QStringLiteral("WAIT KEY\n") + r(1, "\"w\"") + QStringLiteral("RRTIME\nTICKS -5000\n") +
             r(2, "\"r \", TKEY"),
         {{doubleClickAway, "w"}, {later(typeK), "r 107"}}},
        {"a click a recording took, another it consumed, then a page's control wait",
         head + button + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1") + QStringLiteral("KILL CONTROLS\n") +
             recording + r(2, "\"r \", TKEY") + button + waitControls + r(3, "\"c \", b1"),
         {{click(50, 22), "c 11", true},
          {[=](const Workbench &w, const QString &screen) {
               clickOn(w, screen, 300, 250);
               later(click(200, 200))(w, screen);
           },
           "r 1"},
          {click(46, 20), "c 11", true}}},
    };
    runScreenCases(folder, cases);
}

// A button that stays takes every tap where it still waits for presses: a "+" button clicked six times
// 250 ms apart in a control loop counts six. A key held down on the script's screen steps an automatic
// variable with each repeat of it: two taps and a hold of 1.5 s give far more than three.
TEST(ApplicationTest, AButtonThatStaysTakesEveryTapAndAHeldKeyStepsItsVariable)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const auto r = [&folder](int n, const char *items) { return report(folder, n, QString::fromLatin1(items)); };
    const ScreenPieces pieces;
    // The loop counts the reports of "+" until 3 s pass without one.
    const QString plus = QStringLiteral("CONTROL \"+\", 10, 10, 80, 24, 12, 0, 7, 1, 11, 0, 0\n");
    const QString countTaps = QStringLiteral("TIMEOUT = 3000\nb2 = 0\n:more\nb1 = CONTROLS\nIF b1 = 0 GOTO :done\n"
                                             "b2 = b2 + 1\nGOTO :more\n:done\n");
    // "u" steps variable 5 by 1; the script idles without reading the keyboard until a right click.
    const QString autoU = QStringLiteral("AUTO 1, 5, 1, 0, 0, 117, 128, 98\n");
    const QString idle = QStringLiteral(":idle\nTICKS 20\nb9 = MOUSB\nIF b9 < 2 GOTO :idle\n");
    const QString stepped = QStringLiteral("IF b5 > 9 GOTO :many\n") + r(1, "\"few \", b5") +
                            QStringLiteral("GOTO :end\n:many\n") + r(1, "\"many\"") + QStringLiteral(":end\n");

    const ScreenCase cases[] = {
        {"a \"+\" clicked six times 250 ms apart in a control loop",
         pieces.head + plus + r(0, "\"go\"") + countTaps + r(1, "\"n \", b2"),
         {{[](const Workbench &w, const QString &screen) {
               activate(w, screen);
               w.xdo({"mousemove", "--window", screen, "--sync", "50", "22"});
               w.xdo({"click", "--repeat", "6", "--delay", "250", "1"});
           },
           "n 6"}}},
        {"a key that steps an automatic variable, tapped twice and held for 1.5 s",
         pieces.head + autoU + r(0, "\"go\"") + idle + stepped,
         {{[](const Workbench &w, const QString &screen) {
               keysOn(w, screen, {"u", "u"});
               w.xdo({"keydown", "u"});
               QThread::msleep(1500);
               w.xdo({"keyup", "u"});
               clickOn(w, screen, 300, 250, "3");
           },
           "many"}}},
    };
    runScreenCases(folder, cases);
}

// A recording asks for the whole of its wait, from its presentation on: the keys typed after the response
// into a text field that kept the focus never reach the field (its text stays as it was given, so its
// Return reports nothing), and a key held down from before is no response, nor is any repeat of it: held
// 1.2 s across WAIT KEY and across GETKEY into a recording, and 2.5 s from a recording of 2 s into the
// next, it leaves the recording to the key pressed after its release. A script that polls with GETKEY
// still reads every repeat of a held key (which also shows that the display repeats held keys).
TEST(ApplicationTest, AKeyAfterTheResponseOrHeldFromBeforeIsNoResponse)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const auto r = [&folder](int n, const char *items) { return report(folder, n, QString::fromLatin1(items)); };
    const auto [head, button, buttonWithKey, field, waitControls] = ScreenPieces{};
    (void)button;
    (void)buttonWithKey;
    const auto recording = [](int ms) { return QStringLiteral("RRTIME\nTICKS -%1\n").arg(ms); };
    // j held down for a while on the screen, then k pressed once.
    const auto holdThenK = [](int ms) {
        return [ms](const Workbench &w, const QString &screen) {
            activate(w, screen);
            w.xdo({"keydown", "j"});
            QThread::msleep(ms);
            w.xdo({"keyup", "j"});
            QThread::msleep(200);
            w.xdo({"key", "k"});
        };
    };
    const QString polling = QStringLiteral("b2 = 0\n:poll\nb7 = GETKEY\nIF b7 = 107 GOTO :polled\nb2 = b2 + 1\n"
                                           "GOTO :poll\n:polled\nIF b2 > 5 GOTO :many\n") +
                            r(7, "\"p few \", b2") + QStringLiteral("GOTO :polldone\n:many\n") + r(7, "\"p many\"") +
                            QStringLiteral(":polldone\n");

    const ScreenCase cases[] = {
        {"keys typed after the response into a field that kept the focus",
         head + field + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1, \" \", s3") + recording(3000) +
             r(2, "\"r \", TKEY") + QStringLiteral("TIMEOUT = 1500\n") + waitControls + r(3, "\"c \", b1, \" \", s3"),
         {{[](const Workbench &w, const QString &screen) {
               clickOn(w, screen, 250, 62);
               w.xdo({"type", "--delay", "40", "P7"});
               w.xdo({"key", "Return"});
           },
           "c 51 P7"},
          {[](const Workbench &w, const QString &) { w.xdo({"type", "--delay", "150", "xay"}); }, "r 120"},
          {[](const Workbench &w, const QString &) { w.xdo({"key", "Return"}); }, "c 0 P7"}}},
        {"a key held across WAIT KEY, across GETKEY and from one recording into the next; GETKEY polling",
         head + r(0, "\"go\"") + QStringLiteral("WAIT KEY\n") + r(1, "\"w\"") + recording(3000) + r(2, "\"r \", TKEY") +
             QStringLiteral("b7 = GETKEY\n") + r(3, "\"g \", b7") + recording(3000) + r(4, "\"r \", TKEY") +
             recording(2000) + r(5, "\"r \", TKEY") + recording(3000) + r(6, "\"r \", TKEY") + polling,
         {{holdThenK(1200), "w"},
          {{}, "r 107"},
          {holdThenK(1200), "g 106"},
          {{}, "r 107"},
          {holdThenK(2500), "r 106"},
          {{}, "r 107"},
          {holdThenK(1500), "p many"}}},
    };
    runScreenCases(folder, cases);
}

// The same button asked again is the same button, and a gesture lasts one double-click interval from its
// first press: a "+" made anew where it stood on every pass of a loop takes each of eight taps 300 ms
// apart. Another control made where the OK of a double click stood (a "Start") gets nothing of it, and
// takes a click of its own. A click on the caption of a titled pop-up menu, which no control reports, ends
// the control wait with 0 at once.
TEST(ApplicationTest, AButtonMadeAnewWhereItStoodIsTheSameButton)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const auto r = [&folder](int n, const char *items) { return report(folder, n, QString::fromLatin1(items)); };
    const auto [head, button, buttonWithKey, field, waitControls] = ScreenPieces{};
    (void)buttonWithKey;
    (void)field;
    const QString plusPage = QStringLiteral("b2 = 0\nTIMEOUT = 3000\n:page\nCLR SCREEN 0\n"
                                            "CONTROL \"+\", 10, 10, 80, 24, 12, 0, 7, 1, 11, 0, 0\n"
                                            "CONTROL \"done\", 10, 60, 80, 24, 12, 0, 7, 1, 12, 0, 0\n"
                                            "b1 = CONTROLS\nKILL CONTROLS\nIF b1 = 0 GOTO :counted\nb2 = b2 + 1\n"
                                            "GOTO :page\n:counted\n");
    const QString start = QStringLiteral("KILL CONTROLS\nCONTROL \"Start\", 10, 10, 80, 24, 12, 0, 7, 1, 12, 0, 0\n");
    const QString popup = QStringLiteral("CONTROL \"rate\", 10, 100, 240, 24, 12, 0, 7, 8, 61, 128, 0, 0, -4\n");
    const auto later = [](const std::function<void(const Workbench &, const QString &)> &work) {
        return [work](const Workbench &w, const QString &screen) {
            QThread::msleep(700);
            work(w, screen);
        };
    };

    const ScreenCase cases[] = {
        {"a \"+\" made anew on every pass, tapped eight times 300 ms apart",
         head + r(0, "\"go\"") + plusPage + r(1, "\"n \", b2"),
         {{[](const Workbench &w, const QString &screen) {
               activate(w, screen);
               w.xdo({"mousemove", "--window", screen, "--sync", "50", "22"});
               w.xdo({"click", "--repeat", "8", "--delay", "300", "1"});
           },
           "n 8"}}},
        {"OK double-clicked, then a \"Start\" made where it stood",
         head + button + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1") + start + QStringLiteral("TIMEOUT = 1500\n") +
             waitControls + r(2, "\"s \", b1") + QStringLiteral("TIMEOUT = 0\n") + waitControls + r(3, "\"t \", b1"),
         {{[](const Workbench &w, const QString &screen) {
               activate(w, screen);
               w.xdo({"mousemove", "--window", screen, "--sync", "50", "22"});
               w.xdo({"click", "--repeat", "2", "--delay", "100", "1"});
           },
           "c 11", true},
          {{}, "s 0"},
          {later([](const Workbench &w, const QString &screen) { clickOn(w, screen, 46, 20); }), "t 12"}}},
        {"the caption of a titled pop-up clicked",
         head + popup + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1, \" \", b8"),
         {{[](const Workbench &w, const QString &screen) { clickOn(w, screen, 30, 112); }, "c 0 0"}}},
    };
    runScreenCases(folder, cases);
}

// One rule for the participant's presses, by the moment each was made, with the display repeating held
// keys. A wait that asks for a response takes only a press made after it began to ask: a tap in the
// fixation is no response of the trial after it, which records the fresh key and its reaction time; a
// press made between two short recording waits counts from its own moment. A held key is one press: held
// during a recording its repeats never type into the field that has the focus, nor does a key held from
// WAIT KEY into the next page's field. What a wait did not take is nobody's: keys typed on an OK page
// neither end the next WAIT KEY nor wait for a CHKKEY, and a click beside the controls while the wait
// takes none (TIMEOUT -1) never ends the timed wait after it. What is pressed while no wait asks still
// waits for its reader: GETKEY reads six keys typed 40 ms apart after a WAIT KEY, a CHKKEY loop reads the
// repeats of a held arrow, and an automatic variable steps on the arrows' codes as CHKKEY gives them.
TEST(ApplicationTest, AWaitTakesOnlyWhatWasPressedWhileItAskedAndAHeldKeyIsOnePress)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const auto r = [&folder](int n, const char *items) { return report(folder, n, QString::fromLatin1(items)); };
    const auto [head, button, buttonWithKey, field, waitControls] = ScreenPieces{};
    (void)buttonWithKey;
    const auto hold = [](const Workbench &w, const QString &key, int ms) {
        w.xdo({"keydown", key});
        QThread::msleep(ms);
        w.xdo({"keyup", key});
    };
    const auto later = [](const std::function<void(const Workbench &, const QString &)> &work) {
        return [work](const Workbench &w, const QString &screen) {
            QThread::msleep(700);
            work(w, screen);
        };
    };
    const auto typed = [](const QStringList &keys) {
        return [keys](const Workbench &w, const QString &screen) { keysOn(w, screen, keys); };
    };
    // The id typed into the field, which then has the focus, and its Return.
    const auto typeId = [](const Workbench &w, const QString &screen) {
        clickOn(w, screen, 250, 62);
        w.xdo({"type", "--delay", "40", "P7"});
        w.xdo({"key", "Return"});
    };
    // A reaction time in range is "rt", else the time itself.
    const auto rtIn = [](const char *label, int low, int high) {
        return QStringLiteral("IF TTIME < %1 GOTO :%2out\nIF TTIME > %3 GOTO :%2out\nb8 = 1\nGOTO :%2in\n:%2out\n"
                              "b8 = TTIME\n:%2in\n")
            .arg(low)
            .arg(QString::fromLatin1(label))
            .arg(high);
    };
    const QString arrowsPolled = QStringLiteral("b2 = 0\n:poll\nTICKS 10\nb7 = CHKKEY\nIF b7 = 107 GOTO :polled\n"
                                                "IF b7 = 63235 GOTO :arrow\nGOTO :poll\n:arrow\nb2 = b2 + 1\nGOTO :poll\n"
                                                ":polled\nIF b2 > 5 GOTO :many\n") +
                                 r(1, "\"few \", b2") + QStringLiteral("GOTO :end\n:many\n") + r(1, "\"many\"") +
                                 QStringLiteral(":end\n");
    const QString idle = QStringLiteral(":idle\nTICKS 20\nb9 = MOUSB\nIF b9 < 2 GOTO :idle\n");

    const ScreenCase cases[] = {
        {"a key held during a recording, with a field that has the focus",
         head + field + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1, \" \", s3") +
             QStringLiteral("RRTIME\nTICKS -3000\n") + r(2, "\"r \", TKEY") + QStringLiteral("TIMEOUT = 1500\n") +
             waitControls + r(3, "\"c \", b1, \" \", s3"),
         {{typeId, "c 51 P7"},
          {[=](const Workbench &w, const QString &) { hold(w, QStringLiteral("f"), 1000); }, "r 102"},
          {[](const Workbench &w, const QString &) { w.xdo({"key", "Return"}); }, "c 0 P7"}}},
        {"a key held from WAIT KEY into a page whose field has the focus",
         head + r(0, "\"go\"") + QStringLiteral("WAIT KEY\n") + r(1, "\"w\"") + field +
             QStringLiteral("COPT 1, 12, \"\", 0, 0\nTICKS 700\n") + waitControls + r(2, "\"c \", b1, \" \", s3"),
         {{[=](const Workbench &w, const QString &screen) {
               activate(w, screen);
               hold(w, QStringLiteral("j"), 1500);
           },
           "w"},
          {[](const Workbench &w, const QString &) {
               w.xdo({"type", "--delay", "40", "P1"});
               w.xdo({"key", "Return"});
           },
           "c 51 P1"}}},
        {"keys typed on an OK page, then WAIT KEY and CHKKEY",
         head + button + r(0, "\"go\"") + waitControls + r(1, "\"c \", b1") +
             QStringLiteral("KILL CONTROLS\nTIME = 0\nWAIT KEY\nb5 = TIME\nb4 = CHKKEY\nIF b5 > 300 GOTO :waited\n") +
             r(2, "\"w at once \", b4") + QStringLiteral("GOTO :end\n:waited\n") + r(2, "\"w waited \", b4") +
             QStringLiteral(":end\n"),
         {{[](const Workbench &w, const QString &screen) {
               keysOn(w, screen, {"a", "b"});
               QThread::msleep(700);
               clickOn(w, screen, 50, 22);
           },
           "c 11", true},
          {later(typed({"k"})), "w waited 0"}}},
        {"a tap in the fixation, then a fresh key after RRTIME",
         head + r(0, "\"go\"") + QStringLiteral("RRTIME\nTICKS -3000\n") + r(1, "\"r \", TKEY") +
             QStringLiteral("TICKS 1500\nRRTIME\nTICKS -4000\n") + rtIn("fix", 200, 1500) + r(2, "\"r \", TKEY, \" \", b8"),
         {{typed({"j"}), "r 106"},
          {[](const Workbench &w, const QString &) {
               w.xdo({"key", "a"});
               QThread::msleep(2000);
               w.xdo({"key", "k"});
           },
           "r 107 1"}}},
        // The press comes as the script's LOCK holds it up, about a tenth of a second after the presentation,
        // and is taken once the LOCK has ended.
        {"a press between two short recording waits",
         head + r(0, "\"go\"") + QStringLiteral("WAIT KEY\n") + r(1, "\"ready\"") +
             QStringLiteral("RRTIME\nTICKS -50\nLOCK 900\nTICKS -1000\n") + rtIn("own", 0, 800) +
             r(2, "\"r \", TKEY, \" \", b8"),
         {{typed({"k"}), "ready"}, {[](const Workbench &w, const QString &) { w.xdo({"key", "j"}); }, "r 106 1"}}},
        {"a click beside the controls while the wait takes none, then a timed wait",
         head + button + r(0, "\"go\"") + QStringLiteral("TIMEOUT = -1\n") + waitControls + r(1, "\"c \", b1") +
             QStringLiteral("TIMEOUT = 1500\nTIME = 0\n") + waitControls +
             QStringLiteral("b5 = TIME\nIF b5 < 1400 GOTO :short\n") + r(2, "\"t \", b1, \" full\"") +
             QStringLiteral("GOTO :end\n:short\n") + r(2, "\"t \", b1, \" short\"") + QStringLiteral(":end\n"),
         {{[=](const Workbench &w, const QString &screen) {
               clickOn(w, screen, 300, 250);
               later([](const Workbench &w2, const QString &s2) { clickOn(w2, s2, 50, 22); })(w, screen);
           },
           "c 11", true},
          {{}, "t 0 full"}}},
        {"GETKEY reading six keys typed 40 ms apart after a WAIT KEY",
         head + r(0, "\"go\"") + QStringLiteral("WAIT KEY\n") + r(1, "\"w\"") +
             QStringLiteral("b2 = GETKEY\nb3 = GETKEY\nb4 = GETKEY\nb5 = GETKEY\nb6 = GETKEY\nb7 = GETKEY\n") +
             r(2, "\"g \", b2, \" \", b3, \" \", b4, \" \", b5, \" \", b6, \" \", b7"),
         {{typed({"k"}), "w"}, {later(typed({"a", "b", "c", "d", "e", "f"})), "g 97 98 99 100 101 102"}}},
        {"a held arrow in a CHKKEY loop",
         head + r(0, "\"go\"") + arrowsPolled,
         {{[=](const Workbench &w, const QString &screen) {
               activate(w, screen);
               hold(w, QStringLiteral("Right"), 1500);
               QThread::msleep(200);
               w.xdo({"key", "k"});
           },
           "many"}}},
        {"an automatic variable stepped by the arrows' codes",
         head + QStringLiteral("AUTO 1, 5, 1, 0, 0, 63235, 128, 63234\n") + r(0, "\"go\"") + idle +
             r(1, "\"v \", b5"),
         {{[](const Workbench &w, const QString &screen) {
               keysOn(w, screen, {"Right", "Right", "Right", "Left"});
               clickOn(w, screen, 300, 250, "3");
           },
           "v 2"}}},
    };
    runScreenCases(folder, cases);
}

// The workbench's own windows keep what is typed and clicked in them, while the script reads every key
// and click: a click on a viewer panel's read-out field (left of its "-" button), and typing, Return and
// clicks in the Service Console left open beside the run. What is typed on the script's screen afterwards
// is the script's.
TEST(ApplicationTest, TheWorkbenchsOwnWindowsKeepTheirKeysAndClicks)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const QString seen = folder.file(QStringLiteral("seen.txt"));
    const QString script = folder.file(QStringLiteral("own.tcl"));
    // One channel at 100 Hz for 10 s in a panel 700 wide at (10, 10): its read-out field spans x 200 to
    // 320 of the screen.
    writeFile(script, (QStringLiteral("SET SCREEN 800, 700, 40, 20, \"taken\"\nNEW SCREEN\nCLR SCREEN 7\n"
                                      "NZDDF \"%1\", 100, 10, \"ECG\", 100, 1, 1, 0, 1, 1, \"mV\"\n"
                                      "SET ALEN a1, 1000\nFOR b1 1 1000 1\na1[b1] = 100\nNEXT\nSZDDCHN 1, 1, 0, 1000\n"
                                      "ZDDGRAPH \"t\", 10, 10, 700, 300, 7, 1, 3, 0, 0, 0, 200, 0, 0, 5, 1, 1, 1, 2\n")
                           .arg(folder.file(QStringLiteral("r.zdd"))) +
                       report(folder, 0, QStringLiteral("\"go\"")) + savingEveryKeyUntilK(seen))
                          .toUtf8());
    StackingDesk desk(true, {script}, folder);
    if (!desk.ready())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop, xwininfo and openbox";
    Workbench &workbench = *desk.workbench;
    // The console is opened before the run and stays open beside it.
    const auto doc = desk.focus(QStringLiteral("own.tcl"));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(walkRecorderMenu(workbench, *doc, {"Down", "Down", "Down", "Down", "Return"}));
    const auto isConsole = [](const Workbench::Window &w) { return w.name.startsWith(QLatin1String("Service Console")); };
    ASSERT_TRUE(workbench.waitForWindow(isConsole)) << "the console did not open";
    ASSERT_TRUE(desk.start(StartBy::ScriptRun, QStringLiteral("own.tcl")));
    ASSERT_EQ(reportLine(folder, 0), QStringLiteral("go"));
    const auto screen = workbench.waitForWindowNamed(QStringLiteral("taken"));
    ASSERT_TRUE(screen);
    QThread::msleep(300); // placed by the window manager

    clickOn(workbench, screen->id, 260, 20);
    const auto console = workbench.waitForWindow(isConsole);
    ASSERT_TRUE(console) << "the console went with the run's start";
    activate(workbench, console->id);
    workbench.xdo({"type", "--delay", "40", "abc"});
    workbench.xdo({"key", "Return"});
    // Clicks on its screen and on its mode switch.
    for (const QPoint at : {QPoint(console->frame.width() / 2, console->frame.height() / 2), QPoint(40, 20)}) {
        workbench.xdo({"mousemove", "--window", console->id, "--sync", QString::number(at.x()), QString::number(at.y())});
        workbench.xdo({"click", "1"});
        QThread::msleep(100);
    }
    keysOn(workbench, screen->id, {"m", "k"});
    const QStringList read = keysSavedUntilK(seen);
    EXPECT_EQ(read, (QStringList{"109", "end"})) << "what the script read: " << read.join(u' ').toStdString();
}

// A click into the Service Console left open beside a run is the console's: the participant's page (an OK
// and the control wait without a time limit) goes on waiting, and ends with its OK.
TEST(ApplicationTest, AClickIntoTheServiceConsoleNeverEndsAPagesControlWait)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const ScreenPieces pieces;
    const QString script = folder.file(QStringLiteral("page.tcl"));
    writeFile(script, (pieces.head + pieces.button + report(folder, 0, QStringLiteral("\"go\"")) + pieces.waitControls +
                       report(folder, 1, QStringLiteral("\"c \", b1")))
                          .toUtf8());
    StackingDesk desk(true, {script}, folder);
    if (!desk.ready())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop, xwininfo and openbox";
    Workbench &workbench = *desk.workbench;
    const auto doc = desk.focus(QStringLiteral("page.tcl"));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(walkRecorderMenu(workbench, *doc, {"Down", "Down", "Down", "Down", "Return"}));
    const auto isConsole = [](const Workbench::Window &w) { return w.name.startsWith(QLatin1String("Service Console")); };
    ASSERT_TRUE(workbench.waitForWindow(isConsole)) << "the console did not open";
    ASSERT_TRUE(desk.start(StartBy::ScriptRun, QStringLiteral("page.tcl")));
    ASSERT_EQ(reportLine(folder, 0), QStringLiteral("go"));
    const auto screen = workbench.waitForWindowNamed(QStringLiteral("taken"));
    ASSERT_TRUE(screen);
    const auto console = workbench.waitForWindow(isConsole);
    ASSERT_TRUE(console) << "the console went with the run's start";
    activate(workbench, console->id);
    workbench.xdo({"mousemove", "--window", console->id, "--sync", QString::number(console->frame.width() / 2),
                   QString::number(console->frame.height() / 2)});
    workbench.xdo({"click", "1"});
    EXPECT_EQ(reportLine(folder, 1, 2000), QString()) << "the click into the console ended the page";
    QString line;
    for (int tries = 0; tries < 4 && line.isEmpty(); ++tries) {
        clickOn(workbench, screen->id, 50, 22);
        line = reportLine(folder, 1, 5000);
    }
    EXPECT_EQ(line, QStringLiteral("c 11"));
}

// Option-c, Option-v and Option-z in the definition editor keep the selected row: Option-z right after
// Option-v restores the old record into that row, and Option-v pastes again into the row that Down moves
// to. The changes reach the definition file through the question that Escape asks.
TEST(ApplicationTest, TheDefinitionEditorKeepsItsRowThroughCopyPasteAndUndo)
{
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    const QString def = folder.file(QStringLiteral("a.def"));
    writeFile(def, "SA\rN: test\rR: $0300\rF: $00 $10\rC01 ECG    mV   $00 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\rSE\r");
    const QByteArray before = readFile(def);
    QStringList stored = prefs::firstRunEntries();
    stored[7] = def; // the default definition file, which the editor opens
    writeFile(folder.file(prefs::FILE_NAME), plist::writeStringArray(stored));
    const QString other = folder.file(QStringLiteral("other.tcl"));
    writeFile(other, "END\n");
    StackingDesk desk(true, {other}, folder);
    if (!desk.ready())
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop, xwininfo and openbox";
    Workbench &workbench = *desk.workbench;
    const auto doc = desk.focus(QStringLiteral("other.tcl"));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(walkRecorderMenu(workbench, *doc, {"Down", "Down", "Return"}));
    const auto editor = workbench.waitForWindowNamed(QStringLiteral("Definition File Editor"));
    ASSERT_TRUE(editor);
    QThread::msleep(500);
    // A click in the table gives it the keyboard; Ctrl+Home goes to the first row.
    clickOn(workbench, editor->id, editor->frame.width() / 2, editor->frame.height() / 2);
    workbench.xdo({"key", "--delay", "150", "ctrl+Home", "alt+c", "Down", "alt+v", "alt+z", "Down", "alt+v", "Down", "alt+v"});
    workbench.xdo({"key", "Escape"});
    const auto question = workbench.waitForWindow([&](const Workbench::Window &w) {
        return w.name == QLatin1String("Definition File Editor") && w.id != editor->id;
    });
    ASSERT_TRUE(question) << "Escape did not ask about the changes";
    activate(workbench, question->id);
    workbench.xdo({"key", "Return"}); // Save
    QElapsedTimer clock;
    clock.start();
    while (readFile(def) == before && clock.elapsed() < 20000)
        QThread::msleep(100);
    ASSERT_NE(readFile(def), before) << "nothing was saved";
    ASSERT_TRUE(waitUntilNoWindowNamed(workbench, QStringLiteral("Definition File Editor")));
    // Channel line "C02" -> its name and unit: a row never used is named after its number, with the unit
    // "nu" (and switched off); a pasted record is the first channel's, in mV, under its row's name.
    QMap<QString, QString> channels;
    for (const QByteArray &line : readFile(def).split('\r'))
        if (QRegularExpression(QStringLiteral("^C\\d\\d ")).match(QString::fromLatin1(line)).hasMatch())
            channels.insert(QString::fromLatin1(line.left(3)), QString::fromLatin1(line.mid(4, 10)).simplified());
    const QString file = QString::fromLatin1(readFile(def)).replace(u'\r', u'\n');
    EXPECT_EQ(channels.value(QStringLiteral("C01")), QStringLiteral("ECG mV")) << file.toStdString();
    EXPECT_EQ(channels.value(QStringLiteral("C02")), QStringLiteral("Chan02 nu")) << "Option-z did not restore the row pasted into";
    EXPECT_EQ(channels.value(QStringLiteral("C03")), QStringLiteral("Chan03 mV")) << "the second paste missed its row";
    EXPECT_EQ(channels.value(QStringLiteral("C04")), QStringLiteral("Chan04 mV")) << "the third paste missed its row";
    EXPECT_EQ(channels.value(QStringLiteral("C05")), QStringLiteral("Chan05 nu"));
}

// A manual opened from the Help menu while a script runs closes at once; the documents of the run still
// wait for its end.
TEST(ApplicationTest, AManualOpenedDuringARunCloses)
{
    PrivateDisplay display;
    if (display.name.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    ProgramFolder folder;
    ASSERT_TRUE(folder.ok);
    ASSERT_TRUE(QFile::copy(testpaths::binaryPath(QStringLiteral("/bin/kolvenrast_eng.rtf")), folder.file(QStringLiteral("kolvenrast_eng.rtf"))));
    const QString go = folder.file(QStringLiteral("go"));
    const QString script = folder.file(QStringLiteral("wait.tcl"));
    writeFile(script, (QStringLiteral("PRINT \"waiting\\n\"\n:wait\nTICKS 100\nb1 = CHKFILE \"") + go +
                       QStringLiteral("\"\nIF b1 = 0 GOTO :wait\n"))
                          .toUtf8());
    Workbench workbench(folder, display.name, script, [](QProcessEnvironment &env) {
        env.remove(QStringLiteral("LC_ALL"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    });
    const auto doc = workbench.waitForWindowNamed(QStringLiteral("wait.tcl"));
    QStringList names;
    for (const Workbench::Window &w : workbench.visibleWindows())
        names << w.name;
    ASSERT_TRUE(doc) << names.join(u',').toStdString();
    workbench.xdo({"windowfocus", "--sync", doc->id});
    workbench.xdo({"key", "ctrl+r"});
    const auto print = workbench.waitForWindowNamed(QStringLiteral("untitled.tcl"));
    ASSERT_TRUE(print);
    QThread::msleep(500);
    workbench.xdo({"windowfocus", "--sync", print->id});
    workbench.xdo({"key", "alt+h"});
    QThread::msleep(500);
    workbench.xdo({"key", "Return"});
    const auto manual = workbench.waitForWindowNamed(QStringLiteral("kolvenrast_eng.rtf"));
    ASSERT_TRUE(manual);
    QThread::msleep(300);
    workbench.xdo({"windowfocus", "--sync", manual->id});
    workbench.xdo({"key", "ctrl+w"});
    QElapsedTimer clock;
    clock.start();
    while (windowShown(workbench, QStringLiteral("kolvenrast_eng.rtf")) && clock.elapsed() < 20000)
        QThread::msleep(100);
    EXPECT_FALSE(windowShown(workbench, QStringLiteral("kolvenrast_eng.rtf"))) << "the manual stayed open";
    EXPECT_FALSE(windowShown(workbench, QStringLiteral("wait.tcl"))) << "the run's document came back before its end";
    writeFile(go, "go\n");
    EXPECT_TRUE(workbench.waitForWindowNamed(QStringLiteral("wait.tcl"))) << "the run did not end";
}
