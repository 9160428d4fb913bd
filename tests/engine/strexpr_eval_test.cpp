#include "engine/paths.h"
#include "engine/string_services.h"
#include "strexpr_fixture.h"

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

TEST_F(StrEval, RuntimeErrorsKeepTheTextBuiltSoFar)
{
    struct Case {
        const char *src;
        const char *out;
        uint16_t rterror;
    } cases[] = {
        {R"("a" + SBUFF[0] + "b")", "a", RT_INDEX_ERROR},
        {R"("a" + SBUFF[101])", "a", RT_INDEX_ERROR},
        {R"("a" + s1[4])", "a", RT_INDEX_ERROR},  // one beyond the last character
        {R"(s1[3])", "c", 0},                     // the last character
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
        {R"(SELECT 1, "a", "b")", "", RT_INDEX_ERROR}, // nothing selected
    };
    for (const Case &c : cases) {
        SetUp();
        sbuffers[0] = QStringLiteral("abc");
        EXPECT_EQ(evalStr(QString::fromUtf8(c.src)), QString::fromUtf8(c.out)) << c.src;
        EXPECT_EQ(ex->rterror, c.rterror) << c.src;
    }
}

// Records what the string items ask of the other subsystems.
struct FakeServices : StringServices {
    std::vector<QString> calls;
    bool fileReadable = true;
    QString ebusValue(int32_t s) override { return log(QStringLiteral("ebus %1").arg(s)); }
    QString meterValue(int32_t s) override { return log(QStringLiteral("sml %1").arg(s)); }
    QString channelDefinition(int16_t i) override { return log(QStringLiteral("chndef %1").arg(i)); }
    QString channelName(int16_t n) override { return log(QStringLiteral("name %1").arg(n)); }
    QString channelUnit(int16_t n) override { return log(QStringLiteral("unit %1").arg(n)); }
    QString onlineChannelName(int32_t i) override { return log(QStringLiteral("onl %1").arg(i)); }
    QString selectFile(TCL_EXECUTE &, int32_t mode, const QString &a, const QString &b) override
    {
        return log(QStringLiteral("select %1 %2 %3").arg(mode).arg(a, b));
    }
    bool fileLine(TCL_EXECUTE &, int32_t line, const QString &path, QString &text) override
    {
        text = log(QStringLiteral("file %1 %2").arg(line).arg(path));
        return fileReadable;
    }
    QString entryDialog(TCL_EXECUTE &, const QString &p, double x, double y, const QString &d) override
    {
        return log(QStringLiteral("gstr %1 %2 %3 %4").arg(p).arg(x).arg(y).arg(d));
    }
    uint32_t recordingDurationMs() override { return 356400001u; }
    QString log(const QString &s)
    {
        calls.push_back(s);
        return s;
    }
};

TEST_F(StrEval, ItemsOfOtherSubsystemsGoThroughTheServices)
{
    struct Case {
        const char *src;
        const char *out;
    } cases[] = {
        {"EBS[1]", "ebus 0"},                     // selectors are 1-based in scripts
        {R"("<" + ISML[3] + ">")", "<sml 2>"},    // appended to what stands before
        {"CHNDEF[2]", "chndef 1"},
        {"ZDD_NM[3] + ZDD_UN[4]", "name 3unit 4"},
        {"ZDO_NM[1]", "onl 0"},
        {R"(SELECT 2.7, "a", "b")", "select 2 a b"},
        {"SELECT 1", "select 1  "},               // optional strings left out are empty
        {R"(FILESTR "data.txt", 4)", "file -4 data.txt"},
        {R"(FILESTR "/d.txt", 1)", "file -1 /exp/d.txt"}, // through the script path rule
        {R"(STRTOKL("t.txt", " ", 2, 3))", "t.txt"}, // token 3 of "file -2 t.txt"
        {R"(GSTR "Name?", 10, 20, "anon")", "gstr Name? 10 20 anon"},
        {"ZDD_DURATION", "099:00:00"},
    };
    for (const Case &c : cases) {
        SetUp();
        FakeServices fake;
        setStringServices(&fake);
        globalpath = QStringLiteral("/exp");
        EXPECT_EQ(evalStr(QString::fromUtf8(c.src)), QString::fromUtf8(c.out)) << c.src;
        EXPECT_EQ(ex->rterror, 0) << c.src;
        setStringServices(nullptr);
    }
}

TEST_F(StrEval, UnreadableFileStopsTheRun)
{
    FakeServices fake;
    fake.fileReadable = false;
    setStringServices(&fake);
    for (const char *src : {R"("a" + FILESTR "x.txt", 1)", R"("a" + STRTOKL("x.txt", ";", 1, 1))"}) {
        SetUp();
        EXPECT_EQ(evalStr(QString::fromUtf8(src)), QStringLiteral("a")) << src;
        EXPECT_EQ(ex->rterror, RT_FILE_ERROR) << src;
    }
    setStringServices(nullptr);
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
