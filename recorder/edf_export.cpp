// A loaded recording as an EDF file: 2-second data records of every channel's next samples, as
// little-endian 16-bit digital values whose physical range the header gives. The loaded recording's
// tables are only read.
#include "recorder/converters.h"
#include "recorder/edf_file.h"

#include "recorder/bigendian.h"
#include "recorder/le_bytes.h"
#include "recorder/zdd_file.h"
#include "recorder/zdd_format.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int RECORD_SECONDS = 2;
constexpr int64_t READ_BYTES = 1 << 16;
constexpr int32_t DIGITAL_MIN = -32768;
constexpr int32_t DIGITAL_MAX = 32767;

// One channel: where its samples lie and how a sample becomes a digital value.
struct Source {
    int64_t at = 0;      // file position of the next sample
    int64_t left = 0;    // samples not yet read
    bool words = true;
    uint16_t sdoffs = 0;
    int32_t shift = 0;   // digital value = loader's value - shift
    int64_t per_record = 0;
    std::vector<uint8_t> buf;
    size_t pos = 0, end = 0;
    int16_t last = 0;    // repeated when the channel has fewer samples than the records need

    // The loader's value of a raw sample: the signed difference for offset words, the plain word for
    // unsigned words, the byte less the offset.
    int32_t value(uint32_t raw) const
    {
        if (!words)
            return int32_t(raw) - sdoffs;
        return sdoffs != 0 ? int32_t(int16_t(uint16_t(raw - sdoffs))) : int32_t(raw);
    }
    // The next count digital values, little-endian, into dst; past the channel's end its last value
    // is repeated.
    bool fill(QFile &f, uint8_t *dst, int64_t count)
    {
        const int64_t width = words ? 2 : 1;
        while (count > 0) {
            if (pos == end) {
                if (left <= 0) {
                    for (; count > 0; --count, dst += 2)
                        put_le16(dst, uint16_t(last));
                    return true;
                }
                const int64_t want = std::min<int64_t>(READ_BYTES / width, left) * width;
                if (!f.seek(at) || f.read(reinterpret_cast<char *>(buf.data()), want) != want)
                    return false;
                at += want;
                left -= want / width;
                pos = 0;
                end = size_t(want);
            }
            const int64_t k = std::min<int64_t>(count, int64_t(end - pos) / width);
            for (int64_t j = 0; j < k; ++j, dst += 2, pos += size_t(width)) {
                const uint32_t raw = words ? get_be16(buf.data() + pos) : buf[pos];
                last = int16_t(std::clamp(value(raw) - shift, DIGITAL_MIN, DIGITAL_MAX));
                put_le16(dst, uint16_t(last));
            }
            count -= k;
        }
        return true;
    }
};

// Two decimal digits per byte of a BCD word, the high byte first; nothing for a nibble above 9.
bool bcd_ok(uint32_t bcd)
{
    for (int shift = 8; shift < 32; shift += 4)
        if (((bcd >> shift) & 0xF) > 9)
            return false;
    return true;
}

} // namespace

namespace ZDUtils {

int Zdd2Edf(const QString &src, const QString &dst, int32_t)
{
    if (LoadZddFile(src) != 0)
        return -1;
    QFile in(zddpath);
    if (!in.open(QIODevice::ReadOnly))
        return -2;
    const int64_t size = in.size();
    const int n = cchanum;
    const int64_t records = int64_t(std::trunc(stopms / 1000.0 * 0.5));
    std::vector<EdfSignal> channels(static_cast<size_t>(n));
    std::vector<Source> sources(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) {
        const CHANPAR &cp = chpar[c];
        const double y = cp.CP_YFLOUT;
        const double spr = std::trunc(double(cp.CP_SHERTZ) * RECORD_SECONDS);
        if (!std::isfinite(y) || y == 0 || !(spr >= 1) || spr > 1e8)
            return -4;
        Source &s = sources[size_t(c)];
        s.words = (cp.CHN_SIZE & 3) != 0;
        s.sdoffs = cp.CP_SDOFFS;
        // Values that do not fit the signed digital range are moved into it, and the physical range
        // moves with them: unsigned words by half their range, bytes below a large offset to its bottom.
        if (s.words)
            s.shift = s.sdoffs == 0 ? 32768 : 0;
        else
            s.shift = -int32_t(s.sdoffs) < DIGITAL_MIN ? -int32_t(s.sdoffs) - DIGITAL_MIN : 0;
        s.per_record = int64_t(spr);
        const int64_t start = int64_t(fheader.hdlen) + cp.CP_FILOFF;
        const int64_t bytes = std::clamp<int64_t>(std::min<int64_t>(cp.CP_CHALEN, size - start), 0, INT64_MAX);
        s.at = start;
        s.left = bytes / (s.words ? 2 : 1);
        s.buf.resize(size_t(READ_BYTES));
        EdfSignal &g = channels[size_t(c)];
        g.label = QByteArray(cp.CHN_NAME, int(strnlen(cp.CHN_NAME, sizeof cp.CHN_NAME)));
        g.unit = QByteArray(cp.CHN_UNIT, int(strnlen(cp.CHN_UNIT, sizeof cp.CHN_UNIT)));
        g.physmin = y * (DIGITAL_MIN + s.shift);
        g.physmax = y * (DIGITAL_MAX + s.shift);
        g.per_record = s.per_record;
    }
    // A start that is not a date (nibbles above 9) is written as EDF's "unknown" date.
    const QByteArray date = bcd_ok(fheader.rsdate) ? _getrsdate(fheader.rsdate, '.').toLatin1() : "01.01.85";
    const QByteArray time = bcd_ok(fheader.rstime) ? _getrstime(fheader.rstime, '.').toLatin1().left(8) : "00.00.00";
    const auto header = edf_header(date, time, records, RECORD_SECONDS, channels);
    if (!header)
        return -4;

    QSaveFile out(dst);
    if (!out.open(QIODevice::WriteOnly) || out.write(*header) != header->size())
        return -3;
    int64_t record_bytes = 0;
    for (const Source &s : sources)
        record_bytes += 2 * s.per_record;
    std::vector<uint8_t> rec(static_cast<size_t>(record_bytes));
    for (int64_t r = 0; r < records; ++r) {
        uint8_t *p = rec.data();
        for (Source &s : sources) {
            if (!s.fill(in, p, s.per_record))
                return -2;
            p += 2 * s.per_record;
        }
        if (out.write(reinterpret_cast<const char *>(rec.data()), record_bytes) != record_bytes)
            return -3;
    }
    return out.commit() ? 0 : -3;
}

} // namespace ZDUtils
