// Reorganisation of a raw memory-card image into a sorted recording file: the headers are rebuilt for a
// sorted file, each channel's region is sized from exactly the samples it takes from the image, the
// frames are demultiplexed into a work file of a fresh name beside the destination, and only a complete
// work file replaces the destination (by rename, so the destination is never missing or half-written; an image replaced in
// place reaches the disk in its sorted form before the rename).
#include "recorder/files/reorg.h"
#include "recorder/files/reorg_scan.h"

#include "engine/script_file.h"
#include "recorder/bigendian.h"
#include "recorder/files/bulk_io.h"
#include "recorder/topt_zd.h"
#include "recorder/files/zdd_format.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int MAX_RAW_CHANNELS = NUM_CHANNELS;
constexpr uint8_t KIND_MUX_A = 0x80;
constexpr uint8_t KIND_MUX_B = 0x89;
constexpr uint16_t FAMILY_56 = 56;
constexpr uint16_t FAMILY_87 = 87;
constexpr uint16_t RECSNUM_KEEP_VIEWER = 0xAA55;
constexpr uint16_t VIEWER_VERSION = 4; // vnum
constexpr uint8_t CHFLAG_KEPT = 0xE0;
constexpr uint8_t HDR_BIT7 = 0x80;
constexpr uint8_t BFLAGS_HIGH_BIT10 = 0x04; // flag bit 10 lies in the second flag byte
constexpr float DEFAULT_YRANGE = 100.0f;
constexpr int rawread = 0; // nothing here reads the blocks of an image before reorganising it

bool hardware_family(uint16_t family)
{
    return family == FAMILY_56 || family == FAMILY_87;
}

bool write_block(QFile &f, int e)
{
    std::vector<uint8_t> b(size_t(EXT_HEAD_BYTES + extens[e].length));
    std::memcpy(b.data(), extens[e].tag, EXT_TAG_BYTES);
    put_be32(b.data() + EXT_TAG_BYTES, extens[e].length);
    wcnvext(b.data() + EXT_HEAD_BYTES, e);
    return f.write(reinterpret_cast<const char *>(b.data()), qint64(b.size())) == qint64(b.size());
}

// The display settings a sorted file starts with.
void prepare_display_settings(const std::vector<CHANHD> &raw, uint16_t family)
{
    for (size_t c = 0; c < raw.size(); ++c) {
        E_CHANHD &e = chpars[c];
        e.F_BFLAGS[1] |= BFLAGS_HIGH_BIT10;
        if (e.F_FYRANGE == 0)
            e.F_FYRANGE = DEFAULT_YRANGE;
        e.F_FTMPOFF = 0;
        e.F_TMPOFF = 0;
        const bool hw = family == FAMILY_56;
        e.F_MODULE = hw ? uint8_t(raw[c].NRES1) : 0;
        e.F_PHYSNUM = hw ? uint8_t(raw[c].NRES2) : 0;
        e.F_HWHP1 = hw ? raw[c].NRES3 : 0;
    }
}

} // namespace

QString reorg_destination(const QString &path)
{
    // The file's own name is cut at its first ".raw" (in any case): "card.raw" and "card.raw.bak" both
    // become "card.zdd" beside the image. A folder's name never counts ("sess.raw.d/card.raw" becomes
    // "sess.raw.d/card.zdd"), and neither does a name that is nothing before ".raw".
    const QLatin1String raw(".raw");
    const qsizetype name_at = path.lastIndexOf(u'/') + 1;
    const qsizetype cut = path.indexOf(raw, name_at + 1, Qt::CaseInsensitive);
    if (cut < 0)
        return path;
    return path.left(cut) + QStringLiteral(".zdd");
}

int _rdrchead(QFile &f, CHANHD *out, int len, const FILEHD &h)
{
    std::vector<uint8_t> b(size_t(len) * h.blksiz + ZDD_FILLER_BYTES);
    if (!f.seek(h.chnoff) || f.read(reinterpret_cast<char *>(b.data()), qint64(b.size())) != qint64(b.size()))
        return -1;
    for (int c = 0; c < h.blksiz; ++c) {
        // A header shorter than the record is read as far as it goes; the rest of the record stays 0.
        uint8_t one[CHANHD_BYTES] = {};
        std::memcpy(one, b.data() + size_t(len) * c, size_t(std::min(len, CHANHD_BYTES)));
        out[c] = CHANHD{};
        _cpy_cchd(one, out[c], std::min(len, CHANHD_BYTES));
    }
    return 0;
}

int _wrchead(QFile &f, const EF_CHANHD *headers, int len, int count)
{
    std::vector<uint8_t> b(size_t(len) * count + ZDD_FILLER_BYTES);
    for (int c = 0; c < count; ++c)
        _cpy_chd(headers[c], b.data() + size_t(len) * c, len);
    b[b.size() - 2] = 'x';
    b[b.size() - 1] = 'x';
    return f.write(reinterpret_cast<const char *>(b.data()), qint64(b.size())) == qint64(b.size()) ? 0 : -1;
}

int _ss_size(QFile &f, int64_t length)
{
    return reserve(f, length) ? 0 : -1;
}

int reorg(const QString &path)
{
    const QString dest = reorg_destination(path);
    iniext();

    QFile in;
    if (!open_script_file(in, path, MAX_STREAMED_FILE_BYTES))
        return -1;
    FILEHD h{};
    if (_rdhead(in, h) != 0 || h.sync != ZDD_SYNC)
        return -1;
    const bool old = h.chnoff == ZDD_OLD_HEADER_BYTES;
    if (!old && h.chnoff != ZDD_HEADER_BYTES)
        return -1;
    const int n = h.blksiz;
    if (n < 1 || n > MAX_RAW_CHANNELS)
        return -1;
    uint16_t family = old ? 32 : uint16_t((h.hwvers & 0xFF) + (h.hwvers >> 8) * 10);
    const int chd = old ? OLD_CHANHD_BYTES : h.chdlen;
    const int64_t size = in.size();
    if (chd < OLD_CHANHD_BYTES || h.hdlen < int64_t(h.chnoff) + int64_t(chd) * n || h.hdlen > size)
        return -1;

    // The raw data length: the header's, unless it points before the data or past the end of the
    // image (a card read short): then what the file holds. Extension blocks of family 56 lie behind
    // the header's length and are never taken for samples.
    int64_t length = getrawlen(h, family);
    // An online raw file holds nothing but frames behind its headers, and gets its length only when the
    // run closes it: one whose run was killed still says it holds nothing. What the file holds counts.
    if (length < 0 || h.hdlen + length > size || h.header == HDR_ONLINE_RAW)
        length = size - h.hdlen;
    subvers = family;

    std::vector<CHANHD> raw(static_cast<size_t>(n));
    if (_rdrchead(in, raw.data(), chd, h) != 0)
        return -1;
    // The sorted file carries the image's own channel sets and display settings (read from the blocks
    // of a family-56 image), never those of a recording loaded before.
    std::memset(chpars, 0, sizeof chpars);
    for (CHINDEX &s : chnindex) {
        s.CHMAX_IDX = 0;
        std::memset(s.CHNUM_IDX, NO_CHANNEL, sizeof s.CHNUM_IDX);
    }
    if (family == FAMILY_56 && rawread == 0)
        scanext(in, 0, family);

    // Sorted channel headers and the demultiplexer's records.
    std::vector<EF_CHANHD> sorted(static_cast<size_t>(n));
    std::vector<REORG> recs(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) {
        const CHANHD &r = raw[size_t(c)];
        F_CHANHD &s = sorted[size_t(c)].head;
        sorted[size_t(c)] = EF_CHANHD{};
        std::memcpy(s.F_CHNAME, r.CHNAME, sizeof s.F_CHNAME);
        std::memcpy(s.F_CHUNIT, r.CHUNIT, sizeof s.F_CHUNIT);
        s.F_DATYPE = r.DATYPE;
        s.F_DASIZE = r.DASIZE;
        s.F_SCANFC = r.SCANFC;
        s.F_FLTMSK = r.FLTMSK;
        s.F_STOFAC = r.STOFAC;
        s.F_TIMMUX = r.TIMMUX;
        s.F_DSCFAC = r.DSCFAC;
        s.F_OFFSET = r.OFFSET;
        s.F_SCALE = r.SCALE;
        s.F_DRSVD1 = r.DRSVD1;
        if (hardware_family(family)) {
            s.F_MVALUE = r.MVALUE;
            s.F_CHFLAG = r.CHFLAG & CHFLAG_KEPT;
            s.F_HWHP = r.HWHP;
            s.F_HWAMPL = r.HWAMPL;
            s.F_HWLP = r.HWLP;
        }
        REORG &g = recs[size_t(c)];
        const int64_t store = (r.DATYPE == KIND_MUX_A || r.DATYPE == KIND_MUX_B) ? r.TIMMUX * 256 + r.STOFAC : r.STOFAC;
        g.R_SPRES = int64_t(r.SCANFC) * store;
        if (g.R_SPRES < 1)
            return -1; // a channel that never takes a sample: the frame pattern is undefined
        const int bits = r.DASIZE & 3;
        g.R_DSIZE = bits == 1 ? R_WORD : (bits & 2) ? R_DIFF : R_BYTE;
        g.R_ANCOR = uint16_t(r.OFFSET);
    }
    reorg_reduce_periods(recs.data(), n);
    const std::vector<int64_t> counts = reorg_sample_counts(recs.data(), n, length);

    FILEHD out = h;
    out.header &= uint8_t(~(HDR_RAW_IMAGE | HDR_BIT7));
    out.chdlen = F_CHANHD_BYTES;
    if (!hardware_family(family)) {
        out.chnoff = ZDD_HEADER_BYTES;
        out.swvers = uint16_t(swvers);
        out.hwvers = uint16_t((family / 10) * 256 + family % 10);
        out.hdrsvd2 = 0;
        out.recsnum = 0;
    }
    out.vgrafvers = out.recsnum == RECSNUM_KEEP_VIEWER ? h.vgrafvers : VIEWER_VERSION;
    if (out.swvers == 190 && out.hwvers == 0x0506 && out.recsnum == RECSNUM_KEEP_VIEWER)
        out.hdrsvd2 = 0;
    const int64_t hdlen = int64_t(F_CHANHD_BYTES) * n + out.chnoff + ZDD_FILLER_BYTES;
    out.hdlen = uint16_t(hdlen);
    int64_t total = 0;
    for (int c = 0; c < n; ++c) {
        const int64_t share = counts[size_t(c)] * reorg_out_bytes(recs[size_t(c)].R_DSIZE);
        sorted[size_t(c)].head.F_FILOFF = int32_t(total);
        sorted[size_t(c)].head.F_CHALEN = int32_t(share);
        recs[size_t(c)].R_FOFFS = hdlen + total;
        recs[size_t(c)].R_OFFSET = hdlen + total + share;
        total += share;
        if (hdlen + total > INT32_MAX)
            return -1; // beyond what the sorted file's 32-bit offsets can say
    }
    // An image that holds no whole sample (a card read that stopped at once, an online file whose run
    // was killed before its length was written) would become a recording that does not load: it is
    // refused, and a recording already at the destination stays as it was.
    if (total == 0)
        return -1;
    out.filelen = uint32_t(hdlen + total);

    ConverterOutput output(dest);
    QFile &w = output.file();
    if (!output.open() || _ss_size(w, hdlen + total) != 0 ||
        _wrhead(w, out) != 0 || !w.seek(out.chnoff) || _wrchead(w, sorted.data(), F_CHANHD_BYTES, n) != 0)
        return -1;
    if (!in.seek(h.hdlen) || _scan(in, n, length, recs.data(), w) != 0)
        return -1;

    prepare_display_settings(raw, family);
    if (!w.seek(hdlen + total) || !write_block(w, EXT_CHSET8) || !write_block(w, EXT_CHPARS))
        return -1;
    return output.commit() ? 0 : -1;
}
