// String expressions at run time: what one evaluation costs a statement that takes a text.
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Compiled {
    std::unique_ptr<TCL_EXECUTE> ex = std::make_unique<TCL_EXECUTE>();
    explicit Compiled(const QString &text)
    {
        engine_reset();
        g_error = 0;
        strcount = 1;
        TCL_COMPILER cmp;
        cmp.attach(ex.get());
        LineRange r{0, int(text.size())};
        cmp.getstr(text, r);
        cmp.out.emit16(END_MARKER);
    }
};

// Three items: a variable, a literal and another variable, as in s3 = s1 + "-" + s2.
void BM_ConcatThreeItems(benchmark::State &state)
{
    Compiled c(QStringLiteral(R"(s1 + "-" + s2)"));
    sbuffers[0] = QStringLiteral("subject");
    sbuffers[1] = QStringLiteral("P017");
    for (auto _ : state) {
        PC_P ic = 0;
        QString s = c.ex->getstr(ic);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_ConcatThreeItems);

// One literal: the floor of an evaluation.
void BM_SingleLiteral(benchmark::State &state)
{
    Compiled c(QStringLiteral(R"("stimulus.png")"));
    for (auto _ : state) {
        PC_P ic = 0;
        QString s = c.ex->getstr(ic);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_SingleLiteral);

} // namespace

BENCHMARK_MAIN();
