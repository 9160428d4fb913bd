/*
 * Follows the help texts from RTF bytes to the windows that show them. The importer turns RTF into
 * plain or formatted text, the manual parser cuts that text at its diamond signs into entries of
 * the form syntax@description, and the command picker filters those entries and hands one syntax
 * line back to the editor. Other tests open whole manuals as read-only documents or in the HELP
 * window and check how they wrap. Several tests read the built manuals from the bin folder, so
 * these must exist before the run. The program folder, the language flag and the queued dialog
 * answers outlive a test, so tests that depend on them set or clear them first.
 */
#include "engine/command_table.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentController.h"
#include "shell/MyDocument.h"
#include "shell/commandpicker.h"
#include "shell/helpwindow.h"
#include "shell/modal.h"
#include "shell/programfolder.h"
#include "shell/rtfimport.h"
#include "shell/shellconfig.h"
#include "shell_test_support.h"
#include "tests/support/TestPaths.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <cstring>
#include <utility>

// Font and colour tables, the info group and groups marked with \* add nothing to the text. \par
// and \line both become a line feed, and the blank that ends a control word is swallowed, so "\par
// World" gives no leading space.
TEST(RtfImport, DecodesEscapesAndSkipsTables)
{
    struct Case {
        const char *rtf;
        QString text;
    } cases[] = {
        {R"({\rtf1\ansi{\fonttbl{\f0 Helvetica;}}{\colortbl;\red255\green0\blue0;}\f0 Hello\par World})", "Hello\nWorld"},
        {R"({\rtf1\ansi Gr\'fc\'dfe \'80\par})", "Grüße €\n"},                  // \'hh in code page 1252
        {R"({\rtf1\mac \'8a})", "ä"},                                            // Mac Roman
        {R"({\rtf1\uc1 \u9670?LINE x\u9670?Draws.})", "\u25C6LINE x\u25C6Draws."}, // the stand-in is skipped
        {R"({\rtf1\u-10179\'3f\u-8704\'3f})", "\U0001F600"},                  // a surrogate pair, negative numbers
        {R"({\rtf1\uc0 \u228 x})", "äx"},
        {R"({\rtf1 a\{b\}c\\d\tab e\line f})", "a{b}c\\d\te\nf"},
        {R"({\rtf1 {\*\generator Writer;}{\info{\title T}}visible})", "visible"},
        {R"({\rtf1 {\b bold} plain)", "bold plain"}, // an unclosed group ends with the text
    };
    for (const Case &c : cases)
        EXPECT_EQ(rtf::plainText(QByteArray(c.rtf)), c.text) << c.rtf;
    EXPECT_TRUE(rtf::isRtf("{\\rtf1 x}"));
    EXPECT_FALSE(rtf::isRtf("plain"));
}

// The runs follow each other without separators, so positions in the plain text tell them apart:
// bold starts at 6, big at 10, red at 13 and centre at 16.
TEST(RtfImport, KeepsCharacterFormatting)
{
    ensureApp();
    QTextDocument doc;
    rtf::importInto(R"({\rtf1{\colortbl;\red255\green0\blue0;}plain {\b bold}{\i\fs48 big}{\cf1 red}\qc centre\par})", doc);
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("plain boldbigredcentre\n")); // the blank ends \qc
    const auto formatAt = [&](int pos) {
        QTextCursor c(&doc);
        // A cursor reports the format of the character before it, so the character at pos is read
        // from pos + 1.
        c.setPosition(pos + 1);
        return c.charFormat();
    };
    EXPECT_NE(formatAt(0).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(6).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(10).fontItalic());
    // \fs counts half points, so 48 means 24 points.
    EXPECT_EQ(formatAt(10).fontPointSize(), 24);
    // The colour table opens with an empty entry, which is number 0, so \cf1 means the red one.
    EXPECT_EQ(formatAt(13).foreground().color(), QColor(255, 0, 0));
    // \qc belongs to the whole paragraph, so the block is centred from its start although the word
    // comes last. The mask removes the vertical alignment flags before the comparison.
    EXPECT_EQ(doc.firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

namespace {

QString helpShown(const QString &path, int16_t fsiz = 0, QFont *font = nullptr)
{
    // The dialog is filled but not shown. Path and font size must be set before awakeFromNib,
    // which reads them to load the text. A size of 0 keeps the window's own font, and the font is
    // copied out only if the caller passes a place for it.
    SHelp dialog;
    dialog.path = path;
    dialog.fsiz = fsiz;
    dialog.awakeFromNib();
    if (font)
        *font = dialog.tv->font();
    return dialog.tv->toPlainText();
}

} // namespace

// A path starting with ! is itself the text to show; anything else is a file whose extension
// decides how it is read. An unsupported extension and a missing file both give an empty window.
TEST(HelpWindow, ShowsTextsAndFilesByExtension)
{
    ensureApp();
    HeadlessScope scope;
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.rtf")), "{\\rtf1 {\\b Read} me\\par}");
    // The bytes FC and DF are one-byte codes for ü and ß, so the file is not UTF-8, and each CR LF
    // must come out as one line feed. The literal is split before the e because e is a hex digit
    // and would otherwise become part of the \xDF escape.
    writeFile(dir.filePath(QStringLiteral("b.txt")), "Gr\xFC\xDF" "e\r\nzwei\r\n");
    writeFile(dir.filePath(QStringLiteral("c.html")), "<b>not shown</b>");
    // An rtfd document is a folder whose text lies in TXT.rtf, so the folder has to exist before
    // that file can be written.
    QDir(dir.path()).mkpath(QStringLiteral("d.rtfd"));
    writeFile(dir.filePath(QStringLiteral("d.rtfd/TXT.rtf")), "{\\rtf1 package}");
    EXPECT_EQ(helpShown(QStringLiteral("!Press a key")), QStringLiteral("Press a key"));
    EXPECT_EQ(helpShown(QStringLiteral("!")), QString());
    EXPECT_EQ(helpShown(dir.filePath(QStringLiteral("a.rtf"))), QStringLiteral("Read me\n"));
    EXPECT_EQ(helpShown(dir.filePath(QStringLiteral("b.txt"))), QStringLiteral("Grüße\nzwei\n"));
    EXPECT_EQ(helpShown(dir.filePath(QStringLiteral("c.html"))), QString());
    EXPECT_EQ(helpShown(dir.filePath(QStringLiteral("d.rtfd"))), QStringLiteral("package"));
    EXPECT_EQ(helpShown(dir.filePath(QStringLiteral("missing.rtf"))), QString());

    QFont plain, big;
    helpShown(QStringLiteral("!x"), 0, &plain);
    // The size applies to the whole view and must leave the font family as it was.
    helpShown(QStringLiteral("!x"), 24, &big);
    EXPECT_EQ(big.pointSize(), 24);
    EXPECT_EQ(big.family(), plain.family());
}

TEST(HelpWindow, ClosingEndsTheModalRun)
{
    ensureApp();
    HeadlessScope scope;
    modal::clearResponders();
    int code = 0;
    // The answer is queued first and called while modal::run shows the dialog. It captures code by
    // reference and reads the result straight after close(), so this checks that closing the
    // window ends the run with the same code as a regular end.
    modal::respond([&](QDialog &d) {
        d.close();
        code = d.result();
    });
    SHelp dialog;
    dialog.path = QStringLiteral("!bye");
    dialog.awakeFromNib();
    modal::run(dialog);
    EXPECT_EQ(code, modal::END_CODE);
    EXPECT_EQ(modal::unansweredDialogs(), 0);
}

// The first diamond on a line opens the syntax, the second opens the description, and a third ends
// it. END has no second diamond and keeps an empty description; an empty syntax drops the entry
// together with the lines after it.
TEST(CommandPicker, ManualEntriesFollowTheDiamonds)
{
    const QString d = QString(QChar(manual::DIAMOND));
    QString text = QStringLiteral("intro\n") + d + "LINE x, y" + d + "Draws a line.\nmore about it\n" + d + "END\n" + d +
                   d + "no syntax\nignored\n" + d + "MOVE x, y" + d + "first@second" + d + "ignored";
    // The first @ separates syntax from description. A later @ from the manual's own text stays
    // in, so readers of an entry must split at the first one only.
    QStringList expected{"LINE x, y@Draws a line.\nmore about it", "END@", "MOVE x, y@first@second"};
    EXPECT_EQ(manual::entries(text), expected);

    // 130 description lines: the first 120 belong to the command, the rest to none.
    QString longText = d + QStringLiteral("LONG") + d + QStringLiteral("start");
    // Each added line brings its own line feed, so the 120 that are kept make exactly 120 line
    // feeds in the entry. The parser must read on past the ten lines it drops, or NEXT would be
    // lost.
    for (int i = 1; i <= 130; ++i)
        longText += QStringLiteral("\nline %1").arg(i);
    longText += u'\n' + d + QStringLiteral("NEXT") + d + QStringLiteral("n");
    const QStringList e = manual::entries(longText);
    ASSERT_EQ(e.size(), 2);
    EXPECT_TRUE(e[0].endsWith(QStringLiteral("\nline 120")));
    EXPECT_EQ(e[0].count(u'\n'), 120);
    EXPECT_EQ(e[1], QStringLiteral("NEXT@n"));
}

namespace {

// A manual of three commands, written as the build writes the help documents.
QString writeManual(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    writeFile(path, "{\\rtf1\\ansi\\uc1 Manual\\par\n"
                    "\\u9670?LINE x, y\\u9670?Draws a line.\\par\n"
                    "\\u9670?MOVE x, y\\u9670?Moves the pen@to a point.\\par\n"
                    "\\u9670?NEWLINE\\u9670?Line feed.\\par}");
    return path;
}

} // namespace

TEST(CommandPicker, FiltersAsYouTypeAndHandsBackTheSyntax)
{
    ensureApp();
    HeadlessScope scope;
    QTemporaryDir dir;
    // The argument becomes the first filter text, as if it had been typed.
    selectcmd picker(QStringLiteral("line"));
    // The manual's path must be set before awakeFromNib, which loads the entries and fills the
    // list.
    picker.manualFile = writeManual(dir, QStringLiteral("m.rtf"));
    picker.awakeFromNib();
    // cmdsarray keeps every entry of the manual, while popup lists only those that pass the
    // filter. A new filter can therefore bring entries back.
    ASSERT_EQ(picker.cmdsarray.size(), 3);
    EXPECT_EQ(picker.popup->count(), 2) << "LINE and NEWLINE, in any letter case";
    EXPECT_EQ(picker.cmds->text(), QStringLiteral("LINE x, y"));
    EXPECT_EQ(picker.label->toPlainText(), QStringLiteral("Draws a line."));
    picker.incmds->setText(QStringLiteral("move"));
    EXPECT_EQ(picker.popup->count(), 1);
    EXPECT_EQ(picker.label->toPlainText(), QStringLiteral("Moves the pen")) << "a description ends at its first @";
    picker.incmds->setText(QString());
    EXPECT_EQ(picker.popup->count(), 3) << "an empty filter lists every command";
    // The index counts rows of the filtered list. With the filter empty this is the whole manual,
    // so 2 is NEWLINE.
    picker.popup_sel(2);
    EXPECT_EQ(picker.label->toPlainText(), QStringLiteral("Line feed.\n")) << "the manual's last line feed ends an empty line";
    picker.OKButton();
    EXPECT_EQ(picker.result, 1);
    // OK hands back the syntax alone, without the @ and the description.
    EXPECT_EQ(picker.incmd, QStringLiteral("NEWLINE"));

    selectcmd none(QStringLiteral("zzz"));
    none.manualFile = picker.manualFile;
    none.awakeFromNib();
    none.OKButton();
    EXPECT_EQ(none.incmd, QString()) << "nothing matched: nothing to insert";

    // This picker has no filter, so its empty list can only come from the file that does not
    // exist.
    selectcmd missing;
    missing.manualFile = dir.filePath(QStringLiteral("absent.rtf"));
    missing.awakeFromNib();
    EXPECT_EQ(missing.popup->count(), 0);
}

// Goes through the interpreter's statement table and looks for each keyword in the syntax lines of
// both built manuals, so a statement added without a manual entry fails here.
TEST(CommandPicker, TheManualDescribesEveryStatement)
{
    // The built manual of the program folder, read as the picker reads it.
    for (const char *name : {"kolvenrast.rtf", "kolvenrast_eng.rtf"}) {
        const QString path = testpaths::binaryPath(QStringLiteral("/bin/")) + QString::fromLatin1(name);
        ASSERT_TRUE(QFile::exists(path)) << name;
        const QStringList entries = manual::entries(rtf::plainTextOfFile(path));
        QStringList syntaxWords;
        for (const QString &e : entries) {
            const QString syntax = e.section(u'@', 0, 0);
            // Both the first word and the first two words are kept, because a keyword may come
            // second: "STOP ONL" gives STOP and "STOP ONL". For a syntax of one word the two are
            // the same.
            syntaxWords << syntax.section(u' ', 0, 0) << syntax.section(u' ', 0, 1);
        }
        // A row named "-" ends the table early. The row count is tested first, so no row behind
        // the array is read.
        for (int i = 0; i < TCL_CMDS_ROWS && std::strcmp(tcl_cmds[i].name, "-") != 0; ++i) {
            const QString kw = QString::fromLatin1(tcl_cmds[i].name);
            bool found = false;
            // A keyword counts as described if it equals a collected piece, is the second word of
            // one, or differs from one only in letter case.
            for (const QString &w : syntaxWords)
                found = found || w == kw || w.endsWith(u' ' + kw) || kw.compare(w, Qt::CaseInsensitive) == 0;
            // EXPECT lets the loop go on, so one run names every keyword that is missing.
            EXPECT_TRUE(found) << name << ": " << kw.toStdString();
        }
    }
}

TEST(CommandPicker, BothManualsOfferTheSameSyntaxInTheSameOrder)
{
    // The German and the English manual describe one language: the picker must insert the same text
    // whichever manual it reads, so the two lists of syntax lines are equal entry by entry.
    QStringList syntax[2];
    const char *names[2] = {"kolvenrast.rtf", "kolvenrast_eng.rtf"};
    for (int k = 0; k < 2; ++k) {
        const QString path = testpaths::binaryPath(QStringLiteral("/bin/")) + QString::fromLatin1(names[k]);
        ASSERT_TRUE(QFile::exists(path)) << names[k];
        for (const QString &e : manual::entries(rtf::plainTextOfFile(path))) {
            // An entry needs a description as well: one with only blanks behind the @ would offer
            // a command without explaining it.
            EXPECT_FALSE(e.section(u'@', 1).trimmed().isEmpty()) << names[k] << ": " << e.toStdString();
            syntax[k] << e.section(u'@', 0, 0);
        }
    }
    // Two empty lists would also be equal, so the count makes sure that entries were really read.
    // The comparison below extends it to the German manual.
    EXPECT_GT(syntax[1].size(), 250);
    EXPECT_EQ(syntax[0], syntax[1]);
}

// Help tells a lab writing its session script what STOP ONL leaves in ZDDRC and what counts as a stream
// that ended before the stop (a command to the recorder, a script's SWRITE, a recorder silent for 2 s),
// and what ZDRSTAT gives: in both manuals.
TEST(CommandPicker, TheManualsTellWhatZddrcSaysAfterStopOnlAndWhatZdrstatGives)
{
    // The phrases are matched literally and separately for each language, so rewording one of
    // these manual entries means changing this table too.
    const struct {
        const char *name;
        QStringList stopOnl, zdrstat;
    } manuals[] = {
        {"kolvenrast_eng.rtf",
         {"ZDDRC", "ran to the stop (0)", "ended before it (1)", "ZDRSTAT", "SWRITE", "2 seconds", "20 frame periods"},
         {"\"1,\"", "\"0,\"", "eight status lines", "empty text", "ZDDRC 1"}},
        {"kolvenrast.rtf",
         {"ZDDRC", "bis zum Anhalten lief (0)", "vorher endete (1)", "ZDRSTAT", "SWRITE", "2 Sekunden",
          "20 Rahmenperioden"},
         {"\"1,\"", "\"0,\"", "acht Statuszeilen", "leere Text", "ZDDRC 1"}},
    };
    for (const auto &m : manuals) {
        SCOPED_TRACE(m.name);
        const QString path = testpaths::binaryPath(QStringLiteral("/bin/")) + QString::fromLatin1(m.name);
        ASSERT_TRUE(QFile::exists(path));
        QString stopOnl, zdrstat;
        for (const QString &e : manual::entries(rtf::plainTextOfFile(path))) {
            const QString syntax = e.section(u'@', 0, 0);
            // The syntax has to match in full. If the entry is absent or spelled differently, the
            // string stays empty and every phrase below fails with its name in the message.
            if (syntax == QLatin1String("STOP ONL"))
                stopOnl = e.section(u'@', 1);
            else if (syntax == QLatin1String("s1 = ZDRSTAT"))
                zdrstat = e.section(u'@', 1);
        }
        for (const QString &words : m.stopOnl)
            EXPECT_TRUE(stopOnl.contains(words)) << "STOP ONL: " << words.toStdString() << " in " << stopOnl.toStdString();
        for (const QString &words : m.zdrstat)
            EXPECT_TRUE(zdrstat.contains(words)) << "ZDRSTAT: " << words.toStdString() << " in " << zdrstat.toStdString();
    }
}

TEST(CommandPicker, EditorInsertsTheChosenCommandBeforeTheSelection)
{
    ensureApp();
    HeadlessScope scope;
    modal::clearResponders();
    QTemporaryDir dir;
    programfolder::set(dir.path());
    writeManual(dir, QStringLiteral("kolvenrast.rtf"));
    // The flag chooses which manual the picker opens; only the German file has been written to
    // this folder.
    lflg = 0; // the German manual, whatever language an earlier start in this process chose
    NullEngine engine;
    DocumentController documents;
    RunStarter starter{engine, documents};
    documents.setStarter(&starter);
    MyDocument *doc = documents.newDocument();
    doc->textView()->setPlainText(QStringLiteral("a move b"));
    QTextCursor c = doc->textView()->textCursor();
    c.setPosition(2);
    // This selects "move" at 2 to 6. The selection serves as the filter but is not replaced: the
    // syntax goes in at 2, and the selected word moves behind it.
    c.setPosition(6, QTextCursor::KeepAnchor);
    doc->textView()->setTextCursor(c);
    modal::respond([](QDialog &d) {
        // The cast is valid only because SelectCmd opens a selectcmd; an answer queued for another
        // kind of dialog must not use it.
        auto &picker = static_cast<selectcmd &>(d);
        EXPECT_EQ(picker.incmds->text(), QStringLiteral("move")) << "the selection is the filter";
        picker.OKButton();
    });
    doc->SelectCmd();
    EXPECT_EQ(doc->textView()->toPlainText(), QStringLiteral("a MOVE x, ymove b"));
    EXPECT_EQ(doc->textView()->textCursor().selectedText(), QStringLiteral("move"));

    // Cancelling must insert nothing, although the filter again has a match.
    modal::respond([](QDialog &d) { static_cast<selectcmd &>(d).CancelButton(); });
    doc->SelectCmd();
    EXPECT_EQ(doc->textView()->toPlainText(), QStringLiteral("a MOVE x, ymove b"));
    // No answer is left over, which shows that both calls really opened a dialog.
    EXPECT_EQ(modal::pendingResponders(), 0);
}

TEST(HelpDocuments, OpenReadOnlyWithTheirRichText)
{
    ensureApp();
    HeadlessScope scope;
    QTemporaryDir dir;
    programfolder::set(dir.path());
    writeFile(dir.filePath(QStringLiteral("readmespil.rtf")), "{\\rtf1 {\\b SPIL} help\\par}");
    NullEngine engine;
    DocumentController documents;
    RunStarter starter{engine, documents};
    documents.setStarter(&starter);
    // The bare file name is looked up in the program folder, which was set above.
    MyDocument *doc = documents.openHelpDocument(QStringLiteral("readmespil.rtf"));
    EXPECT_EQ(doc->textView()->toPlainText(), QStringLiteral("SPIL help\n"));
    EXPECT_TRUE(doc->textView()->isReadOnly());
    // Loading must not count as an edit, or closing a help window would bring up the question
    // about saving.
    EXPECT_FALSE(doc->textView()->document()->isModified());
    QTextCursor c(doc->textView()->document());
    c.setPosition(1);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);

    // This file was never written. A window opens all the same and carries the message as its
    // text, so the caller still gets a document.
    MyDocument *missing = documents.openHelpDocument(QStringLiteral("iMervotab.rtf"));
    EXPECT_TRUE(missing->textView()->toPlainText().contains(QStringLiteral("could not be read")));
}

namespace {

// The item of a document window's menu bar with this title.
QAction *menuItem(MyDocument *doc, const QString &title)
{
    // Only direct entries of the top menus are searched, not those of submenus. The title must
    // match exactly, including the … of entries that open a dialog, and the first match wins. No
    // match gives nullptr, so callers check before they trigger an entry.
    for (QAction *top : doc->menuBar()->actions())
        if (QMenu *menu = top->menu())
            for (QAction *a : menu->actions())
                if (a->text() == title)
                    return a;
    return nullptr;
}

} // namespace

// A manual from the Help menu is a window named by its file and nothing changes it: not the Edit menu,
// not typing, not an inserted command. Closing it asks nothing, saving writes nothing.
TEST(HelpDocuments, AManualOpensUnderItsNameAndCannotBeEdited)
{
    ensureApp();
    HeadlessScope scope;
    modal::clearResponders();
    QTemporaryDir dir;
    programfolder::set(dir.path());
    const QString manualPath = writeManual(dir, QStringLiteral("kolvenrast.rtf"));
    // The bytes are read before anything opens the manual, to compare with the file after save().
    const QByteArray stored = readFile(manualPath);
    lflg = 0; // the German manual, whatever language an earlier start in this process chose
    NullEngine engine;
    DocumentController documents;
    RunStarter starter{engine, documents};
    AppDelegate delegate(starter);
    documents.setStarter(&starter);
    documents.setDelegate(&delegate);
    MyDocument *editor = documents.newDocument();

    QAction *help = menuItem(editor, QStringLiteral("Kolvenrast Help"));
    ASSERT_NE(help, nullptr);
    help->trigger();
    MyDocument *manual = documents.documents().last();
    // If Help had opened nothing, the last document would still be the editor, and the edits below
    // would go to an ordinary script.
    ASSERT_NE(manual, editor);
    ASSERT_EQ(manual->displayName(), QStringLiteral("kolvenrast.rtf"));
    // Qt replaces the mark [*] with the sign for a modified window when it draws the title, but
    // windowTitle() returns it as written. It is removed from a copy, so the window keeps it.
    EXPECT_EQ(manual->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("kolvenrast.rtf"));
    const QString text = manual->textView()->toPlainText();
    ASSERT_TRUE(text.startsWith(QStringLiteral("Manual\n")));

    // Paste needs something to insert, otherwise it would leave the text alone even in an editable
    // view.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    manual->textView()->setFocus();
    // The order matters: Select All comes right before Cut, so an editable view would lose its
    // whole text, and Undo and Redo follow in case a change was recorded.
    const QStringList edits = {"Undo", "Paste", "Select All", "Cut", "Undo", "Redo"};
    for (const QString &title : edits) {
        QAction *item = menuItem(manual, title);
        ASSERT_NE(item, nullptr) << title.toStdString();
        item->trigger();
        EXPECT_EQ(manual->textView()->toPlainText(), text) << "after " << title.toStdString();
    }
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // The key goes straight to the view, past the menus, to test typing itself.
    QApplication::sendEvent(manual->textView(), &typed);
    modal::respond([](QDialog &d) { static_cast<selectcmd &>(d).OKButton(); });
    menuItem(manual, QStringLiteral("Insert Command…"))->trigger();
    // A read-only manual may refuse the command before any picker opens. The unused answer would
    // then stay queued and reply to some later dialog with the wrong cast.
    modal::clearResponders();
    EXPECT_EQ(manual->textView()->toPlainText(), text);
    // (A changed manual would ask for a file to save into: the file dialog would wait for ever.)
    ASSERT_FALSE(manual->textView()->document()->isModified());

    // False says that nothing was saved, and the comparison with the stored bytes shows that the
    // file was left alone.
    EXPECT_FALSE(manual->save());
    EXPECT_EQ(readFile(manualPath), stored);
    EXPECT_TRUE(manual->confirmClose());
    EXPECT_TRUE(scope.headless.alerts.empty()) << "no save question, no alert";

    // The other manuals are named the same way.
    menuItem(editor, QStringLiteral("SPIL Help"))->trigger();
    // This file does not exist in the temporary folder, so the name must come from what was asked
    // for, not from a successful load.
    EXPECT_EQ(documents.documents().last()->displayName(), QStringLiteral("readmespil.rtf"));
}

namespace {

const char *const MANUALS[] = {"kolvenrast.rtf", "kolvenrast_eng.rtf", "iMervotab.rtf",
                               "iMervotab_eng.rtf", "readmespil.rtf", "readmespil_eng.rtf"};

// The widest laid-out line of a plain text view and how many paragraphs took more than one line.
std::pair<double, int> widestLine(QPlainTextEdit &view)
{
    double widest = 0;
    int wrapped = 0;
    QAbstractTextDocumentLayout *layout = view.document()->documentLayout();
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next()) {
        (void)layout->blockBoundingRect(b); // lays the paragraph out
        // The lines are read only after the layout call above: a plain text view lays paragraphs
        // out on demand, so those never scrolled into sight could still report no lines.
        const QTextLayout *lines = b.layout();
        for (int i = 0; i < lines->lineCount(); ++i)
            widest = std::max(widest, lines->lineAt(i).naturalTextWidth());
        // The comparison adds 1 for a paragraph of two or more lines and 0 otherwise, however many
        // lines it takes.
        wrapped += lines->lineCount() > 1;
    }
    return {widest, wrapped};
}

} // namespace

// Every manual of both languages wraps at the width of its window, however narrow: no line is wider
// than the view, so nothing needs sideways scrolling.
TEST(HelpDocuments, EveryManualWrapsAtTheWindowsWidth)
{
    ensureApp();
    HeadlessScope scope;
    programfolder::set(testpaths::binaryPath(QStringLiteral("/bin")));
    NullEngine engine;
    DocumentController documents;
    RunStarter starter{engine, documents};
    documents.setStarter(&starter);
    for (const char *name : MANUALS) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(QFile::exists(programfolder::file(QString::fromLatin1(name))));
        MyDocument *doc = documents.openHelpDocument(QString::fromLatin1(name));
        doc->show();
        for (int width : {1000, 420}) {
            doc->resize(width, 500);
            // The new size reaches the view and its layout through events, so measuring before
            // they are handled would use the old width.
            QApplication::processEvents();
            QPlainTextEdit &view = *doc->textView();
            const auto [widest, wrapped] = widestLine(view);
            EXPECT_LE(widest, view.viewport()->width()) << "window " << width;
            // At least one paragraph must have been broken. Without this the width check would
            // also pass for an empty text or one with only short lines.
            EXPECT_GT(wrapped, 0) << "window " << width;
            EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << "window " << width;
        }
        doc->close();
    }
    // A script still keeps its long lines whole.
    MyDocument *script = documents.newDocument();
    // Wrapping belongs to help documents alone and must not leak into a script opened through the
    // same controller.
    EXPECT_EQ(script->textView()->lineWrapMode(), QPlainTextEdit::NoWrap);
}

// The HELP statement's window shows a manual wrapped too: the text is laid out at the view's width.
TEST(HelpWindow, ATextWrapsAtTheWindowsWidth)
{
    ensureApp();
    HeadlessScope scope;
    for (const char *name : {"kolvenrast.rtf", "kolvenrast_eng.rtf"}) {
        SCOPED_TRACE(name);
        for (int16_t width : {800, 360}) {
            SHelp dialog;
            dialog.path = testpaths::binaryPath(QStringLiteral("/bin/")) + QString::fromLatin1(name);
            // The wanted size is set before awakeFromNib, like the path, so that the window is
            // built with it.
            dialog.xs = width;
            dialog.ys = 400;
            dialog.awakeFromNib();
            dialog.show();
            QApplication::processEvents();
            // A manual that could not be read gives an empty text, which would pass both width
            // checks, so the test stops here unless a real manual was loaded.
            ASSERT_GT(dialog.tv->document()->characterCount(), 1000);
            // This view lays out the document as a whole, so its total width stands for the widest
            // line and the lines need not be measured one by one.
            const QSizeF laidOut = dialog.tv->document()->documentLayout()->documentSize();
            EXPECT_LE(laidOut.width(), dialog.tv->viewport()->width()) << width;
            EXPECT_EQ(dialog.tv->horizontalScrollBar()->maximum(), 0) << width;
            dialog.hide();
        }
    }
}
