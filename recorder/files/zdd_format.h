// The ZDD recording file: its records in host order, the process-wide tables of the loaded recording, the
// converters between the records and the file's big-endian bytes, and the reader of the tagged extension
// blocks at the end of a file. A file is, in order: the file header, the channel headers, two filler
// bytes, the sample data and the extension blocks.
#pragma once

#include "recorder/topt_zd.h"

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <vector>

class QFile;

constexpr uint16_t ZDD_SYNC = 0x4AFC;
constexpr int ZDD_HEADER_BYTES = 36;     // FILEHD on file
constexpr int ZDD_OLD_HEADER_BYTES = 22; // the header of old files, ending after scnrte
constexpr int F_CHANHD_BYTES = 40;
constexpr int E_CHANHD_BYTES = 40;
constexpr int EF_CHANHD_BYTES = 272; // F_CHANHD, E_CHANHD, 16 reserved words, the channel comment
constexpr int CHANHD_BYTES = 40;
constexpr int OLD_CHANHD_BYTES = 24; // raw channel header of an old image, ending after DRSVD1
constexpr int ZDD_FILLER_BYTES = 2;  // "xx" behind the channel headers
constexpr int EXT_TAG_BYTES = 6;
constexpr int EXT_HEAD_BYTES = 10; // tag and big-endian length

// Header flag bits.
constexpr uint8_t HDR_RAW_IMAGE = 0x01;   // multiplexed card image, not yet reorganised
constexpr uint8_t HDR_CREATED = 0x02;     // a file created by the workbench
constexpr uint8_t HDR_CNT_IMPORT = 0x06;  // a recording imported from a CNT file (with its viewer version)
constexpr uint8_t HDR_ONLINE_RAW = 0x07;  // the online raw file
constexpr uint16_t CNT_IMPORT_VIEWER_VERSION = 1;
constexpr uint8_t HDR_NO_SAMPLES = 0x40;  // a file without sample data
constexpr uint8_t HDR_NOT_LOADABLE = 8;   // this exact value is never loaded

constexpr int MAX_LOAD_CHANNELS = 64; // physchan: the largest channel count that loads
constexpr int NUM_MARKERS = 5000;
constexpr uint32_t FREE_MARKER = 0xFFFFFFFF;
constexpr int NUM_NOTES = 3000;
constexpr int NUM_OLD_NOTES = 300; // the notes of the "NOTES " block
constexpr int NOTE_TEXT_SIZE = 35;
constexpr uint32_t FREE_NOTE = 0xFFFFFFFF;
constexpr int CHCOMM_AREA_BYTES = 6400;
constexpr int COMENT_BYTES = 256;
constexpr int PATDAT_BYTES = 8192;
constexpr int VIDPAR_WORDS = 4;
constexpr int NUM_MONTAGE = 80;
constexpr int VIEW_WINDOW_SAMPLES = 16384; // each channel's window in the viewer's sample buffer

// File header, 36 bytes on file (22 in old files).
struct FILEHD {
    uint16_t sync;      // ZDD_SYNC
    uint16_t hdlen;     // where the sample data begins
    uint16_t chnoff;    // first channel header (36; 22 in old files)
    uint8_t header;     // header flags (HDR_*)
    uint8_t blksiz;     // number of channels
    uint32_t filelen;   // file length in bytes
    uint32_t rstime;    // start time, BCD 0xHHMMSS00
    uint32_t rsdate;    // start date, BCD 0xDDMMYY00
    uint16_t scnrte;    // scan-rate code
    uint16_t chdlen;    // channel header length: 40 or 272
    uint16_t swvers;    // software version
    uint16_t hwvers;    // hardware version, one decimal digit in the low four bits of each byte
    uint16_t patid;     // patient number
    uint16_t recsnum;   // recording number
    uint16_t vgrafvers; // viewer version
    uint16_t hdrsvd2;   // scan-rate flags
};

// Channel header of a sorted file, 40 bytes.
struct F_CHANHD {
    char F_CHNAME[6];
    char F_CHUNIT[4];
    uint8_t F_DATYPE; // preprocessing kind
    uint8_t F_DASIZE; // bits 0-1 non-zero: 16-bit words, else bytes
    uint8_t F_SCANFC; // scan divider
    uint8_t F_FLTMSK;
    uint8_t F_STOFAC; // storage divider
    uint8_t F_TIMMUX;
    int16_t F_DSCFAC; // scaling multiplier
    int16_t F_OFFSET;
    int16_t F_SCALE; // scaling divider
    int16_t F_DRSVD1;
    int32_t F_FILOFF; // the channel's samples, counted from hdlen
    int32_t F_CHALEN; // their length in bytes
    int16_t F_MVALUE;
    uint8_t F_CHFLAG;
    uint8_t F_HWHP;
    uint16_t F_HWAMPL;
    uint16_t F_HWLP;
};

// Display extension of a channel, 40 bytes (also the record of the CHPARS block). F_BFLAGS holds flag
// bits 0-7 in byte 0 and bits 8-15 in byte 1 on file as in memory.
struct E_CHANHD {
    float F_FYRANGE;
    float F_FHTICKS;
    float F_FVTICKS;
    float F_FTMPOFF;
    int16_t F_TMPOFF;
    uint8_t F_BFLAGS[2];
    int16_t F_SRES2;
    int16_t F_BFLAGSX;
    int16_t F_XMAP;
    int16_t F_YMAP;
    int32_t F_LRES1;
    int32_t F_LRES2;
    uint8_t F_MODULE;
    uint8_t F_PHYSNUM;
    int16_t F_HWHP1;
};

// The comment of one channel.
struct CHCOMM {
    char COMTXT[80];
    uint8_t RSVD[48];
};

// Extended channel header (chdlen 272).
struct EF_CHANHD {
    F_CHANHD head;
    E_CHANHD ext;
    uint32_t resvd[16];
    CHCOMM comm;
};

// Channel header of a raw image and of the online raw file, 40 bytes (24 in old images).
struct CHANHD {
    char CHNAME[6];
    char CHUNIT[4];
    uint8_t DATYPE, DASIZE, SCANFC, FLTMSK, STOFAC, TIMMUX;
    int16_t DSCFAC, OFFSET, SCALE, DRSVD1;
    int16_t MVALUE;
    uint8_t CHFLAG;
    uint8_t HWHP;
    uint16_t HWAMPL;
    uint16_t HWLP;
    int16_t NRES1, NRES2, NRES3, NRES4;
};

// A note as stored in the NOTES blocks, 46 bytes.
struct NOTES {
    uint32_t MS; // time in ms; FREE_NOTE when free
    uint8_t FLAGS, BGCOL, FGCOL, TXCOL, FONT, RELYP, CHAN;
    char TEXT[NOTE_TEXT_SIZE];
};
constexpr int NOTES_BYTES = 46;

// A note in memory: the stored note and the box geometry the viewer sets.
struct ENOTES {
    uint32_t MS;    // time in ms; FREE_NOTE when free
    uint8_t FLAGS;  // bit 7 in use; bits 0-2 the kind (4 range start, 5 range end)
    uint8_t BGCOL;
    uint8_t FGCOL;
    uint8_t TXCOL;  // bits 6-7 group a start note with its end note
    uint8_t FONT;
    uint8_t RELYP;  // vertical position, 0-255 of the panel height
    uint8_t CHAN;   // 1-based channel
    uint16_t XP, YP, XS, YS;
    char TEXT[NOTE_TEXT_SIZE];
};

struct GLBMRK {
    uint32_t c_startms; // the range that cutting keeps
    uint32_t c_stopms;
    uint32_t x_startms;
    uint32_t x_stopms;
};

// One montage entry, 14 bytes.
struct MONT {
    uint8_t M_FLAGS;
    uint8_t M_PAD1;
    char M_CHNAME[6];
    uint8_t M_RES1;
    uint8_t M_PAD2;
    uint8_t M_CHAN1;
    uint8_t M_CHAN2;
    int16_t M_RES2;
};
constexpr int MONT_BYTES = 14;

// Map parameters, 256 bytes.
struct MAPPARM {
    char IPL_NAME[3][32];
    char MSK_NAME[3][32];
    int16_t ELC_TYP;
    int16_t IPL_TYP;
    int16_t NEI_NUM;
    int16_t RESVD[29];
};
constexpr int MAPPARM_BYTES = 256;

struct HDREXT {
    uint32_t corrfac; // 1000000 when a file has no HDREXT block
    uint32_t resvd[31];
};
constexpr int HDREXT_BYTES = 128;
constexpr uint32_t HDREXT_NO_CORRECTION = 1000000;

// Header of a topographic interpolation table file, 4458 bytes.
struct MAPHD0 {
    uint16_t SYNC; // 0x4954
    uint16_t LEN;
    uint16_t NUMCHN;
    uint16_t XSIZ, YSIZ; // map grid size
    int16_t XMAP[NUM_CHANNELS], YMAP[NUM_CHANNELS];
    uint8_t COLTAB[4096];
    int16_t RSVD[16];
};
constexpr int MAPHD0_BYTES = 4458;
constexpr uint16_t MAPHD0_SYNC = 0x4954;
// One grid pixel of the table: four neighbours with their weights, and the mask flags, 26 bytes.
struct MAPHD {
    uint16_t NB1;
    int16_t NB1M, NB1D;
    uint16_t NB2;
    int16_t NB2M, NB2D;
    uint16_t NB3;
    int16_t NB3M, NB3D;
    uint16_t NB4;
    int16_t NB4M, NB4D;
    int8_t MFLG;
    uint8_t MRES;
};
constexpr int MAPHD_BYTES = 26;

// The known extension blocks, in table order.
enum ExtensionBlock {
    EXT_CHASET, EXT_MARKER, EXT_COMENT, EXT_CHPARS, EXT_CHCOMM, EXT_GLBMRK, EXT_PATDAT, EXT_VIDPAR, EXT_MRK500,
    EXT_CHSETN, EXT_MONTGE, EXT_MAPPAR, EXT_NOTES, EXT_CHSET8, EXT_NOTES1, EXT_HDREXT, EXT_MRK5XX,
    NUM_EXTENS
};

// One entry of the extension table: its tag, its payload length and whether it was read or written.
struct EXTENS {
    char tag[EXT_TAG_BYTES + 1];
    uint32_t length;
    bool loaded;
};
extern EXTENS extens[NUM_EXTENS];
constexpr uint32_t LONGEST_EXTENSION = 138000; // NOTES1

// ---- The loaded recording (process-wide; loadflag is the engine's) ----
extern QString zddpath;              // path of the loaded recording
extern FILEHD headcopy;              // its header as read
// The file the loaded recording was read from, as the file system names it (device and inode): a write
// into the recording goes only into this file.
struct LoadedFileId {
    bool known = false;
    uint64_t device = 0, inode = 0;
};
extern LoadedFileId loaded_file_id;
// The blocks that a second program showing the same recording writes too: the notes (NOTES1), the
// markers (MRK500, MRK5XX) and the global range (GLBMRK).
bool guarded_block(int e);
// For each guarded block, its payload in the last file whose blocks were read, as the file held it then
// (the loaded recording's, as loaded or as last written into it); empty when it had none. A write into the
// loaded recording goes only over these: what another program saved meanwhile is never dropped.
extern std::vector<uint8_t> blocks_on_disk[];
extern FILEHD fheader;               // its header as used
extern int16_t cchanum;              // its channel count
extern int16_t swvers;               // software version of the last loaded recording; 0 before any
extern uint16_t zddfamily;           // family code of the loaded recording (its clock table)
extern CHANPAR chpar[NUM_CHANNELS];  // its channels; unused entries have CHN_SIZE 0x80
extern E_CHANHD chpars[NUM_CHANNELS];
extern CHINDEX chnindex[NUM_CHANNEL_SETS];
extern uint32_t mrklist[NUM_MARKERS];
extern ENOTES enotes[NUM_NOTES];
extern GLBMRK gbm;
extern char coment[COMENT_BYTES];
extern uint8_t chcomm[CHCOMM_AREA_BYTES];
extern uint8_t patdat[PATDAT_BYTES];
extern uint32_t vidpar[VIDPAR_WORDS];
extern MONT montage[NUM_MONTAGE];
extern MAPPARM mappar;
extern HDREXT hdrext;
extern double mainsmp;               // main scan period in ms
extern char abstim[16];              // start time "hh:mm:ss:000"
extern char recdate[16];             // start date "dd.mm.yy"
extern uint32_t absmst;              // start time of day in ms
extern uint32_t relmst;              // the viewer cursor's relative time
extern uint32_t stopms;              // duration in ms
extern uint32_t atomsiz, satomsiz;   // viewer step sizes
extern uint32_t extlen;              // total length of the loaded extension blocks
extern int16_t physchan;             // the largest channel count that loads
extern uint8_t fastfile;             // extension blocks begin right at hdlen
extern int16_t mbuffad[NUM_CHANNELS * VIEW_WINDOW_SAMPLES]; // the viewer's sample windows

// Puts the loaded-recording tables back to their program-start state (tests).
void reset_zdd_state();

// ---- Converters between file bytes and host records ----
// Integers and floats are reversed in byte order; characters, single bytes and F_BFLAGS are copied as
// they are. Each has a reading (bytes to record) and a writing (record to bytes) direction.
// FILEHD: the fields past scnrte only when len is at least 23 (the record's others are left as they are).
void _cpy_fhd(const uint8_t *src, FILEHD &dst, int len);
void _cpy_fhd(const FILEHD &src, uint8_t *dst, int len);
// F_CHANHD, and for len above 40 as much of E_CHANHD, the reserved words and the comment as len covers.
void _cpy_chd(const uint8_t *src, EF_CHANHD &dst, int len);
void _cpy_chd(const EF_CHANHD &src, uint8_t *dst, int len);
// CHANHD; the fields past DRSVD1 only when len is at least 25.
void _cpy_cchd(const uint8_t *src, CHANHD &dst, int len);
void _cpy_cchd(const CHANHD &src, uint8_t *dst, int len);
void _cpy_echd0(const uint8_t *src, E_CHANHD &dst);
void _cpy_echd0(const E_CHANHD &src, uint8_t *dst);
// Tables of records: n records from or to consecutive file records.
void _cpy_chs(const uint8_t *src, CHINDEX *dst, int n);
void _cpy_chs(const CHINDEX *src, uint8_t *dst, int n);
void _cpy_mrk(const uint8_t *src, uint32_t *dst, int n);
void _cpy_mrk(const uint32_t *src, uint8_t *dst, int n);
void _cpy_gbm(const uint8_t *src, GLBMRK &dst);
void _cpy_gbm(const GLBMRK &src, uint8_t *dst);
void _cpy_vdp(const uint8_t *src, uint32_t *dst);
void _cpy_vdp(const uint32_t *src, uint8_t *dst);
void _cpy_mon(const uint8_t *src, MONT *dst, int n);
void _cpy_mon(const MONT *src, uint8_t *dst, int n);
void _cpy_map(const uint8_t *src, MAPPARM &dst);
void _cpy_map(const MAPPARM &src, uint8_t *dst);
void _cpy_hdx(const uint8_t *src, HDREXT &dst);
void _cpy_hdx(const HDREXT &src, uint8_t *dst);
void _cpy_mp0(const uint8_t *src, MAPHD0 &dst);
void _cpy_mp1(const uint8_t *src, MAPHD *dst, int n);
// Notes: the file's NOTES records to and from the in-memory ENOTES table (the geometry stays in memory).
void _cpy_not(const uint8_t *src, ENOTES *dst);  // 300 notes
void _cpy_not(const ENOTES *src, uint8_t *dst);
void _cpy_not1(const uint8_t *src, ENOTES *dst); // 3000 notes
void _cpy_not1(const ENOTES *src, uint8_t *dst);

// Display settings between a channel's parameters and its display extension (the flag bits are mapped
// between the memory and the file order; other bits of each side stay as they are).
void copychp1(const CHANPAR &cp, E_CHANHD &e);
void setupchp1(CHANPAR &cp, const E_CHANHD &e);
// The same for every channel of the loaded recording: chpar to chpars, and back.
void copychp();
void setupchp();

// Sets up the extension table (tags, lengths, no block loaded).
void iniext();
// Converts the payload of table entry e just read (extens[e].length bytes) into its memory.
void cnvextens(int e, const uint8_t *payload);
// Converts the memory of table entry e into buf in file order (extens[e].length bytes).
void wcnvext(uint8_t *buf, int e);
// The table entry of a 6-character tag, or -1.
int find_extension(const char *tag);

// ---- File operations ----
// Reads n bytes at pos; false when the file holds fewer.
bool read_file_at(QFile &f, int64_t pos, void *buf, int64_t n);
// Reads the header at offset 0 (36 bytes, or 22 when chnoff says so), converts it and leaves the file at
// chnoff. 0, or -1 when the file is too short for its header.
int _rdhead(QFile &f, FILEHD &h);
// Opens f in mode and reads its header into h (as _rdhead); false when either fails.
bool open_with_header(QFile &f, QIODevice::OpenMode mode, FILEHD &h);
// Converts the header and writes its first chnoff bytes (22 or 36) at offset 0. 0, or -1.
int _wrhead(QFile &f, const FILEHD &h);
// Sets the file's length; -1 on failure.
int _ss_fsize(QFile &f, int64_t length);
// Raw data length of a raw image. family is the family code of the file: it becomes 32 for an old
// 22-byte header of a family other than 87 that was 56, and 56 for a 36-byte header.
int64_t getrawlen(const FILEHD &h, uint16_t &family);
// Where the extension blocks of the file begin; -1 when the header points outside the file or
// contradicts itself. family is the file's family code (raw images only).
int64_t extension_start(QFile &f, const FILEHD &h, uint16_t family);
// Reads the extension blocks of a file into the tables: 0 at the end of the file; -1 at an unknown tag,
// an "ENDFIL" tag or a wrong length, -2 at a block that the end of the file cuts short (the file itself
// was cut); in both cases, when cut is positive, the file is cut where that block began. -1 also when
// the header does not say where the blocks begin.
int scanext(QFile &f, int cut, uint16_t family = subvers);
