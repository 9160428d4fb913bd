#include "engine/TCL_COMPILER.h"
#include "engine/TCL_structs.h"
#include "platform/HeadlessPlatform.h"
#include "platform/command_line.h"
#include "questionnaire/QDFExecute.h"
#include "questionnaire/headless_run.h"
#include "questionnaire/qdf_config.h"
#include "questionnaire/results/result_upload.h"
#include "shell/DocumentController.h"
#include "shell/MyDocument.h"
#include "shell/autostart.h"
#include "shell/placement.h"
#include "shell/programfolder.h"
#include "shell/shellconfig.h"
#include "printed_pdf.h"
#include "shell_test_support.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>
#include <QTextCursor>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DocumentTest : public DocumentFixture {};

} // namespace

TEST_F(DocumentTest, LoadingDecodesAndGivesEveryLineEndOneLineFeed)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QString text;
    };
    const QList<Case> cases = {
        {"crlf.tcl", "PRINT 1\r\nPRINT 2\r\n", "PRINT 1\nPRINT 2\n"},
        {"cr.tcl", "A\rB\r", "A\nB\n"},
        {"latin.txt", "Gr\xFC\xDF" "e\n", "Grüße\n"},
        {"utf8 name ä.spl", "\xC3\xA4", "ä"},
    };
    for (const Case &c : cases) {
        MyDocument *doc = documents.openDocument(file(c.name, c.bytes));
        ASSERT_NE(doc, nullptr) << c.name;
        EXPECT_EQ(doc->textView()->toPlainText(), c.text) << c.name;
        EXPECT_EQ(doc->displayName(), QString::fromUtf8(c.name));
        EXPECT_FALSE(doc->textView()->document()->isModified()) << c.name;
    }
    EXPECT_EQ(documents.openDocument(folder.filePath(QStringLiteral("missing.tcl"))), nullptr);
    EXPECT_EQ(documents.openDocument(file("picture.jpg", "\xFF\xD8")), nullptr);
}

TEST_F(DocumentTest, SavesUtf8AndTakesTheNewName)
{
    MyDocument *doc = documents.newDocument();
    EXPECT_EQ(doc->displayName(), QStringLiteral("untitled.tcl"));
    doc->textView()->setPlainText(QStringLiteral("TEXT \"Grüße\"\n"));
    const QString path = folder.filePath(QStringLiteral("saved script.tcl"));
    ASSERT_TRUE(doc->saveTo(path));
    EXPECT_EQ(readFile(path), QByteArray("TEXT \"Gr\xC3\xBC\xC3\x9F" "e\"\n"));
    EXPECT_EQ(doc->displayName(), QStringLiteral("saved script.tcl"));
    EXPECT_EQ(doc->filename, QStringLiteral("saved script"));
    EXPECT_EQ(doc->homepath, folder.path());
}

// Save on a disk that fills: the script on disk stays as it was, the document stays unsaved, and the
// failure is told.
TEST_F(DocumentTest, SaveOnAFullDiskKeepsTheFileAndTheChanges)
{
    const QString path = file("kept.tcl", "PRINT \"the script as it was\"\n");
    MyDocument *doc = documents.openDocument(path);
    ASSERT_NE(doc, nullptr);
    doc->textView()->insertPlainText(QString(20000, u'x')); // typed at the start
    ASSERT_TRUE(doc->textView()->document()->isModified());
    bool saved = true;
    {
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        saved = doc->save();
    }
    EXPECT_FALSE(saved);
    EXPECT_TRUE(doc->textView()->document()->isModified());
    EXPECT_EQ(readFile(path), QByteArray("PRINT \"the script as it was\"\n"));
    ASSERT_EQ(scope.headless.alerts.size(), 1u);
    // With the system's reason: the write went past the size a file may have.
    EXPECT_EQ(scope.headless.alerts[0].text, QStringLiteral("The document could not be saved: ") + path +
                                                 QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
    // With room it saves.
    EXPECT_TRUE(doc->save());
    EXPECT_FALSE(doc->textView()->document()->isModified());
    EXPECT_EQ(readFile(path), QByteArray(20000, 'x') + "PRINT \"the script as it was\"\n");
}

// Save of a file the user may not write (run as the user nobody, whose effective ids the test takes for
// the save alone): the user's own script made read-only, the same reached through a symbolic link, and
// another user's script in a folder of the user's own. Each keeps every byte and its permissions, the
// document stays unsaved, and the failure is told.
TEST_F(DocumentTest, SaveOfAFileTheUserMayNotWriteKeepsTheFileAndTheChanges)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking another user's ids needs root";
    constexpr uid_t NOBODY = 65534;
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const QString home = folder.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), NOBODY, NOBODY), 0);
    const QByteArray old = "PRINT \"the script as it was\"\n";
    struct Case {
        const char *opened; // the name the document has
        const char *file;   // the file that must stay
        uid_t uid;
        mode_t mode;
    };
    const Case cases[] = {
        {"mine.tcl", "mine.tcl", NOBODY, 0444},
        {"link.tcl", "mine.tcl", NOBODY, 0444},
        {"theirs.tcl", "theirs.tcl", 0, 0644},
    };
    ASSERT_TRUE(QFile::link(QStringLiteral("mine.tcl"), home + QStringLiteral("/link.tcl")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opened);
        const QString file = home + QLatin1Char('/') + QLatin1String(c.file);
        const QString opened = home + QLatin1Char('/') + QLatin1String(c.opened);
        (void)::chmod(QFile::encodeName(file).constData(), 0644);
        writeFile(file, old);
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), c.uid, c.uid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
        MyDocument *doc = documents.openDocument(opened);
        ASSERT_NE(doc, nullptr);
        doc->textView()->insertPlainText(QStringLiteral("PRINT \"typed\"\n"));
        scope.headless.alerts.clear();
        ASSERT_EQ(::setegid(NOBODY), 0);
        ASSERT_EQ(::seteuid(NOBODY), 0);
        const bool saved = doc->save();
        ASSERT_EQ(::seteuid(0), 0);
        ASSERT_EQ(::setegid(0), 0);
        EXPECT_FALSE(saved);
        EXPECT_TRUE(doc->textView()->document()->isModified());
        EXPECT_EQ(readFile(file), old);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        ASSERT_EQ(scope.headless.alerts.size(), 1u);
        EXPECT_EQ(scope.headless.alerts[0].text, QStringLiteral("The document could not be saved: ") + opened +
                                                     QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EACCES)));
        EXPECT_TRUE(QDir(home).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
        doc->textView()->document()->setModified(false);
        // The next case opens the same file through its link: a file open already would only come forward.
        doc->close();
    }
}

// The editor's Save never changes who may read or write the script (run as the user nobody, whose
// effective ids the test takes for the save alone): nobody's script shared with another user by an ACL,
// and another user's script that nobody may write through its group, in a folder of nobody's own. Each
// gets the typed text and keeps its owner, group, permissions and ACL as getfacl shows them; the other
// user's script stays the same file; nothing is left beside them.
TEST_F(DocumentTest, SaveKeepsWhoMayReadAndWriteTheScript)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking another user's ids needs root";
    if (QStandardPaths::findExecutable(QStringLiteral("getfacl")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("setfacl")).isEmpty())
        GTEST_SKIP() << "getfacl and setfacl are not installed";
    constexpr uid_t NOBODY = 65534;
    const auto tool = [](const QString &program, const QStringList &args) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(30000);
        return p.exitCode() == 0 ? QString::fromLocal8Bit(p.readAllStandardOutput()) : QStringLiteral("<failed>");
    };
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const QString home = folder.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), NOBODY, NOBODY), 0);
    struct Case {
        const char *name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        const char *acl; // nullptr: none
    } const cases[] = {
        {"shared.tcl", NOBODY, NOBODY, 0640, "u:1:rw"},
        {"theirs.tcl", 0, NOBODY, 0660, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = home + QLatin1Char('/') + QLatin1String(c.name);
        writeFile(file, "PRINT \"the script as it was\"\n");
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
        if (c.acl) {
            ASSERT_NE(tool(QStringLiteral("setfacl"), {QStringLiteral("-m"), QLatin1String(c.acl), file}), QStringLiteral("<failed>"));
        }
        const QString before = tool(QStringLiteral("getfacl"), {QStringLiteral("-n"), file});
        struct stat was {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &was), 0);
        MyDocument *doc = documents.openDocument(file);
        ASSERT_NE(doc, nullptr);
        doc->textView()->moveCursor(QTextCursor::End);
        doc->textView()->insertPlainText(QStringLiteral("PRINT \"typed\"\n"));
        ASSERT_EQ(::setegid(NOBODY), 0);
        ASSERT_EQ(::seteuid(NOBODY), 0);
        const bool saved = doc->save();
        ASSERT_EQ(::seteuid(0), 0);
        ASSERT_EQ(::setegid(0), 0);
        EXPECT_TRUE(saved);
        EXPECT_EQ(readFile(file), "PRINT \"the script as it was\"\nPRINT \"typed\"\n");
        EXPECT_EQ(tool(QStringLiteral("getfacl"), {QStringLiteral("-n"), file}), before);
        struct stat now {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &now), 0);
        EXPECT_EQ(now.st_uid, c.uid);
        EXPECT_EQ(now.st_gid, c.gid);
        EXPECT_EQ(now.st_mode, was.st_mode);
        if (c.uid != NOBODY) {
            EXPECT_EQ(now.st_ino, was.st_ino) << "written where it is";
        }
    }
    EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"shared.tcl", "theirs.tcl"}));
}

// Text documents print through Page Setup… and Print… of the File menu: printed into a PDF and read back
// with poppler, every line is there in order, over as many pages as it takes, inside the margins of the
// document's page layout (an inch on every side until the user sets others).
TEST_F(DocumentTest, TextDocumentsPrintInsideTheirPageLayout)
{
    MyDocument *doc = documents.newDocument();
    QStringList items;
    for (QAction *menu : doc->menuBar()->actions())
        if (menu->text() == QLatin1String("&File"))
            for (QAction *a : menu->menu()->actions())
                items << a->text();
    EXPECT_TRUE(items.contains(QStringLiteral("Page Setup…"))) << items.join(u'|').toStdString();
    EXPECT_TRUE(items.contains(QStringLiteral("Print…"))) << items.join(u'|').toStdString();

    QString text;
    for (int i = 1; i <= 150; ++i)
        text += QStringLiteral("line%1 PRINT\n").arg(i);
    doc->textView()->setPlainText(text);
    EXPECT_EQ(doc->printInfo().margins(QPageLayout::Point), QMarginsF(72, 72, 72, 72));

    struct Case {
        const char *name;
        double margin; // 0: the defaults
    };
    for (const Case &c : {Case{"defaults", 0}, Case{"two inches", 144}}) {
        if (c.margin > 0) {
            QPageLayout layout = doc->printInfo();
            layout.setMargins(QMarginsF(c.margin, c.margin, c.margin, c.margin));
            doc->setPrintInfo(layout);
        }
        const double margin = c.margin > 0 ? c.margin : 72;
        const QString pdf = folder.filePath(QStringLiteral("printed %1.pdf").arg(c.name));
        {
            QPdfWriter writer(pdf);
            writer.setResolution(300);
            doc->printTo(writer);
        }
        const QString info = QString::fromUtf8(tool(QStringLiteral("pdfinfo"), {pdf}));
        const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
        ASSERT_TRUE(pages.hasMatch()) << c.name << info.toStdString();
        EXPECT_GE(pages.captured(1).toInt(), 2) << c.name;
        const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)")).match(info);
        ASSERT_TRUE(size.hasMatch()) << c.name;
        const double pageW = size.captured(1).toDouble(), pageH = size.captured(2).toDouble();

        const QList<PdfWord> words = pdfWords(pdf);
        QStringList lines;
        for (const PdfWord &w : words) {
            if (w.text.startsWith(QLatin1String("line")))
                lines << w.text;
            EXPECT_GE(w.xMin, margin - 1) << c.name << " " << w.text.toStdString();
            EXPECT_GE(w.yMin, margin - 1) << c.name << " " << w.text.toStdString();
            EXPECT_LE(w.xMin, pageW - margin) << c.name;
            EXPECT_LE(w.yMin, pageH - margin) << c.name << " " << w.text.toStdString() << " page " << w.page;
        }
        ASSERT_EQ(lines.size(), 150) << c.name;
        for (int i = 0; i < 150; ++i)
            EXPECT_EQ(lines[i], QStringLiteral("line%1").arg(i + 1)) << c.name;
        ASSERT_FALSE(words.isEmpty());
        EXPECT_EQ(words.first().page, 1);
        EXPECT_LE(words.first().xMin, margin + 12) << c.name << ": the text starts at the margin";
        EXPECT_LE(words.first().yMin, margin + 20) << c.name;
    }
}

// Lines wider than the page go on in the next printed line: nothing is cut at the right margin. A
// script with long comment lines, sixty lines of 110 characters, and a word wider than the page (cut
// anywhere, its characters kept), each printed into a PDF on A4 and read back with poppler.
TEST_F(DocumentTest, LinesWiderThanThePageWrapAndKeepEveryCharacter)
{
    QString sixty;
    for (int line = 1; line <= 60; ++line) {
        QString text;
        for (int word = 1; text.size() < 110; ++word)
            text += QStringLiteral("w%1x%2 ").arg(line, 2, 10, QChar(u'0')).arg(word, 2, 10, QChar(u'0'));
        sixty += text.left(109) + QStringLiteral("E\n");
    }
    ASSERT_EQ(sixty.section(u'\n', 0, 0).size(), 110);
    struct Case {
        const char *name;
        QString text;
    };
    const QList<Case> cases = {
        {"reaction_time.tcl",
         QString::fromUtf8(readFile(testpaths::sourcePath(QStringLiteral("/examples/reaction_time.tcl"))))},
        {"sixty lines of 110", sixty},
        {"one long word", QStringLiteral("PRINT \"") + QString(300, u'Q') + QStringLiteral("\"\n\tEND\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.text.size(), 300);
        MyDocument *doc = documents.newDocument();
        doc->textView()->setPlainText(c.text);
        const QString pdf = folder.filePath(QStringLiteral("wide %1.pdf").arg(QString::fromUtf8(c.name)));
        {
            QPdfWriter writer(pdf);
            writer.setResolution(1200); // the print dialog's printer: high resolution
            writer.setPageSize(QPageSize(QPageSize::A4));
            EXPECT_GE(doc->printTo(writer), 1);
        }
        expectPrintedWholeInsideMargins(pdf, c.text, 72);
        doc->closeConfirmed();
    }
}

TEST_F(DocumentTest, HighlightSelectsTheLineAndTheIndicatorFollowsTheCaret)
{
    MyDocument *doc = documents.newDocument();
    doc->textView()->setPlainText(QStringLiteral("first\nsecond\nlast"));
    struct Case {
        int line;
        QString selected;
        QString indicator;
    };
    const QList<Case> cases = {
        {1, "first", "Line: 1 : 1"},
        {2, "second", "Line: 2 : 2"},
        {3, "last", "Line: 3 : 3"},
        {8, "last", "Line: 3 : 3"},
        {0, "first\u2029second\u2029last", "Line: 1 : 1"},
    };
    for (const Case &c : cases) {
        doc->HighLiteLine(c.line);
        EXPECT_EQ(doc->textView()->textCursor().selectedText(), c.selected) << c.line;
        EXPECT_EQ(doc->lineIndicator(), c.indicator) << c.line;
    }
    QTextCursor end = doc->textView()->textCursor();
    end.movePosition(QTextCursor::End);
    doc->textView()->setTextCursor(end);
    EXPECT_EQ(doc->lineIndicator(), QStringLiteral("Line: 3 : 3"));
}

// The line indicator counts the caret's expanded line by the document's own include files: those its
// colouring pass found, or its own last compilation. Another document's compilation changes nothing.
TEST_F(DocumentTest, TheLineIndicatorCountsByTheDocumentsOwnIncludeFiles)
{
    ScriptEngine realEngine;
    RunStarter compiling{realEngine, documents};
    documents.setStarter(&compiling);
    file("inc.tcl", "b1 = 1\nb2 = 2\nb3 = 3\nb4 = 4\nb5 = 5\n");
    const QByteArray text = "INCLUDE \"/inc.tcl\"\nb6 = 6\nb7 = 7\nb8 = 8\nb9 = 9\nb10 = 10\nEND\n";
    const QString a = file("a.tcl", text);
    const QString b = file("b.tcl", "b1 = 1\nb2 = 2\nb3 = 3\nb4 = 4\nb5 = 5\nb6 = 6\nEND\n");
    const auto caretOnLine6 = [](MyDocument *doc) {
        doc->HighLiteLine(6);
        QTextCursor c = doc->textView()->textCursor();
        c.setPosition(c.selectionStart());
        doc->textView()->setTextCursor(c);
        return doc->lineIndicator();
    };
    const auto compiled = [](MyDocument *doc) {
        doc->compile();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    struct Case {
        const char *name;
        uint8_t colouring;
    };
    const uint8_t colouringBefore = docolorize;
    const uint32_t programLengthBefore = prglen; // the other tests' compilers compile nothing
    for (const Case &c : {Case{"colouring off", 0}, Case{"colouring on", 1}}) {
        SCOPED_TRACE(c.name);
        docolorize = c.colouring;
        MyDocument *docA = documents.openDocument(a);
        MyDocument *docB = documents.openDocument(b);
        ASSERT_TRUE(docA && docB);
        // The colouring pass of the loaded text finds the include file; without colouring only the
        // compilation does.
        EXPECT_EQ(caretOnLine6(docA), c.colouring ? QStringLiteral("Line: 11 : 6") : QStringLiteral("Line: 6 : 6"));
        compiled(docA);
        EXPECT_EQ(caretOnLine6(docA), QStringLiteral("Line: 11 : 6"));
        EXPECT_EQ(caretOnLine6(docB), QStringLiteral("Line: 6 : 6")) << "A's include files are not B's";
        compiled(docB);
        EXPECT_EQ(caretOnLine6(docA), QStringLiteral("Line: 11 : 6")) << "B's compilation leaves A's count";
        EXPECT_EQ(caretOnLine6(docB), QStringLiteral("Line: 6 : 6"));
        docA->closeConfirmed();
        docB->closeConfirmed();
    }
    docolorize = colouringBefore;
    prglen = programLengthBefore;
    documents.setStarter(&starter);
}

TEST_F(DocumentTest, PrintWindowIsAnUntitledDocumentUntilTheNextNewDocument)
{
    EXPECT_FALSE(documents.printWindowUp());
    documents.print(QStringLiteral("one\n"), false);
    documents.print(QStringLiteral("two\n"), true);
    MyDocument *first = documents.printDocument();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pwu, 1);
    EXPECT_EQ(first->textView()->toPlainText(), QStringLiteral("one\ntwo\n"));
    EXPECT_EQ(first->displayName(), QStringLiteral("untitled.tcl"));
    EXPECT_EQ(first->textView()->font().family(), QStringLiteral("Courier New Fett"));

    // A new document sends the next printed line to a new print window; the old one stays open.
    documents.newDocument();
    EXPECT_FALSE(documents.printWindowUp());
    documents.print(QStringLiteral("three\n"), false);
    ASSERT_NE(documents.printDocument(), first);
    EXPECT_EQ(documents.printDocument()->textView()->toPlainText(), QStringLiteral("three\n"));
    EXPECT_TRUE(documents.documents().contains(first));

    // Closing the print window: the next line opens another.
    MyDocument *second = documents.printDocument();
    second->close();
    EXPECT_FALSE(documents.printWindowUp());
}

TEST_F(DocumentTest, DocumentWindowsHideDuringARunAndComeBackAfterIt)
{
    MyDocument *a = documents.newDocument();
    MyDocument *b = documents.newDocument();
    documents.runBegins();
    documents.hideDocuments();
    EXPECT_FALSE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
    documents.runEnded(a);
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
}

// A run that sees the document windows hidden and asks for one CHAIN link.
class ChainOnceEngine : public ScriptEngine {
public:
    std::function<bool()> windowsHidden;
    QString next;
    int runs = 0;
    int hiddenDuringRuns = 0;
    int32_t compile(const QString &, TCL_EXECUTE *) override { return 0; }
    int32_t execute(TCL_EXECUTE *) override
    {
        hiddenDuringRuns += windowsHidden() ? 1 : 0;
        if (runs++ == 0)
            chain_path = next;
        return 0;
    }
};

TEST_F(DocumentTest, WindowsComeBackWhereTheUserLeftThemAfterARunAndBetweenChainLinks)
{
    ChainOnceEngine chaining;
    RunStarter chainStarter(chaining, documents);
    documents.setStarter(&chainStarter);
    MyDocument *script = documents.newDocument();
    MyDocument *other = documents.newDocument();
    script->setGeometry(QRect(140, 90, 520, 410));
    other->setGeometry(QRect(700, 300, 300, 200));
    const QRect scriptFrame = script->geometry(), otherFrame = other->geometry();
    chaining.windowsHidden = [&] { return !script->isVisible() && !other->isVisible(); };
    chaining.next = file("linked.tcl", "PRINT 2\n");
    chain_flag = 0;

    chainStarter.RunProgram(*script, QStringLiteral("PRINT 1\n"));
    EXPECT_EQ(chaining.runs, 2);
    EXPECT_EQ(chaining.hiddenDuringRuns, 2) << "hidden during both links";
    EXPECT_TRUE(script->isVisible());
    EXPECT_TRUE(other->isVisible());
    EXPECT_EQ(script->geometry(), scriptFrame);
    EXPECT_EQ(other->geometry(), otherFrame);
    documents.setStarter(&starter);
}

// A run that prints into the print window (or does not) and asks for no CHAIN link.
class PrintingEngine : public ScriptEngine {
public:
    std::function<void()> during;
    int32_t compile(const QString &, TCL_EXECUTE *) override { return 0; }
    int32_t execute(TCL_EXECUTE *) override
    {
        if (during)
            during();
        return 0;
    }
};

// After a run that printed, the print window is in front of the editor; after one that printed nothing,
// the editor is, even with an earlier print window open.
TEST_F(DocumentTest, APrintingRunLeavesThePrintWindowInFront)
{
    PrintingEngine printing;
    RunStarter printStarter(printing, documents);
    documents.setStarter(&printStarter);
    MyDocument *script = documents.newDocument();
    auto settle = [] {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    struct Step {
        const char *what;
        bool prints;
    } steps[] = {{"first run prints", true}, {"a run without output", false}, {"printing again", true}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        printing.during = step.prints ? std::function<void()>([this] { documents.print(QStringLiteral("result\n"), true); })
                                      : std::function<void()>();
        printStarter.RunProgram(*script, QStringLiteral("PRINT 1\n"));
        settle();
        MyDocument *output = documents.printDocument();
        ASSERT_NE(output, nullptr);
        EXPECT_TRUE(output->isVisible());
        EXPECT_TRUE(script->isVisible());
        EXPECT_EQ(QApplication::activeWindow(), step.prints ? static_cast<QWidget *>(output) : static_cast<QWidget *>(script));
    }
    documents.setStarter(&starter);
}

// Every text document checks for the autostart files a moment after its window loads, the first one and
// each later one; a print window (the output of a run) does not.
TEST_F(DocumentTest, EveryLaterDocumentChecksForAutostartButThePrintWindowDoesNot)
{
    writeFile(programfolder::file(autostart::QUESTIONNAIRE_NAME), "END\n");
    auto starts = [this] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        int n = 0;
        for (const auto &a : scope.headless.alerts)
            n += a.text == QStringLiteral("Questionnaires are not available yet.") ? 1 : 0;
        return n;
    };
    documents.newDocument();
    EXPECT_EQ(starts(), 1) << "the first document";
    documents.newDocument();
    EXPECT_EQ(starts(), 2) << "a later document";
    documents.print(QStringLiteral("output\n"), false);
    EXPECT_EQ(starts(), 2) << "the print window";
    QFile::remove(programfolder::file(autostart::QUESTIONNAIRE_NAME));
}

TEST_F(DocumentTest, QuitAsksEveryQuestionBeforeClosingAnything)
{
    documents.print(QStringLiteral("results of the last run\n"), false);
    MyDocument *printWindow = documents.printDocument();
    MyDocument *a = documents.newDocument();
    MyDocument *b = documents.newDocument();
    a->textView()->insertPlainText(QStringLiteral("PRINT 1\n"));
    b->textView()->insertPlainText(QStringLiteral("PRINT 2\n"));

    // "Don't Save" for the first changed document, then Cancel: nothing is closed, nothing is lost.
    scope.headless.alertAnswers << 1 << 2;
    EXPECT_FALSE(documents.quit());
    EXPECT_EQ(scope.headless.alerts.size(), 2u);
    EXPECT_EQ(documents.documents().size(), 3);
    EXPECT_TRUE(printWindow->isVisible());
    EXPECT_EQ(printWindow->textView()->toPlainText(), QStringLiteral("results of the last run\n"));
    EXPECT_EQ(a->textView()->toPlainText(), QStringLiteral("PRINT 1\n"));
    EXPECT_TRUE(a->textView()->document()->isModified());

    // "Don't Save" for both: every document closes, each asked once.
    scope.headless.alerts.clear();
    scope.headless.alertAnswers << 1 << 1;
    EXPECT_TRUE(documents.quit());
    EXPECT_EQ(scope.headless.alerts.size(), 2u);
    EXPECT_TRUE(documents.documents().isEmpty());
}

// What a question's modal loop lets happen while Quit asks about one window (a timer's close of another
// window, which asks its own question; a print window opened by a notice; a second Quit) changes nothing
// of Quit's round: the window that closed is neither asked again nor touched, the new one is closed with
// the rest, and the second Quit asks nothing.
TEST_F(DocumentTest, QuitAsksEachWindowOnceWhateverClosesOrOpensMeanwhile)
{
    class Meanwhile : public platform::HeadlessPlatform {
    public:
        std::function<void()> duringFirstQuestion;
        int alert(const QString &title, const QString &text, const QStringList &buttons) override
        {
            if (auto act = std::exchange(duringFirstQuestion, nullptr))
                act();
            return HeadlessPlatform::alert(title, text, buttons);
        }
    } meanwhile;
    platform::install(&meanwhile);
    MyDocument *first = documents.newDocument();
    QPointer<MyDocument> second = documents.newDocument();
    MyDocument *third = documents.newDocument();
    for (MyDocument *d : {first, second.data(), third})
        d->textView()->insertPlainText(QStringLiteral("PRINT 1\n"));

    bool secondQuit = true;
    meanwhile.duringFirstQuestion = [&] {
        second->close(); // asks its own question: Don't Save
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        documents.print(QStringLiteral("a notice\n"), true);
        secondQuit = documents.quit();
    };
    // Don't Save for every question.
    meanwhile.alertAnswers << 1 << 1 << 1;
    EXPECT_TRUE(documents.quit());
    platform::install(&scope.headless);
    EXPECT_TRUE(second.isNull()) << "the window closed during the question is gone";
    EXPECT_FALSE(secondQuit);
    QStringList asked;
    for (const auto &a : meanwhile.alerts)
        asked << a.title;
    EXPECT_EQ(asked, (QStringList{"untitled 2.tcl", "untitled.tcl", "untitled 3.tcl"}));
    EXPECT_TRUE(documents.documents().isEmpty());
}

TEST_F(DocumentTest, UntitledDocumentsAreNumberedAsThePlatformNumbersThem)
{
    MyDocument *first = documents.newDocument();
    documents.print(QStringLiteral("x\n"), false);
    MyDocument *third = documents.newDocument();
    const MyDocument *opened = documents.openDocument(file("named.tcl", "PRINT 1\n"));
    MyDocument *fourth = documents.newDocument();
    EXPECT_EQ(first->displayName(), QStringLiteral("untitled.tcl"));
    EXPECT_EQ(documents.printDocument()->displayName(), QStringLiteral("untitled 2.tcl"));
    EXPECT_EQ(third->displayName(), QStringLiteral("untitled 3.tcl"));
    EXPECT_EQ(opened->displayName(), QStringLiteral("named.tcl"));
    EXPECT_EQ(fourth->displayName(), QStringLiteral("untitled 4.tcl")) << "an opened file takes no number";
    EXPECT_TRUE(fourth->windowTitle().startsWith(QStringLiteral("untitled 4.tcl")));
}

TEST_F(DocumentTest, FilesNamedOnTheCommandLineOpenAsDocuments)
{
    const QString a = file("a.tcl", "PRINT 1\n");
    const QString b = file("b.qdf", "TXT x\n");
    // Two names that are not UTF-8: a Latin-1 "é" and a byte Latin-1 has no character for.
    const QByteArray folderName = QFile::encodeName(folder.path());
    for (const char *name : {"/caf\xE9.tcl", "/x\x85y.tcl"}) {
        const int fd = ::open((folderName + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "PRINT 1\n", 8), 8);
        ::close(fd);
    }
    QList<command_line::Path> named;
    for (const QByteArray &arg : {QFile::encodeName(a), QByteArray("-style"), QUrl::fromLocalFile(b).toString().toUtf8(),
                                  folderName + "/caf\xE9.tcl", folderName + "/x\x85y.tcl"})
        named << command_line::path(arg.constData());
    documents.openAtStart(named);
    QStringList names, homes;
    for (const MyDocument *d : documents.documents()) {
        names << d->displayName();
        homes << d->homeFolder();
    }
    EXPECT_EQ(names, (QStringList{"a.tcl", "b.qdf", "caf\u00e9.tcl", "x\ufffdy.tcl"}));
    EXPECT_EQ(homes, QStringList(4, QFileInfo(folder.path()).absoluteFilePath()));
}

TEST_F(DocumentTest, WithoutFilesTheProgramStartsWithAnUntitledDocument)
{
    documents.openAtStart({});
    ASSERT_EQ(documents.documents().size(), 1);
    EXPECT_EQ(documents.documents().first()->displayName(), QStringLiteral("untitled.tcl"));
}

TEST(PlacementTest, FramesAreKeptOnAScreen)
{
    const QList<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    struct Case {
        const char *name;
        QRect frame;
        QPoint topLeft;
    };
    const QList<Case> cases = {
        {"inside stays", QRect(100, 100, 400, 300), QPoint(100, 100)},
        {"on no display goes to the first", QRect(5000, 100, 400, 300), QPoint(1520, 100)},
        {"over the right edge of the second display", QRect(3100, 900, 400, 300), QPoint(2800, 724)},
        {"negative coordinates", QRect(-500, -200, 400, 300), QPoint(0, 0)},
        {"mostly on the second display", QRect(1800, 50, 400, 300), QPoint(1920, 50)},
        {"larger than the display", QRect(300, 300, 3000, 2000), QPoint(0, 0)},
    };
    for (const Case &c : cases) {
        const QRect r = placement::keepOnScreen(c.frame, two);
        EXPECT_EQ(r.topLeft(), c.topLeft) << c.name;
        EXPECT_EQ(r.size(), c.frame.size()) << c.name;
    }
}

// A questionnaire's upload that fails before its request ends the program: the alert first, then, once the
// questionnaire's end has returned, the question for every changed document, as at Quit.
TEST_F(DocumentTest, AnUploadThatEndsTheProgramAsksToSaveFirst)
{
    MyDocument *a = documents.newDocument();
    a->textView()->insertPlainText(QStringLiteral("PRINT 1\n"));
    qdf::resultfiles::setEndProgramHook([this](int code) { documents.endProgramAfterQuestionnaire(code); });
    QTemporaryDir home;
    qdf::homepath = home.path(); // no table there: the upload cannot read its file
    qdf::ScriptedPages pages;
    qdf::ScriptedHost host(QDateTime(QDate(2024, 4, 3), QTime(9, 5, 7)), home.path(), 1);
    qdf::QDFExecute runner(host, pages);
    const QDateTime now(QDate(2024, 4, 3), QTime(9, 5, 8));

    // OK, then Cancel at the question: the program goes on, nothing is closed.
    scope.headless.alertAnswers << 0 << 2;
    qdf::resultfiles::uploadResults(runner, QStringLiteral("127.0.0.1"), now);
    ASSERT_EQ(scope.headless.alerts.size(), 1u);
    EXPECT_EQ(scope.headless.alerts.at(0).title, QStringLiteral("post to server failed"));
    QCoreApplication::processEvents();
    ASSERT_EQ(scope.headless.alerts.size(), 2u);
    EXPECT_EQ(scope.headless.alerts.at(1).text, QStringLiteral("Do you want to save the changes you made?"));
    EXPECT_EQ(documents.documents().size(), 1);
    EXPECT_TRUE(a->textView()->document()->isModified());
    // (The other answers end the application's event loop, which the other tests of this program need.)
    qdf::resultfiles::setEndProgramHook(nullptr);
}
