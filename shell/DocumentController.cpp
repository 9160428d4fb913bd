#include "shell/DocumentController.h"

#include <QTimer>
#include "shell/documentwindows.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/script_file.h"
#include "shell/AppDelegate.h"
#include "shell/autostart.h"
#include "shell/MyDocument.h"
#include "shell/findpanel.h"
#include "platform/Platform.h"
#include "platform/QtWindowFront.h"
#include "screens/ScreenWindow.h"
#include "shell/programfolder.h"
#include "shell/shellconfig.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScopedValueRollback>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>

namespace {
// How long the end of a run waits for the running document's window to be on the screen again before it
// brings what the run left to the front all the same.
constexpr int SHOWN_AGAIN_LATEST_MS = 1000;
// How long after a participant's run at a station a click into a document still lifts no hold on typing.
constexpr int STATION_CLICKS_IGNORED_MS = 5000;
// New document windows cascade by this many pixels; room kept below each for the window manager's title bar.
constexpr int CASCADE_STEP = 24;
constexpr int TITLE_BAR_ROOM = 32;
} // namespace

DocumentController::DocumentController(QObject *parent) : QObject(parent)
{
    if (qApp)
        qApp->installEventFilter(this);
}

DocumentController::~DocumentController()
{
    for (const QPointer<MyDocument> &d : docs)
        if (d)
            delete d.data();
}

MyDocument *DocumentController::create()
{
    auto *doc = new MyDocument(*this, *starter);
    docs << doc;
    // A new document makes the next printed line open a new print window; the old one stays open as
    // an ordinary document.
    printwindowup = 0;
    buildMenus(doc);
    return doc;
}

void DocumentController::setDelegate(AppDelegate *d)
{
    delegate = d;
    if (delegate)
        delegate->openHelpDocument = [this](const QString &name) { openHelpDocument(name); };
}

MyDocument *DocumentController::openHelpDocument(const QString &name)
{
    MyDocument *doc = newDocument();
    doc->showHelpText(programfolder::file(name));
    doc->setFileUrl(QUrl(name));
    return doc;
}

MyDocument *DocumentController::newDocument()
{
    MyDocument *doc = create();
    doc->setUntitledNumber(++untitledCount);
    placeNew(doc);
    doc->show();
    return doc;
}

void DocumentController::placeNew(MyDocument *doc)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The window whole on the screen, its title bar (added by the window manager) included.
    QSize size = doc->size().boundedTo(QSize(area.width(), std::max(1, area.height() - TITLE_BAR_ROOM)));
    doc->resize(size);
    size = doc->size();
    // Each next window a step further down and right, back at the top left once the next step would
    // leave the screen: however many documents the user opens, none is placed beyond its bottom edge.
    const int across = (area.width() - size.width()) / CASCADE_STEP;
    const int down = (area.height() - TITLE_BAR_ROOM - size.height()) / CASCADE_STEP;
    const int steps = std::max(1, std::min(across, down) + 1);
    const int k = placedCount++ % steps;
    doc->move(area.topLeft() + QPoint(k * CASCADE_STEP, k * CASCADE_STEP));
}

MyDocument *DocumentController::newByUser()
{
    // Each next participant at a station begins with File > New: the empty document the last one left
    // starts the questionnaire again, rather than one more empty window piling up per participant.
    if (autostart::isStation())
        for (const QPointer<MyDocument> &d : docs)
            if (d && d->unchangedUntitled()) {
                platform::showInFront(d.data());
                d->checkAutostartAgain();
                return d.data();
            }
    return newDocument();
}

static void tellNotOpened(const QString &path, const QString &reason = QString())
{
    QString text = QStringLiteral("The document could not be opened: ") + path;
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    platform::current().alert(QStringLiteral("Kolvenrast"), text);
}

MyDocument *DocumentController::openDocument(const QString &path)
{
    // A file open in a window already is not opened a second time: two independent windows of one file
    // would each replace the other's saved edits. Its window comes forward instead.
    if (MyDocument *open = documentOfFile(path)) {
        platform::showInFront(open);
        return open;
    }
    // Pictures and PDF files open in their own document windows, not as texts.
    const bool view = is_document_view_file(path);
    // A document is read by the rule of the files a script names: a named pipe (whose open waits for a
    // writer) or a device (which never ends) is refused with its reason before any reader opens it, so
    // that a document named on the command line never holds up the workbench.
    const QString refusal = script_file_refusal(path, view ? MAX_DATA_FILE_BYTES : MAX_TEXT_FILE_BYTES);
    if (!refusal.isEmpty()) {
        tellNotOpened(path, refusal);
        return nullptr;
    }
    if (view) {
        if (!open_document_view(path))
            tellNotOpened(path);
        return nullptr;
    }
    MyDocument *doc = create();
    if (!doc->loadFile(path)) {
        tellNotOpened(path);
        docs.removeAll(doc);
        delete doc;
        return nullptr;
    }
    placeNew(doc);
    doc->show();
    return doc;
}

MyDocument *DocumentController::documentOfFile(const QString &path) const
{
    // The same file whatever the name it is reached by (a link, "..", another spelling of the folder).
    const QFileInfo wanted(path);
    const QString canonical = wanted.canonicalFilePath();
    if (canonical.isEmpty())
        return nullptr;
    for (const QPointer<MyDocument> &d : docs)
        if (d && d->fileUrl().isLocalFile() && QFileInfo(d->fileUrl().toLocalFile()).canonicalFilePath() == canonical)
            return d.data();
    return nullptr;
}

void DocumentController::openWithPanel()
{
    // The file dialog's modal loop would hold a running script until it closed.
    if (RunStarter::refuseWhileRunning())
        return;
    const QStringList paths = QFileDialog::getOpenFileNames(
        nullptr, QStringLiteral("Open"), QString(),
        QStringLiteral("Scripts and texts (*.tcl *.spl *.qdf *.txt);;Pictures and PDF files (*.jpg *.jpeg *.png *.gif "
                       "*.tif *.tiff *.bmp *.pdf);;All files (*)"));
    if (!paths.isEmpty())
        MyDocument::releaseTyping();
    for (const QString &p : paths)
        openDocument(p);
}

void DocumentController::openAtStart(const QList<command_line::Path> &arguments)
{
    bool opened = false;
    MyDocument *first = nullptr;
    for (const command_line::Path &a : arguments) {
        if (a.path.isEmpty() || a.path.startsWith(QLatin1Char('-')))
            continue;
        // A file manager may hand over a file: URL instead of a path.
        const QUrl url(a.path);
        const QString path = url.isLocalFile() ? url.toLocalFile() : a.path;
        MyDocument *doc = openDocument(path);
        // Reached by another name than its own (a descriptor, for a name that is not UTF-8): the document
        // is still titled, typed and run by its own name and folder.
        if (doc && a.path != a.shown)
            doc->knowAs(a.folder, a.name);
        opened = doc != nullptr || is_document_view_file(path) || opened;
        if (!first)
            first = doc;
    }
    if (!opened && documents().isEmpty())
        first = newDocument();
    // Only the check of the program's first document may start autostart.tcl.
    if (first)
        first->checksAutostartAtProgramStart();
}

void DocumentController::print(const QString &text, bool scrollToEnd)
{
    if (!printwindowup || !curdoc) {
        MyDocument *doc = create();
        doc->setUntitledNumber(++untitledCount);
        QFont printFont(QStringLiteral("Courier New Fett"), 12);
        printFont.setStyleHint(QFont::Monospace);
        doc->textView()->setFont(printFont);
        doc->textView()->setUndoRedoEnabled(false);
        doc->pwu = 1;
        curdoc = doc;
        printwindowup = 1;
        showNewPrintWindow(doc);
    } else if (runOn) {
        showHiddenPrintWindow();
        // A print window the user minimised is the run's window all the same: it comes back as a new one
        // would (the running document's own text excepted, which stays where it is).
        if (curdoc->isVisible() && curdoc->isMinimized() && !(tcle && tcle->doc == static_cast<QObject *>(curdoc.data())))
            showNewPrintWindow(curdoc);
    }
    // Run with the print window in front runs the script whose output it shows (a start-menu run has
    // no document: its output leaves none behind).
    curdoc->printedBy = tcle ? qobject_cast<MyDocument *>(tcle->doc) : nullptr;
    curdoc->appendPrinted(text, scrollToEnd);
    ++printedCount;
}

void DocumentController::notice(const QString &text)
{
    bool lineOpen = false;
    if (printwindowup && curdoc) {
        const QTextDocument *printed = curdoc->textView()->document();
        const int n = printed->characterCount(); // with the end of the last line, which is no character
        lineOpen = n > 1 && printed->characterAt(n - 2) != QChar::ParagraphSeparator;
    }
    print(lineOpen ? QLatin1Char('\n') + text : text, true);
}

// The visible top-level windows other than documents and menus.
static QList<QWidget *> otherWindows(const QWidget *besides)
{
    QList<QWidget *> list;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == besides || !w->isWindow() || !w->isVisible() || qobject_cast<MyDocument *>(w))
            continue;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop)
            continue;
        list << w;
    }
    return list;
}

QList<QWidget *> DocumentController::runWindows(const QWidget *besides) const
{
    QList<QWidget *> list;
    if (!runOn)
        return list;
    for (QWidget *w : otherWindows(besides))
        if (!before.contains(w))
            list << w;
    const QWindowList made = QGuiApplication::topLevelWindows();
    std::sort(list.begin(), list.end(), [&made](const QWidget *a, const QWidget *b) {
        return made.indexOf(a->windowHandle()) < made.indexOf(b->windowHandle());
    });
    return list;
}

// The keyboard stays where it is: raising a window does not activate it.
void DocumentController::putBehindRunWindows(MyDocument *print) const
{
    print->raise();
    for (QWidget *w : runWindows(print))
        w->raise();
}

namespace {

// Runs an action once, when a window first comes on the screen. With a window manager that is when it has
// framed the window and stacked it (new windows on top), which happens only after show() has returned.
// A window that never comes on the screen (minimised, say) runs the action after `latestMs` all the same.
class OnFirstExpose : public QObject {
public:
    OnFirstExpose(QWindow *window, std::function<void()> action, int latestMs = -1)
        : QObject(window), action(std::move(action))
    {
        window->installEventFilter(this);
        if (latestMs >= 0)
            QTimer::singleShot(latestMs, this, [this, window] { fire(window); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed())
            fire(watched);
        return false;
    }

private:
    void fire(QObject *window)
    {
        if (!action)
            return;
        window->removeEventFilter(this);
        const std::function<void()> act = std::move(action);
        action = nullptr;
        deleteLater();
        act();
    }
    std::function<void()> action;
};

} // namespace

void DocumentController::showHiddenPrintWindow()
{
    const qsizetype at = hidden.indexOf(curdoc);
    // The running document's own text is the script: it stays hidden when the script prints into it.
    if (at < 0 || (tcle && tcle->doc == static_cast<QObject *>(curdoc.data())))
        return;
    const QRect frame = hiddenFrames[at];
    hidden.removeAt(at);
    hiddenFrames.removeAt(at);
    showNewPrintWindow(curdoc, frame);
}

void DocumentController::showNewPrintWindow(MyDocument *doc, const QRect &frame)
{
    const auto showIt = [doc, &frame] {
        // Never minimised: a print window the user minimised in an earlier run would otherwise stay out
        // of sight, and the keys the script waits for would go nowhere.
        if (frame.isValid())
            doc->showInFrame(frame, true);
        else
            platform::showInFront(doc, false);
    };
    if (runWindows(doc).isEmpty()) {
        // Without a screen of the run the print window is the run's window: it takes the keyboard (the
        // window of the document that was run has been hidden, and a script that waits for a key gets it
        // only through a window of the program; without a window manager nobody else gives it the keyboard).
        showIt();
        doc->raise();
        doc->activateWindow();
        return;
    }
    // Under a screen of the run the screen stays in front and keeps the keyboard: the print window opens
    // behind it without taking the keyboard, so the subject goes on seeing the stimulus and typing into
    // it. Nothing that prints later raises the print window, so this order holds for the rest of the run.
    // It still opens in front of the documents and of what earlier runs left: never below everything.
    doc->setAttribute(Qt::WA_ShowWithoutActivating, true);
    showIt();
    doc->setAttribute(Qt::WA_ShowWithoutActivating, false);
    putBehindRunWindows(doc);
    // A window manager puts the print window on top when it maps it, after the order above was asked
    // for: once it is on the screen the order is set again.
    if (QWindow *w = doc->windowHandle()) {
        QPointer<MyDocument> print(doc);
        new OnFirstExpose(w, [this, print] {
            if (print && print->isVisible() && !runWindows(print).isEmpty())
                putBehindRunWindows(print);
        });
    }
}

QList<MyDocument *> DocumentController::documents() const
{
    QList<MyDocument *> list;
    for (const QPointer<MyDocument> &d : docs)
        if (d)
            list << d.data();
    return list;
}

bool DocumentController::quit()
{
    if (RunStarter::refuseWhileRunning())
        return false;
    // One Quit at a time: one asked for while this one asks or saves (a questionnaire's end asks for one
    // from a timer) would ask the same windows again inside this one's question.
    if (quitting)
        return false;
    const QScopedValueRollback<bool> once(quitting, true);
    // Every question first: closing a document before the user has answered for the next one would lose
    // it (the print window's output among them) when the user then cancels. The windows are held by
    // guarded pointers and each is asked once: one that closes while another's question is up or its save
    // waits is neither asked nor closed again, and one that opens meanwhile (the print window of a save's
    // notice) is asked as well.
    QList<QPointer<MyDocument>> asked;
    for (;;) {
        MyDocument *next = nullptr;
        for (MyDocument *d : documents()) {
            if (!asked.contains(d)) {
                next = d;
                break;
            }
        }
        if (!next)
            break;
        asked << next;
        if (!next->confirmClose())
            return false;
    }
    for (const QPointer<MyDocument> &d : asked)
        if (d)
            d->closeConfirmed();
    return true;
}

bool DocumentController::quitByUser()
{
    if (RunStarter::refuseWhileRunning())
        return false;
    return stationMayEnd() && quit();
}

bool DocumentController::isLastDocument(const MyDocument *doc) const
{
    for (const QPointer<MyDocument> &d : docs)
        if (d && d.data() != doc)
            return false;
    return true;
}

bool DocumentController::stationMayEnd() const
{
    if (!autostart::isStation())
        return true;
    // Cancel comes first: Return, Space or a further Alt+F4 (the participant's) keep the station.
    return platform::current().alert(QStringLiteral("Kolvenrast"),
                                     QStringLiteral("This workbench is a station: quitting it ends the station, "
                                                    "and no further participant can start. Do you want to quit?"),
                                     {QStringLiteral("Cancel"), QStringLiteral("Quit")}) == 1;
}

void DocumentController::endProgramAfterQuestionnaire(int code)
{
    QTimer::singleShot(0, this, [this, code] {
        if (quit())
            QCoreApplication::exit(code);
    });
}

void DocumentController::stationRunBegins()
{
    stationRun = true;
}

void DocumentController::runBegins()
{
    runOn = true;
    stationRun = false;
    forwardPending = false;
    printedAtBegin = printedCount;
    before.clear();
    for (QWidget *w : otherWindows(nullptr))
        before << w;
}

void DocumentController::hideDocuments()
{
    // Windows still hidden by a run that never gave them back (a questionnaire replaced by the next
    // one) stay on the list: the end of this run shows them too.
    for (qsizetype i = hidden.size() - 1; i >= 0; --i)
        if (!hidden[i]) {
            hidden.removeAt(i);
            hiddenFrames.removeAt(i);
        }
    for (const QPointer<MyDocument> &d : docs)
        if (d && d->isVisible()) {
            hidden << d;
            hiddenFrames << d->geometry();
            d->hide();
        }
    // The find panel works on the documents: it goes and comes back with them.
    if (FindPanel *panel = FindPanel::findPanel(); panel && panel->isVisible()) {
        panel->hide();
        findPanelHidden = true;
    }
}

// A hidden window comes back where the user left it (the document keeps it there against the window
// manager's placement when it is mapped again). It does not take the keyboard: a window manager gives a
// window it maps the keyboard unless told not to, and with several documents coming back the keyboard
// would pass through each of them in turn (a hurried Ctrl+R then runs whichever has it).
static void showAt(MyDocument *d, const QRect &frame, bool normal = false)
{
    d->setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (frame.isValid())
        d->showInFrame(frame, normal);
    else if (normal)
        platform::showInFront(d, false);
    else
        d->show();
    d->setAttribute(Qt::WA_ShowWithoutActivating, false);
    d->raise();
    // Once it is on the screen again the whole window is drawn anew, its menu bar and text included: a
    // window mapped behind another one, or before the window manager has framed it, may have had its
    // first paint go nowhere, and only what changes later (the line indicator) would be drawn until the
    // user clicks it.
    if (QWindow *w = d->windowHandle()) {
        QPointer<MyDocument> doc(d);
        new OnFirstExpose(
            w,
            [doc] {
                if (!doc || !doc->isVisible())
                    return;
                // Each widget of its own: an update of the window leaves out the opaque ones on it.
                doc->update();
                for (QWidget *part : doc->findChildren<QWidget *>())
                    part->update();
            },
            SHOWN_AGAIN_LATEST_MS);
    }
}

void DocumentController::executionBegins()
{
    executing = true;
}

void DocumentController::runEnded(ScriptHost *running)
{
    // The windows the run left on the screen (its pictures, say), taken before the documents come back.
    QList<QPointer<QWidget>> left;
    for (QWidget *w : runWindows(nullptr))
        left << w;
    const bool printed = printedCount != printedAtBegin;
    runOn = false;
    before.clear();
    // What a participant still types as the run ends (the last answer's words, one Return too many, the
    // space bar after the last trial) is not the user's: the documents take no typed text until the user
    // clicks into one of them.
    // At a station the participant's next tap may land on the document that comes back where the last
    // page's button was, and a note typed on would go into it: for the first seconds not even a click
    // lifts the hold.
    if (executing)
        MyDocument::holdTypingUntilClicked(stationRun ? STATION_CLICKS_IGNORED_MS : 0);
    executing = false;
    stationRun = false;

    QRect runningFrame;
    bool runningHidden = false;
    for (qsizetype i = 0; i < hidden.size(); ++i) {
        MyDocument *d = hidden[i].data();
        if (!d)
            continue;
        if (static_cast<ScriptHost *>(d) == running) {
            runningFrame = hiddenFrames[i];
            runningHidden = true;
        }
        showAt(d, hiddenFrames[i]);
    }
    hidden.clear();
    hiddenFrames.clear();
    if (FindPanel *panel = FindPanel::findPanel(); panel && findPanelHidden) {
        panel->setAttribute(Qt::WA_ShowWithoutActivating, true);
        panel->show();
        panel->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    findPanelHidden = false;
    MyDocument *front = documentOf(running);
    // The keyboard goes to one window at once and stays there: to the print window when the run printed
    // (it comes forward with its output below), else to the running document.
    const bool printComesForward = printed && printwindowup && curdoc;
    if (front) {
        // The running document comes back to the front even when the user had minimised it.
        showAt(front, runningFrame, true);
        if (!printComesForward)
            front->activateWindow();
    }

    // A window shown again takes the keyboard only once it is on the screen (and a window manager raises
    // it then): what must stay in front of it comes forward after that.
    QWindow *shownAgain = runningHidden && front ? front->windowHandle() : nullptr;
    const uint64_t ended = ++runsEnded;
    if (shownAgain && !shownAgain->isExposed()) {
        forwardPending = true;
        QPointer<DocumentController> self(this);
        new OnFirstExpose(
            shownAgain,
            [self, left, printed, ended] {
                // Only the last run's end: an earlier link of a chain has been followed by another.
                if (self && self->runsEnded == ended)
                    self->bringForward(left, printed);
            },
            SHOWN_AGAIN_LATEST_MS);
    } else {
        bringForward(left, printed);
    }
}

void DocumentController::bringForward(const QList<QPointer<QWidget>> &left, bool printed)
{
    forwardPending = false;
    // The next link of a chain may have begun meanwhile: its screens stay in front.
    if (runOn)
        return;
    // What the run left stays in sight above the documents that come back (otherwise the user would have
    // to move every document away to find it), and a run that printed leaves its output in front
    // (otherwise Run would seem to have done nothing).
    for (const QPointer<QWidget> &w : left)
        if (w && w->isVisible())
            w->raise();
    if (printed && errorDocument && printwindowup && curdoc) {
        // The error's line goes in front of the output: the print window comes right behind it.
        platform::showInFront(curdoc, false);
        curdoc->raise();
    } else if (printed) {
        showPrintWindow();
    }
    bringErrorLineForward();
}

MyDocument *DocumentController::documentOf(const ScriptHost *host) const
{
    if (host)
        for (const QPointer<MyDocument> &d : docs)
            if (d && static_cast<const ScriptHost *>(d.data()) == host)
                return d.data();
    return nullptr;
}

void DocumentController::errorLineShown(ScriptHost &doc, bool afterRun)
{
    errorDocument = documentOf(&doc);
    // After a compile error the user has answered its alert and types the mended line into the selection:
    // that document takes typing, no other one. After a run (a runtime error, the stop chord) the line is
    // shown, but the keys that come next may still be a participant's: typing waits for a click there too.
    if (!afterRun && errorDocument)
        MyDocument::releaseTypingOf(errorDocument);
    // Once what the run left has come forward, when it is still to come.
    if (!forwardPending)
        bringErrorLineForward();
}

void DocumentController::bringErrorLineForward(bool printShown)
{
    MyDocument *doc = errorDocument;
    if (!doc)
        return;
    // A print window that has just opened (with a compilation's report) takes the keyboard and the top
    // once it is on the screen: the line comes in front after that.
    QWindow *print = printwindowup && curdoc && curdoc != doc && curdoc->isVisible() ? curdoc->windowHandle() : nullptr;
    if (!printShown && print && !print->isExposed()) {
        QPointer<DocumentController> self(this);
        new OnFirstExpose(
            print,
            [self] {
                if (self)
                    self->bringErrorLineForward(true);
            },
            SHOWN_AGAIN_LATEST_MS);
        return;
    }
    errorDocument = nullptr;
    platform::showInFront(doc);
}

void DocumentController::showPrintWindow()
{
    if (!printwindowup || !curdoc)
        return;
    platform::showInFront(curdoc);
}

void DocumentController::setArrowCursor()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void DocumentController::documentClosed(MyDocument *doc)
{
    if (doc == curdoc) {
        printwindowup = 0;
        curdoc = nullptr;
    }
    docs.removeAll(doc);
    const qsizetype at = hidden.indexOf(doc);
    if (at >= 0) {
        hidden.removeAt(at);
        hiddenFrames.removeAt(at);
    }
    bool anyLeft = false;
    for (const QPointer<MyDocument> &d : docs)
        anyLeft = anyLeft || d;
    // The workbench ends with its last document, but never under a running script.
    if (!anyLeft && !RunStarter::scriptRunning())
        QCoreApplication::quit();
}

void DocumentController::buildMenus(MyDocument *doc)
{
    QMenuBar *bar = doc->menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    // A document the user makes or opens from the menu is theirs to type into at once, also right after a
    // run (whose end holds typed text back from the documents until a click).
    file->addAction(QStringLiteral("New"), QKeySequence::New, this, [this] {
        MyDocument::releaseTyping();
        newByUser();
    });
    file->addAction(QStringLiteral("Open…"), QKeySequence::Open, this, [this] { openWithPanel(); });
    file->addSeparator();
    file->addAction(QStringLiteral("Save"), QKeySequence::Save, doc, &MyDocument::save);
    file->addAction(QStringLiteral("Save As…"), save_as_key(), doc, &MyDocument::saveAs);
    file->addAction(QStringLiteral("Close"), QKeySequence::Close, doc, &QWidget::close);
    file->addSeparator();
    file->addAction(QStringLiteral("Page Setup…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), doc,
                    &MyDocument::runPageLayout);
    file->addAction(QStringLiteral("Print…"), QKeySequence::Print, doc, &MyDocument::myprintDocument);
    file->addSeparator();
    file->addAction(QStringLiteral("Quit"), QKeySequence::Quit, this, [this] { quitByUser(); });

    QPlainTextEdit *view = doc->textView();
    QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("Undo"), QKeySequence::Undo, view, &QPlainTextEdit::undo);
    edit->addAction(QStringLiteral("Redo"), QKeySequence::Redo, view, &QPlainTextEdit::redo);
    edit->addSeparator();
    edit->addAction(QStringLiteral("Cut"), QKeySequence::Cut, view, &QPlainTextEdit::cut);
    edit->addAction(QStringLiteral("Copy"), QKeySequence::Copy, view, &QPlainTextEdit::copy);
    edit->addAction(QStringLiteral("Paste"), QKeySequence::Paste, view, &QPlainTextEdit::paste);
    edit->addAction(QStringLiteral("Select All"), QKeySequence::SelectAll, view, &QPlainTextEdit::selectAll);
    edit->addSeparator();
    // The find items differ only in their key equivalent, which tells the find panel what to do.
    QMenu *find = edit->addMenu(QStringLiteral("Find"));
    find->addAction(QStringLiteral("Find…"), QKeySequence(findtext::FIND_KEY), doc, [doc] { doc->myperformFindPanelAction(u'f'); });
    find->addAction(QStringLiteral("Find Next"), QKeySequence(findtext::FIND_NEXT_KEY), doc, [doc] { doc->myperformFindPanelAction(u'g'); });
    find->addAction(QStringLiteral("Find Previous"), QKeySequence(findtext::FIND_PREVIOUS_KEY), doc,
                    [doc] { doc->myperformFindPanelAction(u'G'); });
    find->addAction(QStringLiteral("Use Selection for Find"), QKeySequence(findtext::USE_SELECTION_KEY), doc,
                    [doc] { doc->myperformFindPanelAction(u'e'); });
    edit->addAction(QStringLiteral("Go to Line…"), QKeySequence(Qt::CTRL | Qt::Key_L), doc, &MyDocument::gotoline);
    edit->addAction(QStringLiteral("Insert Command…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I), doc, &MyDocument::SelectCmd);
    QAction *colourSwitch = edit->addAction(QStringLiteral("Syntax Colouring"), doc, &MyDocument::Colorize_switch);
    colourSwitch->setCheckable(true);
    connect(edit, &QMenu::aboutToShow, colourSwitch, [colourSwitch] { colourSwitch->setChecked(docolorize != 0); });

    QMenu *script = bar->addMenu(QStringLiteral("S&cript"));
    script->addAction(QStringLiteral("Run"), QKeySequence(Qt::CTRL | Qt::Key_R), doc, &MyDocument::run);
    script->addAction(QStringLiteral("Compile"), QKeySequence(Qt::CTRL | Qt::Key_K), doc, &MyDocument::compile);
    script->addSeparator();
    script->addAction(QStringLiteral("Autostart"), doc, &MyDocument::Autostart);

    if (delegate)
        delegate->addApplicationMenus(bar);
}

bool DocumentController::screenOfRun(const QWidget *w) const
{
    return runOn && RunStarter::scriptRunning() && w && qobject_cast<const ScreenWindow *>(w) != nullptr;
}

bool DocumentController::lastWindowOfRun(const QWidget *w) const
{
    if (!runOn || !tcle || !RunStarter::scriptRunning() || !w || !w->isVisible())
        return false;
    const auto isRunWindow = [this](const QWidget *x) {
        if (x == curdoc.data())
            return true;
        // The documents and the workbench's own tools (the calculator) are no windows of the run, nor is
        // what was on the screen before it began.
        if (qobject_cast<const MyDocument *>(x) || x->property(platform::OWN_INPUT_PROPERTY).toBool())
            return false;
        return std::none_of(before.begin(), before.end(), [x](const QPointer<QWidget> &b) { return b.data() == x; });
    };
    // A dialog ends by itself (its close is its cancel), and the run goes on to its next statement.
    if (!isRunWindow(w) || qobject_cast<const QDialog *>(w))
        return false;
    if (curdoc && curdoc != w && curdoc->isVisible())
        return false;
    for (const QWidget *x : runWindows(w))
        if (isRunWindow(x))
            return false;
    return true;
}

bool DocumentController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Close || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *w = static_cast<QWidget *>(watched);
    // The user's close: by the window manager (spontaneous), or File > Close of the print window. The
    // script closes its own windows as it likes.
    const bool byUser = event->spontaneous() || (w == curdoc.data() && w->isWindow());
    if (!byUser || !w->isWindow() || !(screenOfRun(w) || lastWindowOfRun(w)))
        return QObject::eventFilter(watched, event);
    platform::current().playSound(QStringLiteral("Beep"));
    event->ignore();
    return true;
}
