// Hostile lines: random sequences of the expression language's pieces must compile or fail with an error,
// and whatever compiles must evaluate without reading outside its code or its tables.
#include "tests/support/ExprFixture.h"

#include <random>

namespace {

class NumExprRandomLines : public ExprFixture {};

TEST_F(NumExprRandomLines, CompileAndEvaluateWithoutFault)
{
    const char *pieces[] = {
        "b1", "b2", "(", ")", "[", "]", "+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "!>", "SIN",
        "a1", "s1", "0x", "'", "C_", "1", "2.5", " ", ",", "AIND", "CPARS", "ZDD_VAL", "STRNUM", "\"x\"",
        "BUFF", "MBRES", ".", "0", "INSTR", "SUMM", "POOL", "AUTO", "b", "ABUFF", "&b", "RE3", "BK", "//",
    };
    makeArray(abuffers[0], {1, 2, 3});
    sbuffers[0] = QStringLiteral("abc");
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> count(1, 12);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    int compiled = 0;
    for (int i = 0; i < 20000; ++i) {
        QString line;
        for (int n = count(rng); n > 0; --n)
            line += QString::fromUtf8(pieces[pick(rng)]);
        c.out.rewind(0);
        strcount = 1;
        if (compileNum(line) != NO_CMP_ERROR)
            continue;
        ++compiled;
        evalNum();
        ASSERT_LE(ic, end) << qPrintable(line);
        ASSERT_NE(ex->rterror, RT_MEMORY_ERROR) << qPrintable(line);
    }
    EXPECT_GT(compiled, 1000);
}

} // namespace
