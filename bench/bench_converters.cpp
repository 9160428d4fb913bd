// The recording converters on 100 MB of data: reorganising a raw card image, exporting a recording to
// EDF and importing a Neuroscan CNT file, each in MB/s beside `cp` of the same bytes in the same run
// (the page cache holds both). Target: at least half of cp's throughput. The counters give MB/s of
// ours and of cp, and ours / cp. The EDF export and the CNT import flush their new file to the disk
// before they put it in place, which cp does not: the counters also give cp followed by `sync` of the
// copy (cp_sync_MBps) and ours against that. Like cp's copy, each of our outputs goes to a name that
// does not exist yet: the previous iteration's output is removed before the clock starts. Last, the
// questionnaire results' export and conversion (see BM_QuestionnaireResults).
#include "engine/TCL_structs.h"
#include "platform/HeadlessPlatform.h"
#include "questionnaire/ParseUTF8.h"
#include "questionnaire/headless_run.h"
#include "questionnaire/results/result_export.h"
#include "recorder/files/converters.h"
#include "recorder/files/reorg.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtEndian>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include <unistd.h>

namespace {

constexpr int64_t DATA_BYTES = 100LL << 20;
// A folder of this run's own, so that two runs at once do not remove each other's files.
const QString DIR = QStringLiteral("/tmp/kolv_bench_%1").arg(::getpid());
const QString RAW = DIR + "/kolv_bench_card.raw";
const QString ZDD = DIR + "/kolv_bench_card.zdd";
const QString EDF = DIR + "/kolv_bench_card.edf";
const QString CNT = DIR + "/kolv_bench.cnt";
const QString CNT_ZDD = DIR + "/kolv_bench_cnt.zdd";

QByteArray random_bytes(int64_t n)
{
    QByteArray b(n, Qt::Uninitialized);
    std::mt19937_64 rng(42);
    for (int64_t i = 0; i + 8 <= n; i += 8) {
        const uint64_t v = rng();
        std::memcpy(b.data() + i, &v, 8);
    }
    return b;
}

void put16(QByteArray &b, int at, uint16_t v) { qToBigEndian<uint16_t>(v, b.data() + at); }
void put32(QByteArray &b, int at, uint32_t v) { qToBigEndian<uint32_t>(v, b.data() + at); }

// A family-56 image: eight word channels every frame, two difference channels and two byte channels
// every second frame.
void make_raw()
{
    const int n = 12;
    const int hdlen = 36 + 40 * n + 2;
    QByteArray h(hdlen, 0);
    put16(h, 0, 0x4AFC);
    put16(h, 2, uint16_t(hdlen));
    put16(h, 4, 36);
    h[6] = 1;
    h[7] = char(n);
    put32(h, 8, uint32_t(hdlen + DATA_BYTES));
    put32(h, 12, 0x10203000);
    put32(h, 16, 0x01021400);
    put16(h, 20, 768);
    put16(h, 22, 40);
    put16(h, 24, 200);
    put16(h, 26, 0x0506);
    for (int c = 0; c < n; ++c) {
        const int at = 36 + 40 * c;
        std::memcpy(h.data() + at, QByteArray("CH") .append(QByteArray::number(c)).leftJustified(6, ' ').constData(), 6);
        h[at + 10] = 5;
        h[at + 11] = char(c < 8 ? 1 : c < 10 ? 2 : 0);
        h[at + 12] = 1;
        h[at + 14] = char(c < 8 ? 1 : 2);
        put16(h, at + 16, 1);
        put16(h, at + 18, 0x8000);
        put16(h, at + 20, 10);
    }
    h[hdlen - 2] = 'x';
    h[hdlen - 1] = 'x';
    QFile f(RAW);
    f.open(QIODevice::WriteOnly);
    f.write(h);
    f.write(random_bytes(DATA_BYTES));
}

// A CNT file of 32 channels at 1000 Hz, multiplexed sample by sample.
void make_cnt()
{
    const int n = 32;
    const int64_t samples = DATA_BYTES / (2 * n);
    QByteArray h(900 + 75 * n, 0);
    qToLittleEndian<uint16_t>(n, h.data() + 370);
    qToLittleEndian<uint16_t>(1000, h.data() + 376);
    qToLittleEndian<int32_t>(int32_t(samples), h.data() + 864);
    qToLittleEndian<int32_t>(int32_t(h.size() + samples * 2 * n), h.data() + 886);
    for (int c = 0; c < n; ++c) {
        char *e = h.data() + 900 + 75 * c;
        std::memcpy(e, "E", 1);
        e[1] = char('A' + c % 26);
        qToLittleEndian<float>(204.8f, e + 59);
        qToLittleEndian<float>(1.0f, e + 71);
    }
    QFile f(CNT);
    f.open(QIODevice::WriteOnly);
    f.write(h);
    f.write(random_bytes(samples * 2 * n));
}

double seconds_of(const std::function<void()> &job)
{
    const auto t0 = std::chrono::steady_clock::now();
    job();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// cp of the file, and with durable also the copy's flush to the disk.
double cp_seconds(const QString &from, bool durable = false)
{
    const std::string copy = (DIR + "/cp.bin").toStdString();
    std::string cmd = "cp " + from.toStdString() + " " + copy;
    if (durable)
        cmd += " && sync " + copy;
    const double s = seconds_of([&] {
        if (std::system(cmd.c_str()) != 0)
            std::abort();
    });
    QFile::remove(DIR + "/cp.bin");
    return s;
}

void report(benchmark::State &state, double mb, double ours, double cp, double cp_sync)
{
    state.counters["ours_MBps"] = mb / ours;
    state.counters["cp_MBps"] = mb / cp;
    state.counters["ours_over_cp"] = cp / ours;
    state.counters["cp_sync_MBps"] = mb / cp_sync;
    state.counters["ours_over_cp_sync"] = cp_sync / ours;
}

void BM_ReorgRawImage(benchmark::State &state)
{
    make_raw();
    double ours = 0, cp = 0, cp_sync = 0;
    for (auto _ : state) {
        cp_sync = cp_seconds(RAW, true);
        cp = cp_seconds(RAW);
        QFile::remove(ZDD);
        ours = seconds_of([] {
            if (reorg(RAW) != 0)
                std::abort();
        });
        state.SetIterationTime(ours);
    }
    report(state, double(DATA_BYTES) / (1 << 20), ours, cp, cp_sync);
}

void BM_ExportEdf(benchmark::State &state)
{
    make_raw();
    if (reorg(RAW) != 0)
        std::abort();
    const double mb = double(QFile(ZDD).size()) / (1 << 20);
    double ours = 0, cp = 0, cp_sync = 0;
    for (auto _ : state) {
        cp_sync = cp_seconds(ZDD, true);
        cp = cp_seconds(ZDD);
        QFile::remove(EDF);
        ours = seconds_of([] {
            if (ZDUtils::Zdd2Edf(ZDD, EDF, 0) != 0)
                std::abort();
        });
        state.SetIterationTime(ours);
    }
    report(state, mb, ours, cp, cp_sync);
}

void BM_ImportCnt(benchmark::State &state)
{
    make_cnt();
    const double mb = double(QFile(CNT).size()) / (1 << 20);
    double ours = 0, cp = 0, cp_sync = 0;
    for (auto _ : state) {
        cp_sync = cp_seconds(CNT, true);
        cp = cp_seconds(CNT);
        QFile::remove(CNT_ZDD);
        ours = seconds_of([] {
            if (ZDUtils::CNT2ZDD(CNT, CNT_ZDD, 0) != 0)
                std::abort();
        });
        state.SetIterationTime(ours);
    }
    report(state, mb, ours, cp, cp_sync);
}

void cleanup()
{
    QDir(DIR).removeRecursively();
}

// The questionnaire results: a raw answer record of 10,000 runs of 20 questions exported to the readable
// result and converted to the table, its spreadsheet and SPSS labels (target: under 1 s in the Release
// build). Beside it, as the peer figure, pspp reading the resulting table with GET DATA /TYPE=TXT
// (pspp_ms; 0 when pspp is not installed).
constexpr int RESULT_RUNS = 10000;
constexpr int RESULT_QUESTIONS = 20;

void BM_QuestionnaireResults(benchmark::State &state)
{
    platform::HeadlessPlatform headless;
    platform::install(&headless);
    const QString home = DIR + "/results";
    QDir().mkpath(home);
    QString source;
    for (int q = 0; q < RESULT_QUESTIONS; ++q)
        source += QStringLiteral("ASK1 \"@q%1@Question %1?\" 3 \"low\" \"mid\" \"high\"\n").arg(q);
    source += QStringLiteral("END\n");
    QFile qdfFile(home + "/q.qdf");
    qdfFile.open(QIODevice::WriteOnly);
    qdfFile.write(source.toUtf8());
    qdfFile.close();
    qdf::reset_questionnaire_state();
    if (qdf::ParseUTF8::ParsQDF(source, home) != 0) {
        state.SkipWithError("the questionnaire does not compile");
        return;
    }
    // The compiler numbers the texts: find each question's and answer's.
    auto num = [](const QString &t) {
        return QByteArray::number(qdf::usertext_array.indexOf(t), 16).rightJustified(2, '0');
    };
    QByteArray raw;
    std::mt19937 random(7);
    for (int r = 0; r < RESULT_RUNS; ++r) {
        raw += "01\t09\t05\t07\t03\t04\t18\t";
        for (int q = 0; q < RESULT_QUESTIONS; ++q) {
            const int a = int(random() % 3);
            raw += "f6\t" + num(QStringLiteral("@q%1@Question %1?").arg(q)) + "\t000" + QByteArray::number(a + 1) + "\t" +
                   num(QStringList{"low", "mid", "high"}.at(a)) + "\t";
        }
        raw += "ff\t\n";
    }
    QFile rawFile(home + "/raw.txt");
    rawFile.open(QIODevice::WriteOnly);
    rawFile.write(raw);
    rawFile.close();
    qputenv("TMPDIR", home.toUtf8());

    double pspp = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            qdf::ScriptedPages pages;
            qdf::ScriptedHost host(QDateTime(QDate(2024, 4, 3), QTime(9, 0)), home, 1);
            qdf::QDFExecute runner(host, pages);
            runner.orgfile = QStringLiteral("q.qdf");
            runner.user_id_str = QStringLiteral("bench");
            qdf::resultfiles::SortedExport(runner, home + "/raw.txt", home);
        }
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());

        QString syntax = QStringLiteral("GET DATA /TYPE=TXT /FILE='%1/output_bench.txt' /ARRANGEMENT=DELIMITED "
                                        "/DELIMITERS='\\t' /FIRSTCASE=2 /VARIABLES=START A8 TIME A8 DATE A8")
                             .arg(home);
        for (int q = 0; q < RESULT_QUESTIONS; ++q)
            syntax += QStringLiteral(" q%1 A4").arg(q);
        syntax += QStringLiteral(" ENDCODE A8.\nDESCRIPTIVES START.\n");
        QFile sps(home + "/read.sps");
        sps.open(QIODevice::WriteOnly);
        sps.write(syntax.toUtf8());
        sps.close();
        const auto p0 = std::chrono::steady_clock::now();
        if (std::system(("pspp " + home + "/read.sps >/dev/null 2>&1").toUtf8().constData()) == 0)
            pspp = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - p0).count();
    }
    state.counters["pspp_ms"] = pspp;
    platform::install(nullptr);
}

BENCHMARK(BM_QuestionnaireResults)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReorgRawImage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportEdf)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCnt)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QDir().mkpath(DIR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cleanup();
    return 0;
}
