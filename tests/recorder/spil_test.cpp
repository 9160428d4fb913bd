// The SPIL compiler, container, machine and upload, driven through spilc (the headless front door) and,
// for the exact code bytes, through the compiler the editor's Compile action runs.
#include "peer_tools.h"
#include "recorder_fixture.h"
#include "tests/support/DeviceNode.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TmpfsMount.h"

#include "recorder/files/def_file.h"
#include "recorder/spil/spil_compiler.h"
#include "recorder/spil/spil_container.h"
#include "recorder/spil/spil_listing.h"
#include "recorder/spil/spil_machine.h"
#include "recorder/spil/spil_ops.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

namespace {

// Three channels: EKG (storage divider 1), ACCX (divider 4, offset 5), ACCY.
const QByteArray DEF_TEXT = "SA\rV: 0301-56-07\rN: test\rR: $0300\rF: $00 $10\rE: $0001 $0002\rT: $0003 $0004\r"
                            "C01 EKG    mV   $95 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\r"
                            "C02 ACCX   mV   $95 $01 $02 $00 $04 $00 $0001 $0005 $0001 $0000\r"
                            "C03 ACCY   mV   $95 $01 $01 $00 $01 $00 $0001 $0000 $0001 $0000\rSE\r";

struct SpilcRun {
    int rc = -1;
    QByteArray out;
    QByteArray err;
};

SpilcRun spilc(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(testpaths::binaryPath(QStringLiteral("/bin/spilc")), args);
    SpilcRun r;
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        return r;
    r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray hex(const QByteArray &b)
{
    return b.toHex(' ').toUpper();
}

class Spil : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        platform::install(&headless);
        reset_recorder_state();
        spil::reset_machine();
        ASSERT_TRUE(write_all(path("test.def"), DEF_TEXT));
    }
    void TearDown() override
    {
        for (CHANPAR &cp : olpars)
            cp.CHN_BUFF = nullptr;
        reset_recorder_state();
        spil::reset_machine();
        platform::install(nullptr);
    }
    QString path(const QString &name) const { return tmp.filePath(name); }

    // Compiles a source written into the temporary folder; the code from "US" on.
    QByteArray compile(const QByteArray &source, const QString &name = QStringLiteral("p.spl"))
    {
        write_all(path(name), source);
        spil::SPL_COMPILER c;
        c.fileurl = path(name);
        c.compile(QString::fromLatin1(source));
        errors = c.errorCount();
        return c.code();
    }
    // The code of a body between PASS1 and ENDPASS with M word variables (S = 1), behind the head and
    // the initialisation part's RTS_END.
    QByteArray rt(const QByteArray &body, int m = 4, const QByteArray &mode = "URS")
    {
        const QByteArray code = compile("RTZD FILE \"test.def\" " + mode + " " + QByteArray::number(m) + " 1\rPASS1\r" +
                                        body + "\rENDPASS\rEND\r");
        return code.mid(7, code.size() - 8); // without the head, the first RTS_END and the last
    }

    // Compiles, saves and loads a program into slot 0 of a container, then runs it with spilc --run.
    SpilcRun runProgram(const QByteArray &source, const QByteArray &inputs, int channel = 1)
    {
        write_all(path("r.spl"), source + "\rRTSAV \"r.bin\"\rEND\r");
        const SpilcRun c = spilc({path("r.spl")});
        EXPECT_EQ(c.rc, 0) << c.out.constData();
        QFile::remove(path("k.bin"));
        EXPECT_EQ(spilc({"--load", path("r.bin"), "0", path("k.bin")}).rc, 0);
        return spilc({"--run", path("k.bin"), "0", path("test.def"), QString::number(channel)}, inputs);
    }

    platform::HeadlessPlatform headless;
    QTemporaryDir tmp;
    int errors = 0;
};

// ---- Compiler: code bytes ----

TEST_F(Spil, OpcodeTableHasTheMnemonicsInCodeOrder)
{
    EXPECT_STREQ(spil::op_info(0).name, "RTS_END");
    EXPECT_STREQ(spil::op_info(spil::MOVWRE1).name, "MOVWRE1");
    EXPECT_EQ(int(spil::xRESUME), 146);
    EXPECT_STREQ(spil::op_info(146).name, "RESUME");
    EXPECT_STREQ(spil::op_info(180).name, "RTS_FUNC42");
    EXPECT_EQ(int(spil::LJMP), 178);
}

TEST_F(Spil, HeadCarriesMemoryNeedAndCodeOrder)
{
    // M = 5 (odd), S = 2, arrays of 7 and 10 words: 2 * 24 + 5 * 6 + 2 = 80, then 6*2+4 and 10*2+4, and
    // four empty arrays of 4 bytes.
    const QByteArray code = compile("SETLEN ABUFF1 7\rSETLEN ABUFF2 10 1\rRTZD FILE \"test.def\" URS 5 2\r"
                                    "BUFF2 = 1\rPASS1\rRESULT = BUFF1\rENDPASS\rEND\r");
    EXPECT_EQ(errors, 0);
    const int need = 80 + 16 + 24 + 16;
    ASSERT_GE(code.size(), 6);
    EXPECT_EQ(code.left(2), QByteArray("US"));
    EXPECT_EQ(uint8_t(code[2]) * 256 + uint8_t(code[3]), need);
    EXPECT_EQ(hex(code.mid(4)), "00 00 03 02 0C 01 05 00 07 0E 00 05 00");
    EXPECT_TRUE(headless.printed.contains(QString("Variable memory used: %1 Bytes\n").arg(need)));
    EXPECT_TRUE(headless.printed.contains("Program memory used: 17 Bytes\n"));
    EXPECT_TRUE(headless.printed.contains("Definition file used: test.def\n"));
    EXPECT_TRUE(headless.printed.contains("Universal RTSPIL short branch mode defined!\n"));
}

TEST_F(Spil, StatementsAndNumberForms)
{
    struct Case {
        const char *body;
        const char *code;
    };
    const Case cases[] = {
        {"BUFF2 = BUFF1 + 3", "03 02 0E 00 18 03 5C 05"},
        {"BUFF2 = 300", "03 02 12 01 2C 05"},
        {"BUFF2 = 126", "03 02 0C 7E 05"},
        {"BUFF2 = 127", "03 02 12 00 7F 05"},
        {"BUFF2 = -2", "03 02 12 FF FE 05"},
        {"LBUFF1 = -2", "04 08 13 FF FF FF FE 06"},
        {"LBUFF2 = BUFF1 * 70000", "04 0C 0E 00 14 1F 00 00 11 70 61 06"},
        {"LBUFF1 = 5", "04 08 0D 05 06"},
        {"BUFF3 += BUFF2 - 1", "03 04 0E 02 18 01 5E 71"},
        {"BUFF3 /= 2", "03 04 0C 02 77"},
        {"LBUFF1 *= LBUFF2", "04 08 0F 0C 76"},
        {"BUFF2 = 1 + 2 * 3", "03 02 0C 01 18 02 5C 18 03 60 05"},
        {"RESULT = BUFF1", "07 0E 00 05"},
        {"RTACCU2(ACCX) = 4", "08 01 01 0C 04 05"},
        {"BUFF2 = EKG", "03 02 15 00 05"},
        {"BUFF2 = INPUT(ACCY) - OFFSET(ACCX)", "03 02 15 02 22 01 5E 05"},
        {"BUFF2 = ABS(BUFF1)", "03 02 0E 00 24 05"},
        {"LBUFF1 = SIN(BUFF1)", "04 08 0E 00 14 43 14 06"},
        {"BUFF2 = RND(10)", "03 02 0C 0A 4A 05"},
        {"BUFF2 = ISQRT(LBUFF1)", "03 02 0F 08 9A 05"},
        {"BUFF2 = TMUX + FMSK", "03 02 2A 34 5C 05"},
        {"BUFF2 = HP(BUFF1 LBUFF1 4)", "03 02 44 00 08 04 05"},
        {"BUFF2 = SCAN(EKG)", "03 02 12 00 64 05"},
        {"TSTSTO", "01"},
        {"CLRSCR", "8F 01"},
        {"SETDITEM 3", "94 03"},
        {"PWR \"SND\" 0", "93 01"},
        {"PWR \"LCD\" 1", "99 00"},
        {"BEEP BUFF2 7", "64 01 02 00 07"},
        {"MRKOUT 2 BUFF3", "AB 02 04"},
        {"MRKOUT 2 9", "96 02 09"},
        {"RFLAG 8 = 1", "AE 08 0C 01 AF"},
        {"SERIO \"B\" 5", "0B 06 05"},
        {"SERIO \"W\" \"ok\"", "0B 00 02 6F 6B"},
        {"PRINT 1 2 BUFF2", "02 12 03 02"},
        {"IFLAG = 1", "83"}, // the keyword IF; the rest of the line is a condition that fails to parse
        {"EKG = 3", ""},      // a channel name begins no statement
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const QByteArray code = rt(c.body);
        EXPECT_EQ(hex(code), QByteArray(c.code));
    }
}

TEST_F(Spil, ConditionsAndBranchOffsets)
{
    // IF BUFF2 > 5 / OR / BUFF3 = 1 / THEN BUFF4 = 0 / ENDIF.
    EXPECT_EQ(hex(rt("IF BUFF2 > 5\rOR\rBUFF3 = 1\rTHEN BUFF4 = 0\rENDIF")),
              "83 03 02 0C 05 7B 7D 84 " // CCPF, the comparison with BRLT, SCPF
              "85 0B 83 "                  // TBEQ resolved to the IF branch, CCPF
              "03 04 0C 01 7B 7F 84 "      // the comparison with BREQ, SCPF
              "86 06 03 06 0C 00 05");     // TBNE behind the IF branch, the assignment
    EXPECT_EQ(errors, 0);
    // ELSE: THEN's branch to behind the jump, the jump to behind ENDIF.
    EXPECT_EQ(hex(rt("IF BUFF2 != 1\rTHEN BUFF3 = 1\rELSE BUFF3 = 2\rENDIF")),
              "83 03 02 0C 01 7B 80 84 86 08 03 04 0C 01 05 88 06 03 04 0C 02 05");
    // Long branches: two offset bytes, high first.
    EXPECT_EQ(hex(rt("IF BUFF2 <= 1\rTHEN BUFF3 = 1\rELSE BUFF3 = 2\rENDIF", 4, "URSL")),
              "83 03 02 0C 01 7B 82 84 B1 00 0A 03 04 0C 01 05 B2 00 07 03 04 0C 02 05");
    EXPECT_TRUE(headless.printed.contains("Universal RTSPIL long branch mode defined!\n"));
}

TEST_F(Spil, ErrorsNameTheirLineAndCompilingGoesOn)
{
    struct Case {
        const char *body;
        const char *message;
    };
    const Case cases[] = {
        {"ENDIF", "endif without if in line: ENDIF\n"},
        {"THEN BUFF2 = 1", "then without if in line: THEN BUFF2 = 1\n"},
        {"ELSE BUFF3 = 1", "else without then in line: ELSE BUFF3 = 1\n"},
        {"FOO = 1", "\nSyntax error in line: FOO = 1\n"},
        {"BUFF2 1", "unsupported string operator in line: BUFF2 1\n"},
        {"SBUFF1 += \"a\"", "unsupported string operator in line: SBUFF1 += \"a\"\n"},
        {"BUFF2 = ABUFF3[1]", "no array len defined in line: BUFF2 = ABUFF3[1]\n"},
        {"BUFF2 = TFUNC1(EKG)", "usupported function in line: BUFF2 = TFUNC1(EKG)\n"},
        {"BUFF2 = HP(BUFF1 BUFF3 4)", "function parameter error in line: BUFF2 = HP(BUFF1 BUFF3 4)\n"},
        // The mode byte holds the filters up to LP4: a higher number would be written as another filter.
        {"BUFF2 = LP5(BUFF1 ABUFF1 LBUFF3 4)", "function parameter error in line: BUFF2 = LP5(BUFF1 ABUFF1 LBUFF3 4)\n"},
        {"BUFF2 = LP9(BUFF1 ABUFF1 LBUFF3 4)", "function parameter error in line: BUFF2 = LP9(BUFF1 ABUFF1 LBUFF3 4)\n"},
        {"BUFF2 = \"x\"", "operand error in line: BUFF2 = \"x\"\n"},
        {"IF BUFF2 = 1\rTHEN\rBUFF4 = 9\rENDPASS", "endif missing in line: ENDPASS\n"},
        // An OR inside an inner IF level would keep offset 0; it is refused with its line.
        {"IF BUFF2 = 1\rTHEN\rIF BUFF3 = 2\rOR\rBUFF3 = 4\rTHEN\rENDIF\rENDIF", "if then nest in line: OR\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        headless.printed.clear();
        const QByteArray code = compile(QByteArray("RTZD FILE \"test.def\" URS 4 1\rPASS1\r") + c.body +
                                        "\rBUFF4 = 9\rENDPASS\rEND\r");
        EXPECT_TRUE(headless.printed.contains(QString::fromLatin1(c.message))) << headless.printed.toStdString();
        EXPECT_GE(errors, 1);
        EXPECT_TRUE(hex(code).contains("03 06 0C 09 05")) << "the line after the error was compiled";
    }
    headless.printed.clear();
    compile("RTZD FILE \"test.def\" 4 1\rEND\r");
    EXPECT_TRUE(headless.printed.contains("Error: SPIL compiler supports only URT SPIL!\n"));
    headless.printed.clear();
    compile("RTZD FILE \"missing.def\" URS 4 1\rPASS1\rBUFF2 = EKG\rENDPASS\rEND\r");
    EXPECT_TRUE(headless.printed.contains("Error: definition file not found: missing.def\n"));
    EXPECT_TRUE(headless.printed.contains("operand error in line: BUFF2 = EKG\n")) << "channel names are unknown";
}

TEST_F(Spil, ShortBranchBeyond255IsAnErrorNotAWrongOffset)
{
    QByteArray body = "IF BUFF2 = 1\rTHEN\r";
    for (int i = 0; i < 60; ++i)
        body += "BUFF3 = 300\r"; // 6 bytes each
    body += "ENDIF";
    headless.printed.clear();
    QByteArray code = rt(body);
    EXPECT_TRUE(headless.printed.contains("branch out of range in line: ENDIF\n"));
    // In long mode the same block compiles with its 16-bit offset.
    headless.printed.clear();
    code = rt(body, 4, "URSL");
    EXPECT_EQ(errors, 0);
    const int at = code.indexOf(char(spil::LTBNE));
    ASSERT_GE(at, 0);
    EXPECT_EQ(uint8_t(code[at + 1]) * 256 + uint8_t(code[at + 2]), 2 + 60 * 6);
}

TEST_F(Spil, TextStatementKeepsTheCompilersLayout)
{
    // SBUFF, 5, the text's offset (6M + (2M AND 2) for SBUFF1 with M = 4: 24), then the sub-operations.
    EXPECT_EQ(hex(rt("SBUFF1 = \"V=\" + BUFF2 + LBUFF1 + SERIO + NUMSTR(\"x12\" BUFF3) + SBUFF1")),
              "0A 05 00 18 00 02 56 3D 02 02 06 08 03 08 02 04 12 01 00 18 07");
    // The umlauts of the editor's character set become the display's.
    EXPECT_EQ(spil::_spezscpy(QByteArray("\x80\x85\x86\x8a\x9a\x9f\xa7")), QByteArray("\x8e\x99\x9a\x84\x94\x81\x73"));
}

TEST_F(Spil, ArraysInitialisedAndShifted)
{
    const QByteArray code = compile("SETLEN ABUFF1 3\rSETLEN ABUFF2 2 1\rRTZD FILE \"test.def\" URS 2 0\r"
                                    "ABUFF1 = 1 2 -3\rPASS1\rABUFF1 = BUFF1\rABUFF2 = BUFF1\rABUFF1[2] = 7\r"
                                    "BUFF2 = ABUFF1[3]\rCLRABF ABUFF1\rENDPASS\rEND\r");
    EXPECT_EQ(errors, 0);
    // Arrays from 0 * 24 + 2 * 6 + 4 = 16: ABUFF1 at 0x10, ABUFF2 at 0x10 + 2 * 2 + 4 = 0x18.
    EXPECT_EQ(hex(code.mid(6)), "8D 00 10 03 00 00 01 00 02 FF FD 00 " // the initial values
                                "8D 00 10 03 01 0E 00 05 "             // shifted in, length 3
                                "8D 00 18 00 01 0E 00 05 "             // SETLEN flag: length byte 0
                                "09 00 12 0C 07 05 "                   // element 2
                                "03 02 10 00 14 05 "                   // element 3
                                "8E 00 10 03 00");
}

TEST_F(Spil, ListingInTheWindowAndInAFile)
{
    compile("DEBUG \"window\"\rRTZD FILE \"test.def\" URS 4 1\rPASS1\rIF BUFF2 = 1\rTHEN BUFF3 = 300\rENDIF\r"
            "SBUFF1 = \"ab\"\rENDPASS\rEND\r");
    const QString p = headless.printed;
    EXPECT_TRUE(p.contains("\nMOVWP1 B:02 \nMOVWQRI1 P:01 \nCMPWR1 \nBREQ \nSCPF \nTBNE R:00 \nMOVWP1 B:04 "
                           "\nMOVWRI1 012c \nMOVWP1R \nENDIF: 0007\n"))
        << p.toStdString();
    EXPECT_TRUE(p.contains("\nSBUFF P:05 0018 P:00 P:02 'ab' P:07 \nRTS_END \n"));
    compile("DEBUG \"list.txt\"\rRTZD FILE \"test.def\" URSL 4 1\rPASS1\rLBUFF1 = -2\rENDPASS\rEND\r");
    EXPECT_EQ(read_all(path("list.txt")), QByteArray("\rRTS_END \rMOVLP1 B:08 \rMOVLRI1 fffffffe \rMOVLP1R \rRTS_END \r"));
}

// ---- spilc: exit status and files ----

TEST_F(Spil, SpilcCompilesSavesAndReportsErrors)
{
    write_all(path("ok.spl"), "* a comment\r; another\r  RTZD FILE \"test.def\" URS 4 1\rPASS1\r"
                              "  RESULT = BUFF1\rENDPASS\rRTSAV \"out.bin\"\rEND\r");
    SpilcRun r = spilc({path("ok.spl")});
    EXPECT_EQ(r.rc, 0) << r.out.constData();
    EXPECT_TRUE(r.out.startsWith("Compiling SPIL file: ok.spl\n"));
    EXPECT_TRUE(r.out.contains("binary output file: out.bin\n"));
    EXPECT_EQ(hex(read_all(path("out.bin"))), "55 53 00 4C 00 00 00 07 0E 00 05 00");

    write_all(path("bad.spl"), "RTZD FILE \"test.def\" URS 4 1\rPASS1\rENDIF\rENDPASS\rRTSAV \"bad.bin\"\rEND\r");
    r = spilc({path("bad.spl")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(QFile::exists(path("bad.bin"))) << "compiling runs to the end and writes its files";

    EXPECT_EQ(spilc({path("none.spl")}).rc, 2);

    // A cancelled panel: the fallback names.
    write_all(path("sel.spl"), "RTZD SELECT URS 4 1\rPASS1\rENDPASS\rRTSAV SELECT\rEND\r");
    r = spilc({path("sel.spl")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out.contains("Error: no deffile selected!\nDefinition file used: none.def\n"));
    EXPECT_TRUE(r.out.contains("Error: no output selected!\nbinary output file: none.bin\n"));
}

// ---- spilc: full disks, devices, deep nesting ----

// The files spilc writes (the container, the binary program, the listing) are replaced only when whole:
// on a disk that fills the old files stay, no work file is left, the reason is printed and the status
// is 1.
TEST_F(Spil, SpilcKeepsItsFilesOnAFullDiskAndSaysWhy)
{
    QByteArray program(42, 'p');
    program[0] = 'U';
    program[1] = 'S';
    write_all(path("p.bin"), program);
    const QString k = path("k.bin");
    ASSERT_EQ(spilc({"--load", path("p.bin"), "0", k}).rc, 0);
    const QByteArray container = read_all(k);
    ASSERT_EQ(container.size(), 4096);

    write_all(path("out.bin"), "the binary of an earlier compilation");
    write_all(path("list.txt"), "the listing of an earlier compilation");
    write_all(path("full.spl"), "DEBUG \"list.txt\"\rRTZD FILE \"test.def\" URS 4 1\rPASS1\rRESULT = BUFF1\rENDPASS\r"
                                "RTSAV \"out.bin\"\rEND\r");
    SpilcRun load, compiled;
    {
        FileSizeLimit full(8);
        ASSERT_TRUE(full.ok());
        load = spilc({"--load", path("p.bin"), "1", k});
        compiled = spilc({path("full.spl")});
    }
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    EXPECT_EQ(load.rc, 1);
    EXPECT_EQ(QString::fromUtf8(load.err),
              QStringLiteral("spilc: the container %1 cannot be written: %2\n").arg(k, tooLarge));
    EXPECT_EQ(read_all(k), container);
    EXPECT_EQ(compiled.rc, 1);
    EXPECT_TRUE(compiled.out.contains(("Error: binary output file not written: out.bin (" + tooLarge + ")\n").toUtf8()))
        << compiled.out.constData();
    EXPECT_TRUE(compiled.out.contains(("Error: listing file not written: list.txt (" + tooLarge + ")\n").toUtf8()))
        << compiled.out.constData();
    EXPECT_EQ(read_all(path("out.bin")), "the binary of an earlier compilation");
    EXPECT_EQ(read_all(path("list.txt")), "the listing of an earlier compilation");
    EXPECT_TRUE(QDir(tmp.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());

    // Every other refusal of --load says why as well.
    const struct {
        QStringList args;
        QString reason;
    } refused[] = {
        {{"--load", path("p.bin"), "7", k}, QStringLiteral("spilc: the slot 7 is not 0 to 3\n")},
        {{"--load", path("missing.bin"), "0", k}, QStringLiteral("spilc: the program %1 cannot be read\n").arg(path("missing.bin"))},
        {{"--load", path("list.txt"), "0", path("p.bin")}, QStringLiteral("spilc: the container %1 is damaged\n").arg(path("p.bin"))},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        const SpilcRun run = spilc(r.args);
        EXPECT_EQ(run.rc, 1);
        EXPECT_EQ(QString::fromUtf8(run.err), r.reason);
    }
}

// Under a file size limit set by the user's shell (ulimit -f, with the signal's default disposition as a
// login shell leaves it), a container past the limit is a told failure, not the end of spilc by a signal.
TEST_F(Spil, SpilcUnderAShellsFileSizeLimitTellsTheFailure)
{
    QByteArray program(42, 'p');
    program[0] = 'U';
    program[1] = 'S';
    write_all(path("p.bin"), program);
    const QString k = path("k.bin");
    QProcess p;
    p.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("ulimit -f 1 && exec env --default-signal=XFSZ \"$0\" \"$@\""),
                                          testpaths::binaryPath(QStringLiteral("/bin/spilc")), QStringLiteral("--load"),
                                          path("p.bin"), QStringLiteral("0"), k});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by signal " << p.exitCode();
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
              QStringLiteral("spilc: the container %1 cannot be written: %2\n").arg(k, QString::fromLocal8Bit(std::strerror(EFBIG))));
    EXPECT_FALSE(QFileInfo::exists(k));
    EXPECT_TRUE(QDir(tmp.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
}

// The same on a really full disk (a small tmpfs filled to the last byte; only where the tests may mount
// one): the container stays whole and the system's "No space left on device" is printed.
TEST_F(Spil, SpilcLoadOnAFullTmpfsKeepsTheContainer)
{
    TmpfsMount disk;
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    QByteArray program(42, 'p');
    program[0] = 'U';
    program[1] = 'S';
    write_all(path("p.bin"), program);
    const QString k = disk.filePath(QStringLiteral("k.bin"));
    ASSERT_EQ(spilc({"--load", path("p.bin"), "0", k}).rc, 0);
    const QByteArray container = read_all(k);
    ASSERT_TRUE(disk.fill());
    const SpilcRun r = spilc({"--load", path("p.bin"), "1", k});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(QString::fromUtf8(r.err), QStringLiteral("spilc: the container %1 cannot be written: %2\n")
                                            .arg(k, QString::fromLocal8Bit(std::strerror(ENOSPC))));
    EXPECT_EQ(read_all(k), container);
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{".filler", "k.bin"}));
}

// Sources, programs and containers are read only from regular files: a device or a named pipe in their
// place is refused at once instead of read until memory runs out or waited on for ever.
TEST_F(Spil, SpilcReadsNoDevicesOrPipes)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    const DeviceNode zero(path("zero"));
    if (zero.made()) {
        ASSERT_TRUE(QFile::link(zero.path(), path("zero.spl")));
    }
    QByteArray program("US\x0E\x00", 4);
    write_all(path("p.bin"), program);
    const struct {
        bool device;
        QStringList args;
        int rc;
    } cases[] = {
        {true, {zero.path()}, 2},
        {false, {path("pipe")}, 2},
        {true, {path("zero.spl")}, 2},
        {true, {"--load", zero.path(), "0", path("k.bin")}, 1},
        {false, {"--load", path("pipe"), "0", path("k.bin")}, 1},
        {true, {"--load", path("p.bin"), "0", zero.path()}, 1},
        {false, {"--load", path("p.bin"), "0", path("pipe")}, 1},
        {true, {"--run", zero.path(), "0", path("test.def"), "1"}, 1},
        {false, {"--run", path("pipe"), "0", path("test.def"), "1"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        if (c.device && !zero.made())
            continue;
        const SpilcRun r = spilc(c.args);
        EXPECT_EQ(r.rc, c.rc) << r.err.constData();
        EXPECT_FALSE(r.err.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(path("k.bin")));
    if (!zero.made())
        GTEST_SKIP() << "the device cases: " << zero.why();
}

// Function operands nest by recursion: a nesting deeper than the bound is a compile error with its line,
// and no depth of nesting makes the compiler run out of stack.
TEST_F(Spil, DeeplyNestedOperandsAreACompileError)
{
    for (int depth : {8, 50000, 100000}) {
        SCOPED_TRACE(depth);
        const QByteArray line = "BUFF2 = " + QByteArray("ABS(").repeated(depth) + "BUFF1" + QByteArray(")").repeated(depth);
        write_all(path("deep.spl"), "RTZD FILE \"test.def\" URS 4 1\rPASS1\r" + line + "\rRESULT = BUFF2\rENDPASS\rEND\r");
        const SpilcRun r = spilc({path("deep.spl")});
        if (depth == 8) {
            EXPECT_EQ(r.rc, 0) << r.out.constData();
            continue;
        }
        EXPECT_EQ(r.rc, 1);
        EXPECT_TRUE(r.out.contains("operands nested too deeply in line: " + line.left(200))) << r.out.left(300).constData();
    }
}

// ---- Container ----

TEST_F(Spil, ContainerKeepsLengthsAndMovesPrograms)
{
    const QString k = path("klspils.bin");
    auto program = [this](const QString &name, int size, char fill) {
        QByteArray b(size, fill);
        b[0] = 'U';
        b[1] = 'S';
        write_all(path(name), b);
        return path(name);
    };
    auto head = [&] {
        const QByteArray img = read_all(k);
        QList<int> lengths;
        for (int s = 0; s < 4; ++s)
            lengths << (uint8_t(img[2 + 2 * s]) | (uint8_t(img[3 + 2 * s]) << 8));
        return lengths;
    };
    EXPECT_EQ(spilc({"--load", program("a.bin", 102, 'a'), "1", k}).rc, 0);
    QByteArray img = read_all(k);
    ASSERT_EQ(img.size(), 4096);
    EXPECT_EQ(img.left(2), QByteArray("US"));
    EXPECT_EQ(head(), (QList<int>{0, 100, 0, 0}));
    EXPECT_EQ(img.mid(10, 100), QByteArray(100, 'a'));

    EXPECT_EQ(spilc({"--load", program("z.bin", 42, 'z'), "0", k}).rc, 0);
    EXPECT_EQ(read_all(k).mid(50, 100), QByteArray(100, 'a'));
    EXPECT_EQ(spilc({"--load", program("y.bin", 60, 'y'), "0", k}).rc, 0);
    img = read_all(k);
    EXPECT_EQ(head(), (QList<int>{58, 100, 0, 0}));
    EXPECT_EQ(img.mid(68, 100), QByteArray(100, 'a')) << "slot 1 moved from 50 to 68";

    // Refused, the container unchanged: a missing file, a file shorter than its mark, one that does not
    // fit beside the others, and a slot the container does not have.
    const struct {
        QString file;
        const char *slot;
    } refused[] = {{path("missing.bin"), "2"}, {program("short.bin", 1, 'U'), "2"}, {program("big.bin", 3990, 'b'), "2"},
                   {path("y.bin"), "4"}};
    for (const auto &r : refused) {
        SCOPED_TRACE(r.file.toStdString());
        EXPECT_EQ(spilc({"--load", r.file, r.slot, k}).rc, 1);
        EXPECT_EQ(read_all(k), img);
    }
    // The largest program that fits.
    EXPECT_EQ(spilc({"--load", program("fit.bin", 4096 - 10 - 158 + 2, 'f'), "3", k}).rc, 0);
    EXPECT_EQ(head(), (QList<int>{58, 100, 0, 3928}));
}

// ---- Machine, through spilc --run ----

TEST_F(Spil, RunStoresTheResultsOfCompiledPrograms)
{
    struct Case {
        const char *name;
        const char *program; // the real-time part
        const char *inputs;
        const char *outputs;
        int channel;
    };
    const Case cases[] = {
        {"copy", "RESULT = BUFF1", "1\n-5\n32767\n", "1\n-5\n32767\n", 1},
        {"left to right", "RESULT = 1 + 2 * 3", "0\n", "9\n", 1},
        {"divide by zero keeps R1", "BUFF2 = 0\rRESULT = BUFF1 / BUFF2", "7\n", "7\n", 1},
        {"storage divider 4", "TSTSTO\rRESULT = BUFF1", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n5\n9\n", 2},
        {"rand from 0", "RESULT = RND(10)", "0\n0\n0\n", "0\n0\n0\n", 1},
        {"sine", "RESULT = SIN(BUFF1)", "0\n45\n135\n180\n", "0\n-2032\n2032\n0\n", 1},
        {"isqrt", "LBUFF1 = BUFF1\rLBUFF1 *= LBUFF1\rRESULT = ISQRT(LBUFF1)", "0\n300\n-3\n", "0\n300\n3\n", 1},
        {"condition", "IF BUFF1 > 5\rTHEN RESULT = 1\rELSE RESULT = 2\rENDIF", "3\n9\n5\n", "2\n1\n2\n", 1},
        {"or", "IF BUFF1 = 1\rOR\rBUFF1 = 3\rTHEN RESULT = 1\rELSE RESULT = 0\rENDIF", "1\n2\n3\n", "1\n0\n1\n", 1},
        {"long arithmetic", "LBUFF1 = BUFF1\rLBUFF1 *= 1000\rLBUFF1 /= 7\rRESULT = LBUFF1", "70\n", "10000\n", 1},
        {"offset of a channel", "RESULT = OFFSET(ACCX) + BUFF1", "1\n", "6\n", 1},
        {"moving sum", "RESULT = LP1(BUFF1 ABUFF1 LBUFF1 3)", "1\n2\n3\n4\n", "1\n3\n6\n9\n", 1},
        {"shift register", "ABUFF2 = BUFF1\rRESULT = ABUFF2[1]", "1\n2\n3\n4\n", "0\n1\n2\n3\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SpilcRun r = runProgram(QByteArray("SETLEN ABUFF1 3\rSETLEN ABUFF2 2\rRTZD FILE \"test.def\" URS 4 1\rPASS1\r") +
                                     c.program + "\rENDPASS",
                                 c.inputs, c.channel);
        EXPECT_EQ(r.rc, 0) << r.err.constData();
        EXPECT_EQ(r.out, QByteArray(c.outputs));
    }
}

// A sample line that is not a whole number in the recorder's signed 16-bit range ends the run with its
// line number and status 1, after the samples before it ran; nothing is taken in its place. Spaces around
// a number, a sign and empty lines are taken, and the range's ends are samples like any other.
TEST_F(Spil, RunRefusesSamplesThatAreNotWholeWords)
{
    const SpilcRun copied = runProgram("RTZD FILE \"test.def\" URS 4 1\rPASS1\rRESULT = BUFF1\rENDPASS", "1\n");
    ASSERT_EQ(copied.out, "1\n");
    const auto run = [this](const QByteArray &input) {
        return spilc({"--run", path("k.bin"), "0", path("test.def"), "1"}, input);
    };
    for (const char *bad : {"abc", "1e400", "8.9", "0x10", "99999999999999999999", "-32769", "40000", "12abc", "- 5"}) {
        SCOPED_TRACE(bad);
        const SpilcRun r = run(QByteArray("4\n") + bad + "\n12\n");
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.out, "4\n") << "the sample before it ran, none after";
        EXPECT_EQ(r.err, QByteArray("spilc: line 2: \"") + bad + "\" is not a whole number from -32768 to 32767\n");
    }
    // A NUL byte inside a line is no part of a number (the digits before it are not taken alone), and the
    // message quotes a refused line cut to a readable length, with a NUL shown as <NUL>.
    const struct {
        const char *what;
        QByteArray line;
        QByteArray quoted;
    } shown[] = {
        {"a NUL between digits", QByteArray("2\0" "3", 3), "2<NUL>3"},
        {"a NUL behind a number", QByteArray("7\0", 2), "7<NUL>"},
        {"a NUL alone", QByteArray(1, '\0'), "<NUL>"},
        {"a line of a megabyte", "5" + QByteArray(1 << 20, 'x'), "5" + QByteArray(39, 'x') + "..."},
    };
    for (const auto &c : shown) {
        SCOPED_TRACE(c.what);
        const SpilcRun r = run("4\n" + c.line + "\n12\n");
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.out, "4\n");
        EXPECT_EQ(r.err, "spilc: line 2: \"" + c.quoted + "\" is not a whole number from -32768 to 32767\n");
    }
    const SpilcRun good = run("  -32768 \n\n32767\n+5\n\t7\r\n0");
    EXPECT_EQ(good.rc, 0) << good.err.constData();
    EXPECT_EQ(good.out, "-32768\n32767\n5\n7\n0\n");
}

TEST_F(Spil, RunRefusesWhatCannotBeLoaded)
{
    EXPECT_EQ(spilc({"--run", path("none.bin"), "0", path("test.def"), "1"}).rc, 1);
    const SpilcRun r = runProgram("RTZD FILE \"test.def\" URS 4 1\rPASS1\rRESULT = BUFF1\rENDPASS", "1\n");
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(spilc({"--run", path("k.bin"), "0", path("none.def"), "1"}).rc, 1);
    // An empty slot installs no handler: nothing is stored.
    const SpilcRun empty = spilc({"--run", path("k.bin"), "2", path("test.def"), "1"}, "1\n2\n");
    EXPECT_EQ(empty.rc, 0);
    EXPECT_EQ(empty.out, "");
}

// ---- Machine, directly: the operations a compiled program cannot reach and the checks ----

class Machine : public Spil {
protected:
    // Puts code (behind a head with the given memory need) into slot 0 of spilbuff and starts it for
    // definition channel 0.
    int start(const QByteArray &init, const QByteArray &realtime, int need = 64)
    {
        QByteArray program;
        program += char(need >> 8);
        program += char(need);
        program += QByteArray(2, '\0');
        program += init + char(spil::RTS_END) + realtime + char(spil::RTS_END);
        std::memset(spil::spilbuff, 0, sizeof spil::spilbuff);
        spil::spilbuff[0] = 'U';
        spil::spilbuff[1] = 'S';
        spil::spilbuff[2] = uint8_t(program.size());
        spil::spilbuff[3] = uint8_t(program.size() >> 8);
        std::memcpy(spil::spilbuff + 10, program.constData(), size_t(program.size()));
        std::memset(pool, 0, sizeof pool);
        cp().CHN_BUFF = pool;
        cp().CHN_STOVAL = 1;
        const int r = spil::ini_urts(int(sizeof pool), cp(), 0, 0);
        cp().CHN_STOCNT = 1;
        stored.clear();
        self = this;
        spil::set_sample_store([](CHANPAR &c) { self->stored << int16_t(c.CHN_RESULT); });
        return r;
    }
    QList<int> feed(const QList<int> &inputs)
    {
        stored.clear();
        for (int v : inputs)
            spil::smp_uspil1(uint16_t(v), cp());
        return stored;
    }
    static CHANPAR &cp() { return olpars[0]; }
    void TearDown() override
    {
        spil::set_sample_store(nullptr);
        Spil::TearDown();
    }
    static QByteArray ops(std::initializer_list<int> bytes)
    {
        QByteArray b;
        for (int x : bytes)
            b += char(x);
        return b;
    }
    int16_t pool[4096] = {};
    QList<int> stored;
    static inline Machine *self = nullptr;
};

using namespace spil;

TEST_F(Machine, RegisterOperationsHaveDefinedResults)
{
    // R1 = a, R2 = b (long), R1 op= R2, result = low word of R1 >> shift (to see high bits).
    struct Case {
        const char *name;
        uint32_t a, b;
        int op;
        int expect; // the 16-bit result stored
        int shift;
    };
    const Case cases[] = {
        {"min / -1 (long)", 0x80000000u, 0xFFFFFFFFu, DIVL12, 0x8000, 16},
        {"long divide by 0", 77, 0, DIVL12, 77, 0},
        {"asr by 40", 0x80000000u, 40, ASRL12, -1, 16},
        {"asl by 32", 1, 32, ASLL12, 0, 0},
        {"lsr by 33", 0xFFFFFFFFu, 33, LSRL12, 0, 0},
        {"word asr by 20", 0x8000, 20, ASRW12, -1, 0},
        {"word asl by 16", 1, 16, ASLW12, 0, 0},
        {"word min / -1", 0x8000, 0xFFFF, DIVW12, -32768, 0},
        {"word divide", 100, 0xFFF9, DIVW12, -14, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray rt = ops({MOVLRI1, int(c.a >> 24), int(c.a >> 16) & 255, int(c.a >> 8) & 255, int(c.a) & 255, MOVLRI2,
                             int(c.b >> 24), int(c.b >> 16) & 255, int(c.b >> 8) & 255, int(c.b) & 255, c.op});
        if (c.shift)
            rt += ops({MOVLQRI2, c.shift, ASRL12});
        rt += ops({RESULT, MOVWP1R});
        ASSERT_EQ(start({}, rt), 64);
        EXPECT_EQ(feed({0}), QList<int>{int16_t(c.expect)});
    }
    // ISQRT of 0 is 0, of the largest long 65535.
    ASSERT_EQ(start({}, ops({MOVLQRI1, 0, ISQRT1, RESULT, MOVWP1R, MOVLRI1, 255, 255, 255, 255, ISQRT1, MOVWP1R})), 64);
    EXPECT_EQ(feed({0}), QList<int>{-1});
}

TEST_F(Machine, CompareFlagsAndBranches)
{
    // CMPWR1 with R1 = 5 against 7: F = 0xA0, BRLT skips the next byte, BRGE does not.
    const QByteArray rt = ops({MOVWP1, 2, MOVWQRI1, 7, MOVWP1R, MOVWP1, 2, MOVWQRI1, 5, CMPWR1, BRLT, SCPF, TBNE, 5,
                               RESULT, MOVWQRI1, 1, MOVWP1R, MOVWP1, 2, MOVWQRI1, 5, CMPWR1, BRGE, SCPF, TBNE, 5,
                               RESULT, MOVWQRI1, 2, MOVWP1R});
    ASSERT_EQ(start({}, rt), 64);
    EXPECT_EQ(feed({0}), QList<int>{1});
}

TEST_F(Machine, OutOfRangeAccessEndsThePassWithoutStoring)
{
    struct Case {
        const char *name;
        QByteArray rt;
    };
    const Case cases[] = {
        {"word read past the memory", ops({MOVWRE1, 63, RESULT, MOVWP1R})},
        {"long destination past the memory", ops({RESULT, MOVWQRI1, 1, MOVWP1R, MOVLP1, 62, MOVLP1R})},
        {"array element past the memory", ops({RESULT, MOVWQRI1, 1, MOVWP1R, ABUFFP, 1, 0, MOVWP1R})},
        {"array clear past the memory", ops({RESULT, MOVWQRI1, 1, MOVWP1R, CLRABF, 0, 40, 20})},
        {"shift register past the memory", ops({RESULT, MOVWQRI1, 1, MOVWP1R, ABUFFPS, 0, 60, 3, 1, MOVWP1R})},
        {"channel beyond the definition", ops({RESULT, MOVWQRI1, 1, MOVWP1R, INPUT1, 200})},
        {"store without destination", ops({RESULT, MOVWQRI1, 1, MOVWP1R, MOVLP1R})},
        {"text past its 24-byte slot", ops({RESULT, MOVWQRI1, 1, MOVWP1R, SBUFF, 5, 0, 8, 0, 25, 'a', 'a', 'a', 'a',
                                            'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
                                            'a', 'a', 'a', 'a', 'a', 'a', 7})},
        {"text slot past the memory", ops({RESULT, MOVWQRI1, 1, MOVWP1R, SBUFF, 5, 0, 60, 0, 6, 'a', 'b', 'c', 'd',
                                           'e', 'f', 7})},
        {"branch past the code", ops({RESULT, MOVWQRI1, 1, MOVWP1R, JMP, 200})},
        {"operand past the code", ops({RESULT, MOVWQRI1, 1, MOVWP1R, MOVLRI1, 1})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int need = start({}, c.rt);
        ASSERT_EQ(need, 64);
        EXPECT_TRUE(feed({5, 6}).isEmpty());
    }
    // The same store inside the memory is stored.
    ASSERT_EQ(start({}, ops({RESULT, MOVWQRI1, 1, MOVWP1R, MOVLP1, 60, MOVLP1R})), 64);
    EXPECT_EQ(feed({5}), QList<int>{1});
}

TEST_F(Machine, BrokenContainersInstallNoHandler)
{
    const QByteArray rt = ops({RESULT, MOVWRE1, 0, MOVWP1R});
    ASSERT_EQ(start({}, rt), 64);
    EXPECT_EQ(feed({3}), QList<int>{3});
    struct Case {
        const char *name;
        void (*damage)();
    };
    const Case cases[] = {
        {"no US mark", [] { spilbuff[0] = 'X'; }},
        {"lengths past the image", [] { spilbuff[9] = 0x10; }},
        {"empty slot", [] { spilbuff[2] = 0; spilbuff[3] = 0; }},
        {"memory need beyond the pool", [] { spilbuff[10] = 0x40; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start({}, rt);
        c.damage();
        EXPECT_EQ(ini_urts(8192, cp(), 0, 0), 0);
        EXPECT_TRUE(feed({3}).isEmpty());
    }
}

TEST_F(Machine, TextBuildingInTheCompilersLayout)
{
    // SBUFF at 16: inline "ab", the input word as 4 hex digits (offset 2), a long at 4 as 8 digits, a
    // fixed-point number with 2 places, the serial text (nothing on the host), the end.
    const QByteArray rt = ops({MOVWP1, 2, MOVWRE1, 0, MOVWP1R, MOVLP1, 4, MOVLRI1, 0, 0, 0x12, 0x34, MOVLP1R, SBUFF, 5, 0,
                               16, 0, 2, 'a', 'b', 2, 2, 6, 4, 3, 8, 2, 2, 2, 7, SLENW1, 0, 16, RESULT, MOVWP1R});
    ASSERT_EQ(start({}, rt), 64);
    EXPECT_EQ(feed({-1234}), QList<int>{2 + 4 + 8 + 6});
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(pool) + 16, 21), QByteArray("abfb2e00001234-12.34\0", 21));
}

TEST_F(Machine, ShiftModeWithLengthZeroOrOneStoresTheFirstWord)
{
    for (int len : {0, 1}) {
        SCOPED_TRACE(len);
        ASSERT_EQ(start({}, ops({ABUFFPS, 0, 20, len, 1, MOVWRE1, 0, MOVWP1R, RESULT, MOVWAB1, 0, 20, MOVWP1R,
                                 MOVWAB1, 0, 22, MOVWP1R})),
                  64);
        pool[11] = 99;
        EXPECT_EQ(feed({7, 8}), (QList<int>{99, 99}));
        EXPECT_EQ(pool[10], 8);
    }
}

TEST_F(Machine, RandomSequenceAndSineTable)
{
    // From the initial state the generator runs 51, 1938, 6221: (1000 * rnd) >> 16 = 0, 29, 94.
    ASSERT_EQ(start({}, ops({MOVWRI1, 0x03, 0xE8, RAND1, RESULT, MOVWP1R})), 64);
    EXPECT_EQ(feed({0, 0, 0}), (QList<int>{0, 29, 94}));
    for (int i = 0; i < 180; ++i)
        EXPECT_LE(std::abs(int(sintab[i]) - int(std::lround(128 + 127 * std::sin(2 * i * M_PI / 180)))), 1) << i;
    // Inputs from 180 on wrap.
    ASSERT_EQ(start({}, ops({MOVWRE1, 0, SINUS1, RESULT, MOVWP1R})), 64);
    EXPECT_EQ(feed({45, 225}), (QList<int>{-2032, -2032}));
}

TEST_F(Machine, HighPassDecaysTowardsZero)
{
    // RTS_HPW1 input BUFF1, accumulator at 8, shift 4 on a constant 1600.
    ASSERT_EQ(start({}, ops({RTS_HPW1, 0, 8, 4, RESULT, MOVWP1R})), 64);
    const QList<int> out = feed(QList<int>(200, 1600));
    ASSERT_EQ(out.size(), 200);
    EXPECT_EQ(out.first(), 1500);
    EXPECT_LT(std::abs(out.last()), 20);
    int32_t acc = 0;
    std::memcpy(&acc, reinterpret_cast<uint8_t *>(pool) + 8, 4);
    EXPECT_NEAR(acc, 16 * 1600, 16 * 20);
}

TEST_F(Machine, ActivityFunctionClasses)
{
    // Record at 8: DCS_SHIFT 0, AVG_SHIFT 0, AVG_NUM 1, HIS_NUM 1, YLIMIT 100, XLIMIT 50, LOWLIMIT 30.
    // With the DC shift 0 the mean is the value itself and the averages are the values less the offsets.
    struct Case {
        int x, y, z, cls;
    };
    const Case cases[] = {{0, 150, 40, 2}, {0, 150, 0, 1}, {0, 150, -40, 3}, {0, -150, 0, 14},
                          {0, 0, 60, 6},   {60, 0, 0, 5},  {-60, 0, 0, 7},   {0, 0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cls);
        ASSERT_EQ(start({}, ops({RTS_FUNC21, 1, 2, 3, 0, 8, RESULT, MOVWAB1, 0, 8 + 12, MOVWP1R}), 128), 128);
        uint8_t *r = reinterpret_cast<uint8_t *>(pool) + 8;
        const int16_t fields[] = {0, 1, 1, 100, 50, 30};
        std::memcpy(r, fields, sizeof fields);
        olpars[1].CHN_RESULT = uint16_t(c.x);
        olpars[2].CHN_RESULT = uint16_t(c.y);
        olpars[3].CHN_RESULT = uint16_t(c.z);
        olpars[1].CHN_OFFSET = olpars[2].CHN_OFFSET = olpars[3].CHN_OFFSET = 0;
        EXPECT_EQ(feed({0}), QList<int>{c.cls});
    }
}

TEST_F(Machine, SerialRateIsKeptWhileTheRecorderStreams)
{
    Pty pty;
    ASSERT_FALSE(pty.name.isEmpty());
    Utils::refreshSerialList();
    ASSERT_NE(Utils::sopen1(pty.name), nullptr);
    sbaud1(4);
    const int32_t before = Serial_GetRate(spath1);
    ASSERT_EQ(start({}, ops({SERIO, 6, 7, RESULT, MOVWQRI1, 1, MOVWP1R})), 64);
    online = 1;
    EXPECT_EQ(feed({0}), QList<int>{1});
    EXPECT_EQ(Serial_GetRate(spath1), before) << "the online frames keep their rate";
    online = 0;
    feed({0});
    EXPECT_EQ(Serial_GetRate(spath1), baud_rate_of_index(7));
    reset_ports();
}

// ---- Upload ----

TEST_F(Spil, SrecordLines)
{
    const uint8_t data[] = {1, 2, 3};
    EXPECT_EQ(srecord_data(0x5000, data, 3), QByteArray("S30800005000010203" "06\r"));
    EXPECT_EQ(srecord_slot(2, 70), QByteArray("H $02 $0046\r"));
    EXPECT_EQ(srecord_slot(0, 70), QByteArray("H $01 $0000\r"));
}

// spilc runs in a process of its own against the simulator on a pseudo-terminal.
using Upload = RecorderFixture;

TEST_F(Upload, SpilcSendsSrecordsToTheSimulatedRecorder)
{
    RecorderSimulator &s = start(RecorderSimulator::Link::Pty);
    QByteArray prog(70, '\0');
    for (int i = 0; i < 70; ++i)
        prog[i] = char(i * 7 + 1);
    ASSERT_TRUE(write_all(tmp.filePath("p.bin"), prog));
    ASSERT_TRUE(write_all(tmp.filePath("up.spl"), "RTZD FILE \"none.def\" URS 4 1\rPASS1\rENDPASS\rUSEPORT \"" +
                                                      s.portName().toUtf8() + "\" 4\rRTDLD \"p.bin\" 2\rEND\r"));
    QElapsedTimer t;
    t.start();
    const SpilcRun r = spilc({tmp.filePath("up.spl")});
    EXPECT_GE(t.elapsed(), 300) << "100 ms after each of the three records";
    EXPECT_EQ(r.rc, 1) << "the missing definition is an error";
    EXPECT_TRUE(r.out.contains("binary output file: p.bin\n"));
    const QByteArray expected = "S0030000FC\r" + srecord_data(0x5000, reinterpret_cast<const uint8_t *>(prog.constData()), 32) +
                                srecord_data(0x5020, reinterpret_cast<const uint8_t *>(prog.constData()) + 32, 32) +
                                srecord_data(0x5040, reinterpret_cast<const uint8_t *>(prog.constData()) + 64, 6) +
                                "S70500000000FA\rH $02 $0046\r";
    const QByteArray got = settled(s, expected);
    EXPECT_TRUE(got.endsWith(expected)) << got.constData();
    EXPECT_TRUE(got.contains("S3250000500001"));
    EXPECT_TRUE(got.contains("S30B00005040"));
    EXPECT_EQ(s.program(2), prog);
    EXPECT_EQ(s.badRecords(), 0);
}

TEST_F(Upload, RefusedUploadsSendNothing)
{
    RecorderSimConfig silent;
    silent.silent = true;
    RecorderSimulator &s = start(RecorderSimulator::Link::Pty, silent);
    ASSERT_TRUE(write_all(tmp.filePath("p.bin"), "USabc"));
    const QByteArray port = s.portName().toUtf8();
    const struct {
        const char *name;
        QByteArray line;
        const char *alert;
    } cases[] = {
        {"silent recorder", "RTDLD \"p.bin\" 1", "ALERT Attention! | Device does not respond !"},
        {"missing file", "RTDLD \"q.bin\" 1", nullptr},
        {"slot 4", "RTDLD \"p.bin\" 4", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        s.clearLog();
        write_all(tmp.filePath("up.spl"), "RTZD FILE \"none.def\" URS 4 1\rPASS1\rENDPASS\rUSEPORT \"" + port +
                                              "\" 4\r" + c.line + "\rEND\r");
        const SpilcRun r = spilc({tmp.filePath("up.spl")});
        EXPECT_TRUE(r.out.contains("Error: program not uploaded:")) << r.out.constData();
        if (c.alert) {
            EXPECT_TRUE(r.err.contains(c.alert)) << r.err.constData();
        }
        QThread::msleep(50);
        EXPECT_FALSE(s.received().contains("S0030000FC")) << s.received().constData();
        if (!c.alert) {
            EXPECT_TRUE(s.received().isEmpty());
        }
    }
}

} // namespace
