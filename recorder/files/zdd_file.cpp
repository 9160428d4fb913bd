// Loading, creating, extending and cutting ZDD recordings, and the loaded recording's values for scripts.
// Every length, offset and count read from a file is checked against the file before it is used: a
// recording that contradicts itself does not load. Files are changed through a save file that replaces
// the recording only once it is complete, so a failure never leaves half a recording behind.
#include "recorder/files/zdd_file.h"

#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/script_file.h"
#include "engine/textcodec.h"
#include "recorder/bigendian.h"
#include "recorder/rates.h"
#include "recorder/files/reorg.h"
#include "recorder/files/zdd_notes.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include "engine/whole_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr uint8_t UNUSED_CHANNEL = 0x80;
constexpr uint16_t CREATED_SWVERS = 110;
constexpr uint16_t CREATED_HWVERS = 1286;
constexpr uint16_t CREATED_VGRAFVERS = 22;
constexpr uint16_t NEW_HWHP_FLAGS = 0x10;
constexpr int OLD_SWVERS = 127; // below it bit 1 of hdrsvd2 means nothing
constexpr uint16_t HDRSVD2_BIT1 = 0x02;
constexpr int MAX_NAME_CHARS = 6;
constexpr int MAX_UNIT_CHARS = 3;
constexpr int MS_PER_DAY = 86400000;
constexpr uint8_t CUTTABLE_FLAGS = 0x06;
constexpr int64_t MAX_RATE_DIVIDER = 255 * 128 + 127; // the largest divider a scan byte of 255 and a store byte of 128 stand for

bool is_word(const CHANPAR &cp)
{
    return cp.CHN_SIZE & 3;
}

// Kinds whose raw values carry no offset on display.
bool offset_free_kind(uint8_t type)
{
    switch (type) {
    case 0x01: case 0x02: case 0x84: case 0x85: case 0x89: case 0x90: case 0x91: return true;
    default: return false;
    }
}

bool multiplexed_kind(uint8_t type)
{
    return type == 0x90 || type == 0x91 || type == 0x93 || type == 0x94;
}

int bcd_pair(uint32_t bcd, int shift)
{
    const int b = int((bcd >> shift) & 0xFF);
    return (b >> 4) * 10 + (b & 0x0F);
}

uint32_t to_bcd(int hh, int mm, int ss)
{
    const auto pair = [](int v) { return uint32_t(((v / 10) % 10) << 4 | (v % 10)); };
    return pair(hh) << 24 | pair(mm) << 16 | pair(ss) << 8;
}

uint32_t bcd_time_now()
{
    const QTime t = QTime::currentTime();
    return to_bcd(t.hour(), t.minute(), t.second());
}

uint32_t bcd_date_now()
{
    const QDate d = QDate::currentDate();
    return to_bcd(d.day(), d.month(), d.year() % 100);
}

// Copies n bytes from pos of src to the save file through the work buffer.
bool copy_range(QIODevice &src, int64_t pos, int64_t n, WholeFile &dst, std::vector<char> &buf)
{
    if (!src.seek(pos))
        return false;
    while (n > 0) {
        const int64_t piece = std::min<int64_t>(n, int64_t(buf.size()));
        if (src.read(buf.data(), piece) != piece || dst.write(buf.data(), piece) != piece)
            return false;
        n -= piece;
    }
    return true;
}

bool write_zeros(int64_t n, WholeFile &dst, std::vector<char> &buf)
{
    std::fill(buf.begin(), buf.end(), 0);
    while (n > 0) {
        const int64_t piece = std::min<int64_t>(n, int64_t(buf.size()));
        if (dst.write(buf.data(), piece) != piece)
            return false;
        n -= piece;
    }
    return true;
}

// A work buffer of up to limit bytes (at least 1); false when there is no memory for it.
bool take_buffer(std::vector<char> &buf, int64_t wanted, int64_t limit)
{
    try {
        buf.assign(size_t(std::clamp<int64_t>(wanted, 1, limit)), 0);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

QByteArray header_bytes(const FILEHD &h)
{
    const int len = h.chnoff <= ZDD_OLD_HEADER_BYTES ? ZDD_OLD_HEADER_BYTES : ZDD_HEADER_BYTES;
    QByteArray b(len, '\0');
    _cpy_fhd(h, reinterpret_cast<uint8_t *>(b.data()), len);
    return b;
}

// Length of one channel header on file: 40 in files with the old 22-byte header.
int channel_stride(const FILEHD &h)
{
    return h.chnoff <= ZDD_OLD_HEADER_BYTES ? F_CHANHD_BYTES : h.chdlen;
}

QString field_text(const char *s, int n)
{
    return textcodec::decodeMacRoman(QByteArray(s, int(strnlen(s, size_t(n)))));
}

// Fills one chpar entry from the channel header. False when the channel contradicts the file: samples
// outside it, no rate, or a scaling divider of 0.
bool fill_channel(CHANPAR &cp, const EF_CHANHD &ch, bool extended, const FILEHD &h, uint16_t family, int index,
                  int64_t size)
{
    const F_CHANHD &f = ch.head;
    if (f.F_FILOFF < 0 || f.F_CHALEN < 0 || int64_t(h.hdlen) + f.F_FILOFF + f.F_CHALEN > size)
        return false;
    cp = CHANPAR{};
    std::memcpy(cp.CHN_NAME, f.F_CHNAME, MAX_NAME_CHARS);
    _strend(cp.CHN_NAME, MAX_NAME_CHARS);
    std::memcpy(cp.CHN_UNIT, f.F_CHUNIT, MAX_UNIT_CHARS);
    cp.CHN_TYPE = f.F_DATYPE;
    cp.CHN_SCNVAL = f.F_SCANFC;
    cp.CHN_FLTMSK = f.F_FLTMSK;
    cp.CHN_STOVAL = f.F_STOFAC;
    cp.CHN_TIMMUX = f.F_TIMMUX;
    cp.CHN_SIZE = f.F_DASIZE & 3;
    cp.CHN_MULF = uint16_t(f.F_DSCFAC);
    cp.CHN_OFFSET = uint16_t(f.F_OFFSET);
    cp.CHN_DIVF = uint16_t(f.F_SCALE);
    cp.CHN_DRSVD1 = uint16_t(f.F_DRSVD1);
    cp.CP_FILOFF = uint32_t(f.F_FILOFF);
    cp.CP_CHALEN = uint32_t(f.F_CHALEN);
    cp.CP_MVALUE = f.F_MVALUE;
    cp.CP_CHFLAG = f.F_CHFLAG;
    cp.CP_HWHP = f.F_HWHP;
    cp.CP_HWAMPL = f.F_HWAMPL;
    cp.CP_HWLP = f.F_HWLP;
    if (extended)
        setupchp1(cp, ch.ext);
    cp.CP_NUMSMP = is_word(cp) ? cp.CP_CHALEN / 2 : cp.CP_CHALEN;
    cp.CP_CHBSTR = uint32_t(index) * VIEW_WINDOW_SAMPLES;
    cp.CP_CHBEND = cp.CP_CHBOFF = uint32_t(index + 1) * VIEW_WINDOW_SAMPLES;
    cp.CP_CHBCPS = 0x7FFFFFFF;
    _sushertz(h.scnrte, uint8_t(h.hdrsvd2), cp, family);
    if (cp.CP_CHSAMP == 0 || !(cp.CP_SHERTZ > 0) || cp.CHN_DIVF == 0)
        return false;
    cp.CP_LWPASS = 10.25f;
    cp.CP_HIPASS = 0.1f;
    cp.CP_CHRES1 = multiplexed_kind(cp.CHN_TYPE) ? uint16_t(cp.CHN_TIMMUX + 2) : 0;
    cp.CP_FILNUM = -1;
    cp.CP_SDOFFS = offset_free_kind(cp.CHN_TYPE) ? 0 : cp.CHN_OFFSET;
    cp.CP_CHXDLT = 2;
    cp.CP_YFLOUT = float(double(cp.CHN_MULF) / double(cp.CHN_DIVF));
    if (cp.CP_CHYFAC == 0)
        cp.CP_CHYFAC = 6;
    if (cp.CP_FYRANGE == 0)
        cp.CP_FYRANGE = 100.0f;
    return true;
}

// Opens for update where allowed, else for reading: a read-only recording still loads, it only keeps
// what it lacks unwritten.
// Only a regular file is a recording (see open_with_header).
bool open_recording(QFile &f)
{
    if (!script_file_readable(f.fileName(), MAX_STREAMED_FILE_BYTES))
        return false;
    return f.open(QIODevice::ReadWrite) || f.open(QIODevice::ReadOnly);
}

// Reads the extension blocks; a damaged chain is read again and cut behind its last valid block when
// the recording may be written, unless the end of the file cut it short (a cut file is left as it is).
// The result is scanext's.
int read_blocks(QFile &f, uint16_t family, bool may_write)
{
    const int r = scanext(f, 0, family);
    if (r == -1 && may_write)
        scanext(f, 1, family);
    return r;
}

// Whether the header's length field records how long the file was written. A recording imported from a
// CNT file keeps there the bytes of its samples alone or, for a CNT file without a sample count, the
// position of that file's event table, which lies beyond the end of the recording made of it: neither
// says where the file ends.
bool records_file_length(const FILEHD &h)
{
    return !(h.header == HDR_CNT_IMPORT && h.vgrafvers == CNT_IMPORT_VIEWER_VERSION);
}

int32_t load_sorted(QFile &f, const FILEHD &h, int64_t size)
{
    fheader = h;
    // A file shorter than the length its header records was cut (a copy or a transfer that stopped,
    // a full disk): it is loaded as far as it is valid, and never written, so that nothing more of what
    // it still holds is lost and the rest can be recovered from elsewhere.
    bool may_write = f.isWritable() && (h.filelen <= uint64_t(size) || !records_file_length(h));
    // The file system knows how long the file is; a recorded length that disagrees is not believed.
    if (fheader.filelen != uint64_t(size))
        fheader.filelen = uint32_t(std::min<int64_t>(size, UINT32_MAX));
    cchanum = fheader.blksiz;
    const bool old = fheader.chnoff <= ZDD_OLD_HEADER_BYTES;
    uint16_t family;
    if (old) {
        family = uint16_t(fheader.rsdate & 0xFF);
    } else {
        swvers = int16_t(fheader.swvers);
        family = uint16_t((fheader.hwvers & 0x0F) + (fheader.hwvers >> 8) * 10);
        if (fheader.swvers < OLD_SWVERS)
            fheader.hdrsvd2 &= uint16_t(~HDRSVD2_BIT1);
    }
    subvers = family;
    zddfamily = family;
    const int stride = channel_stride(fheader);
    const bool extended = !old && stride > F_CHANHD_BYTES;
    // The channel headers must lie inside the headers, and the headers inside the file.
    if ((fheader.chnoff != ZDD_OLD_HEADER_BYTES && fheader.chnoff < ZDD_HEADER_BYTES) || stride < F_CHANHD_BYTES ||
        int64_t(fheader.chnoff) + int64_t(stride) * cchanum > fheader.hdlen || fheader.hdlen > size)
        return -1;

    mainsmp = gmsmp(fheader.scnrte, uint8_t(fheader.hdrsvd2), family);
    const QByteArray t = _getrstime(fheader.rstime, ':').toLatin1();
    const QByteArray d = _getrsdate(fheader.rsdate, '.').toLatin1();
    std::memset(abstim, 0, sizeof abstim);
    std::memset(recdate, 0, sizeof recdate);
    std::memcpy(abstim, t.constData(), size_t(std::min<qsizetype>(t.size(), sizeof abstim - 1)));
    std::memcpy(recdate, d.constData(), size_t(std::min<qsizetype>(d.size(), sizeof recdate - 1)));
    absmst = uint32_t(bcd_pair(fheader.rstime, 24) * 3600000 + bcd_pair(fheader.rstime, 16) * 60000 +
                      bcd_pair(fheader.rstime, 8) * 1000);
    relmst = 0;

    for (CHANPAR &cp : chpar)
        cp.CHN_SIZE = UNUSED_CHANNEL;
    std::vector<uint8_t> raw(static_cast<size_t>(stride));
    uint32_t minsamp = UINT32_MAX, maxsamp = 0, maxmux = 0;
    stopms = 0;
    for (int c = 0; c < cchanum; ++c) {
        if (!read_file_at(f, fheader.chnoff + int64_t(stride) * c, raw.data(), stride))
            return -1;
        EF_CHANHD ch{};
        _cpy_chd(raw.data(), ch, extended ? stride : F_CHANHD_BYTES);
        CHANPAR &cp = chpar[c];
        if (!fill_channel(cp, ch, extended, fheader, family, c, size))
            return -1;
        if (!extended) {
            cp.CP_TMPOFF = 0;
            cp.CP_FHTICKS = 0;
        }
        if (multiplexed_kind(cp.CHN_TYPE))
            maxmux = std::max<uint32_t>(maxmux, cp.CHN_TIMMUX);
        maxsamp = std::max<uint32_t>(maxsamp, cp.CP_CHSAMP);
        if (cp.CP_CHSAMP < minsamp) {
            minsamp = cp.CP_CHSAMP;
            stopms = trunc_u32(double(cp.CP_NUMSMP) * cp.CP_CHSAMP * mainsmp);
        }
    }
    atomsiz = std::max<uint32_t>(1, trunc_u32(maxsamp * mainsmp * (maxmux + 1)));
    satomsiz = cchanum ? (maxsamp / minsamp) * (maxmux + 1) : 0;
    gbm = GLBMRK{0, stopms, 0, 0};
    if (stopms == 0)
        return -1;

    for (E_CHANHD &e : chpars) {
        e.F_FYRANGE = 0;
        e.F_TMPOFF = 0;
        e.F_FHTICKS = 0;
        e.F_FVTICKS = 0;
    }
    for (ENOTES &n : enotes)
        n.FLAGS = 0;
    // The marker blocks fill the table from its start; what none of them covers is free, never a marker
    // of the recording loaded before or a 0 that would sort before every real marker.
    ResetMarkers();
    // A chain that the end of the file cuts short is a cut file too.
    if (read_blocks(f, family, may_write) == -2)
        may_write = false;
    bool wrote = false;
    if (!extens[EXT_MRK500].loaded) {
        ResetMarkers();
        wrote |= may_write && write_extension(zddpath, EXT_MRK500, family) == 0;
    }
    if (!extens[EXT_GLBMRK].loaded) {
        gbm = GLBMRK{0, stopms - std::min<uint32_t>(stopms, 2), 0, 0};
        wrote |= may_write && write_extension(zddpath, EXT_GLBMRK, family) == 0;
    }
    if (wrote)
        read_blocks(f, family, may_write);
    if (!extended) {
        setupchp();
        for (int c = 0; c < cchanum; ++c)
            if (chpar[c].CP_FYRANGE == 0)
                chpar[c].CP_FYRANGE = 100.0f;
    }
    gbm.c_startms = std::min(gbm.c_startms, stopms);
    gbm.c_stopms = std::min(gbm.c_stopms, stopms);
    return 0;
}

MapLoader map_loader = nullptr;

} // namespace

void set_map_loader(MapLoader loader)
{
    map_loader = loader;
}

namespace {
ViewerPanelsSource viewer_panels_source = nullptr;
} // namespace

void set_viewer_panels_source(ViewerPanelsSource source)
{
    viewer_panels_source = source;
}

int viewer_panel_settings(ViewerPanelSettings *panels, int max)
{
    if (!viewer_panels_source || !panels || max <= 0)
        return 0;
    return std::clamp(viewer_panels_source(panels, std::min(max, NUM_VIEWER_PANELS)), 0, std::min(max, NUM_VIEWER_PANELS));
}

namespace ZDUtils {

int32_t LoadZddFile(const QString &path)
{
    QString current = path;
    // A reorganised image is never a raw image again; two rounds are all there can be.
    for (int round = 0; round < 2; ++round) {
        corrfac = 1.0;
        physchan = MAX_LOAD_CHANNELS;
        loadflag = 0;
        loaded_file_id = LoadedFileId{};
        iniext();
        QFile f(current);
        if (!open_recording(f))
            return -1;
        zddpath = current;
        if (_rdhead(f, headcopy) < 0)
            return -1;
        if (headcopy.sync != ZDD_SYNC || headcopy.header == HDR_NOT_LOADABLE)
            return -1;
        if (headcopy.header & HDR_RAW_IMAGE) {
            f.close();
            if (round > 0 || reorg(current) < 0)
                return -1;
            current = reorg_destination(current);
            continue;
        }
        if ((headcopy.header & HDR_NO_SAMPLES) || headcopy.blksiz > physchan)
            return -1;
        if (load_sorted(f, headcopy, f.size()) < 0)
            return -1;
        if (extens[EXT_MAPPAR].loaded && map_loader)
            map_loader();
        // The file it came from: the notes and markers are written into this file and no other.
        struct stat st {};
        if (::fstat(f.handle(), &st) == 0)
            loaded_file_id = LoadedFileId{true, uint64_t(st.st_dev), uint64_t(st.st_ino)};
        loadflag = 1;
        return 0;
    }
    return -1;
}

} // namespace ZDUtils

// ---- Times and texts ----

QString _getrstime(uint32_t bcd, char sep)
{
    char buf[32];
    if (sep)
        std::snprintf(buf, sizeof buf, "%02x%c%02x%c%02x%c000", (bcd >> 24) & 0xFF, sep, (bcd >> 16) & 0xFF, sep,
                      (bcd >> 8) & 0xFF, sep);
    else
        std::snprintf(buf, sizeof buf, "%02x%02x%02x", (bcd >> 24) & 0xFF, (bcd >> 16) & 0xFF, (bcd >> 8) & 0xFF);
    return QString::fromLatin1(buf);
}

QString _getrsdate(uint32_t bcd, char sep)
{
    char buf[32];
    if (sep)
        std::snprintf(buf, sizeof buf, "%02x%c%02x%c%02x", (bcd >> 24) & 0xFF, sep, (bcd >> 16) & 0xFF, sep,
                      (bcd >> 8) & 0xFF);
    else
        std::snprintf(buf, sizeof buf, "%02x%02x%02x", (bcd >> 24) & 0xFF, (bcd >> 16) & 0xFF, (bcd >> 8) & 0xFF);
    return QString::fromLatin1(buf);
}

uint32_t _strtobcd(const QString &text)
{
    static constexpr int POSITIONS[] = {0, 1, 3, 4, 6, 7};
    uint32_t v = 0;
    int shift = 28;
    for (int p : POSITIONS) {
        const QChar c = p < text.size() ? text[p] : QChar('0');
        const uint32_t digit = c.isDigit() ? uint32_t(c.digitValue()) : 0;
        v |= digit << shift;
        shift -= 4;
    }
    return v;
}

void _datimstr(QString &date, QString &time)
{
    const QDateTime now = QDateTime::currentDateTime();
    date = now.toString(QStringLiteral("dd.MM.yy"));
    time = now.toString(QStringLiteral("hh:mm:ss"));
}

void _strend(char *text, int length)
{
    int start = 0;
    while (start < length && text[start] == ' ')
        ++start;
    int end = start;
    while (end < length && text[end] != '\0') {
        const unsigned char c = static_cast<unsigned char>(text[end]);
        if (c <= ' ' || c == ',' || c == ':' || c == '=' || c == '[')
            break;
        ++end;
    }
    std::memmove(text, text + start, size_t(end - start));
    std::memset(text + (end - start), 0, size_t(length - (end - start)));
}

// ---- Creating recordings and adding channels ----

namespace {

// The scan code and clock flags of a new recording's global rate. The standard 76.8 kHz clock counts the
// code; a rate it cannot reproduce (1000 Hz is 76.8 of its ticks, so the code 76 would make the file's
// rate 1010.5 Hz, which channels of 500 or 1000 Hz do not divide) is counted in the 10 kHz clock of the
// recorder family instead, when that one reproduces it. A rate whose code neither clock can hold (above
// 76.8 kHz) gives the code 0: no recording can be made for it.
struct GlobalScan {
    uint16_t code;
    uint16_t flags;
};

GlobalScan global_scan(double msr)
{
    constexpr uint16_t CLOCK_10KHZ = 1;
    const auto code_of = [msr](double tick) { return std::trunc(1000.0 / msr / tick); };
    const auto reproduces = [msr](double code, uint16_t flags) {
        return code >= 1 && code <= UINT16_MAX &&
               std::llround(1000.0 / gmsmp(uint16_t(code), uint8_t(flags), RECORDER_FAMILY)) == std::llround(msr);
    };
    const double standard = code_of(gsfac(0));
    const double decimal = code_of(gsfac(CLOCK_10KHZ, RECORDER_FAMILY));
    if (!reproduces(standard, 0) && reproduces(decimal, CLOCK_10KHZ))
        return {uint16_t(decimal), CLOCK_10KHZ};
    if (standard < 1 || standard > UINT16_MAX)
        return {0, 0};
    return {uint16_t(standard), 0};
}

// The header of a recording without channels at global rate msr (Hz); false when no scan code gives
// that rate.
bool new_recording_header(double msr, FILEHD &h)
{
    if (!(msr > 0))
        return false;
    const GlobalScan scan = global_scan(msr);
    if (scan.code == 0)
        return false;
    h = FILEHD{};
    h.sync = ZDD_SYNC;
    h.hdlen = ZDD_HEADER_BYTES + ZDD_FILLER_BYTES;
    h.chnoff = ZDD_HEADER_BYTES;
    h.header = HDR_CREATED;
    h.blksiz = 0;
    h.filelen = h.hdlen;
    h.rstime = bcd_time_now();
    h.rsdate = bcd_date_now();
    h.scnrte = scan.code;
    h.chdlen = F_CHANHD_BYTES;
    h.swvers = CREATED_SWVERS;
    h.hwvers = CREATED_HWVERS;
    h.recsnum = 0;
    h.vgrafvers = CREATED_VGRAFVERS;
    h.hdrsvd2 = scan.flags;
    return true;
}

} // namespace

namespace ZDUtils {

int32_t CreateNewZDD(const QString &path, double msr, double)
{
    FILEHD h{};
    if (!new_recording_header(msr, h))
        return -1;
    mainsmp = 1000.0 / msr;
    fheader = h;
    return replace_file_with(path, header_bytes(h) + QByteArray("xx", ZDD_FILLER_BYTES)) ? 0 : -1;
}

int32_t NewZDDFile(const QString &path, double gsrate, double ttime, const QString &name, double srate,
                   int32_t dsize, int32_t dtype, int32_t offset, int32_t mfac, int32_t dfac, const QString &unit)
{
    // A new recording reaches the disk only with its first channel in it, in one replacement: a channel
    // that is refused, or a disk that takes less than the whole file, leaves whatever lies at that name
    // as it was (a recording of an earlier run must not turn into an empty header first).
    const bool created = !path.isEmpty();
    FILEHD h{};
    double msmp = mainsmp;
    int channels = cchanum;
    if (created) {
        if (!new_recording_header(gsrate, h))
            return -1;
        msmp = 1000.0 / gsrate;
        channels = 0;
    } else if (GetZDDNum(name) > 0) {
        return 0;
    }
    if (!(msmp > 0))
        return -3;
    // The channel rate is taken as given (2.5 Hz is a rate of its own, not 3 Hz): it must divide the
    // global rate a whole number of times that the scan and store dividers can hold.
    const int64_t g = std::llround(1000.0 / msmp);
    const double ratio = double(g) / srate;
    const int64_t q = std::isfinite(ratio) ? std::llround(ratio) : 0;
    if (!(srate > 0) || q < 1 || q > MAX_RATE_DIVIDER || std::fabs(ratio - double(q)) > 1e-9 * ratio)
        return -3;
    const QByteArray nameBytes = textcodec::encodeMacRoman(name);
    const QByteArray unitBytes = textcodec::encodeMacRoman(unit);
    if (nameBytes.size() > MAX_NAME_CHARS || unitBytes.size() > MAX_UNIT_CHARS || channels >= NUM_CHANNELS)
        return -4;

    // The recording the channel joins: the new one's header and filler, or the loaded file.
    QBuffer fresh;
    QFile loaded;
    QIODevice *src = &fresh;
    if (created) {
        fresh.setData(header_bytes(h) + QByteArray("xx", ZDD_FILLER_BYTES));
        fresh.open(QIODevice::ReadOnly);
    } else {
        loaded.setFileName(zddpath);
        if (!open_with_header(loaded, QIODevice::ReadOnly, h))
            return -5;
        src = &loaded;
    }
    const QString dest = created ? path : zddpath;
    const int stride = std::max(channel_stride(h), F_CHANHD_BYTES);
    const int64_t size = src->size();

    EF_CHANHD ch{};
    std::memcpy(ch.head.F_CHNAME, nameBytes.constData(), size_t(nameBytes.size()));
    std::memcpy(ch.head.F_CHUNIT, unitBytes.constData(), size_t(unitBytes.size()));
    ch.head.F_DATYPE = uint8_t(dtype);
    ch.head.F_DASIZE = uint8_t(dsize);
    if (q <= 128) {
        ch.head.F_SCANFC = 1;
        ch.head.F_STOFAC = uint8_t(q);
    } else {
        ch.head.F_SCANFC = uint8_t(q >> 7);
        ch.head.F_STOFAC = 128;
    }
    ch.head.F_DSCFAC = int16_t(mfac);
    ch.head.F_OFFSET = int16_t(offset);
    ch.head.F_SCALE = int16_t(dfac);
    const CHANPAR *last = channels > 0 ? &chpar[channels - 1] : nullptr;
    const int64_t filoff = last ? int64_t(last->CP_FILOFF) + last->CP_CHALEN : 0;
    // The first channel sets the duration: its samples cover ttime seconds at its own rate; later
    // channels cover the recording's duration.
    const double count = last ? double(stopms) / (1000.0 / srate) : ttime * srate;
    const int64_t samples = std::max<int64_t>(0, std::llround(count));
    const int64_t chalen = (dsize & 3) ? 2 * samples : samples;
    if (filoff > INT32_MAX || chalen > INT32_MAX || filoff + chalen > INT32_MAX)
        return -4;
    ch.head.F_FILOFF = int32_t(filoff);
    ch.head.F_CHALEN = int32_t(chalen);
    ch.head.F_CHFLAG = NEW_HWHP_FLAGS;

    // The new layout: the headers, the new channel header, the filler, the samples so far, the new
    // channel's zero samples, then the extension blocks as they were.
    const int64_t heads = int64_t(h.hdlen) - ZDD_FILLER_BYTES;
    const int64_t blocks = int64_t(h.hdlen) + filoff;
    if (heads < h.chnoff || blocks > size || int64_t(h.hdlen) + stride > UINT16_MAX)
        return -5;
    std::vector<char> buf;
    if (!take_buffer(buf, std::max({size, chalen, int64_t(EF_CHANHD_BYTES)}), NEW_CHANNEL_PIECE))
        return -6;
    FILEHD nh = h;
    nh.blksiz = uint8_t(h.blksiz + 1);
    nh.hdlen = uint16_t(h.hdlen + stride);
    nh.filelen = uint32_t(size + stride + chalen);
    const QByteArray head = header_bytes(nh);
    QByteArray chbytes(stride, '\0');
    _cpy_chd(ch, reinterpret_cast<uint8_t *>(chbytes.data()), stride);

    const int32_t cannotWrite = created ? -1 : -5;
    WholeFile dst(dest);
    if (!dst.open(QIODevice::WriteOnly))
        return cannotWrite;
    const bool ok = dst.write(head) == head.size() &&
                    copy_range(*src, head.size(), heads - head.size(), dst, buf) && dst.write(chbytes) == stride &&
                    copy_range(*src, heads, blocks - heads, dst, buf) && write_zeros(chalen, dst, buf) &&
                    copy_range(*src, blocks, size - blocks, dst, buf);
    src->close();
    if (!ok) {
        dst.cancelWriting();
        return cannotWrite;
    }
    if (!dst.commit())
        return cannotWrite;
    if (created) {
        zddpath = path;
        cchanum = 0;
    }
    return LoadZddFile(dest);
}

int32_t WriteZDDHeader(const QString &path)
{
    if (!loadflag)
        return -1;
    QFile f(path);
    FILEHD h{};
    if (!open_with_header(f, QIODevice::ReadWrite, h))
        return -1;
    const int stride = channel_stride(h);
    if (stride < F_CHANHD_BYTES)
        return -1;
    for (int c = 0; c < std::min<int>(h.blksiz, cchanum); ++c) {
        const int64_t pos = h.chnoff + int64_t(stride) * c;
        uint8_t raw[F_CHANHD_BYTES];
        if (!read_file_at(f, pos, raw, F_CHANHD_BYTES))
            return -1;
        const CHANPAR &cp = chpar[c];
        std::memcpy(raw, cp.CHN_NAME, MAX_NAME_CHARS);
        std::memcpy(raw + 6, cp.CHN_UNIT, 4);
        raw[10] = cp.CHN_TYPE;
        raw[11] = cp.CHN_SIZE;
        put_be16(raw + 16, cp.CHN_MULF);
        put_be16(raw + 18, cp.CHN_OFFSET);
        put_be16(raw + 20, cp.CHN_DIVF);
        if (!f.seek(pos) || f.write(reinterpret_cast<const char *>(raw), F_CHANHD_BYTES) != F_CHANHD_BYTES)
            return -1;
    }
    return 0;
}

// ---- One channel's samples ----

int32_t SaveChannel(int32_t c, int32_t anum, int64_t offset, int64_t length)
{
    if (!loadflag)
        return -1;
    if (c < 1 || c > cchanum)
        return -2;
    if (anum < 1 || anum > NUM_ABUFFERS)
        return -3;
    const ABUFF &a = abuffers[anum - 1];
    if (a.SIZE == 0 || !a.ADRESS)
        return -4;
    const CHANPAR &cp = chpar[c - 1];
    const bool word = is_word(cp);
    const int64_t m = word ? cp.CP_CHALEN / 2 : cp.CP_CHALEN;
    int64_t n = length <= 0 || length >= m ? m : length;
    if (offset < 0 || offset >= m)
        return 0;
    n = std::min({n, m - offset, int64_t(a.SIZE)});
    QFile f(zddpath);
    if (!f.open(QIODevice::ReadWrite))
        return -5;
    std::vector<uint8_t> out;
    try {
        out.resize(size_t(n + 128) * 2);
    } catch (const std::bad_alloc &) {
        return -6;
    }
    for (int64_t i = 0; i < n; ++i) {
        const double v = cp.CP_YFLOUT != 0 ? a.ADRESS[i] / double(cp.CP_YFLOUT) : 0.0;
        const uint16_t raw = trunc_u16(double(cp.CHN_OFFSET) + v);
        if (word)
            put_be16(out.data() + 2 * i, raw);
        else
            out[size_t(i)] = uint8_t(raw & 0xFF);
    }
    const int64_t bytes = word ? 2 * n : n;
    const int64_t pos = int64_t(fheader.hdlen) + cp.CP_FILOFF + (word ? 2 * offset : offset);
    if (!f.seek(pos) || f.write(reinterpret_cast<const char *>(out.data()), bytes) != bytes)
        return -5;
    return 0;
}

int32_t LoadZDDChan(int32_t c, int64_t offset, double *data, uint32_t size)
{
    if (!loadflag || c < 1 || c > NUM_CHANNELS || size == 0 || !data)
        return -1;
    std::fill(data, data + size, 0.0);
    const CHANPAR &cp = chpar[c - 1];
    const bool word = is_word(cp);
    const int64_t m = word ? cp.CP_CHALEN / 2 : cp.CP_CHALEN;
    const int64_t from = std::max<int64_t>(offset, 0);
    const int64_t n = std::clamp<int64_t>(m - from, 0, size);
    QFile f(zddpath);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    if (n == 0)
        return 0;
    const int64_t bytes = word ? 2 * n : n;
    std::vector<uint8_t> in(size_t(bytes), 0);
    // A file cut short since it was loaded reads as zeros where it ends.
    if (f.seek(int64_t(fheader.hdlen) + cp.CP_FILOFF + (word ? 2 * from : from)))
        f.read(reinterpret_cast<char *>(in.data()), bytes);
    const double k = cp.CP_YFLOUT;
    for (int64_t i = 0; i < n; ++i) {
        if (word) {
            const uint16_t r = get_be16(in.data() + 2 * i);
            // An offset makes the words two's-complement around it; without one they are unsigned.
            const double d = cp.CP_SDOFFS ? double(int16_t(uint16_t(r - cp.CP_SDOFFS))) : double(r);
            data[i] = k * d;
        } else {
            data[i] = k * (double(in[size_t(i)]) - double(cp.CP_SDOFFS));
        }
    }
    return 0;
}

int32_t LoadZDDChan(int32_t c, int64_t offset, ABUFF &array)
{
    return LoadZDDChan(c, offset, array.ADRESS, array.ADRESS ? array.SIZE : 0);
}

// ---- Cutting ----

int32_t TruncateFile(const QString &path, int32_t)
{
    if (LoadZddFile(path) < 0)
        return -1;
    const uint32_t start = gbm.c_startms, stop = gbm.c_stopms;
    if (start == 0 && stop == stopms)
        return 0;
    QFile src(path);
    if (!src.open(QIODevice::ReadWrite))
        return -2;
    if (!(fheader.header & CUTTABLE_FLAGS))
        return -5;
    struct Range {
        int64_t from, to;
    };
    std::vector<Range> ranges;
    int64_t total = 0;
    for (int c = 0; c < cchanum; ++c) {
        const CHANPAR &cp = chpar[c];
        const int64_t first = int64_t(fheader.hdlen) + cp.CP_FILOFF;
        const int64_t last = first + cp.CP_CHALEN;
        const Range r{std::clamp(_getfpos(cp, start), first, last), std::clamp(_getfpos(cp, stop), first, last)};
        if (r.from >= r.to)
            return -3;
        ranges.push_back(r);
        total += r.to - r.from;
    }
    FILEHD h{};
    if (_rdhead(src, h) < 0)
        return -2;
    const int stride = channel_stride(h);
    const int64_t size = src.size();
    const int64_t blocks = extension_start(src, h, zddfamily);
    if (blocks < 0)
        return -2;
    std::vector<char> buf;
    if (!take_buffer(buf, std::max<int64_t>(size, EF_CHANHD_BYTES), CUT_PIECE))
        return -2;

    FILEHD nh = h;
    nh.filelen = uint32_t(std::min<int64_t>(int64_t(h.hdlen) + total, UINT32_MAX));
    const uint32_t day_ms = uint32_t((uint64_t(absmst) + start) % MS_PER_DAY);
    nh.rstime = to_bcd(int(day_ms / 3600000), int(day_ms / 60000 % 60), int(day_ms / 1000 % 60));
    QByteArray head = header_bytes(nh);
    // The channel headers as they are, with the new places of the samples.
    QByteArray chheads(int(h.hdlen) - head.size(), '\0');
    if (!read_file_at(src, head.size(), chheads.data(), chheads.size()))
        return -2;
    int64_t running = 0;
    for (int c = 0; c < cchanum; ++c) {
        auto *p = reinterpret_cast<uint8_t *>(chheads.data()) + (h.chnoff - head.size()) + int64_t(stride) * c;
        put_be32(p + 24, uint32_t(running));
        put_be32(p + 28, uint32_t(ranges[size_t(c)].to - ranges[size_t(c)].from));
        running += ranges[size_t(c)].to - ranges[size_t(c)].from;
    }

    WholeFile dst(path);
    if (!dst.open(QIODevice::WriteOnly))
        return -2;
    bool ok = dst.write(head) == head.size() && dst.write(chheads) == chheads.size();
    for (const Range &r : ranges)
        ok = ok && copy_range(src, r.from, r.to - r.from, dst, buf);
    ok = ok && copy_range(src, blocks, size - blocks, dst, buf);
    src.close();
    if (!ok) {
        dst.cancelWriting();
        return -2;
    }
    if (!dst.commit())
        return -2;
    gbm = GLBMRK{0, stop - start, 0, 0};
    write_extension(path, EXT_GLBMRK, zddfamily);
    // The tables follow the cut file.
    return LoadZddFile(path) < 0 ? -1 : 0;
}

void CopyBackZDDFlags(const ViewerPanelSettings *panels, int count)
{
    _savset(panels, count);
}

// ---- Channel numbers by name ----

int32_t GetZDDNum(const QString &name)
{
    if (!loadflag)
        return 0;
    for (int c = 0; c < cchanum; ++c)
        if (field_text(chpar[c].CHN_NAME, sizeof chpar[c].CHN_NAME).compare(name, Qt::CaseInsensitive) == 0)
            return c + 1;
    return 0;
}

int32_t GetChannelIndex(const QString &name)
{
    if (!dfile || name.isEmpty())
        return -1;
    QString n = name;
    const bool framePosition = n.startsWith(QLatin1Char('@'));
    if (framePosition)
        n.remove(0, 1);
    const auto frame_position = [](int defchan) -> int32_t {
        for (int p = 0; p < NUM_ONLINE_CHANNELS; ++p)
            if (chnum[p] == defchan)
                return p + 1;
        return -1;
    };
    if (n.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const int d = n.mid(1).trimmed().toInt(&ok);
        return ok && d >= 1 && d <= NUM_CHANNELS ? frame_position(d - 1) : -1;
    }
    for (int i = 0; i < NUM_CHANNELS; ++i)
        if (field_text(olpars[i].CHN_NAME, sizeof olpars[i].CHN_NAME) == n)
            return framePosition ? frame_position(i) : i + 1;
    return -1;
}

int32_t uGetChannelIndex(const QString &name)
{
    if (!dfile)
        return 0;
    int32_t used = 0;
    for (const CHANPAR &cp : olpars) {
        if (cp.CHN_SIZE & UNUSED_CHANNEL)
            continue;
        ++used;
        if (field_text(cp.CHN_NAME, sizeof cp.CHN_NAME) == name)
            return used;
    }
    return 0;
}

} // namespace ZDUtils

int32_t _savset(const ViewerPanelSettings *panels, int count)
{
    for (int i = 0; panels && i < std::min(count, NUM_VIEWER_PANELS); ++i) {
        const ViewerPanelSettings &p = panels[i];
        if (p.width == 0 || (p.flags & 0x8000) || p.chan < 1 || p.chan > cchanum)
            continue;
        CHANPAR &cp = chpar[p.chan - 1];
        cp.CP_FYRANGE = float(std::fabs(p.YMAX));
        cp.CP_FVTICKS = float(std::fabs(p.XTK));
        cp.CP_FHTICKS = float(std::fabs(p.YTK));
        cp.CP_FTMPOFF = float(p.OFFSET);
        const auto set_bit = [&cp](int bit, bool on) {
            cp.CP_BFLAGS = uint16_t(on ? cp.CP_BFLAGS | (1u << bit) : cp.CP_BFLAGS & ~(1u << bit));
        };
        set_bit(15, p.flags & 1);   // CPB_IM2: autozero
        set_bit(14, p.flags & 2);   // CPB_IM1: automatic range
        set_bit(4, p.XTFLG);        // CPB_GRID
        set_bit(7, p.YTFLG);        // CPB_GRD2
    }
    copychp();
    return _wrfilinfo("CHPARS");
}

// ---- The online raw file ----

int32_t RawHeader(QIODevice &file, int channels)
{
    const int n = std::clamp(channels > 0 ? channels : int(numchans), 0, NUM_CHANNELS);
    FILEHD h{};
    h.sync = ZDD_SYNC;
    h.chnoff = ZDD_HEADER_BYTES;
    h.header = HDR_ONLINE_RAW;
    h.blksiz = uint8_t(n);
    h.hdlen = uint16_t(n * CHANHD_BYTES + ZDD_HEADER_BYTES + ZDD_FILLER_BYTES);
    h.filelen = h.hdlen;
    h.rsdate = bcd_date_now();
    h.rstime = bcd_time_now();
    h.scnrte = tadds.GSCAN;
    h.chdlen = CHANHD_BYTES;
    h.swvers = CREATED_SWVERS;
    h.hwvers = CREATED_HWVERS;
    h.vgrafvers = uint16_t(version);
    QByteArray out = header_bytes(h);
    for (int i = 0; i < n; ++i) {
        const CHANPAR &cp = olpars[chnum[i] < NUM_CHANNELS ? chnum[i] : 0];
        CHANHD c{};
        std::memcpy(c.CHNAME, cp.CHN_NAME, sizeof c.CHNAME);
        std::memcpy(c.CHUNIT, cp.CHN_UNIT, sizeof c.CHUNIT);
        c.DATYPE = cp.CHN_TYPE;
        c.DASIZE = cp.CHN_SIZE;
        c.SCANFC = cp.CHN_SCNVAL;
        c.FLTMSK = cp.CHN_FLTMSK;
        c.STOFAC = cp.CHN_STOVAL;
        c.TIMMUX = cp.CHN_TIMMUX;
        c.DSCFAC = int16_t(cp.CHN_MULF);
        c.OFFSET = int16_t(cp.CHN_OFFSET);
        c.SCALE = int16_t(cp.CHN_DIVF);
        c.DRSVD1 = int16_t(cp.CHN_DRSVD1);
        c.MVALUE = cp.CP_MVALUE;
        c.CHFLAG = cp.CP_CHFLAG;
        c.HWHP = cp.CP_HWHP;
        c.HWAMPL = cp.CP_HWAMPL;
        c.HWLP = cp.CP_HWLP;
        uint8_t raw[CHANHD_BYTES];
        _cpy_cchd(c, raw, CHANHD_BYTES);
        out.append(reinterpret_cast<const char *>(raw), CHANHD_BYTES);
    }
    out.append("xx", ZDD_FILLER_BYTES);
    return file.seek(0) && file.write(out) == out.size() ? 0 : -1;
}

// ---- Values for scripts ----

namespace {

const CHANPAR *script_channel(int32_t n)
{
    return n >= 1 && n <= NUM_CHANNELS ? &chpar[n - 1] : nullptr;
}

template <typename Field>
double channel_value(int32_t n, Field field)
{
    const CHANPAR *cp = script_channel(n);
    return cp ? field(*cp) : 0.0;
}

} // namespace

double GetZDDVers()
{
    return fheader.swvers;
}

double GetZDDGF()
{
    const double p = gmsmp(fheader.scnrte, uint8_t(fheader.hdrsvd2), zddfamily);
    return p > 0 ? 1000.0 / p : 0.0;
}

double GetZDDSr(int32_t n)
{
    return channel_value(n, [](const CHANPAR &cp) { return double(cp.CP_SHERTZ); });
}

double GetZDDOF(int32_t n)
{
    return channel_value(n, [](const CHANPAR &cp) { return double(cp.CP_SDOFFS); });
}

double GetZDDMF(int32_t n)
{
    return channel_value(n, [](const CHANPAR &cp) { return double(cp.CHN_MULF); });
}

double GetZDDDF(int32_t n)
{
    return channel_value(n, [](const CHANPAR &cp) { return double(cp.CHN_DIVF); });
}

QString GetChnName(int32_t n)
{
    const CHANPAR *cp = script_channel(n);
    return cp ? field_text(cp->CHN_NAME, sizeof cp->CHN_NAME) : QString();
}

QString GetChnUnit(int32_t n)
{
    const CHANPAR *cp = script_channel(n);
    return cp ? field_text(cp->CHN_UNIT, sizeof cp->CHN_UNIT) : QString();
}

QString GetChName(int32_t i)
{
    return GetChnName(i + 1);
}

int64_t _getfpos(const CHANPAR &cp, double t)
{
    const double period = cp.CP_SHERTZ > 0 ? 1000.0 / cp.CP_SHERTZ : 0.0;
    const int64_t sample = period > 0 ? trunc64(t / period) : 0;
    return int64_t(fheader.hdlen) + cp.CP_FILOFF + (is_word(cp) ? 2 * sample : sample);
}
