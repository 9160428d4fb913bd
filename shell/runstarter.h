// The run starter: turns a document's text, a start-menu script or an autostart file into a compilation
// or a run, chooses the language from the document's name and follows CHAIN requests.
#pragma once

#include "shell/scripttext.h"
#include "engine/program.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>

class TCL_EXECUTE;

// `file_type`: the type of the document that ran or compiled last; the syntax colouring follows it.
extern uint8_t file_type;

// What the starter needs of the document that runs.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    int16_t force_filetype = 0; // a file type that overrides the name at the next run; 0 none
    QString filename;           // the running script's name, read by the interpreter through its doc

    virtual QString displayName() const = 0; // "untitled.tcl" without a file
    virtual QUrl fileUrl() const = 0;
    // The folder the document's file lies in, the script's home folder: by default the folder of its file
    // URL; empty without a file.
    virtual QString homeFolder() const { return scripttext::homePathOfUrl(fileUrl()); }
    virtual void setFileUrl(const QUrl &url) = 0;
    // `HighLiteLine:`: selects 1-based line n of the document's text and scrolls it into view.
    virtual void HighLiteLine(int32_t n) = 0;
    // The object the interpreter keeps as its `doc`.
    virtual QObject *documentObject() = 0;
    // The include files that the compilation of the document's own text found: its line indicator
    // counts the caret's expanded line by them.
    virtual void takeIncludes(const IncludeFiles &) {}
    // `read_syntax` for the current `file_type`, and the whole-document colouring pass.
    virtual void readSyntax() {}
    virtual void Colorize() {}
};

// The windows around a run or a compilation, whatever started it (a document's Run or Compile, the start
// menu, the autostart check): a document's run hides the document windows while its script runs, and
// every run ends through runEnded, so that what it left is in sight afterwards.
class RunWindows {
public:
    virtual ~RunWindows() = default;
    // A run or compilation begins: what it prints and the windows it opens from here on are its own.
    virtual void runBegins() {}
    // Orders out the first window of every open document and remembers them.
    virtual void hideDocuments() = 0;
    // The run ended: the hidden windows come back, the running document's (when there is one) in front;
    // the windows the run left stay above them; a run that printed brings the print window forward.
    virtual void runEnded(ScriptHost *running) = 0;
    // The run or compilation of the document ended with an error whose line its text now shows selected:
    // the document's window comes in front with the keyboard, what the run printed right behind it, so
    // that the line is in sight. afterRun: the script ran (a runtime error, the stop chord), else the
    // compilation failed and nothing ran.
    virtual void errorLineShown(ScriptHost &, bool afterRun) { (void)afterRun; }
    // The questionnaire about to begin is a participant's at a station (the program folder's
    // autostart.qdf): its end is followed by the participant's taps and keys.
    virtual void stationRunBegins() {}
    virtual void setArrowCursor() {}
    // The script or questionnaire is about to run (a compilation ends before this): from here on the
    // keyboard is the participant's until the run ends, and what is typed as it ends is not the user's.
    virtual void executionBegins() {}
};

// The compiler and interpreter calls, a seam so that the starter's logic is testable on its own.
class ScriptEngine {
public:
    virtual ~ScriptEngine() = default;
    // `TCL_COMPILER::compile:exe:` on a compiler made for this one compilation.
    virtual int32_t compile(const QString &source, TCL_EXECUTE *exe);
    // `TCL_EXECUTE::tcl_execute:` from the start of the program buffer.
    virtual int32_t execute(TCL_EXECUTE *exe);
};

class RunStarter {
public:
    RunStarter(ScriptEngine &engine, RunWindows &windows) : engine(engine), windows(windows) {}

    // A script is compiling or running. Menus, timers and delayed calls are served during a run, so
    // every way to start another one asks this first: two runs would share the engine's tables.
    static bool scriptRunning();
    // True (after a beep) when a script runs, so the caller must not start another.
    static bool refuseWhileRunning();

    // `CheckSyntaxType`: sets `file_type` from the document's name; reloads the word tables when a
    // compiled type changes.
    void CheckSyntaxType(ScriptHost &doc);
    // `RunProgram:` and `CompileProgram:` of the editor document.
    void RunProgram(ScriptHost &doc, const QString &source);
    void CompileProgram(ScriptHost &doc, const QString &source);
    // Runs the questionnaire file at path (its text given) under the document, with the file's folder
    // as its home, without binding the document to the file: the autostart questionnaire of a station.
    void RunQuestionnaireFile(ScriptHost &doc, const QString &source, const QString &path);
    // `Start:`: runs the script at a path relative to the program folder without a document.
    void Start(const QString &relativePath);
    // `xRunProgram:file:`: compiles and runs without a document, with the chain loop; -1 in every case.
    int32_t xRunProgram(const QString &path, const QString &source);

    // The home folder of a document: the folder of its file, or the program folder without a file.
    static QString homePathOf(const ScriptHost &doc);

private:
    // While the last questionnaire is still ending: start goes on once it has ended (or, when another
    // start already waits, is refused with a beep) and the result is true. False when nothing ends.
    bool afterQuestionnaireEnd(ScriptHost &doc, std::function<void(ScriptHost &)> start);
    void runTcl(ScriptHost &doc, QString source);
    // Compiles the questionnaire (home folder home) and runs the file under the document, once the last
    // questionnaire has ended.
    void runQuestionnaire(ScriptHost &doc, const QString &source, const QUrl &file, const QString &home,
                          bool station = false);
    void compileSpil(ScriptHost &doc, const QString &source);
    // Selects the line of an error in the document's text and brings it in sight.
    void showErrorLine(ScriptHost &doc, int32_t line, bool afterRun);
    ScriptEngine &engine;
    RunWindows &windows;
};

// The engine as the application uses it.
ScriptEngine &defaultScriptEngine();

