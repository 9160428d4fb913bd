// Hostile lines: random sequences of the string-expression language's pieces must compile or fail with an
// error, and whatever compiles must evaluate without reading outside its code or its tables.
#include "strexpr_fixture.h"

#include <random>

namespace {

using StrExprRandomLines = StrFixture;

TEST_F(StrExprRandomLines, CompileAndEvaluateWithoutFault)
{
    const char *pieces[] = {
        "\"x\"", "\"#%.1f\"", "\"#%s\"", "\"###\"", "\"%n\"", "\"%f %f\"", "\"", "\\'", "\\", "+", ",", " ", "s1",
        "s", "SBUFF", "[", "]", "(", ")", "1", "0", "-", "b1", "0/0", "NUMSTR", "NUMSTRX", "STRTOK", "STRTOKL",
        "FSTR", "IFSTR", "DTEXT", "EBS", "ZDD_NM", "SELECT", "FILESTR", "XLSS", "GSTR", "MS2HMS", "TAB", "PATH",
        "99", "-1", "STRNUM",
    };
    sbuffers[0] = QStringLiteral("a;b;c");
    buffers[0] = 2;
    dtext[0].text = QStringLiteral("t");
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> count(1, 12);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    int compiled = 0;
    for (int i = 0; i < 20000; ++i) {
        QString text;
        for (int n = count(rng); n > 0; --n)
            text += QString::fromUtf8(pieces[pick(rng)]);
        c.out.rewind(0);
        strcount = 1;
        if (compileStr(text) != NO_CMP_ERROR)
            continue;
        ++compiled;
        c.out.emit16(END_MARKER);
        ex->rterror = NO_RTERROR;
        ic = start;
        ex->getstr(ic);
        ASSERT_LE(ic, end) << qPrintable(text);
        ASSERT_NE(ex->rterror, RT_MEMORY_ERROR) << qPrintable(text);
    }
    EXPECT_GT(compiled, 1000);
}

} // namespace
