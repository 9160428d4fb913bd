/*
 * Prepares the texts of a questionnaire for its pages and works out the numbers they refer to. The
 * text functions pass through what does not fit their form: a header without its second at sign or
 * a field of unknown kind stays as written. Values come from the process-wide tables dpvars and
 * usertext_array and, for labels, from match_str_utf. get_txt_format reads its prefixes only at
 * the very start of a text, so a header label must be gone before it is called. popcode composes
 * the trace line of an answer and hands it to Print, which drops it unless debug is set.
 */
#include "questionnaire/page_text.h"

#include "questionnaire/ParseUTF8.h"
#include "questionnaire/qdf_config.h"
#include "engine/safe_format.h"
#include "platform/Platform.h"

#include <QLocale>

namespace qdf {

uint8_t debug = 0;

namespace {
// Lower-case data fields read this table; nothing writes it, so they read 0.
const uint8_t udpbuff[64] = {};
// The start value lies far in the past, so the first line printed scrolls the window at once.
double lastprint = -1e12; // ms of the last scroll
} // namespace

qsizetype character_count(QStringView text)
{
    qsizetype n = 0;
    // The inner step skips the low half of a pair. A lone surrogate counts as one character.
    for (qsizetype i = 0; i < text.size(); ++i, ++n)
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    return n;
}

QString first_characters(const QString &text, qsizetype n)
{
    // i counts UTF-16 units, taken counts characters: for an emoji followed by "ab" and n = 2 the
    // loop stops at i = 3. A shorter text comes back whole.
    qsizetype i = 0;
    for (qsizetype taken = 0; taken < n && i < text.size(); ++taken)
        i += text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
    return text.left(i);
}

QString stripheader_utf(const QString &text)
{
    if (text.isEmpty() || text.at(0) != u'@')
        return text;
    // The search starts behind the opening sign, so an empty label ("@@How?") also gives "How?".
    const qsizetype second = text.indexOf(u'@', 1);
    return second < 0 ? text : text.mid(second + 1);
}

QString str_insert_data_utf(const QString &source)
{
    QString text = source;
    for (;;) {
        const qsizetype open = text.indexOf(u'{');
        const qsizetype close = text.indexOf(u'}');
        if (open < 0 || close < 0 || open > close)
            return text;
        // The field keeps its braces, so replacing it removes them too, and identical copies of it
        // are filled in the same step.
        const QString field = text.mid(open, close - open + 1);
        // An empty field "{}" yields the closing brace here, which no branch accepts, so the text
        // is returned.
        const char16_t c = field.size() > 1 ? field.at(1).unicode() : u'}';
        int32_t value = 0;
        QString format;
        if (c == u'@') {
            // "{@Q3@%d}" splits into "{", "Q3" and "%d}"; the last piece loses its brace below.
            const QStringList pieces = field.split(u'@');
            if (pieces.size() < 3)
                return text;
            value = match_str_utf(pieces.at(1), 0);
            format = pieces.at(2).chopped(1);
        } else {
            // Digits reach dpvars 1 to 9 and B to F reach 11 to 15, within its 16 entries; 0 and A
            // are not accepted.
            if (c >= u'1' && c <= u'9')
                value = dpvars[c - u'0'];
            else if (c >= u'B' && c <= u'F')
                value = dpvars[c - u'A' + 10];
            else if (c >= u'b' && c <= u'z')
                value = udpbuff[c - u'a'];
            else
                return text; // the field and every later one stay as written
            // Drops the brace and the letter in front and the brace behind: "{1%02d}" has 7
            // characters, and the 4 from index 2 are "%02d".
            format = field.mid(2, field.size() - 3);
        }
        // Each step removes at least one closing brace (a format holds none), so the loop ends.
        text.replace(field, safe_format_int(format, value));
    }
}

QString get_txt_format(const QString &source, uint16_t &flags)
{
    // Cleared before the empty check, so the caller gets no bits left from an earlier text.
    flags = 0;
    if (source.isEmpty())
        return source;
    QString text = source;
    if (text.at(0) == u'&') {
        text.remove(0, 1);
        flags = TXT_CENTRE;
    }
    if (!text.isEmpty() && text.at(0) == u'$') {
        const char16_t c = text.size() > 1 ? text.at(1).unicode() : 0;
        text.remove(0, 2);
        // The shift leaves bit 0 to the centre flag: "$1" gives 1 << 1 = 2, which is TXT_BOLD. A
        // lone "$" adds nothing.
        flags |= uint16_t((c & 0x0F) << 1);
    }
    // A remark only adds to the flags of the prefixes. Its value 4 has no flag and changes the
    // text itself.
    if (params.rmp) {
        if (params.rmf & 1)
            flags |= TXT_CENTRE;
        if (params.rmf & 2)
            flags |= TXT_BOLD;
        if (params.rmf & 4)
            text = text.toUpper();
    }
    return text;
}

double sum_vals_utf8(uint16_t listIndex, int16_t offset, uint16_t maximum)
{
    double sum = 0.0;
    // An index outside the list reads as an empty text, whose single empty item is skipped, so the
    // sum is 0.
    const QStringList items = usertext_array.value(listIndex).split(u',');
    for (const QString &item : items) {
        if (item.isEmpty())
            continue;
        if (item.at(0) == u'#') {
            // A decimal number after the hash; what does not read as one counts 0.
            QString digits;
            for (QChar ch : QStringView(item).mid(1)) {
                if (!(ch.isDigit() || ch == u'.' || ch == u'-' || ch == u'+' || ch == u'e' || ch == u'E'))
                    break;
                digits += ch;
            }
            bool ok = false;
            double v = QLocale::c().toDouble(digits, &ok);
            // Shortens the digits from the end until they read as a number: "12-3" fails, "12-"
            // fails, "12" counts.
            while (!ok && !digits.isEmpty()) {
                digits.chop(1);
                v = QLocale::c().toDouble(digits, &ok);
            }
            sum += ok ? v : 0.0;
        } else if (item.at(0) == u'-') {
            // Turns the scale round: with offset 1 and maximum 4 a result of 1 adds 4, where the
            // plain label would add 2.
            sum += double(offset) + double(maximum) - double(match_str_utf(item.mid(1), 0));
        } else {
            sum += double(match_str_utf(item, 0)) + double(offset);
        }
    }
    return sum;
}

void popcode(int16_t code, const QString &header, double value, const QString *text)
{
    switch (code) {
    case ASK1: case ASK2: case ASKA: case ASKS: case INPUT: case ASKU: case ASKM: case TIMS: case SUM: case NORM:
        break;
    default:
        return;
    }
    const QStringList pieces = header.split(u'@');
    if (pieces.size() != 3)
        return;
    const QString &label = pieces.at(1);
    qsizetype end = 0;
    while (end < label.size() && !QStringView(u"#-+*").contains(label.at(end)))
        ++end;
    // The label cut at those characters: only a non-empty second part is an operand ("Q12+-1" has an
    // empty one between "+" and "-", and its value is written as it is).
    if (end + 1 < label.size() && !QStringView(u"#-+*").contains(label.at(end + 1))) {
        // For "Q12+3" end is 3 and the operand 3, so a value of 4 is traced as 7. Only the local
        // copy changes, and a "#" leaves it alone.
        const int32_t operand = int_value(QStringView(label).mid(end + 1));
        switch (label.at(end).unicode()) {
        case u'+': value += operand; break;
        case u'-': value -= operand; break;
        case u'*': value *= operand; break;
        default: break;
        }
    }
    if (text)
        Print(label + QStringLiteral(" => ") + *text + u'\n');
    else
        Print(label + QStringLiteral(" => ") + safe_format_double(QStringLiteral("%3.2f"), value) + u'\n');
}

void Print(const QString &source)
{
    if (!debug)
        return;
    QString text = source;
    text.replace(u'\r', u'\n');
    const double ms = platform::clockUs() / 1000.0;
    const bool scroll = ms - lastprint > 500.0;
    // The time moves on only when the window scrolls: lines at 0, 300 and 600 ms scroll at 0 and
    // 600.
    if (scroll)
        lastprint = ms;
    platform::current().printAppend(text, scroll);
}

} // namespace qdf
