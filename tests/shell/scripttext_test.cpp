/*
 * Checks the text helpers behind the script editor against tables of literal inputs and expected
 * results: the type a file name implies, the range of a numbered line, the two line numbers of the
 * caret, and the folder and script name taken from a location. Each test calls its helper as a
 * plain function on its arguments, with no application and no headless platform set up, and names
 * the failing row in the message.
 */
#include "shell/scripttext.h"
#include "shell_test_support.h"

using scripttext::TextRange;

TEST(ScriptTextTest, FileTypeFromTheEndOfTheName)
{
    struct Case {
        const char *name;
        scripttext::FileType type;
        bool compiled;
    };
    // FT_TCL is also the fallback, so only the compiled flag tells a recognised script from a name
    // that fell through: "readme" and "a.Tcl" both give FT_TCL with false. An ending counts
    // without a dot ("nodottcl"), and capitals work for TCL and SPL but not for TXT.
    const Case cases[] = {
        {"untitled.tcl", scripttext::FT_TCL, true}, {"A.TCL", scripttext::FT_TCL, true},
        {"a.Tcl", scripttext::FT_TCL, false},       {"prog.spl", scripttext::FT_SPIL, true},
        {"P.SPL", scripttext::FT_SPIL, true},       {"diary.qdf", scripttext::FT_QDF, true},
        {"notes.txt", scripttext::FT_TEXT, false},  {"NOTES.TXT", scripttext::FT_TCL, false},
        {"nodottcl", scripttext::FT_TCL, true},     {"readme", scripttext::FT_TCL, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(scripttext::fileTypeOfName(QString::fromLatin1(c.name)), c.type) << c.name;
        EXPECT_EQ(scripttext::namesCompiledType(QString::fromLatin1(c.name)), c.compiled) << c.name;
    }
}

TEST(ScriptTextTest, LineRangeSelectsExactlyTheNumberedLine)
{
    struct Case {
        const char *name;
        QString text;
        int64_t line;
        TextRange range;
    };
    const QList<Case> cases = {
        {"first line", "ab\ncd\nef\n", 1, {0, 2}},
        {"middle line", "ab\ncd\nef\n", 2, {3, 2}},
        {"last line with line feed", "ab\ncd\nef\n", 3, {6, 2}},
        {"last line without line feed", "ab\ncd\nef", 3, {6, 2}},
        {"beyond the end selects the last line", "ab\ncd\nef", 9, {6, 2}},
        {"beyond the end after a final line feed", "ab\ncd\n", 5, {3, 2}},
        {"one line without line feed", "only", 1, {0, 4}},
        {"empty line", "a\n\nb", 2, {2, 0}},
        {"line 0 selects everything", "ab\ncd", 0, {0, 5}},
        {"negative selects everything", "ab\ncd", -4, {0, 5}},
        {"empty text", "", 3, {0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scripttext::lineRange(c.text, c.line), c.range) << c.name;
}

TEST(ScriptTextTest, LineIndicatorCountsLocalAndExpandedLines)
{
    SUBFILE one[1];
    one[0].startline = 10;
    one[0].lines = 5;
    SUBFILE two[2];
    two[0].startline = 3;
    two[0].lines = 4;
    two[1].startline = 20;
    two[1].lines = 10;
    const QString eleven = QString(QStringLiteral("x\n")).repeated(11);
    const QString eight = QString(QStringLiteral("x\n")).repeated(8);
    struct Case {
        const char *name;
        QString prefix;
        const SUBFILE *subs;
        int32_t count;
        int32_t local;
        int32_t expanded;
    };
    // The local number is the line feeds before the caret plus one; an include adds its lines once
    // the caret is behind it. Eleven line feeds give 12, and the five lines of the include at 10
    // make 17. Behind both includes, 21 grows by 4 and 10 to 35.
    const QList<Case> cases = {
        {"empty prefix", "", nullptr, 0, 1, 1},
        {"after final line feed", "a\nb\n", nullptr, 0, 3, 3},
        {"inside a line", "a\nbc", nullptr, 0, 2, 2},
        {"behind one include", eleven, one, 1, 12, 17},
        {"before the include", eight, one, 1, 9, 9},
        {"between two includes", eleven, two, 2, 12, 16},
        {"behind both includes", QString(QStringLiteral("x\n")).repeated(20), two, 2, 21, 35},
    };
    for (const Case &c : cases) {
        const scripttext::CaretLines l = scripttext::caretLines(c.prefix, c.subs, c.count);
        EXPECT_EQ(l.local, c.local) << c.name;
        EXPECT_EQ(l.expanded, c.expanded) << c.name;
    }
    EXPECT_EQ(scripttext::lineIndicatorText({12, 17}), QStringLiteral("Line: 17 : 12"));
}

TEST(ScriptTextTest, HomePathDecodesFileUrls)
{
    struct Case {
        const char *url;
        QString home;
    };
    // Percent escapes are decoded as UTF-8, a file in the root keeps "/" as its folder, and the
    // host localhost counts as local. A URL of another scheme has no home folder and gives an
    // empty string.
    const Case cases[] = {
        {"file:///home/lab/Data/test.tcl", "/home/lab/Data"},
        {"file:///tmp/My%20Scripts/M%C3%BCller/a.tcl", "/tmp/My Scripts/Müller"},
        {"file:///a.tcl", "/"},
        {"file://localhost/srv/x/y.tcl", "/srv/x"},
        {"http://example.org/a.tcl", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scripttext::homePathOfUrl(QUrl(QString::fromUtf8(c.url))), c.home) << c.url;
    // Only the last ending is cut off, so a dot inside the name survives.
    EXPECT_EQ(scripttext::scriptNameOfPath(QStringLiteral("/x/my.script.tcl")), QStringLiteral("my.script"));
    EXPECT_EQ(scripttext::scriptNameOfPath(QStringLiteral("/x/Ä b.tcl")), QStringLiteral("Ä b"));
}
