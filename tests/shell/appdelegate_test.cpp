/*
 * Exercises the application delegate without any real window, port or script run: menus are
 * filled, their actions triggered, and the results read from three places. These are the settings
 * variables shared by the whole process (sport1, tcpurl, maxbaud, font), the preferences file in a
 * temporary program folder, and the lists kept by the fakes. The fakes stand behind the recorder,
 * the script engine and the run windows, so a choice can be followed from the menu down to the
 * call it causes. Because the settings outlive a test, the fixture resets them before each one.
 * Modifier keys and alerts go through the headless scope, which the tests set and inspect
 * directly.
 */
#include "shell/AppDelegate.h"
#include "engine/plist.h"
#include "shell/preferences.h"
#include "shell/programfolder.h"
#include "shell/runstarter.h"
#include "shell/shellconfig.h"
#include "shell/shellservices.h"
#include "shell_test_support.h"

#include <QMenu>
#include <QFile>
#include <QMenuBar>

#include <functional>

#include <sys/stat.h>

namespace {

// Stands in for the recorder. A test sets ports and open to describe the hardware, then reads
// calls, in which reopenPort1 and setBaud1 leave one line each, in order. The calls with empty
// bodies leave no trace, so a test cannot tell whether they were made.
class FakeRecorder : public RecorderServices {
public:
    QStringList ports;
    bool open = false;
    QStringList calls;
    QStringList refreshSerialList() override { return ports; }
    bool port1Open() override { return open; }
    void reopenPort1(const QString &name, uint16_t baud) override
    {
        calls << QStringLiteral("reopen %1 %2").arg(name).arg(baud);
    }
    void setBaud1(uint16_t baud) override { calls << QStringLiteral("baud %1").arg(baud); }
    void checkDevice() override {}
    void editDefinitionFile() override {}
    // Throws so that the console test can check that the exception is caught on the way and its
    // text reaches an alert.
    void openServiceConsole() override { throw std::runtime_error("console broke"); }
    void compileSpil(const QUrl &, const QString &) override {}
};

// Keeps the source text handed to compile, which lets a test see both which script was started and
// how its line ends were changed after reading.
class RecordingEngine : public ScriptEngine {
public:
    QStringList sources;
    int32_t compile(const QString &source, TCL_EXECUTE *) override
    {
        sources << source;
        return 0;
    }
    int32_t execute(TCL_EXECUTE *) override { return 0; }
};

class NoWindows : public RunWindows {
public:
    void hideDocuments() override {}
    void runEnded(ScriptHost *) override {}
};

// Lists the item texts in menu order with a star before a checked one, so a single comparison
// covers order, wording and the check mark: a checked "76800" becomes "*76800".
QStringList titles(QMenu *menu)
{
    QStringList list;
    for (QAction *a : menu->actions())
        list << (a->isChecked() ? QStringLiteral("*") : QString()) + a->text();
    return list;
}

// Finds a menu by its title without the mnemonic ampersand. QAction::text returns a copy, so
// removing the ampersand leaves the action itself unchanged. The result is null when no title
// matches, so callers must check it before use.
QMenu *submenu(QMenuBar *bar, const QString &title)
{
    for (QAction *a : bar->actions())
        if (a->text().remove(QLatin1Char('&')) == title)
            return a->menu();
    return nullptr;
}

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        // The settings are global to the process; without this reset a port or address chosen in
        // one test would carry over into the next.
        shellconfig::scatter(Preferences{});
        // Only the address of a fixture member is installed, so TearDown has to take it out again
        // before the member is destroyed.
        shellservices::installRecorder(&recorder);
        programfolder::set(folder.path());
        // The default answer of the address dialog: it notes the address it was offered and
        // accepts a new one. The cancel test replaces it with one that returns nullopt.
        delegate.askTcpUrl = [this](const QString &current) -> std::optional<QString> {
            asked << current;
            return QStringLiteral("10.1.2.3:2000");
        };
    }
    void TearDown() override { shellservices::installRecorder(nullptr); }
    // Reads the file again on each call, so it shows what is really on disk and not the values in
    // memory. A file that yields no string array gives an empty list, and value(n) on that is an
    // empty string, which fails a comparison instead of running out of range.
    QStringList savedEntries() const
    {
        auto e = plist::readStringArray(readFile(folder.filePath(prefs::FILE_NAME)));
        return e ? *e : QStringList();
    }

    HeadlessScope scope;
    QTemporaryDir folder;
    FakeRecorder recorder;
    RecordingEngine engine;
    NoWindows windows;
    // The declaration order matters here: starter refers to engine and windows, and delegate
    // refers to starter, so each must be built after, and destroyed before, what it refers to.
    RunStarter starter{engine, windows};
    AppDelegate delegate{starter};
    QStringList asked;
};

} // namespace

TEST_F(AppDelegateTest, UnknownFontFallsBackButIsWrittenBackAsStored)
{
    // Only four entries are stored, so the later ones must come from defaults: the TCP address
    // becomes the placeholder, and saving writes the full ENTRY_COUNT entries.
    writeFile(folder.filePath(prefs::FILE_NAME),
              plist::writeStringArray({"No Such Font Family", "12", "/dev/ttyUSB0", "2"}));
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->family(), QStringLiteral("Helvetica"));
    EXPECT_EQ(font->pointSize(), 18);
    EXPECT_EQ(sport1, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(tcpurl, prefs::PLACEHOLDER_TCP);
    EXPECT_EQ(appd, &delegate);
    savecfg();
    const QStringList e = savedEntries();
    ASSERT_EQ(e.size(), prefs::ENTRY_COUNT);
    // The fallback of Helvetica 18 is for use in the session only; the stored name and size 12 go
    // back to the file, so the user's choice survives on a machine that lacks the font.
    EXPECT_EQ(e[0], QStringLiteral("No Such Font Family"));
    EXPECT_EQ(e[1], QStringLiteral("12"));
}

TEST_F(AppDelegateTest, BaudChoiceIsSavedAtOnceAndReachesAnOpenPort)
{
    delegate.serialbaud_item(4);
    EXPECT_EQ(maxbaud, 4);
    EXPECT_EQ(savedEntries().value(3), QStringLiteral("4"));
    EXPECT_TRUE(recorder.calls.isEmpty()) << "a closed port is left alone";

    recorder.open = true;
    delegate.serialbaud_item(6);
    EXPECT_EQ(recorder.calls, QStringList{"baud 6"});

    QMenu menu;
    delegate.showBaudMenu(&menu);
    // The number passed to serialbaud_item is a position in this menu, not a rate, and the order
    // is not numeric: 4 is 115200, while 6 is 76800, after 230400.
    EXPECT_EQ(titles(&menu), (QStringList{"9600", "19200", "38400", "57600", "115200", "230400", "*76800", "4800", "2400"}));
}

TEST_F(AppDelegateTest, PortMenuChecksTheStoredPortAndSavesAChoice)
{
    // The last port whose name begins with the stored one is current: a stored ttyUSB1 picks ttyUSB10
    // (as a stored COM3 picks COM31), without writing the preferences.
    recorder.ports = {"/dev/ttyUSB1", "/dev/ttyUSB10"};
    sport1 = QStringLiteral("/dev/ttyUSB1");
    tcpurl = QStringLiteral("10.0.0.9");
    QMenu menu;
    delegate.showPortMenu(&menu);
    EXPECT_EQ(titles(&menu), (QStringList{"/dev/ttyUSB1", "*/dev/ttyUSB10", "TCP URL: 10.0.0.9"}));
    EXPECT_EQ(sport1, QStringLiteral("/dev/ttyUSB10"));
    EXPECT_TRUE(savedEntries().isEmpty()) << "building the menu writes nothing";

    recorder.open = true;
    menu.actions()[0]->trigger();
    EXPECT_EQ(sport1, QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(savedEntries().value(2), QStringLiteral("/dev/ttyUSB1"));
    // The trailing 0 is the baud index passed along with the port; this test neither loads
    // preferences nor chooses a rate.
    EXPECT_EQ(recorder.calls, QStringList{"reopen /dev/ttyUSB1 0"});
    delegate.showPortMenu(&menu);
    // After an explicit choice the prefix rule must not apply again: it would move the check from
    // ttyUSB1 back to ttyUSB10. The three titles also show that a second build replaces the items
    // instead of adding to them.
    EXPECT_EQ(titles(&menu), (QStringList{"*/dev/ttyUSB1", "/dev/ttyUSB10", "TCP URL: 10.0.0.9"}));
}

// A stored port that is absent (or the word "noport" of a file saved without one) makes the first port
// current.
TEST_F(AppDelegateTest, AnAbsentStoredPortMakesTheFirstPortCurrent)
{
    // Entries count from 0: the port is entry 2, the baud index entry 3, and the "nopath" at entry
    // 6 is the address that the TCP item shows below.
    writeFile(folder.filePath(prefs::FILE_NAME),
              plist::writeStringArray({"Helvetica", "18", "noport", "4", "nopath", "nopath", "nopath", "", "1"}));
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(sport1, QStringLiteral("noport"));
    recorder.ports = {"/dev/ttyACM0", "/dev/ttyUSB0"};
    QMenu menu;
    delegate.showPortMenu(&menu);
    EXPECT_EQ(titles(&menu), (QStringList{"*/dev/ttyACM0", "/dev/ttyUSB0", "TCP URL: nopath"}));
    EXPECT_EQ(sport1, QStringLiteral("/dev/ttyACM0"));
}

// Choosing a port or a baud rate on the first start saves the values in use, which are those of the
// first-run file: the baud rate, the colouring and the default definition file survive.
TEST_F(AppDelegateTest, AChoiceOnTheFirstStartKeepsTheFirstRunValues)
{
    struct Case {
        const char *what;
        std::function<void()> choose;
        QString port;
        QString baud;
    } cases[] = {
        {"port", [this] { delegate.serialport(0); }, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("4")},
        {"baud", [this] { delegate.serialbaud_item(6); }, QStringLiteral("noport"), QStringLiteral("6")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases share one delegate and one folder, so the file and the settings of the
        // previous case must go first, or the second would not be a first start.
        QFile::remove(folder.filePath(prefs::FILE_NAME));
        shellconfig::scatter(Preferences{});
        recorder.ports = {"/dev/ttyUSB0"};
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(maxbaud, 4);
        c.choose();
        const QStringList e = savedEntries();
        ASSERT_EQ(e.size(), prefs::ENTRY_COUNT);
        EXPECT_EQ(e[2], c.port);
        EXPECT_EQ(e[3], c.baud) << "115200 (index 4) unless the baud rate was the choice";
        EXPECT_EQ(e[6], prefs::PLACEHOLDER_TCP);
        EXPECT_EQ(e[7], QStringLiteral("/Def/default.def"));
        EXPECT_EQ(e[8], QStringLiteral("1")) << "the colouring stays on";
    }
}

TEST_F(AppDelegateTest, TcpEntryAsksForTheAddressOnlyWithOptionAlone)
{
    recorder.ports = {"/dev/ttyUSB0"};
    tcpurl = QStringLiteral("10.0.0.9");
    struct Case {
        uint32_t modifiers;
        bool asks;
    };
    const Case cases[] = {{platform::MOD_OPTION, true},
                          {platform::MOD_OPTION | platform::MOD_SHIFT, false},
                          {0, false},
                          {platform::MOD_COMMAND, false}};
    for (const Case &c : cases) {
        asked.clear();
        tcpurl = QStringLiteral("10.0.0.9");
        scope.headless.modifiers = c.modifiers;
        // The TCP entry follows the ports, so with one port in the list its index is 1.
        delegate.serialport(1);
        EXPECT_EQ(asked.size(), c.asks ? 1 : 0) << c.modifiers;
        const QString expected = c.asks ? QStringLiteral("10.1.2.3:2000") : QStringLiteral("10.0.0.9");
        EXPECT_EQ(tcpurl, expected);
        EXPECT_EQ(sport1, QStringLiteral("/dev/cu.@") + expected);
        EXPECT_EQ(savedEntries().value(6), expected);
    }
}

// Cancel in the address dialog changes nothing: the port chosen before stays port 1, checked in the menu,
// the preferences and an open port are left alone, and the address stays.
TEST_F(AppDelegateTest, CancelInTheAddressDialogKeepsThePortChosenBefore)
{
    recorder.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    tcpurl = QStringLiteral("10.0.0.9");
    QMenu menu;
    delegate.showPortMenu(&menu);
    menu.actions()[1]->trigger();
    ASSERT_EQ(sport1, QStringLiteral("/dev/ttyUSB1"));
    // The choice of ttyUSB1 has just written the file, so there are real bytes to compare after
    // the cancel.
    const QByteArray saved = readFile(folder.filePath(prefs::FILE_NAME));
    recorder.open = true;
    delegate.askTcpUrl = [this](const QString &current) -> std::optional<QString> {
        asked << current;
        return std::nullopt;
    };
    scope.headless.modifiers = platform::MOD_OPTION;
    delegate.showPortMenu(&menu);
    menu.actions()[2]->trigger();
    EXPECT_EQ(asked, QStringList{"10.0.0.9"});
    EXPECT_EQ(sport1, QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(tcpurl, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(readFile(folder.filePath(prefs::FILE_NAME)), saved) << "nothing is written";
    EXPECT_TRUE(recorder.calls.isEmpty()) << "the open port is left alone";
    delegate.showPortMenu(&menu);
    EXPECT_EQ(titles(&menu), (QStringList{"/dev/ttyUSB0", "*/dev/ttyUSB1", "TCP URL: 10.0.0.9"}));
}

TEST_F(AppDelegateTest, NoSerialPortShowsADisabledItemBeforeTheTcpEntry)
{
    QMenu menu;
    delegate.showPortMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("no serial port"));
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("TCP URL: "));
}

TEST_F(AppDelegateTest, StartMenuIsReadOnceAndRunsItsScripts)
{
    // An entry is a title and a script path, relative to the program folder, joined by "@". The
    // middle line has no "@" and must be skipped without shifting the script of the entry after
    // it.
    writeFile(folder.filePath(QStringLiteral("startmenu.txt")), "First@one.tcl\r\nnot an entry\r\nSecond@sub/two.tcl\r\n");
    writeFile(folder.filePath(QStringLiteral("one.tcl")), "ONE");
    QDir(folder.path()).mkpath(QStringLiteral("sub"));
    writeFile(folder.filePath(QStringLiteral("sub/two.tcl")), "TWO\r\n");
    QMenu menu;
    delegate.showStartMenu(&menu);
    EXPECT_EQ(titles(&menu), (QStringList{"First", "Second"}));
    // Triggered in reverse order to show that each item runs its own file. The CRLF of the second
    // script reaches the engine as a plain newline, and "ONE" gains none.
    menu.actions()[1]->trigger();
    menu.actions()[0]->trigger();
    EXPECT_EQ(engine.sources, (QStringList{"TWO\n", "ONE"}));

    // Built once per process: a changed file shows at the next start.
    writeFile(folder.filePath(QStringLiteral("startmenu.txt")), "Other@x.tcl\n");
    delegate.showStartMenu(&menu);
    EXPECT_EQ(titles(&menu), (QStringList{"First", "Second"}));

    // A tag outside the table does nothing.
    delegate.zd_starter(startmenu::MAX_ENTRIES);
    delegate.zd_starter(-1);
    delegate.zd_starter(5);
    EXPECT_EQ(engine.sources.size(), 2);
}

TEST_F(AppDelegateTest, MissingStartMenuGivesTheFixedEntries)
{
    QMenu menu;
    delegate.showStartMenu(&menu);
    EXPECT_EQ(titles(&menu), (QStringList{"Gostrawe Viewer", "Gostrawe Recorder", "Dremalunt Viewer", "Dremalunt Recorder"}));
    EXPECT_EQ(delegate.start_files[3], QStringLiteral("DremaLunt/dremaluntr.tcl"));
}

// A named pipe in the start menu's place is refused, not waited on: the fixed entries stand, and the
// alert that names the reason comes once the menu is built.
TEST_F(AppDelegateTest, StartMenuThatIsAPipeGivesTheFixedEntriesAndIsTold)
{
    const QString path = folder.filePath(QStringLiteral("startmenu.txt"));
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
    // plain open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QMenu menu;
    delegate.showStartMenu(&menu);
    EXPECT_EQ(titles(&menu), (QStringList{"Gostrawe Viewer", "Gostrawe Recorder", "Dremalunt Viewer", "Dremalunt Recorder"}));
    // Lets queued events run before the alerts are counted, since the alert is raised only after
    // the menu is built.
    QCoreApplication::processEvents();
    ASSERT_EQ(scope.headless.alerts.size(), 1u);
    EXPECT_EQ(scope.headless.alerts[0].text,
              QStringLiteral("The start menu could not be read: %1: not a regular file").arg(path));
}

TEST_F(AppDelegateTest, HiddenItemAndConsoleFailure)
{
    QMenuBar bar;
    delegate.addApplicationMenus(&bar);
    QMenu *rec = submenu(&bar, QStringLiteral("Recorder"));
    ASSERT_NE(rec, nullptr);
    QAction *divider = nullptr;
    QAction *console = nullptr;
    for (QAction *a : rec->actions()) {
        if (a->text().startsWith(QStringLiteral("Voltage")))
            divider = a;
        if (a->text() == QStringLiteral("Service Console"))
            console = a;
    }
    ASSERT_NE(divider, nullptr);
    ASSERT_NE(console, nullptr);
    struct Case {
        uint32_t modifiers;
        bool visible;
    };
    for (const Case c : {Case{platform::MOD_OPTION, true}, Case{platform::MOD_OPTION | platform::MOD_SHIFT, false},
                         Case{0, false}}) {
        scope.headless.modifiers = c.modifiers;
        // Visibility is decided when the menu is about to show, so the modifiers are set first and
        // the signal is emitted by hand, without opening a popup.
        emit rec->aboutToShow();
        EXPECT_EQ(divider->isVisible(), c.visible) << c.modifiers;
    }

    // An exception while opening the console is shown and the program goes on.
    console->trigger();
    ASSERT_EQ(scope.headless.alerts.size(), 1u);
    EXPECT_EQ(scope.headless.alerts[0].title, QStringLiteral("Exeption!"));
    EXPECT_EQ(scope.headless.alerts[0].text, QStringLiteral("Error: console broke"));
}
