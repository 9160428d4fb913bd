#include "engine/string_functions.h"

#include "engine/convert.h"

#include <QByteArray>
#include <QStringList>

#include <cstdlib>

namespace {

// The escapes of script text and the characters they stand for, in the order they are replaced.
constexpr struct {
    const char *escaped;
    const char *plain;
} script_escapes[] = {{"\\t", "\t"}, {"\\n", "\n"}, {"\\r", "\r"}, {"\\'", "\""}};

} // namespace

QString unescape_script_text(const QString &s)
{
    if (!s.contains(u'\\'))
        return s;
    QString r = s;
    for (const auto &e : script_escapes)
        r.replace(QLatin1String(e.escaped), QLatin1String(e.plain));
    return r;
}

QString escape_script_text(const QString &s)
{
    QString r = s;
    for (const auto &e : script_escapes)
        r.replace(QLatin1String(e.plain), QLatin1String(e.escaped));
    return r;
}

// An empty separator never occurs in a text: the whole text is one part. Selectors are truncated to
// 16 bits; a non-negative selector beyond that range gives the last part, and a negative one between
// -1 and 0 gives the whole text, instead of reading outside the list of parts.
QString strtok_select(const QString &t, const QString &d, double n)
{
    if (n >= 0) {
        const QStringList parts = d.isEmpty() ? QStringList{t} : t.split(d);
        const int k = trunc16(n);
        if (k == 0)
            return QString::number(parts.size());
        if (k == 99 || k < 0 || k >= parts.size())
            return parts.last();
        return parts[k - 1];
    }
    const int k = trunc16(-n);
    const int p = d.isEmpty() ? -1 : int(t.indexOf(d));
    if (p < 0 || k < 1)
        return t;
    if (k == 1)
        return p == 0 ? d : t.left(p);
    return t.mid(p + d.size());
}

QString NumberForm(double x)
{
    const char *f = x < 10 ? "%1.3f" : x < 100 ? "%2.2f" : x < 1000 ? "%3.1f" : "%6.0f";
    return QString::asprintf(f, x);
}

QString ms_to_hms(int32_t ms)
{
    if (ms > 0)
        return QString::asprintf("%02d:%02d:%02d:%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    // The absolute value in 64 bits: the most negative millisecond count has no positive 32-bit twin.
    const int64_t a = -int64_t(ms);
    return QString::asprintf("-%01lld:%02lld:%02lld:%03lld", (long long)(a / 3600000), (long long)(a / 60000 % 60),
                             (long long)(a / 1000 % 60), (long long)(a % 1000));
}

QString duration_text(uint32_t ms)
{
    const unsigned h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60;
    if (ms <= 356400000u)
        return QString::asprintf("%02u:%02u:%02u:%03u", h, m, s, ms % 1000);
    // Precision pads with zeros: at least three hour digits and two of each other field.
    return QString::asprintf("%3.3u:%2.2u:%2.2u", h, m, s);
}

int numericCompare(const QString &a, const QString &b)
{
    auto is_digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            // Compare the two digit runs by value: without leading zeros, the longer run is the larger
            // number; runs of equal length compare digit by digit.
            while (i < a.size() && a[i] == u'0')
                ++i;
            while (j < b.size() && b[j] == u'0')
                ++j;
            qsizetype ei = i, ej = j;
            while (ei < a.size() && is_digit(a[ei]))
                ++ei;
            while (ej < b.size() && is_digit(b[ej]))
                ++ej;
            if (ei - i != ej - j)
                return ei - i < ej - j ? -1 : 1;
            for (; i < ei; ++i, ++j)
                if (a[i] != b[j])
                    return a[i] < b[j] ? -1 : 1;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

qsizetype char_index(const QString &s, double position)
{
    if (!(position >= 1 && position <= double(s.size())))
        return -1;
    return qsizetype(position) - 1;
}

// The number at the start of a text: blanks, a sign, digits, a fraction and an exponent; 0 without one.
double leadingNumber(const QString &text)
{
    qsizetype k = 0;
    while (k < text.size() && text.at(k) == u' ')
        ++k;
    QByteArray num;
    auto digits = [&] {
        bool any = false;
        while (k < text.size() && text.at(k) >= u'0' && text.at(k) <= u'9') {
            num += char(text.at(k++).unicode());
            any = true;
        }
        return any;
    };
    if (k < text.size() && (text.at(k) == u'-' || text.at(k) == u'+'))
        num += char(text.at(k++).unicode());
    bool any = digits();
    if (k < text.size() && text.at(k) == u'.') {
        num += '.';
        ++k;
        any = digits() || any;
    }
    if (!any)
        return 0;
    if (k + 1 < text.size() && (text.at(k) == u'e' || text.at(k) == u'E')) {
        const QByteArray mantissa = num;
        num += 'e';
        ++k;
        if (k < text.size() && (text.at(k) == u'-' || text.at(k) == u'+'))
            num += char(text.at(k++).unicode());
        if (!digits())
            num = mantissa;
    }
    bool ok = false;
    const double v = num.toDouble(&ok);
    return ok ? v : 0;
}
