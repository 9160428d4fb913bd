// Evaluation speed of compiled numeric expressions: the interpreter evaluates one per numeric argument,
// so a typical five-operand expression should stay well below 25 ns.
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Compiles text at position 0 of a fresh interpreter and returns it ready to evaluate.
std::unique_ptr<TCL_EXECUTE> compileExpression(const QString &text)
{
    engine_reset();
    auto ex = std::make_unique<TCL_EXECUTE>();
    TCL_COMPILER c;
    c.attach(ex.get());
    g_error = 0;
    brackets = 0;
    LineRange range{0, int(text.size())};
    c.getnum(text, range, 0);
    c.out.emit16(END_MARKER);
    if (g_error)
        return nullptr;
    return ex;
}

void evaluate(benchmark::State &state, const char *text)
{
    auto ex = compileExpression(QString::fromUtf8(text));
    if (!ex) {
        state.SkipWithError("does not compile");
        return;
    }
    buffers[0] = 3;
    buffers[2] = 10;
    buffers[3] = 2;
    for (auto _ : state) {
        PC_P ic = 0;
        benchmark::DoNotOptimize(ex->getnum(ic));
        benchmark::ClobberMemory();
    }
}

void BM_FiveOperands(benchmark::State &state) { evaluate(state, "b1*2+b3/b4-7"); }
void BM_Literal(benchmark::State &state) { evaluate(state, "7"); }
void BM_Brackets(benchmark::State &state) { evaluate(state, "(b1+2)*(b3-b4)"); }
void BM_IntegerOperators(benchmark::State &state) { evaluate(state, "b1%2+b3&6|b4<<3"); }
void BM_Function(benchmark::State &state) { evaluate(state, "SIN(b1)*2+ABS(b4)"); }
void BM_ArrayElement(benchmark::State &state)
{
    auto ex = compileExpression(QStringLiteral("a1[b4]+a1[0]"));
    abuffers[0].ADRESS = new double[10]();
    abuffers[0].SIZE = 10;
    buffers[3] = 2;
    for (auto _ : state) {
        PC_P ic = 0;
        benchmark::DoNotOptimize(ex->getnum(ic));
    }
    engine_reset();
}

BENCHMARK(BM_FiveOperands);
BENCHMARK(BM_Literal);
BENCHMARK(BM_Brackets);
BENCHMARK(BM_IntegerOperators);
BENCHMARK(BM_Function);
BENCHMARK(BM_ArrayElement);

} // namespace

BENCHMARK_MAIN();
