// The find-and-replace panel: one panel for every editor window, not modal, searching the text view of
// the editor that last handed itself over. The search itself is a plain function beside it.
#pragma once

#include <QKeyCombination>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace findtext {

// The keys of the items of the editor's Find menu; Find Next and Find Previous take theirs in the panel
// as well.
constexpr QKeyCombination FIND_KEY = Qt::CTRL | Qt::Key_F;
constexpr QKeyCombination FIND_NEXT_KEY = Qt::CTRL | Qt::Key_G;
constexpr QKeyCombination FIND_PREVIOUS_KEY = Qt::CTRL | Qt::SHIFT | Qt::Key_G;
constexpr QKeyCombination USE_SELECTION_KEY = Qt::CTRL | Qt::Key_E;

struct Range {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const Range &) const = default;
};

// `searchFor:direction:caseSensitive:wrap:` over text with the selection sel: forward from the
// selection's start (past the search text when the selection holds it, in any letter case), backward
// from the start of the text up to the selection's start; with wrap one more search over the whole
// text. A miss (or an empty search text) gives nothing.
std::optional<Range> searchFor(const QString &text, Range sel, const QString &f, bool backwards, bool ignoreCase,
                               bool wrap);

// Whether the selection sel of text is the search text f (in any letter case when ignoreCase): only
// such a selection is ever replaced.
bool selectionIsMatch(const QString &text, Range sel, const QString &f, bool ignoreCase);

// The occurrences that Replace All replaces, in the order of its round: from the selection when it is a
// match, else from the first occurrence a search from the selection's start finds, on to the end of the
// text, then (with wrap) from the start of the text up to that first one. They do not overlap.
std::vector<Range> replaceAllRanges(const QString &text, Range sel, const QString &f, bool ignoreCase, bool wrap);

} // namespace findtext

class FindPanel : public QWidget {
    Q_OBJECT
public:
    // `sharedFindPanel:document:`: creates the panel on first use, attaches the text view and acts on
    // the menu item's key equivalent: 'g' find next, 'G' find previous, 'e' take the selection as the
    // search text, anything else only shows the panel.
    static FindPanel *sharedFindPanel(QChar key, QPlainTextEdit *document);
    static bool sharedFindPanelExists();
    static FindPanel *findPanel();
    // Replaces the shared panel (the old one is deleted); nullptr leaves none.
    static void setFindPanel(FindPanel *panel);

    void Next();
    void Previous();
    // Replaces the selection when it is the search text; any other selection is left as it is and the
    // next occurrence is found instead (an empty one does nothing).
    void Replace();
    void ReplaceAndFind();
    // Replaces every occurrence once, as one undo step; ends after it has been round the text once.
    void ReplaceAll();
    void IgnoreCase(bool on);
    void WrapAround(bool on);
    void setFindStringFromSelection();

    QLineEdit *searchstring = nullptr;
    QLineEdit *replacementstring = nullptr;
    QCheckBox *iCase = nullptr;
    QCheckBox *wrap = nullptr;
    QPushButton *popup = nullptr;
    char caseSensitiveSearch = 1; // 1: the search ignores letter case (the name is the panel's own)
    char searchBackward = 0;
    char wrapAround = 1;
    // The text view searched; a closed editor leaves it empty and the actions do nothing.
    QPointer<QPlainTextEdit> document;

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    FindPanel();
    void searchFor(bool backwards);
    // Replaces the selection if it is the search text; whether it did.
    bool replaceMatchedSelection();
    void saveFrame();
};
