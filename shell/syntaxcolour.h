// The editor's syntax colouring, without widgets: the fixed word tables of the three languages, the
// word lists a document learns from its text (labels, macros, aliases), the include expansion of the
// whole-document pass and the token rules that give each character of a range its colour. The editor
// document applies the result as display-only formats (never as part of the text).
#pragma once

#include "engine/program.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace syntax {

// The colours of the editor, in the order of the data they colour; None leaves the text plain.
enum Colour : uint8_t {
    None = 0,
    Keyword,   // keywcolor: keywords, QDF numbered commands, the QDF word FILE
    NumWord,   // numwcolor: numeric words and aliases, numbered BUFF/ABUFF words, single-quoted literals
    Number,    // numicolor: numbers
    StrWord,   // strwcolor: double-quoted literals, string words and aliases, SBUFF words
    Comment,   // commcolor
    LabelName, // labcolor
    MacroName, // maccolor
    Constant,  // concolor: C_ colour words, QDF file names, @-names inside QDF literals
};
QColor colourOf(Colour c);

// The fixed tables, each ending with an empty string that is not a word.
extern const char *const keywords[];
extern const char *const numvars[];
extern const char *const strvars[];
extern const char *const keywords_spl[];
extern const char *const numvars_spl[];
extern const char *const strvars_spl[];
extern const char *const keywords_qdf[];

// The word lists of one document.
struct WordLists {
    QStringList keywords_table, numvars_table, strvars_table;
    QStringList labels_table, macros_table, num_alias_table, str_alias_table, abf_alias_table;
};

// Longest first; words of equal length keep their order (a strict weak ordering, so the sort is sound).
void sortLongestFirst(QStringList &list);
// `Add2Array:entry:`: every blank removed, appended unless an equal word is already there.
void Add2Array(QStringList &list, const QString &word);
// `CheckSeparator:`: every character but the ASCII letters separates words.
inline bool CheckSeparator(char16_t c)
{
    return !((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
}

// `read_syntax`: the keyword, numeric and string lists for the file type (1 TCL, 2 SPIL, else QDF
// keywords; a QDF document keeps its numeric and string lists as they were).
void read_syntax(WordLists &lists, uint8_t fileType);

// `read_labels:`: gathers labels, macros and aliases from text (the five lists start empty). Returns 0, or
// the 1-based number of the first line with an odd number of double quotes, after the alert "Syntax
// Error" / "Uneven quoted Line!"; the lists then keep what was gathered so far.
int32_t read_labels(WordLists &lists, const QString &text, uint8_t fileType);

// The include expansion of the whole-document pass: every INCLUDE line with a quoted name has its file
// pasted in after it (include lines inside an included file are not expanded). The table holds
// NUM_SUBFILES records; further INCLUDE lines are left as they are. A file that cannot be read shows
// the alert "Include File not loaded" with its path and ends the expansion.
QString expandIncludes(const QString &text, const QString &homepath, IncludeFiles &inc);
// The document line that line n of the expanded text came from: lines after an included file move back
// by its lines, a line inside an included file maps to the INCLUDE line that brought it in.
int32_t documentLineOf(int32_t expandedLine, const IncludeFiles &inc);

// The colour of every character of text[start, start + length), by the token rules of the file type;
// names learned on the way (aliases after "=", ALEN arrays) are added to lists. Characters outside the
// range are not looked at beyond their own line. Block comments are coloured over the same range.
std::vector<Colour> colourRange(const QString &text, qsizetype start, qsizetype length, WordLists &lists,
                                uint8_t fileType);

} // namespace syntax
