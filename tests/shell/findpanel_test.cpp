/*
 * Checks the find panel at two levels: the bare search function on strings, then the panel driving
 * a real text editor. The panel tests share one fixture that builds an editor, puts text and a
 * selection into it, and asks for the shared panel with that editor as its target. A test then
 * sets the panel's fields and check boxes, calls an action, and reads the result back from the
 * editor's text and cursor. The shared panel is reset after each test, since options and search
 * text would otherwise carry over.
 */
#include "shell/findpanel.h"
#include "shell_test_support.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

using findtext::Range;

TEST(FindText, SearchRangesFollowTheSelection)
{
    // The upper-case occurrences start at 0, 5 and 15 and the lower-case one at 10. So an exact
    // search backwards from 15 passes over 10 and lands on 5, while a search from 5 that ignores
    // case stops at 10.
    const QString t = QStringLiteral("IF a IF b if c IF");
    struct Case {
        const char *what;
        // Start and length, not start and end: {5, 2} covers the characters at 5 and 6.
        Range sel;
        QString f;
        bool backwards, ignoreCase, wrap;
        std::optional<Range> hit;
    } cases[] = {
        {"selection equal to the text: the following one", {0, 2}, "IF", false, false, false, Range{5, 2}},
        {"selection without the text: from its start", {5, 1}, "IF", false, false, false, Range{5, 2}},
        {"ignore case finds the lower-case one", {5, 2}, "IF", false, true, false, Range{10, 2}},
        {"exact search passes it over", {5, 2}, "If", false, false, false, std::nullopt},
        {"ignore case: If finds IF", {5, 2}, "If", false, true, false, Range{10, 2}},
        {"after the last one, wrapping finds the first", {15, 2}, "IF", false, false, true, Range{0, 2}},
        {"after the last one, no wrapping: nothing", {15, 2}, "IF", false, false, false, std::nullopt},
        {"previous: the one directly before", {15, 2}, "IF", true, false, false, Range{5, 2}},
        {"previous ending where the selection starts", {7, 1}, "IF", true, false, false, Range{5, 2}},
        {"previous from the first, wrapping: the last", {0, 2}, "IF", true, false, true, Range{15, 2}},
        {"previous from the first, no wrapping: nothing", {0, 2}, "IF", true, false, false, std::nullopt},
        {"empty search text", {0, 0}, "", false, true, true, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(findtext::searchFor(t, c.sel, c.f, c.backwards, c.ignoreCase, c.wrap), c.hit) << c.what;
}

namespace {

// Each test gets a new editor and asks for the panel anew. The test owns the editor and only
// borrows the panel pointer, so it must not delete the panel.
class FindPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        view = new QPlainTextEdit;
        panel = FindPanel::sharedFindPanel(u'f', view);
    }
    void TearDown() override
    {
        // The editor may already be gone: a test that deletes it itself sets view to nullptr,
        // which makes this delete do nothing. Clearing the shared panel afterwards matters because
        // tests switch its options off, and KeyEquivalentsChooseTheAction expects to find both at
        // 1.
        delete view;
        FindPanel::setFindPanel(nullptr);
    }
    void setText(const QString &text, int selStart, int selEnd)
    {
        // The text must go in before the cursor is placed, because the positions refer to the new
        // text. setPlainText also empties the undo history, so an undo afterwards can only reach
        // what the panel did.
        view->setPlainText(text);
        QTextCursor c(view->document());
        // The first position sets the anchor and the second drags the cursor to the end of the
        // selection. Equal values leave a bare caret.
        c.setPosition(selStart);
        c.setPosition(selEnd, QTextCursor::KeepAnchor);
        view->setTextCursor(c);
    }
    QString selected() const { return view->textCursor().selectedText(); }

    HeadlessScope scope;
    QPlainTextEdit *view = nullptr;
    FindPanel *panel = nullptr;
};

} // namespace

TEST_F(FindPanelTest, KeyEquivalentsChooseTheAction)
{
    EXPECT_TRUE(FindPanel::sharedFindPanelExists());
    // This field is 1 while iCase is ticked, and iCase is the box that ignores letter case;
    // unticking it below gives 0.
    EXPECT_EQ(panel->caseSensitiveSearch, 1);
    EXPECT_EQ(panel->wrapAround, 1);
    setText(QStringLiteral("one two one"), 0, 3);
    // The character picks the action: e takes the selection as search text, g goes to the next
    // occurrence and G to the previous one. From the word at 0, next selects 8 and previous
    // returns to 0.
    FindPanel::sharedFindPanel(u'e', view);
    EXPECT_EQ(panel->searchstring->text(), QStringLiteral("one"));
    FindPanel::sharedFindPanel(u'g', view);
    EXPECT_EQ(view->textCursor().selectionStart(), 8);
    FindPanel::sharedFindPanel(u'G', view);
    EXPECT_EQ(view->textCursor().selectionStart(), 0);
    EXPECT_EQ(FindPanel::sharedFindPanel(u'f', view), panel) << "one panel serves every editor";

    panel->iCase->setChecked(false);
    EXPECT_EQ(panel->caseSensitiveSearch, 0);
    panel->wrap->setChecked(false);
    EXPECT_EQ(panel->wrapAround, 0);
}

// Replace takes the selection only when it is the search text (under the case option); any other
// selection stays as it was and the next occurrence is selected instead, for the next Replace.
TEST_F(FindPanelTest, ReplaceTakesOnlyASelectedOccurrence)
{
    struct Case {
        const char *what;
        QString text;
        int selStart, selEnd;
        QString f;
        bool ignoreCase;
        QString result;
        int selectedAfter; // start of the selection afterwards
        // Length 0 means a bare caret. After a replacement it stands behind the new text: THEN put
        // in at 2 leaves it at 6, and the next occurrence is not selected yet.
        int selectedLength;
    } cases[] = {
        {"the selection is the text", "a IF b IF", 2, 4, "IF", false, "a THEN b IF", 6, 0},
        {"in another case, ignoring case", "a if b IF", 2, 4, "IF", true, "a THEN b IF", 6, 0},
        {"in another case, exact search: found, not replaced", "a if b IF", 2, 4, "IF", false, "a if b IF", 7, 2},
        {"another word selected: the next one is found", "alpha beta", 0, 5, "beta", true, "alpha beta", 6, 4},
        // The search goes on behind the length of the search text, as Next does.
        {"the text inside a longer selection", "xIFx IF", 0, 4, "IF", true, "xIFx IF", 5, 2},
        {"an empty selection changes nothing", "a IF b", 2, 2, "IF", true, "a IF b", 2, 0},
        {"no search text: nothing is replaced", "a IF b", 2, 4, "", true, "a IF b", 2, 2},
    };
    panel->replacementstring->setText(QStringLiteral("THEN"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The selection decides what Replace does, so every case starts from fresh text and not
        // from what the case before left behind.
        setText(c.text, c.selStart, c.selEnd);
        panel->searchstring->setText(c.f);
        panel->iCase->setChecked(c.ignoreCase);
        panel->Replace();
        EXPECT_EQ(view->toPlainText(), c.result);
        EXPECT_EQ(view->textCursor().selectionStart(), c.selectedAfter);
        EXPECT_EQ(view->textCursor().selectionEnd() - view->textCursor().selectionStart(), c.selectedLength);
    }

    // Replace & Find replaces a selected occurrence and selects the next; after another selection it only
    // finds.
    panel->iCase->setChecked(true);
    panel->searchstring->setText(QStringLiteral("IF"));
    setText(QStringLiteral("a IF b IF"), 2, 4);
    panel->ReplaceAndFind();
    EXPECT_EQ(view->toPlainText(), QStringLiteral("a THEN b IF"));
    // THEN is two characters longer than IF, so the second occurrence has moved from 7 to 9. The
    // search has to run on the changed text.
    EXPECT_EQ(view->textCursor().selectionStart(), 9);
    setText(QStringLiteral("a IF b IF"), 0, 1);
    panel->ReplaceAndFind();
    EXPECT_EQ(view->toPlainText(), QStringLiteral("a IF b IF"));
    EXPECT_EQ(view->textCursor().selectionStart(), 2);
}

TEST_F(FindPanelTest, ReplaceAllEndsAndIsOneUndoStep)
{
    // Wrapping decides whether text before the starting point is reached: starting at 4 in "x a x
    // a x", the x at 0 is replaced with wrapping and kept without it. Text just inserted must not
    // be searched again, or replacing a by aa would never end; "aaa" gives exactly six letters.
    struct Case {
        QString text;
        int selStart, selEnd;
        QString f, r;
        bool wrap;
        QString result;
    } cases[] = {
        {"x a x a x", 0, 0, "x", "y", true, "y a y a y"},
        // The replacement holds the search text: each occurrence is replaced once, with wrapping on.
        {"x a x a x", 4, 5, "x", "xx", true, "xx a xx a xx"},
        {"x a x a x", 4, 5, "x", "xx", false, "x a xx a xx"},
        {"aaa", 0, 0, "a", "aa", true, "aaaaaa"},
        {"no match", 0, 0, "z", "y", true, "no match"},
        // A selection that is not the search text is never replaced: the round starts at the first
        // occurrence behind the selection's start.
        {"alpha beta", 0, 5, "beta", "GAMMA", true, "alpha GAMMA"},
        {"beta alpha beta", 5, 10, "beta", "GAMMA", false, "beta alpha GAMMA"},
        {"xbetax beta", 0, 6, "beta", "B", false, "xBx B"},
        // Overlapping occurrences: the round's start decides which are whole ones.
        {"aaaa", 1, 3, "aa", "b", true, "aba"},
        {"aaaa", 1, 3, "aa", "b", false, "aba"},
        {"aaaaa", 0, 0, "aa", "b", true, "bba"},
        // The replacement shortens and lengthens the text across lines.
        {"ab\nab\nab", 3, 5, "ab", "", true, "\n\n"},
    };
    for (const Case &c : cases) {
        setText(c.text, c.selStart, c.selEnd);
        panel->searchstring->setText(c.f);
        panel->replacementstring->setText(c.r);
        panel->wrap->setChecked(c.wrap);
        panel->ReplaceAll();
        EXPECT_EQ(view->toPlainText(), c.result) << c.text.toStdString() << " / " << c.r.toStdString();
        // Where nothing was replaced there is no step to take back, so undo is tried only after a
        // change.
        if (c.result != c.text) {
            view->undo();
            EXPECT_EQ(view->toPlainText(), c.text) << "one undo step takes back every replacement";
        }
    }
}

TEST_F(FindPanelTest, AClosedEditorIsNeverTouched)
{
    setText(QStringLiteral("IF IF"), 0, 0);
    panel->searchstring->setText(QStringLiteral("IF"));
    // The panel does not keep the editor alive. Its document pointer must turn null when the
    // editor is deleted, and each action below must then return without touching the editor. The
    // search text stays, since there is no selection to replace it.
    delete view;
    view = nullptr;
    EXPECT_EQ(panel->document, nullptr);
    panel->Next();
    panel->Replace();
    panel->ReplaceAll();
    panel->setFindStringFromSelection();
    EXPECT_EQ(panel->searchstring->text(), QStringLiteral("IF"));
}
