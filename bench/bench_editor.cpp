// The editor's Replace All on a long script: a 50,000-line document (every other line holding the search
// text once) opened in a window with syntax colouring on, and every occurrence replaced by a longer text
// through the find panel, as one undo step. The time includes the view's layout and the page's
// recolouring that the edit sets off. The sizes show how the time grows with the text (target: in step
// with it, and under 2 s for the 50,000 lines).
#include "platform/HeadlessPlatform.h"
#include "shell/DocumentController.h"
#include "shell/MyDocument.h"
#include "shell/findpanel.h"
#include "shell/programfolder.h"
#include "shell/runstarter.h"
#include "shell/shellconfig.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <clocale>

namespace {

// The editor's side alone: nothing is compiled or run.
class NoEngine : public ScriptEngine {
public:
    int32_t compile(const QString &, TCL_EXECUTE *) override { return 0; }
    int32_t execute(TCL_EXECUTE *) override { return 0; }
};

void BM_ReplaceAll(benchmark::State &state)
{
    const int lines = int(state.range(0));
    platform::HeadlessPlatform headless;
    platform::install(&headless);
    QTemporaryDir folder;
    programfolder::set(folder.path());
    NoEngine engine;
    DocumentController documents;
    RunStarter starter{engine, documents};
    documents.setStarter(&starter);
    docolorize = 1;

    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += (i % 2 == 0) ? QByteArray("PRINT \"the big file\", b") + QByteArray::number(i % 100 + 1) + "\n"
                             : QByteArray("b2 = b2 + 1 // counts the lines\n");
    const QString path = folder.filePath(QStringLiteral("long.tcl"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        state.SkipWithError("the script could not be written");
        return;
    }
    f.close();
    MyDocument *doc = documents.openDocument(path);
    if (!doc) {
        state.SkipWithError("the document did not open");
        return;
    }
    QPlainTextEdit *view = doc->textView();
    FindPanel *panel = FindPanel::sharedFindPanel(u'f', view);
    panel->searchstring->setText(QStringLiteral("big file"));
    panel->replacementstring->setText(QStringLiteral("large file"));
    QCoreApplication::processEvents();

    qsizetype replaced = 0;
    for (auto _ : state) {
        panel->ReplaceAll();
        // What the edit leaves for the event loop (the deferred recolouring check, the layout) counts too.
        QCoreApplication::processEvents();
        state.PauseTiming();
        replaced = view->toPlainText().count(QStringLiteral("large file"));
        view->undo();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // Every occurrence, each once.
    state.counters["hits"] = double((lines + 1) / 2);
    state.counters["replaced"] = double(replaced);
    doc->closeConfirmed();
    FindPanel::setFindPanel(nullptr);
    QCoreApplication::processEvents();
    docolorize = 0;
    platform::install(nullptr);
}
BENCHMARK(BM_ReplaceAll)->Arg(12500)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
