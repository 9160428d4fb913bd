// The editor document: a window with one plain-text view and a line indicator. It loads and saves
// scripts, hands its text to the run starter and serves as the script engine's print window.
#pragma once

#include "engine/program.h"
#include "shell/runstarter.h"
#include "shell/syntaxcolour.h"

#include <QMainWindow>
#include <QPageLayout>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>

#include <optional>

#include <sys/stat.h>

class QLabel;
class QPagedPaintDevice;
class QPlainTextEdit;
class DocumentController;

class MyDocument : public QMainWindow, public ScriptHost {
    Q_OBJECT
public:
    MyDocument(DocumentController &controller, RunStarter &starter);
    ~MyDocument() override;

    // Reads a file into the view: decoded (UTF-8, ISO Latin-1, Mac Roman), line ends made LF. False
    // when the file cannot be read or is a picture.
    bool loadFile(const QString &path);
    // Writes the text as UTF-8, atomically; false (after an alert) when that fails. A save that another
    // program's lock keeps waiting waits in the workbench's modal dialog (shell/lockwait.h): nothing typed
    // or clicked meanwhile reaches a window, and its Cancel refuses the save as a failure does.
    bool saveTo(const QString &path);

    QString displayName() const override;
    QUrl fileUrl() const override { return url; }
    void setFileUrl(const QUrl &u) override;
    QString homeFolder() const override;
    // A document whose file is reached by another name than its own (a descriptor, for a name that is
    // not UTF-8) is known by its name as text and the folder it lies in: its title, its language, its
    // script name and its home folder come from them, while the file is read and written as reached.
    // Saving it under another file ends that.
    void knowAs(const QString &folder, const QString &name);
    void HighLiteLine(int32_t n) override;
    void takeIncludes(const IncludeFiles &inc) override;
    QObject *documentObject() override { return this; }
    // The syntax colouring: `read_syntax` for the current file type, the whole-document pass (only
    // with colouring on), the page pass over the visible lines and the colouring of one range. Colours
    // are layout formats of the view: never part of the text, the undo record or the modified flag.
    void readSyntax() override;
    void Colorize() override;
    void pageRecolourTextView();
    void recolourRange(qsizetype start, qsizetype length);
    // The page pass again when a line now in view was edited since it was last coloured (a Replace All
    // far below the page, then Page Down to it); run as the view draws.
    void recolourStalePage();
    // The menu's colouring switch: toggles and saves the preference, then runs the whole-document pass.
    void Colorize_switch();
    // `myperformFindPanelAction:`: hands the text view to the shared find panel with the menu item's key
    // equivalent and brings the panel to the front.
    void myperformFindPanelAction(QChar key);
    // `gotoline:`: asks for a line number and selects that line.
    void gotoline();
    // `SelectCmd:`: the command picker; the chosen syntax is inserted at the start of the selection.
    void SelectCmd();
    // The help viewer: the rich text of an RTF file, read-only; a file that cannot be read says so.
    // From then on the document is a manual: nothing edits it (undo, inserted commands, colouring
    // included), it is never saved and closing it asks nothing.
    void showHelpText(const QString &path);
    // The word lists and the include table of the last whole-document pass.
    const syntax::WordLists &wordLists() const { return lists; }
    const IncludeFiles &colourIncludes() const { return includes; }

    QPlainTextEdit *textView() const { return _textView; }
    QString lineIndicator() const;
    // Appends printed text (print window).
    void appendPrinted(const QString &text, bool scrollToEnd);
    // The save question of a document with unsaved changes (Save, Don't Save, Cancel): false when the
    // user cancelled or the save failed. Asks nothing of an unchanged document or a manual; a print
    // window the user typed into asks as any other document.
    bool confirmClose();
    // Closes the window without asking again (the question was answered by confirmClose).
    void closeConfirmed();
    // Shows the window with the inside (geometry(): position and size without the window manager's frame)
    // it had before it was hidden; with normal, not minimised even when the user had minimised it.
    void showInFrame(const QRect &frame, bool normal = false);

    // Typed text reaches no document while a script runs, nor after a run has ended until the user clicks
    // into a document window: keys a participant types as the run ends never edit a document. Shortcuts
    // (Run, Save, the menus) and the keys that only move the caret work all along. For the first
    // clicksIgnoredMs nothing lifts the hold, a click neither (a participant's taps after a station's run).
    static void holdTypingUntilClicked(int clicksIgnoredMs = 0);
    // Ends the hold without a click: the user made or opened a document from the menu.
    static void releaseTyping();
    // Ends the hold for one document only: the user has answered the alert of its compile error and now
    // mends the line it shows. Every other document waits for the click.
    static void releaseTypingOf(MyDocument *doc);
    // Whether typed text is held back from every document, and from this one.
    static bool typingHeld();
    bool typingHeldHere() const;

    // A document without a file that holds nothing and was never changed (neither the print window nor a
    // manual).
    bool unchangedUntitled() const;
    // Runs the autostart check again, as when the window loaded: at a station the questionnaire starts
    // for the next participant.
    void checkAutostartAgain();

    // This is the program's first document: its autostart check is the one at program start, the only
    // one that runs autostart.tcl.
    void checksAutostartAtProgramStart() { programStart = true; }

    // Numbers a document without a file: 1 "untitled.tcl", n > 1 "untitled n.tcl".
    void setUntitledNumber(int n)
    {
        untitledNumber = n;
        updateTitle();
    }

    // The page layout printing uses; the first call applies the print defaults (margins of 72 points on
    // every side).
    QPageLayout printInfo();
    void setPrintInfo(const QPageLayout &layout);
    // Prints the text on the device in the document's page layout, the lines wrapped to the page width
    // and as many pages as the text needs; the number of pages printed.
    int printTo(QPagedPaintDevice &device);
    // Page Setup…: the platform's page setup dialog on the document's page layout.
    void runPageLayout();
    // Print…: the platform's print dialog, then the text on the chosen printer.
    void myprintDocument();

    uint8_t pwu = 0; // this document is the print window
    // The print window: the document whose run printed into it last, while it is open. Run with the print
    // window in front runs that document, not the printed text.
    QPointer<MyDocument> printedBy;
    QString homepath;

public slots:
    void run();
    void compile();
    void Autostart();
    bool save();
    bool saveAs();

protected:
    void closeEvent(QCloseEvent *event) override;
    // The text view's drawing: lines an edit left with stale colours are coloured before they are shown.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void textViewDidChangeSelection();
    // Rewrites the line indicator for the caret, by the document's own include table.
    void updateLineIndicator();
    // `textDidChange:`: auto-indent after Return, the page pass and the re-focus timer.
    void textDidChange();
    void updateTitle();
    void CheckAutoStart();
    // The print window's scroll to the end of its text, drawn at once.
    void scrollPrintedToEnd();

    DocumentController &controller;
    RunStarter &starter;
    QPlainTextEdit *_textView = nullptr;
    QLabel *linecount = nullptr;
    // Whether the file changed on disk since the document read or last wrote it (another window, another
    // program): its state then, and the question asked before a save replaces it.
    struct DiskState {
        bool exists = false;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        quint64 device = 0, inode = 0;
        bool operator==(const DiskState &) const = default;
    };
    static DiskState diskStateOf(const QString &path);
    static DiskState diskStateOf(const struct stat &st);
    // Writes the text to path, asking before it replaces a file that is not as expected (nothing expected:
    // not checked); chosenInDialog: the user chose path in Save As, whose state then is the one expected.
    bool saveTo(const QString &path, std::optional<DiskState> expected, bool chosenInDialog);

    QUrl url;
    DiskState readState; // of the document's file, when it was read or last saved
    QString nameAsText, folderAsText; // set by knowAs
    int untitledNumber = 1; // "untitled.tcl", "untitled 2.tcl", ... while the document has no file
    bool closeAnswered = false;
    bool asking = false; // the window's save question is up (or its save under way)
    bool manual = false; // a help document: read-only, never saved
    bool programStart = false; // the program's first document
    QRect keepFrame; // while valid: the frame the window is being shown in again
    syntax::WordLists lists;
    // The include files of the document's own text, from its last colouring pass or compilation.
    IncludeFiles includes;
    int lastSelectionStart = 0;
    bool quietEdit = false; // the text is being changed by the program, not typed
    bool colouring = false; // formats are being applied (the view reports that as a change)
    bool printScrollQueued = false; // printed text waits for the print window's own scroll to its end
    QPageLayout pageLayout;
    bool setUpPrintInfoDefaults = false;
};
