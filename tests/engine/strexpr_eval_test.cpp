#include "engine/paths.h"
#include "engine/extension.h"
#include "engine/string_functions.h"
#include "engine/xls_layer.h"
#include "strexpr_fixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using StrEval = StrFixture;

TEST_F(StrEval, FunctionsWithNumbers)
{
    struct Case {
        const char *src;
        const char *out;
    } cases[] = {
        {R"(STRTOK("a;b;c", ";", 2))", "b"},
        {R"(STRTOK("a;b;c", ";", 0))", "3"},
        {R"(STRTOK("a;b;c", ";", 99))", "c"},
        {R"(STRTOK("a;b;c", ";", 7))", "c"},
        {R"(STRTOK("a;b;c", ";", -1))", "a"},
        {R"(STRTOK("a;b;c", ";", -2))", "b;c"},
        {R"(STRTOK(";a;b", ";", -1))", ";"},
        {R"(STRTOK(s1, ";", b1) + "!")", "y!"},
        {R"(STRTOK ( s1 + ";z" , ";" , 99))", "z"},
        {R"(NUMSTR("%.2f", 3.14159))", "3.14"},
        {R"(NUMSTR ("%.2f", b1))", "2.00"},          // a space before the bracket is allowed
        {R"(NUMSTR("auto", 12.5))", "12.50"},
        {R"(NUMSTR("val=%5.1f ms", 2.25) + "!")", "val=  2.2 ms!"},
        {R"(NUMSTR("%s", 1))", "%s"},                // never reaches printf
        {R"(NUMSTR("%f %f", 1))", "%f %f"},
        {R"(NUMSTR("%d", 1))", "%d"},                // an integer conversion where a double is expected
        {R"(NUMSTRX("%04d", 42))", "0042"},
        {R"(NUMSTRX("%x", 255.9))", "ff"},
        {R"(NUMSTRX("%d", 0-3000000000))", "-2147483648"}, // out of 32 bits: the most negative value
        {R"(NUMSTRX("%f", 1))", "%f"},
        {R"("#%.1f"2.25)", "2.2"},
        {R"("#%.1f" 2 + "x")", "2.0x"},
        {R"("#%n"1)", "%n"},
        {R"("#%.1f" STRNUM("7"))", "7.0"},         // a literal inside the number keeps its own entry
        {R"(MS2HMS(3723004))", "01:02:03:004"},
        {R"(MS2HMS(-61000))", "-0:01:01:000"},
        {"SBUFF[2]", "two"},
        {"SBUFF[b1]", "two"},
        {"s1[1] + s1[3] + SBUFF1[2]", "xy;"},
        {"DTEXT[2]", "item"},
        {"DTEXT [2] + TAB", "item\t"},
    };
    for (const Case &c : cases) {
        SetUp();
        sbuffers[0] = QStringLiteral("x;y");
        sbuffers[1] = QStringLiteral("two");
        buffers[0] = 2;
        dtext[1].text = QStringLiteral("item");
        EXPECT_EQ(evalStr(QString::fromUtf8(c.src)), QString::fromUtf8(c.out)) << c.src;
        EXPECT_EQ(ex->rterror, 0) << c.src;
    }
}

TEST_F(StrEval, TextItemSetsTheWeight)
{
    dtext[4].text = QStringLiteral("w");
    dtext[4].weight = 2.5;
    EXPECT_EQ(evalStr(QStringLiteral("DTEXT[5]")), QStringLiteral("w"));
    EXPECT_EQ(weight, 2.5);
}

// An item outside its range cuts the text short: the text built so far comes back with the position
// behind the whole expression, and the index error waits for the statement to complete.
TEST_F(StrEval, RuntimeErrorsKeepTheTextBuiltSoFar)
{
    struct Case {
        const char *src;
        const char *out;
        uint16_t pending;
    } cases[] = {
        {R"("a" + SBUFF[0] + "b")", "a", RT_INDEX_ERROR},
        {R"("a" + SBUFF[101])", "a", RT_INDEX_ERROR},
        {R"("a" + s1[4])", "a", RT_INDEX_ERROR},  // one beyond the last character
        {R"(s1[3])", "c", 0},                     // the last character
        {R"(s1[2.5])", "b", 0},                   // a fraction inside the text truncates
        {R"("a" + s1[3.5])", "a", RT_INDEX_ERROR}, // beyond the last character before truncation, as b1 = s1[3.5]
        {R"("a" + s1[0.5])", "a", RT_INDEX_ERROR},
        {R"(s1[0])", "", RT_INDEX_ERROR},
        {R"("a" + SBUFF[0/0])", "a", RT_INDEX_ERROR}, // NaN and huge numbers truncate to the most negative
        {R"("a" + s1[0-99999999999])", "a", RT_INDEX_ERROR},
        {R"("a" + DTEXT[0/0])", "a", RT_INDEX_ERROR},
        {R"(s2[1])", "", RT_INDEX_ERROR},         // never set: no characters
        {R"("a" + DTEXT[0])", "a", RT_INDEX_ERROR},
        {R"("a" + DTEXT[513])", "a", RT_INDEX_ERROR},
        {R"("a" + DTEXT[3])", "a", RT_INDEX_ERROR}, // not set
        {R"(XLSS 0, 1)", "", RT_INDEX_ERROR},
        {R"(XLSXS 1, 257)", "", RT_INDEX_ERROR},
        {R"(XLSS 65536, 1)", "", RT_INDEX_ERROR},
        {R"(XLSS 65535, 256)", "", 0},
        {R"("a" + XLSS 0, 1)", "a", RT_INDEX_ERROR},
        {R"("a" + s1[9] + SELECT 0, "x", "y" + GSTR "p", 1, 2, "d" + "z")", "a", RT_INDEX_ERROR},
        {R"("a" + s1[9] + FSTR(STRTOK(s1, "b", 1)) + NUMSTR("%.1f", 2) + "#%.0f" 3)", "a", RT_INDEX_ERROR},
        {R"("n" + FSTR("a" + s1[9] + "b") + "!")", "na", RT_INDEX_ERROR}, // a cut inside an item ends both
    };
    for (const Case &c : cases) {
        SetUp();
        sbuffers[0] = QStringLiteral("abc");
        EXPECT_EQ(evalStr(QString::fromUtf8(c.src)), QString::fromUtf8(c.out)) << c.src;
        EXPECT_EQ(ex->rterror, 0) << c.src;
        EXPECT_EQ(ex->pending_error, c.pending) << c.src;
        EXPECT_EQ(ic, end) << c.src;
    }
}

// Whatever follows the item that cut the text is stepped over without its effects: no dialog, no file
// read, no draw from a pool, no weight; the first cut stays the one the run reports.
TEST_F(StrEval, TheRestOfACutExpressionHasNoEffects)
{
    std::vector<QString> log;
    EngineExtension e;
    e.name = "cut-rest";
    static std::vector<QString> *seen = nullptr;
    seen = &log;
    e.strings = [](StringItemTable &t) {
        t[I_GSTR_A] = [](TCL_EXECUTE &, PC_P &, QString &) { seen->push_back(QStringLiteral("GSTR")); };
        t[I_POOLSTR_A] = [](TCL_EXECUTE &, PC_P &, QString &) { seen->push_back(QStringLiteral("POOL")); };
    };
    register_extension(e);
    dtext[1].text = QStringLiteral("w");
    dtext[1].weight = 7;
    weight = 1;
    EXPECT_EQ(evalStr(QStringLiteral(R"("a" + SBUFF[0] + GSTR "p", 1, 2, "d" + "###" + DTEXT[2] + s1[5])")),
              QStringLiteral("a"));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(weight, 1);
    EXPECT_EQ(ic, end);
    EXPECT_EQ(ex->pending_error, RT_INDEX_ERROR);
    unregister_extension("cut-rest");
    seen = nullptr;
}

// The position after a cut is the position after the same expression when nothing is cut, whatever
// items follow: the statement reads its next operand where it stands.
TEST_F(StrEval, ACutExpressionEndsWhereTheWholeOneEnds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("f.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("a;b\n");
    f.close();
    // An item that ends in a bare number stands last: a "+" behind it would belong to the number.
    const struct {
        const char *item;
        bool last;
    } rests[] = {
        {R"("x")", false}, {"s2", false}, {"SBUFF[b1]", false}, {"s2[1]", false}, {R"("#%.1f" b1 * 2)", true},
        {"TAB", false}, {"DTEXT[1]", false}, {"XLSS 1, 2", true}, {R"(NUMSTR("%.1f", (b1 + 1) * 2))", false},
        {R"(NUMSTRX("%d", b1))", false}, {R"(SELECT 0, "x")", false}, {R"(FILESTR "%F", 1)", true},
        {R"(STRTOK("a;b", ";", 1))", false}, {R"(STRTOKL("%F", ";", 1, 1))", false}, {R"(FSTR(s2 + "y"))", false},
        {R"(IFSTR(s2))", false}, {"MS2HMS(b1 * 1000)", false}, {"EBS[2]", false}, {"ZDD_NM[1]", false},
        {R"(GSTR "p", 1, 2, "d")", false}, {"PATH", false},
        {R"(NUMSTR("%.0f", STRNUM(s2 + "1")))", false},
    };
    for (const auto &rest : rests) {
        for (const char *more : {"", R"( + "z")"}) {
            if (rest.last && *more)
                continue;
            const QString item = QString::fromUtf8(rest.item).replace(QStringLiteral("%F"), file);
            const QString src = QStringLiteral(R"("a" + s1[b2] + %1%2)").arg(item, QString::fromUtf8(more));
            SetUp();
            sbuffers[0] = QStringLiteral("q");
            sbuffers[1] = QStringLiteral("r");
            dtext[0].text = QStringLiteral("t");
            buffers[0] = 1;
            buffers[1] = 1; // s1[1]: nothing is cut
            evalStr(src);
            ASSERT_EQ(ex->rterror, 0) << qPrintable(src);
            ASSERT_EQ(ex->pending_error, 0) << qPrintable(src);
            const PC_P whole = ic;
            buffers[1] = 2; // s1[2]: one beyond the text
            ic = start;
            EXPECT_EQ(ex->getstr(ic), QStringLiteral("a")) << qPrintable(src);
            EXPECT_EQ(ic, whole) << qPrintable(src);
            EXPECT_EQ(ic, end) << qPrintable(src);
            EXPECT_EQ(ex->pending_error, RT_INDEX_ERROR) << qPrintable(src);
        }
    }
}

// The cell items read the engine's workbook directly: 1-based operands, the .xlsx twin holds nothing.
TEST_F(StrEval, SpreadsheetItemsReadTheWorkbook)
{
    struct Case {
        const char *src;
        const char *out;
    } cases[] = {
        {"XLSS 2, 3", "narrow"},
        {"XLSXS 2, 3", ""},
        {"XLSN", "Sheet1"},
    };
    for (const Case &c : cases) {
        SetUp();
        xls_create(1);
        xls_set(1, 2, "narrow");
        EXPECT_EQ(evalStr(QString::fromUtf8(c.src)), QString::fromUtf8(c.out)) << c.src;
        EXPECT_EQ(ex->rterror, 0) << c.src;
    }
    xls_reset();
}

// A subsystem's items: each reads its operands in program order and appends in place.
std::vector<QString> *itemLog = nullptr;

template <int Numbers>
void recording_item(TCL_EXECUTE &ex, PC_P &ic, QString &out, const char *name)
{
    QString text = QString::fromLatin1(name);
    for (int i = 0; i < Numbers; ++i)
        text += QStringLiteral(" %1").arg(ex.getnum(ic));
    itemLog->push_back(text);
    out += text;
}

#define ITEM(n, name) [](TCL_EXECUTE &ex, PC_P &ic, QString &out) { recording_item<n>(ex, ic, out, name); }

EngineExtension recordingItems()
{
    EngineExtension e;
    e.name = "recording-items";
    e.strings = [](StringItemTable &t) {
        t[I_EBUS_A] = ITEM(1, "ebus");
        t[I_SMLD_A] = ITEM(1, "sml");
        t[I_CHNDEF] = ITEM(1, "chndef");
        t[I_ZDDNAME_A] = ITEM(1, "name");
        t[I_ZDDUNIT_A] = ITEM(1, "unit");
        t[I_ZDONAME_A] = ITEM(1, "onl");
        t[I_ZDDDURATION_A] = ITEM(0, "duration");
        t[I_GSTR_A] = [](TCL_EXECUTE &ex, PC_P &ic, QString &out) {
            const QString p = ex.getstr(ic);
            const double x = ex.getnum(ic), y = ex.getnum(ic);
            const QString d = ex.getstr(ic);
            out += QStringLiteral("gstr %1 %2 %3 %4").arg(p).arg(x).arg(y).arg(d);
        };
    };
    return e;
}

TEST_F(StrEval, ItemsOfOtherSubsystemsComeFromTheirRegistration)
{
    struct Case {
        const char *src;
        const char *out;
    } cases[] = {
        {"EBS[1]", "ebus 1"},
        {R"("<" + ISML[3] + ">")", "<sml 3>"},    // appended to what stands before
        {"CHNDEF[2]", "chndef 2"},
        {"ZDD_NM[3] + ZDD_UN[4]", "name 3unit 4"},
        {"ZDO_NM[1]", "onl 1"},
        {R"(GSTR "Name?", 10, 20, "anon")", "gstr Name? 10 20 anon"},
        {"ZDD_DURATION + \"!\"", "duration!"},
    };
    std::vector<QString> log;
    itemLog = &log;
    register_extension(recordingItems());
    for (const Case &c : cases) {
        SetUp();
        EXPECT_EQ(evalStr(QString::fromUtf8(c.src)), QString::fromUtf8(c.out)) << c.src;
        EXPECT_EQ(ex->rterror, 0) << c.src;
    }
    unregister_extension("recording-items");
    itemLog = nullptr;
}

// Without the subsystems the items read their operands and give the empty text.
TEST_F(StrEval, StandInItemsReadTheirOperandsAndGiveNothing)
{
    struct Case {
        const char *src;
        const char *out;
    } cases[] = {
        {R"("<" + EBS[1] + ">")", "<>"},
        {R"(ISML[3] + "x")", "x"},
        {R"(CHNDEF[2] + ZDD_NM[3] + ZDD_UN[4] + ZDO_NM[1] + "y")", "y"},
        {R"("[" + FNAM + UDPA + TCPA + ZDRSTAT + ZDD_TIME + ZDD_DATE + "]")", "[]"},
        {R"(GSTR "Name?", 10, 20, "anon")", "anon"}, // no entry dialog: the default
        {"ZDD_DURATION", "00:00:00:000"},           // no recording: it lasts no time
    };
    for (const Case &c : cases) {
        SetUp();
        EXPECT_EQ(evalStr(QString::fromUtf8(c.src)), QString::fromUtf8(c.out)) << c.src;
        EXPECT_EQ(ex->rterror, 0) << c.src;
    }
    EXPECT_EQ(duration_text(356400001u), QStringLiteral("099:00:00")) << "a recording's duration past 99 hours";
}

TEST_F(StrEval, UnreadableFileStopsTheRun)
{
    for (const char *src : {R"("a" + FILESTR "/kolv-missing/x.txt", 1)",
                            R"("a" + STRTOKL("/kolv-missing/x.txt", ";", 1, 1))"}) {
        SetUp();
        EXPECT_EQ(evalStr(QString::fromUtf8(src)), QStringLiteral("a")) << src;
        EXPECT_EQ(ex->rterror, RT_FILE_ERROR) << src;
    }
}

TEST_F(StrEval, CodeOfItemsWithOperands)
{
    EXPECT_EQ(compileStr(QStringLiteral("ZDD_NM[1] + TAB")), 0);
    const std::vector<uint16_t> w = words();
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(w.front(), I_ZDDNAME_A);
    EXPECT_EQ(w[w.size() - 2], OP_SPLUS);
    EXPECT_EQ(w.back(), I_TAB_A);

    SetUp();
    EXPECT_EQ(compileStr(QStringLiteral("s7[2]")), 0);
    EXPECT_EQ(words().at(0), I_SBUFF_IA);
    EXPECT_EQ(words().at(1), 6);
    SetUp();
    EXPECT_EQ(compileStr(QStringLiteral("SBUFF[3]")), 0);
    EXPECT_EQ(words().at(0), I_SBUFF_BUFF_S);
}

TEST_F(StrEval, MacroCallMovesAnIndexedHeadWhole)
{
    // SBUFF[3] = NAME: the head holds an index expression, so it is longer than three words.
    MACROS m;
    m.label = QStringLiteral("NAME");
    cmp->mdest.push_back(m);
    cmp->out.emit16(I_SBUFF_BUFF_R);
    line = QStringLiteral("3]");
    LineRange r{0, int(line.size())};
    cmp->getnum(line, r, 6);
    ASSERT_EQ(g_error, 0);
    const std::vector<uint16_t> headWords = words();
    line = QStringLiteral("= NAME");
    r = LineRange{0, int(line.size())};
    cmp->compile_str_tail(line, r, 0);
    ASSERT_EQ(g_error, 0);

    std::vector<uint16_t> expect = {I_MCALL, 0, 0};
    expect.insert(expect.end(), headWords.begin(), headWords.end());
    expect.push_back(OP_EQU);
    expect.push_back(I_MSRES_A);
    EXPECT_EQ(words(), expect);
}

TEST_F(StrEval, UnknownCodeIsLeftForTheCaller)
{
    cmp->out.emit16(I_TAB_A);
    cmp->out.emit16(OP_SPLUS);
    cmp->out.emit16(I_IMMD); // a numeric operand is no string item
    cmp->out.emitf64(1);
    PC_P ic = 0;
    EXPECT_EQ(ex->getstr(ic), QStringLiteral("\t"));
    EXPECT_EQ(ic, PC_P(4));
    EXPECT_EQ(ex->rterror, 0);
}

} // namespace
