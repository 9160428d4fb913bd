// The compiler's character-level routines: keyword matching at the read position, stepping over numbers
// and items, variable numbers with their limits, optional arguments, and the alias, label and array
// look-ups. Every part of the compiler reads the source line through these.
#include "engine/TCL_COMPILER.h"
#include "engine/convert.h"
#include "engine/keyword_match.h"

#include <cstring>
#include <limits>

// Tests one character, not a whole number: a dot or minus passes wherever it stands, while a plus
// sign or a blank does not.
bool myisnumber(int c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '-';
}

namespace {

// The keyword searched for inside a window of offset characters at the read position.
bool matchInWindow(const QString &line, QStringView keyword, LineRange &range, int offset, Qt::CaseSensitivity cs)
{
    // The whole window must fit in the line, not just the keyword: at location 3 with an offset of
    // 5, a line of 7 characters is refused even if the keyword stands at 3. The sum is made in
    // qsizetype so that it cannot overflow an int.
    if (range.location < 0 || qsizetype(range.location) + offset > line.size())
        return false;
    const QStringView window = QStringView(line).mid(range.location, offset);
    const qsizetype at = window.indexOf(keyword, 0, cs);
    if (at < 0 || keyword.isEmpty())
        return false;
    // The position found counts from the window's start, so the characters before the keyword are
    // passed over too: location 4 and a three-character keyword found at 2 give 9. A failed search
    // leaves range as it was.
    range.location += int(at + keyword.size());
    return true;
}

QChar charAt(const QString &line, int pos)
{
    return pos >= 0 && pos < line.size() ? line.at(pos) : QChar();
}

} // namespace

// An offset of zero or more searches a window of that many characters for the keyword; a negative
// one requires it exactly at the read position. The range moves only on a match.
bool TCL_COMPILER::match_keyword(const QString &line, const char *cmpstr, LineRange &range, int offset) const
{
    if (offset >= 0)
        return matchInWindow(line, QString::fromLatin1(cmpstr), range, offset, Qt::CaseSensitive);
    if (!keyword_at(line, range.location, cmpstr))
        return false;
    // keyword_at has already refused a null pointer, so strlen gets a real string; each Latin-1
    // byte stands for one character of the line.
    range.location += int(std::strlen(cmpstr));
    return true;
}

bool TCL_COMPILER::mycmpstr(const QString &line, const QString &cmpstr, LineRange &range, int offset) const
{
    if (offset >= 0)
        return matchInWindow(line, cmpstr, range, offset, Qt::CaseSensitive);
    if (!keyword_at(line, range.location, cmpstr))
        return false;
    range.location += int(cmpstr.size());
    return true;
}

bool TCL_COMPILER::match_keyword_any_case(const QString &line, const char *cmpstr, LineRange &range, int offset) const
{
    if (offset >= 0)
        return matchInWindow(line, QString::fromLatin1(cmpstr), range, offset, Qt::CaseInsensitive);
    if (!keyword_at(line, range.location, cmpstr, true))
        return false;
    // The byte count holds for folded matches too, since keyword_at compares a stretch of exactly
    // the keyword's length.
    range.location += int(std::strlen(cmpstr));
    return true;
}

bool TCL_COMPILER::lcmycmpstr(const QString &line, const QString &cmpstr, LineRange &range, int offset) const
{
    // With a negative offset the window is as long as the keyword, so a match can only begin at
    // the read position.
    return matchInWindow(line, cmpstr, range, offset < 0 ? int(cmpstr.size()) : offset, Qt::CaseInsensitive);
}

void TCL_COMPILER::skipnum(const QString &line, LineRange &range)
{
    bool first = true;
    while (!at_line_end(line, range)) {
        const QChar c = line.at(range.location);
        bool accept = c.isDigit() && c.unicode() < 128;
        if (!accept && first && (c == u'-' || c == u'.'))
            accept = true;
        else if (!accept && c == u'.') {
            // A dot after the first character uses up spec_delim: when set, it is cleared and the
            // scan stops before the dot, so "12.5" yields "12"; when zero, the dot is stepped over
            // and all four characters pass.
            if (spec_delim)
                spec_delim = 0;
            else
                accept = true;
        }
        if (!accept)
            break;
        first = false;
        ++range.location;
    }
}

// Stops on the delimiter without consuming it. A comma, an equals sign or an opening bracket does
// not end the entry.
void TCL_COMPILER::skipentry(const QString &line, LineRange &range) const
{
    while (!at_line_end(line, range)) {
        switch (line.at(range.location).unicode()) {
        case ' ': case '+': case '-': case '/': case '*': case '&': case '|': case ')': case ']':
            return;
        default:
            ++range.location;
        }
    }
}

namespace {

// The leading decimal integer of text from pos: leading blanks and one sign allowed; no digits read as 0.
// Values beyond 32 bits saturate, so they stay out of every variable range.
int64_t leadingInteger(QStringView text, qsizetype pos)
{
    while (pos < text.size() && text.at(pos) == u' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text.at(pos) == u'-' || text.at(pos) == u'+')) {
        negative = text.at(pos) == u'-';
        ++pos;
    }
    int64_t v = 0;
    while (pos < text.size() && text.at(pos) >= u'0' && text.at(pos) <= u'9') {
        // Once v reaches the 32-bit maximum further digits are stepped over but not added, so v
        // stays far inside 64 bits: eleven nines give 9999999999.
        if (v < std::numeric_limits<int32_t>::max())
            v = v * 10 + (text.at(pos).unicode() - '0');
        ++pos;
    }
    return negative ? -v : v;
}

} // namespace

uint16_t TCL_COMPILER::get_buf_index(const QString &line, LineRange &range, uint16_t maxindex) const
{
    const int64_t n = range.location < line.size() ? leadingInteger(line, range.location) : 0;
    // Indexes count from 1, which leaves 0 free as the result of a refusal; range is not moved
    // then.
    if (n < 1 || n > maxindex) {
        compile_fail(RANGE_ERROR);
        return 0;
    }
    while (!at_line_end(line, range) && line.at(range.location) >= u'0' && line.at(range.location) <= u'9')
        ++range.location;
    return uint16_t(n);
}

void TCL_COMPILER::getoptnum(const QString &line, LineRange &range, uint16_t &flags)
{
    // Cleared before getnum runs, so that a literal left from an earlier number is not taken for
    // this argument's value.
    last_imm = NO_LITERAL;
    skip_spaces(line, range);
    if (at_line_end(line, range)) {
        // An omitted number still emits code, a literal 0.0, so the argument is present in the
        // output either way.
        out.emit16(I_IMMD);
        out.emitf64(0.0);
        flags = 0;
        return;
    }
    getnum(line, range, 0);
    flags = last_imm == NO_LITERAL ? 0 : trunc_u16(last_imm);
}

void TCL_COMPILER::getoptstr(const QString &line, LineRange &range)
{
    skip_spaces(line, range);
    if (at_line_end(line, range)) {
        out.emit16(I_IMMS);
        out.emit_operand16(0);
        return;
    }
    getstr(line, range);
}

bool TCL_COMPILER::chklabel(const QString &name) const
{
    for (const LABELS &l : ldest)
        if (l.label == name)
            return true;
    return false;
}

// Compares the whole name, case included, whereas findAlias looks for a name at the read position.
bool TCL_COMPILER::chkalias(const AliasTable &table, const QString &name)
{
    for (const ALIAS &a : table)
        if (a.name == name)
            return true;
    return false;
}

// Returns the table index of the first entry that matches, so table order decides between names
// that begin alike. The match runs on a copy of range; the caller moves its own.
int TCL_COMPILER::findAlias(const AliasTable &table, const QString &line, const LineRange &range) const
{
    const QChar c = charAt(line, range.location);
    for (size_t i = 0; i < table.size(); ++i) {
        const ALIAS &a = table[i];
        if (a.name.isEmpty() || a.name.at(0) != c)
            continue;
        LineRange probe = range;
        if (mycmpstr(line, a.name, probe))
            return int(i);
    }
    return -1;
}

// A positive result is a buffer number, a negative one an alias whose number is 0, and 0 means no
// array or a refused number. Aliases are tried before the plain "a", which would otherwise claim
// every alias beginning with that letter.
int16_t TCL_COMPILER::FetchArray(const QString &line, LineRange &range)
{
    if (mycmpstr(line, "ABUFF", range))
        return int16_t(get_buf_index(line, range, NUM_ABUFFERS));
    const int i = findAlias(abf_alias_table, line, range);
    if (i >= 0) {
        range.location += int(abf_alias_table[size_t(i)].name.size());
        const uint16_t n = abf_alias_table[size_t(i)].number;
        // The added 1 keeps the first alias apart from the 0 of no match: index 0 gives -1, index
        // 2 gives -3.
        return n ? int16_t(n) : int16_t(-(i + 1));
    }
    if (mycmpstr(line, "a", range))
        return int16_t(get_buf_index(line, range, NUM_ABUFFERS));
    return 0;
}

// Returns the item's text, not its length, and keeps it in result as well; range stays put. A dot
// ends the item, so "ab.c" gives "ab", and a delimiter at the start gives a null string.
QString TCL_COMPILER::FindItemLength(const QString &line, LineRange &range)
{
    int end = range.location;
    while (end < line.size()) {
        switch (line.at(end).unicode()) {
        case ' ': case ',': case '.': case '+': case '-': case '/': case '*': case '=': case '%':
        case '>': case '<': case '!': case ')':
            goto done;
        default:
            ++end;
        }
    }
done:
    result = range.location < end ? line.mid(range.location, end - range.location) : QString();
    return result;
}

uint16_t TCL_COMPILER::chk_noption(const QString &line)
{
    const QStringList pieces = line.split(u'"');
    if (pieces.size() <= 2)
        return 0;
    // Piece 2 is what follows the second quote: a line reading x "ab" 3 splits into three pieces,
    // the last of which reads as 3.
    const int64_t n = leadingInteger(pieces.at(2), 0);
    return uint16_t(n);
}
