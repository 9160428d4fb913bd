// Keyword selection: the rows of the line's first letter in table order, a prefix test each.
#include "questionnaire/qdf_keywords.h"

#include <cstring>

namespace qdf {

namespace {
bool beginsWith(const QString &line, const char *word)
{
    const size_t n = std::strlen(word);
    if (size_t(line.size()) < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (line.at(qsizetype(i)).unicode() != char16_t(word[i]))
            return false;
    return true;
}
} // namespace

// The line must come with its leading blanks stripped and is matched case-sensitively. Nothing
// checks what follows the word, so the first row that fits wins: "SKIPL 08:00 :A" meets SKIPL
// before SKIP. The result points into the constant table, so it is not to be freed.
const QdfKeyword *find_keyword(const QString &line)
{
    if (line.isEmpty())
        return nullptr;
    const QChar first = line.at(0);
    const QdfKeyword *yo = nullptr;
    for (const QdfKeyword &kw : qdf_keyword_table) {
        // Held back wherever it stands in the table, and tried only when no other row fits.
        if (kw.form == QdfForm::YearOffset) {
            yo = &kw;
            continue;
        }
        if (first.unicode() == char16_t(kw.word[0]) && beginsWith(line, kw.word))
            return &kw;
    }
    return yo && beginsWith(line, yo->word) ? yo : nullptr;
}

QStringList qdf_keyword_names()
{
    QStringList names;
    for (const QdfKeyword &kw : qdf_keyword_table)
        names << QString::fromLatin1(kw.word);
    return names;
}

} // namespace qdf
