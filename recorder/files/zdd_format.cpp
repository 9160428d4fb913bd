// The ZDD records and their converters, the loaded recording's tables and the extension-block reader.
// Records stay in host order in memory; the converters below are the only code that turns them into the
// file's big-endian bytes and back, one field at a time through bigendian.h.
#include "recorder/files/zdd_format.h"

#include "engine/script_file.h"
#include "recorder/bigendian.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

// ---- The loaded recording ----
QString zddpath;
FILEHD headcopy = {};
LoadedFileId loaded_file_id;
// Indexed by the EXT_ numbers. scanext fills only entries for which guarded_block is true, and
// iniext empties the array again.
std::vector<uint8_t> blocks_on_disk[NUM_EXTENS];

bool guarded_block(int e)
{
    return e == EXT_NOTES1 || e == EXT_MRK500 || e == EXT_MRK5XX || e == EXT_GLBMRK;
}
FILEHD fheader = {};
int16_t cchanum = 0;
int16_t swvers = 0;
uint16_t zddfamily = 0;
CHANPAR chpar[NUM_CHANNELS] = {};
E_CHANHD chpars[NUM_CHANNELS] = {};
CHINDEX chnindex[NUM_CHANNEL_SETS] = {};
uint32_t mrklist[NUM_MARKERS] = {};
ENOTES enotes[NUM_NOTES] = {};
GLBMRK gbm = {};
char coment[COMENT_BYTES] = {};
uint8_t chcomm[CHCOMM_AREA_BYTES] = {};
uint8_t patdat[PATDAT_BYTES] = {};
uint32_t vidpar[VIDPAR_WORDS] = {};
MONT montage[NUM_MONTAGE] = {};
MAPPARM mappar = {};
HDREXT hdrext = {};
double mainsmp = 0;
char abstim[16] = {};
char recdate[16] = {};
uint32_t absmst = 0;
uint32_t relmst = 0;
uint32_t stopms = 0;
uint32_t atomsiz = 0, satomsiz = 0;
uint32_t extlen = 0;
int16_t physchan = MAX_LOAD_CHANNELS;
uint8_t fastfile = 0;
int16_t mbuffad[NUM_CHANNELS * VIEW_WINDOW_SAMPLES] = {};

// The lengths are zero until iniext has run. scanext compares the lengths in the file with these,
// so without iniext it would stop at the first block.
EXTENS extens[NUM_EXTENS] = {};

void reset_zdd_state()
{
    zddpath.clear();
    headcopy = fheader = FILEHD{};
    loaded_file_id = LoadedFileId{};
    for (std::vector<uint8_t> &b : blocks_on_disk)
        b.clear();
    cchanum = 0;
    swvers = 0;
    zddfamily = 0;
    for (CHANPAR &cp : chpar)
        cp = CHANPAR{};
    std::fill(std::begin(chpars), std::end(chpars), E_CHANHD{});
    std::fill(std::begin(chnindex), std::end(chnindex), CHINDEX{});
    // A free slot is all ones, not zero, so clearing this table with memset would make it look
    // full of markers at value 0.
    std::fill(std::begin(mrklist), std::end(mrklist), FREE_MARKER);
    for (ENOTES &n : enotes) {
        n = ENOTES{};
        // This has to follow the assignment above, which sets MS to 0, a time like any other and
        // not the free value.
        n.MS = FREE_NOTE;
    }
    gbm = GLBMRK{};
    std::memset(coment, 0, sizeof coment);
    std::memset(chcomm, 0, sizeof chcomm);
    std::memset(patdat, 0, sizeof patdat);
    std::memset(vidpar, 0, sizeof vidpar);
    std::fill(std::begin(montage), std::end(montage), MONT{});
    mappar = MAPPARM{};
    // corrfac becomes 0 here. scanext puts HDREXT_NO_CORRECTION in before it reads a file, so a
    // file without the block still ends up with a usable factor.
    hdrext = HDREXT{};
    mainsmp = 0;
    std::memset(abstim, 0, sizeof abstim);
    std::memset(recdate, 0, sizeof recdate);
    absmst = relmst = stopms = 0;
    atomsiz = satomsiz = 0;
    extlen = 0;
    physchan = MAX_LOAD_CHANNELS;
    fastfile = 0;
    iniext();
}

// ---- Field readers and writers ----

namespace {

// Moves consecutive big-endian fields between a byte buffer and records: a FieldReader fills the records
// from the bytes, a FieldWriter the bytes from the records. Every field takes the bytes of its type on file
// (the records hold the file's field types); arrays go element by element.
template <class Byte>
struct FieldCodec {
    // The constness of the byte type picks the direction: const bytes can only be read from, so
    // FieldReader fills records and FieldWriter fills bytes.
    static constexpr bool writing = !std::is_const_v<Byte>;
    // The position in the file bytes. Each field moves it on by its size on file, so one codec
    // must be carried through a whole record; a fresh copy would start again at the first byte.
    // There is no bounds check, so the caller supplies a buffer long enough for the layout.
    Byte *p;

    // The comma fold handles the arguments strictly from left to right, so the order of the
    // arguments is the layout on file. Swapping two of them changes the format in both directions
    // at once.
    template <class... T>
    void fields(T &...v)
    {
        (field(v), ...);
    }
    // The type of v decides the width and the conversion. When writing, T is deduced as const,
    // which is why the float test strips const first.
    template <class T>
    void field(T &v)
    {
        if constexpr (std::is_array_v<T>) {
            // The test looks at the innermost element, so a two-dimensional array such as IPL_NAME
            // (3 names of 32 characters) is copied as one run of 96 bytes. Single bytes have no
            // order to reverse.
            if constexpr (sizeof(std::remove_all_extents_t<T>) == 1) {
                if constexpr (writing)
                    std::memcpy(p, v, sizeof v);
                else
                    std::memcpy(v, p, sizeof v);
                p += sizeof v;
            } else {
                // Wider elements recurse one at a time, as each needs its own byte reversal.
                for (auto &e : v)
                    field(e);
            }
        } else if constexpr (std::is_same_v<std::remove_const_t<T>, float>) {
            // Floats need their own branch ahead of the 4-byte integers: they have the same size,
            // but the uint32_t cast below would convert the value (1.5 to 1) instead of keeping
            // its bits.
            if constexpr (writing)
                put_befloat(p, v);
            else
                v = get_befloat(p);
            p += 4;
        } else if constexpr (sizeof(T) == 1) {
            if constexpr (writing)
                *p = uint8_t(v);
            else
                v = T(*p);
            p += 1;
        } else if constexpr (sizeof(T) == 2) {
            // Signed values travel through their unsigned form: -2 is written as FF FE and comes
            // back as -2.
            if constexpr (writing)
                put_be16(p, uint16_t(v));
            else
                v = T(get_be16(p));
            p += 2;
        } else {
            // A field of another size, such as a double or a 64-bit integer, stops the build here
            // instead of being written at the wrong width.
            static_assert(sizeof(T) == 4);
            if constexpr (writing)
                put_be32(p, uint32_t(v));
            else
                v = T(get_be32(p));
            p += 4;
        }
    }
};
using FieldReader = FieldCodec<const uint8_t>;
using FieldWriter = FieldCodec<uint8_t>;

// The records' layouts on file, each written once for both directions: Io is a FieldReader (with a
// record to fill) or a FieldWriter (with a const record).

template <class Io, class Rec>
void fchd_fields(Io &&io, Rec &c)
{
    io.fields(c.F_CHNAME, c.F_CHUNIT, c.F_DATYPE, c.F_DASIZE, c.F_SCANFC, c.F_FLTMSK, c.F_STOFAC, c.F_TIMMUX,
              c.F_DSCFAC, c.F_OFFSET, c.F_SCALE, c.F_DRSVD1, c.F_FILOFF, c.F_CHALEN, c.F_MVALUE, c.F_CHFLAG,
              c.F_HWHP, c.F_HWAMPL, c.F_HWLP);
}

template <class Io, class Rec>
void echd_fields(Io &&io, Rec &e)
{
    io.fields(e.F_FYRANGE, e.F_FHTICKS, e.F_FVTICKS, e.F_FTMPOFF, e.F_TMPOFF, e.F_BFLAGS, e.F_SRES2, e.F_BFLAGSX,
              e.F_XMAP, e.F_YMAP, e.F_LRES1, e.F_LRES2, e.F_MODULE, e.F_PHYSNUM, e.F_HWHP1);
}

// The old header (ZDD_OLD_HEADER_BYTES) ends after the scan rate.
template <class Io, class Rec>
void fhd_fields(Io &&io, Rec &h, int len)
{
    // These nine fields add up to 22 bytes: three words, two single bytes, three 4-byte values and
    // a word.
    io.fields(h.sync, h.hdlen, h.chnoff, h.header, h.blksiz, h.filelen, h.rstime, h.rsdate, h.scnrte);
    if (len <= ZDD_OLD_HEADER_BYTES)
        return;
    // Seven more words, 14 bytes, bring the header to 36.
    io.fields(h.chdlen, h.swvers, h.hwvers, h.patid, h.recsnum, h.vgrafvers, h.hdrsvd2);
}

// A channel header of F_CHANHD_BYTES or less has no display extension, reserved words or comment.
template <class Io, class Rec>
void chd_fields(Io &&io, Rec &c, int len)
{
    // io has a name here and is passed on as an lvalue, so the helper advances the same position
    // and the display extension continues at byte 40.
    fchd_fields(io, c.head);
    if (len <= F_CHANHD_BYTES)
        return;
    echd_fields(io, c.ext);
    // 64 bytes of reserved words and 128 of comment, after two parts of 40 bytes each, give the
    // full 272.
    io.fields(c.resvd, c.comm.COMTXT, c.comm.RSVD);
}

// The old form (OLD_CHANHD_BYTES) ends after DRSVD1.
template <class Io, class Rec>
void cchd_fields(Io &&io, Rec &c, int len)
{
    // Up to DRSVD1 these 24 bytes are laid out like F_CHANHD. After that the forms part: here
    // MVALUE comes at byte 24, while a sorted file has F_FILOFF there and F_MVALUE only at byte
    // 32. The two readers are therefore not interchangeable.
    io.fields(c.CHNAME, c.CHUNIT, c.DATYPE, c.DASIZE, c.SCANFC, c.FLTMSK, c.STOFAC, c.TIMMUX, c.DSCFAC, c.OFFSET,
              c.SCALE, c.DRSVD1);
    if (len <= OLD_CHANHD_BYTES)
        return;
    io.fields(c.MVALUE, c.CHFLAG, c.HWHP, c.HWAMPL, c.HWLP, c.NRES1, c.NRES2, c.NRES3, c.NRES4);
}

template <class Io, class Rec>
void chs_fields(Io &&io, Rec *sets, int n)
{
    for (int i = 0; i < n; ++i)
        io.fields(sets[i].CHMAX_IDX, sets[i].CHNUM_IDX);
}

template <class Io, class Rec>
void gbm_fields(Io &&io, Rec &g)
{
    io.fields(g.c_startms, g.c_stopms, g.x_startms, g.x_stopms);
}

template <class Io, class Rec>
void mon_fields(Io &&io, Rec *entries, int n)
{
    for (int i = 0; i < n; ++i) {
        Rec &m = entries[i];
        io.fields(m.M_FLAGS, m.M_PAD1, m.M_CHNAME, m.M_RES1, m.M_PAD2, m.M_CHAN1, m.M_CHAN2, m.M_RES2);
    }
}

template <class Io, class Rec>
void map_fields(Io &&io, Rec &m)
{
    io.fields(m.IPL_NAME, m.MSK_NAME, m.ELC_TYP, m.IPL_TYP, m.NEI_NUM, m.RESVD);
}

// The stored part of a note; the box geometry (XP .. YS) is the viewer's and not on file.
template <class Io, class Rec>
void notes_fields(Io &&io, Rec *notes, int n)
{
    for (int i = 0; i < n; ++i) {
        Rec &e = notes[i];
        // 4 bytes of time, 7 single bytes and 35 of text make the 46 bytes of NOTES_BYTES. On
        // reading, XP to YS keep what they held.
        io.fields(e.MS, e.FLAGS, e.BGCOL, e.FGCOL, e.TXCOL, e.FONT, e.RELYP, e.CHAN, e.TEXT);
    }
}

constexpr int CHINDEX_BYTES = 18;

} // namespace

// ---- Converters ----

void _cpy_fhd(const uint8_t *src, FILEHD &dst, int len)
{
    fhd_fields(FieldReader{src}, dst, len);
}

void _cpy_fhd(const FILEHD &src, uint8_t *dst, int len)
{
    fhd_fields(FieldWriter{dst}, src, len);
}

void _cpy_chd(const uint8_t *src, EF_CHANHD &dst, int len)
{
    // A header shorter than the extended form reads as if the rest were zeros.
    uint8_t buf[EF_CHANHD_BYTES] = {};
    // At least 40 bytes are taken from src whatever len says, and never more than 272. With len
    // 100, bytes 40 to 99 come from src and bytes 100 to 271 stay zero.
    std::memcpy(buf, src, size_t(std::clamp(len, F_CHANHD_BYTES, EF_CHANHD_BYTES)));
    FieldReader r{buf};
    // With len at 40 or less only dst.head is assigned; ext, resvd and comm keep their former
    // contents, so a caller that reuses a record must clear it first.
    chd_fields(r, dst, len);
}

void _cpy_chd(const EF_CHANHD &src, uint8_t *dst, int len)
{
    // The fields are encoded into a full-size scratch buffer, because a len between 40 and 272 may
    // end in the middle of a field. dst then receives just the clamped number of bytes.
    uint8_t buf[EF_CHANHD_BYTES] = {};
    FieldWriter w{buf};
    chd_fields(w, src, len);
    std::memcpy(dst, buf, size_t(std::clamp(len, F_CHANHD_BYTES, EF_CHANHD_BYTES)));
}

void _cpy_cchd(const uint8_t *src, CHANHD &dst, int len)
{
    cchd_fields(FieldReader{src}, dst, len);
}

void _cpy_cchd(const CHANHD &src, uint8_t *dst, int len)
{
    cchd_fields(FieldWriter{dst}, src, len);
}

void _cpy_echd0(const uint8_t *src, E_CHANHD &dst)
{
    echd_fields(FieldReader{src}, dst);
}

void _cpy_echd0(const E_CHANHD &src, uint8_t *dst)
{
    echd_fields(FieldWriter{dst}, src);
}

void _cpy_chs(const uint8_t *src, CHINDEX *dst, int n)
{
    chs_fields(FieldReader{src}, dst, n);
}

void _cpy_chs(const CHINDEX *src, uint8_t *dst, int n)
{
    chs_fields(FieldWriter{dst}, src, n);
}

void _cpy_mrk(const uint8_t *src, uint32_t *dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = get_be32(src + 4 * i);
}

void _cpy_mrk(const uint32_t *src, uint8_t *dst, int n)
{
    for (int i = 0; i < n; ++i)
        put_be32(dst + 4 * i, src[i]);
}

void _cpy_gbm(const uint8_t *src, GLBMRK &dst)
{
    gbm_fields(FieldReader{src}, dst);
}

void _cpy_gbm(const GLBMRK &src, uint8_t *dst)
{
    gbm_fields(FieldWriter{dst}, src);
}

void _cpy_vdp(const uint8_t *src, uint32_t *dst)
{
    _cpy_mrk(src, dst, VIDPAR_WORDS);
}

void _cpy_vdp(const uint32_t *src, uint8_t *dst)
{
    _cpy_mrk(src, dst, VIDPAR_WORDS);
}

void _cpy_mon(const uint8_t *src, MONT *dst, int n)
{
    mon_fields(FieldReader{src}, dst, n);
}

void _cpy_mon(const MONT *src, uint8_t *dst, int n)
{
    mon_fields(FieldWriter{dst}, src, n);
}

void _cpy_map(const uint8_t *src, MAPPARM &dst)
{
    map_fields(FieldReader{src}, dst);
}

void _cpy_map(const MAPPARM &src, uint8_t *dst)
{
    map_fields(FieldWriter{dst}, src);
}

void _cpy_hdx(const uint8_t *src, HDREXT &dst)
{
    dst.corrfac = get_be32(src);
    // The factor and 31 reserved words fill the 128 bytes of the block.
    _cpy_mrk(src + 4, dst.resvd, 31);
}

void _cpy_hdx(const HDREXT &src, uint8_t *dst)
{
    put_be32(dst, src.corrfac);
    _cpy_mrk(src.resvd, dst + 4, 31);
}

void _cpy_mp0(const uint8_t *src, MAPHD0 &dst)
{
    FieldReader r{src};
    r.fields(dst.SYNC, dst.LEN, dst.NUMCHN, dst.XSIZ, dst.YSIZ, dst.XMAP, dst.YMAP, dst.COLTAB, dst.RSVD);
}

void _cpy_mp1(const uint8_t *src, MAPHD *dst, int n)
{
    // One reader serves the whole loop, so its position runs on from one 26-byte pixel record to
    // the next.
    FieldReader r{src};
    for (int i = 0; i < n; ++i) {
        MAPHD &m = dst[i];
        r.fields(m.NB1, m.NB1M, m.NB1D, m.NB2, m.NB2M, m.NB2D, m.NB3, m.NB3M, m.NB3D, m.NB4, m.NB4M, m.NB4D, m.MFLG,
                 m.MRES);
    }
}

// Only the first 300 entries of dst are touched; the other 2700 of a full table stay as they are.
void _cpy_not(const uint8_t *src, ENOTES *dst)
{
    notes_fields(FieldReader{src}, dst, NUM_OLD_NOTES);
}

void _cpy_not(const ENOTES *src, uint8_t *dst)
{
    notes_fields(FieldWriter{dst}, src, NUM_OLD_NOTES);
}

void _cpy_not1(const uint8_t *src, ENOTES *dst)
{
    notes_fields(FieldReader{src}, dst, NUM_NOTES);
}

void _cpy_not1(const ENOTES *src, uint8_t *dst)
{
    notes_fields(FieldWriter{dst}, src, NUM_NOTES);
}

// ---- Display settings ----

namespace {

// F_BFLAGS bit on file, CP_BFLAGS bit in memory.
constexpr struct {
    // File bits 10 to 12 sit one place higher in memory and file bit 13 becomes memory bit 15; the
    // other listed bits keep their number. File bits 1, 2, 3, 5, 8, 9 and 15 have no partner.
    int file, memory;
} DISPLAY_FLAG_BITS[] = {{0, 0}, {4, 4}, {6, 6}, {7, 7}, {10, 11}, {11, 12}, {12, 13}, {13, 15}, {14, 14}};

uint16_t file_flags(const E_CHANHD &e)
{
    // Byte 0 is the low half on any host, so the two bytes are joined by shifting and not by a
    // 16-bit read.
    return uint16_t(e.F_BFLAGS[0] | (e.F_BFLAGS[1] << 8));
}

} // namespace

void copychp1(const CHANPAR &cp, E_CHANHD &e)
{
    e.F_FYRANGE = cp.CP_FYRANGE;
    e.F_FHTICKS = cp.CP_FHTICKS;
    e.F_FVTICKS = cp.CP_FVTICKS;
    e.F_FTMPOFF = cp.CP_FTMPOFF;
    e.F_TMPOFF = cp.CP_TMPOFF;
    e.F_XMAP = cp.CP_XMAP;
    e.F_YMAP = cp.CP_YMAP;
    e.F_LRES1 = cp.CP_CHNMODE;
    // Starts from the flags already in e, so the file bits without a partner in memory survive a
    // save.
    uint16_t f = file_flags(e);
    // Each step clears the target bit and then sets it from the source bit. If CP_BFLAGS is
    // 0x8000, bit 15 goes to file bit 13, and with no other bits set F_BFLAGS becomes 00 20.
    for (const auto &b : DISPLAY_FLAG_BITS)
        f = uint16_t((f & ~(1u << b.file)) | (((cp.CP_BFLAGS >> b.memory) & 1u) << b.file));
    e.F_BFLAGS[0] = uint8_t(f & 0xFF);
    e.F_BFLAGS[1] = uint8_t(f >> 8);
}

void setupchp1(CHANPAR &cp, const E_CHANHD &e)
{
    cp.CP_FYRANGE = e.F_FYRANGE;
    cp.CP_FHTICKS = e.F_FHTICKS;
    cp.CP_FVTICKS = e.F_FVTICKS;
    cp.CP_FTMPOFF = e.F_FTMPOFF;
    cp.CP_TMPOFF = e.F_TMPOFF;
    cp.CP_XMAP = e.F_XMAP;
    cp.CP_YMAP = e.F_YMAP;
    cp.CP_CHNMODE = int16_t(e.F_LRES1);
    const uint16_t f = file_flags(e);
    uint16_t m = cp.CP_BFLAGS;
    // The reverse mapping: F_BFLAGS of 10 04 gives f = 0x0410, bits 4 and 10, which become memory
    // bits 4 and 11, or 0x0810. Memory bits not in the table keep their value.
    for (const auto &b : DISPLAY_FLAG_BITS)
        m = uint16_t((m & ~(1u << b.memory)) | (((f >> b.file) & 1u) << b.memory));
    cp.CP_BFLAGS = m;
}

void copychp()
{
    // The clamp keeps a negative or oversized channel count from running outside the two tables; a
    // count of zero or less does nothing.
    for (int c = 0; c < std::clamp<int>(cchanum, 0, NUM_CHANNELS); ++c)
        copychp1(chpar[c], chpars[c]);
}

void setupchp()
{
    for (int c = 0; c < std::clamp<int>(cchanum, 0, NUM_CHANNELS); ++c)
        setupchp1(chpar[c], chpars[c]);
}

// ---- The extension table ----

namespace {

// The array of these is indexed by the ExtensionBlock numbers, so its order must match that enum.
// A new block needs its place in both, and a case in encode_table and decode_table.
struct ExtensionTag {
    // Exactly six characters, padded with a blank where needed: "NOTES " and "NOTES1" differ only
    // in the last one.
    const char *tag;
    // Payload bytes without the 10-byte head. scanext accepts a block only with exactly this
    // length.
    uint32_t length;
};

// Tags and payload lengths, in table order.
constexpr ExtensionTag EXTENSION_TAGS[NUM_EXTENS] = {
    {"CHASET", 40},   {"MARKER", 400},     {"COMENT", 256},   {"CHPARS", 3200}, {"CHCOMM", 6400}, {"GLBMRK", 16},
    {"PATDAT", 8192}, {"VIDPAR", 16},      {"MRK500", 2000},  {"CHSETN", 72},   {"MONTGE", 1120}, {"MAPPAR", 256},
    {"NOTES ", 13800}, {"CHSET8", 144},    {"NOTES1", 138000}, {"HDREXT", 128}, {"MRK5XX", 20000},
};

// Several blocks carry only the first part of a table (the first 100 markers, the first 2 1/9 channel
// sets): the table is converted whole and the block's share of it replaced or taken.
void encode_table(int e, uint8_t *buf)
{
    switch (e) {
    case EXT_CHASET:
    case EXT_CHSETN:
    // The three blocks share one table and differ in how much they carry: 40 bytes are two 18-byte
    // sets and 4 bytes of the third, 72 are four sets and 144 are eight.
    case EXT_CHSET8: _cpy_chs(chnindex, buf, NUM_CHANNEL_SETS); break;
    case EXT_MARKER:
    case EXT_MRK500:
    // MARKER holds the first 100 markers, MRK500 the first 500 and MRK5XX all 5000.
    case EXT_MRK5XX: _cpy_mrk(mrklist, buf, NUM_MARKERS); break;
    case EXT_COMENT: std::memcpy(buf, coment, sizeof coment); break;
    case EXT_CHPARS:
        for (int c = 0; c < NUM_CHANNELS; ++c)
            _cpy_echd0(chpars[c], buf + c * E_CHANHD_BYTES);
        break;
    case EXT_CHCOMM: std::memcpy(buf, chcomm, sizeof chcomm); break;
    case EXT_GLBMRK: _cpy_gbm(gbm, buf); break;
    case EXT_PATDAT: std::memcpy(buf, patdat, sizeof patdat); break;
    case EXT_VIDPAR: _cpy_vdp(vidpar, buf); break;
    case EXT_MONTGE: _cpy_mon(montage, buf, NUM_MONTAGE); break;
    case EXT_MAPPAR: _cpy_map(mappar, buf); break;
    case EXT_NOTES:
    // Encodes the full 3000 notes for the short block too, which is why table_bytes gives both the
    // same size. wcnvext then takes the first 13800 bytes, 300 notes.
    case EXT_NOTES1: _cpy_not1(enotes, buf); break;
    case EXT_HDREXT: _cpy_hdx(hdrext, buf); break;
    default: break;
    }
}

void decode_table(int e, const uint8_t *buf)
{
    switch (e) {
    case EXT_CHASET:
    case EXT_CHSETN:
    case EXT_CHSET8: _cpy_chs(buf, chnindex, NUM_CHANNEL_SETS); break;
    case EXT_MARKER:
    case EXT_MRK500:
    case EXT_MRK5XX: _cpy_mrk(buf, mrklist, NUM_MARKERS); break;
    case EXT_COMENT: std::memcpy(coment, buf, sizeof coment); break;
    case EXT_CHPARS:
        for (int c = 0; c < NUM_CHANNELS; ++c)
            _cpy_echd0(buf + c * E_CHANHD_BYTES, chpars[c]);
        break;
    case EXT_CHCOMM: std::memcpy(chcomm, buf, sizeof chcomm); break;
    case EXT_GLBMRK: _cpy_gbm(buf, gbm); break;
    case EXT_PATDAT: std::memcpy(patdat, buf, sizeof patdat); break;
    case EXT_VIDPAR: _cpy_vdp(buf, vidpar); break;
    case EXT_MONTGE: _cpy_mon(buf, montage, NUM_MONTAGE); break;
    case EXT_MAPPAR: _cpy_map(buf, mappar); break;
    // Reading the short block needs only the first 300 notes converted, as the rest of the buffer
    // came from enotes itself.
    case EXT_NOTES: _cpy_not(buf, enotes); break;
    case EXT_NOTES1: _cpy_not1(buf, enotes); break;
    case EXT_HDREXT: _cpy_hdx(buf, hdrext); break;
    default: break;
    }
}

// Bytes of the whole table behind entry e on file.
size_t table_bytes(int e)
{
    // Gives the size that encode_table fills, which can exceed the block's length: for MARKER it
    // is 20000 bytes against 400. A block that carries part of a table must be listed here, or the
    // encoder would run past the buffer.
    switch (e) {
    case EXT_CHASET:
    case EXT_CHSETN:
    case EXT_CHSET8: return size_t(NUM_CHANNEL_SETS) * CHINDEX_BYTES;
    case EXT_MARKER:
    case EXT_MRK500:
    case EXT_MRK5XX: return size_t(NUM_MARKERS) * 4;
    case EXT_NOTES:
    case EXT_NOTES1: return size_t(NUM_NOTES) * NOTES_BYTES;
    default: return EXTENSION_TAGS[e].length;
    }
}

} // namespace

void iniext()
{
    for (int e = 0; e < NUM_EXTENS; ++e) {
        // The extra byte is the terminating zero, so the tag can be used as a string.
        std::memcpy(extens[e].tag, EXTENSION_TAGS[e].tag, EXT_TAG_BYTES + 1);
        extens[e].length = EXTENSION_TAGS[e].length;
        extens[e].loaded = false;
    }
    for (std::vector<uint8_t> &b : blocks_on_disk)
        b.clear();
}

int find_extension(const char *tag)
{
    for (int e = 0; e < NUM_EXTENS; ++e)
        if (std::memcmp(EXTENSION_TAGS[e].tag, tag, EXT_TAG_BYTES) == 0)
            return e;
    return -1;
}

void cnvextens(int e, const uint8_t *payload)
{
    if (e < 0 || e >= NUM_EXTENS)
        return;
    // The present table is encoded first, the payload laid over its beginning and the result
    // decoded. A MARKER block thus replaces markers 0 to 99 and leaves 100 to 4999 unchanged, and
    // a set cut in the middle by CHASET keeps its remaining bytes.
    std::vector<uint8_t> buf(table_bytes(e));
    encode_table(e, buf.data());
    std::memcpy(buf.data(), payload, EXTENSION_TAGS[e].length);
    decode_table(e, buf.data());
}

void wcnvext(uint8_t *buf, int e)
{
    if (e < 0 || e >= NUM_EXTENS)
        return;
    std::vector<uint8_t> whole(table_bytes(e));
    encode_table(e, whole.data());
    // buf must have room for the block's length, not for the whole table.
    std::memcpy(buf, whole.data(), EXTENSION_TAGS[e].length);
}

// ---- File operations ----

bool read_file_at(QFile &f, int64_t pos, void *buf, int64_t n)
{
    return f.seek(pos) && f.read(static_cast<char *>(buf), n) == n;
}

int _rdhead(QFile &f, FILEHD &h)
{
    uint8_t buf[ZDD_HEADER_BYTES] = {};
    if (!f.seek(0))
        return -1;
    // A short read is no error yet: an old file may hold fewer than 36 bytes. A failed read gives
    // -1 and falls under the same test.
    const int64_t n = f.read(reinterpret_cast<char *>(buf), ZDD_HEADER_BYTES);
    if (n < ZDD_OLD_HEADER_BYTES)
        return -1;
    // An old header fills only the fields up to scnrte, so the others are zeroed here and not left
    // over from another file.
    h = FILEHD{};
    // Bytes 4 and 5 are chnoff, looked at before conversion because the channel headers begin
    // where the file header ends.
    const int len = get_be16(buf + 4) <= ZDD_OLD_HEADER_BYTES ? ZDD_OLD_HEADER_BYTES : ZDD_HEADER_BYTES;
    if (n < len)
        return -1;
    _cpy_fhd(buf, h, len);
    return f.seek(h.chnoff) ? 0 : -1;
}

// A recording is a regular file: a named pipe or a device in its place is refused before it is opened
// (opening a pipe would wait for a writer, a device would never end).
bool open_with_header(QFile &f, QIODevice::OpenMode mode, FILEHD &h)
{
    // The checks run from left to right and stop at the first failure. If only the header cannot
    // be read, f is left open.
    return script_file_readable(f.fileName(), MAX_STREAMED_FILE_BYTES) && f.open(mode) && _rdhead(f, h) == 0;
}

int _wrhead(QFile &f, const FILEHD &h)
{
    uint8_t buf[ZDD_HEADER_BYTES] = {};
    // The length follows chnoff as in _rdhead. In an old file the channel headers start at byte
    // 22, and writing 36 bytes would overwrite the first 14 of them.
    const int len = h.chnoff <= ZDD_OLD_HEADER_BYTES ? ZDD_OLD_HEADER_BYTES : ZDD_HEADER_BYTES;
    _cpy_fhd(h, buf, len);
    return f.seek(0) && f.write(reinterpret_cast<const char *>(buf), len) == len ? 0 : -1;
}

int _ss_fsize(QFile &f, int64_t length)
{
    return length >= 0 && f.resize(length) ? 0 : -1;
}

int64_t getrawlen(const FILEHD &h, uint16_t &family)
{
    if (h.chnoff <= ZDD_OLD_HEADER_BYTES) {
        if (family == 87)
            return int64_t(h.filelen) - h.hdlen;
        // Old recorders count the length in 16 KB pages above the low word.
        const int64_t low = int16_t(h.filelen & 0xFFFF);
        // The two bytes of the high word count in swapped order. For filelen 0x02000010 the low
        // word is 16 and the pages are 0 * 256 + 2, so the length is 16 + 32768 less hdlen.
        const int64_t pages = int64_t((h.filelen >> 16) & 0xFF) * 256 + ((h.filelen >> 24) & 0xFF);
        if (family == RECORDER_FAMILY)
            family = 32;
        return low - h.hdlen + 16384 * pages;
    }
    family = RECORDER_FAMILY;
    return int64_t(h.filelen) - h.hdlen;
}

// Picks one of four ways to find the end of the samples, and the order of the tests matters.
// family is a copy, so the change getrawlen makes to it does not reach the caller.
int64_t extension_start(QFile &f, const FILEHD &h, uint16_t family)
{
    const int64_t size = f.size();
    int64_t start;
    if (h.header & HDR_RAW_IMAGE) {
        start = h.hdlen + getrawlen(h, family);
    } else if (h.header == HDR_NO_SAMPLES && h.blksiz == 0) {
        start = h.hdlen;
    } else if (fastfile) {
        start = h.hdlen;
    } else {
        // Without channels there is no last header to look up, and blksiz - 1 would point before
        // the first one.
        if (h.blksiz == 0)
            return -1;
        // Headers may be 40 or 272 bytes apart. A chdlen below 40 counts as 40, and old files have
        // no chdlen at all.
        const int64_t stride = h.chnoff <= ZDD_OLD_HEADER_BYTES ? F_CHANHD_BYTES : std::max<int>(h.chdlen, F_CHANHD_BYTES);
        uint8_t buf[F_CHANHD_BYTES];
        if (!read_file_at(f, h.chnoff + stride * (h.blksiz - 1), buf, F_CHANHD_BYTES))
            return -1;
        EF_CHANHD last{};
        // The first 40 bytes already hold the offset and length of the samples, so the extended
        // part is not needed.
        _cpy_chd(buf, last, F_CHANHD_BYTES);
        if (last.head.F_FILOFF < 0 || last.head.F_CHALEN < 0)
            return -1;
        // The channel stored last is taken to end the sample data. The sum is made in 64 bits, so
        // large offsets do not wrap.
        start = int64_t(h.hdlen) + last.head.F_FILOFF + last.head.F_CHALEN;
    }
    // A start equal to the file size is valid and means that there are no blocks; scanext then
    // returns 0 at once.
    return start >= 0 && start <= size ? start : -1;
}

int scanext(QFile &f, int cut, uint16_t family)
{
    // Set before anything is read, so that a HDREXT block found below overrides it. The other
    // tables are not cleared here: one without a block in this file keeps its former contents.
    hdrext.corrfac = HDREXT_NO_CORRECTION;
    FILEHD h{};
    if (_rdhead(f, h) < 0)
        return -1;
    const int64_t start = extension_start(f, h, family);
    // Flags and kept payloads are dropped even when start is -1, so they do not go on describing
    // the previous file.
    for (EXTENS &e : extens)
        e.loaded = false;
    for (std::vector<uint8_t> &b : blocks_on_disk)
        b.clear();
    if (start < 0)
        return -1;
    const int64_t size = f.size();
    std::vector<uint8_t> payload;
    int64_t pos = start;
    uint32_t total = 0;
    while (pos < size) {
        uint8_t head[EXT_HEAD_BYTES];
        int e = -1;
        // A tag cut short, an unknown tag, "ENDFIL", a wrong length or a payload running past the end
        // of the file all end the chain here.
        bool cut_short = !read_file_at(f, pos, head, EXT_HEAD_BYTES);
        bool damaged = cut_short;
        if (!damaged) {
            e = find_extension(reinterpret_cast<const char *>(head));
            // The test for e < 0 must come first, since extens[-1] would be read otherwise; the
            // next line relies on the same order through !damaged.
            damaged = e < 0 || get_be32(head + EXT_TAG_BYTES) != extens[e].length;
            cut_short = !damaged && pos + EXT_HEAD_BYTES + extens[e].length > size;
            damaged |= cut_short;
        }
        if (damaged) {
            // pos is still the start of the bad block, so the cut keeps the complete blocks before
            // it.
            if (cut > 0)
                _ss_fsize(f, pos);
            return cut_short ? -2 : -1;
        }
        // When a tag occurs twice the first block counts and later ones are stepped over. Blocks
        // with different tags that share a table are each applied, so the later one in the file
        // wins where they overlap.
        if (!extens[e].loaded) {
            payload.resize(extens[e].length);
            if (!read_file_at(f, pos + EXT_HEAD_BYTES, payload.data(), extens[e].length))
                return -1;
            cnvextens(e, payload.data());
            if (guarded_block(e))
                blocks_on_disk[e] = payload;
            extens[e].loaded = true;
            // Counts payload bytes only, without the heads: a file with just MARKER and GLBMRK
            // gives 416.
            total += extens[e].length;
        }
        pos += EXT_HEAD_BYTES + extens[e].length;
    }
    extlen = total;
    return 0;
}
