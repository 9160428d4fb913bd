// Neuroscan CNT files into new recordings: the header and electrode records are checked against the
// file, then the samples stream through one input buffer and one output buffer per channel into the
// channels' regions of the new file, which replaces the destination only once complete.
#include "recorder/files/cnt_file.h"
#include "recorder/files/converters.h"

#include "engine/script_file.h"
#include "recorder/bigendian.h"
#include "recorder/files/bulk_io.h"
#include "recorder/files/le_bytes.h"
#include "recorder/files/zdd_format.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One output buffer of CHANNEL_BYTES per channel; the input is read in pieces of READ_BYTES (always an
// even number of bytes, so a sample never straddles two reads). Frames multiplexed sample by sample
// are picked apart TILE frames at a time, so that the frames being split stay in the fastest cache.
constexpr int64_t CHANNEL_BYTES = 1 << 16;
constexpr int64_t READ_BYTES = 1 << 18;
constexpr int64_t TILE = 128;
constexpr double SCALE_DIVISOR = 204.8;   // sensitivity x calib / 204.8 = microvolts per unit
constexpr double TICKS_PER_SECOND = 76800; // the standard clock: scan code = ticks per sample
constexpr uint8_t KIND_CNT = 5;
constexpr uint16_t SW_VERSION = 110;
constexpr uint16_t HW_VERSION = 1286;
constexpr int32_t OFFSET_BIAS = 0x7FFF;
constexpr int16_t ZERO_SCALE_DIVIDER = 32767; // the divider of a channel whose scale is 0 (the multiplier is 0)

// One channel's output: its region in the file and the buffer that fills it.
struct Output {
    int64_t at = 0;
    std::vector<uint8_t> buf;
    size_t fill = 0;
    uint16_t offset = 0; // F_OFFSET: baseline + 0x7FFF

    size_t room() const { return (buf.size() - fill) / 2; }
    // The stored words of k little-endian samples at src: each sample plus the channel's offset, in 16
    // bits, so that the loader's value (word - F_OFFSET, taken as a signed word) is the sample itself.
    // A plain loop over the whole piece, which the compiler turns into vector code.
    void store(const uint8_t *src, int64_t k)
    {
        uint8_t *dst = buf.data() + fill;
        for (int64_t j = 0; j < k; ++j)
            put_be16(dst + 2 * j, uint16_t(get_le16(src + 2 * j) + offset));
        fill += size_t(2 * k);
    }
};

bool flush(QFile &f, Output &o)
{
    if (o.fill == 0)
        return true;
    if (!write_at(f, o.at, o.buf.data(), int64_t(o.fill)))
        return false;
    o.at += int64_t(o.fill);
    o.fill = 0;
    return true;
}

// The words of t frames of n channels at src, channel by channel: channel c's t words at
// dst + 2 * TILE * c. Eight channels of eight frames at a time are turned around in vector registers
// where the processor has them; the rest goes word by word.
void split_frames(const uint8_t *src, int n, int64_t t, uint8_t *dst)
{
    const int64_t frame = 2 * int64_t(n);
    auto word_by_word = [&](int c_from, int c_to, int64_t i_from) {
        for (int c = c_from; c < c_to; ++c)
            for (int64_t i = i_from; i < t; ++i)
                std::memcpy(dst + 2 * (TILE * c + i), src + i * frame + 2 * c, 2);
    };
#if defined(__SSE2__)
    const int n8 = n & ~7;
    const int64_t t8 = t & ~int64_t(7);
    for (int c = 0; c < n8; c += 8)
        for (int64_t i = 0; i < t8; i += 8) {
            const uint8_t *p = src + i * frame + 2 * c;
            __m128i r[8];
            for (int j = 0; j < 8; ++j)
                r[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j * frame));
            __m128i a[8], b[8];
            for (int j = 0; j < 4; ++j) {
                a[2 * j] = _mm_unpacklo_epi16(r[2 * j], r[2 * j + 1]);
                a[2 * j + 1] = _mm_unpackhi_epi16(r[2 * j], r[2 * j + 1]);
            }
            for (int j = 0; j < 2; ++j) {
                b[4 * j] = _mm_unpacklo_epi32(a[4 * j], a[4 * j + 2]);
                b[4 * j + 1] = _mm_unpackhi_epi32(a[4 * j], a[4 * j + 2]);
                b[4 * j + 2] = _mm_unpacklo_epi32(a[4 * j + 1], a[4 * j + 3]);
                b[4 * j + 3] = _mm_unpackhi_epi32(a[4 * j + 1], a[4 * j + 3]);
            }
            for (int j = 0; j < 4; ++j) {
                uint8_t *q = dst + 2 * (TILE * (c + 2 * j) + i);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(q), _mm_unpacklo_epi64(b[j], b[j + 4]));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(q + 2 * TILE), _mm_unpackhi_epi64(b[j], b[j + 4]));
            }
        }
    word_by_word(0, n8, t8);
    word_by_word(n8, n, 0);
#else
    word_by_word(0, n, 0);
#endif
}

} // namespace

namespace ZDUtils {

int CNT2ZDD(const QString &src, const QString &dst, int32_t)
{
    converter_notice().clear();
    QFile in;
    if (!open_script_file(in, src, MAX_STREAMED_FILE_BYTES))
        return conversion_failed(-1, QStringLiteral("the CNT file cannot be read (missing, not a regular file, or unreadable)"));
    const auto damaged = [] { return conversion_failed(-2, QStringLiteral("the CNT header is damaged or points outside the file")); };
    const int64_t size = in.size();
    uint8_t setup[CNT_SETUP_BYTES];
    CntLayout lay;
    if (in.read(reinterpret_cast<char *>(setup), CNT_SETUP_BYTES) != CNT_SETUP_BYTES || cnt_parse_setup(setup, lay) != 0)
        return damaged();
    const int n = lay.channels;
    std::vector<uint8_t> electrodes(size_t(CNT_ELECTLOC_BYTES) * n);
    if (in.read(reinterpret_cast<char *>(electrodes.data()), qint64(electrodes.size())) != qint64(electrodes.size()) ||
        cnt_parse_layout(setup, electrodes.data(), size, lay) != 0)
        return damaged();
    const double ticks = std::trunc(TICKS_PER_SECOND / lay.rate);
    const int64_t hdlen = int64_t(F_CHANHD_BYTES) * n + ZDD_HEADER_BYTES + ZDD_FILLER_BYTES;
    const int64_t chalen = 2 * lay.samples;
    if (ticks < 1 || ticks > UINT16_MAX || hdlen + lay.data_bytes() > INT32_MAX)
        return damaged();

    FILEHD h{};
    h.sync = ZDD_SYNC;
    h.hdlen = uint16_t(hdlen);
    h.chnoff = ZDD_HEADER_BYTES;
    h.header = HDR_CNT_IMPORT;
    h.blksiz = uint8_t(n);
    // The length field counts the samples alone, not the headers.
    h.filelen = uint32_t(lay.length_field);
    h.scnrte = uint16_t(ticks);
    h.chdlen = F_CHANHD_BYTES;
    h.swvers = SW_VERSION;
    h.hwvers = HW_VERSION;
    h.vgrafvers = CNT_IMPORT_VIEWER_VERSION;
    std::vector<uint8_t> head(size_t(hdlen), 0);
    _cpy_fhd(h, head.data(), ZDD_HEADER_BYTES);
    std::vector<Output> outs(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) {
        const CntElectrode &e = lay.electrodes[size_t(c)];
        EF_CHANHD ch{};
        F_CHANHD &f = ch.head;
        std::memset(f.F_CHNAME, ' ', sizeof f.F_CHNAME);
        std::memcpy(f.F_CHNAME, e.lab.constData(), size_t(e.lab.size()));
        std::memcpy(f.F_CHUNIT, "uV \0", sizeof f.F_CHUNIT);
        f.F_DATYPE = KIND_CNT;
        f.F_DASIZE = 1;
        f.F_SCANFC = 1;
        f.F_STOFAC = 1;
        // A scale of 0 has no fraction: the channel is imported with the multiplier 0 (its values all 0)
        // and the print window names the electrode. A scale too small for 15 bits gives the multiplier 0
        // by itself; one too large or not a number still has no channel that could hold it.
        const double scale = double(e.sensitivity) * e.calib / SCALE_DIVISOR;
        if (scale == 0) {
            f.F_DSCFAC = 0;
            f.F_SCALE = ZERO_SCALE_DIVIDER;
            QString &notice = converter_notice();
            notice += QStringLiteral("%1electrode %2 (%3) has the scale 0 and is imported with the multiplier 0")
                          .arg(notice.isEmpty() ? QString() : QStringLiteral("; "))
                          .arg(c + 1)
                          .arg(QString::fromLatin1(e.lab).trimmed());
        } else if (dtofrac(scale, f.F_DSCFAC, f.F_SCALE) != 0) {
            return conversion_failed(-3, QStringLiteral("the scale of electrode %1 does not fit a recording").arg(c + 1));
        }
        outs[size_t(c)].offset = uint16_t(e.baseline + OFFSET_BIAS);
        f.F_OFFSET = int16_t(outs[size_t(c)].offset);
        f.F_FILOFF = int32_t(chalen * c);
        f.F_CHALEN = int32_t(chalen);
        _cpy_chd(ch, head.data() + ZDD_HEADER_BYTES + size_t(F_CHANHD_BYTES) * c, F_CHANHD_BYTES);
        outs[size_t(c)].at = hdlen + chalen * c;
        outs[size_t(c)].buf.resize(CHANNEL_BYTES);
    }
    head[size_t(hdlen) - 2] = 'x';
    head[size_t(hdlen) - 1] = 'x';

    ConverterOutput output(dst);
    QFile &out = output.file();
    const auto cannot_write = [&output] {
        return conversion_failed(-1, QStringLiteral("the recording cannot be written: ") + output.failure());
    };
    const auto cannot_read = [&in] {
        return conversion_failed(-1, QStringLiteral("the CNT file cannot be read: ") + in.errorString());
    };
    if (!output.open() ||
        out.write(reinterpret_cast<const char *>(head.data()), hdlen) != hdlen || !output.reserve(hdlen + lay.data_bytes()))
        return cannot_write();

    // The samples in file order: blocks of `block` samples of each channel in turn (a last block may be
    // shorter: it holds the remaining samples of each channel). Reads are large and always whole samples;
    // after each, the output is told what has gone out (its early write-back when it replaces a file).
    std::vector<uint8_t> ibuf(static_cast<size_t>(READ_BYTES));
    if (lay.block == 1) {
        // Multiplexed sample by sample: as many whole frames as the output buffers hold, each channel
        // picked out of them a tile at a time.
        const int64_t frame = 2 * int64_t(n);
        const int64_t per_read = std::max<int64_t>(1, std::min<int64_t>(READ_BYTES / frame, CHANNEL_BYTES / 2));
        if (per_read * frame > int64_t(ibuf.size()))
            ibuf.resize(size_t(per_read * frame));
        std::vector<uint8_t> tile(size_t(2 * TILE * n));
        for (int64_t done = 0; done < lay.samples;) {
            const int64_t k = std::min({per_read, lay.samples - done, int64_t(outs[0].room())});
            if (!read_at(in, lay.data_offset + done * frame, ibuf.data(), k * frame))
                return cannot_read();
            for (int64_t f0 = 0; f0 < k; f0 += TILE) {
                const int64_t t = std::min(TILE, k - f0);
                split_frames(ibuf.data() + f0 * frame, n, t, tile.data());
                for (int c = 0; c < n; ++c)
                    outs[size_t(c)].store(tile.data() + 2 * TILE * c, t);
            }
            done += k;
            if (outs[0].room() > 0)
                continue;
            for (Output &o : outs)
                if (!flush(out, o))
                    return cannot_write();
            output.written();
        }
    } else {
        int64_t ipos = 0, iend = 0;
        int64_t at = lay.data_offset;
        int64_t left = lay.data_bytes();
        for (int64_t first = 0; first < lay.samples; first += lay.block) {
            const int64_t run = std::min(lay.block, lay.samples - first);
            for (int c = 0; c < n; ++c) {
                Output &o = outs[size_t(c)];
                for (int64_t i = 0; i < run;) {
                    if (iend == ipos) {
                        const int64_t want = std::min<int64_t>(READ_BYTES, left);
                        if (want <= 0 || !read_at(in, at, ibuf.data(), want))
                            return cannot_read();
                        output.written();
                        at += want;
                        left -= want;
                        ipos = 0;
                        iend = want;
                    }
                    const int64_t k = std::min<int64_t>({run - i, (iend - ipos) / 2, int64_t(o.room())});
                    o.store(ibuf.data() + ipos, k);
                    ipos += 2 * k;
                    i += k;
                    if (o.room() == 0 && !flush(out, o))
                        return cannot_write();
                }
            }
        }
    }
    for (Output &o : outs)
        if (!flush(out, o))
            return cannot_write();
    return output.commit() ? 0 : cannot_write();
}

} // namespace ZDUtils
