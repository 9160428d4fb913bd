// How statement text becomes code: the command table's scan order and second keywords, optional and
// counted arguments, the recognition order, line ends, trial compilations and the end marker.
#include "compile_fixture.h"

#include "engine/command_table.h"

#include <vector>

namespace {

class Statements : public ScriptFixture {
protected:
    // The 16-bit words of the compiled program up to prglen.
    std::vector<uint16_t> words() const
    {
        std::vector<uint16_t> w;
        for (PC_P p = 0; p + 1 < prglen; p += 2)
            w.push_back(load_u16(ex->program.pbuff.get() + p));
        return w;
    }
    uint16_t word(PC_P at) const { return load_u16(ex->program.pbuff.get() + at); }
    double f64(PC_P at) const { return load_f64(ex->program.pbuff.get() + at); }
};

TEST(CommandTable, RowsEndWithEndAndTheTableEnd)
{
    EXPECT_STREQ(tcl_cmds[TCL_CMDS_ROWS - 1].name, "-");
    EXPECT_STREQ(tcl_cmds[TCL_CMDS_ROWS - 2].name, "END");
    EXPECT_EQ(tcl_cmds[TCL_CMDS_ROWS - 2].opcode, END_MARKER);
    int screens = 0, texts = 0, comp = 0;
    for (int i = 0; i < TCL_CMDS_ROWS; ++i) {
        screens += QByteArray(tcl_cmds[i].name) == "SCREEN";
        texts += QByteArray(tcl_cmds[i].name) == "TEXT";
        comp += tcl_cmds[i].arglist[0] == COMP_CMD;
    }
    EXPECT_EQ(screens, 6);
    EXPECT_EQ(texts, 4);
    EXPECT_EQ(comp, 15); // NEW CLR SET DRAW PLAY WAIT DEFINE KILL CLOSE LOAD RESET SHOW START STOP LCD
}

// Which row a keyword takes: the first one at a statement start, the first behind the first keyword's
// row as a second keyword. The opcode sequence and the count of default arguments tell the rows apart.
TEST_F(Statements, OverloadedKeywordsTakeTheRowTheScanFindsFirst)
{
    const std::vector<uint16_t> imm0 = {I_IMMD, 0, 0, 0, 0};
    struct Case {
        const char *text;
        std::vector<uint16_t> head;
        int optional_numbers; // I_IMMD 0.0 written for left-out OPT_NUM arguments
    } cases[] = {
        {"SCREEN 1", {I_SCREEN}, 2},
        {"SET SCREEN 1, 2", {I_SET, I_SCREEN}, 2},
        {"DRAW SCREEN 1", {I_DRAW, I_SCREEN}, 6},
        {"CLR SCREEN 1", {I_CLR, I_SCREEN}, 0},
        {"CLOSE SCREEN", {I_CLOSE, I_CSCREEN}, 1},
        {"STOP SOUND 1", {I_STOP, I_SOUND}, 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(compile(QString::fromLatin1(c.text)), 0) << c.text;
        const std::vector<uint16_t> w = words();
        ASSERT_GE(w.size(), c.head.size()) << c.text;
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), w.begin())) << c.text;
        int zeros = 0;
        for (size_t i = 0; i + 4 < w.size(); ++i)
            zeros += std::equal(imm0.begin(), imm0.end(), w.begin() + long(i));
        EXPECT_EQ(zeros, c.optional_numbers) << c.text;
    }
}

TEST_F(Statements, KeywordsAreMatchedAsPrefixesAndTableKeywordsOnlyAsWritten)
{
    ASSERT_EQ(compile(QStringLiteral("BEEPb1")), 0);
    EXPECT_EQ(word(0), I_BEEP);
    EXPECT_EQ(word(2), I_BUFF_A);
    ASSERT_EQ(compile(QStringLiteral("return")), 0);
    EXPECT_EQ(word(0), I_RETURN);
    EXPECT_EQ(compile(QStringLiteral("Return")), SYN_ERROR);
    EXPECT_EQ(compile(QStringLiteral("gOtO :a\n:a")), 0);
    EXPECT_EQ(word(0), I_GOTO);
    EXPECT_EQ(compile(QStringLiteral("print \"x\"")), 0);
    EXPECT_EQ(word(0), I_PRINT);
}

TEST_F(Statements, TimeFamilyTakesOnlyTheEqualSign)
{
    EXPECT_EQ(compile(QStringLiteral("TIMER 1, 2, 3, 4")), OP_ERROR);
    EXPECT_EQ(compile(QStringLiteral("SET TIMER 1, 2, 3, 4")), 0);
    EXPECT_EQ(compile(QStringLiteral("TIME += 1")), OP_ERROR);
    EXPECT_EQ(compile(QStringLiteral("TIMEOUT += 100")), 0);
    EXPECT_EQ(words(), (std::vector<uint16_t>{I_TIMEOUT_R, OP_PEQU, I_IMMD, 0, 0, 0, 0x4059}));
    EXPECT_EQ(compile(QStringLiteral("MTIME2 = 5")), 0);
    EXPECT_EQ(word(0), I_MTIME2_R);
}

TEST_F(Statements, CellStatementsAndTheSheetNameStatement)
{
    ASSERT_EQ(compile(QStringLiteral("XLSSN \"sheet\"")), 0);
    EXPECT_EQ(word(0), I_XLSN);
    ASSERT_EQ(compile(QStringLiteral("XLSS 1, 2 = \"a\"")), 0);
    EXPECT_EQ(word(0), I_XLSS);
    ASSERT_EQ(compile(QStringLiteral("XLSD 1, 2 = 3.5")), 0);
    EXPECT_EQ(word(0), I_XLSD);
    EXPECT_EQ(compile(QStringLiteral("XLSS 1, 2 \"a\"")), OP_ERROR);
}

TEST_F(Statements, OptionalArgumentsTakeTheirDefaultsAtACommentOrTheLineEnd)
{
    ASSERT_EQ(compile(QStringLiteral("MESSAGE \"m\" // no number")), 0);
    const std::vector<uint16_t> w = words();
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(w[0], I_MESSAGE);
    EXPECT_EQ(w[1], I_IMMS);
    EXPECT_EQ(w[3], I_IMMD);
    EXPECT_EQ(f64(8), 0.0);
    ASSERT_EQ(compile(QStringLiteral("WFTDI 1, 2, 3")), 0);
    EXPECT_EQ(word(prglen - 4), I_IMMS);
    EXPECT_EQ(word(prglen - 2), 0);
}

TEST_F(Statements, CountsMustBeLiteralAndTheLastLiteralCounts)
{
    EXPECT_EQ(compile(QStringLiteral("ONL 1, 2*3, \"a\" \"b\" \"c\"")), 0);
    EXPECT_EQ(compile(QStringLiteral("ONL 1, 2*3, \"a\" \"b\"")), ARGLIST_ERROR);
    EXPECT_EQ(compile(QStringLiteral("ONL 1, b1, \"a\"")), ARGLIST_ERROR);
    EXPECT_EQ(compile(QStringLiteral("ONL 1, 2, 5 \"x\" 7")), 0);
    EXPECT_EQ(compile(QStringLiteral("CASCADE 1, \"d\", 2, 2, 1 \"a\" 2 3")), 0);
    EXPECT_EQ(compile(QStringLiteral("CASCADE 1, \"d\", 2, 1, 1")), ARGLIST_ERROR);
}

TEST_F(Statements, OptionsAssignmentClearsTheCursorValueWhenCompiled)
{
    sysvars[SV_ZDD_CURS] = 12.0;
    ASSERT_EQ(compile(QStringLiteral("OPTIONS = 3")), 0);
    EXPECT_EQ(sysvars[SV_ZDD_CURS], 0.0);
}

TEST_F(Statements, AnAliasOrMacroTakesEveryStatementBeginningWithItsName)
{
    EXPECT_EQ(compile(QStringLiteral("DFB: \"P\"\nPRINT \"x\"")), OP_ERROR);
    ASSERT_EQ(compile(QStringLiteral("MACRO \"P\"\nENDM\nPRINT \"x\"")), 0);
    EXPECT_EQ(word(ex->program.line_list[2]), I_MCALL);
}

// A first keyword whose second keyword is missing writes nothing: the text is then read from its start,
// so a name that only begins like a keyword can still be declared and assigned.
TEST_F(Statements, FirstKeywordWithoutSecondLeavesNoCode)
{
    EXPECT_EQ(run(QStringLiteral("NEWVAL = 3\nNFORMAT = 1.0\nPRINT NEWVAL")), QStringLiteral("3"));
}

TEST_F(Statements, EmptyScriptAndScriptWithoutEndRunToTheEndMarker)
{
    ASSERT_EQ(compile(QString()), 0);
    EXPECT_EQ(prglen, 0u);
    EXPECT_EQ(word(0), END_MARKER);
    ASSERT_EQ(compile(QStringLiteral("b1 = 2\n")), 0);
    EXPECT_EQ(word(prglen), END_MARKER);
}

TEST_F(Statements, CrlfAndCrScriptsCompileLikeLfScripts)
{
    const QString lf = QStringLiteral(":a\nb1 = 1\nIF b1 = 1\nTHEN GOTO :b\nENDIF\nGOTO :a\n:b\nPRINT \"x\"\n");
    ASSERT_EQ(compile(lf), 0);
    const std::vector<uint16_t> expected = words();
    for (const QString &eol : {QStringLiteral("\r\n"), QStringLiteral("\r")}) {
        QString text = lf;
        text.replace(u'\n', eol);
        ASSERT_EQ(compile(text), 0) << lastAlert().toStdString();
        EXPECT_EQ(words(), expected);
        EXPECT_EQ(ex->program.line_list.size(), 9u);
    }
}

// What a failed trial wrote is taken back: the string table holds only the literals of the program.
TEST_F(Statements, FailedTrialsLeaveNoLiterals)
{
    const char *const scripts[] = {
        "IF s1 = \"a\"\nPRINT \"b\"\n",       // the condition is tried as a string first
        "name = \"a\"\n",                    // the declaration tries the value before the assignment
        "OR s1 = \"a\"\n",
        "PRINT \"a\"\n",
    };
    const uint16_t expected[] = {3, 2, 2, 2};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(compile(QString::fromUtf8(scripts[i])), 0) << scripts[i];
        EXPECT_EQ(strcount, expected[i]) << scripts[i];
        EXPECT_TRUE(ex->program.strings[strcount].isNull()) << scripts[i];
    }
}

TEST_F(Statements, ChainKeepsVariablesOnlyWhenAskedButNeverAliasStorage)
{
    // An earlier compilation of the process; what its run left is set below (the first compilation of a
    // process finds every variable at zero and leaves them alone).
    ASSERT_EQ(compile(QStringLiteral("PRINT \"a\"")), 0);
    buffers[4] = 5;
    sbuffers[1] = QStringLiteral("kept");
    alias_buffers[0] = 7;
    chain_flag = 1;
    ASSERT_EQ(compile(QStringLiteral("PRINT \"a\"")), 0);
    EXPECT_EQ(buffers[4], 5.0);
    EXPECT_EQ(sbuffers[1], QStringLiteral("kept"));
    EXPECT_EQ(alias_buffers[0], 0.0);
    chain_flag = 0;
    ASSERT_EQ(compile(QStringLiteral("PRINT \"a\"")), 0);
    EXPECT_EQ(buffers[4], 0.0);
    EXPECT_TRUE(sbuffers[1].isEmpty());
}

TEST_F(Statements, LabelAndOneLineIfBookkeeping)
{
    // A label line with a statement behind it defines the label only.
    EXPECT_EQ(run(QStringLiteral(":a PRINT \"hidden\"\nPRINT \"shown\"")), QStringLiteral("shown"));
    // A blank line of spaces is the conditional line of a one-line IF.
    EXPECT_EQ(run(QStringLiteral("IF 1 = 2\n   \nPRINT \"runs\"")), QStringLiteral("runs"));
    // An empty line is not: the next statement is the conditional one.
    EXPECT_EQ(run(QStringLiteral("IF 1 = 2\n\nPRINT \"skipped\"\nPRINT \"end\"")), QStringLiteral("end"));
    // A declaration that is the conditional statement stays conditional.
    EXPECT_EQ(run(QStringLiteral("IF 1 = 2\nnewname = 4\nNFORMAT = 1.0\nPRINT newname")), QStringLiteral("0"));
}

TEST_F(Statements, AliasForms)
{
    // An alias declared first takes statements that begin with a longer alias name.
    EXPECT_EQ(compile(QStringLiteral("DFB: \"ab\" 1\nDFB: \"abc\" 2\nabc = 5")), OP_ERROR);
    EXPECT_EQ(compile(QStringLiteral("DFB: \"n\" 1001")), RANGE_ERROR);
    EXPECT_EQ(compile(QStringLiteral("DFS: \"t\" 101")), RANGE_ERROR);
    EXPECT_EQ(compile(QStringLiteral("DFS: \"t\" 100\nt = \"x\"")), 0);
    EXPECT_EQ(compile(QStringLiteral("name:1001 = 1")), RANGE_ERROR);
    EXPECT_EQ(compile(QStringLiteral("name:101 = \"a\"")), RANGE_ERROR);
    EXPECT_EQ(compile(QStringLiteral("name 3")), SYN_ERROR);
    EXPECT_EQ(compile(QStringLiteral("= 3")), SYN_ERROR);
    EXPECT_EQ(compile(QStringLiteral("na\tme = 3")), SYN_ERROR);
    EXPECT_EQ(compile(QStringLiteral("name = ]")), SYN_ERROR);
}

} // namespace
