// Every compile error a script can reach, with the alert it shows and the line the editor marks.
#include "compile_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// One row of the table: a script that must fail to compile, and everything the user and the caller
// get to see of that failure.
struct ErrorCase {
    const char *what;
    const char *script;
    // The value compile() must return. Different mistakes can share a code: a stray NEXT, BREAK or
    // ENDS gives NWOF_ERROR in each case.
    int32_t code;
    const char *text;  // the alert text under the title "TCL Compiler"
    // Counted from 1. For blocks left open it lies past the script's last line, see the table.
    int32_t line;      // error_line
};

// An open FOR, SWITCH or IF is noticed only after the last line, so the error stands one line
// further on, and a final newline counts as starting another, empty line. "FOR b1 1 3 1" without a
// newline is one line and gives 2; "SWITCH b1", "CASE 1" and a final newline make three and give
// 4. A MACRO without ENDM is marked at the MACRO line instead. Texts are compared whole, so their
// wording and capitals must match what the compiler shows.
const ErrorCase error_cases[] = {
    {"unknown statement", "PRINT \"a\"\nReturn\n", SYN_ERROR, "Syntax error in Line 2", 2},
    {"PRINT item of no kind", "PRINT \"a\" ]\n", SYN_ERROR, "Syntax error in Line 1", 1},
    {"TIME with +=", "TIME += 3\n", OP_ERROR, "Operand error in Line 1", 1},
    {"condition without operator", "IF b1 b2\nPRINT \"x\"\n", OP_ERROR, "Operand error in Line 1", 1},
    {"string condition with <", "IF s1 < \"a\"\nPRINT \"x\"\n", OP_ERROR, "Operand error in Line 1", 1},
    {"variable 1001", "\nBUFF1001 = 1\n", RANGE_ERROR, "Range error in Line 2", 2},
    {"string variable 0", "s0 = \"a\"\n", RANGE_ERROR, "Range error in Line 1", 1},
    {"FOR variable 1001", "FOR 1001 1 3 1\nNEXT\n", RANGE_ERROR, "Range error in Line 1", 1},
    {"ONGOTO entry without number", "ONGOTO b1 :a\n:a\n", RANGE_ERROR, "Range error in Line 1", 1},
    {"ONGOTO range end not a number", "ONGOTO b1 1-x:a\n:a\n", RANGE_ERROR, "Range error in Line 1", 1},
    {"DFB number above 1000", "DFB: \"x\" 1001\n", RANGE_ERROR, "Range error in Line 1", 1},
    {"unclosed literal", "s1 = \"abc\n", STR_ERROR, "String error in Line 1", 1},
    {"CASE without literal", "SWITCH b1\nCASE b2\nENDS\n", NUM_ERROR, "Number error in Line 2", 2},
    {"CASE with the no-literal mark", "SWITCH b1\nCASE 99999\nENDS\n", NUM_ERROR, "Number error in Line 2", 2},
    {"indexed kind without [", "GFLG 3 = 1\n", BRACKET_ERROR, "Bracket error in Line 1", 1},
    {"bracket left open", "b1 = (2\nb2 = 3\n", BRACKET_ERROR, "Bracket error in Line 2", 2},
    {"unknown colour", "b1 = C_Q1\n", PARAM_ERROR, "Parameter error in Line 1", 1},
    {"NEXT without FOR", "NEXT\n", NWOF_ERROR, "NEXT without FOR error in Line 1", 1},
    {"BREAK outside blocks", "BREAK\n", NWOF_ERROR, "NEXT without FOR error in Line 1", 1},
    {"ENDS without SWITCH", "ENDS\n", NWOF_ERROR, "NEXT without FOR error in Line 1", 1},
    // ENDS closed the SWITCH under the open FOR: the BREAK finds no SWITCH to leave.
    {"BREAK after blocks closed out of order", "SWITCH 1\nFOR b1 1 2 1\nENDS\nBREAK\nNEXT\n", NWOF_ERROR,
     "NEXT without FOR error in Line 4", 4},
    {"FOR left open", "FOR b1 1 3 1", FN_ERROR, "FOR without NEXT error in Line 2", 2},
    {"SWITCH left open", "SWITCH b1\nCASE 1\n", FN_ERROR, "FOR without NEXT error in Line 4", 4},
    {"THEN without IF", "THEN\n", TWI_ERROR, "THEN without IF error in Line 1", 1},
    {"second THEN", "IF b1 = 1\nTHEN\nTHEN\nENDIF\n", TWI_ERROR, "THEN without IF error in Line 3", 3},
    {"ELSE without IF", "ELSE\n", EWI_ERROR, "ELSE Without NEXT error in Line 1", 1},
    {"ELSE before THEN", "IF b1 = 1\nAND b2 = 1\nELSE\nENDIF\n", EWI_ERROR, "ELSE Without NEXT error in Line 3", 3},
    {"ENDIF without IF", "ENDIF\n", XWI_ERROR, "ENDIF Without IF error in Line 1", 1},
    {"GOTO without colon", "GOTO label\n", MLB_ERROR, "Unknown Error in Line 1", 1},
    {"ONGOTO entry without label", "ONGOTO b1 1\n", MLB_ERROR, "Unknown Error in Line 1", 1},
    {"label twice", ":a\n:a\n", DUPLAB_ERROR, "Duplicate label error in Line 2", 2},
    {"alias twice", "DFB: \"x\"\nDFB: \"x\"\n", DUPDEF_ERROR, "Double define error in Line 2", 2},
    {"count not a literal", "ONL 1, b1\n", ARGLIST_ERROR, "Argument list error in Line 1", 1},
    {"macro argument of the wrong kind", "MACRO \"MAC\" s1\nENDM\nMAC 5\n", MACPARM_ERROR,
     "Macro parameter error in Line 3", 3},
    {"macro parameter of no kind", "MACRO \"MAC\" 12\nENDM\n", MACPARM_ERROR, "Macro parameter error in Line 1", 1},
    {"missing include", "PRINT \"a\"\nINCLUDE \"/no_such_file.inc\"\n", SUBFILE_ERROR,
     "Subfile '/no_such_file.inc' not found in Line 2", 2},
    {"missing label", "PRINT \"a\"\nGOTO :nowhere\n", LABEL_NOTFOUND, "Label ':nowhere' not found in Line 2", 2},
    {"last missing label reported", "GOTO :x\nGOTO :y\n", LABEL_NOTFOUND, "Label ':y' not found in Line 2", 2},
    {"macro registered, never defined", "/*\nMACRO \"GHOST\"\n*/\nGHOST\n", MACRO_NOTFOUND,
     "Macro 'GHOST' not found in Line 4", 4},
    {"IF left open", "IF s1 = \"a\"\nTHEN\n", IFENDIF_MISMATCH, "IF,ENDIF mismatch in Line 4", 4},
    {"ENDM without MACRO", "ENDM\n", SYN_ERROR, "Syntax error in Line 1", 1},
    {"MACRO without ENDM", "PRINT \"a\"\nMACRO \"M1\"\nPRINT \"b\"\n", SYN_ERROR, "Syntax error in Line 2", 2},
    {"nested MACRO", "MACRO \"M1\"\nMACRO \"M2\"\nENDM\nENDM\n", SYN_ERROR, "Syntax error in Line 2", 2},
    {"percent in a label name", "GOTO :100%@\n", LABEL_NOTFOUND, "Label ':100%@' not found in Line 1", 1},
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside
// ErrorCase. It makes a failing row appear by its description instead of as raw bytes.
void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.what;
}

// Combines the script fixture with a table row as parameter, so every row runs as a test of its
// own with a new fixture object.
class CompileErrors : public ScriptFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CompileErrors, AlertAndLine)
{
    const ErrorCase &c = GetParam();
    // No row expects 0, so a compile that forgets to set the line cannot pass on a value left by
    // an earlier row.
    error_line = 0;
    EXPECT_EQ(compile(QString::fromUtf8(c.script)), c.code) << c.what;
    // Has to stop the test here, because back() on an empty list is undefined.
    ASSERT_FALSE(headless.alerts.empty()) << c.what;
    EXPECT_EQ(headless.alerts.back().title, QStringLiteral("TCL Compiler"));
    EXPECT_EQ(headless.alerts.back().text, QString::fromUtf8(c.text)) << c.what;
    EXPECT_EQ(headless.alerts.back().buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(error_line, c.line) << c.what;
    // A failed compile shows a single alert, even with several mistakes in the script: two missing
    // labels are reported as one alert naming the last.
    EXPECT_EQ(headless.alerts.size(), 1u);
}

// A row added to the table becomes a test without further code. The tests are numbered by
// position, so a row inserted in the middle shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Table, CompileErrors, ::testing::ValuesIn(error_cases));

TEST_F(ScriptFixture, ExceptionsShowTheCompileExceptionAlert)
{
    // These mistakes end in COMPILE_EXCEPTION instead of an error code of their own. Three lack
    // the quotes their statement needs. The first differs from the table's "IF left open" row,
    // which has lines after its IF and gives IFENDIF_MISMATCH.
    const char *const scripts[] = {
        "PRINT \"a\"\nIF s1 = \"a\"",   // the IF on the last line reads the line after it
        "INCLUDE no quotes here\nPRINT \"a\"\n",
        "MACRO M1\nENDM\n",
        "DFB: x\n",
    };
    // The alert list is emptied for each script, since exactly one alert is expected every time.
    for (const char *s : scripts) {
        headless.reset();
        EXPECT_EQ(compile(QString::fromUtf8(s)), TCL_COMPILER::COMPILE_EXCEPTION) << s;
        ASSERT_EQ(headless.alerts.size(), 1u) << s;
        EXPECT_EQ(headless.alerts[0].title, QStringLiteral("Compile Exeption!"));
        EXPECT_TRUE(headless.alerts[0].text.startsWith(QStringLiteral("Error in Line => "))) << s;
    }
    headless.reset();
    compile(QStringLiteral("PRINT \"a\"\nIF s1 = \"a\""));
    EXPECT_TRUE(headless.alerts[0].text.startsWith(QStringLiteral("Error in Line => IF s1 = \"a\" : ")));
    headless.reset();
    compile(QStringLiteral("PRINT \"a\"\nINCLUDE no quotes\n"));
    EXPECT_TRUE(headless.alerts[0].text.startsWith(QStringLiteral("Error in Line => INCLUDE no quotes : ")));
}

// Errors inside an include file name the file and the line within it; error_line stays in main-file terms.
TEST_F(ScriptFixture, ErrorsInAnIncludeFileNameTheFileAndItsLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The include paths in the scripts begin with a slash and are looked up below home, so
    // "/three.inc" is the file three.inc in the temporary directory.
    home = dir.path();
    // The file object ends with each call, which flushes and closes the file before a script
    // includes it.
    auto write = [&](const char *name, const char *text) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("three.inc", "PRINT \"1\"\nPRINT \"2\"\nNEXT\n");
    write("first.inc", "NEXT\nPRINT \"2\"\n");
    write("clean.inc", "PRINT \"1\"\nPRINT \"2\"\n");

    struct Case {
        const char *script;
        const char *text;
    } cases[] = {
        {"PRINT \"a\"\nINCLUDE \"/three.inc\"\nPRINT \"b\"\n",
         "NEXT without FOR error in Subfile: /three.inc at Line 3"},
        {"INCLUDE \"/first.inc\"\n", "NEXT without FOR error in Subfile: /first.inc at Line 1"},
        {"INCLUDE \"/clean.inc\"\nPRINT \"a\"\nNEXT\n", "NEXT without FOR error in Line 3"},
        // Above an INCLUDE the pasted lines do not count.
        {"PRINT \"a\"\nNEXT\nINCLUDE \"/clean.inc\"\n", "NEXT without FOR error in Line 2"},
        {"INCLUDE \"/clean.inc\"\nNEXT\nINCLUDE \"/three.inc\"\n", "NEXT without FOR error in Line 2"},
    };
    // The row order matters: the check after the loop reads the error_line left by the last
    // script, so a new row belongs before that one.
    for (const Case &c : cases) {
        headless.reset();
        EXPECT_EQ(compile(QString::fromUtf8(c.script)), NWOF_ERROR) << c.script;
        ASSERT_EQ(headless.alerts.size(), 1u);
        EXPECT_EQ(headless.alerts[0].text, QString::fromUtf8(c.text)) << c.script;
    }
    // Main line 2 between two includes is expanded line 4; the editor marks main line 2.
    EXPECT_EQ(error_line, 2);
}

} // namespace
