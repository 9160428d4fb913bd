// Text files of scripts: LOAD TEXT, FILESTR and the file token items, STRINGTABLE, SIMPORT and the column
// reader behind AIMPORT and ST2A.
#include "file_fixture.h"

#include "engine/text_files.h"

namespace {

using TextFiles = FileScript;

QString items(int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("%1=%2;").arg(dtext[i].text).arg(dtext[i].weight);
    return out;
}

TEST_F(TextFiles, LoadTextFromFiles)
{
    struct Case {
        const char *file;
        const char *load;
        double count;
        const char *items; // text=weight of the first items
        int shown;
    } cases[] = {
        {"a\nb\nc\nd\ne\n", "LOAD TEXT \"/t.txt\", 7\n", 5, "a=0;b=2;c=4;d=6;e=8;", 5},
        // An empty line counts in the position: the later weights grow by one more.
        {"a\nb\n\nc\nd\ne", "LOAD TEXT \"/t.txt\", 7\n", 5, "a=0;b=2;c=5;d=7;e=9;", 5},
        {"ab\nxb\nac\nAb", "LOAD TEXT \"/t.txt\", 7, \"b\"\n", 3, "ab=0;xb=2;Ab=5;", 3}, // match with case
        {"ab\nxb\nac\nAB", "LOAD TEXT \"/t.txt\", 7, \"A\"\n", 1, "AB=3;", 1},
        {"a\nb\nc\nd", "LOAD TEXT \"/t.txt\", 7, \"\", -3\n", 4, "c=3;", 1},     // single item mode
        {"a\nb", "LOAD TEXT \"/t.txt\", 7, \"\", -3\n", 2, "=0;", 1},              // too few: item 1 emptied
        {"a\nb", "LOAD TEXT \"/t.txt\", 7, \"\", 3\n", 2, "=0;=0;a=2;b=4;", 4},   // from item 3
        {"a\r\nb\r\n", "LOAD TEXT \"/t.txt\", 7\n", 2, "a\r=0;b\r=2;", 2},         // carriage returns stay
        {"\xc4rger", "LOAD TEXT \"/t.txt\", 7\n", 1, "\xc6\x92rger=0;", 1}, // not UTF-8: Mac Roman (0xC4 = ƒ)
        {"", "LOAD TEXT \"/none.txt\", 7\n", 0, "=0;", 1},
    };
    for (const Case &c : cases) {
        SetUp();
        put("t.txt", c.file);
        buffers[6] = -1;
        runIn(c.load);
        SCOPED_TRACE(c.load);
        EXPECT_EQ(ex->rterror, 0);
        EXPECT_EQ(buffers[6], c.count);
        EXPECT_EQ(items(c.shown), QString::fromUtf8(c.items));
    }
}

TEST_F(TextFiles, LoadTextStopsAtTheLastItemAndFromAFolder)
{
    QByteArray many;
    for (int i = 0; i < 600; ++i)
        many += QByteArray::number(i) + '\n';
    put("many.txt", many);
    runIn("LOAD TEXT \"/many.txt\", 1, \"\", 510\n");
    EXPECT_EQ(buffers[0], 3);
    EXPECT_EQ(dtext[511].text, QStringLiteral("2"));
    runIn("LOAD TEXT \"/many.txt\", 1, \"\", 9999\n"); // beyond the table: the last item
    EXPECT_EQ(buffers[0], 1);
    EXPECT_EQ(dtext[511].text, QStringLiteral("0"));

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("pics")));
    for (const char *name : {"pics/img10.jpg", "pics/img2.jpg", "pics/.hidden", "pics/IMG3.JPG", "pics/notes.txt"})
        put(name, "");
    runIn("LOAD TEXT \"/pics\", 2, \"img\"\n");
    EXPECT_EQ(buffers[1], 3);
    // Sorted numerically and by character code (".hidden" first, skipped but counted in the positions);
    // the match ignores case.
    EXPECT_EQ(items(3), QStringLiteral("IMG3.JPG=1;img2.jpg=3;img10.jpg=5;"));
}

TEST_F(TextFiles, FileLines)
{
    put("lines.txt", "one\r\ntwo\\tx\r\nthree\r\n");
    put("lf.txt", "a\nb\rc");
    put("sections.txt", "S01\na\nS02\nb\n\nc\nS03\nd");
    put("odd.txt", "S01\nS\nx\nS1y\nz\nS02\nw");
    put("long.txt", QByteArray(300, 'x') + "\n" + QByteArray(255, 'y') + "\xf0\x9f\x98\x80" + "tail");
    struct Case {
        const char *expr;
        QString text;
    } cases[] = {
        {"FILESTR \"/lines.txt\", 1", QStringLiteral("one")},
        {"FILESTR \"/lines.txt\", 2", QStringLiteral("two\tx")},            // escapes translated
        {"FILESTR \"/lines.txt\", 999999", QStringLiteral("4")},            // a last, empty line
        {"FILESTR \"/lines.txt\", 4", QString()},
        {"FILESTR \"/lines.txt\", 9", QString()},                           // beyond: the last line
        {"FILESTR \"/lines.txt\", 0-1073741826", QStringLiteral("two\\tx")}, // bit 30: no translation
        {"FILESTR \"/lf.txt\", 3", QStringLiteral("c")},                    // CR and LF both split
        {"FILESTR \"/lf.txt\", 999999", QStringLiteral("3")},
        {"FILESTR \"/sections.txt\", 1", QStringLiteral("a")},
        {"FILESTR \"/sections.txt\", 2", QStringLiteral("bc")},
        {"FILESTR \"/sections.txt\", 3", QStringLiteral("d")},
        {"FILESTR \"/sections.txt\", 4", QString()},
        // "S" alone is the header of section 0 and is collected as any other line; "S1y" heads section 1.
        {"FILESTR \"/odd.txt\", 1", QStringLiteral("Sxz")},
        {"FILESTR \"/long.txt\", 1", QString(300, u'x')},  // a negated number keeps lines whole
        {"FILESTR \"/long.txt\", 0-1", QString(256, u'x')},
        // The cut never splits a character that takes two UTF-16 units.
        {"FILESTR \"/long.txt\", 0-2", QString(255, u'y')},
        {"STRTOKL(\"/lines.txt\", \"t\", 3, 1)", QStringLiteral("")}, // token 1 of "three" at "t"
        {"STRTOKL(\"/lines.txt\", \"w\", 2, 1)", QStringLiteral("t")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(runIn(QStringLiteral("PRINT %1\n").arg(QString::fromUtf8(c.expr))), c.text) << c.expr;
        EXPECT_EQ(ex->rterror, 0) << c.expr;
    }
    EXPECT_EQ(runIn("PRINT \"a\" + FILESTR \"/none.txt\", 1\n"), QString());
    EXPECT_EQ(ex->rterror, RT_FILE_ERROR);
    // x = 0: the whole text as it stands, untranslated; none above 2048 characters.
    EXPECT_EQ(FileStr(0, at("lines.txt")), QStringLiteral("one\r\ntwo\\tx\r\nthree\r\n"));
    put("big.txt", QByteArray(2048, 'b'));
    EXPECT_EQ(FileStr(0, at("big.txt")), QString(2048, u'b'));
    put("big.txt", QByteArray(2049, 'b'));
    EXPECT_EQ(FileStr(0, at("big.txt")), std::nullopt);
}

TEST_F(TextFiles, StringTablesInFourEncodings)
{
    const QString text = QStringLiteral("Name;Wert\r\nMüller;3,25\r\n\"x\";-,5\r\nÅngström;.5");
    const struct {
        int enc;
        const char *codec;
    } encodings[] = {{0, "utf-8"}, {1, "latin-1"}, {2, "mac_roman"}, {3, "utf-16-le"}};
    for (const auto &e : encodings) {
        SetUp();
        // The file's bytes come from python's codecs, not from ours.
        put("t.txt", python(QStringLiteral("import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-8')"
                                           ".encode(sys.argv[1]))"),
                            text.toUtf8(), {QString::fromLatin1(e.codec)}));
        const QString printed = runIn(QStringLiteral(
            "STRINGTABLE 2, \"/t.txt\", \";\", 10, 11, 0, %1\n"
            "PRINT b10, \" \", b11, \"|\"\n"
            "STRINGTABLE 2, \"\", \".\", 2, 1, 5\nSTRINGTABLE 2, \"\", \".\", 2, 2, 6\nPRINT s5, \"|\", s6, \"|\"\n"
            "STRINGTABLE 2, \"\", \",\", 3, 1, 5\nSTRINGTABLE 2, \"\", \".\", 3, 2, 6\nPRINT s5, \"|\", s6, \"|\"\n"
            "STRINGTABLE 2, \"\", \";\", 4, 0, 5\nSTRINGTABLE 2, \"\", \";\", 4, 1, 6\nPRINT s5, \"|\", s6, \"|\"\n"
            "STRINGTABLE 2, \"\", \";\", 4, 3, 5\nPRINT \"<\", s5, \">\"\n")
                                             .arg(e.enc));
        SCOPED_TRACE(e.codec);
        EXPECT_EQ(ex->rterror, 0);
        EXPECT_EQ(printed, QStringLiteral("4,0000 2,0000|Müller|3.25|x|-.5|2|Ångström|<>"));
    }
}

TEST_F(TextFiles, StringTableEncodingFallbacks)
{
    struct Case {
        QByteArray bytes;
        int enc;
        QString cell;
    } cases[] = {
        {"\xe4;b", 0, QStringLiteral("‰")},                      // not UTF-8 and no zero bytes: Mac Roman
        {QByteArray("\xff\xfe\x41\x00;\x00", 6), 0, QStringLiteral("A")}, // UTF-16 with its mark
        {QByteArray("B\x00;\x00", 4), 9, QStringLiteral("B")},            // UTF-16 text of Latin letters
        {QByteArray("B\x00;\x00", 4), 0, QStringLiteral("B") + QChar(0)}, // valid UTF-8 stays UTF-8
        {"\xe4;b", 3, QStringLiteral("‰")},                      // odd length: not UTF-16
        {"\xe4;b", 9, QStringLiteral("‰")},                      // no encoding of that number
        {"\xe4;b", 1, QStringLiteral("ä")},
    };
    for (const Case &c : cases) {
        SetUp();
        put("t.txt", c.bytes);
        runIn(QStringLiteral("STRINGTABLE 1, \"/t.txt\", \";\", 10, 11, 0, %1\nSTRINGTABLE 1, \"\", \";\", 1, 1, 7\n")
                  .arg(c.enc));
        EXPECT_EQ(ex->rterror, 0) << c.enc;
        EXPECT_EQ(sbuffers[6], c.cell) << c.enc;
    }
}

TEST_F(TextFiles, StringTableRowsCellsAndErrors)
{
    const auto files = [this] {
        put("crlf.txt", "a;b\r\nc;d\r\n");
        put("cr.txt", "a;b\rc;d;e");
        put("nosep.txt", "abc\ndef");
    };
    struct Case {
        const char *script;
        uint16_t error;
        const char *printed;
    } cases[] = {
        {"STRINGTABLE 1, \"/crlf.txt\", \";\", 10, 11, 0\nPRINT b10, b11\n", 0, "3,00002,0000"},
        {"STRINGTABLE 1, \"/cr.txt\", \";\", 10, 11, 0\nSTRINGTABLE 1, \"\", \";\", 2, 0, 1\nPRINT b10, s1\n", 0,
         "2,00003"},
        // An empty separator leaves each row one cell.
        {"STRINGTABLE 4, \"/nosep.txt\", \"\", 10, 11, 0\nSTRINGTABLE 4, \"\", \"\", 2, 1, 1\nPRINT b11, s1\n", 0,
         "1,0000def"},
        {"STRINGTABLE 1, \"/crlf.txt\", \";\", 10, 11, 0\nSTRINGTABLE 1, \"\", \".\", 2, 2, 5\nPRINT s5\n", 0, "d"},
        {"STRINGTABLE 1, \"/crlf.txt\", \";\", 10, 11, 0\nSTRINGTABLE 1, \"\", \".\", 2, 0, 5\nPRINT s5\n", 0, "2"},
        {"STRINGTABLE 1, \"/crlf.txt\", \";\", 10, 11, 0\nSTRINGTABLE 1, \"\", \".\", 4, 1, 5\n", RT_PARAM_ERROR, ""},
        {"STRINGTABLE 1, \"/crlf.txt\", \";\", 10, 11, 0\nSTRINGTABLE 1, \"\", \".\", 1, 1, 101\n", RT_PARAM_ERROR, ""},
        {"STRINGTABLE 1, \"/crlf.txt\", \";\", 10, 11, 0\nSTRINGTABLE -1, \"\", \"\", 0, 0, 0\nSTRINGTABLE 1, \"\", \".\", 1, 1, 1\n",
         RT_PARAM_ERROR, ""},
        {"STRINGTABLE 2, \"\", \".\", 1, 1, 1\n", RT_PARAM_ERROR, ""}, // never loaded
        {"STRINGTABLE -4, \"\", \"\", 0, 0, 0\nSTRINGTABLE -5, \"\", \"\", 0, 0, 0\n", RT_PARAM_ERROR, ""},
        {"STRINGTABLE 5, \"/crlf.txt\", \";\", 10, 11, 0\n", RT_PARAM_ERROR, ""},
        {"STRINGTABLE 0, \"/crlf.txt\", \";\", 10, 11, 0\n", RT_PARAM_ERROR, ""},
        {"STRINGTABLE 1, \"/crlf.txt\", \";\", 1001, 11, 0\n", RT_PARAM_ERROR, ""},
        {"STRINGTABLE 1, \"/crlf.txt\", \";\", 10, 0, 0\n", RT_PARAM_ERROR, ""},
        // A failed load leaves the table not loaded.
        {"STRINGTABLE 1, \"/crlf.txt\", \";\", 10, 11, 0\nSTRINGTABLE 1, \"/none\", \";\", 10, 11, 0\n",
         RT_PARAM_ERROR, ""},
    };
    for (const Case &c : cases) {
        SetUp();
        files();
        EXPECT_EQ(runIn(c.script), QString::fromUtf8(c.printed)) << c.script;
        EXPECT_EQ(ex->rterror, c.error) << c.script;
        if (QByteArray(c.script).contains("/none")) {
            EXPECT_FALSE(stables[0].has_value());
        }
    }
    // The end of the run releases every table.
    files();
    runIn("STRINGTABLE 3, \"/crlf.txt\", \";\", 10, 11, 0\n");
    EXPECT_FALSE(stables[2].has_value());
}

TEST_F(TextFiles, ColumnIntoArray)
{
    struct Case {
        QByteArray file;
        uint16_t column, lines;
        std::vector<double> values;
    } cases[] = {
        {"1,5\n2\tx\n", 1, 0, {1.5, 2, 2}}, // a file ending with a line end: the last value again
        {"1,5\n2\tx", 1, 0, {1.5, 2}},
        {"1\t10\n2\n3\t30\n", 2, 0, {10, 0, 30, 30}}, // too few tabs: 0
        {"1\t\tx\n", 3, 0, {0, 0}},                   // an empty field fails to parse: the value before
        {"7\n8\n", 1, 5, {7, 8, 8, 0, 0}},              // more lines asked for than the file has
        {"7\n8\n9\n", 1, 2, {7, 8}},
        {"", 1, 0, {0}},
        {"x\n-2e2\r\n", 1, 0, {0, -200, -200}},
        // A line longer than any line buffer is still one row: later rows keep their places.
        {QByteArray(5000, '9') + "\t1\n2\t3\n", 2, 0, {1, 3, 3}},
    };
    for (const Case &c : cases) {
        SetUp();
        put("t.txt", c.file);
        abuffers[2].CPOS = 5;
        ASSERT_EQ(stringtable2array(at("t.txt"), 3, c.column, c.lines), 0) << c.file.left(40).toStdString();
        const ABUFF &a = abuffers[2];
        EXPECT_EQ(std::vector<double>(a.ADRESS, a.ADRESS + a.SIZE), c.values) << c.file.left(40).toStdString();
        EXPECT_EQ(a.CPOS, 5u) << "the other fields stay";
    }
    EXPECT_EQ(stringtable2array(at("none.txt"), 3, 1, 0), -1);
}

TEST_F(TextFiles, SimportCells)
{
    const auto files = [this] {
        put("t.txt", "a\t\tb\r\n\t\tlead\tx\t\tthird\n");
        put("long.txt", QByteArray(1022, 'z') + "\xc3\xa4" + "\tend\nsecond\n");
        put("piece.txt", QByteArray(1023, 'y') + "\tq\n");
        put("euro.txt", QByteArray(1021, 'z') + "\xe2\x82\xac" + "\tend\n");
    };
    struct Case {
        const char *script;
        uint16_t error;
        QString s5;
    } cases[] = {
        {"SIMPORT \"/t.txt\", 5, 2\n", 0, QStringLiteral("keep")},         // no line: nothing changes
        {"SIMPORT \"/t.txt\", 5, 2, 1\n", 0, QStringLiteral("b\r\n")},     // the last field keeps the line end
        {"SIMPORT \"/t.txt\", 5, 1, 2\n", 0, QStringLiteral("lead")},      // leading tabs count for nothing
        {"SIMPORT \"/t.txt\", 5, 3, 2\n", 0, QStringLiteral("third\n")},
        {"SIMPORT \"/t.txt\", 5, 4, 2\n", 0, QStringLiteral("keep")},      // no such field
        {"SIMPORT \"/t.txt\", 5, 1, 3\n", 0, QStringLiteral("keep")},      // no such line
        {"SIMPORT \"/none.txt\", 5, 1, 1\n", RT_PARAM_ERROR, QStringLiteral("keep")},
        // A long line is read in pieces of 1023 bytes, each counting as a line; a piece never ends
        // inside a character.
        {"SIMPORT \"/piece.txt\", 5, 1, 1\n", 0, QString(1023, u'y')},
        {"SIMPORT \"/piece.txt\", 5, 1, 2\n", 0, QStringLiteral("q\n")},
        {"SIMPORT \"/long.txt\", 5, 1, 1\n", 0, QString(1022, u'z')},
        {"SIMPORT \"/long.txt\", 5, 1, 2\n", 0, QStringLiteral("ä")},
        {"SIMPORT \"/euro.txt\", 5, 1, 1\n", 0, QString(1021, u'z')},
        {"SIMPORT \"/euro.txt\", 5, 1, 2\n", 0, QStringLiteral("€")},
        {"SIMPORT \"/long.txt\", 5, 2, 2\n", 0, QStringLiteral("end\n")},
        {"SIMPORT \"/long.txt\", 5, 1, 3\n", 0, QStringLiteral("second\n")},
    };
    for (const Case &c : cases) {
        SetUp();
        files();
        sbuffers[4] = QStringLiteral("keep");
        runKeepingVariables(QString::fromUtf8(c.script));
        EXPECT_EQ(ex->rterror, c.error) << c.script;
        EXPECT_EQ(sbuffers[4], c.s5) << c.script;
    }
    SetUp();
    files();
    runIn("SIMPORT \"/t.txt\", 0, 1, 1\n"); // a string variable outside 1 .. 100 is variable 1
    EXPECT_EQ(sbuffers[0], QStringLiteral("a"));
}

} // namespace
