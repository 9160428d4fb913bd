// A loaded recording as an EDF file: 2-second data records of every channel's next samples, as
// little-endian 16-bit digital values whose physical range the header gives. The loaded recording's
// tables are only read.
#include "recorder/files/converters.h"
#include "recorder/files/edf_file.h"

#include "recorder/bigendian.h"
#include "recorder/files/bulk_io.h"
#include "recorder/files/le_bytes.h"
#include "recorder/files/zdd_file.h"
#include "recorder/files/zdd_format.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int RECORD_SECONDS = 2;
// Each channel is read in pieces of this many bytes, and the data records go out in batches of about
// OUT_BYTES (at least one whole record), each batch handed to the output as one write.
constexpr int64_t READ_BYTES = 1 << 17;
constexpr int64_t OUT_BYTES = 1 << 21;
constexpr int32_t DIGITAL_MIN = -32768;
constexpr int32_t DIGITAL_MAX = 32767;
constexpr double RATE_TOLERANCE = 1e-6;

// Digital values of k samples: big-endian words or bytes, less sub, little-endian into dst. Written
// as plain loops over whole pieces so that the compiler turns them into vector code.
void words_to_digital(const uint8_t *src, uint8_t *dst, int64_t k, uint16_t sub)
{
    for (int64_t j = 0; j < k; ++j)
        put_le16(dst + 2 * j, uint16_t(get_be16(src + 2 * j) - sub));
}
void bytes_to_digital(const uint8_t *src, uint8_t *dst, int64_t k, uint16_t sub)
{
    for (int64_t j = 0; j < k; ++j)
        put_le16(dst + 2 * j, uint16_t(src[j] - sub));
}

// One channel: where its samples lie and how a sample becomes a digital value.
//
// The loader's value of a raw sample is the signed difference for offset words, the plain word for
// unsigned words and the byte less the offset; the digital value is that less the channel's shift.
// Every kind lands inside the digital range without clamping (offset words are already signed 16-bit,
// unsigned words move down by half their range, bytes span 256 values from at least -32768), so the
// digital value is raw - (offset + shift) in 16-bit arithmetic for all of them.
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

    // The next count digital values, little-endian, into dst; past the channel's end its last value
    // is repeated.
    bool fill(QFile &f, uint8_t *dst, int64_t count)
    {
        const int64_t width = words ? 2 : 1;
        const auto sub = uint16_t(int32_t(sdoffs) + shift);
        while (count > 0) {
            if (pos == end) {
                if (left <= 0) {
                    for (; count > 0; --count, dst += 2)
                        put_le16(dst, uint16_t(last));
                    return true;
                }
                const int64_t want = std::min<int64_t>(READ_BYTES / width, left) * width;
                if (!read_at(f, at, buf.data(), want))
                    return false;
                at += want;
                left -= want / width;
                pos = 0;
                end = size_t(want);
            }
            const int64_t k = std::min<int64_t>(count, int64_t(end - pos) / width);
            if (words)
                words_to_digital(buf.data() + pos, dst, k, sub);
            else
                bytes_to_digital(buf.data() + pos, dst, k, sub);
            dst += 2 * k;
            pos += size_t(k * width);
            count -= k;
            last = int16_t(get_le16(dst - 2));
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
        return conversion_failed(-1, QStringLiteral("the recording does not load"));
    QFile in(zddpath);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return conversion_failed(-2, QStringLiteral("the recording cannot be read: ") + in.errorString());
    const auto cannot_describe = [](int c, const char *what) {
        return conversion_failed(-4, QStringLiteral("channel %1 cannot be given in EDF: %2").arg(c + 1).arg(QLatin1String(what)));
    };
    const int64_t size = in.size();
    const int n = cchanum;
    std::vector<EdfSignal> channels(static_cast<size_t>(n));
    std::vector<Source> sources(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) {
        const CHANPAR &cp = chpar[c];
        const double y = cp.CP_YFLOUT;
        // The rate is kept in single precision: 100 Hz may read 99.99999, which must still give 200
        // samples to a record.
        const double spr = std::floor(double(cp.CP_SHERTZ) * RECORD_SECONDS * (1 + RATE_TOLERANCE));
        if (!std::isfinite(y) || y == 0 || !(spr >= 1) || spr > 1e8)
            return cannot_describe(c, "its rate or scale is 0");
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
        if (!edf_fit_physical_range(g))
            return cannot_describe(c, "its physical range does not fit the header");
    }
    // Every whole record the recording holds: as many as the channel that gives the recording its
    // length fills (the first of those sampled most often). Counting from the length in whole
    // milliseconds instead loses the last record whenever that length is an exact multiple of the
    // record that the millisecond arithmetic rounds just below.
    int64_t records = 0;
    for (int c = 0, fastest = -1; c < n; ++c)
        if (fastest < 0 || chpar[c].CP_CHSAMP < chpar[fastest].CP_CHSAMP) {
            fastest = c;
            records = sources[size_t(c)].left / sources[size_t(c)].per_record;
        }
    // A start that is not a date (nibbles above 9) is written as EDF's "unknown" date.
    const QByteArray date = bcd_ok(fheader.rsdate) ? _getrsdate(fheader.rsdate, '.').toLatin1() : "01.01.85";
    const QByteArray time = bcd_ok(fheader.rstime) ? _getrstime(fheader.rstime, '.').toLatin1().left(8) : "00.00.00";
    const auto header = edf_header(date, time, records, RECORD_SECONDS, channels);
    if (!header)
        return conversion_failed(-4, QStringLiteral("the header cannot hold the recording (too many records or samples)"));

    int64_t record_bytes = 0;
    for (const Source &s : sources)
        record_bytes += 2 * s.per_record;
    ConverterOutput output(dst);
    QFile &out = output.file();
    const auto cannot_write = [&output] {
        return conversion_failed(-3, QStringLiteral("the EDF file cannot be written: ") + output.failure());
    };
    if (!output.open() || !output.reserve(header->size() + records * record_bytes) || out.write(*header) != header->size())
        return cannot_write();
    // Whole records are gathered into one batch and written together.
    const int64_t batch = std::max<int64_t>(1, OUT_BYTES / record_bytes);
    std::vector<uint8_t> recs(static_cast<size_t>(record_bytes * std::min(batch, std::max<int64_t>(records, 1))));
    for (int64_t r = 0; r < records;) {
        const int64_t k = std::min(batch, records - r);
        uint8_t *p = recs.data();
        for (int64_t i = 0; i < k; ++i)
            for (Source &s : sources) {
                if (!s.fill(in, p, s.per_record))
                    return conversion_failed(-2, QStringLiteral("the recording cannot be read: ") + in.errorString());
                p += 2 * s.per_record;
            }
        if (out.write(reinterpret_cast<const char *>(recs.data()), k * record_bytes) != k * record_bytes)
            return cannot_write();
        output.written();
        r += k;
    }
    return output.commit() ? 0 : cannot_write();
}

} // namespace ZDUtils
