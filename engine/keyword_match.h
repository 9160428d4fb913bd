// Keyword matching at the compiler's read position, in place: no string is built, and the first
// character turns most tries away. The compiler recognises a statement by trying keyword after keyword
// in a fixed order (the first match wins, and a keyword matches as a prefix of what stands there), so an
// ordinary assignment meets dozens of keywords before it is recognised; these routines keep that order
// and make each refusal cost a comparison or two.
#pragma once

#include <QStringView>

#include <array>
#include <cstdint>
#include <vector>

// Whether keyword stands at position at of line. Only the keyword's own characters are compared (what
// follows it is not looked at); an empty keyword or one running past the line's end never matches.
// With any_case letters compare as Qt's case-insensitive comparison compares them, by case folding: the
// KELVIN SIGN reads as k and the long s as s.
bool keyword_at(QStringView line, qsizetype at, const char *keyword, bool any_case = false);
bool keyword_at(QStringView line, qsizetype at, QStringView keyword);

// An ordered list of keywords, tried first to last. For each first character it keeps the entries that
// can begin with it, in list order, so a try compares only those.
class KeywordIndex {
public:
    // names: the list in its order (an empty or null name never matches); the pointers must outlive the
    // index (string literals or static tables).
    KeywordIndex(std::vector<const char *> names, bool any_case);

    // The first entry at index from or later whose keyword stands at position at, or -1.
    int find(QStringView line, qsizetype at, int from = 0) const;
    // find, and on a match at moves behind the keyword.
    int match(QStringView line, int &at, int from = 0) const;

    int size() const { return int(names_.size()); }
    const char *name(int i) const { return names_[size_t(i)]; }

private:
    int scan(QStringView line, qsizetype at, int from) const;

    std::vector<const char *> names_;
    std::vector<uint16_t> lengths_;
    // Entries by first character: the Latin-1 character itself, or its lower case with any_case.
    std::array<std::vector<uint16_t>, 256> by_first_;
    bool any_case_;
};
