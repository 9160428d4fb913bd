#include "engine/safe_format.h"

#include "engine/TCL_structs.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <locale.h>
#include <string>
#include <type_traits>

namespace {

enum class ArgKind { Double, Int };

// The parts of an accepted format: the text around the one conversion ("%%" already read as "%") and the
// conversion itself as a C format of its own. `spec` is empty when the format has no conversion. A double
// conversion without flags and width ("%.0f", "%e", "%.3g") also keeps its letter and precision: it is
// written without the C library's formatter (plain_double below).
struct ParsedFormat {
    QString before;
    QString after;
    std::string spec;
    char plain = 0;     // f, F, e, E, g or G for a conversion without flags and width; 0 for any other
    int precision = 6;  // of a plain conversion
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
bool read_conversion(const QString &fmt, int &i, ArgKind kind, ParsedFormat &out)
{
    const int start = i++;
    while (i < fmt.size() && QStringLiteral("-+ #0").contains(fmt[i]))
        ++i;
    const int width_at = i;
    if (!read_bounded_number(fmt, i, SAFE_FORMAT_MAX_WIDTH))
        return false;
    // Neither flags nor width: the conversion may be written by plain_double.
    const bool plain = width_at == start + 1 && i == width_at;
    int precision = 6;
    if (i < fmt.size() && fmt[i] == u'.') {
        ++i;
        const int digits_at = i;
        if (!read_bounded_number(fmt, i, SAFE_FORMAT_MAX_PRECISION))
            return false;
        precision = i == digits_at ? 0 : fmt.mid(digits_at, i - digits_at).toInt();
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
    out.spec = kept.toStdString();
    if (kind == ArgKind::Double && plain) {
        out.plain = char(conv);
        out.precision = precision;
    }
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
        if (!read_conversion(fmt, i, kind, out))
            return false;
        text = &out.after;
    }
    return true;
}

// The parsed form of the format a caller used last, per kind and thread: a script formats with the same
// few formats over and over (NUMSTR in a loop, the number format of PRINT).
struct LastFormat {
    QString fmt;
    bool known = false;
    bool accepted = false;
    ParsedFormat parsed;
};

// The parsed format, or none when the format is refused (returned literally).
const ParsedFormat *parsed_format(const QString &fmt, ArgKind kind)
{
    thread_local LastFormat last[2];
    LastFormat &l = last[kind == ArgKind::Double ? 0 : 1];
    if (!l.known || l.fmt != fmt) {
        l.parsed = ParsedFormat{};
        l.accepted = parse(fmt, kind, l.parsed);
        l.fmt = fmt;
        l.known = true;
    }
    return l.accepted ? &l.parsed : nullptr;
}

// A whole number below 2^53 in a fixed conversion: its digits, then the point and precision zeros
// (what printf writes for it, "-0" for negative zero included); -1 for any other value.
int whole_fixed(char *buf, size_t size, double v, int precision)
{
    if (!(std::fabs(v) < 9007199254740992.0) || v != std::trunc(v) || size < size_t(precision) + 20)
        return -1;
    char digits[20];
    int n = 0;
    for (uint64_t m = uint64_t(std::fabs(v)); n == 0 || m != 0; m /= 10)
        digits[n++] = char('0' + m % 10);
    char *out = buf;
    if (std::signbit(v))
        *out++ = '-';
    while (n > 0)
        *out++ = digits[--n];
    if (precision > 0) {
        *out++ = '.';
        for (int i = 0; i < precision; ++i)
            *out++ = '0';
    }
    return int(out - buf);
}

// A finite double in a conversion without flags and width, written by the standard library's exact
// conversion, which gives printf's text in the "C" locale (the locale of every front door); -1 where
// the C library's formatter must write it (infinities, NaN).
int plain_double(char *buf, size_t size, const ParsedFormat &p, double v)
{
    if (!p.plain || !std::isfinite(v))
        return -1;
    std::chars_format form = std::chars_format::fixed;
    switch (p.plain) {
    case 'e': case 'E': form = std::chars_format::scientific; break;
    case 'g': case 'G': form = std::chars_format::general; break;
    default: {
        const int n = whole_fixed(buf, size, v, p.precision);
        if (n >= 0)
            return n;
        break;
    }
    }
    const std::to_chars_result r = std::to_chars(buf, buf + size, v, form, p.precision);
    if (r.ec != std::errc{})
        return -1;
    if (p.plain == 'E' || p.plain == 'G')
        for (char *c = buf; c != r.ptr; ++c)
            if (*c == 'e')
                *c = 'E';
    return int(r.ptr - buf);
}

// The C library's own conversion of the one checked conversion, in the "C" number form whatever the
// process's locale: every front door sets it, but a library or a test may set another (a decimal comma),
// and the gaze log is written from another thread. The call runs under the "C" locale for this thread.
template <typename T>
int c_conversion(char *buf, size_t size, const std::string &spec, T v)
{
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const locale_t previous = c_locale ? uselocale(c_locale) : locale_t(0);
    const int n = std::snprintf(buf, size, spec.c_str(), v);
    if (c_locale)
        uselocale(previous);
    return n;
}

// Appends fmt applied to v to out; the format text itself when it is refused.
template <typename T>
void append_formatted(QString &out, const QString &fmt, ArgKind kind, T v)
{
    const ParsedFormat *parsed = parsed_format(fmt, kind);
    if (!parsed) {
        out += fmt;
        return;
    }
    if (parsed->spec.empty()) {
        out += parsed->before;
        return;
    }
    // The bounds keep the widest result (a 309-digit double, 64 decimals, sign) well inside the buffer.
    char buf[512];
    int n = -1;
    if constexpr (std::is_same_v<T, double>)
        n = plain_double(buf, sizeof buf, *parsed, v);
    if (n < 0)
        n = c_conversion(buf, sizeof buf, parsed->spec, v);
    if (n < 0 || size_t(n) >= sizeof buf) {
        out += fmt;
        return;
    }
    // The C formatter writes ASCII only: widened in place, appended in one go.
    char16_t wide[512];
    for (int i = 0; i < n; ++i)
        wide[i] = char16_t(uint8_t(buf[i]));
    // A short text grows by what usually follows it (a unit, a separator) without a second allocation.
    if (out.isEmpty() && parsed->before.isEmpty())
        out.reserve(n + parsed->after.size() + 16);
    out += parsed->before;
    out.append(reinterpret_cast<const QChar *>(wide), n);
    out += parsed->after;
}

} // namespace

QString safe_format_double(const QString &fmt, double v)
{
    QString out;
    append_formatted(out, fmt, ArgKind::Double, v);
    return out;
}

void append_safe_format_double(QString &out, const QString &fmt, double v)
{
    append_formatted(out, fmt, ArgKind::Double, v);
}

QString safe_format_int(const QString &fmt, int32_t v)
{
    QString out;
    append_formatted(out, fmt, ArgKind::Int, int(v));
    return out;
}

QString script_number_text(const QString &number_format, double v)
{
    QString n = safe_format_double(number_format, v);
    if (number_delim == u',')
        n.replace(u'.', u',');
    return n;
}
