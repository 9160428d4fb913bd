#include "shell/MyDocument.h"

#include "shell/DocumentController.h"
#include "platform/Platform.h"
#include "platform/QtWindowFront.h"
#include "platform/command_line.h"
#include "engine/TCL_structs.h"
#include "shell/autostart.h"
#include "shell/commandpicker.h"
#include "shell/documentwindows.h"
#include "shell/entrydialogs.h"
#include "shell/modal.h"
#include "shell/printlayout.h"
#include "shell/rtfimport.h"
#include "shell/findpanel.h"
#include "shell/scripttext.h"
#include "shell/shellconfig.h"
#include "engine/textcodec.h"
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMoveEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPagedPaintDevice>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPointer>
#include "engine/whole_file.h"
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace {
constexpr int INDICATOR_WIDTH = 160;
// Room beside the indicator's text: its left padding and a margin on the right.
constexpr int INDICATOR_MARGIN = 14;
// The indicator is never narrower than for five-digit line numbers.
constexpr int INDICATOR_DIGITS = 5;
constexpr int INDICATOR_HEIGHT = 20;
// The autostart check waits for the window to have loaded.
constexpr int AUTOSTART_DELAY_MS = 100;
// How long a window shown again after a run is held in its old frame against the window manager.
constexpr int KEEP_FRAME_MS = 1000;
// How long printed text may wait below the view before the print window scrolls to it.
constexpr int PRINT_SCROLL_MS = 500;
// After an edit the keyboard focus goes back to the text view a moment later.
constexpr int REFOCUS_DELAY_MS = 100;
// Run in a print window whose printing script has no window open.
const char NOTHING_TO_RUN_HERE[] = "This window shows what a run printed, and the script that printed it is no "
                                   "longer open. Open the script and run it from its own window.";

// The mark of a line whose colours an edit has left at their old places (the line's user state, which
// like the colours is no part of the text, the undo record or the modified flag).
constexpr int STALE_COLOURS = 1;

// The first and the last line that the view shows, whole or in part.
std::pair<QTextBlock, QTextBlock> visibleLines(QPlainTextEdit *view)
{
    return {view->cursorForPosition(QPoint(0, 0)).block(),
            view->cursorForPosition(QPoint(0, std::max(0, view->viewport()->height() - 1))).block()};
}

// Sets the colours of text[start, start + colours.size()) as layout formats of the blocks it covers;
// formats outside the range stay. Layout formats are display only: the document's text, its undo
// stack and its modified flag never see them. A line coloured whole is no longer stale.
void applyColours(QTextDocument *doc, qsizetype start, const std::vector<syntax::Colour> &colours)
{
    const qsizetype end = start + qsizetype(colours.size());
    for (QTextBlock b = doc->findBlock(int(start)); b.isValid() && b.position() < end; b = b.next()) {
        const qsizetype bpos = b.position();
        const qsizetype from = std::max(start, bpos) - bpos;
        const qsizetype to = std::min(end, bpos + b.length()) - bpos;
        QList<QTextLayout::FormatRange> formats;
        for (const QTextLayout::FormatRange &r : b.layout()->formats()) {
            const qsizetype rEnd = r.start + r.length;
            if (r.start < from)
                formats.append({r.start, int(std::min(rEnd, from) - r.start), r.format});
            if (rEnd > to)
                formats.append({int(std::max<qsizetype>(r.start, to)), int(rEnd - std::max<qsizetype>(r.start, to)), r.format});
        }
        for (qsizetype i = from; i < to;) {
            const syntax::Colour c = colours[size_t(bpos + i - start)];
            qsizetype j = i + 1;
            while (j < to && colours[size_t(bpos + j - start)] == c)
                ++j;
            if (c != syntax::None) {
                QTextCharFormat f;
                f.setForeground(syntax::colourOf(c));
                formats.append({int(i), int(j - i), f});
            }
            i = j;
        }
        b.layout()->setFormats(formats);
        if (from == 0 && to >= b.length() - 1 && b.userState() == STALE_COLOURS)
            b.setUserState(-1);
    }
    doc->markContentsDirty(int(start), int(colours.size()));
}
// Typed text is held back from the documents after a run until the user clicks into one of them.
bool heldAfterRun = false;
// A document that takes typing all the same: the user answered the alert of its own compile error and
// mends the line it shows. The hold stands for every other document.
QPointer<QObject> releasedDocument;
// Until then a click lifts no hold: the first seconds after a participant's run at a station, when the
// participant's next tap may land on a document that has just come back where the last page's button was.
QDeadlineTimer clicksCountFrom;

bool typingHeldNow(const QObject *doc)
{
    if (RunStarter::scriptRunning())
        return true;
    return heldAfterRun && (!doc || doc != releasedDocument.data());
}

bool clicksLiftTheHold()
{
    return clicksCountFrom.hasExpired();
}

// Whether a key press would change an editable text: text typed, Return, Tab, deletions, paste, cut,
// undo and redo. Keys that move the caret or select, and shortcuts of the menus, change nothing.
bool editsText(const QKeyEvent &k)
{
    static const QKeySequence::StandardKey edits[] = {
        QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo,
        QKeySequence::Delete, QKeySequence::Backspace, QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine,
        QKeySequence::InsertParagraphSeparator, QKeySequence::InsertLineSeparator};
    for (const QKeySequence::StandardKey e : edits)
        if (k.matches(e))
            return true;
    switch (k.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        break;
    }
    const QString text = k.text();
    return !text.isEmpty() && text.at(0).isPrint() && !(k.modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

// The document whose text view the object is; none when it is no document's text view.
MyDocument *documentOfText(QObject *object)
{
    auto *view = qobject_cast<QPlainTextEdit *>(object);
    auto *doc = view ? qobject_cast<MyDocument *>(view->window()) : nullptr;
    return doc && doc->textView() == view ? doc : nullptr;
}

// Holds typed text back from a document's view. It watches the view itself, so it sees a key only after
// the platform layer has handed the keys a running script reads to the script.
class TypingGuard : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        bool edits = false;
        if (event->type() == QEvent::KeyPress)
            edits = editsText(*static_cast<QKeyEvent *>(event));
        else if (event->type() == QEvent::InputMethod)
            edits = !static_cast<QInputMethodEvent *>(event)->commitString().isEmpty();
        MyDocument *doc = edits ? documentOfText(watched) : nullptr;
        if (!doc || !typingHeldNow(doc))
            return QObject::eventFilter(watched, event);
        // After a run the beep tells the user why nothing was typed; during a run a stray key stays
        // silent (a sound would disturb the experiment).
        if (!RunStarter::scriptRunning())
            platform::current().playSound(QStringLiteral("Beep"));
        return true;
    }
};

// Watches the whole application for the click into a document window that ends the hold after a run.
class ClickWatch : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (heldAfterRun && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
            watched->isWidgetType() && qobject_cast<MyDocument *>(static_cast<QWidget *>(watched)->window()) &&
            clicksLiftTheHold()) {
            heldAfterRun = false;
            releasedDocument = nullptr;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Guards a document's text view; the click watch is installed once for the application.
void guardTyping(QPlainTextEdit *view)
{
    static QPointer<ClickWatch> clicks;
    if (!clicks && QCoreApplication::instance()) {
        clicks = new ClickWatch;
        clicks->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(clicks);
    }
    auto *guard = new TypingGuard;
    guard->setParent(view);
    view->installEventFilter(guard);
}

// The width of the line indicator for line numbers of this many digits.
int indicatorWidth(const QLabel &label, int digits)
{
    const int32_t widest = int32_t(std::min(std::pow(10.0, digits) - 1, double(INT32_MAX)));
    const QString sample = scripttext::lineIndicatorText({widest, widest});
    return std::max(INDICATOR_WIDTH, label.fontMetrics().horizontalAdvance(sample) + INDICATOR_MARGIN);
}

int digitsOf(int64_t n)
{
    int digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

} // namespace

int32_t cdiff = 0;

void MyDocument::holdTypingUntilClicked(int clicksIgnoredMs)
{
    heldAfterRun = true;
    releasedDocument = nullptr;
    clicksCountFrom = QDeadlineTimer(std::max(0, clicksIgnoredMs));
}

void MyDocument::releaseTyping()
{
    if (!clicksLiftTheHold())
        return;
    heldAfterRun = false;
    releasedDocument = nullptr;
}

void MyDocument::releaseTypingOf(MyDocument *doc)
{
    if (heldAfterRun && clicksLiftTheHold())
        releasedDocument = doc;
}

bool MyDocument::typingHeld()
{
    return typingHeldNow(nullptr);
}

bool MyDocument::typingHeldHere() const
{
    return typingHeldNow(this);
}

MyDocument::MyDocument(DocumentController &controller, RunStarter &starter)
    : controller(controller), starter(starter)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // A key that a running script takes is never typed into a document or the print window.
    setProperty(platform::TEXT_WINDOW_PROPERTY, true);
    _textView = new QPlainTextEdit(this);
    _textView->setLineWrapMode(QPlainTextEdit::NoWrap);
    _textView->setUndoRedoEnabled(true);
    // `font` is the process-wide editor font (the widget has a font of its own).
    if (!::font)
        ::font = QFont(QStringLiteral("Arial"), 18);
    _textView->setFont(*::font);
    setCentralWidget(_textView);

    // The line indicator sits in the top right corner of the window, beside the menus, where it never
    // covers the text.
    linecount = new QLabel(this);
    linecount->setFixedSize(INDICATOR_WIDTH, INDICATOR_HEIGHT);
    linecount->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    linecount->setStyleSheet(QStringLiteral("background-color: rgba(211, 211, 211, 128); padding-left: 4px;"));
    QFont indicatorFont = linecount->font();
    indicatorFont.setPixelSize(16);
    linecount->setFont(indicatorFont);
    linecount->setFixedWidth(indicatorWidth(*linecount, INDICATOR_DIGITS));
    menuBar()->setCornerWidget(linecount, Qt::TopRightCorner);
    guardTyping(_textView);

    connect(_textView, &QPlainTextEdit::cursorPositionChanged, this, [this] { textViewDidChangeSelection(); });
    connect(_textView, &QPlainTextEdit::selectionChanged, this, [this] { textViewDidChangeSelection(); });
    connect(_textView->document(), &QTextDocument::modificationChanged, this, &QWidget::setWindowModified);
    connect(_textView, &QPlainTextEdit::textChanged, this, [this] {
        if (!quietEdit && !colouring)
            textDidChange();
    });
    // The page pass after an edit colours the lines in view; the lines the edit changed beyond them keep
    // their colours at the old places until they come into view, when the page is coloured again.
    connect(_textView->document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        if (quietEdit || colouring)
            return;
        QTextDocument *doc = _textView->document();
        const QTextBlock last = doc->findBlock(from + added);
        for (QTextBlock b = doc->findBlock(from); b.isValid(); b = b.next()) {
            b.setUserState(STALE_COLOURS);
            if (b == last)
                break;
        }
    });
    // Lines come into view by many ways (the scroll bar, Page Down, the caret, an undo, a find, a larger
    // window): the one moment they all share is the view's drawing, which then checks the lines it is
    // about to show.
    _textView->viewport()->installEventFilter(this);

    file_type = scripttext::FT_TCL;
    readSyntax();
    resize(800, 600);
    updateTitle();
    textViewDidChangeSelection();
    QTimer::singleShot(AUTOSTART_DELAY_MS, this, [this] { CheckAutoStart(); });
}

MyDocument::~MyDocument() = default;

bool MyDocument::loadFile(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return false;
    auto text = textcodec::readTextFile(path, textcodec::Chain::Document);
    if (!text)
        return false;
    quietEdit = true;
    _textView->setPlainText(textcodec::normaliseLineEnds(*text));
    quietEdit = false;
    _textView->document()->setModified(false);
    setFileUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    readState = diskStateOf(path);
    Colorize();
    return true;
}

MyDocument::DiskState MyDocument::diskStateOf(const struct stat &st)
{
    DiskState state;
    state.exists = true;
    state.size = qint64(st.st_size);
    state.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    state.device = quint64(st.st_dev);
    state.inode = quint64(st.st_ino);
    return state;
}

MyDocument::DiskState MyDocument::diskStateOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return DiskState();
    return diskStateOf(st);
}

bool MyDocument::saveTo(const QString &path)
{
    // What another window or program wrote into the document's own file since the document read or last
    // saved it is not replaced unasked (another file is checked as the save dialog found it: saveAs).
    if (url.isLocalFile() && QFileInfo(path).absoluteFilePath() == QFileInfo(url.toLocalFile()).absoluteFilePath())
        return saveTo(path, readState, false);
    return saveTo(path, std::nullopt, false);
}

bool MyDocument::saveTo(const QString &path, std::optional<DiskState> expected, bool chosenInDialog)
{
    // The write looks at the file itself, under the file's lock, just before its first change and after
    // any wait for another program's lock: what a program wrote during that wait is seen too, and the
    // question comes after the wait. Answered Replace, the write looks again, against the file as the
    // question saw it. A file that is gone loses nothing by being written again.
    // Messages name the file as the user knows it, not by a descriptor that stands for its name.
    const QString shown = command_line::shown_path(path);
    const QByteArray text = _textView->toPlainText().toUtf8();
    QPointer<MyDocument> self(this);
    // The state the save leaves, taken while the file is still the save's: what another program writes the
    // moment the save lets go is a change the next save asks about.
    struct stat written {};
    for (;;) {
        DiskState seen;
        bool changed = false;
        WriteCheck check;
        if (expected)
            check = [&](const struct stat *now) {
                seen = now ? diskStateOf(*now) : DiskState();
                changed = now && !(seen == *expected);
                return !changed;
            };
        // A full disk keeps the file as it was and the document unsaved; the alert gives the system's words.
        // A save that another program's lock keeps waiting waits in the workbench's dialog, whose Cancel
        // refuses it the same way; while the dialog is up no input reaches this window or any other.
        QString reason;
        const bool saved = replace_file_with(path, text, &reason, check, &written);
        if (!self)
            return false;
        if (saved)
            break;
        if (changed) {
            // The question comes after the save's wait, into which the user may have gone on typing: the
            // first button, the default (Return, and a blank on the button that has the focus), keeps the
            // other program's text, and only a deliberate choice replaces it. (What was typed before the
            // question came reaches no window: the wait's dialog refuses it, and Qt gives none to a window
            // that the question, modal, blocks.)
            const QString since = chosenInDialog ? QStringLiteral("since you chose to save there")
                                                 : QStringLiteral("since this document read or last saved it");
            const bool replace =
                platform::current().alert(
                    displayName(),
                    QStringLiteral("The file %1 has been changed by another program %2. Do you want to replace it "
                                   "with the document's text?")
                        .arg(shown, since),
                    {QStringLiteral("Cancel"), QStringLiteral("Replace")}) == 1;
            if (!self || !replace)
                return false;
            expected = seen;
            continue;
        }
        QString alert = QStringLiteral("The document could not be saved: ") + shown;
        if (!reason.isEmpty())
            alert += QStringLiteral(": ") + reason;
        platform::current().alert(QStringLiteral("Kolvenrast"), alert);
        return false;
    }
    readState = written.st_ino != 0 ? diskStateOf(written) : diskStateOf(path);
    _textView->document()->setModified(false);
    setFileUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    return true;
}

QString MyDocument::displayName() const
{
    // A help document is named by its bare file name.
    if (!url.isEmpty() && !url.isLocalFile() && !url.fileName().isEmpty())
        return url.fileName();
    // Untitled documents are numbered as the platform numbers them, so two of them (and the print
    // window among them) can be told apart.
    if (!url.isLocalFile())
        return untitledNumber == 1 ? QStringLiteral("untitled.tcl")
                                   : QStringLiteral("untitled %1.tcl").arg(untitledNumber);
    if (!nameAsText.isEmpty())
        return nameAsText;
    return QFileInfo(url.toLocalFile()).fileName();
}

void MyDocument::setFileUrl(const QUrl &u)
{
    if (u != url) {
        nameAsText.clear();
        folderAsText.clear();
    }
    url = u;
    if (url.isLocalFile()) {
        filename = scripttext::scriptNameOfPath(url.toLocalFile());
        homepath = scripttext::homePathOfUrl(url);
    }
    updateTitle();
}

void MyDocument::knowAs(const QString &folder, const QString &name)
{
    nameAsText = name;
    folderAsText = folder;
    filename = scripttext::scriptNameOfPath(name);
    homepath = folder;
    updateTitle();
}

QString MyDocument::homeFolder() const
{
    return folderAsText.isEmpty() ? ScriptHost::homeFolder() : folderAsText;
}

void MyDocument::updateTitle()
{
    setWindowTitle(displayName() + QStringLiteral("[*]"));
}

void MyDocument::HighLiteLine(int32_t n)
{
    const scripttext::TextRange r = scripttext::lineRange(_textView->toPlainText(), n);
    QTextCursor c(_textView->document());
    c.setPosition(int(r.start));
    c.setPosition(int(r.start + r.length), QTextCursor::KeepAnchor);
    _textView->setTextCursor(c);
    _textView->ensureCursorVisible();
}

QString MyDocument::lineIndicator() const
{
    return linecount->text();
}

void MyDocument::textViewDidChangeSelection()
{
    const QTextCursor c = _textView->textCursor();
    cdiff = c.selectionStart() - lastSelectionStart;
    lastSelectionStart = c.selectionStart();
    updateLineIndicator();
}

void MyDocument::updateLineIndicator()
{
    const QString prefix = _textView->toPlainText().left(_textView->textCursor().selectionStart());
    const scripttext::CaretLines lines = scripttext::caretLines(prefix, includes.subfiles, includes.subfnum);
    // Wide enough for the largest line number of the document (its own lines, or more with its include
    // files), so that no digit is cut; it only ever grows, so it does not jump as the caret moves.
    const int digits = digitsOf(std::max<int64_t>({lines.expanded, lines.local, _textView->blockCount()}));
    if (const int width = indicatorWidth(*linecount, std::max(digits, INDICATOR_DIGITS)); width > linecount->width())
        linecount->setFixedWidth(width);
    linecount->setText(scripttext::lineIndicatorText(lines));
}

void MyDocument::takeIncludes(const IncludeFiles &inc)
{
    includes = inc;
    updateLineIndicator();
}

void MyDocument::appendPrinted(const QString &text, bool scrollToEnd)
{
    QTextCursor c(_textView->document());
    c.movePosition(QTextCursor::End);
    // Printed text is no change of the user's; what the user typed into the window stays marked, so
    // the window still asks before it closes, whatever was printed since.
    const bool typedInto = _textView->document()->isModified();
    quietEdit = true;
    c.insertText(text);
    quietEdit = false;
    _textView->document()->setModified(typedInto);
    // The run scrolls the window at most every 500 ms; text printed in between is shown by a scroll of
    // the window's own once that time has passed, so the last lines of a run never stay out of view.
    if (scrollToEnd) {
        scrollPrintedToEnd();
    } else if (!printScrollQueued) {
        printScrollQueued = true;
        QTimer::singleShot(PRINT_SCROLL_MS, this, [this] {
            if (printScrollQueued)
                scrollPrintedToEnd();
        });
    }
}

void MyDocument::scrollPrintedToEnd()
{
    printScrollQueued = false;
    QScrollBar *bar = _textView->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Drawn at once: a script that prints in a loop leaves the run loop no time to draw it.
    _textView->viewport()->repaint();
}

void MyDocument::run()
{
    if (RunStarter::refuseWhileRunning())
        return;
    // The print window's text is output, not a script: Run there means the script that printed it, and
    // with that script's window closed (or a run that had no document) there is nothing to run.
    if (pwu) {
        if (printedBy && printedBy != this)
            printedBy->run();
        else
            platform::current().alert(QStringLiteral("Kolvenrast"), QString::fromLatin1(NOTHING_TO_RUN_HERE), {QStringLiteral("OK")});
        return;
    }
    const QString text = _textView->toPlainText();
    force_filetype = 0;
    // Deferred by one run-loop pass, so the menu has closed before the script takes the main thread.
    QPointer<MyDocument> self(this);
    QTimer::singleShot(0, this, [self, text] {
        if (self)
            self->starter.RunProgram(*self, text);
    });
}

void MyDocument::compile()
{
    if (RunStarter::refuseWhileRunning())
        return;
    const QString text = _textView->toPlainText();
    QPointer<MyDocument> self(this);
    QTimer::singleShot(0, this, [self, text] {
        if (self)
            self->starter.CompileProgram(*self, text);
    });
}

void MyDocument::Autostart()
{
    // Its question is a modal alert, which would hold a running script until answered.
    if (RunStarter::refuseWhileRunning())
        return;
    autostart::CreateAutostart(url);
}

bool MyDocument::unchangedUntitled() const
{
    return url.isEmpty() && nameAsText.isEmpty() && !pwu && !manual && !_textView->document()->isModified() &&
           _textView->document()->isEmpty();
}

void MyDocument::checkAutostartAgain()
{
    // Never the check at program start again: that one alone may run autostart.tcl.
    programStart = false;
    QPointer<MyDocument> self(this);
    QTimer::singleShot(AUTOSTART_DELAY_MS, this, [self] {
        if (self)
            self->CheckAutoStart();
    });
}

void MyDocument::CheckAutoStart()
{
    // A print window holds the output of a run, a questionnaire or a compilation: starting the autostart
    // file from it would start that questionnaire or script again in the middle of its own output.
    if (pwu)
        return;
    QPointer<MyDocument> self(this);
    const autostart::Outcome outcome = autostart::CheckAutoStart(
        *this, starter, programStart ? autostart::Check::ProgramStart : autostart::Check::LaterDocument,
        [self] { if (self) self->hide(); },
        [] { platform::current().runLoopSlice(0.01); });
    if (outcome == autostart::Outcome::ScriptRan)
        QCoreApplication::exit(0);
}

bool MyDocument::save()
{
    if (manual) {
        platform::current().playSound(QStringLiteral("Beep"));
        return false;
    }
    if (!url.isLocalFile())
        return saveAs();
    return saveTo(url.toLocalFile());
}

bool MyDocument::saveAs()
{
    if (manual) {
        platform::current().playSound(QStringLiteral("Beep"));
        return false;
    }
    // The file dialog's modal loop would hold a running script until it closed.
    if (RunStarter::refuseWhileRunning())
        return false;
    // A new document's dialog starts in the user's home folder, not in the folder the program runs in.
    const QString start = !folderAsText.isEmpty()  ? folderAsText + u'/' + nameAsText
                          : url.isLocalFile() ? url.toLocalFile()
                                              : save_dialog_start(displayName());
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save"), start,
        QStringLiteral("TCL scripts (*.tcl);;SPIL programs (*.spl);;Questionnaires (*.qdf);;Text (*.txt);;All files (*)"));
    if (path.isEmpty())
        return false;
    // The user agreed to replace the file as the dialog found it (or to make it): what another program
    // writes there from now on, during a wait for its lock too, is asked about as Save asks.
    const DiskState agreed = diskStateOf(path);
    // One file, one window: another window that holds the chosen file closes, as File > Open brings it
    // forward rather than opening it twice. Saving it there would only be overwritten a moment later, so
    // the question says what is lost: that window's file and its unsaved changes. Cancel cancels the save
    // and leaves that window in front. The window goes only once the file holds this document's text: a
    // save that fails leaves both windows as they were, and that window's unsaved changes with it.
    // Both windows are held by guarded pointers: either may close while the question or the save waits.
    QPointer<MyDocument> self(this), replaced;
    if (QPointer<MyDocument> other = controller.documentOfFile(path); other && other != this) {
        if (!other->manual && other->_textView->document()->isModified() &&
            platform::current().alert(
                displayName(),
                QStringLiteral("The file %1 is open in the window %2, which has unsaved changes. If you "
                               "save here, that window's file and its unsaved changes will be replaced.")
                    .arg(path, other->displayName()),
                {QStringLiteral("Replace"), QStringLiteral("Cancel")}) != 0) {
            if (other)
                platform::showInFront(other);
            return false;
        }
        replaced = other;
    }
    if (!self || !saveTo(path, agreed, true))
        return false;
    if (replaced && replaced != this)
        replaced->closeConfirmed();
    return true;
}

bool MyDocument::confirmClose()
{
    // The print window asks as any document once the user has typed into it: its title says it changed.
    if (manual || !_textView->document()->isModified())
        return true;
    // One question at a time for a window: a close of it that comes while its question is up or its save
    // waits (a timer's, a Quit's) is no second question; the answer to the first one decides.
    if (asking)
        return false;
    // The question is about this document: it comes forward first (at Quit, one document after the
    // other), so the user sees what would be saved or lost.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    QPointer<MyDocument> self(this);
    asking = true;
    const int answer = platform::current().alert(
        displayName(), QStringLiteral("Do you want to save the changes you made?"),
        {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")});
    const bool closes = self && (answer == 1 || (answer == 0 && save()));
    if (self)
        asking = false;
    return closes;
}

void MyDocument::closeConfirmed()
{
    closeAnswered = true;
    if (!close())
        closeAnswered = false;
}

void MyDocument::showInFrame(const QRect &frame, bool normal)
{
    if (normal && (windowState() & Qt::WindowMinimized))
        setWindowState(windowState() & ~Qt::WindowMinimized);
    // The window's inside, not its frame: how wide the window manager's frame is, Qt learns only once the
    // window is on the screen again, and a place taken with the frame would be given back without it (the
    // window would creep up by its title bar each time).
    setGeometry(frame);
    keepFrame = frame;
    show();
    // The window manager places a window anew when it maps it again; the first move it makes is taken
    // back in moveEvent. After a moment the window is the user's to move.
    QPointer<MyDocument> self(this);
    QTimer::singleShot(KEEP_FRAME_MS, this, [self] {
        if (self)
            self->keepFrame = QRect();
    });
}

bool MyDocument::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched == _textView->viewport() && !colouring)
        recolourStalePage();
    return QMainWindow::eventFilter(watched, event);
}

void MyDocument::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (keepFrame.isValid() && geometry().topLeft() != keepFrame.topLeft()) {
        const QPoint back = keepFrame.topLeft();
        keepFrame = QRect();
        setGeometry(QRect(back, size()));
    }
}

void MyDocument::closeEvent(QCloseEvent *event)
{
    // While a script runs only the print window and the manuals close: a manual is read-only and nothing
    // of the run lies in it. The document whose script runs never closes under it.
    // A print window the user typed into would ask, and its question would hold the script.
    const bool runsHere = tcle && tcle->doc == static_cast<QObject *>(this);
    const bool wouldAsk = !manual && _textView->document()->isModified();
    if (RunStarter::scriptRunning() && (runsHere || (!pwu && !manual) || wouldAsk)) {
        platform::current().playSound(QStringLiteral("Beep"));
        event->ignore();
        return;
    }
    // A station's last document is not closed by a participant's keystroke: the program would end with it.
    if (!closeAnswered && controller.isLastDocument(this) && !controller.stationMayEnd()) {
        event->ignore();
        return;
    }
    if (!closeAnswered && !confirmClose()) {
        event->ignore();
        return;
    }
    closeAnswered = false;
    event->accept();
    controller.documentClosed(this);
}

// ---- Syntax colouring ----

void MyDocument::readSyntax()
{
    syntax::read_syntax(lists, file_type);
}

void MyDocument::recolourRange(qsizetype start, qsizetype length)
{
    if (length <= 0 || manual)
        return;
    starter.CheckSyntaxType(*this);
    if (file_type == scripttext::FT_TEXT)
        return;
    const QString text = _textView->toPlainText();
    const std::vector<syntax::Colour> colours = syntax::colourRange(text, start, length, lists, file_type);
    colouring = true;
    applyColours(_textView->document(), start, colours);
    colouring = false;
}

void MyDocument::pageRecolourTextView()
{
    QTextDocument *doc = _textView->document();
    if (doc->characterCount() - 1 <= 1)
        return;
    // The whole lines from the first visible one to the one at the bottom edge of the view.
    const auto [first, last] = visibleLines(_textView);
    const qsizetype start = first.position();
    const qsizetype end = std::min<qsizetype>(last.position() + last.length(), doc->characterCount() - 1);
    recolourRange(start, end - start);
}

void MyDocument::recolourStalePage()
{
    if (manual)
        return;
    const auto [first, last] = visibleLines(_textView);
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        if (b.userState() == STALE_COLOURS) {
            pageRecolourTextView();
            return;
        }
        if (b == last)
            return;
    }
}

void MyDocument::Colorize()
{
    // A manual keeps the formatting of its rich text.
    if (!docolorize || manual)
        return;
    file_type = scripttext::FT_TEXT;
    starter.CheckSyntaxType(*this);
    if (file_type == scripttext::FT_TEXT)
        return;
    const QString text = _textView->toPlainText();
    const QString expanded = syntax::expandIncludes(text, scripttext::homePathOfUrl(url), includes);
    updateLineIndicator();
    const int32_t uneven = syntax::read_labels(lists, expanded, file_type);
    recolourRange(0, text.size());
    if (uneven > 0) {
        error_line = syntax::documentLineOf(uneven, includes);
        HighLiteLine(error_line);
    }
}

void MyDocument::Colorize_switch()
{
    docolorize = docolorize ? 0 : 1;
    savecfg();
    Colorize();
}

void MyDocument::textDidChange()
{
    _textView->ensureCursorVisible();
    QTextCursor cursor = _textView->textCursor();
    const int p = cursor.selectionStart();
    const QString text = _textView->toPlainText();
    // Return was just typed: the new line starts with the tabs that began the line it ended.
    if (p >= 1 && text[p - 1] == u'\n' && p >= 2) {
        const qsizetype prev = text.lastIndexOf(u'\n', p - 2);
        if (prev > 0) {
            int tabs = 0;
            for (qsizetype i = prev + 1; i < p - 1 && text[i] == u'\t'; ++i)
                ++tabs;
            if (tabs > 0 && cdiff > 0) {
                quietEdit = true;
                for (int i = 0; i < tabs; ++i)
                    _textView->insertPlainText(QStringLiteral("\t"));
                quietEdit = false;
            }
        }
    }
    pageRecolourTextView();
    QPointer<MyDocument> self(this);
    QTimer::singleShot(REFOCUS_DELAY_MS, this, [self] {
        if (self)
            self->_textView->setFocus();
    });
}

void MyDocument::myperformFindPanelAction(QChar key)
{
    FindPanel *fp = FindPanel::sharedFindPanel(key, _textView);
    fp->show();
    fp->raise();
    fp->activateWindow();
    // What the user types next is the search text, also when the panel was open with another field
    // holding the keyboard.
    fp->searchstring->setFocus(Qt::ShortcutFocusReason);
    fp->searchstring->selectAll();
}

void MyDocument::gotoline()
{
    // The dialogs of the editor's items are modal: while a script runs they are refused (a beep), so the
    // script never waits for them.
    if (RunStarter::refuseWhileRunning())
        return;
    if (const std::optional<int32_t> line = ask_line_number())
        HighLiteLine(*line);
}

void MyDocument::SelectCmd()
{
    if (RunStarter::refuseWhileRunning())
        return;
    if (_textView->isReadOnly()) {
        platform::current().playSound(QStringLiteral("Beep"));
        return;
    }
    QTextCursor c = _textView->textCursor();
    selectcmd picker(c.selectedText());
    picker.awakeFromNib();
    modal::run(picker);
    if (picker.result == 0)
        return;
    // The command goes in front of the selection, with the formatting found there; the selection
    // stays on the text it held.
    const int start = c.selectionStart(), end = c.selectionEnd();
    QTextCursor at(_textView->document());
    at.setPosition(start);
    // A cursor's format is that of the character before its position: step over the one at start.
    at.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    const QTextCharFormat format = at.charFormat();
    at.setPosition(start);
    quietEdit = true;
    at.insertText(picker.incmd, format);
    quietEdit = false;
    c.setPosition(int(start + picker.incmd.size()));
    c.setPosition(int(end + picker.incmd.size()), QTextCursor::KeepAnchor);
    _textView->setTextCursor(c);
    pageRecolourTextView();
}

void MyDocument::showHelpText(const QString &path)
{
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    quietEdit = true;
    if (rtf::isRtf(bytes))
        rtf::importInto(bytes, *_textView->document());
    else
        _textView->setPlainText(QStringLiteral("The help document could not be read: ") + path);
    quietEdit = false;
    manual = true;
    // A manual's keys and clicks (scrolling, selecting, Find) are its own, never a script's.
    setProperty(platform::OWN_INPUT_PROPERTY, true);
    _textView->setReadOnly(true);
    // A manual is read, not edited: its paragraphs wrap at the window's width (scripts keep their lines).
    _textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Undo would take the loaded text back out: a manual has no edit history.
    _textView->setUndoRedoEnabled(false);
    _textView->document()->setModified(false);
    _textView->moveCursor(QTextCursor::Start);
}

QPageLayout MyDocument::printInfo()
{
    if (!setUpPrintInfoDefaults) {
        setUpPrintInfoDefaults = true;
        pageLayout = print_defaults(QPrinter().pageLayout());
    }
    return pageLayout;
}

void MyDocument::setPrintInfo(const QPageLayout &layout)
{
    printInfo();
    if (layout.isValid())
        pageLayout = layout;
}

int MyDocument::printTo(QPagedPaintDevice &device)
{
    device.setPageLayout(printInfo());
    return print_text(*_textView->document(), device);
}

void MyDocument::runPageLayout()
{
    if (RunStarter::refuseWhileRunning())
        return;
    QPrinter printer;
    printer.setPageLayout(printInfo());
    QPageSetupDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        setPrintInfo(printer.pageLayout());
}

void MyDocument::myprintDocument()
{
    if (RunStarter::refuseWhileRunning())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(printInfo());
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // What the user chose in the dialog (paper, orientation) stays the document's.
    setPrintInfo(printer.pageLayout());
    printTo(printer);
}
