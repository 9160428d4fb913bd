/*
 * Runs scripts, chained scripts, compilations and autostart files through RunStarter and the
 * autostart functions, with fakes in place of the compiler, the document and the windows. A test
 * lays out files in a temporary program folder, scripts what the engine does per link and then
 * makes a start call. The engine's compile records what it was given, and its execute adds the
 * state at run time and plays the step of the same index, which can request a chain through
 * chain_path and chain_flag. Those globals, file_type and the program folder outlive a test, so
 * SetUp sets them afresh.
 */
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"
#include "engine/script_file.h"
#include "shell/autostart.h"
#include "shell/programfolder.h"
#include "shell/runstarter.h"
#include "shell_test_support.h"
#include "tests/support/DeviceNode.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <functional>

namespace {

// What the starter handed to the compiler for one link of a run.
struct Link {
    QString source;
    QString homepath;
    QUrl fileurl;
    QObject *doc = nullptr;
    int32_t chainFlagAtCompile = 0;
    // Stays -1 when execute is never reached. The tests chain with flags 0 to 3, so -1 cannot be
    // taken for a flag seen during a run.
    int32_t chainFlagAtRun = -1;
    QString chainPathAtRun;
};

// A compiler and interpreter stand-in: records every link and plays a scripted part per link (a CHAIN
// request, a runtime error line, a nested start attempt).
class FakeEngine : public ScriptEngine {
public:
    // Records the link before the outcome is decided, so a failed compilation still counts in
    // links. The homepath, fileurl and doc are copied now because the test reads them after the
    // run is over.
    int32_t compile(const QString &source, TCL_EXECUTE *exe) override
    {
        Link l;
        l.source = source;
        l.homepath = exe->homepath;
        l.fileurl = exe->fileurl;
        l.doc = exe->doc;
        l.chainFlagAtCompile = chain_flag;
        links.push_back(l);
        if (onCompile)
            onCompile();
        if (compileErrorLine) {
            error_line = compileErrorLine;
            return SYN_ERROR;
        }
        return 0;
    }
    // Completes the entry that compile pushed last, so it relies on a compile having come first;
    // on an empty list back() would be undefined.
    int32_t execute(TCL_EXECUTE *) override
    {
        Link &l = links.back();
        l.chainFlagAtRun = chain_flag;
        l.chainPathAtRun = chain_path;
        // The step is chosen by the number of links recorded so far: the first link plays
        // steps[0], the second steps[1]. With one step and two links, the second index is 1, past
        // the end, and that link simply ends without an error. A test that sets new steps for a
        // second run must therefore clear links first.
        const size_t i = links.size() - 1;
        // A step given as nullptr is an empty function and is skipped. The reference l must not be
        // used after the step: a step may start another compilation, which would grow links and
        // could move its entries.
        if (i < steps.size() && steps[i])
            return steps[i]();
        return 0;
    }
    std::vector<Link> links;
    std::vector<std::function<int32_t()>> steps;
    int32_t compileErrorLine = 0;
    // Called inside compile, after the link is recorded and before the result is returned, so a
    // test can act while a compilation is under way.
    std::function<void()> onCompile;
};

// A document without a window: what the starter asks of it is counted or collected for the test to
// compare. Tests set name and url directly to choose the language and the home folder.
class FakeHost : public ScriptHost {
public:
    QString name = QStringLiteral("untitled.tcl");
    QUrl url;
    QList<int32_t> highlighted;
    int syntaxReloads = 0;
    int colorized = 0;
    // Serves by its address alone: a link that belongs to this document must carry a pointer to
    // this very object.
    QObject object;
    QString displayName() const override { return name; }
    QUrl fileUrl() const override { return url; }
    void setFileUrl(const QUrl &u) override { url = u; }
    void HighLiteLine(int32_t n) override { highlighted << n; }
    QObject *documentObject() override { return &object; }
    void readSyntax() override { ++syntaxReloads; }
    void Colorize() override { ++colorized; }
};

// Keeps the window calls in one list, so a test checks their order as well as their number. A null
// document at the end of a run gets a wording of its own, which tells a start-menu run from a
// document's run.
class FakeWindows : public RunWindows {
public:
    QStringList events;
    void runBegins() override { events << QStringLiteral("begin"); }
    void hideDocuments() override { events << QStringLiteral("hide"); }
    void runEnded(ScriptHost *running) override { events << (running ? QStringLiteral("end") : QStringLiteral("end, no document")); }
};

// A CHAIN statement: names the next script and its options, then the run ends without an error.
std::function<int32_t()> chainTo(const QString &path, int32_t flag)
{
    // Path and flag are captured by value because the step is called later, when the caller's
    // temporaries are gone. Returning 0 matters: a nonzero result is an error line and would end
    // the chain.
    return [path, flag] {
        chain_path = path;
        chain_flag = flag;
        return 0;
    };
}

class RunStarterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        engine_reset();
        chain_path.clear();
        chain_flag = 0;
        file_type = 0;
        // Names given relative to the program folder, such as "second dir/a.tcl" for Start,
        // resolve against this, so it has to be set before a test starts anything.
        programfolder::set(folder.path());
        QDir(folder.path()).mkpath(QStringLiteral("first"));
        QDir(folder.path()).mkpath(QStringLiteral("second dir"));
        // The two scripts differ in their line ends: this one ends in CR LF and must arrive as
        // "A\n", while the other has no line end after its last line and must not gain one.
        writeFile(scriptA(), "A\r\n");
        writeFile(scriptB(), "B\r\nline2");
        // The document lies in another folder than the scripts it chains to, so a link's homepath
        // shows which of the two decided it.
        host.url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("first/main.tcl")));
        host.name = QStringLiteral("main.tcl");
    }
    QString scriptA() const { return folder.filePath(QStringLiteral("second dir/a.tcl")); }
    QString scriptB() const { return folder.filePath(QStringLiteral("second dir/b.tcl")); }
    QString firstDir() const { return folder.filePath(QStringLiteral("first")); }
    QString secondDir() const { return folder.filePath(QStringLiteral("second dir")); }

    HeadlessScope scope;
    QTemporaryDir folder;
    FakeEngine engine;
    FakeWindows windows;
    FakeHost host;
    // Declared last because it is built from engine and windows: members are constructed in order
    // of declaration and destroyed in reverse, so both outlive the starter.
    RunStarter starter{engine, windows};
};

} // namespace

TEST_F(RunStarterTest, ChainOptionsDecideHomePathAndWhatTheCompilerSees)
{
    struct Case {
        int32_t flag;
        bool keepsFirstHome;
    };
    // Bit 1 alone decides the home: flags 0 and 1 move it to the chained script's folder, 2 and 3
    // keep the first one. Bit 0 makes no difference to it, which is why both of its values are
    // tried with each value of bit 1.
    const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flag);
        engine.links.clear();
        // Only the first link has a step; the chained one finds none at index 1 and ends the run,
        // so exactly two links are expected.
        engine.steps = {chainTo(scriptA(), c.flag)};
        starter.RunProgram(host, QStringLiteral("MAIN"));
        ASSERT_EQ(engine.links.size(), 2u);
        const Link &first = engine.links[0];
        const Link &second = engine.links[1];
        EXPECT_EQ(first.source, QStringLiteral("MAIN"));
        // Expected in each round, so a chain that moved the home in an earlier round must not have
        // changed where the document itself starts from.
        EXPECT_EQ(first.homepath, firstDir());
        EXPECT_EQ(first.chainFlagAtRun, 0) << "the request is cleared before each run";
        EXPECT_EQ(second.source, QStringLiteral("A\n")) << "line ends of the chained file become LF";
        // The compiler reads bit 0 to keep the variables: it must still see the option.
        EXPECT_EQ(second.chainFlagAtCompile, c.flag);
        EXPECT_EQ(second.doc, &host.object);
        if (c.keepsFirstHome) {
            EXPECT_EQ(second.homepath, firstDir());
            EXPECT_EQ(second.fileurl, host.url);
        } else {
            EXPECT_EQ(second.homepath, secondDir());
            // Without bit 1 the fileurl is that of the folder, not of a.tcl; with it, the
            // document's own URL is handed on unchanged.
            EXPECT_EQ(second.fileurl, QUrl::fromLocalFile(secondDir()));
        }
        EXPECT_EQ(host.filename, QStringLiteral("a"));
    }
}

TEST_F(RunStarterTest, ChainRunsLinkAfterLinkShowingWindowsBetween)
{
    engine.steps = {chainTo(scriptA(), 0), chainTo(scriptB(), 0), nullptr};
    starter.RunProgram(host, QStringLiteral("MAIN"));
    ASSERT_EQ(engine.links.size(), 3u);
    EXPECT_EQ(engine.links[2].source, QStringLiteral("B\nline2"));
    // One begin, hide, end triple for each of the three links: the windows come back between links
    // and not just after the last one.
    EXPECT_EQ(windows.events, (QStringList{"begin", "hide", "end", "begin", "hide", "end", "begin", "hide", "end"}));
    EXPECT_TRUE(host.highlighted.isEmpty());
    EXPECT_FALSE(RunStarter::scriptRunning());
}

TEST_F(RunStarterTest, ErrorsSelectTheLineAndEndTheChain)
{
    // A runtime error: its line is selected, the CHAIN it may have asked for is not followed.
    engine.steps = {[] {
        // Only the path is set here; the nonzero result below is enough to keep the starter from
        // following it.
        chain_path = QStringLiteral("/nowhere.tcl");
        return 7;
    }};
    starter.RunProgram(host, QStringLiteral("MAIN"));
    EXPECT_EQ(engine.links.size(), 1u);
    EXPECT_EQ(host.highlighted, QList<int32_t>{7});

    // A compile error: its line is selected and nothing runs or hides.
    host.highlighted.clear();
    windows.events.clear();
    engine.links.clear();
    // The step from the first half is still in place, but a failed compilation never gets to
    // execute, so it is not played.
    engine.compileErrorLine = 4;
    starter.RunProgram(host, QStringLiteral("MAIN"));
    EXPECT_EQ(host.highlighted, QList<int32_t>{4});
    // Even "begin" is missing, so a document's run announces itself only after its compilation has
    // succeeded. CompileProgram differs: it reports begin and end for a failed one too.
    EXPECT_TRUE(windows.events.isEmpty());
    EXPECT_EQ(engine.links[0].chainFlagAtRun, -1);
}

TEST_F(RunStarterTest, UnreadableChainedScriptIsReported)
{
    const QString missing = folder.filePath(QStringLiteral("gone.tcl"));
    engine.steps = {chainTo(missing, 0)};
    starter.RunProgram(host, QStringLiteral("MAIN"));
    ASSERT_EQ(scope.headless.alerts.size(), 1u);
    EXPECT_EQ(scope.headless.alerts[0].title, QStringLiteral("chain path not loaded"));
    EXPECT_EQ(scope.headless.alerts[0].text, missing);

    // A chained file that is not UTF-8 is not loaded either.
    const QString latin = folder.filePath(QStringLiteral("latin.tcl"));
    // The literal is split because "e" is a hexadecimal digit and would otherwise be read as part
    // of the escape before it. The bytes FC DF cannot occur in valid UTF-8.
    writeFile(latin, "Gr\xFC\xDF" "e");
    engine.links.clear();
    engine.steps = {chainTo(latin, 0)};
    starter.RunProgram(host, QStringLiteral("MAIN"));
    EXPECT_EQ(engine.links.size(), 1u);
    // The alerts were not cleared since the missing file, so two means one more for this file.
    EXPECT_EQ(scope.headless.alerts.size(), 2u);
}

TEST_F(RunStarterTest, ChainedFileMustBeARegularFileOfAScriptsSize)
{
    // A device never ends and a named pipe blocks on opening until a writer comes: neither is read, in a
    // document run (the chain's alert) or a start-menu run (silently).
    const QString fifo = folder.filePath(QStringLiteral("pipe.tcl"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = folder.filePath(QStringLiteral("big.tcl"));
    // One byte over the limit must be refused; the file of exactly MAX_SCRIPT_FILE_BYTES made
    // below must still load, so the limit itself is included.
    writeFile(big, QByteArray(MAX_SCRIPT_FILE_BYTES + 1, ' '));
    const QString largest = folder.filePath(QStringLiteral("largest.tcl"));
    writeFile(largest, QByteArray(MAX_SCRIPT_FILE_BYTES, ' '));
    const DeviceNode zero(folder.filePath(QStringLiteral("zero.tcl")));
    for (const QString &path : {zero.path(), fifo, big, secondDir()}) {
        SCOPED_TRACE(path.toStdString());
        // Where the device node could not be made, its round is left out and the other paths are
        // still checked; the skip is reported at the very end, after the remaining checks have
        // run.
        if (path == zero.path() && !zero.made())
            continue;
        scope.headless.alerts.clear();
        engine.links.clear();
        engine.steps = {chainTo(path, 0)};
        starter.RunProgram(host, QStringLiteral("MAIN"));
        EXPECT_EQ(engine.links.size(), 1u);
        ASSERT_EQ(scope.headless.alerts.size(), 1u);
        EXPECT_EQ(scope.headless.alerts[0].title, QStringLiteral("chain path not loaded"));
        EXPECT_EQ(scope.headless.alerts[0].text, path);

        scope.headless.alerts.clear();
        // Links and steps are set again because the document run above has used index 0; without
        // the clearing, this run would find no step and never ask for the chain.
        engine.links.clear();
        engine.steps = {chainTo(path, 0)};
        EXPECT_EQ(starter.xRunProgram(scriptA(), QStringLiteral("X")), -1);
        EXPECT_EQ(engine.links.size(), 1u);
        EXPECT_TRUE(scope.headless.alerts.empty());
    }
    // A file of exactly the limit is a script like any other.
    engine.links.clear();
    engine.steps = {chainTo(largest, 0)};
    starter.RunProgram(host, QStringLiteral("MAIN"));
    EXPECT_EQ(engine.links.size(), 2u);
    if (!zero.made())
        GTEST_SKIP() << "the device case: " << zero.why();
}

TEST_F(RunStarterTest, StartMenuRunsWithoutDocumentFromTheScriptsFolder)
{
    // Flag 2 would keep the first home in a document's run. Both scripts lie in the same folder
    // here, so the second homepath is that folder either way.
    engine.steps = {chainTo(scriptB(), 2)};
    starter.Start(QStringLiteral("second dir/a.tcl"));
    ASSERT_EQ(engine.links.size(), 2u);
    EXPECT_EQ(engine.links[0].source, QStringLiteral("A\n"));
    EXPECT_EQ(engine.links[0].doc, nullptr);
    EXPECT_EQ(engine.links[0].homepath, secondDir());
    EXPECT_EQ(engine.links[0].fileurl, QUrl::fromLocalFile(secondDir())) << "the folder, not the script";
    // Bit 1 plays no part without a document.
    EXPECT_EQ(engine.links[1].homepath, secondDir());
    // No document is hidden, but each link ends as a document's run does, without a document to show.
    EXPECT_EQ(windows.events, (QStringList{"begin", "end, no document", "begin", "end, no document"}));
    // Two links are already recorded, so this run finds no step at index 2 and ends plainly, yet
    // the result is -1, as it is for a refused start or a chain that fails to load. The value does
    // not tell these apart, so tests that need to know count the links.
    EXPECT_EQ(starter.xRunProgram(scriptA(), QStringLiteral("X")), -1);

    // A script that cannot be read does nothing.
    engine.links.clear();
    starter.Start(QStringLiteral("missing.tcl"));
    EXPECT_TRUE(engine.links.empty());
}

TEST_F(RunStarterTest, NoSecondRunStartsInsideARunningOne)
{
    // While the script runs, the run loop serves menus, timers and delayed calls: every one of them
    // tries to start something here.
    int nested = 0;
    engine.steps = {[&] {
        EXPECT_TRUE(RunStarter::scriptRunning());
        const size_t before = engine.links.size();
        // These four calls are refused with a beep each, which makes the four sounds expected
        // after the run. The autostart check that follows them is refused too, but adds no sound.
        starter.RunProgram(host, QStringLiteral("NESTED"));
        starter.CompileProgram(host, QStringLiteral("NESTED"));
        starter.Start(QStringLiteral("second dir/a.tcl"));
        EXPECT_EQ(starter.xRunProgram(scriptA(), QStringLiteral("NESTED")), -1);
        EXPECT_EQ(autostart::CheckAutoStart(host, starter, autostart::Check::ProgramStart, nullptr, nullptr),
                  autostart::Outcome::Refused);
        nested = int(engine.links.size() - before);
        return 0;
    }};
    // With the script present the autostart check has something to start, so its Refused comes
    // from the running script and not from an empty program folder.
    writeFile(programfolder::file(autostart::SCRIPT_NAME), "AUTO");
    starter.RunProgram(host, QStringLiteral("MAIN"));
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(scope.headless.sounds, QStringList(4, QStringLiteral("Beep"))) << "the autostart check is refused silently";
    EXPECT_FALSE(RunStarter::scriptRunning());

    // After the run everything starts again.
    engine.steps.clear();
    starter.RunProgram(host, QStringLiteral("AGAIN"));
    EXPECT_EQ(engine.links.back().source, QStringLiteral("AGAIN"));
}

TEST_F(RunStarterTest, TheNameChoosesTheLanguage)
{
    struct Case {
        const char *name;
        int16_t force;
        int links;
        int alerts; // questionnaires report that they are not there yet
    };
    // A lower-case .txt does not run, while "NOTES.TXT" does, so the case of that ending counts;
    // "a.Tcl" runs as .tcl does. A nonzero force overrides the name: 1 runs notes.txt as a script,
    // and 3 turns main.tcl into a questionnaire.
    const Case cases[] = {
        {"notes.txt", 0, 0, 0}, {"NOTES.TXT", 0, 1, 0}, {"a.Tcl", 0, 1, 0},   {"untitled.tcl", 0, 1, 0},
        {"diary.qdf", 0, 0, 1}, {"prog.spl", 0, 0, 0},  {"notes.txt", 1, 1, 0}, {"main.tcl", 3, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine.links.clear();
        scope.headless.alerts.clear();
        host.name = QString::fromLatin1(c.name);
        host.force_filetype = c.force;
        starter.RunProgram(host, QStringLiteral("TEXT"));
        EXPECT_EQ(int(engine.links.size()), c.links);
        EXPECT_EQ(int(scope.headless.alerts.size()), c.alerts);
    }
    // The alerts are cleared in each round, so what is left here belongs to the last case,
    // main.tcl forced to 3. Reordering the table would break this check.
    ASSERT_FALSE(scope.headless.alerts.empty());
    EXPECT_EQ(scope.headless.alerts[0].text, QStringLiteral("Questionnaires are not available yet."));
    // A .spl document goes to the SPIL compiler, whose messages reach the print window.
    EXPECT_TRUE(scope.headless.printed.contains(QStringLiteral("Compiling SPIL file:")));
}

TEST_F(RunStarterTest, WordTablesReloadOnlyWhenACompiledTypeChanges)
{
    host.name = QStringLiteral("a.tcl");
    // The first call moves file_type from 0 to 1 and reloads the tables; the repeat and b.Tcl find
    // the type already 1 and reload nothing. Only c.spl, type 2, brings the second reload.
    starter.CheckSyntaxType(host);
    starter.CheckSyntaxType(host);
    host.name = QStringLiteral("b.Tcl");
    starter.CheckSyntaxType(host);
    EXPECT_EQ(file_type, 1);
    EXPECT_EQ(host.syntaxReloads, 1);
    host.name = QStringLiteral("c.spl");
    starter.CheckSyntaxType(host);
    EXPECT_EQ(file_type, 2);
    EXPECT_EQ(host.syntaxReloads, 2);
}

TEST_F(RunStarterTest, CompileReportsEvenWhenTheCompilationFails)
{
    engine.compileErrorLine = 3;
    starter.CompileProgram(host, QStringLiteral("BAD"));
    EXPECT_EQ(host.highlighted, QList<int32_t>{3});
    EXPECT_EQ(host.colorized, 1);
    const QStringList lines = scope.headless.printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("compiled file: main.tcl"));
    // The fake compiler puts no code into the TCL_EXECUTE it is given, so the size is zero; the
    // time varies and is left out of the comparison.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral(" 0.0 kb code generated in "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("colorizer time "))) << lines[2].toStdString();
    // No "hide" in between: a compilation alone leaves the documents where they are.
    EXPECT_EQ(windows.events, (QStringList{"begin", "end"})) << "the report comes forward at the end";
}

TEST_F(RunStarterTest, CompileTimeLeavesOutAnAlertLeftOpen)
{
    // The compiler's error alert stays up for 5 s of the time base before the user answers it.
    platform::FakeClock clock;
    clock.install();
    // Shown alerts push the clock forward by 5,000,000 µs, that is 5 s. If the wait were counted,
    // the report would read about 5000 ms instead of 0. The callback holds a reference to the
    // local clock, so no alert may come after this test's scope ends.
    scope.headless.onAlert = [&clock](const platform::HeadlessPlatform::Alert &) { clock.nowUs += 5e6; };
    engine.onCompile = [] { platform::current().alert(QStringLiteral("TCL Compiler"), QStringLiteral("Error")); };
    engine.compileErrorLine = 1;
    starter.CompileProgram(host, QStringLiteral("BAD"));
    // Taken out before the assertions: a failing ASSERT returns at once and would leave the fake
    // clock installed after the local object is gone.
    platform::FakeClock::uninstall();
    const QStringList lines = scope.headless.printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral(" 0.0 kb code generated in     0 ms"));
}

TEST_F(RunStarterTest, UntitledDocumentResolvesAgainstTheProgramFolder)
{
    // An empty URL stands for a document that has never been saved; there is no folder to take the
    // home from, so the program folder is used.
    host.url = QUrl();
    host.name = QStringLiteral("untitled.tcl");
    starter.RunProgram(host, QStringLiteral("MAIN"));
    ASSERT_EQ(engine.links.size(), 1u);
    EXPECT_EQ(engine.links[0].homepath, folder.path());
}

TEST_F(RunStarterTest, AutostartScriptRunsHiddenFromTheProgramStartOnly)
{
    writeFile(programfolder::file(autostart::SCRIPT_NAME), "AUTO\r\nEND\r\n");
    // Both autostart files exist, so the ScriptRan outcome also shows that the script goes before
    // the questionnaire at the program's start.
    writeFile(programfolder::file(autostart::QUESTIONNAIRE_NAME), "QDF");
    host.url = QUrl();
    host.name = QStringLiteral("untitled.tcl");
    // A leftover force of 3 would send the text to the questionnaire starter; the autostart has to
    // set it back to 0 for the script to be compiled.
    host.force_filetype = 3;
    QStringList order;
    const auto outcome = autostart::CheckAutoStart(
        host, starter, autostart::Check::ProgramStart, [&] { order << QStringLiteral("hide window"); },
        [&] { order << QStringLiteral("pause"); });
    EXPECT_EQ(outcome, autostart::Outcome::ScriptRan);
    EXPECT_EQ(order, (QStringList{"hide window", "pause"}));
    ASSERT_EQ(engine.links.size(), 1u);
    EXPECT_EQ(engine.links[0].source, QStringLiteral("AUTO\nEND\n"));
    EXPECT_EQ(host.filename, QStringLiteral("autostart"));
    EXPECT_EQ(host.force_filetype, 0);

    // A later document never starts the script (the program would end under the user's unsaved work):
    // without a questionnaire nothing happens, with one the questionnaire starts as at any station.
    QFile::remove(programfolder::file(autostart::QUESTIONNAIRE_NAME));
    order.clear();
    // The script file is still there while the questionnaire is gone. The hide callback is passed
    // only to show that it is not called, and order must stay empty.
    EXPECT_EQ(autostart::CheckAutoStart(
                  host, starter, autostart::Check::LaterDocument, [&] { order << QStringLiteral("hide window"); },
                  nullptr),
              autostart::Outcome::Nothing);
    writeFile(programfolder::file(autostart::QUESTIONNAIRE_NAME), "QDF");
    EXPECT_EQ(autostart::CheckAutoStart(host, starter, autostart::Check::LaterDocument, nullptr, nullptr),
              autostart::Outcome::QuestionnaireStarted);
    // Still the single link of the program start: neither later check compiled anything.
    EXPECT_EQ(engine.links.size(), 1u);
    EXPECT_TRUE(order.isEmpty());
}

TEST_F(RunStarterTest, AutostartQuestionnaireGoesToTheQuestionnaireStarter)
{
    writeFile(programfolder::file(autostart::QUESTIONNAIRE_NAME), "QDF");
    for (const autostart::Check check : {autostart::Check::ProgramStart, autostart::Check::LaterDocument}) {
        scope.headless.alerts.clear();
        // Set again in each round, so that the second check also begins with an untitled document.
        host.url = QUrl();
        host.name = QStringLiteral("untitled.tcl");
        EXPECT_EQ(autostart::CheckAutoStart(host, starter, check, nullptr, nullptr),
                  autostart::Outcome::QuestionnaireStarted);
        // The document is not bound to the station's questionnaire: it stays untitled.
        EXPECT_EQ(host.url, QUrl());
        EXPECT_EQ(file_type, scripttext::FT_QDF);
        EXPECT_TRUE(engine.links.empty());
        ASSERT_EQ(scope.headless.alerts.size(), 1u);
        EXPECT_EQ(scope.headless.alerts[0].text, QStringLiteral("Questionnaires are not available yet."));
    }
}

TEST_F(RunStarterTest, CreatingTheAutostartScript)
{
    const QString source = folder.filePath(QStringLiteral("first/Ä script.tcl"));
    writeFile(source, "\xB9\r\nEND"); // Latin-2, CR LF kept as stored
    const QString target = programfolder::file(autostart::SCRIPT_NAME);
    struct Case {
        const char *name;
        QUrl url;
        // Answers queued for the confirmation question: 0 goes ahead and 1 cancels.
        QList<int> answers;
        bool written;
        QStringList texts;
    };
    // The question comes before the document is looked at, so the cases without a URL or with an
    // unreadable file show two alerts, the question first. The written case has to stay last, as
    // its file is read after the loop.
    const QList<Case> cases = {
        {"cancelled", QUrl::fromLocalFile(source), {1}, false, {"Create autostart version?"}},
        {"no file", QUrl(), {0}, false, {"Create autostart version?", "Empty document"}},
        {"unreadable", QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.tcl"))), {0}, false,
         {"Create autostart version?", "Unknown encoding"}},
        {"written", QUrl::fromLocalFile(source), {0}, true, {"Create autostart version?"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removed in each round so that the file's existence speaks for this case alone and not
        // for an earlier one.
        QFile::remove(target);
        scope.headless.alerts.clear();
        scope.headless.alertAnswers.clear();
        for (int a : c.answers)
            scope.headless.alertAnswers.enqueue(a);
        EXPECT_EQ(autostart::CreateAutostart(c.url), c.written);
        QStringList texts;
        for (const auto &a : scope.headless.alerts) {
            EXPECT_EQ(a.title, QStringLiteral("Attention!"));
            texts << a.text;
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(QFile::exists(target), c.written);
    }
    // The Latin-2 byte B9 is the letter š, stored as C5 A1 in UTF-8. The text is converted but its
    // CR LF is kept, whereas a chained script that is not UTF-8 is refused.
    EXPECT_EQ(readFile(target), QByteArray("\xC5\xA1\r\nEND"));

    // A program folder that cannot be written.
    programfolder::set(folder.filePath(QStringLiteral("no such folder")));
    scope.headless.alerts.clear();
    // The source is an absolute path in the test's folder and stays readable, so the second alert
    // comes from the writing and not from the reading.
    EXPECT_FALSE(autostart::CreateAutostart(QUrl::fromLocalFile(source)));
    ASSERT_EQ(scope.headless.alerts.size(), 2u);
    EXPECT_EQ(scope.headless.alerts[1].text, QStringLiteral("Autostart failed!"));
}
