// The open documents: creating and opening them, the print window, hiding and showing their windows
// around a run, and the end of the program when the last document closes.
#pragma once

#include "platform/command_line.h"
#include "shell/MyDocument.h"
#include "shell/runstarter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

class AppDelegate;


class DocumentController : public QObject, public RunWindows {
    Q_OBJECT
public:
    explicit DocumentController(QObject *parent = nullptr);
    ~DocumentController() override;

    // The delegate opens help documents through this controller.
    void setDelegate(AppDelegate *d);
    void setStarter(RunStarter *s) { starter = s; }

    // A new untitled document ("untitled.tcl"), shown. Every new document makes the next printed line
    // open a new print window.
    MyDocument *newDocument();
    // File > New: a new document, or at a station the unchanged untitled document it has already (which
    // starts the questionnaire again, as a new one would).
    MyDocument *newByUser();
    // Opens a file in a new document; nullptr (after an alert) when it cannot be read. A file that is
    // open already (by whatever name) is not opened again: its window comes forward and is the result.
    MyDocument *openDocument(const QString &path);
    // The open document of a file (its canonical path compared); none when the file is not open.
    MyDocument *documentOfFile(const QString &path) const;
    void openWithPanel();
    // A help document of the program folder: a new document showing its rich text, read-only, named
    // by the bare file name.
    MyDocument *openHelpDocument(const QString &name);
    // The first documents of the program: each file named on the command line opens as a document (the
    // form in which a file manager asks the workbench to open files); without any, a new untitled one.
    // A file whose name is not UTF-8 is reached as the system names it and known by its name as text.
    void openAtStart(const QList<command_line::Path> &arguments);

    // The print window hook: appends to the current print window, creating it first when there is none.
    void print(const QString &text, bool scrollToEnd);
    // A notice of the system's own (a write that waits for another program's lock) in the print window,
    // on a line of its own: a line the run printed without its end is not run on into it.
    void notice(const QString &text);
    bool printWindowUp() const { return printwindowup != 0; }
    MyDocument *printDocument() const { return curdoc; }

    QList<MyDocument *> documents() const;

    // Quit: asks about every document with unsaved changes first, each once, and closes nothing until
    // every answer is in; Cancel (or a save that fails) leaves every window and its text as it was. True
    // when the documents were closed; false at once while another Quit asks.
    bool quit();
    // File > Quit: at a station (a program folder with autostart.qdf) asks first
    // whether to end it, then quits as above.
    bool quitByUser();
    // Whether doc is the only open document (hidden ones count).
    bool isLastDocument(const MyDocument *doc) const;
    // At a station, closing the last document or quitting ends the station: true when the user says so
    // (Cancel is the default answer, so a participant's Return keeps it). True at once elsewhere.
    bool stationMayEnd() const;
    // The end of the program that a questionnaire's upload asks for: once the questionnaire's end has
    // returned, every document with unsaved changes is offered for saving as at Quit, and the program
    // ends with the code unless the user cancels.
    void endProgramAfterQuestionnaire(int code);

    // RunWindows
    void runBegins() override;
    void hideDocuments() override;
    void runEnded(ScriptHost *running) override;
    void errorLineShown(ScriptHost &doc, bool afterRun) override;
    void stationRunBegins() override;
    void setArrowCursor() override;
    void executionBegins() override;

    // Called by a document whose window closed.
    void documentClosed(MyDocument *doc);
    // While a script runs: whether w is one of the run's windows on the screen (its screens, pictures and
    // dialogs, its print window) and the last of them, so that closing it would leave nothing of the run
    // in sight.
    bool lastWindowOfRun(const QWidget *w) const;
    // While a script runs: whether w is one of its screens. The user never closes a running script's
    // screen, whatever else of the run is on the screen (a print window beside it): the run would go on
    // recording responses to a stimulus nobody sees. The stop chord ends a run.
    bool screenOfRun(const QWidget *w) const;
    // Builds a document window's menu bar.
    void buildMenus(MyDocument *doc);

protected:
    // Refuses, with a beep, the user's closing of a running script's screen or of the last window of a
    // running script (the window manager's close, File > Close of the print window): the run would go on
    // with nothing on the screen and only the stop chord to end it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MyDocument *create();
    // Places a new document window on the screen before it is first shown: the next step of a cascade
    // that starts again at the top left before a window would reach beyond the screen's bottom or right.
    void placeNew(MyDocument *doc);
    // Shows a new print window: in front of every other window, or, under a window of the running script
    // (a screen), right behind the run's windows and without taking the keyboard. A print window shown
    // again comes back in its frame.
    void showNewPrintWindow(MyDocument *doc, const QRect &frame = QRect());
    // The print window of an earlier run, hidden with the documents as this run began, is shown again
    // with the run's first printed text, as a new one would be.
    void showHiddenPrintWindow();
    // The windows of the running script or questionnaire (a screen, a picture, the handheld window, a
    // dialog): the visible top-level windows other than documents that were not on the screen when the
    // run began, in the order they were made. Empty outside a run.
    QList<QWidget *> runWindows(const QWidget *besides) const;
    // The print window goes right behind the run's windows, in front of everything else.
    void putBehindRunWindows(MyDocument *print) const;
    // Brings the print window to the front and gives it the keyboard, when there is one.
    void showPrintWindow();
    // What the run left (its windows, then its print window when it printed) comes in front of the
    // documents; the document with an error line last, with the keyboard.
    void bringForward(const QList<QPointer<QWidget>> &left, bool printed);
    // The open document that is the host; none when it has closed (or there is no host).
    MyDocument *documentOf(const ScriptHost *host) const;
    // The document of the last error line comes in front with the keyboard (once a print window that has
    // just opened is on the screen, unless printShown says it is).
    void bringErrorLineForward(bool printShown = false);

    AppDelegate *delegate = nullptr;
    RunStarter *starter = nullptr;
    QList<QPointer<MyDocument>> docs;
    QList<QPointer<MyDocument>> hidden;
    QList<QRect> hiddenFrames; // the inside of each hidden window (geometry()), to show it again in place
    bool findPanelHidden = false; // the find panel went with the documents
    QPointer<MyDocument> curdoc;
    uint8_t printwindowup = 0;
    // Texts printed so far, and how many there were when the run began: a run that printed brings the
    // print window forward when it ends.
    uint64_t printedCount = 0;
    uint64_t printedAtBegin = 0;
    // Between runBegins and runEnded; the windows on the screen when the run began (documents aside),
    // which are not the run's: a picture window left by an earlier run stays where the user put it.
    bool runOn = false;
    bool executing = false; // the run got past its compilation: a script or questionnaire ran
    bool stationRun = false; // the run is a participant's at a station
    QList<QPointer<QWidget>> before;
    // The end of the last run brings its windows forward once the running document is on the screen
    // again; a document whose error line is selected meanwhile comes in front after them.
    bool forwardPending = false;
    uint64_t runsEnded = 0;
    QPointer<MyDocument> errorDocument;
    bool quitting = false; // a Quit asks its questions
    int untitledCount = 0;
    int placedCount = 0; // document windows placed so far
};
