// The output file: OUTPUT, APPEND, SAVE and CLOSE OUTPUT, byte for byte.
#include "file_fixture.h"

#include "engine/extension.h"
#include "engine/whole_file.h"
#include "tests/support/InPlaceWrite.h"

#include <QDir>

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

using OutputFiles = FileScript;

TEST_F(OutputFiles, SavedBytes)
{
    struct Case {
        const char *script;
        QByteArray bytes; // of /out.txt
    } cases[] = {
        {"OUTPUT \"/out.txt\"\nSAVE \"a\", 1, \"b\"\n", "a1,0000b"}, // nothing between items
        {"OUTPUT \"/out.txt\"\nSAVE 1.5, -2\n", "1,5000-2,0000"},
        {"OUTPUT \"/out.txt\"\nNFORMAT = 8.2\nSAVE 3.14159\n", "    3.14"},
        {"OUTPUT \"/out.txt\"\nNFORMAT = 8,2\nSAVE 3.14159\n", "    3,14"},
        {"OUTPUT \"/out.txt\"\nNFORMAT = 6.1\nSAVE 2.5\n", "   2.5"},
        {"OUTPUT \"/out.txt\"\nSAVE \"x\", ENDLINE, \"y\"\n", "x\r\ny"},
        {"ENDLINE = \"\\n\"\nOUTPUT \"/out.txt\"\nSAVE \"x\", ENDLINE\n", "x\n"},
        {"OUTPUT \"/out.txt\"\nSAVE \"Grüße \", 2\n", "Gr\xc3\xbc\xc3\x9f" "e 2,0000"}, // UTF-8, no byte-order mark
        {"OUTPUT \"/out.txt\"\nSAVE \"100%d\"\n", "100%d"},
        {"SAVE \"early\"\nOUTPUT \"/out.txt\"\n", ""},                 // nothing open: nothing written
        {"OUTPUT \"/out.txt\"\nCLOSE OUTPUT\nSAVE \"late\"\nCLOSE OUTPUT\n", ""},
        {"OUTPUT \"/old.txt\"\nOUTPUT \"/out.txt\"\nSAVE \"2\"\n", "2"}, // the second file only
        {"APPEND \"/out.txt\"\nSAVE \"z\"\n", "z"},                     // created when missing
    };
    for (const Case &c : cases) {
        SetUp();
        put("old.txt", "old");
        runIn(c.script);
        EXPECT_EQ(ex->rterror, 0) << c.script;
        EXPECT_EQ(get("out.txt"), c.bytes) << c.script;
        EXPECT_EQ(ex->fout, nullptr) << "closed with the run: " << c.script;
    }
    // The earlier file of two OUTPUTs keeps what it got and nothing more.
    SetUp();
    put("old.txt", "old");
    runIn("OUTPUT \"/old.txt\"\nSAVE \"1\"\nOUTPUT \"/out.txt\"\nSAVE \"2\"\n");
    EXPECT_EQ(get("old.txt"), "1");
}

TEST_F(OutputFiles, OutputEmptiesAppendKeeps)
{
    put("data.txt", "head;");
    runIn("APPEND \"/data.txt\"\nSAVE \"tail\"\n");
    EXPECT_EQ(get("data.txt"), "head;tail");
    runIn("OUTPUT \"/data.txt\"\nSAVE \"new\"\n");
    EXPECT_EQ(get("data.txt"), "new");
}

TEST_F(OutputFiles, AppendOneFileToAnother)
{
    const QByteArray a("A\0\r\n", 4);
    struct Case {
        const char *script;
        uint16_t error;
        QByteArray b; // b.txt afterwards; a null array: absent
    } cases[] = {
        {"APPEND \"/a.txt\", \"/b.txt\"\n", 0, QByteArray("B") + a},
        {"APPEND \"/a.txt\", \"/none.txt\"\n", RT_FILE_ERROR, QByteArray("B")},
        {"APPEND \"/none.txt\", \"/b.txt\"\n", RT_FILE_ERROR, QByteArray("B")},
        {"APPEND \"/b.txt\", \"/b.txt\"\n", 0, QByteArray("BB")}, // onto itself: its bytes once more
        // The two-operand form leaves no output file open.
        {"OUTPUT \"/c.txt\"\nAPPEND \"/a.txt\", \"/b.txt\"\nSAVE \"lost\"\n", 0, QByteArray("B") + a},
    };
    for (const Case &c : cases) {
        SetUp();
        put("a.txt", a);
        put("b.txt", "B");
        runIn(c.script);
        EXPECT_EQ(ex->rterror, c.error) << c.script;
        EXPECT_EQ(get("b.txt"), c.b) << c.script;
        EXPECT_EQ(get("a.txt"), a) << c.script;
        EXPECT_EQ(get("c.txt"), QByteArray()) << c.script;
    }
}

TEST_F(OutputFiles, FilesThatCannotBeWritten)
{
    struct Case {
        const char *script;
        uint16_t error;
        bool logged;
    } cases[] = {
        {"OUTPUT \"/missing/out.txt\"\n", RT_FILE_ERROR, true},
        {"OUTPUT \"\"\n", RT_FILE_ERROR, true},
        {"APPEND \"/missing/out.txt\"\n", RT_FILE_ERROR, true},
        // A full disk (the system's full device, through a base folder that exists at the root and so
        // stands as it is; a plain name lies in the working folder): the write fails, and the run says so.
        {"DEFINE PATH \"/dev\"\nOUTPUT \"/full\"\nSAVE \"x\"\n", RT_FILE_ERROR, false},
        {"DEFINE PATH \"/dev\"\nAPPEND \"/full\"\nSAVE 1\n", RT_FILE_ERROR, false},
        {"DEFINE PATH \"/dev\"\nAPPEND \"a.txt\", \"/full\"\n", RT_FILE_ERROR, false},
    };
    for (const Case &c : cases) {
        SetUp();
        headless.logLines.clear();
        put("a.txt", "A");
        runIn(c.script);
        EXPECT_EQ(ex->rterror, c.error) << c.script;
        EXPECT_EQ(headless.logLines.filter(QStringLiteral("Failed to create file: ")).size(), c.logged ? 1 : 0)
            << c.script;
    }
    SetUp();
    runIn("OUTPUT \"/missing/out.txt\"\n");
    EXPECT_EQ(headless.logLines.last(), QStringLiteral("Failed to create file: ") + at("missing/out.txt"));
}

TEST_F(OutputFiles, WrittenBytesAreInTheFileWhenTheRunFails)
{
    runIn("OUTPUT \"/out.txt\"\nSAVE \"kept\"\nb1 = a5[1]\nSAVE \"never\"\n");
    EXPECT_EQ(ex->rterror, RT_INDEX_ERROR);
    EXPECT_EQ(get("out.txt"), "kept");
}

TEST_F(OutputFiles, ManyOutputsInALoopKeepOneFileOpen)
{
    const auto open_files = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    const qsizetype before = open_files();
    runIn("FOR b1 1 3000 1\nOUTPUT \"/out.txt\"\nAPPEND \"/out.txt\"\nSAVE b1\nNEXT\n");
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_EQ(get("out.txt"), "3000,0000");
    EXPECT_EQ(open_files(), before);
}

TEST_F(OutputFiles, OutputAndAppendRestartTheRunClock)
{
    // Every clock read moves the time on by 0.1 ms: LOCK 500 takes 500 ms of it.
    platform::FakeClock clock;
    clock.stepUs = 100;
    clock.install();
    struct Case {
        const char *script;
        bool restarted; // STIME counts from the statement, not from the run start
    } cases[] = {
        {"LOCK 500\nb1 = STIME\n", false},
        {"LOCK 500\nOUTPUT \"/o.txt\"\nb1 = STIME\n", true},
        {"LOCK 500\nAPPEND \"/o.txt\"\nb1 = STIME\n", true},
        {"LOCK 500\nAPPEND \"/a.txt\", \"/o.txt\"\nb1 = STIME\n", false}, // one file onto another
    };
    for (const Case &c : cases) {
        SetUp();
        put("a.txt", "A");
        put("o.txt", "O");
        runIn(c.script);
        EXPECT_EQ(ex->rterror, 0) << c.script;
        if (c.restarted)
            EXPECT_LT(buffers[0], 100) << c.script;
        else
            EXPECT_GE(buffers[0], 500) << c.script;
    }
    platform::FakeClock::uninstall();
}

// A statement handler that records its call and its operands, for the pairs the screens and the
// recorder serve.
QStringList seen;
void save_pict(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double n = ex.getnum(ic);
    seen << QStringLiteral("pict %1 %2").arg(ex.ConstructPath(name)).arg(n);
}
void close_screen(TCL_EXECUTE &ex, PC_P &ic)
{
    seen << QStringLiteral("close screen %1").arg(ex.getnum(ic));
}

TEST_F(OutputFiles, SaveAndCloseFormsOfOtherSubsystems)
{
    // Without the screens: SAVE PICT has no view and does nothing; CLOSE SCREEN is not alive.
    runIn("SAVE PICT \"/p.png\", 2\nPRINT \"after\"\n");
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_EQ(headless.printed, QStringLiteral("after"));
    runIn("CLOSE SCREEN 1\nPRINT \"after\"\n");
    ASSERT_FALSE(headless.alerts.empty());
    EXPECT_EQ(headless.alerts.back().title, QStringLiteral("Execution Error!"));

    EngineExtension e;
    e.name = "test-screens";
    e.secondKeywords = [](SecondKeywordTable &t) {
        t.set(I_SAVE, I_IMAGE, save_pict);
        t.set(I_CLOSE, I_CSCREEN, close_screen);
    };
    register_extension(e);
    seen.clear();
    runIn("OUTPUT \"/o.txt\"\nSAVE PICT \"/p.png\", 2\nCLOSE SCREEN 1\nCLOSE OUTPUT\nSAVE \"x\"\nPRINT \"end\"\n");
    unregister_extension("test-screens");
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_EQ(headless.printed, QStringLiteral("end"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("pict %1 2").arg(at("p.png")), QStringLiteral("close screen 1")}));
    EXPECT_EQ(get("o.txt"), "");
}

// Another program takes its lock of the open output file between two SAVEs (here SAVE PICT's handler
// takes it): the next SAVE waits for that lock, the file as the first SAVE left it all the while, and
// writes once the lock goes; a wait that is ended (the stop chord, the dialog's Cancel) refuses the SAVE
// with its reason, the file error ending the run, the file as it was.
int held = -1;
void take_the_lock(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    ex.getnum(ic);
    held = hold_lock(ex.ConstructPath(name), F_WRLCK);
}

TEST_F(OutputFiles, ASaveWaitsForAnotherProgramsLockOfTheOutputFile)
{
    EngineExtension e;
    e.name = "test-lock-holder";
    e.secondKeywords = [](SecondKeywordTable &t) { t.set(I_SAVE, I_IMAGE, take_the_lock); };
    register_extension(e);
    for (const bool letGo : {true, false}) {
        SCOPED_TRACE(letGo ? "let go" : "the wait ended");
        SetUp();
        QByteArrayList during;
        const LockWait before = set_lock_wait([&](const QString &, qint64, long pauseMs) {
            if (pauseMs == 0)
                return true;
            during << get("out.txt");
            if (letGo)
                ::close(std::exchange(held, -1));
            return letGo;
        });
        const QString printed = runIn("OUTPUT \"/out.txt\"\nSAVE \"a\"\nSAVE PICT \"/out.txt\", 1\nSAVE \"b\", 2\n"
                                      "PRINT \"on\"\n");
        set_lock_wait(before);
        if (held >= 0)
            ::close(std::exchange(held, -1));
        ASSERT_FALSE(during.isEmpty()) << "the SAVE did not wait";
        EXPECT_EQ(during.front(), "a");
        if (letGo) {
            EXPECT_EQ(ex->rterror, 0);
            EXPECT_EQ(printed, QStringLiteral("on"));
            EXPECT_EQ(get("out.txt"), "ab2,0000");
        } else {
            EXPECT_EQ(ex->rterror, RT_FILE_ERROR);
            EXPECT_EQ(printed, QStringLiteral("SAVE: cannot write %1: it was stopped while it waited for another program to "
                                              "let go of the file (which holds a lock of it); this write has changed nothing\n")
                                   .arg(at("out.txt")));
            EXPECT_EQ(get("out.txt"), "a");
        }
    }
    unregister_extension("test-lock-holder");
}

} // namespace
