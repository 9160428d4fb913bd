#include "shell/runstarter.h"

#include "platform/Platform.h"
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"
#include "shell/programfolder.h"
#include "shell/shellservices.h"
#include "engine/textcodec.h"
#include "engine/timebase.h"

#include <QFileInfo>
#include <QPointer>

#include <memory>

uint8_t file_type = 0;

namespace {

bool running = false;

// Marks a compilation or run for its whole length: a compile error alert runs a modal loop too, in
// which a delayed Run could otherwise fire.
class RunningGuard {
public:
    RunningGuard() { running = true; }
    ~RunningGuard() { running = false; }
    RunningGuard(const RunningGuard &) = delete;
    RunningGuard &operator=(const RunningGuard &) = delete;
};

void reportQuestionnairesMissing()
{
    platform::current().alert(QStringLiteral("Questionnaire"), QStringLiteral("Questionnaires are not available yet."));
}

enum class Parsed { Ok, Unavailable, Error };

// Parses a questionnaire document for Run and Compile alike: Unavailable after the "not available"
// report; Error with the line the parser reached in `error_line`. A station's questionnaire (shownFile)
// is compiled with no window of it on the screen: its error names the file as well as the line.
Parsed parseQuestionnaire(QuestionnaireServices &q, const QString &source, const QString &home,
                          const QString &shownFile = QString())
{
    if (!q.available()) {
        reportQuestionnairesMissing();
        return Parsed::Unavailable;
    }
    if (q.ParsQDF(source, home, shownFile) != 0) {
        error_line = tlines;
        return Parsed::Error;
    }
    return Parsed::Ok;
}

// The click or key that started the run (a menu item, Return, the Run shortcut), and whatever was typed
// into the editor before, is no response of the script's: the input waiting so far is dropped.
void dropInputBeforeRun()
{
    platform::current().flushEvents();
}

// The folder of a chained script, absolute: a relative CHAIN name (read from the working folder) must
// not leave a relative home path behind, or the next link's files would move with the working folder.
QString chainedFolder(const QString &chainedScript)
{
    return QFileInfo(QFileInfo(chainedScript).absoluteFilePath()).path();
}

} // namespace

int32_t ScriptEngine::compile(const QString &source, TCL_EXECUTE *exe)
{
    TCL_COMPILER compiler;
    return compiler.compile(source, exe);
}

int32_t ScriptEngine::execute(TCL_EXECUTE *exe)
{
    return exe->tcl_execute(0);
}

ScriptEngine &defaultScriptEngine()
{
    static ScriptEngine engine;
    return engine;
}

bool RunStarter::scriptRunning()
{
    return running;
}

bool RunStarter::refuseWhileRunning()
{
    if (!running)
        return false;
    platform::current().playSound(QStringLiteral("Beep"));
    return true;
}

QString RunStarter::homePathOf(const ScriptHost &doc)
{
    const QString home = doc.homeFolder();
    return home.isEmpty() ? programfolder::path() : home;
}

void RunStarter::CheckSyntaxType(ScriptHost &doc)
{
    const QString name = doc.displayName();
    const uint8_t type = scripttext::fileTypeOfName(name);
    if (scripttext::namesCompiledType(name)) {
        if (file_type == type)
            return;
        file_type = type;
        doc.readSyntax();
        return;
    }
    file_type = type;
}

bool RunStarter::afterQuestionnaireEnd(ScriptHost &doc, std::function<void(ScriptHost &)> start)
{
    QuestionnaireServices &q = shellservices::questionnaire();
    if (!q.ending())
        return false;
    ScriptHost *host = &doc;
    QPointer<QObject> alive = doc.documentObject();
    const bool waits = q.whenEnded([host, alive, start = std::move(start)] {
        // A document closed meanwhile starts nothing; nor does the end inside another run.
        if (!alive || refuseWhileRunning())
            return;
        start(*host);
    });
    if (!waits)
        platform::current().playSound(QStringLiteral("Beep"));
    return true;
}

void RunStarter::RunProgram(ScriptHost &doc, const QString &source)
{
    if (refuseWhileRunning())
        return;
    // The last questionnaire, its window closed a moment ago, may still be ending inside its own message
    // loop: a run or an alert started in that loop would hold its answers back until it ended, and a
    // questionnaire compiled now would replace what they are made from. Whatever the document, the run
    // waits for that end (one waits at most; a further one is refused with a beep).
    if (afterQuestionnaireEnd(doc, [this, source](ScriptHost &host) { RunProgram(host, source); }))
        return;
    if (doc.force_filetype != 0)
        file_type = uint8_t(doc.force_filetype);
    else
        CheckSyntaxType(doc);

    switch (file_type) {
    case scripttext::FT_TEXT:
        return;
    case scripttext::FT_QDF:
        runQuestionnaire(doc, source, doc.fileUrl(), homePathOf(doc));
        return;
    case scripttext::FT_SPIL:
        compileSpil(doc, source);
        return;
    default:
        runTcl(doc, source);
    }
}

void RunStarter::RunQuestionnaireFile(ScriptHost &doc, const QString &source, const QString &path)
{
    if (refuseWhileRunning())
        return;
    file_type = scripttext::FT_QDF;
    const QUrl url = QUrl::fromLocalFile(path);
    runQuestionnaire(doc, source, url, scripttext::homePathOfUrl(url), true);
}

void RunStarter::runQuestionnaire(ScriptHost &doc, const QString &source, const QUrl &file, const QString &home,
                                  bool station)
{
    QuestionnaireServices &q = shellservices::questionnaire();
    // The station's questionnaire (which starts here directly) waits for the last one's end as any run.
    if (afterQuestionnaireEnd(doc, [this, source, file, home, station](ScriptHost &host) {
            runQuestionnaire(host, source, file, home, station);
        }))
        return;
    RunningGuard guard;
    windows.runBegins();
    if (station)
        windows.stationRunBegins();
    const Parsed parsed = parseQuestionnaire(q, source, home, station ? file.toLocalFile() : QString());
    if (parsed != Parsed::Ok) {
        windows.runEnded(&doc);
        if (parsed == Parsed::Error)
            showErrorLine(doc, error_line, false);
        return;
    }
    windows.hideDocuments();
    windows.setArrowCursor();
    windows.executionBegins();
    // The questionnaire goes on after this returns: its end (or the user closing its window) brings
    // the document windows back, as the end of a script does. A document that closed meanwhile has
    // no window to come to the front.
    RunWindows *shown = &windows;
    ScriptHost *host = &doc;
    QPointer<QObject> alive = doc.documentObject();
    q.runqdf(file.toString(), [shown, host, alive] { shown->runEnded(alive ? host : nullptr); });
}

void RunStarter::runTcl(ScriptHost &doc, QString source)
{
    RunningGuard guard;
    bool chained = false;
    for (;;) {
        auto exe = std::make_unique<TCL_EXECUTE>();
        exe->doc = doc.documentObject();
        exe->chained = chained;
        if (!chained || (chain_flag & 2)) {
            exe->fileurl = doc.fileUrl();
            exe->homepath = homePathOf(doc);
        } else {
            exe->fileurl = QUrl::fromLocalFile(chain_path);
            exe->homepath = chain_path;
        }
        const int32_t compiled = engine.compile(source, exe.get());
        // A chained script's text is not the document's: its include files count no line of it.
        if (!chained)
            doc.takeIncludes(exe->program.includes);
        if (compiled != 0) {
            showErrorLine(doc, error_line, false);
            return;
        }
        chain_path.clear();
        chain_flag = 0;

        windows.runBegins();
        windows.hideDocuments();
        windows.setArrowCursor();
        windows.executionBegins();
        dropInputBeforeRun();
        const int32_t res = engine.execute(exe.get());
        exe.reset();
        windows.runEnded(&doc);

        if (res != 0) {
            showErrorLine(doc, res, true);
            return;
        }
        if (chain_path.isEmpty())
            return;
        doc.filename = scripttext::scriptNameOfPath(chain_path);
        auto text = textcodec::readScriptFile(chain_path, textcodec::Chain::Utf8Only);
        if (!text) {
            platform::current().alert(QStringLiteral("chain path not loaded"), chain_path, {QStringLiteral("OK")});
            return;
        }
        source = textcodec::normaliseLineEnds(*text);
        chain_path = chainedFolder(chain_path);
        chained = true;
    }
}

void RunStarter::CompileProgram(ScriptHost &doc, const QString &source)
{
    if (refuseWhileRunning())
        return;
    // As a run: a compilation (and its error alert) would hold back the answers of a questionnaire still
    // ending, and a questionnaire's would replace the tables they are made from.
    if (afterQuestionnaireEnd(doc, [this, source](ScriptHost &host) { CompileProgram(host, source); }))
        return;
    CheckSyntaxType(doc);
    switch (file_type) {
    case scripttext::FT_TEXT:
        return;
    case scripttext::FT_QDF: {
        RunningGuard guard;
        windows.runBegins();
        const Parsed parsed = parseQuestionnaire(shellservices::questionnaire(), source, homePathOf(doc));
        windows.runEnded(&doc);
        if (parsed == Parsed::Error)
            showErrorLine(doc, error_line, false);
        return;
    }
    case scripttext::FT_SPIL:
        compileSpil(doc, source);
        return;
    default:
        break;
    }

    RunningGuard guard;
    windows.runBegins();
    auto exe = std::make_unique<TCL_EXECUTE>();
    exe->doc = doc.documentObject();
    exe->fileurl = doc.fileUrl();
    exe->homepath = homePathOf(doc);
    // The reported time is the compiler's own: an error alert that the user leaves open is not counted.
    const double t0 = GetMs();
    const double alerts0 = platform::alertTimeUs();
    const int32_t r = engine.compile(source, exe.get());
    const double compileMs = GetMs() - t0 - (platform::alertTimeUs() - alerts0) / 1000.0;
    doc.takeIncludes(exe->program.includes);
    if (r != 0)
        doc.HighLiteLine(error_line);
    // The report comes whether or not the compilation succeeded.
    exe->Print(QStringLiteral("compiled file: %1\n").arg(doc.displayName()));
    exe->Print(QString::asprintf("%4.1f kb code generated in %5.0f ms\n", prglen / 1000.0, compileMs));
    const double t1 = GetMs();
    doc.Colorize();
    exe->Print(QString::asprintf("colorizer time %6.0f ms\n", GetMs() - t1));
    windows.runEnded(&doc);
    if (r != 0)
        windows.errorLineShown(doc, false);
}

void RunStarter::showErrorLine(ScriptHost &doc, int32_t line, bool afterRun)
{
    doc.HighLiteLine(line);
    windows.errorLineShown(doc, afterRun);
}

// Run and Compile of a SPIL program alike: the compiler reports into the print window.
void RunStarter::compileSpil(ScriptHost &doc, const QString &source)
{
    RunningGuard guard;
    windows.runBegins();
    shellservices::recorder().compileSpil(doc.fileUrl(), source);
    windows.runEnded(&doc);
}

void RunStarter::Start(const QString &relativePath)
{
    if (refuseWhileRunning())
        return;
    const QString path = programfolder::file(relativePath);
    auto text = textcodec::readTextFile(path, textcodec::Chain::Document);
    if (!text)
        return;
    xRunProgram(path, textcodec::normaliseLineEnds(*text));
}

int32_t RunStarter::xRunProgram(const QString &path, const QString &firstSource)
{
    if (refuseWhileRunning())
        return -1;
    RunningGuard guard;
    QString source = firstSource;
    bool chained = false;
    for (;;) {
        auto exe = std::make_unique<TCL_EXECUTE>();
        exe->doc = nullptr;
        exe->chained = chained;
        if (!chained) {
            const QString home = scripttext::homePathOfUrl(QUrl::fromLocalFile(path));
            exe->fileurl = QUrl::fromLocalFile(home);
            exe->homepath = home;
        } else {
            exe->fileurl = QUrl::fromLocalFile(chain_path);
            exe->homepath = chain_path;
        }
        if (engine.compile(source, exe.get()) != 0)
            return -1;
        chain_path.clear();
        chain_flag = 0;
        windows.runBegins();
        windows.setArrowCursor();
        windows.executionBegins();
        dropInputBeforeRun();
        engine.execute(exe.get());
        exe.reset();
        // No document was hidden, but what the run left (its output, its pictures) comes forward as
        // after a document's run.
        windows.runEnded(nullptr);
        if (chain_path.isEmpty())
            return -1;
        auto text = textcodec::readScriptFile(chain_path, textcodec::Chain::Utf8Only);
        if (!text)
            return -1;
        source = textcodec::normaliseLineEnds(*text);
        chain_path = chainedFolder(chain_path);
        chained = true;
    }
}
