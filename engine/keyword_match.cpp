// In-place keyword matching and the first-character index of ordered keyword lists.
#include "engine/keyword_match.h"

#include <QString>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

constexpr char16_t ascii_lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// The case-insensitive comparison of Qt itself, for the rare keyword window that holds a character
// outside ASCII: case folding maps some of those onto ASCII letters.
bool folded_match(QStringView line, qsizetype at, const char *keyword)
{
    const QString k = QString::fromLatin1(keyword);
    if (at + k.size() > line.size())
        return false;
    return line.mid(at, k.size()).indexOf(k, 0, Qt::CaseInsensitive) == 0;
}

} // namespace

bool keyword_at(QStringView line, qsizetype at, const char *keyword, bool any_case)
{
    if (!keyword || !keyword[0] || at < 0 || at >= line.size())
        return false;
    const char16_t *text = line.utf16() + at;
    const qsizetype room = line.size() - at;
    for (qsizetype i = 0; keyword[i]; ++i) {
        if (i >= room)
            return false;
        const char16_t c = text[i];
        const char16_t k = static_cast<unsigned char>(keyword[i]);
        if (c == k)
            continue;
        if (!any_case)
            return false;
        if (c >= 0x80 || k >= 0x80)
            return folded_match(line, at, keyword);
        if (ascii_lower(c) != ascii_lower(k))
            return false;
    }
    return true;
}

bool keyword_at(QStringView line, qsizetype at, QStringView keyword)
{
    if (keyword.isEmpty() || at < 0 || at >= line.size() || keyword.size() > line.size() - at)
        return false;
    return std::memcmp(line.utf16() + at, keyword.utf16(), size_t(keyword.size()) * sizeof(char16_t)) == 0;
}

KeywordIndex::KeywordIndex(std::vector<const char *> names, bool any_case)
    : names_(std::move(names)), any_case_(any_case)
{
    assert(names_.size() <= 0xFFFF);
    lengths_.reserve(names_.size());
    for (size_t i = 0; i < names_.size(); ++i) {
        const char *n = names_[i];
        lengths_.push_back(uint16_t(n ? std::strlen(n) : 0));
        if (!n || !n[0])
            continue;
        const char16_t first = static_cast<unsigned char>(n[0]);
        // With any_case a name beginning outside ASCII is found only by the full scan (no ASCII character
        // folds onto one).
        if (any_case && first >= 0x80)
            continue;
        by_first_[any_case ? ascii_lower(first) : first].push_back(uint16_t(i));
    }
}

int KeywordIndex::scan(QStringView line, qsizetype at, int from) const
{
    for (int i = std::max(from, 0); i < size(); ++i)
        if (keyword_at(line, at, names_[size_t(i)], any_case_))
            return i;
    return -1;
}

int KeywordIndex::find(QStringView line, qsizetype at, int from) const
{
    if (at < 0 || at >= line.size())
        return -1;
    const char16_t c = line[at].unicode();
    if (c >= 0x80) {
        // Exact comparison: only a name with that Latin-1 first character can match. Case folding:
        // characters such as the KELVIN SIGN fold onto ASCII letters, so every entry is tried.
        if (any_case_)
            return scan(line, at, from);
        if (c > 0xFF)
            return -1;
    }
    const std::vector<uint16_t> &rows = by_first_[any_case_ ? ascii_lower(c) : c];
    for (auto it = std::lower_bound(rows.begin(), rows.end(), from); it != rows.end(); ++it)
        if (keyword_at(line, at, names_[*it], any_case_))
            return *it;
    return -1;
}

int KeywordIndex::match(QStringView line, int &at, int from) const
{
    const int i = find(line, at, from);
    if (i >= 0)
        at += lengths_[size_t(i)];
    return i;
}
