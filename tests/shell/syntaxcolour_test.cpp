/*
 * Checks the syntax colouring from the rules for single words up to what the editor shows. The
 * first tests work on plain strings: read_syntax fills the fixed word lists, read_labels gathers
 * the names a text defines, and colourRange then gives one colour for each character, so the lists
 * must be filled before it runs. The later tests open real documents with docolorize switched on
 * and read the colours back from the text layouts, because they are no part of the text itself.
 * The last two follow the colours through a Replace All, scrolling and undo, where ranges left
 * over from the old text would show.
 */
#include "engine/TCL_COMPILER.h"
#include "shell/DocumentController.h"
#include "shell/findpanel.h"
#include "shell/MyDocument.h"
#include "shell/programfolder.h"
#include "shell/scripttext.h"
#include "shell/shellconfig.h"
#include "shell/syntaxcolour.h"
#include "shell_test_support.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>

#include <functional>

namespace {

// One letter per character: . plain, K keyword, n numeric word, N number, s string, c comment, l label,
// m macro, C constant.
QString letters(const std::vector<syntax::Colour> &colours)
{
    // The value of a syntax::Colour is the index into this string, so the letters must stay in the
    // order of the enumeration. A new colour needs its letter here, or the lookup reads the
    // terminating zero or goes past the array.
    static const char code[] = ".KnNsclmC";
    QString out;
    for (syntax::Colour c : colours)
        out += QLatin1Char(code[c]);
    return out;
}

// Colours a whole text as the whole-document pass does: fixed lists, gathered names, then the range.
QString colourText(const QString &text, uint8_t type, syntax::WordLists *keep = nullptr)
{
    // Each call starts with lists of its own, so an alias learned from one text cannot colour the
    // next one.
    syntax::WordLists lists;
    syntax::read_syntax(lists, type);
    syntax::read_labels(lists, text, type);
    const QString out = letters(syntax::colourRange(text, 0, text.size(), lists, type));
    // Copied after all three steps, so the caller also sees the names that were learned along the
    // way.
    if (keep)
        *keep = lists;
    return out;
}

} // namespace

TEST(SyntaxColour, TokenRulesColourEachCharacter)
{
    HeadlessScope scope;
    using namespace scripttext;
    // The text and its colours have the same length and can be read one above the other; a line
    // feed takes a place too and stays plain. In "x = 5\nPRINT x" the blank behind the first x
    // belongs to the alias, which gives "nn..N.KKKKK.n". A whole-string comparison also catches a
    // colour that runs one character too far.
    struct Case {
        uint8_t type;
        QString text;
        QString colours;
    } cases[] = {
        {FT_TCL, "IFNE x", "KKKK.."},                 // the longest keyword wins
        {FT_TCL, "IF1", "KKN"},                       // a digit separates words
        {FT_TCL, "IFX", "..."},                       // a letter does not
        {FT_TCL, "myIF ", "..KK."},                   // nothing is required before a word
        {FT_TCL, "BUFF12 ABUFF3 SBUFF7 b12 a5 s2", "nnnnnn.nnnnnn.ssssss.nnn.nn.ss"},
        {FT_TCL, "b bx s BUFF", ".......nnnn"},
        {FT_TCL, "C_BK C_RED C_R", "CCCC.CCCCC...."},
        {FT_TCL, "3.14 -3", "NNNN..N"},
        {FT_TCL, "x = 5\nPRINT x", "nn..N.KKKKK.n"},   // x becomes a numeric alias
        {FT_TCL, "t = \"hi\"\nt", "ss..ssss.s"},        // t becomes a string alias
        {FT_TCL, "ALEN arr:10 x\narr", "KKKK.nnnnnn...nnn"},
        {FT_TCL, "ALEN arr", "KKKK...."},
        {FT_TCL, "PRINT 1 // IF", "KKKKK.N.ccccc"},
        {FT_TCL, "/* IF */ IF", "cccccccc.KK"},        // a block comment overrides keywords
        {FT_TCL, "/* IF", "...KK"},                    // an opener without a closer colours nothing
        {FT_TCL, ":start\nGOTO start", ".lllll.KKKK.lllll"},
        {FT_TCL, "MACRO \"beep\"\nbeep", "KKKKK.ssssss.mmmm"},
        {FT_TCL, "* x ; y", "......."},             // neither is a comment in a TCL script
        {FT_TCL, "'a'b", "nnn."},
        {FT_SPIL, "* note\n * x ; y", "cccccc......ccc"},
        {FT_SPIL, "LBUFF3 LABUFF", "nnnnnn.nnnnnn"},
        {FT_QDF, "\"@name@ text\"", "ssCCCCsssssss"},
        {FT_QDF, "FILE data.txt", "KKKKCCCCCCCCC"},
        {FT_QDF, "SETV12 ADDRV", "KKKKKK.KKKKK"},
        {FT_TEXT, "IF x = 5", "........"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(colourText(c.text, c.type), c.colours) << c.text.toStdString();
}

TEST(SyntaxColour, ColouringLearnsAliasesAndArrays)
{
    HeadlessScope scope;
    syntax::WordLists lists;
    // The right-hand side decides the list: a number, even a negative one, makes a numeric alias
    // and a quoted text a string alias, while ALEN with a name and a length makes an array. The
    // tables are compared whole, so x and y, which are given no value, must not turn up in them.
    colourText(QStringLiteral("ALEN arr:10 x\nval = -2\nname = \"a\"\nALEN arr y"), scripttext::FT_TCL, &lists);
    EXPECT_EQ(lists.abf_alias_table, QStringList{QStringLiteral("arr")}) << "an array is learned once";
    EXPECT_EQ(lists.num_alias_table, QStringList{QStringLiteral("val")});
    EXPECT_EQ(lists.str_alias_table, QStringList{QStringLiteral("name")});
}

TEST(SyntaxColour, GatheringLabelsMacrosAndAliases)
{
    HeadlessScope scope;
    syntax::WordLists lists;
    // The label in ":loop:10" ends at its second colon, a colon alone names nothing, and "lo" is
    // kept although "loop" begins with it.
    const QString text = QStringLiteral(":loop:10\nMACRO \"m1\"\nDFB: \"nb\"\nDFS: \"ns\"\nDFA: \"na\"\nDEFINE \"d\"\n:\n:lo\n");
    EXPECT_EQ(syntax::read_labels(lists, text, scripttext::FT_TCL), 0);
    EXPECT_EQ(lists.labels_table, (QStringList{QStringLiteral("loop"), QStringLiteral("lo")}));
    EXPECT_EQ(lists.macros_table, QStringList{QStringLiteral("m1")});
    EXPECT_EQ(lists.num_alias_table, QStringList{QStringLiteral("nb")}) << "DEFINE names an alias only in SPIL";
    EXPECT_EQ(lists.str_alias_table, QStringList{QStringLiteral("ns")});
    EXPECT_EQ(lists.abf_alias_table, QStringList{QStringLiteral("na")});
    // The same lists go in a second time, and "nb" must still stand there only once.
    syntax::read_labels(lists, text, scripttext::FT_SPIL);
    EXPECT_EQ(lists.num_alias_table, (QStringList{QStringLiteral("nb"), QStringLiteral("d")}));

    // The result is the number of the line with the odd quote, counted from 1, where 0 means that
    // the whole text was read. Gathering ends at that line, so ":b" is not found, and the labels
    // of the earlier calls are gone from the table.
    EXPECT_EQ(syntax::read_labels(lists, QStringLiteral(":a\nPRINT \"x\n:b\n"), scripttext::FT_TCL), 2);
    ASSERT_EQ(scope.headless.alerts.size(), 1u);
    EXPECT_EQ(scope.headless.alerts[0].title, QStringLiteral("Syntax Error"));
    EXPECT_EQ(scope.headless.alerts[0].text, QStringLiteral("Uneven quoted Line!"));
    EXPECT_EQ(lists.labels_table, QStringList{QStringLiteral("a")}) << "what came before the line stays";
}

TEST(SyntaxColour, ListsSortLongestFirstAndStayStable)
{
    // With the longest words in front, a search that takes its first hit finds IFNE before IF.
    // Words of equal length keep their order, so "ab", "xy" and "cd" stay as they were given.
    QStringList l{"ab", "abcd", "xy", "a", "wxyz", "cd"};
    syntax::sortLongestFirst(l);
    EXPECT_EQ(l, (QStringList{"abcd", "wxyz", "ab", "xy", "cd", "a"}));
    // A list of many equal-length words (a comparison that is not a strict weak ordering breaks here).
    QStringList same;
    // The words run from w0 to w9 fifty times over. All have two characters, so nothing may move,
    // and their different digits make a swap visible.
    for (int i = 0; i < 500; ++i)
        same << QStringLiteral("w%1").arg(i % 10);
    const QStringList before = same;
    syntax::sortLongestFirst(same);
    EXPECT_EQ(same, before);

    QStringList words;
    // Blanks are removed inside the word as well as around it, so " a b " is stored as "ab" and
    // the second call adds nothing.
    syntax::Add2Array(words, QStringLiteral(" a b "));
    syntax::Add2Array(words, QStringLiteral("ab"));
    EXPECT_EQ(words, QStringList{QStringLiteral("ab")});
}

TEST(SyntaxColour, IncludeExpansionIsBoundedAndMapsLinesBack)
{
    HeadlessScope scope;
    QTemporaryDir dir;
    // The file includes itself, so an expansion that followed includes inside included files would
    // never come to an end.
    writeFile(dir.filePath(QStringLiteral("inc.tcl")), ":sub\nMACRO \"mi\"\nINCLUDE \"inc.tcl\"\n");
    IncludeFiles inc;
    // The name is appended to the home folder as it is written, which is why it begins with a
    // slash.
    const QString text = QStringLiteral("A\nINCLUDE \"/inc.tcl\"\nB \"\n");
    const QString expanded = syntax::expandIncludes(text, dir.path(), inc);
    EXPECT_EQ(expanded, QStringLiteral("A\nINCLUDE \"/inc.tcl\"\n:sub\nMACRO \"mi\"\nINCLUDE \"inc.tcl\"\nB \"\n"))
        << "include lines inside an included file are not expanded";
    ASSERT_EQ(inc.subfnum, 1);
    EXPECT_EQ(inc.subfiles[0].startline, 3);
    EXPECT_EQ(inc.subfiles[0].lines, 3);
    // Line 6 of the expanded text is line 3 of the document; a line inside the file maps to its INCLUDE.
    EXPECT_EQ(syntax::documentLineOf(6, inc), 3);
    EXPECT_EQ(syntax::documentLineOf(4, inc), 2);
    EXPECT_EQ(syntax::documentLineOf(1, inc), 1);

    // 40 include lines: the table takes 32 and the expansion stops without writing past it.
    QString many;
    for (int i = 0; i < 40; ++i)
        many += QStringLiteral("INCLUDE \"/one.tcl\"\n");
    writeFile(dir.filePath(QStringLiteral("one.tcl")), "X\n");
    syntax::expandIncludes(many, dir.path(), inc);
    EXPECT_EQ(inc.subfnum, NUM_SUBFILES);

    // The table comes in full from the call before, and the missing file must be reported all the
    // same, with its whole path. The last alert is the one examined, so earlier ones do not
    // matter.
    syntax::expandIncludes(QStringLiteral("INCLUDE \"/missing.tcl\"\n"), dir.path(), inc);
    ASSERT_FALSE(scope.headless.alerts.empty());
    EXPECT_EQ(scope.headless.alerts.back().title, QStringLiteral("Include File not loaded"));
    EXPECT_EQ(scope.headless.alerts.back().text, dir.path() + QStringLiteral("/missing.tcl"));
}

namespace {

// Opens real documents through the fixture's controller with colouring switched on. docolorize is
// a global that outlives the test, so it is set for each test and cleared again afterwards.
class ColourDocumentTest : public DocumentFixture {
protected:
    void SetUp() override
    {
        // This override replaces the fixture's own SetUp, which creates the application, sets the
        // program folder and connects the starter, so it has to be called here before a document
        // is opened.
        DocumentFixture::SetUp();
        docolorize = 1;
    }
    void TearDown() override { docolorize = 0; }
    MyDocument *open(const char *name, const QByteArray &bytes) { return documents.openDocument(file(name, bytes)); }
    // The foreground colour the view shows at a character, or an invalid colour.
    static QColor shownAt(MyDocument *doc, int pos)
    {
        // Layout formats count from the start of their block, while pos counts from the start of
        // the document, so the block's position is subtracted. A character that no range covers
        // gives the invalid colour, which the tests take as plain.
        const QTextBlock b = doc->textView()->document()->findBlock(pos);
        for (const QTextLayout::FormatRange &r : b.layout()->formats())
            if (pos - b.position() >= r.start && pos - b.position() < r.start + r.length)
                return r.format.foreground().color();
        return QColor();
    }
};

} // namespace

TEST_F(ColourDocumentTest, ColoursAreDisplayOnly)
{
    // The positions used below: IF is at 0 and 1, the blank at 2, 12 at 3 and 4, the line feed at
    // 5, the colon at 6 and lab from 7.
    MyDocument *doc = open("colours.tcl", "IF 12\n:lab\n");
    ASSERT_NE(doc, nullptr);
    QTextDocument *text = doc->textView()->document();
    EXPECT_EQ(shownAt(doc, 0), syntax::colourOf(syntax::Keyword));
    EXPECT_EQ(shownAt(doc, 3), syntax::colourOf(syntax::Number));
    EXPECT_FALSE(shownAt(doc, 2).isValid());
    EXPECT_EQ(shownAt(doc, 7), syntax::colourOf(syntax::LabelName));
    EXPECT_EQ(doc->textView()->toPlainText(), QStringLiteral("IF 12\n:lab\n"));
    // Colours written into the document as character formats would mark it as changed and fill the
    // undo list; both must be untouched after opening.
    EXPECT_FALSE(text->isModified());
    EXPECT_EQ(text->availableUndoSteps(), 0);

    // Typing recolours the page; the undo record holds the typing alone.
    QTextCursor c(text);
    c.movePosition(QTextCursor::End);
    doc->textView()->setTextCursor(c);
    doc->textView()->insertPlainText(QStringLiteral("GOTO lab"));
    const int at = int(text->toPlainText().indexOf(QStringLiteral("GOTO")));
    EXPECT_EQ(shownAt(doc, at), syntax::colourOf(syntax::Keyword));
    EXPECT_EQ(shownAt(doc, at + 5), syntax::colourOf(syntax::LabelName));
    // A single undo must bring back the opened text. If the recolouring had left a record of its
    // own, this step would take back the colours and leave the typing in place.
    text->undo();
    EXPECT_EQ(text->toPlainText(), QStringLiteral("IF 12\n:lab\n"));
    EXPECT_FALSE(text->isModified());
}

TEST_F(ColourDocumentTest, TextDocumentsStayPlainAndSwitchingOffKeepsTheText)
{
    MyDocument *doc = open("notes.txt", "IF 12\n");
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(shownAt(doc, 0).isValid());

    // Cleared before the second document is opened, because opening is what runs the
    // whole-document pass.
    docolorize = 0;
    MyDocument *plain = open("plain.tcl", "IF 12\n");
    EXPECT_FALSE(shownAt(plain, 0).isValid()) << "the whole-document pass obeys the preference";
}

TEST_F(ColourDocumentTest, UnevenQuotesAreReportedAndMarked)
{
    MyDocument *doc = open("uneven.tcl", "PRINT 1\nPRINT \"x\nPRINT 2\n");
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(scope.headless.alerts.size(), 1u);
    EXPECT_EQ(scope.headless.alerts[0].text, QStringLiteral("Uneven quoted Line!"));
    // The line is counted from 1, and the selection below covers it without its line feed.
    EXPECT_EQ(error_line, 2);
    EXPECT_EQ(doc->textView()->textCursor().selectedText(), QStringLiteral("PRINT \"x"));
    EXPECT_EQ(shownAt(doc, 17), syntax::colourOf(syntax::Keyword)) << "the whole text is coloured all the same";
}

TEST_F(ColourDocumentTest, ReturnRepeatsTheTabsOfTheLineItEnds)
{
    MyDocument *doc = open("indent.tcl", "A\n\t\tB");
    QPlainTextEdit *view = doc->textView();
    QTextCursor c(view->document());
    c.movePosition(QTextCursor::End);
    view->setTextCursor(c);
    // Only a line feed is inserted; the two tabs in the result must come from the view, copied
    // from the line that ends here.
    view->insertPlainText(QStringLiteral("\n"));
    EXPECT_EQ(view->toPlainText(), QStringLiteral("A\n\t\tB\n\t\t"));

    MyDocument *first = open("first.tcl", "\tA");
    QTextCursor f(first->textView()->document());
    f.movePosition(QTextCursor::End);
    first->textView()->setTextCursor(f);
    first->textView()->insertPlainText(QStringLiteral("\n"));
    EXPECT_EQ(first->textView()->toPlainText(), QStringLiteral("\tA\n")) << "nothing after the first line";
}

// A Replace All that lengthens lines beyond the page in view: when the user scrolls to them, their colours
// stand on the new text (a string's colour ends at its closing quote), and so they do after the undo.
TEST_F(ColourDocumentTest, ColoursFollowAReplaceAllBeyondThePage)
{
    // Each line holds "ab" once and grows from 13 to 15 characters when it is replaced. Colours
    // kept from the old text would end the string at position 9 instead of 11 and put the numeric
    // word on the closing quote and the blank behind it.
    QByteArray text;
    for (int i = 0; i < 400; ++i)
        text += "PRINT \"ab\" b1\n";
    MyDocument *doc = open("long.tcl", text);
    ASSERT_NE(doc, nullptr);
    doc->show();
    QPlainTextEdit *view = doc->textView();
    QScrollBar *bar = view->verticalScrollBar();
    // The colours a line shows, one letter a character: K keyword, s string, n numeric word, . none.
    const auto lineShown = [&](int line) {
        // The length of a block includes its separator, which has no colour to check, hence the 1
        // taken off.
        const QTextBlock b = view->document()->findBlockByNumber(line);
        QString out;
        for (int i = 0; i < b.length() - 1; ++i) {
            const QColor c = shownAt(doc, b.position() + i);
            out += c == syntax::colourOf(syntax::Keyword)       ? u'K'
                   : c == syntax::colourOf(syntax::StrWord)  ? u's'
                   : c == syntax::colourOf(syntax::NumWord) ? u'n'
                   : c.isValid()                                ? u'?'
                                                                : u'.';
        }
        return out;
    };
    // Events are processed after each move, so that work waiting for the event loop is done before
    // the colours are read.
    const auto scrollTo = [&](int value) {
        bar->setValue(value);
        QCoreApplication::processEvents();
    };
    ASSERT_EQ(lineShown(0), QStringLiteral("KKKKK.ssss.nn"));
    ASSERT_EQ(lineShown(399), QStringLiteral("KKKKK.ssss.nn")) << "the whole text is coloured on opening";

    // From the top of the text the round ends at its last line, which the view then shows.
    FindPanel *panel = FindPanel::sharedFindPanel(u'f', view);
    panel->searchstring->setText(QStringLiteral("ab"));
    panel->replacementstring->setText(QStringLiteral("abcd"));
    panel->ReplaceAll();
    QCoreApplication::processEvents();
    // One replacement for each of the 400 lines; a shorter count would make the colour checks
    // below compare the wrong text.
    ASSERT_EQ(view->toPlainText().count(QStringLiteral("\"abcd\"")), 400);
    EXPECT_EQ(lineShown(399), QStringLiteral("KKKKK.ssssss.nn")) << "the page in view";
    // The top is visited twice, the second time after the middle of the text has been in view, so
    // colours that are lost on leaving a page are noticed too.
    for (const int value : {0, bar->maximum() / 2, 0}) {
        scrollTo(value);
        const int top = view->cursorForPosition(QPoint(0, 0)).blockNumber();
        EXPECT_EQ(lineShown(top), QStringLiteral("KKKKK.ssssss.nn")) << "scrolled to line " << top;
        EXPECT_EQ(lineShown(top + 3), QStringLiteral("KKKKK.ssssss.nn")) << "scrolled to line " << top;
    }
    view->undo();
    QCoreApplication::processEvents();
    for (const int value : {bar->maximum(), bar->maximum() / 3}) {
        scrollTo(value);
        const int top = view->cursorForPosition(QPoint(0, 0)).blockNumber();
        EXPECT_EQ(lineShown(top + 1), QStringLiteral("KKKKK.ssss.nn")) << "after the undo, line " << top + 1;
    }
    // The shared panel was given this test's view, so it is reset before the fixture takes the
    // view away.
    FindPanel::setFindPanel(nullptr);
}

// Replace All on a long script, then the ways a user takes through it: the keys that move the view, an undo
// and a redo, Find Next to a line far away, a larger window. After each, every line in view shows the
// colours a freshly opened copy of the same text gives that line; no scroll bar is set by the test.
TEST_F(ColourDocumentTest, ColoursFollowAReplaceAllWhereverTheViewGoes)
{
    QByteArray original;
    for (int i = 0; i < 3000; ++i)
        original += i == 1500 ? "GOTO middle\n" : "PRINT \"ab\" b1\n";
    MyDocument *doc = open("long.tcl", original);
    ASSERT_NE(doc, nullptr);
    doc->resize(800, 600);
    doc->show();
    doc->activateWindow();
    // The lines in view are worked out from viewport positions further down, so the window has to
    // be up with its real size first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(doc));
    QPlainTextEdit *view = doc->textView();
    view->setFocus();

    FindPanel *panel = FindPanel::sharedFindPanel(u'f', view);
    panel->searchstring->setText(QStringLiteral("ab"));
    panel->replacementstring->setText(QStringLiteral("abcd"));
    // Finds a button by the text the user sees and gives null when there is none. Both texts are
    // checked right below, so the steps can click without asking again.
    const auto button = [&](const char *text) {
        for (QPushButton *b : panel->findChildren<QPushButton *>())
            if (b->text() == QLatin1String(text))
                return b;
        return static_cast<QPushButton *>(nullptr);
    };
    ASSERT_NE(button("Replace All"), nullptr);
    ASSERT_NE(button("Next"), nullptr);
    // The expected text is made on the bytes, without the find panel, so a mistake in Replace All
    // cannot hide in the copy it is compared with.
    QByteArray replaced = original;
    replaced.replace("\"ab\"", "\"abcd\"");
    // A freshly opened copy of each text the document goes through.
    MyDocument *copyOfOriginal = open("original.tcl", original);
    // No step edits the two copies, so their colours stay those of the pass made on opening and
    // can serve as the reference.
    MyDocument *copyOfReplaced = open("replaced.tcl", replaced);
    ASSERT_TRUE(copyOfOriginal && copyOfReplaced);

    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        // The key and its modifiers are captured by value because they are parameters of the outer
        // lambda and are gone when the step runs; the view belongs to the test and is still there.
        return [&, k, m] { QTest::keyClick(view, k, m); };
    };
    struct Step {
        const char *name;
        std::function<void()> act;
    };
    // The steps run in this order and each starts from what the one before left: Undo needs the
    // Replace All, and Redo needs the Undo. Find Next puts another text into the search field, so
    // a step that replaces "ab" could not simply follow it.
    const Step steps[] = {
        {"Replace All", [&] { button("Replace All")->click(); }},
        {"Page Up", key(Qt::Key_PageUp)},
        {"Ctrl+Home", key(Qt::Key_Home, Qt::ControlModifier)},
        {"Page Down", key(Qt::Key_PageDown)},
        {"Page Down again", key(Qt::Key_PageDown)},
        {"caret down a line past the page", [&] {
             for (int i = 0; i < 40; ++i)
                 QTest::keyClick(view, Qt::Key_Down);
         }},
        {"Undo", key(Qt::Key_Z, Qt::ControlModifier)},
        {"Ctrl+End after the undo", key(Qt::Key_End, Qt::ControlModifier)},
        {"Redo", key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier)},
        {"Find Next to the middle", [&] {
             panel->searchstring->setText(QStringLiteral("GOTO middle"));
             button("Next")->click();
         }},
        {"a taller window", [&] { doc->resize(800, 1000); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Handling one event can post another, so a single round might leave a recolouring still
        // waiting.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const QString text = view->toPlainText();
        // The reference is chosen by the text now in the view, not by the step. A text that was
        // only partly replaced or undone matches neither copy and ends the test.
        MyDocument *fresh = text == copyOfReplaced->textView()->toPlainText()   ? copyOfReplaced
                            : text == copyOfOriginal->textView()->toPlainText() ? copyOfOriginal
                                                                                : nullptr;
        ASSERT_NE(fresh, nullptr) << "the text is neither the original nor the replaced one";
        const int first = view->cursorForPosition(QPoint(0, 0)).blockNumber();
        const int last = view->cursorForPosition(QPoint(0, view->viewport()->height() - 1)).blockNumber();
        // A view showing a single line would make the loop below check next to nothing, so at
        // least two lines must be visible.
        ASSERT_LT(first, last);
        int wrong = 0;
        for (int line = first; line <= last; ++line) {
            // Compares the colour names themselves, one entry for each character, so any
            // difference counts and not only one between kinds of words.
            const auto shown = [line](MyDocument *d) {
                const QTextBlock b = d->textView()->document()->findBlockByNumber(line);
                QString out;
                for (int i = 0; i < b.length() - 1; ++i) {
                    const QColor c = shownAt(d, b.position() + i);
                    out += c.isValid() ? c.name() + u' ' : QStringLiteral(". ");
                }
                return out;
            };
            // The counter goes up only when the line differs, and only the first three such lines
            // are described. With 20 wrong lines there are three detailed messages, and the check
            // after the loop reports the 20.
            if (shown(doc) != shown(fresh) && ++wrong <= 3)
                ADD_FAILURE() << "line " << line << " in view (" << first << " to " << last << ") shows "
                              << shown(doc).toStdString() << " where a fresh copy shows " << shown(fresh).toStdString();
        }
        EXPECT_EQ(wrong, 0) << "lines " << first << " to " << last << " in view";
    }
    FindPanel::setFindPanel(nullptr);
}
