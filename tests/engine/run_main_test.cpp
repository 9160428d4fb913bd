// The interpreter's run: the run start, the main loop, the ways a run ends, the release and the report.
#include "run_fixture.h"
#include "engine/extension.h"
#include "engine/timers.h"

#include <QObject>

#include <stdexcept>

using platform::MOD_COMMAND;
using platform::MOD_CONTROL;
using platform::MOD_OPTION;
using platform::MOD_SHIFT;

namespace {
// The fake subsystems' run starts, in registration order (screens, recorder, devices).
const std::vector<std::string> kStartHooks = {"refreshSerialList", "clearSounds", "LCD_Init", "init_joysticks",
                                              "InitCaptureEngine"};
} // namespace

// With no view, window or mailbox array in use, only the unconditional calls remain. The start
// hooks of recorder and devices come first, then the end hooks of screens, recorder and devices in
// registration order. The end marker itself is not counted as a statement.
TEST_F(RunTest, EmptyProgramRunsTheWholeStartAndEndAndReturnsZero)
{
    builder().end();
    EXPECT_EQ(run(), 0);
    const std::vector<std::string> expected = {
        "refreshSerialList", "clearSounds", "LCD_Init",        "init_joysticks", "InitCaptureEngine",
        "getvbl:11,0",       "releaseAllDisplays", "FreeCHGBuff", "CloseSports", "CloseCPorts",
        "bitbang:512",       "stopSounds",  "Return_IPC_Memory", "StopCapture",  "ExitCaptureEngine",
        "LCD_Exit",          "EytrackerCmd:15", "PlayBeep:0"};
    EXPECT_EQ(log.calls, expected);
    EXPECT_TRUE(plat.alerts.empty());
    EXPECT_TRUE(plat.sounds.isEmpty());
    EXPECT_FALSE(plat.timerActive) << "the background timer ends with the run";
    EXPECT_EQ(ex->icount, 0u);
}

TEST_F(RunTest, RunStartSetsThePerRunDefaults)
{
    // An earlier run of the process; what it left is set below (the first run start of a process finds
    // the texts empty and leaves them alone).
    builder().end();
    ASSERT_EQ(run(), 0);
    // From here on the globals get values that differ from the defaults, so each check below
    // proves that the second run start wrote or cleared them.
    plat.displayList = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    lockflag = 1;
    globalpath = QStringLiteral("/old");
    sbuffersa[4] = QStringLiteral("alias");
    dtext[7].text = QStringLiteral("item");
    dtext[7].weight = 3;
    userinfo.nname = QStringLiteral("Name");
    cpu_sleep = 2;
    clock.nowUs = 5e9 + 123.0; // the seed takes the clock's low 32 bits
    // 99 is neither the old flag nor the cleared one, so the check also fails if the hook never
    // runs. The flag is read in the middle of the run, which shows that the start cleared it
    // before the first statement.
    uint8_t lockflagSeen = 99;
    screens.onVbl = [&] { lockflagSeen = lockflag; };
    builder().code(I_WAIT).code(I_VBL).end();
    EXPECT_EQ(run(), 0);

    EXPECT_EQ(lockflagSeen, 0);
    EXPECT_EQ(ex->numscreens, 2);
    EXPECT_EQ(globxs, 1920);
    EXPECT_EQ(globys, 1080);
    EXPECT_EQ(ex->scrnxs, 1920);
    EXPECT_EQ(ex->scrnys, 1080);
    // The millimetre sizes are cut, not rounded: 285.75 becomes 285 and 33.87 becomes 33. The two
    // displays use different factors, so the sizes of display 2 come out ten times smaller.
    EXPECT_EQ(ex->scrnxs1_mm, 508); // 1920 / 96 * 25.4
    EXPECT_EQ(ex->scrnys1_mm, 285); // 1080 / 96 * 25.4 = 285.75
    EXPECT_EQ(ex->scrnxs2, 1280);
    EXPECT_EQ(ex->display2_ys, 1024);
    EXPECT_EQ(ex->scrnxs2_mm, 33); // display 2 uses 2.54: 1280 / 96 * 2.54 = 33.87
    EXPECT_EQ(ex->scrnys2_mm, 27);
    EXPECT_EQ(globalpath, QString());
    EXPECT_TRUE(sbuffersa[4].isEmpty());
    EXPECT_TRUE(dtext[7].text.isEmpty());
    EXPECT_EQ(dtext[7].weight, 3) << "only the texts are emptied";
    EXPECT_TRUE(userinfo.nname.isEmpty());
    EXPECT_EQ(cpu_sleep, 0.0);
    EXPECT_EQ(sysvers, 6.0);
    // The fake devices set this in their run start, so the defaults must not clear it after the
    // hooks have run.
    EXPECT_TRUE(lcd_present);
    // The clock has moved one step on when the seed is read. Going through int64_t matters:
    // converting a double beyond the 32-bit range straight to uint32_t is undefined, while the
    // integer conversion keeps the low 32 bits.
    EXPECT_EQ(next, uint32_t(int64_t(5e9 + 123.0 + clock.stepUs)));
    EXPECT_EQ(ex->endline, QStringLiteral("\r\n"));
    EXPECT_EQ(ex->number_format, QStringLiteral("%.4f"));
}

// 546 is the first number behind the opcode list and 0xAA54 lies just below the end marker; the
// others are valid codes that have no statement handler. An unknown code ends the run with its own
// alert and leaves rterror unset, so neither the error sound nor the line report follows, and the
// result is 0.
TEST_F(RunTest, UnknownCodesStopWithTheExecutionErrorAlertAndNoReport)
{
    struct Case {
        uint16_t code;
        const char *text;
    } cases[] = {
        {546, "Unknown Instr: 0222"},
        {0xAA54, "Unknown Instr: aa54"},
        {I_IMMD, "Unknown Instr: 0001"}, // an operand code has no statement handler
        {OP_EQU, "Unknown Instr: 000a"},
        {I_SOUND, "Unknown Instr: 0040"}, // a second keyword on its own
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        plat.reset();
        log.clear();
        ex = std::make_unique<TCL_EXECUTE>();
        buffers[0] = 0;
        builder().code(I_RRTIME).code(c.code).code(I_BLOCK).end();
        EXPECT_EQ(run(), 0);
        ASSERT_EQ(plat.alerts.size(), 1u);
        EXPECT_EQ(plat.alerts[0].title, QStringLiteral("Execution Error!"));
        EXPECT_EQ(plat.alerts[0].text, QString::fromLatin1(c.text));
        EXPECT_EQ(plat.alerts[0].buttons, QStringList{QStringLiteral("OK")});
        EXPECT_TRUE(plat.sounds.isEmpty()) << "no error report";
        EXPECT_EQ(ex->rterror, NO_RTERROR);
        // The unknown code is counted along with the RRTIME in front of it; BLOCK behind it is
        // never reached.
        EXPECT_EQ(ex->icount, 2u) << "nothing behind the unknown code runs";
        EXPECT_EQ(log.calls.back(), "PlayBeep:0") << "the release ran";
    }
}

// A program of `before` lines of RRTIME, then a line whose WAIT SOUND 0 fails, then `after` lines.
static void build_failing_program(ProgramBuilder &b, int before, int after)
{
    for (int i = 0; i < before; ++i)
        b.line().code(I_RRTIME);
    // The failing statement is not the first on its line, so the report has to find the line that
    // contains the position, not one that starts there. Slot 0 is what makes WAIT SOUND fail with
    // an index error.
    b.line().code(I_RRTIME).code(I_WAIT).code(I_SOUND);
    b.num(0);
    for (int i = 0; i < after; ++i)
        b.line().code(I_RRTIME);
    // With no lines behind the failing one, the end marker belongs to that same line, and the
    // search for the line has no later line start to stop at.
    b.end();
}

TEST_F(RunTest, RuntimeErrorReportNamesTheLineAndIncludeFile)
{
    struct Include {
        const char *name;
        int startline, lines;
    };
    struct Case {
        const char *what;
        int failingLine; // 1-based line of the expanded text
        int after;       // lines behind it
        std::vector<Include> includes;
        const char *title;
        int32_t result;
    } cases[] = {
        {"line 12, no include files", 12, 1, {}, "Runtimer Error near line: 12!", 12},
        {"the last line, no line behind it", 12, 0, {}, "Runtimer Error near line: 12!", 12},
        {"line 1", 1, 2, {}, "Runtimer Error near line: 1!", 1},
        {"second line of an include file", 6, 5, {{"inc.tcl", 5, 3}},
         "Runtime error Index error in Subfile: inc.tcl near Line 2", 0},
        {"first line of the second include file", 20, 5, {{"a.tcl", 5, 3}, {"b.tcl", 20, 4}},
         "Runtime error Index error in Subfile: b.tcl near Line 1", 0},
        // Only the include files in front of the line shift it.
        {"main line between two include files", 12, 20, {{"a.tcl", 5, 3}, {"b.tcl", 20, 4}},
         "Runtimer Error near line: 9!", 9},
        {"main line behind both include files", 30, 2, {{"a.tcl", 5, 3}, {"b.tcl", 20, 4}},
         "Runtimer Error near line: 23!", 23},
        {"main line in front of every include file", 3, 10, {{"a.tcl", 5, 4}}, "Runtimer Error near line: 3!", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        plat.reset();
        engine_reset();
        ex = std::make_unique<TCL_EXECUTE>();
        // The include list belongs to the interpreter's program, so it has to be filled after the
        // new interpreter is made and before the run.
        IncludeFiles &files = ex->program.includes;
        for (const Include &inc : c.includes) {
            SUBFILE &f = files.subfiles[files.subfnum++];
            f.sfile = QString::fromLatin1(inc.name);
            f.startline = inc.startline;
            f.lines = inc.lines;
            files.offsetlines += inc.lines;
        }
        ProgramBuilder b = builder();
        build_failing_program(b, c.failingLine - 1, c.after);
        EXPECT_EQ(run(), c.result);
        EXPECT_EQ(plat.sounds, QStringList{QStringLiteral("Frog")});
        ASSERT_EQ(plat.alerts.size(), 1u);
        EXPECT_EQ(plat.alerts[0].title, QString::fromLatin1(c.title));
        EXPECT_EQ(plat.alerts[0].text, QStringLiteral("Index error"));
        EXPECT_EQ(plat.alerts[0].buttons, QStringList{QStringLiteral("OK")});
    }
}

// The texts are compared letter for letter. Number 200 yields the same text as RT_UNKNOWN_ERROR,
// so an error number without a text of its own still gets a printable one.
TEST_F(RunTest, ErrorTextsAreTheSystemsOwn)
{
    EXPECT_STREQ(rterror_text(RT_UNKNOWN_ERROR), "Unkown error");
    EXPECT_STREQ(rterror_text(200), "Unkown error");
    EXPECT_STREQ(rterror_text(RT_BREAK_ERROR), "Program was stopped by user interaction");
    EXPECT_STREQ(rterror_text(RT_INST_ERROR), "No parameter error");
}

// The keys are tested once per 256 statements. A chord held from the start ends the run at 256;
// one that appears after the first read is seen at the second test, at 512. Without all three keys
// the 600 statements run to the end, while an additional Control does not matter. A stop counts as
// a runtime error with its own title, and the result is 0.
TEST_F(RunTest, StopChordEndsALoopWithin256Statements)
{
    struct Case {
        const char *what;
        uint32_t modifiers;
        int afterReads; // the chord is pressed after this many reads
        bool stops;
        uint32_t icount;
    } cases[] = {
        {"Shift+Option+Command", MOD_SHIFT | MOD_OPTION | MOD_COMMAND, 0, true, 256},
        {"with Control also held", MOD_SHIFT | MOD_OPTION | MOD_COMMAND | MOD_CONTROL, 0, true, 256},
        {"pressed after the first test", MOD_SHIFT | MOD_OPTION | MOD_COMMAND, 1, true, 512},
        {"Shift+Command alone", MOD_SHIFT | MOD_COMMAND, 0, false, 600},
        {"Option+Command alone", MOD_OPTION | MOD_COMMAND, 0, false, 600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        plat.reset();
        log.clear();
        ex = std::make_unique<TCL_EXECUTE>();
        plat.modifiers = c.modifiers;
        plat.modifierAfterReads = c.afterReads;
        ProgramBuilder b = builder();
        for (int i = 0; i < 600; ++i)
            b.code(I_RRTIME);
        b.end();
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(ex->icount, c.icount);
        if (c.stops) {
            EXPECT_EQ(ex->rterror, RT_BREAK_ERROR);
            ASSERT_EQ(plat.alerts.size(), 1u);
            EXPECT_EQ(plat.alerts[0].title, QStringLiteral("Program stopped"));
            EXPECT_EQ(plat.alerts[0].text, QStringLiteral("Program was stopped by user interaction"));
            EXPECT_EQ(plat.sounds, QStringList{QStringLiteral("Frog")});
        } else {
            EXPECT_EQ(ex->rterror, NO_RTERROR);
            EXPECT_TRUE(plat.alerts.empty());
        }
    }
}

// The pass comes after each full block of 256: none for 255 statements, one for 256, two for 600
// and four for 1024, where the last pass still happens before the end marker ends the run. The
// three counted calls stand for the devices' background, the recorder's acquisition and the
// screens' background.
TEST_F(RunTest, BackgroundPassRunsEvery256Statements)
{
    for (int statements : {255, 256, 600, 1024}) {
        SCOPED_TRACE(statements);
        log.clear();
        ex = std::make_unique<TCL_EXECUTE>();
        ProgramBuilder b = builder();
        for (int i = 0; i < statements; ++i)
            b.code(I_RRTIME);
        b.end();
        run();
        EXPECT_EQ(log.count("ebus_poll"), statements / 256);
        EXPECT_EQ(log.count("OnlineTask"), statements / 256);
        EXPECT_EQ(log.count("ShowClock"), statements / 256) << "the interpreter's part runs through tcle";
    }
}

// 600 statements would otherwise give two passes. The flag is still 1 after the run, since the end
// does not clear it; the next run start does.
TEST_F(RunTest, BlockOneKeepsTheMainLoopsPassesAway)
{
    ProgramBuilder b = builder();
    b.code(I_BLOCK).num(1);
    for (int i = 0; i < 600; ++i)
        b.code(I_RRTIME);
    b.end();
    run();
    EXPECT_EQ(lockflag, 1);
    EXPECT_EQ(log.count("ebus_poll"), 0);
    EXPECT_EQ(log.count("OnlineTask"), 0);
}

TEST_F(RunTest, ProgramPositionOutsideTheBufferIsAMemoryError)
{
    // A program that fills the buffer to its last byte ends there normally.
    ProgramBuilder b = builder();
    // A code takes two bytes, so this one fills the last place in the buffer. The position behind
    // it equals PBUFF_SIZE, which ends the run like an end marker; there is no room for a real
    // one.
    b.seek(PBUFF_SIZE - 2);
    b.code(I_RRTIME);
    EXPECT_EQ(ex->tcl_execute(PBUFF_SIZE - 2), 0);
    EXPECT_EQ(ex->rterror, NO_RTERROR);
    EXPECT_EQ(ex->icount, 1u);
    EXPECT_TRUE(plat.alerts.empty());

    // One byte short of a code: nothing to fetch.
    ex = std::make_unique<TCL_EXECUTE>();
    EXPECT_EQ(ex->tcl_execute(PBUFF_SIZE - 1), 0);
    EXPECT_EQ(ex->rterror, RT_MEMORY_ERROR);
    ASSERT_EQ(plat.alerts.size(), 1u);
    EXPECT_EQ(plat.alerts[0].text, QStringLiteral("Memory error"));

    // An operand read that runs off the end names the statement's line.
    plat.reset();
    ex = std::make_unique<TCL_EXECUTE>();
    ex->program.line_list = {0, 2, PBUFF_SIZE - 4};
    b = builder();
    b.seek(PBUFF_SIZE - 4);
    b.code(I_RRTIME).code(I_TIME_R); // TIME's operator word would lie outside
    EXPECT_EQ(ex->tcl_execute(PBUFF_SIZE - 4), 3);
    EXPECT_EQ(ex->rterror, RT_MEMORY_ERROR);
    ASSERT_EQ(plat.alerts.size(), 1u);
    EXPECT_EQ(plat.alerts[0].title, QStringLiteral("Runtimer Error near line: 3!"));
}

// The release and its order, however the run ends.
class RunEndTest : public RunTest {
protected:
    // Plain objects stand in for windows, sessions and views; the fakes only log their names. They
    // belong to the fixture and outlive each run, so nothing in the release may delete them.
    QObject w1, w2, w3, s2, s3, v2, v3, ogl, cw, cv;
    // Memory the engine does not own: an array placed here must be handed back, never freed with
    // delete[].
    double mailbox[4] = {};

    void SetUp() override
    {
        RunTest::SetUp();
        for (auto [o, n] : {std::pair{&w1, "w1"}, {&w2, "w2"}, {&w3, "w3"}, {&s2, "s2"}, {&s3, "s3"}, {&v2, "v2"},
                            {&v3, "v3"}, {&ogl, "ogl"}, {&cw, "cw"}, {&cv, "cv"}})
            o->setObjectName(QString::fromLatin1(n));
    }
    // What a run creates: windows 1 to 3 (window 1 holds the OpenGL view), a copy window, two arrays
    // (one in the eye-tracker mailbox), a hidden pointer.
    void createRunObjects()
    {
        // Window 1 gets the OpenGL view in place of a session and a view of its own. The fake
        // release assigns that view to the first window it finds, which is why the log shows ogl
        // released just before w1 closes.
        ex->window1 = &w1;
        ex->oglview = &ogl;
        ex->window2 = &w2;
        ex->session2 = &s2;
        ex->glview2 = &v2;
        ex->window3 = &w3;
        ex->session3 = &s3;
        ex->glview3 = &v3;
        // The current view is also window 2's view. Having one at all is what makes the release
        // stop controls, graph, sprites, pictures and movies.
        ex->glview = &v2;
        twindows[1] = {&cw, &cv};
        // Allocated with new[] because the release at the end of the run takes this array back;
        // the mailbox array below differs in its flags and its owner.
        abuffers[3].ADRESS = new double[10]();
        abuffers[3].SIZE = 10;
        abuffers[7].ADRESS = mailbox;
        abuffers[7].SIZE = 4;
        abuffers[7].FLAGS = 0x8000 | 0x80;
        aabuffers[0].ADRESS = new double[2]();
        aabuffers[0].SIZE = 2;
        cursor_visible = 0;
        timers[2].BNUM = 5;
    }
};

// Six ways to end a run must leave the same tail in the call log and the same cleared state. Only
// the result, the sounds and the alerts differ: an exception from std gets an alert and returns 0,
// while any other exception is passed on to the caller, but only after the release is done.
TEST_F(RunEndTest, EveryWayARunEndsReleasesEverythingInOrder)
{
    enum class End { Normal, RuntimeError, Unknown, Chain, StdException, ForeignException };
    struct Case {
        const char *what;
        End end;
        int32_t result;
        QStringList sounds;
        int alerts;
    } cases[] = {
        {"end marker", End::Normal, 0, {}, 0},
        {"runtime error", End::RuntimeError, 0, {QStringLiteral("Frog")}, 1},
        {"unknown instruction", End::Unknown, 0, {}, 1},
        {"chain", End::Chain, 0, {}, 0},
        {"std::exception", End::StdException, 0, {}, 1},
        {"foreign exception", End::ForeignException, 0, {}, 0},
    };
    // Each subsystem's end of run, in registration order, while the run's windows are still known; then
    // the engine releases the arrays (the mailbox array is handed back through the devices).
    const std::vector<std::string> release = {
        "getvbl:11,0",     "KillControls",       "StopGraph:0",        "KillSprites",       "KillPicts",
        "CloseOPenMovies", "releaseAllDisplays", "releaseView:ogl",    "closeWindow:w1",    "endModalSession:s2",
        "releaseView:v2",  "closeWindow:w2",     "endModalSession:s3", "releaseView:v3",    "closeWindow:w3",
        "closeCopyWindow:cw", "FreeCHGBuff",     "showCursor",         "CloseSports",       "CloseCPorts",
        "bitbang:512",     "stopSounds",         "Return_IPC_Memory",  "StopCapture",       "ExitCaptureEngine",
        "LCD_Exit",        "EytrackerCmd:15",    "PlayBeep:0",         "Return_IPC_Memory"};

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        plat.reset();
        log.clear();
        ex = std::make_unique<TCL_EXECUTE>();
        // The objects are made from inside WAIT VBL, so they appear while the run is under way, as
        // a script would create them. The two exception cases then throw from the same place,
        // through the interpreter's own call.
        screens.onVbl = [&] {
            createRunObjects();
            if (c.end == End::StdException)
                throw std::runtime_error("boom 100%");
            if (c.end == End::ForeignException)
                throw 42;
        };
        ProgramBuilder b = builder();
        b.code(I_WAIT).code(I_VBL);
        switch (c.end) {
        case End::RuntimeError:
            b.code(I_WAIT).code(I_SOUND);
            b.num(0);
            break;
        case End::Unknown:
            // 0x0300 is 768, beyond the 546 known codes.
            b.code(0x0300);
            break;
        case End::Chain:
            b.code(I_CHAIN);
            b.str(QString());
            b.num(0);
            break;
        default:
            break;
        }
        b.code(I_RRTIME).end();
        // The last slot of the table is used so that a release stopping short of the end would be
        // noticed.
        ex->program.strings[NUM_STRINGS - 1] = QStringLiteral("a constant, released by the run");

        if (c.end == End::ForeignException)
            EXPECT_THROW(run(), int);
        else
            EXPECT_EQ(run(), c.result);

        // This guards the iterator ranges below against running outside the log. The additional 1
        // is the getvbl call of WAIT VBL, which lies between the start hooks and the release.
        ASSERT_GE(log.calls.size(), kStartHooks.size() + 1 + release.size());
        EXPECT_EQ(std::vector<std::string>(log.calls.begin(), log.calls.begin() + kStartHooks.size()), kStartHooks);
        EXPECT_EQ(std::vector<std::string>(log.calls.end() - release.size(), log.calls.end()), release);
        EXPECT_EQ(plat.sounds, c.sounds);
        EXPECT_EQ(int(plat.alerts.size()), c.alerts);
        if (c.end == End::StdException) {
            EXPECT_EQ(plat.alerts[0].title, QStringLiteral("Execution Error!"));
            // The percent sign must arrive unchanged, so the exception's text may not be used as a
            // format string.
            EXPECT_EQ(plat.alerts[0].text, QStringLiteral("Error: boom 100%"));
        }
        // The fakes only log and reset no pointer, so these nulls and the restored pointer flag
        // are the engine's own work. Stale pointers would be released again by the next run.
        EXPECT_EQ(ex->window1, nullptr);
        EXPECT_EQ(ex->window2, nullptr);
        EXPECT_EQ(ex->window3, nullptr);
        EXPECT_EQ(ex->oglview, nullptr);
        EXPECT_EQ(ex->session2, nullptr);
        EXPECT_EQ(ex->glview2, nullptr);
        EXPECT_EQ(twindows[1].WND, nullptr);
        EXPECT_EQ(cursor_visible, 1);
        EXPECT_FALSE(plat.timerActive);
        for (int i : {3, 7}) {
            EXPECT_EQ(abuffers[i].SIZE, 0u);
            EXPECT_EQ(abuffers[i].ADRESS, nullptr);
        }
        EXPECT_EQ(timers[2].BNUM, 0) << "every timer stops with the run";
        EXPECT_EQ(aabuffers[0].SIZE, 2u) << "alias arrays keep their storage";
        // The run leaves alias arrays allocated, so the test frees this one itself; otherwise the
        // next case would overwrite the pointer and leak the storage.
        delete[] aabuffers[0].ADRESS;
        aabuffers[0] = ABUFF{};
        for (const QString &str : ex->program.strings)
            EXPECT_TRUE(str.isNull());
    }
}

// An error already recorded takes precedence over the exception that follows it. The std exception
// shows its own alert first and the error report second, hence two alerts. The foreign one shows
// only the report and is not thrown on, unlike in the test above, where no error was set. The
// result is 2, the line that holds WAIT VBL.
TEST_F(RunEndTest, ExceptionAfterARuntimeErrorReportsTheError)
{
    for (bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "foreign" : "std::exception");
        plat.reset();
        engine_reset();
        ex = std::make_unique<TCL_EXECUTE>();
        screens.onVbl = [&] {
            ex->rterror = RT_FILE_ERROR;
            if (foreign)
                throw 7;
            throw std::runtime_error("late");
        };
        ProgramBuilder b = builder();
        b.line().code(I_RRTIME);
        b.line().code(I_WAIT).code(I_VBL);
        b.line().end();
        EXPECT_EQ(run(), 2) << "not thrown on: the error is reported";
        ASSERT_EQ(plat.alerts.size(), foreign ? 1u : 2u);
        EXPECT_EQ(plat.alerts.back().title, QStringLiteral("Runtimer Error near line: 2!"));
        EXPECT_EQ(plat.alerts.back().text, QStringLiteral("File IO error"));
    }
}

// Clearing also happens after a normal end, so a program's constants have to be stored again
// before the same interpreter can run it once more.
TEST_F(RunTest, StringTableIsEmptyAfterARun)
{
    builder().end();
    ex->program.strings[1] = QStringLiteral("constant");
    run();
    EXPECT_TRUE(ex->program.strings[0].isNull());
    EXPECT_TRUE(ex->program.strings[1].isNull());
}

// Code outside the interpreter reaches it through the global tcle, which must become null when the
// interpreter is destroyed. Printing then does nothing, and a background pass skips the screens'
// part, which tests tcle, but still polls the devices.
TEST_F(RunTest, TcleIsNoneOnceTheInterpreterIsGone)
{
    ex->Print(QStringLiteral("x"));
    ex.reset();
    EXPECT_EQ(tcle, nullptr);
    // Drops the text printed while the interpreter existed, so that the check below sees only what
    // cPrint adds.
    plat.reset();
    cPrint("nothing");
    EXPECT_TRUE(plat.printed.isEmpty());
    log.clear();
    bgtasks();
    EXPECT_EQ(log.count("ShowClock"), 0) << "none of the interpreter's tasks outside a run";
    EXPECT_EQ(log.count("UpdateGraph"), 0);
    EXPECT_EQ(log.count("ebus_poll"), 1) << "the devices are still polled";
}

// Codes are numbered by their place in the list, with I_AEXPORT at 545 as the last one, so
// inserting or removing an entry shifts those behind it. The spot values from both ends and the
// middle reveal that.
TEST(Opcodes, CountAndSpotValues)
{
    EXPECT_EQ(OPCODE_COUNT, 546);
    EXPECT_EQ(END_MARKER, 0xAA55);
    struct {
        uint16_t code, value;
    } spots[] = {{I_BUFF_R, 0},    {I_IMMD, 1},    {I_PAUSE, 23},  {I_WAIT, 67},   {I_TICKS, 127},
                 {I_RRTIME, 197},  {I_TIME_R, 270}, {I_LOCK, 271}, {I_CHAIN, 283}, {I_BLOCK, 300},
                 {I_SLEEP, 373},   {I_UTICKS, 452}, {I_AEXPORT, 545}, {I_SOUND, 64}, {I_KEY, 71},
                 {I_VBL, 440},     {I_MOVIE, 66},  {I_MOVIE2, 465}};
    for (auto s : spots)
        EXPECT_EQ(s.code, s.value) << opcode_name(s.code);
    const HandlerTable &h = statement_handlers();
    for (uint16_t c : {I_PAUSE, I_TICKS, I_UTICKS, I_LOCK, I_SLEEP, I_RRTIME, I_TIME_R, I_BLOCK, I_WAIT, I_CHAIN})
        EXPECT_NE(h[c], nullptr) << opcode_name(c);
    // These codes are read as part of another statement or expression. The empty handler entry is
    // what turns them into an unknown instruction when one stands where a statement should begin.
    for (uint16_t c : {I_IMMD, I_SOUND, I_KEY, OP_EQU})
        EXPECT_EQ(h[c], nullptr) << opcode_name(c);
}

// The name and reader tables come from the same list as the enum: a code's name is its enumerator's.
TEST(Opcodes, NamesAndReadersFollowTheList)
{
    const struct {
        uint16_t code;
        const char *name;
        OpReader reader;
    } cases[] = {
        {I_BUFF_R, "I_BUFF_R", OpReader::Statement},      {I_IMMD, "I_IMMD", OpReader::Numeric},
        {I_IMMS, "I_IMMS", OpReader::String},             {I_PICT, "I_PICT", OpReader::SecondKeyword},
        {I_BRC_OPNx, "I_BRC_OPNx", OpReader::Structure},  {OP_SPLUS, "OP_SPLUS", OpReader::Operator},
        {CMP_PL, "CMP_PL", OpReader::Comparison},         {I_ALVL1_A, "I_ALVL1_A", OpReader::Reserved},
        {I_AEXPORT, "I_AEXPORT", OpReader::Statement},    {I_LCHAN_R, "I_LCHAN_R", OpReader::Statement},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(opcode_name(c.code), c.name);
        EXPECT_EQ(opcode_reader(c.code), c.reader) << c.name;
    }
    // OPCODE_COUNT is the first number past the tables, and the end marker lies far beyond; both
    // must be answered without indexing. Reserved is also the reader of I_ALVL1_A, a listed code,
    // so only the name "?" tells an outside number apart.
    for (uint16_t outside : {OPCODE_COUNT, END_MARKER}) {
        EXPECT_STREQ(opcode_name(outside), "?");
        EXPECT_EQ(opcode_reader(outside), OpReader::Reserved);
    }
}
