// The script path rule and the print window service.
#include "run_fixture.h"

#include <QDir>

using PathTest = RunTest;

TEST_F(PathTest, ScriptPathRule)
{
    // One root folder that exists and one that does not are both used below with the same expected
    // outcome, so these checks keep the pairs meaningful on the machine running the test.
    ASSERT_TRUE(QDir(QStringLiteral("/tmp")).exists());
    ASSERT_FALSE(QDir(QStringLiteral("/kolv-no-such-root-folder")).exists());
    struct Case {
        const char *globalpath;
        const char *in;
        const char *out;
    } cases[] = {
        {"C:/exp/run1", "/a.txt", "C:/exp/run1/a.txt"},
        {"C:/exp/run1", "../a.txt", "C:/exp/a.txt"},
        {"C:/exp/run1", "../../a.txt", "C:/exp/../a.txt"}, // one level only
        {"C:/exp/run1", "/", "C:/exp/run1"},
        {"C:/exp/run1", "a.txt", "a.txt"},
        {"C:/exp/run1", "D:/x/a.txt", "D:/x/a.txt"},
        {"C:/exp/run1", "", ""},
        {"", "/a.txt", "/a.txt"},
        {"", "../a.txt", "/a.txt"},
        {"/home/u/exp", "/stim/a.png", "/home/u/exp/stim/a.png"},
        {"/home/u/exp", "../b.png", "/home/u/b.png"},
        {"/exp", "../b.png", "/b.png"},
        // The rule works on text: a first component that exists at the root lies below the base folder too.
        {"/home/u/exp", "/tmp/x.txt", "/home/u/exp/tmp/x.txt"},
        {"/home/u/exp", "/tmp", "/home/u/exp/tmp"},
        {"/home/u/exp", "/media/clip.txt", "/home/u/exp/media/clip.txt"},
        {"", "/tmp/x.txt", "/tmp/x.txt"},
        {"/home/u/exp", "/kolv-no-such-root-folder/x", "/home/u/exp/kolv-no-such-root-folder/x"},
        {"/home/u/exp", "//x", "/home/u/exp//x"},
        {"/home/u/exp", "/./x", "/home/u/exp/./x"},
        {"/home/u/exp", "/../x", "/home/u/exp/../x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.globalpath << " + " << c.in);
        // ConstructPath reads the base folder from this global, so it has to be set before each
        // call. With "/exp" and "../b.png" the last component goes and "/b.png" remains.
        globalpath = QString::fromLatin1(c.globalpath);
        EXPECT_EQ(ex->ConstructPath(QString::fromLatin1(c.in)), QString::fromLatin1(c.out));
    }
}

using PrintTest = RunTest;

TEST_F(PrintTest, PrintCreatesTheWindowAndTurnsCarriageReturnsIntoLineFeeds)
{
    ASSERT_FALSE(plat.printUp);
    // Each carriage return is replaced on its own and an existing line feed stays, so "\r\n" ends
    // up as two line feeds. The "%d" comes through as plain text.
    ex->Print(QStringLiteral("a\rb\r\nc 100%d"));
    EXPECT_TRUE(plat.printUp);
    EXPECT_EQ(plat.printed, QStringLiteral("a\nb\n\nc 100%d"));
}

TEST_F(PrintTest, WindowScrollsAtMostEvery500Ms)
{
    // With a zero step, reading the clock does not move it, so the scroll times depend on
    // advanceMs alone.
    clock.stepUs = 0;
    clock.nowUs = 10e6;
    struct Step {
        double advanceMs;
        int scrolls;
    } steps[] = {{0, 1}, {100, 1}, {400, 1}, {1, 2}, {501, 3}, {0, 3}};
    // The first text scrolls. At 100 ms and at exactly 500 ms nothing happens, at 501 ms the
    // second scroll comes, and another 501 ms later the third.
    for (const Step &s : steps) {
        clock.advanceUs(s.advanceMs * 1000);
        ex->Print(QStringLiteral("x"));
        EXPECT_EQ(plat.printScrolls, s.scrolls) << "after " << s.advanceMs;
    }
    EXPECT_EQ(plat.printed, QStringLiteral("xxxxxx")) << "every text is appended at once";
}

TEST_F(PrintTest, ScrollsPastTheMonotonicClocks32BitMillisecondRange)
{
    clock.stepUs = 0;
    // This is 3e9 ms, above the signed 32-bit maximum of 2147483647. The first Print must still
    // scroll, and the one 100 ms later must still be held back.
    clock.nowUs = 3e12; // about 35 days of uptime
    ex->Print(QStringLiteral("a"));
    clock.advanceUs(100000);
    ex->Print(QStringLiteral("b"));
    EXPECT_EQ(plat.printScrolls, 1);
}

TEST_F(PrintTest, CPrintGoesThroughTcle)
{
    cPrint("via tcle\r");
    EXPECT_EQ(plat.printed, QStringLiteral("via tcle\n"));
    // cPrint reaches the window through the interpreter, so once that is destroyed the text is
    // dropped without an error.
    ex.reset();
    cPrint("dropped");
    EXPECT_EQ(plat.printed, QStringLiteral("via tcle\n"));
}

TEST_F(PrintTest, LogLineHasTextTwoSpacesAndTheNumber)
{
    CLog("rate %d", 1.5);
    // An empty text still gets its two spaces, and the number is written with six decimals. In the
    // line before, "%d" is not filled in: the number only follows the text.
    CLog("", -2);
    EXPECT_EQ(plat.logLines, QStringList({QStringLiteral("rate %d  1.500000"), QStringLiteral("  -2.000000")}));
}
