// The spreadsheet statements, value functions and string items through whole scripts: the workbook they
// leave is read back by python3-xlrd, real workbooks are loaded, and every range check ends the run.
#include "compile_fixture.h"

#include "engine/xls_layer.h"
#include "tests/support/TestPaths.h"

#include <QProcess>
#include <QTemporaryDir>

namespace {

// The cells of a workbook as xlrd reads them ("sheet NAME" lines, then "R C n NUMBER" or "R C t TEXT").
QString xlrd_dump(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {testpaths::sourcePath(QStringLiteral("/tests/xls/xls_oracle.py")), QStringLiteral("xlrd"), path});
    // A timeout is not reported here: the caller's comparison fails on the incomplete output
    // instead.
    p.waitForFinished(60000);
    const QString warnings = QString::fromUtf8(p.readAllStandardError());
    // Anything the reader prints on stderr fails the test, so a workbook it accepts only with
    // warnings does not pass. EXPECT is used because ASSERT returns without a value and cannot
    // stand in a function that returns a string.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

class XlsStatements : public ScriptFixture {
protected:
    // gtest builds a new fixture for each test, so files saved by one test are not seen by
    // another; the folder is removed with the fixture.
    QTemporaryDir dir;
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Runs the script after replacing DIR by the temporary folder.
    QString runIn(const char *script)
    {
        // Every "DIR" in the script is replaced, in capitals only, so a script must not use these
        // letters in a cell text or a sheet name.
        QString text = QString::fromUtf8(script);
        text.replace(QStringLiteral("DIR"), dir.path());
        return run(text);
    }
};

TEST_F(XlsStatements, WrittenWorkbookIsReadByXlrd)
{
    // Script rows and columns count from 1 and xlrd's from 0: XLSD 3, 256 comes back as "2 255".
    // XLSX 2 makes the second sheet current, so the -1 and the new name go there while the first
    // stays Sheet1.
    runIn("XLSC 2\nXLSS 1, 1 = \"Name\"\nXLSD 1, 2 = 3.5\nXLSS 2, 1 = \"caf\xc3\xa9\"\nXLSX 2\n"
          "XLSD 3, 256 = -1\nXLSSN \"Daten \xc3\xbc\"\nXLSW \"DIR/r.xls\"\n");
    ASSERT_EQ(ex->rterror, 0);
    // Non-ASCII text is stored as characters, not as its UTF-8 bytes ("cafÃ©").
    EXPECT_EQ(xlrd_dump(file("r.xls")),
              QStringLiteral("sheet Sheet1\n0 0 t Name\n0 1 n 3.5\n1 0 t caf\u00e9\nsheet Daten \u00fc\n2 255 n -1\n"));
}

TEST_F(XlsStatements, CellsReadBackThroughFunctionsAndItems)
{
    // Cell 2, 1 holds a number, so XLSS gives no text for it; the bars make that empty item
    // visible as "||".
    const QString out = runIn("XLSC 1\nXLSS 1, 1 = \"caf\xc3\xa9\"\nXLSS 1, 2 = \"plain\"\nXLSD 2, 1 = 2.5\n"
                              "PRINT XLSS 1, 1, \"|\", XLSS 1, 2, \"|\", XLSS 2, 1, \"|\", XLSN\n"
                              "b1 = XLSD 2, 1\nb2 = XLSMR\nb3 = XLSMC\nb4 = XLSMS\nb5 = XLSD 1, 1\n");
    ASSERT_EQ(ex->rterror, 0) << out.toStdString();
    EXPECT_EQ(out, QStringLiteral("caf\u00e9|plain||Sheet1"));
    EXPECT_EQ(buffers[0], 2.5);
    EXPECT_EQ(buffers[1], 2); // grid: two rows and two columns so far
    EXPECT_EQ(buffers[2], 2);
    EXPECT_EQ(buffers[3], 1);
    EXPECT_EQ(buffers[4], 0); // a text cell has no number
}

// A comma or a point is the decimal sign, and digits may be missing on one side of it: "-,5" is
// -0.5 and "5." is 5. A blank at either end, a second comma, an exponent without digits or a value
// too large for a double (1e999) leaves the cell as text.
TEST_F(XlsStatements, XlsaStoresPlainDecimalNumbersOnly)
{
    struct Case {
        const char *text;
        bool number;
        double value;
    } cases[] = {
        {"3,25", true, 3.25},   {"3,2x", false, 0},    {" 7", false, 0},   {"7 ", false, 0},
        {"-,5", true, -0.5},    {"+2", true, 2},       {"1e3", true, 1000}, {"1E-2", true, 0.01},
        {"nan", false, 0},      {"inf", false, 0},     {"0x10", false, 0}, {"", false, 0},
        {"1e999", false, 0},    {"1,2,3", false, 0},   {"e5", false, 0},   {"5.", true, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        runIn((std::string("XLSC 1\nXLSA 1, 1 = \"") + c.text + "\"\n").c_str());
        ASSERT_EQ(ex->rterror, 0);
        if (c.number) {
            EXPECT_EQ(xls_dget(0, 0), c.value);
        } else {
            // The optional tells a cell with empty text from a cell without text: for "" the cell
            // must exist and hold an empty string. It is asserted before it is dereferenced.
            const auto text = xls_wget(0, 0);
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, QString::fromUtf8(c.text)); // the text as given, commas included
        }
    }
}

TEST_F(XlsStatements, RangeChecksEndTheRun)
{
    // The limits lie between neighbouring cases: XLSD takes row 65535 and column 256 but not
    // column 257, while the XLSX forms go on to column 8192. A zero in XLSE stands for a whole
    // range, yet row 5 with column 0 is refused there and accepted by XLSXE. A bad cell is a range
    // error in the XLSD function but an index error in the XLSS string item.
    struct Case {
        const char *script;
        uint16_t error;
    } cases[] = {
        {"XLSD 0, 1 = 1", RT_RANGE_ERROR},      {"XLSD 1, 257 = 1", RT_RANGE_ERROR},
        {"XLSS 65536, 1 = \"a\"", RT_RANGE_ERROR}, {"XLSA 1, 0 = \"a\"", RT_RANGE_ERROR},
        {"XLSD 65535, 256 = 1", 0},              {"XLSXD 1, 257 = 1", 0},
        {"XLSXD 1, 8193 = 1", RT_RANGE_ERROR},   {"XLSXS 1, 8192 = \"a\"", 0},
        {"XLSE 5, 0", RT_RANGE_ERROR},           {"XLSE 0, 0", 0},
        {"XLSE 0, 256", 0},                      {"XLSE 1, 257", RT_RANGE_ERROR},
        {"XLSE -1, 1", RT_RANGE_ERROR},          {"XLSXE 5, 0", 0},
        {"XLSXE 1, 8193", RT_RANGE_ERROR},       {"XLSC 33", RT_RANGE_ERROR},
        {"XLSC 0", RT_RANGE_ERROR},              {"XLSX 3", RT_RANGE_ERROR},
        {"XLSX 2", 0},                           {"XLSXC 0", RT_RANGE_ERROR},
        {"XLSXX 33", RT_RANGE_ERROR},            {"XLSXX 3", 0},
        {"b1 = XLSD 0, 1", RT_RANGE_ERROR},      {"PRINT XLSS 1, 257", RT_INDEX_ERROR},
        {"XLSR \"DIR/missing.xls\"", RT_FILE_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        // Each case starts from two sheets, which is why XLSX 2 passes and XLSX 3 does not.
        runIn((std::string("XLSC 2\n") + c.script + "\n").c_str());
        EXPECT_EQ(ex->rterror, c.error);
    }
}

TEST_F(XlsStatements, EraseOneCellOrTheWholeSheet)
{
    // Erasing 1, 1 must leave its neighbour 1, 2 alone. Erasing 0, 0 then clears the sheet, but
    // XLSMR still gives the 3 rows that the cell at 3, 3 brought about.
    runIn("XLSC 1\nXLSD 1, 1 = 1\nXLSD 1, 2 = 2\nXLSD 3, 3 = 3\nXLSE 1, 1\nb1 = XLSD 1, 1\nb2 = XLSD 1, 2\n"
          "XLSE 0, 0\nb3 = XLSD 3, 3\nb4 = XLSMR\n");
    ASSERT_EQ(ex->rterror, 0);
    EXPECT_EQ(buffers[0], 0);
    EXPECT_EQ(buffers[1], 2);
    EXPECT_EQ(buffers[2], 0);
    EXPECT_EQ(buffers[3], 3); // the grid keeps its size
}

TEST_F(XlsStatements, NegativeCreateCountSwitchesTheFileOperationsOff)
{
    // XLSC -2 switches off and XLSC -1 on again. In between, creating, reading and writing do
    // nothing, while cells can still be read: b2 gets the 7 stored before.
    runIn("XLSC 1\nXLSD 1, 1 = 7\nXLSC -2\nXLSC 3\nXLSR \"DIR/missing.xls\"\nXLSW \"DIR/off.xls\"\n"
          "b1 = XLSMS\nb2 = XLSD 1, 1\nXLSC -1\nXLSW \"DIR/on.xls\"\n");
    // No error also shows that XLSR was skipped, since a missing file otherwise ends the run with
    // RT_FILE_ERROR.
    ASSERT_EQ(ex->rterror, 0);
    EXPECT_EQ(buffers[0], 1); // XLSC 3 did nothing
    EXPECT_EQ(buffers[1], 7);
    EXPECT_FALSE(QFileInfo::exists(file("off.xls")));
    EXPECT_TRUE(QFileInfo::exists(file("on.xls")));
}

TEST_F(XlsStatements, SheetNamesFollowTheRules)
{
    // A refused name leaves the old one and does not end the run: "DATA" differs from the first
    // sheet's "Data" only in case, and "a:b" holds a colon, so Sheet2 is printed twice. Letters
    // outside ASCII are accepted.
    const QString out = runIn("XLSC 2\nXLSSN \"Data\"\nXLSX 2\nXLSSN \"DATA\"\nPRINT XLSN, \"|\"\nXLSSN \"a:b\"\n"
                              "PRINT XLSN, \"|\"\nXLSSN \"\xce\xa9mega\"\nPRINT XLSN, \"|\"\nXLSSN \"Bl\xc3\xa4tt\"\n"
                              "PRINT XLSN, \"|\", XLSXN\n");
    ASSERT_EQ(ex->rterror, 0);
    EXPECT_EQ(out, QStringLiteral("Sheet2|Sheet2|\u03a9mega|Bl\u00e4tt|"));
}

TEST_F(XlsStatements, RealWorkbookLoads)
{
    // The workbook lies in the source tree, not in the temporary folder, so its path is put in
    // with arg and the script goes straight to run.
    const QString path = testpaths::sourcePath(QStringLiteral("/tests/fixtures/xls/Formate.xls"));
    const QString out = run(QStringLiteral("XLSR \"%1\"\nb1 = XLSMS\nb2 = XLSD 1, 2\nPRINT XLSN, \"|\", XLSS 2, 1, \"|\"\n"
                                           "XLSX 2\nPRINT XLSN\n")
                                .arg(path));
    ASSERT_EQ(ex->rterror, 0);
    EXPECT_EQ(buffers[0], 4);
    EXPECT_EQ(buffers[1], 2741);
    EXPECT_EQ(out, QStringLiteral("Bl\u00e4tt1|\u00c4cker|\u00d6\u00c4\u00dc"));
}

TEST_F(XlsStatements, WithoutWorkbookCellsDoNothing)
{
    // The workbook is kept between runs, so this test holds only if none is open when it starts.
    // Statements on cells are then no error, numbers read as 0 and texts as empty.
    const QString out = runIn("XLSD 1, 1 = 5\nXLSS 1, 2 = \"a\"\nXLSE 0, 0\nb1 = XLSD 1, 1\nb2 = XLSMR\nb3 = XLSMS\n"
                              "PRINT \"[\", XLSS 1, 2, XLSN, \"]\"\nXLSW \"DIR/none.xls\"\n");
    ASSERT_EQ(ex->rterror, 0);
    EXPECT_EQ(buffers[0] + buffers[1] + buffers[2], 0);
    // Saving with no workbook writes nothing, and says so.
    EXPECT_EQ(out, QStringLiteral("[]XLSW: cannot write %1: the workbook has no sheet\n").arg(file("none.xls")));
    EXPECT_FALSE(QFileInfo::exists(file("none.xls")));
}

TEST_F(XlsStatements, WorkbookOutlivesTheRun)
{
    // The second script has no XLSC and only it sets b1, so the 9 can come only from the workbook
    // the first run left.
    runIn("XLSC 1\nXLSD 4, 4 = 9\n");
    runIn("b1 = XLSD 4, 4\n");
    EXPECT_EQ(buffers[0], 9);
}

} // namespace
