// A headless questionnaire run of 1,000 pages: a 16-answer choice page shown and answered 1,000 times
// through the scripted pages (the page model the window draws), the raw record written at the end. The
// figure to keep under 1 s is the time of one whole run (compilation included).
#include "platform/HeadlessPlatform.h"
#include "questionnaire/ParseUTF8.h"
#include "questionnaire/headless_run.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int PAGES = 1000;

QString questionnaire()
{
    QString answers;
    for (int i = 0; i < 16; ++i)
        answers += QStringLiteral(" \"answer %1\"").arg(i + 1);
    return QStringLiteral("SETV1 %1\n:A\nASK1 \"@Q@Which one?\" 16").arg(PAGES) + answers +
           QStringLiteral("\nDSZV1 :A\nEND\n");
}

void BM_HeadlessRun1000Pages(benchmark::State &state)
{
    platform::HeadlessPlatform headless;
    platform::install(&headless);
    QTemporaryDir home;
    const QString source = questionnaire();
    QStringList lines;
    for (int i = 0; i < PAGES; ++i)
        lines << QString::number(i % 16 + 1);
    qputenv("TMPDIR", home.path().toUtf8());
    for (auto _ : state) {
        qdf::reset_questionnaire_state();
        if (qdf::ParseUTF8::ParsQDF(source, home.path()) != 0) {
            state.SkipWithError("the questionnaire does not compile");
            break;
        }
        qdf::ScriptedPages pages;
        qdf::ScriptedHost host(QDateTime(QDate(2024, 4, 3), QTime(9, 0)), home.path(), 1);
        qdf::QDFExecute runner(host, pages);
        const qdf::HeadlessResult r = qdf::run_with_answers(runner, pages, host, home.filePath(QStringLiteral("q.qdf")), lines);
        if (r.status != 0 || pages.transcript.size() < PAGES) {
            state.SkipWithError(qPrintable(QStringLiteral("the run failed: ") + r.error));
            break;
        }
    }
    platform::install(nullptr);
    state.counters["pages"] = PAGES;
}
BENCHMARK(BM_HeadlessRun1000Pages)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
