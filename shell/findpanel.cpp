/*
 * Finds and replaces text in a plain text editor from one shared tool window. The findtext
 * functions compute on a string and a selection and touch no widget; the panel reads both from the
 * current document, passes its options along and applies the ranges it gets back. The document is
 * set on each call of sharedFindPanel, so one panel serves whichever editor asked last. The
 * editor's selection is the only memory of the search position: each hit is selected, and the next
 * search starts from there. The panel's frame is kept in the settings between runs.
 */
#include "shell/findpanel.h"

#include "platform/Platform.h"
#include "shell/placement.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTextCursor>

#include <algorithm>

namespace findtext {

// Returns the next occurrence from the selection in the given direction, or nothing when there is
// none or the search text is empty. With wrap, a search that fails goes over the whole text again,
// so the sole occurrence can be found a second time.
std::optional<Range> searchFor(const QString &text, Range sel, const QString &f, bool backwards, bool ignoreCase,
                               bool wrap)
{
    if (f.isEmpty())
        return std::nullopt;
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // The start is limited first because the length's upper bound depends on it: in a text of 10,
    // a start of 12 becomes 10 and the length 0. A negative bound would make the second clamp
    // invalid.
    sel.start = std::clamp<qsizetype>(sel.start, 0, text.size());
    sel.length = std::clamp<qsizetype>(sel.length, 0, text.size() - sel.start);
    const bool inSelection = QStringView(text).mid(sel.start, sel.length).contains(f, Qt::CaseInsensitive);
    qsizetype hit = -1;
    if (!backwards) {
        // Steps past the hit that is already selected, or Next would stay on it. In "abcabc" with
        // the first "abc" selected the search starts at 3 and finds 3; from there it starts at 6,
        // finds nothing, and wraps to 0.
        const qsizetype from = sel.start + (inSelection ? f.size() : 0);
        if (from <= text.size())
            hit = text.indexOf(f, from, cs);
        if (hit < 0 && wrap)
            hit = text.indexOf(f, 0, cs);
    } else {
        // The occurrence must lie wholly before the selection's start.
        const qsizetype last = sel.start - f.size();
        // A negative position would count from the end of the text in lastIndexOf. With the
        // selection at 1 and a search text of 3, last is -2 and would give a hit near the end even
        // without wrap.
        if (last >= 0)
            hit = text.lastIndexOf(f, last, cs);
        if (hit < 0 && wrap)
            hit = text.lastIndexOf(f, -1, cs);
    }
    if (hit < 0)
        return std::nullopt;
    return Range{hit, f.size()};
}

// The lengths must be equal, so a selection that merely contains the search text is no match. The
// bounds are checked before the text is looked at.
bool selectionIsMatch(const QString &text, Range sel, const QString &f, bool ignoreCase)
{
    if (f.isEmpty() || sel.length != f.size() || sel.start < 0 || sel.start + sel.length > text.size())
        return false;
    return QStringView(text).mid(sel.start, sel.length).compare(f, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

// Returns the occurrences in the order of the round, not of the text: from the origin to the end,
// then, with wrap, from the top up to the origin. In "a-a-a" with the caret at 2 that is 2, 4, 0.
std::vector<Range> replaceAllRanges(const QString &text, Range sel, const QString &f, bool ignoreCase, bool wrap)
{
    std::vector<Range> ranges;
    if (f.isEmpty())
        return ranges;
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    qsizetype origin = -1;
    // A selected occurrence is itself the first of the round. Otherwise the search starts with an
    // empty selection at the same place, so that an occurrence right at the start is not stepped
    // over.
    if (selectionIsMatch(text, sel, f, ignoreCase))
        origin = sel.start;
    else if (const auto first = searchFor(text, {sel.start, 0}, f, false, ignoreCase, wrap))
        origin = first->start;
    if (origin < 0)
        return ranges;
    // A replacement is never searched again: each search begins where the last occurrence ended, and the
    // second half of the round ends before the first replaced occurrence.
    for (qsizetype hit = origin; hit >= 0; hit = text.indexOf(f, hit + f.size(), cs))
        ranges.push_back({hit, f.size()});
    if (!wrap)
        return ranges;
    // An occurrence that would overlap the origin is left out: with "aa" selected at 1 in "aaaa",
    // the one at 0 ends at 2, beyond the origin, and the round has a single range.
    for (qsizetype hit = text.indexOf(f, 0, cs); hit >= 0 && hit + f.size() <= origin; hit = text.indexOf(f, hit + f.size(), cs))
        ranges.push_back({hit, f.size()});
    return ranges;
}

} // namespace findtext

namespace {

// The panel has no parent widget; this pointer holds it, and setFindPanel deletes the old one when
// it is replaced.
FindPanel *_findPanel = nullptr;
const QString FRAME_KEY = QStringLiteral("FindPanel");

// The start is the lower position whichever way the user dragged, so callers need not care where
// the caret is.
findtext::Range selectionOf(const QPlainTextEdit *view)
{
    const QTextCursor c = view->textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

void select(QPlainTextEdit *view, findtext::Range r)
{
    // textCursor() returns a copy, so the selection takes effect only when the cursor is set back.
    // The caret ends behind the range, with the anchor at its start.
    QTextCursor c = view->textCursor();
    c.setPosition(int(r.start));
    c.setPosition(int(r.start + r.length), QTextCursor::KeepAnchor);
    view->setTextCursor(c);
    view->ensureCursorVisible();
}

} // namespace

FindPanel::FindPanel() : QWidget(nullptr, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Find"));
    searchstring = new QLineEdit(this);
    replacementstring = new QLineEdit(this);
    iCase = new QCheckBox(QStringLiteral("Ignore case"), this);
    wrap = new QCheckBox(QStringLiteral("Wrap around"), this);
    popup = new QPushButton(QStringLiteral("Contains"), this);
    auto *next = new QPushButton(QStringLiteral("Next"), this);
    auto *previous = new QPushButton(QStringLiteral("Previous"), this);
    auto *replace = new QPushButton(QStringLiteral("Replace"), this);
    auto *replaceFind = new QPushButton(QStringLiteral("Replace && Find"), this);
    auto *replaceAll = new QPushButton(QStringLiteral("Replace All"), this);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Find:"), this), 0, 0);
    grid->addWidget(searchstring, 0, 1, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Replace with:"), this), 1, 0);
    grid->addWidget(replacementstring, 1, 1, 1, 4);
    grid->addWidget(iCase, 2, 1);
    grid->addWidget(wrap, 2, 2);
    grid->addWidget(popup, 2, 3);
    grid->addWidget(replaceAll, 3, 0);
    grid->addWidget(replace, 3, 1);
    grid->addWidget(replaceFind, 3, 2);
    grid->addWidget(previous, 3, 3);
    grid->addWidget(next, 3, 4);
    next->setDefault(true);

    connect(next, &QPushButton::clicked, this, &FindPanel::Next);
    connect(previous, &QPushButton::clicked, this, &FindPanel::Previous);
    connect(replace, &QPushButton::clicked, this, &FindPanel::Replace);
    connect(replaceFind, &QPushButton::clicked, this, &FindPanel::ReplaceAndFind);
    connect(replaceAll, &QPushButton::clicked, this, &FindPanel::ReplaceAll);
    connect(searchstring, &QLineEdit::returnPressed, this, &FindPanel::Next);
    // The editor's keys of Find Next and Find Previous work in the panel too, on the document it searches:
    // after the first one has brought the panel forward, pressing the key again walks through the hits.
    connect(new QShortcut(QKeySequence(findtext::FIND_NEXT_KEY), this), &QShortcut::activated, this, &FindPanel::Next);
    connect(new QShortcut(QKeySequence(findtext::FIND_PREVIOUS_KEY), this), &QShortcut::activated, this,
            &FindPanel::Previous);
    // Escape puts the panel away, as it does any dialog.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    connect(iCase, &QCheckBox::toggled, this, &FindPanel::IgnoreCase);
    connect(wrap, &QCheckBox::toggled, this, &FindPanel::WrapAround);

    // A caseSensitiveSearch of 1 means that case is ignored: it follows the "Ignore case" box and
    // is passed on as ignoreCase.
    caseSensitiveSearch = 1;
    searchBackward = 0;
    wrapAround = 1;
    iCase->setChecked(true);
    wrap->setChecked(true);
    popup->setEnabled(false);
    adjustSize();
}

// The first call creates, places and shows the panel; later calls only change its document and
// carry out the key. The keys are g for next, G for previous and e to take the selection as search
// text; others just return the panel.
FindPanel *FindPanel::sharedFindPanel(QChar key, QPlainTextEdit *view)
{
    if (!_findPanel) {
        auto *panel = new FindPanel;
        const QRect saved = QSettings().value(FRAME_KEY).toRect();
        const QList<QRect> displays = platform::current().displays();
        // Without a stored frame toRect() gives an invalid rectangle, and the panel is centred on
        // the first display. value(0) yields a default rectangle if no display is listed, where an
        // index would fail.
        if (saved.isValid()) {
            panel->setGeometry(placement::keepOnScreen(saved, displays));
        } else {
            QRect frame(QPoint(0, 0), panel->size());
            frame.moveCenter(displays.value(0).center());
            panel->setGeometry(frame);
        }
        // Registered after it is placed and before it is shown, so that setting the geometry above
        // does not write the settings.
        setFindPanel(panel);
        panel->show();
        panel->raise();
        panel->searchstring->setFocus();
    }
    // Must come before the key is handled, as the actions work on this document.
    _findPanel->document = view;
    switch (key.unicode()) {
    case u'g':
        _findPanel->Next();
        break;
    case u'G':
        _findPanel->Previous();
        break;
    case u'e':
        _findPanel->setFindStringFromSelection();
        break;
    default:
        break;
    }
    return _findPanel;
}

bool FindPanel::sharedFindPanelExists()
{
    return _findPanel != nullptr;
}

FindPanel *FindPanel::findPanel()
{
    return _findPanel;
}

void FindPanel::setFindPanel(FindPanel *panel)
{
    // Without this test, setting the same panel again would delete it and keep a pointer to freed
    // memory.
    if (_findPanel == panel)
        return;
    delete _findPanel;
    _findPanel = panel;
}

void FindPanel::saveFrame()
{
    // Runs on each move and resize, so the frame is stored without a step at exit. Changes to a
    // hidden or unregistered panel are not stored.
    if (_findPanel == this && isVisible())
        QSettings().setValue(FRAME_KEY, geometry());
}

void FindPanel::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    saveFrame();
}

void FindPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    saveFrame();
}

void FindPanel::IgnoreCase(bool on)
{
    caseSensitiveSearch = on ? 1 : 0;
}

void FindPanel::WrapAround(bool on)
{
    wrapAround = on ? 1 : 0;
}

void FindPanel::setFindStringFromSelection()
{
    if (document)
        searchstring->setText(document->textCursor().selectedText());
}

void FindPanel::searchFor(bool backwards)
{
    if (!document)
        return;
    const auto hit = findtext::searchFor(document->toPlainText(), selectionOf(document), searchstring->text(), backwards,
                                         caseSensitiveSearch == 1, wrapAround == 1);
    if (hit)
        select(document, *hit);
}

void FindPanel::Next()
{
    searchFor(false);
}

void FindPanel::Previous()
{
    searchFor(true);
}

// Replaces the selection if it is an occurrence and tells whether it did. The caller must have
// checked that there is a document and that it can be written.
bool FindPanel::replaceMatchedSelection()
{
    QTextCursor c = document->textCursor();
    if (!findtext::selectionIsMatch(document->toPlainText(), selectionOf(document), searchstring->text(),
                                    caseSensitiveSearch == 1))
        return false;
    c.beginEditBlock();
    c.insertText(replacementstring->text());
    c.endEditBlock();
    // The caret now stands behind the inserted text with nothing selected, so a following Next
    // starts after the replacement and does not find the search text inside it first.
    document->setTextCursor(c);
    return true;
}

void FindPanel::Replace()
{
    if (!document || document->isReadOnly() || !document->textCursor().hasSelection())
        return;
    // A selection the user made for another reason (a word found before, a line marked) is not what the
    // panel replaces: the next occurrence is shown instead, for the next Replace to take.
    if (!replaceMatchedSelection())
        Next();
}

void FindPanel::ReplaceAndFind()
{
    // The result is not needed: the search follows whether or not something was replaced. In a
    // read-only document this acts as Next, and without a document Next itself does nothing.
    if (document && !document->isReadOnly())
        replaceMatchedSelection();
    Next();
}

void FindPanel::ReplaceAll()
{
    if (!document || document->isReadOnly())
        return;
    const QString f = searchstring->text();
    const QString r = replacementstring->text();
    const std::vector<findtext::Range> ranges =
        findtext::replaceAllRanges(document->toPlainText(), selectionOf(document), f, caseSensitiveSearch == 1,
                                   wrapAround == 1);
    if (ranges.empty())
        return;
    // The caret ends behind the last occurrence of the round, in the text as it is after the replacements.
    const findtext::Range last = ranges.back();
    // This is the end of the last replacement as if nothing before it changed; the loop below adds
    // the shift of each earlier one. Replacing "a" by "xyz" in "a b a" from the top gives 4 + 3,
    // then 2 more for the first "a": 9, the end of "xyz b xyz".
    qsizetype caret = last.start + r.size();
    std::vector<findtext::Range> fromTheEnd = ranges;
    // Sorting is needed because a wrapped round is not in text order. It works on a copy, and the
    // last range of the round was taken before.
    std::sort(fromTheEnd.begin(), fromTheEnd.end(), [](const findtext::Range &a, const findtext::Range &b) {
        return a.start > b.start;
    });
    for (const findtext::Range &x : fromTheEnd)
        if (x.start < last.start)
            caret += r.size() - x.length;
    // One edit block, replaced from the end of the text backwards, so each range is still where the search
    // found it: the text is read once, and the view lays it out and recolours once, when the block ends.
    QTextCursor edit = document->textCursor();
    // The block also makes the whole round a single step for undo.
    edit.beginEditBlock();
    for (const findtext::Range &x : fromTheEnd) {
        edit.setPosition(int(x.start));
        edit.setPosition(int(x.start + x.length), QTextCursor::KeepAnchor);
        edit.insertText(r);
    }
    edit.endEditBlock();
    edit.setPosition(int(caret));
    document->setTextCursor(edit);
    document->ensureCursorVisible();
}
