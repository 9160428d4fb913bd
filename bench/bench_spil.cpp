// The SPIL compiler and machine:
// (1) compiling a generated 5,000-line .spl source of assignments and IF blocks (target well under 100 ms);
// (2) machine passes per second of a 20-instruction real-time part through the slot's channel handler
//     (target above 10 million per second: the recorder runs one pass per input word of every SPIL
//     channel);
// (3) the upload of a 320-byte program (10 records) to the simulated recorder on a pseudo-terminal: it takes
//     the 100 ms per record and the second at the end, and no more (the overhead counter, in ms).
#include "RecorderSimulator.h"
#include "platform/HeadlessPlatform.h"
#include "platform/ports/ports.h"
#include "recorder/spil/spil_compiler.h"
#include "recorder/spil/spil_container.h"
#include "recorder/spil/spil_listing.h"
#include "recorder/spil/spil_machine.h"
#include "recorder/spil/spil_ops.h"
#include "recorder/topt_zd.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace {

QString generated_source()
{
    QString s = QStringLiteral("SETLEN ABUFF1 8\nRTZD FILE \"none.def\" URSL 40 2\nBUFF2 = 0\nPASS1\n");
    for (int i = 0; s.count(u'\n') < 5000; ++i) {
        const int v = 2 + i % 30;
        s += QStringLiteral("BUFF%1 = BUFF1 + %2 * BUFF%3\n").arg(v).arg(i % 300).arg(2 + (i + 7) % 30);
        s += QStringLiteral("LBUFF%1 += BUFF%2 - 1000\n").arg(1 + i % 8).arg(v);
        if (i % 4 == 0)
            s += QStringLiteral("IF BUFF%1 > %2\nOR\nBUFF3 = 7\nTHEN BUFF4 = BUFF%1\nELSE BUFF4 = 0\nENDIF\n").arg(v).arg(i % 100);
    }
    s += QStringLiteral("ENDPASS\nEND\n");
    return s;
}

void BM_CompileSpil5000(benchmark::State &state)
{
    platform::HeadlessPlatform headless;
    platform::install(&headless);
    QTemporaryDir tmp;
    const QString source = generated_source();
    for (auto _ : state) {
        headless.printed.clear();
        spil::SPL_COMPILER c;
        c.fileurl = tmp.filePath(QStringLiteral("gen.spl"));
        c.compile(source);
        benchmark::DoNotOptimize(c.code());
    }
    platform::install(nullptr);
}
BENCHMARK(BM_CompileSpil5000)->Unit(benchmark::kMillisecond);

void BM_MachinePass(benchmark::State &state)
{
    using namespace spil;
    // 20 operations: BUFF2 = BUFF1 * 3 + 5; LBUFF1 += BUFF2; IF BUFF2 > 100 ... ; RESULT = BUFF2.
    const uint8_t rt[] = {MOVWP1, 2,       MOVWRE1,  0, MOVWQRI2, 3,    MULW12, MOVWQRI2, 5,       ADDW12,
                          MOVWP1R, MOVLP1, 8,        MOVWRE1,   2,    EXTWL1, ADDLP,    MOVWP1,  2,
                          MOVWQRI1, 100,   CMPWR1,   BRLT,      SCPF, TBNE,   3,        RESULT,  MOVWRE1,
                          2,       MOVWP1R, RTS_END};
    uint8_t program[64] = {0, 32, 0, 0, RTS_END};
    std::memcpy(program + 5, rt, sizeof rt);
    const int len = 5 + int(sizeof rt);
    std::memset(spilbuff, 0, sizeof spilbuff);
    spilbuff[0] = 'U';
    spilbuff[1] = 'S';
    spilbuff[2] = uint8_t(len);
    std::memcpy(spilbuff + 10, program, size_t(len));
    static int16_t pool[64];
    CHANPAR &cp = olpars[0];
    cp.CHN_BUFF = pool;
    reset_machine();
    ini_urts(int(sizeof pool), cp, 0, 0);
    int64_t n = 0;
    for (auto _ : state) {
        smp_uspil1(uint16_t(n), cp);
        ++n;
    }
    state.counters["passes_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
    cp.CHN_BUFF = nullptr;
}
BENCHMARK(BM_MachinePass);

void BM_Upload320Bytes(benchmark::State &state)
{
    platform::HeadlessPlatform headless;
    platform::install(&headless);
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("p.bin"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray(320, '\x11'));
    f.close();
    RecorderSimulator sim(RecorderSimulator::Link::Pty);
    double overhead = 0;
    for (auto _ : state) {
        sport1 = sim.portName();
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(spil::SendSpil(path, 1));
        overhead = double(t.elapsed()) - 10 * 100 - 1000;
    }
    state.counters["overhead_ms"] = overhead;
    reset_ports();
    platform::install(nullptr);
}
BENCHMARK(BM_Upload320Bytes)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
