/*
 * Gives script text one colour per character by matching words at each position, line by line.
 * read_syntax fills the fixed word lists and read_labels the names found in the text; colourRange
 * then walks a range and adds the names it learns to the same WordLists, so later lines and passes
 * find them. The first entry that fits wins, which is why the lists are sorted longest first.
 * expandIncludes and documentLineOf share the IncludeFiles record: one pastes files in and notes
 * where, the other maps line numbers back.
 */
#include "shell/syntaxcolour.h"

#include "engine/paths.h"
#include "platform/Platform.h"
#include "shell/scripttext.h"

#include <algorithm>
#include <exception>

namespace syntax {

QColor colourOf(Colour c)
{
    switch (c) {
    case Keyword:
        return QColor::fromRgbF(0.0f, 0.7f, 0.7f);
    case NumWord:
        return QColor::fromRgbF(0.7f, 0.0f, 0.0f);
    case Number:
        return QColor::fromRgbF(0.9f, 0.0f, 0.0f);
    case StrWord:
        return QColor::fromRgbF(0.0f, 0.7f, 0.0f);
    case Comment:
        return QColor::fromRgbF(0.0f, 0.0f, 0.5f);
    case LabelName:
        return QColor::fromRgbF(0.5f, 0.0f, 0.5f);
    case MacroName:
        return QColor::fromRgbF(0.0f, 0.8f, 0.8f);
    case Constant:
        return QColor::fromRgbF(0.7f, 0.7f, 0.0f);
    case None:
        break;
    }
    return QColor();
}

void sortLongestFirst(QStringList &list)
{
    // A word that begins another must come after it: a digit counts as a separator, so with "x"
    // ahead of "x1" the text "x1" would match "x" alone. The comparison has to stay a strict >,
    // since >= would break the ordering std::stable_sort requires.
    std::stable_sort(list.begin(), list.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

void Add2Array(QStringList &list, const QString &word)
{
    // The blanks go before the comparison, so "x " cut from "x = 5" is stored as "x" and the same
    // assignment met on a later pass adds nothing.
    QString w = word;
    w.remove(u' ');
    if (!list.contains(w))
        list.append(w);
}

namespace {

void loadTable(QStringList &list, const char *const *table)
{
    list.clear();
    // The empty string at the end is the loop's sole bound; a table without it would be read past
    // its end.
    for (; **table; ++table)
        list.append(QString::fromUtf8(*table));
}

} // namespace

void read_syntax(WordLists &lists, uint8_t fileType)
{
    loadTable(lists.keywords_table, fileType == scripttext::FT_TCL    ? keywords
                                    : fileType == scripttext::FT_SPIL ? keywords_spl
                                                                      : keywords_qdf);
    if (fileType <= scripttext::FT_SPIL) {
        const bool tcl = fileType == scripttext::FT_TCL;
        loadTable(lists.numvars_table, tcl ? numvars : numvars_spl);
        loadTable(lists.strvars_table, tcl ? strvars : strvars_spl);
    }
    sortLongestFirst(lists.keywords_table);
    sortLongestFirst(lists.numvars_table);
    sortLongestFirst(lists.strvars_table);
}

int32_t read_labels(WordLists &lists, const QString &text, uint8_t fileType)
{
    lists.labels_table.clear();
    lists.macros_table.clear();
    lists.num_alias_table.clear();
    lists.str_alias_table.clear();
    lists.abf_alias_table.clear();
    const auto addName = [](QStringList &list, const QString &name) {
        if (!name.isEmpty())
            list.append(name);
    };
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.isEmpty())
            continue;
        const qsizetype quotes = line.count(u'"');
        if (quotes % 2 != 0) {
            platform::current().alert(QStringLiteral("Syntax Error"), QStringLiteral("Uneven quoted Line!"),
                                      {QStringLiteral("OK")});
            // i + 1 makes the number 1-based and leaves 0 free to mean success. This return skips
            // the sort below, so the lists stay in text order.
            return int32_t(i + 1);
        }
        if (quotes > 0) {
            // The first quoted string of the line is the name: in DFB:"vol" the quotes stand at 4
            // and 8, so mid(5, 3) gives vol.
            const qsizetype open = line.indexOf(u'"');
            const qsizetype close = line.indexOf(u'"', open + 1);
            const QString name = line.mid(open + 1, close - open - 1);
            QStringList *target = nullptr;
            if (line.contains(QLatin1String("MACRO")))
                target = &lists.macros_table;
            else if (line.contains(QLatin1String("DFB:")))
                target = &lists.num_alias_table;
            else if (line.contains(QLatin1String("DFS:")))
                target = &lists.str_alias_table;
            else if (line.contains(QLatin1String("DFA:")))
                target = &lists.abf_alias_table;
            else if (fileType == scripttext::FT_SPIL && line.contains(QLatin1String("DEFINE")))
                target = &lists.num_alias_table;
            if (target) {
                addName(*target, name);
                continue;
            }
        }
        if (line.startsWith(u':')) {
            // ":start:" has its second colon at 6, so mid(1, 5) gives start; with no second colon
            // the -1 takes the rest of the line.
            const qsizetype second = line.indexOf(u':', 1);
            addName(lists.labels_table, line.mid(1, second < 0 ? -1 : second - 1));
        }
    }
    for (QStringList *l : {&lists.labels_table, &lists.macros_table, &lists.num_alias_table, &lists.str_alias_table,
                           &lists.abf_alias_table})
        sortLongestFirst(*l);
    return 0;
}

QString expandIncludes(const QString &text, const QString &homepath, IncludeFiles &inc)
{
    inc = IncludeFiles{};
    QString copy = text;
    qsizetype from = 0;
    for (;;) {
        const qsizetype match = copy.indexOf(QLatin1String("INCLUDE"), from, Qt::CaseInsensitive);
        if (match < 0)
            break;
        const qsizetype lf = copy.indexOf(u'\n', match);
        if (lf < 0)
            break;
        const QString includeLine = copy.mid(match, lf - match);
        const qsizetype open = includeLine.indexOf(u'"');
        const qsizetype close = open < 0 ? -1 : includeLine.indexOf(u'"', open + 1);
        if (close < 0) {
            from = lf + 1;
            continue;
        }
        // The table has room for NUM_SUBFILES files; the lines a further INCLUDE would bring stay out
        // (the colouring of the document's own text does not depend on them).
        if (inc.subfnum >= NUM_SUBFILES)
            break;
        const QString name = includeLine.mid(open + 1, close - open - 1);
        const QString path = ConstructIncludePath(name, homepath);
        QString content;
        if (!read_include_text(path, content)) {
            platform::current().alert(QStringLiteral("Include File not loaded"), path, {QStringLiteral("OK")});
            break;
        }
        SUBFILE &sf = inc.subfiles[inc.subfnum];
        sf = SUBFILE{};
        sf.sfile = name;
        sf.location = int32_t(lf + 1);
        sf.length = int32_t(includeLine.size());
        sf.lines = int32_t(content.count(u'\n'));
        inc.offsetlines += sf.lines;
        copy.insert(lf + 1, content);
        sf.startline = int32_t(QStringView(copy).left(lf + 1).count(u'\n')) + 1;
        ++inc.subfnum;
        // Jumping over the pasted text keeps a file that includes itself from being expanded again
        // and again.
        from = lf + 1 + content.size();
    }
    return copy;
}

int32_t documentLineOf(int32_t expandedLine, const IncludeFiles &inc)
{
    int32_t before = 0; // lines of the included files that lie before the line
    for (int32_t k = 0; k < inc.subfnum && k < NUM_SUBFILES; ++k) {
        const SUBFILE &sf = inc.subfiles[k];
        if (expandedLine < sf.startline)
            break;
        if (expandedLine < sf.startline + sf.lines)
            return sf.startline - 1 - before; // inside the file: its INCLUDE line
        before += sf.lines;
    }
    return expandedLine - before;
}

namespace {

// Colouring state of one range: the text, the colours being filled and the learned names.
class RangeColourer {
public:
    // text and lists are held by reference and must outlive the object. colours has one entry per
    // character of the range, so entry 0 belongs to text[start].
    RangeColourer(const QString &text, qsizetype start, qsizetype length, WordLists &lists, uint8_t fileType)
        : text(text), start(start), end(start + length), lists(lists), fileType(fileType),
          colours(size_t(length), None)
    {
    }

    std::vector<Colour> run()
    {
        qsizetype lineStart = start;
        while (lineStart < end) {
            qsizetype lf = text.indexOf(u'\n', lineStart);
            if (lf < 0 || lf > end)
                lf = end;
            if (lf > lineStart)
                colourLine(lineStart, lf);
            // ALEN waits for its array name on its own line; without the reset an unknown word on
            // the next line would be taken for it.
            alen = false;
            lineStart = lf + 1;
        }
        colourBlockComments();
        // colours is a member, so without std::move it would be copied; the object is spent
        // afterwards and run serves once.
        return std::move(colours);
    }

private:
    void paint(qsizetype from, qsizetype n, Colour c)
    {
        // Clipping to the range keeps i - start a valid index whatever span a rule hands in.
        const qsizetype a = std::max(from, start);
        const qsizetype b = std::min(from + n, end);
        for (qsizetype i = a; i < b; ++i)
            colours[size_t(i - start)] = c;
    }

    static bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    // The length of word followed by its digits at p (0 when word does not stand there, or when at least
    // one digit is required and none follows).
    qsizetype numberedWord(qsizetype p, qsizetype lineEnd, QLatin1StringView word, bool needDigit) const
    {
        if (!QStringView(text).mid(p, lineEnd - p).startsWith(word))
            return 0;
        // "BUFF12" gives 6 and "BUFF" alone 4; with needDigit a word without digits gives 0, so a
        // plain word starting with "b" is not taken for a numbered one.
        qsizetype q = p + word.size();
        while (q < lineEnd && isDigit(text[q]))
            ++q;
        if (needDigit && q == p + word.size())
            return 0;
        return q - p;
    }

    // Rule 7: the first entry of the word lists that stands at p.
    bool matchWordLists(qsizetype p, qsizetype lineEnd, qsizetype &n)
    {
        struct ListColour {
            QStringList *list;
            Colour colour;
            bool needsSeparator;
            bool keywords;
        };
        // The order settles conflicts: the aliases and macros of the document come before the
        // keywords and built-in words, so an alias spelled like a keyword gets the alias colour.
        // Labels come last and need no separator, so a label "st" also colours the front of
        // "stop".
        const ListColour order[] = {
            {&lists.num_alias_table, NumWord, true, false}, {&lists.str_alias_table, StrWord, true, false},
            {&lists.abf_alias_table, NumWord, true, false}, {&lists.macros_table, MacroName, true, false},
            {&lists.keywords_table, Keyword, true, true},   {&lists.strvars_table, StrWord, true, false},
            {&lists.numvars_table, NumWord, true, false},   {&lists.labels_table, LabelName, false, false},
        };
        const QStringView rest = QStringView(text).mid(p, lineEnd - p);
        const QChar first = rest.front();
        for (const ListColour &lc : order) {
            for (const QString &entry : *lc.list) {
                if (entry.isEmpty() || entry.front() != first || !rest.startsWith(entry))
                    continue;
                // "AB" does not match in "ABC", as C is a letter, but it does in "AB1" or at the
                // end of the line.
                if (lc.needsSeparator && entry.size() < rest.size() && !CheckSeparator(rest[entry.size()].unicode()))
                    continue;
                paint(p, entry.size(), lc.colour);
                // Another keyword clears the flag, so ALEN has to be the last keyword before the
                // array name.
                if (lc.keywords)
                    alen = entry == QLatin1String("ALEN");
                n = entry.size();
                return true;
            }
        }
        return false;
    }

    // Rules 12 and 13 at p; returns how far the token position moves.
    qsizetype learnNames(qsizetype p, qsizetype lineEnd)
    {
        const QStringView rest = QStringView(text).mid(p, lineEnd - p);
        if (alen) {
            // The flag is used up whether or not a name follows. Of "arr:100 " all seven
            // characters before the blank are painted, but just arr is learned.
            alen = false;
            const qsizetype blank = rest.indexOf(u' ');
            if (blank < 0)
                return 1;
            const QStringView word = rest.left(blank);
            paint(p, word.size(), NumWord);
            const qsizetype colon = word.indexOf(u':');
            const QStringView name = colon < 0 ? word : word.left(colon);
            if (!name.isEmpty())
                Add2Array(lists.abf_alias_table, name.toString());
            return std::max<qsizetype>(word.size(), 1);
        }
        const qsizetype eq = rest.indexOf(u'=');
        if (eq < 0)
            return 1;
        QStringView namePart = rest.left(eq);
        while (!namePart.isEmpty() && (namePart.front() == u' ' || namePart.front() == u'\t'))
            namePart = namePart.mid(1);
        // The value ends at the next "=": in "x=y=3" the value of x is y, which teaches nothing,
        // and "y=3" is read by itself once the position reaches y. "x==3" has an empty value and
        // is passed over.
        const qsizetype eq2 = rest.indexOf(u'=', eq + 1);
        QStringView value = rest.mid(eq + 1, eq2 < 0 ? -1 : eq2 - eq - 1);
        while (!value.isEmpty() && value.front() == u' ')
            value = value.mid(1);
        if (namePart.isEmpty() || value.isEmpty() || namePart.front() == u':')
            return 1;
        // For "x = 5" n is 2: the blank before "=" is painted and stepped over too, while
        // Add2Array strips it from the stored name.
        const qsizetype n = namePart.size();
        const qsizetype colon = namePart.indexOf(u':');
        const QString alias = (colon < 0 ? namePart : namePart.left(colon)).toString();
        const QChar v = value.front();
        // The first character of the value decides the kind of alias. A value that starts with
        // neither a number nor a double quote teaches nothing, and the position moves on by one.
        if (isDigit(v) || v == u'.' || v == u'-') {
            paint(p, n, NumWord);
            Add2Array(lists.num_alias_table, alias);
            return n;
        }
        if (v == u'"') {
            paint(p, n, StrWord);
            Add2Array(lists.str_alias_table, alias);
            return n;
        }
        return 1;
    }

    void colourLine(qsizetype lineStart, qsizetype lineEnd)
    {
        const bool spil = fileType == scripttext::FT_SPIL;
        const bool qdf = fileType == scripttext::FT_QDF;
        qsizetype p = lineStart;
        while (p < lineEnd) {
            const QStringView rest = QStringView(text).mid(p, lineEnd - p);
            const QChar c = rest.front();
            if (c == u' ' || c == u'\t') {
                ++p;
                continue;
            }
            // "*" counts just as the first character of the line, ";" at any token; one inside
            // quotes is not reached, since a literal is stepped over whole.
            if ((spil || qdf) && ((p == lineStart && c == u'*') || c == u';')) {
                paint(p, lineEnd - p, Comment);
                return;
            }
            if (rest.startsWith(u"//")) {
                paint(p, lineEnd - p, Comment);
                return;
            }
            if (c == u'"' || c == u'\'') {
                const qsizetype close = rest.indexOf(c, 1);
                const qsizetype n = close < 0 ? rest.size() : close + 1;
                paint(p, n, c == u'"' ? StrWord : NumWord);
                if (qdf && c == u'"') {
                    // Exactly two "@" make three parts. In "@ab@ text" the name begins two
                    // characters after the quote, so two characters from p + 2 turn Constant over
                    // the string colour just painted.
                    const auto parts = rest.left(n).split(u'@');
                    if (parts.size() == 3)
                        paint(p + 2, parts[1].size(), Constant);
                }
                p += n;
                continue;
            }
            if (qdf) {
                if (rest.startsWith(u"FILE")) {
                    paint(p, 4, Keyword);
                    paint(p + 4, lineEnd - p - 4, Constant);
                    return;
                }
                qsizetype n = 0;
                for (const char *w : {"TSTV", "SETV", "GOV", "SEV", "SNZV", "INCV", "SZV", "ADDRV"})
                    if ((n = numberedWord(p, lineEnd, QLatin1StringView(w), false)) > 0)
                        break;
                if (n > 0) {
                    paint(p, n, Keyword);
                    p += n;
                    continue;
                }
            }
            qsizetype n = 0;
            if (matchWordLists(p, lineEnd, n)) {
                p += n;
                continue;
            }
            struct Numbered {
                const char *word;
                bool needDigit;
                Colour colour;
            };
            static const Numbered numbered[] = {
                {"BUFF", false, NumWord},  {"b", true, NumWord},  {"ABUFF", false, NumWord},
                {"a", true, NumWord},      {"SBUFF", false, StrWord}, {"s", true, StrWord},
            };
            for (const Numbered &w : numbered) {
                if ((n = numberedWord(p, lineEnd, QLatin1StringView(w.word), w.needDigit)) > 0) {
                    paint(p, n, w.colour);
                    break;
                }
            }
            if (n == 0 && spil) {
                for (const char *w : {"LBUFF", "DBUFF", "FBUFF", "LABUFF"})
                    if ((n = numberedWord(p, lineEnd, QLatin1StringView(w), false)) > 0) {
                        paint(p, n, NumWord);
                        break;
                    }
            }
            if (n > 0) {
                p += n;
                continue;
            }
            // Tested ahead of the five-character rule below, which would otherwise take the
            // character after C_BK too.
            if (rest.startsWith(u"C_BK")) {
                paint(p, 4, Constant);
                p += 4;
                continue;
            }
            if (rest.startsWith(u"C_") && rest.size() > 4) {
                paint(p, 5, Constant);
                p += 5;
                continue;
            }
            if (isDigit(c)) {
                qsizetype q = p + 1;
                while (q < lineEnd && (isDigit(text[q]) || text[q] == u'.'))
                    ++q;
                paint(p, q - p, Number);
                p = q;
                continue;
            }
            p += learnNames(p, lineEnd);
        }
    }

    // Block comments override the token colours. A search that would have more than MAX_COMMENT_SPAN
    // characters left to look through gives up, as a page pass must stay quick on a huge document.
    void colourBlockComments()
    {
        constexpr qsizetype MAX_COMMENT_SPAN = 100000;
        qsizetype p = start;
        for (;;) {
            const qsizetype open = text.indexOf(QLatin1String("/*"), p);
            if (open < 0 || open + 2 > end)
                return;
            if (end - (open + 2) > MAX_COMMENT_SPAN)
                return;
            const qsizetype close = text.indexOf(QLatin1String("*/"), open + 2);
            if (close < 0 || close + 2 > end)
                return;
            paint(open, close + 2 - open, Comment);
            p = close + 2;
            if (end - p > MAX_COMMENT_SPAN || end - p <= 0)
                return;
        }
    }

    const QString &text;
    const qsizetype start, end;
    WordLists &lists;
    const uint8_t fileType;
    std::vector<Colour> colours;
    bool alen = false;
};

} // namespace

std::vector<Colour> colourRange(const QString &text, qsizetype start, qsizetype length, WordLists &lists,
                                uint8_t fileType)
{
    // start is clamped first so that text.size() - start cannot be negative: std::clamp needs an
    // upper bound that is not below the lower one.
    start = std::clamp<qsizetype>(start, 0, text.size());
    length = std::clamp<qsizetype>(length, 0, text.size() - start);
    if (length == 0 || fileType == scripttext::FT_TEXT)
        return std::vector<Colour>(size_t(length), None);
    try {
        return RangeColourer(text, start, length, lists, fileType).run();
    } catch (const std::exception &e) {
        platform::current().alert(QStringLiteral("Colorize Exeption!"),
                                  QStringLiteral("Error: ") + QString::fromLocal8Bit(e.what()), {QStringLiteral("OK")});
        // The result has one entry per character even after a failure, so a caller can index it as
        // usual; names learned before the exception stay in lists.
        return std::vector<Colour>(size_t(length), None);
    }
}

} // namespace syntax
