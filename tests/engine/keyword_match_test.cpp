// The in-place keyword matcher and the first-character index against the slow forms they replace: a Qt
// search of the keyword in a window of its own length at the read position, and a scan of every entry
// of a list in order. Letters that fold onto ASCII ones (KELVIN SIGN, long s), surrogate pairs, Latin-1
// keywords and the line's end are where an in-place comparison could part from Qt's.
#include "engine/command_table.h"
#include "engine/keyword_match.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

bool window_search(const QString &line, qsizetype at, const QString &keyword, Qt::CaseSensitivity cs)
{
    if (at < 0 || at + keyword.size() > line.size())
        return false;
    return !keyword.isEmpty() && QStringView(line).mid(at, keyword.size()).indexOf(keyword, 0, cs) == 0;
}

int scan_in_order(const std::vector<const char *> &names, const QString &line, qsizetype at, int from,
                  Qt::CaseSensitivity cs)
{
    for (int i = std::max(from, 0); i < int(names.size()); ++i)
        if (window_search(line, at, QString::fromLatin1(names[size_t(i)]), cs))
            return i;
    return -1;
}

const QString odd[] = {
    QString(QChar(0x212A)), // KELVIN SIGN, folds to k
    QString(QChar(0x017F)), // LATIN SMALL LETTER LONG S, folds to s
    QString(QChar(0x0130)), // I WITH DOT ABOVE
    QString(QChar(0x0131)), // DOTLESS I
    QString(QChar(0xFF26)), // FULLWIDTH F
    QString(QChar(0x00C9)), // E WITH ACUTE (Latin-1)
    QString(QChar(0x00E9)), // e with acute
    QString::fromUcs4(U"\U00010400"), // DESERET CAPITAL LONG I, a surrogate pair
    QString(QChar(0xD801)), // a lone high surrogate
};

// Lines around a keyword: as it is, in other cases, cut short, glued to more, and with each letter
// replaced by each odd character.
std::vector<QString> lines_around(const QString &k)
{
    std::vector<QString> lines = {k, k.toLower(), k.toUpper(), k + u'x', u' ' + k, k.left(k.size() - 1), QString()};
    if (k.size() > 1)
        lines.push_back(k.left(1).toLower() + k.mid(1));
    for (const QString &o : odd) {
        lines.push_back(o + k);
        for (qsizetype i = 0; i < k.size(); ++i) {
            QString v = k;
            v.replace(i, 1, o);
            lines.push_back(v);
            lines.push_back(v.toLower());
        }
    }
    return lines;
}

const std::vector<const char *> sample_keywords = {
    "PRINT", "FOR",   "IF",   "BREAK", "SWITCH", "CASE", "K",     "k",  "s",
    "//",    "DFB:",  "ZDD_CURS", "ONGOSUB", "SKEY2", "\xC9T\xC9", "LOOK", "ISO", "FF",
};

TEST(KeywordMatch, AgreesWithTheWindowSearch)
{
    int compared = 0;
    for (const char *kw : sample_keywords) {
        const QString k = QString::fromLatin1(kw);
        for (const QString &line : lines_around(k)) {
            for (qsizetype at = -1; at <= line.size() + 1; ++at) {
                for (const bool any_case : {false, true}) {
                    const bool want = window_search(line, at, k, any_case ? Qt::CaseInsensitive : Qt::CaseSensitive);
                    EXPECT_EQ(keyword_at(line, at, kw, any_case), want)
                        << "keyword " << kw << " at " << at << " any_case " << any_case << " in "
                        << line.toStdString();
                    ++compared;
                }
                EXPECT_EQ(keyword_at(line, at, QStringView(k)), window_search(line, at, k, Qt::CaseSensitive));
            }
        }
    }
    EXPECT_GT(compared, 5000);
    EXPECT_FALSE(keyword_at(u"abc", 0, ""));
    EXPECT_FALSE(keyword_at(u"abc", 0, QStringView()));
    EXPECT_FALSE(keyword_at(u"abc", 0, nullptr));
}

// Names of aliases and macros are any text: the exact comparison is one of UTF-16 units.
TEST(KeywordMatch, NamesOutsideLatin1CompareByUnits)
{
    const QString names[] = {QStringLiteral("gr\u00F6\u00DFe"), QStringLiteral("\u03A9mega"), QString::fromUcs4(U"\U00010400x"),
                             QStringLiteral("a")};
    for (const QString &n : names)
        for (const QString &line : lines_around(n))
            for (qsizetype at = -1; at <= line.size() + 1; ++at)
                EXPECT_EQ(keyword_at(line, at, QStringView(n)), window_search(line, at, n, Qt::CaseSensitive))
                    << n.toStdString() << " at " << at << " in " << line.toStdString();
}

std::vector<const char *> command_table_names()
{
    std::vector<const char *> names;
    for (const TCL_CMD &c : tcl_cmds) {
        if (QByteArray(c.name) == "-")
            break;
        names.push_back(c.name);
    }
    return names;
}

// The command table's index finds the row a scan of every row from the same row on finds: for each
// keyword, its prefixes, glued and other-case forms, from the table's start and from behind every
// first keyword (where the scan for a second keyword begins).
TEST(KeywordIndex, CommandTableRowsAsTheScanFindsThem)
{
    const std::vector<const char *> names = command_table_names();
    const KeywordIndex &index = tcl_cmd_keywords();
    ASSERT_EQ(index.size(), int(names.size()));
    std::vector<int> starts = {0, -1};
    for (int i = 0; i < int(names.size()); ++i)
        if (tcl_cmds[i].arglist[0] == COMP_CMD)
            starts.push_back(i + 1);
    starts.push_back(int(names.size()) - 1);
    starts.push_back(int(names.size()));
    std::vector<QString> keywords;
    for (const char *kw : names)
        keywords.push_back(QString::fromLatin1(kw));
    int found = 0;
    for (const QString &k : keywords) {
        std::vector<QString> lines = lines_around(k);
        for (qsizetype n = 1; n < k.size(); ++n)
            lines.push_back(k.left(n) + QStringLiteral(" 1"));
        lines.push_back(QStringLiteral("SET ") + k);
        for (const QString &line : lines) {
            for (const qsizetype at : {qsizetype(0), qsizetype(4)}) {
                // Every row whose keyword stands there, in row order: the scan from a row finds the first
                // of them at or behind it.
                std::vector<int> matching;
                for (int i = 0; i < int(keywords.size()); ++i)
                    if (window_search(line, at, keywords[size_t(i)], Qt::CaseSensitive))
                        matching.push_back(i);
                for (const int from : starts) {
                    const auto first = std::lower_bound(matching.begin(), matching.end(), from);
                    const int want = first == matching.end() ? -1 : *first;
                    ASSERT_EQ(index.find(line, at, from), want) << line.toStdString() << " from row " << from;
                    int moved = int(at);
                    ASSERT_EQ(index.match(line, moved, from), want);
                    EXPECT_EQ(moved, want < 0 ? at : at + keywords[size_t(want)].size());
                    found += want >= 0;
                }
            }
        }
    }
    EXPECT_GT(found, 1000);
}

// A list compared without regard to case: the index by folded first letter, and the full scan for a
// line that begins outside ASCII, agree with Qt's comparison.
TEST(KeywordIndex, AnyCaseListAsTheScanFindsIt)
{
    const std::vector<const char *> names = {"FOR",  "NEXT", "SWITCH", "CASE", "DEFAULT", "BREAK", "ENDS",
                                             "OR",   "AND",  "IFNE",   "IF",   "THEN",    "ELSE",  "ENDIF",
                                             "GOTO", "kEY",  "",       "\xC9T\xC9", "K"};
    const KeywordIndex index(names, true);
    for (const char *kw : names) {
        for (const QString &line : lines_around(QString::fromLatin1(kw))) {
            for (int from = 0; from <= int(names.size()); from += 3) {
                const int want = scan_in_order(names, line, 0, from, Qt::CaseInsensitive);
                EXPECT_EQ(index.find(line, 0, from), want) << line.toStdString() << " from " << from;
            }
        }
    }
}

} // namespace
