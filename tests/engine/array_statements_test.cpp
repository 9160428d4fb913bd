// Array statements through the compiler and the interpreter: the forms that reach other subsystems, the
// arrays' life across runs, and what the compiler writes for each right-hand side.
#include "compile_fixture.h"
#include "message_fake_services.h"
#include "tests/support/FileOracle.h"

#include <QTemporaryDir>

#include "engine/arrays.h"
#include "engine/random.h"
#include "engine/timers.h"

#include <vector>

namespace {

// Runs whole scripts with the fake services in place, because recording channels and mailbox
// arrays reach beyond the engine. The services keep a record of the calls they received and return
// results that a test can set.
class ArrayStatements : public ScriptFixture {
protected:
    FakeStatementServices services;

    std::vector<double> contents(const ABUFF &a) { return std::vector<double>(a.ADRESS, a.ADRESS + a.SIZE); }
    // The operation codes the compiler wrote for the last line, from its first code on.
    std::vector<uint16_t> words(PC_P from, int count)
    {
        std::vector<uint16_t> w;
        // Each code takes two bytes, so word i lies at from + 2 * i. The caller must not ask for
        // more words than were written.
        for (int i = 0; i < count; ++i)
            w.push_back(load_u16(ex->program.pbuff.get() + from + 2 * i));
        return w;
    }
};

TEST_F(ArrayStatements, RecordingChannelAndNumberFile)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("numbers.txt")), "4\n5.5\n\n-7x\n");
    // The file has five pieces: 4, 5.5, an empty one read as 0, -7x read as -7 up to the letter,
    // and the empty one at the end. Index -1 reads the array's size, which the file has changed
    // from 2 to 5.
    run(QStringLiteral("SET ALEN a1, 2\na1 = ZDDCHAN(3) 100\nDEFINE PATH \"%1\"\na1 = FILE \"/numbers.txt\"\n"
                       "PRINT a1[1], \" \", a1[2], \" \", a1[3], \" \", a1[4], \" \", a1[5], \" \", a1[-1]\n")
            .arg(dir.path()));
    EXPECT_EQ(ex->rterror, 0);
    // One element per line-feed-separated piece, the trailing empty piece included.
    EXPECT_EQ(headless.printed, QStringLiteral("4,0000 5,5000 0,0000 -7,0000 0,0000 5,0000"));
    // The last number is the array's size at the time of the call, still 2 because the file is
    // read afterwards.
    EXPECT_EQ(services.calls.at(0), QStringLiteral("zddchan 3 100 2"));
}

TEST_F(ArrayStatements, ChannelAndFileErrors)
{
    // load_result is what the fake channel loader returns, and -1 makes it fail. A channel can
    // only be assigned with a plain =, and both sources need an array that is already defined.
    struct Case {
        const char *script;
        int load_result;
        uint16_t error;
    } cases[] = {
        {"SET ALEN a1, 4\na1 = ZDDCHAN(3) 0\n", -1, RT_IO_ERROR},
        {"SET ALEN a1, 4\na1 += ZDDCHAN(3) 0\n", 0, RT_ARRAY_ERROR},
        {"a1 = ZDDCHAN(3) 0\n", 0, RT_ARRAY_ERROR},
        {"SET ALEN a1, 4\na1 = FILE \"/kolv-missing/x\"\n", 0, RT_IO_ERROR},
        {"a1 = FILE \"x\"\n", 0, RT_ARRAY_ERROR},
    };
    for (const Case &c : cases) {
        services.loadResult = c.load_result;
        run(QString::fromUtf8(c.script));
        EXPECT_EQ(ex->rterror, c.error) << c.script;
    }
}

TEST_F(ArrayStatements, TextTableColumn)
{
    QTemporaryDir dir;
    // Column 2 holds 2,5 with a decimal comma and 4. The empty piece after the last line feed
    // counts as a row too and repeats the 4, so the size is 3.
    writeFile(dir.filePath(QStringLiteral("t.txt")), "1\t2,5\n3\t4\n");
    // Array numbers outside 1 to 100 give the array error, and column 0 the parameter error, as
    // columns count from 1.
    struct Case {
        const char *script;
        uint16_t error;
        const char *printed;
    } cases[] = {
        {"ST2A \"/t.txt\", 3, 2\nPRINT a3[1], \" \", a3[2], \" \", a3[3], \" \", a3[-1]\n", 0, "2,5000 4,0000 4,0000 3,0000"},
        {"ST2A \"/none.txt\", 3, 2\n", RT_IO_ERROR, ""},
        {"ST2A \"/t.txt\", 101, 2\n", RT_ARRAY_ERROR, ""},
        {"ST2A \"/t.txt\", 0, 2\n", RT_ARRAY_ERROR, ""},
        {"ST2A \"/t.txt\", 3, 0\n", RT_PARAM_ERROR, ""},
    };
    for (const Case &c : cases) {
        run(QStringLiteral("DEFINE PATH \"%1\"\n").arg(dir.path()) + QString::fromUtf8(c.script));
        EXPECT_EQ(ex->rterror, c.error) << c.script;
        EXPECT_EQ(headless.printed, QString::fromUtf8(c.printed)) << c.script;
    }
}

TEST_F(ArrayStatements, NumberedArraysEndWithTheRunAliasArraysStay)
{
    // One array of each kind: numbered with its own storage, alias, and numbered in the mailbox
    // block through flag 128.
    run("SET ALEN a1, 3\na1 = 1, 2, 3\nSET ALEN keep, 2\nkeep = 8, 9\nSET ALEN a2, 10, 128\n");
    EXPECT_EQ(ex->rterror, 0);
    for (const ABUFF &a : abuffers) {
        EXPECT_EQ(a.SIZE, 0u);
        EXPECT_EQ(a.ADRESS, nullptr);
    }
    EXPECT_EQ(services.ipcReturns >= 1, true); // the mailbox array is handed back, never freed
    // keep is the first alias of the script, so it has the first entry of the alias table.
    EXPECT_EQ(contents(aabuffers[0]), (std::vector<double>{8, 9}));
}

TEST_F(ArrayStatements, SetAlenFlagsDecideTheOperandsThatFollow)
{
    // With flags 9 four more operands follow, with flags 1 just one, and without flags none. Index
    // -2 reads the flags back and -1 the size.
    run("SET ALEN a1, 6, 9, 4, 5, 6, 7\nSET ALEN a2, 6, 1, 3\nSET ALEN a3, 4\n"
        "PRINT a1[-2], \" \", a2[-2], \" \", a3[-1]\n");
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_EQ(headless.printed, QStringLiteral("9,0000 1,0000 4,0000"));
}

TEST_F(ArrayStatements, SetAlenNames)
{
    // 100 is the highest array number. A name that is already known, from an earlier SET ALEN or
    // from DFA, can be used again.
    struct Case {
        const char *script;
        uint16_t error;
    } cases[] = {
        {"SET ALEN ABUFF100, 2\n", 0},
        {"SET ALEN ABUFF101, 2\n", RANGE_ERROR},
        {"SET ALEN alpha, 2\n", RANGE_ERROR}, // the "a" shorthand is tried first
        {"SET ALEN Beta, 2\nSET ALEN Beta, 3\n", 0},
        {"DFA: \"Gamma\" 4\nSET ALEN Gamma, 2\n", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compile(QString::fromUtf8(c.script)), c.error) << c.script;
}

TEST_F(ArrayStatements, CompiledRightHandSides)
{
    // Every head names the target by its 0-based number, so a1 is 0, and the operator follows it.
    // Then come the code for the kind of right-hand side and its own 0-based array: a1 = a2 *a3
    // ends in 1, OP_MULT, I_ABUFF_MATH2, 2. Where a number follows, the comparison stops at
    // I_IMMD, before the constant itself.
    struct Case {
        const char *line;
        std::vector<uint16_t> head; // the first words written
        uint16_t error;
    } cases[] = {
        {"a1 = a2", {I_ABUFF_AR, 0, OP_EQU, I_ABUFF_COPY, 1}, 0},
        {"a1 += a2", {I_ABUFF_AR, 0, OP_PEQU, I_ABUFF_COPY, 1}, 0},
        {"a1 = a2 *a3", {I_ABUFF_AR, 0, OP_EQU, I_ABUFF_MATH1, 1, OP_MULT, I_ABUFF_MATH2, 2}, 0},
        {"a1 = a2 / 4", {I_ABUFF_AR, 0, OP_EQU, I_ABUFF_MATH1, 1, OP_DIV, I_IMMD}, 0},
        {"a1 %= 3", {I_ABUFF_AR, 0, OP_YEQU, I_ABUFF_SARG, I_IMMD}, 0},
        {"a1 = 3, 4", {I_ABUFF_AR, 0, OP_EQU, I_ABUFF_NUMARG, I_IMMD}, 0},
        {"a1[2] = 3", {I_ABUFF_R, 0}, 0},
        {"a1 = a2 - a3", {}, OP_ERROR},
        {"a1 = a2 % a3", {}, OP_ERROR},
        {"a1 = \"text\"", {}, OP_ERROR},
        {"a1 ! 3", {}, OP_ERROR},
        {"a1 = a200", {}, RANGE_ERROR},
        {"a1 = ZDDCHAN 3", {}, BRACKET_ERROR},
        {"a1[] = 3", {}, NUM_ERROR},
    };
    for (const Case &c : cases) {
        const int32_t res = compile(QString::fromUtf8(c.line) + QStringLiteral("\n"));
        EXPECT_EQ(res, c.error) << c.line;
        if (!res) {
            EXPECT_EQ(words(0, int(c.head.size())), c.head) << c.line;
        }
    }
}

TEST_F(ArrayStatements, AutoStatementSetsUpItsRecord)
{
    // Record 2 is entry 1, and variable 7 is stored 0-based as 6. The variable takes its starting
    // value 3 at once, and the interval 250 is kept as 250 * 1000.
    run("AUTO 2, 7, 1.5, 3, 9, 250, 4, 0.5, -1, -2\n");
    EXPECT_EQ(ex->rterror, 0);
    EXPECT_EQ(autovarcount, 2);
    EXPECT_EQ(autovar[1].BNUM, 6);
    EXPECT_EQ(autovar[1].TIME, 250000);
    EXPECT_EQ(autovar[1].FLAG, 4);
    EXPECT_EQ(autovar[1].SID1, -1);
    EXPECT_EQ(buffers[6], 3);
}

TEST_F(ArrayStatements, ShuffleAndPoolStatements)
{
    // Array numbers 0 and 101 are passed over without an error here, whereas ASORT reports them.
    run("SET ALEN a1, 40\nASHUFFLE 1\nASHUFFLE 0\nASHUFFLE 101\nPOOL3 -5, -9, -1\n");
    EXPECT_EQ(ex->rterror, 0);
    // without the analysis routines installed, the pool statement reaches only the null services
    EXPECT_EQ(maxpool[2], 0);
}

} // namespace

namespace {

// Random array statements built from the pieces of the language: whatever compiles must run to a normal
// end or one of the array statements' errors, and never touch memory outside an array (the address
// checker watches).
TEST_F(ArrayStatements, RandomStatementsStayInsideTheirArrays)
{
    const char *const targets[] = {"a1", "a2", "ring", "a1[%1]", "ring[%1]", "a3"};
    const char *const indexes[] = {"0", "1", "4", "5", "-1", "2.5", "1e9", "-7", "0.5"};
    const char *const ops[] = {" = ", " += ", " -= ", " *= ", " /= ", " %= "};
    const char *const values[] = {"1, 2.5, -3", "7", "a2", "ring", "a1", "a1 *2", "a2 -a1", "ring /a2",
                                  "a3 +a1", "1e9", "-1", "ZDDCHAN(1) 0", "FILE \"x\"", "a9"};
    // One of these pieces goes before the random assignment and another after it, so positions
    // past the end and sorted or cleared arrays meet the assignment, and its result is used again.
    const char *const heads[] = {"", "NORMA 1\n", "ASORT 1, 2, 2, 2\n", "ACOPY 1, 1, 2, 3, -1\n",
                                 "a1[0] = 7\nNORMA 1\n", "ACLR 2\n", "SORT a1\n", "a1[0] -= 9\n"};
    // The fixed start value gives the same scripts on every run, so a failure can be repeated.
    uint32_t state = 12345;
    // Taking the table by reference keeps its array type, which the sizeof division needs to count
    // the entries. The low 8 bits of the state are dropped because they repeat after short cycles
    // in this kind of generator.
    auto pick = [&state](const auto &table) {
        state = state * 1664525u + 1013904223u;
        return QString::fromUtf8(table[(state >> 8) % (sizeof table / sizeof table[0])]);
    };
    int compiled = 0;
    for (int round = 0; round < 150; ++round) {
        QString target = pick(targets);
        if (target.contains(QLatin1String("%1")))
            target = target.arg(pick(indexes));
        const QString script = QStringLiteral("SET ALEN a1, 4\nSET ALEN a2, 3\nSET ALEN ring, 4\na1 = 1, 2, 3, 4\n") +
                               pick(heads) + target + pick(ops) + pick(values) + QStringLiteral("\n") +
                               pick(heads);
        // Combinations that the language does not allow are skipped, as this test is about
        // running.
        if (compile(script) != 0)
            continue;
        ++compiled;
        ex->tcl_execute(0);
        const uint16_t e = ex->rterror;
        EXPECT_TRUE(e == NO_RTERROR || e == RT_INDEX_ERROR || e == RT_ARRAY_ERROR || e == RT_IO_ERROR)
            << qPrintable(script) << " error " << e;
    }
    // More than half of the 150 rounds must have compiled; otherwise the test could pass while
    // running almost nothing.
    EXPECT_GT(compiled, 75);
}

} // namespace
