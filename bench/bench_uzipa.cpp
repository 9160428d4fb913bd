// UZIPA beside unzip: an archive of one-byte entries (a stimulus set of many small files), 2,000 and
// 20,000 of them, extracted by a script (UZIPN, UZIPA, UZIPC) into a folder of its own and by `unzip -q`
// into another, in the same run on the same disk, each into a folder that does not exist yet (the
// previous round's folders are removed before the clocks start). Target: UZIPA within 5 times unzip's
// time (the ours_over_unzip counter). UZIPA makes its files durable before it puts them in place, which
// unzip does not; unzip_sync_ms is unzip followed by `sync` of the disk, for comparison.
#include "bench/bench_support.h"
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"
#include "tests/support/InstalledHeadless.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

#include <unistd.h>

namespace {

// A folder of this run's own, beside the other benchmarks' files.
const QString DIR = QStringLiteral("/tmp/kolv_bench_uzipa_%1").arg(::getpid());

// The archive of n entries, made by python3's zipfile (an independent writer).
QString make_archive(int n)
{
    const QString path = DIR + QStringLiteral("/stimuli_%1.zip").arg(n);
    if (QFile::exists(path))
        return path;
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                            "    for i in range(int(sys.argv[2])):\n        z.writestr('set/s%05d.txt' % i, 'x')\n"),
             path, QString::number(n)});
    p.waitForFinished(120000);
    return p.exitCode() == 0 && QFile::exists(path) ? path : QString();
}

double seconds_of(const std::function<void()> &job)
{
    const auto t0 = std::chrono::steady_clock::now();
    job();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool run_program(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_UzipaBesideUnzip(benchmark::State &state)
{
    headless();
    const int n = int(state.range(0));
    QDir().mkpath(DIR);
    const QString zip = make_archive(n);
    if (zip.isEmpty()) {
        state.SkipWithError("python3 could not make the archive");
        return;
    }
    const QString ours = DIR + QStringLiteral("/ours"), theirs = DIR + QStringLiteral("/theirs");
    const QString script = QStringLiteral("UZIPN \"%1\"\nUZIPA \"%2\", 1\nUZIPC\nEND\n").arg(zip, ours);
    TCL_EXECUTE ex;
    double ours_s = 0, unzip_s = 0, unzip_sync_s = 0;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(ours).removeRecursively();
        QDir(theirs).removeRecursively();
        // A run leaves its program's texts behind: each round compiles the script again.
        TCL_COMPILER c;
        if (c.compile(script, &ex) != 0) {
            state.SkipWithError("the script does not compile");
            return;
        }
        ::sync();
        state.ResumeTiming();
        ours_s += seconds_of([&] { ex.tcl_execute(0); });
        state.PauseTiming();
        unzip_s += seconds_of([&] { run_program(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), theirs}); });
        QDir(theirs).removeRecursively();
        ::sync();
        unzip_sync_s += seconds_of([&] {
            run_program(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), theirs});
            ::sync();
        });
        ++rounds;
        state.ResumeTiming();
    }
    if (QDir(ours + QStringLiteral("/set")).count() != uint(n) + 2 || QDir(theirs + QStringLiteral("/set")).count() != uint(n) + 2)
        state.SkipWithError("an extraction did not give every entry");
    report(state, ours_s / rounds, unzip_s / rounds, "unzip");
    state.counters["unzip_sync_ms"] = unzip_sync_s / rounds * 1e3;
    state.counters["entries"] = n;
    QDir(DIR).removeRecursively();
}
BENCHMARK(BM_UzipaBesideUnzip)->Arg(2000)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
