#include "engine/safe_format.h"

#include "engine/TCL_structs.h"

#include <cstdio>
#include <string>

namespace {

enum class ArgKind { Double, Int };

// The parts of an accepted format: the text around the one conversion ("%%" already read as "%") and the
// conversion itself as a C format of its own. `spec` is empty when the format has no conversion.
struct ParsedFormat {
    QString before;
    QString after;
    std::string spec;
};

// Reads a run of decimal digits at i, at most `limit`; false when the number is larger.
bool read_bounded_number(const QString &fmt, int &i, int limit)
{
    int value = 0;
    while (i < fmt.size() && fmt[i].isDigit() && fmt[i].unicode() < 128) {
        value = value * 10 + (fmt[i].unicode() - '0');
        if (value > limit)
            return false;
        ++i;
    }
    return true;
}

// Reads the conversion that starts at the '%' at i and leaves i behind it; false for anything that is not
// one conversion of the wanted kind within the bounds.
bool read_conversion(const QString &fmt, int &i, ArgKind kind, std::string &spec)
{
    const int start = i++;
    while (i < fmt.size() && QStringLiteral("-+ #0").contains(fmt[i]))
        ++i;
    if (!read_bounded_number(fmt, i, SAFE_FORMAT_MAX_WIDTH))
        return false;
    if (i < fmt.size() && fmt[i] == u'.') {
        ++i;
        if (!read_bounded_number(fmt, i, SAFE_FORMAT_MAX_PRECISION))
            return false;
    }
    // Length modifiers: "l" and "ll" name 32-bit long on the platform the scripts were written for, so
    // they are dropped and the value goes to the plain conversion; "h" and "hh" narrow the int as printf
    // does; "L" (long double), "j", "z", "t", "q" are refused.
    QString length;
    while (i < fmt.size() && (fmt[i] == u'l' || fmt[i] == u'h') && length.size() < 2)
        length += fmt[i++];
    if (i >= fmt.size())
        return false;
    const char16_t conv = fmt[i].unicode();
    const bool is_double = QStringLiteral("fFeEgG").contains(QChar(conv));
    const bool is_int = QStringLiteral("diuxXo").contains(QChar(conv));
    if (kind == ArgKind::Double) {
        if (!is_double || (!length.isEmpty() && length != QStringLiteral("l")))
            return false;
    } else {
        if (!is_int || (!length.isEmpty() && length != QStringLiteral("l") && length != QStringLiteral("ll")
                        && length != QStringLiteral("h") && length != QStringLiteral("hh")))
            return false;
    }
    ++i;
    QString kept = fmt.mid(start, i - start);
    if (length.startsWith(u'l'))
        kept.remove(kept.size() - 1 - length.size(), length.size());
    spec = kept.toStdString();
    return true;
}

bool parse(const QString &fmt, ArgKind kind, ParsedFormat &out)
{
    if (fmt.size() > SAFE_FORMAT_MAX_TEXT)
        return false;
    QString *text = &out.before;
    int i = 0;
    while (i < fmt.size()) {
        if (fmt[i] != u'%') {
            *text += fmt[i++];
            continue;
        }
        if (i + 1 < fmt.size() && fmt[i + 1] == u'%') {
            *text += u'%';
            i += 2;
            continue;
        }
        if (!out.spec.empty())
            return false; // a second conversion
        if (!read_conversion(fmt, i, kind, out.spec))
            return false;
        text = &out.after;
    }
    return true;
}

template <typename T>
QString apply(const QString &fmt, ArgKind kind, T v)
{
    ParsedFormat parsed;
    if (!parse(fmt, kind, parsed))
        return fmt;
    if (parsed.spec.empty())
        return parsed.before;
    // The bounds keep the widest result (a 309-digit double, 64 decimals, sign) well inside the buffer.
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, parsed.spec.c_str(), v);
    if (n < 0 || size_t(n) >= sizeof buf)
        return fmt;
    return parsed.before + QString::fromLatin1(buf, n) + parsed.after;
}

} // namespace

QString safe_format_double(const QString &fmt, double v)
{
    return apply(fmt, ArgKind::Double, v);
}

QString safe_format_int(const QString &fmt, int32_t v)
{
    return apply(fmt, ArgKind::Int, int(v));
}

QString script_number_text(const QString &number_format, double v)
{
    QString n = safe_format_double(number_format, v);
    if (number_delim == u',')
        n.replace(u'.', u',');
    return n;
}
