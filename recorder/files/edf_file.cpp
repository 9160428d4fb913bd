// Writing the EDF header.
#include "recorder/files/edf_file.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

constexpr int FIXED_BYTES = 256;
constexpr int SIGNAL_BYTES = 256;
constexpr int DIGITAL_MIN = -32768;
constexpr int DIGITAL_MAX = 32767;

// text padded with spaces (or cut) to width.
QByteArray field(const QByteArray &text, int width)
{
    QByteArray f = text.left(width);
    return f + QByteArray(width - f.size(), ' ');
}

std::optional<QByteArray> integer_field(int64_t v, int width)
{
    const QByteArray t = QByteArray::number(qlonglong(v));
    if (t.size() > width)
        return std::nullopt;
    return field(t, width);
}

} // namespace

QByteArray edf_ascii(const QByteArray &text)
{
    QByteArray out;
    for (char ch : text) {
        if (ch == '\0')
            break;
        const uint8_t u = uint8_t(ch);
        out += (u >= 32 && u <= 126) ? ch : (u < 32 ? ' ' : '_');
    }
    return out;
}

std::optional<QByteArray> edf_number8(double v)
{
    if (!std::isfinite(v))
        return std::nullopt;
    char buf[64];
    for (int decimals = 7; decimals >= 0; --decimals) {
        const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        if (n > 0 && n <= 8) {
            QByteArray t(buf, n);
            // Trailing zeros of the fraction say nothing; "-0" is written as "0".
            if (t.contains('.')) {
                while (t.endsWith('0'))
                    t.chop(1);
                if (t.endsWith('.'))
                    t.chop(1);
            }
            if (t == "-0")
                t = "0";
            return field(t, 8);
        }
    }
    return std::nullopt;
}

namespace {

// The SI prefixes a unit may carry, a factor of 1000 apart, smallest first.
constexpr const char *PREFIXES[] = {"p", "n", "u", "m", "", "k", "M", "G", "T"};
constexpr int NO_PREFIX = 4;
constexpr int MAX_STEPS_UP = 3;
// Units whose first letter may be a prefix: "mV" is millivolt, while "mmHg" or "min" keep their "m".
constexpr const char *PREFIXABLE[] = {"V", "A", "Hz", "Ohm", "S", "W", "Pa", "s", "g", "l", "L", "T", "N", "J"};

// The limit as the header will give it back to a reader.
double as_written(const QByteArray &field8)
{
    return field8.trimmed().toDouble();
}

} // namespace

bool edf_fit_physical_range(EdfSignal &s)
{
    if (!std::isfinite(s.physmin) || !std::isfinite(s.physmax))
        return false;
    // The unit's own prefix, if it has one: Mac Roman and Latin-1 write the micro sign as 0xB5.
    QByteArray unit = s.unit;
    if (!unit.isEmpty() && uint8_t(unit[0]) == 0xB5)
        unit[0] = 'u';
    int prefix = NO_PREFIX;
    QByteArray base = unit;
    for (int i = 0; i < int(std::size(PREFIXES)); ++i) {
        const QByteArray p(PREFIXES[i]);
        if (p.isEmpty() || !unit.startsWith(p))
            continue;
        for (const char *b : PREFIXABLE)
            if (unit.mid(p.size()) == b) {
                prefix = i;
                base = unit.mid(p.size());
            }
    }
    double factor = 1;
    for (int step = 0; step <= MAX_STEPS_UP && prefix + step < int(std::size(PREFIXES)); ++step, factor *= 1000) {
        const auto lo = edf_number8(s.physmin / factor);
        const auto hi = edf_number8(s.physmax / factor);
        // The written limits must also keep the range itself: two limits rounded to one text, or a
        // span that lost more than a thousandth of itself, would change every value read back.
        if (!lo || !hi || *lo == *hi)
            continue;
        const double span = (s.physmax - s.physmin) / factor;
        if (std::fabs((as_written(*hi) - as_written(*lo)) - span) > std::fabs(span) * 1e-3)
            continue;
        s.unit = step > 0 ? QByteArray(PREFIXES[prefix + step]) + base : unit;
        s.physmin /= factor;
        s.physmax /= factor;
        return true;
    }
    return false;
}

std::optional<QByteArray> edf_header(const QByteArray &date, const QByteArray &time, int64_t records,
                                     int record_seconds, const std::vector<EdfSignal> &channels)
{
    const int64_t ns = int64_t(channels.size());
    const auto header_bytes = integer_field(FIXED_BYTES + SIGNAL_BYTES * ns, 8);
    const auto record_count = integer_field(records, 8);
    const auto signal_count = integer_field(ns, 4);
    if (!header_bytes || !record_count || !signal_count)
        return std::nullopt;
    QByteArray h;
    h += field("0", 8);
    h += field("noname", 80);
    h += field("noname", 80);
    h += field(date, 8);
    h += field(time, 8);
    h += *header_bytes;
    h += field("reserved", 44);
    h += *record_count;
    h += field(QByteArray::number(record_seconds), 8);
    h += *signal_count;

    QByteArray label, transducer, unit, pmin, pmax, dmin, dmax, prefilter, spr, reserved;
    for (const EdfSignal &s : channels) {
        const auto lo = edf_number8(s.physmin);
        const auto hi = edf_number8(s.physmax);
        const auto n = integer_field(s.per_record, 8);
        if (!lo || !hi || *lo == *hi || !n || s.per_record < 1)
            return std::nullopt;
        label += field(edf_ascii(s.label), 16);
        transducer += field("universal", 80);
        unit += field(edf_ascii(s.unit), 8);
        pmin += *lo;
        pmax += *hi;
        dmin += field(QByteArray::number(DIGITAL_MIN), 8);
        dmax += field(QByteArray::number(DIGITAL_MAX), 8);
        prefilter += field("no prepro", 80);
        spr += *n;
        reserved += field("reserved", 32);
    }
    h += label + transducer + unit + pmin + pmax + dmin + dmax + prefilter + spr + reserved;
    return h;
}
