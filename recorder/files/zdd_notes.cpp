// Notes, markers and the extension-block writer of the loaded recording.
#include "recorder/files/zdd_notes.h"

#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/textcodec.h"
#include "engine/whole_file.h"
#include "recorder/bigendian.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace {

NoteMath note_math = nullptr;
QString block_failure; // why the last block write failed

constexpr int NOTE_CMP_CHARS = 7;
constexpr uint8_t NEW_NOTE_BGCOL = 52, NEW_NOTE_FGCOL = 36, NEW_NOTE_TXCOL = 44;
constexpr int FIRST_NOTE_COMMAND = 9994;
constexpr uint32_t MARKER_END_BIT = 1;
constexpr uint32_t MARKER_CLEAR_MASK = ~uint32_t(0x0F);

bool in_use(const ENOTES &n)
{
    return n.FLAGS & NOTE_IN_USE;
}

uint8_t note_kind(const ENOTES &n)
{
    return n.FLAGS & NOTE_KIND_MASK;
}

void set_note_text(ENOTES &n, const QString &text)
{
    const QByteArray b = textcodec::encodeMacRoman(text).left(NOTE_TEXT_SIZE);
    std::memset(n.TEXT, 0, NOTE_TEXT_SIZE);
    std::memcpy(n.TEXT, b.constData(), size_t(b.size()));
}

QString note_text(const ENOTES &n)
{
    return textcodec::decodeMacRoman(QByteArray(n.TEXT, int(strnlen(n.TEXT, NOTE_TEXT_SIZE))));
}

// Position in percent of the panel height as 0..255; 100 % wraps to 0 as it always did.
uint8_t relative_y(double percent)
{
    return uint8_t(trunc32(percent / 100.0 * 256.0));
}

// A new note in the first free entry; none when all are in use.
ENOTES *add_note(uint8_t chan, uint32_t ms, const QString &text, uint8_t flags, uint8_t font, uint8_t relyp)
{
    for (ENOTES &n : enotes) {
        if (in_use(n))
            continue;
        n.MS = ms;
        set_note_text(n, text);
        n.BGCOL = NEW_NOTE_BGCOL;
        n.FGCOL = NEW_NOTE_FGCOL;
        n.TXCOL = NEW_NOTE_TXCOL;
        n.FONT = font;
        n.FLAGS = uint8_t(flags | NOTE_IN_USE);
        n.CHAN = chan;
        n.RELYP = relyp;
        return &n;
    }
    return nullptr;
}

void free_channel_notes(uint8_t chan)
{
    for (ENOTES &n : enotes)
        if (n.CHAN == chan)
            free_note(n);
}

void free_all_notes()
{
    for (ENOTES &n : enotes)
        free_note(n);
}

// The k-th note in use of the channel (from 1, in table order).
ENOTES *nth_channel_note(uint8_t chan, int64_t k)
{
    int64_t i = 0;
    for (ENOTES &n : enotes)
        if (in_use(n) && n.CHAN == chan && ++i == k)
            return &n;
    return nullptr;
}

int count_notes(int chan)
{
    int c = 0;
    for (const ENOTES &n : enotes)
        if (in_use(n) && (chan < 0 || n.CHAN == chan))
            ++c;
    return c;
}

// Script variable numbers outside their tables address variable 1.
int numeric_var(int32_t v)
{
    return v >= 1 && v <= NUM_BUFFERS ? v - 1 : 0;
}

int string_var(int32_t v)
{
    return v >= 1 && v <= NUM_SBUFFERS ? v - 1 : 0;
}

bool marker_less(uint32_t a, uint32_t b)
{
    return (a & ~MARKER_END_BIT) < (b & ~MARKER_END_BIT);
}

} // namespace

// ---- Notes ----

void free_note(ENOTES &n)
{
    n.FLAGS = 0;
    n.MS = FREE_NOTE;
}

int notecmp(const ENOTES &a, const ENOTES &b)
{
    if (in_use(a) != in_use(b))
        return in_use(a) ? -1 : 1;
    if (!in_use(a))
        return 0;
    if (a.MS != b.MS)
        return a.MS < b.MS ? -1 : 1;
    if (a.CHAN != b.CHAN)
        return a.CHAN < b.CHAN ? -1 : 1;
    return std::strncmp(a.TEXT, b.TEXT, NOTE_CMP_CHARS);
}

void set_note_math(NoteMath math)
{
    note_math = math;
}

namespace ZDUtils {

void SortNotes()
{
    std::stable_sort(std::begin(enotes), std::end(enotes),
                     [](const ENOTES &a, const ENOTES &b) { return notecmp(a, b) < 0; });
}

int32_t SetNotes(int32_t chan, uint32_t time, const QString &text, double pos, int32_t kind)
{
    const uint8_t c = uint8_t(chan);
    const int32_t p = trunc32(pos);
    if (p >= FIRST_NOTE_COMMAND && p <= 9999) {
        switch (p) {
        case 9994: DoNotesChannelMath(); return 0;
        case 9995: return _wrfilinfo("NOTES1");
        case 9996: {
            const int64_t lo = int64_t(time) - kind, hi = int64_t(time) + kind;
            for (ENOTES &n : enotes) {
                if (in_use(n) && n.CHAN == c && int64_t(n.MS) > lo && int64_t(n.MS) < hi) {
                    free_note(n);
                    break;
                }
            }
            break;
        }
        case 9997:
            if (ENOTES *n = nth_channel_note(c, time))
                free_note(*n);
            break;
        case 9998: free_channel_notes(c); break;
        default: free_all_notes(); return 0;
        }
        SortNotes();
        return 0;
    }
    if (add_note(c, time, text, uint8_t(kind & 0xFF), uint8_t(kind >> 8), relative_y(pos)))
        SortNotes();
    return 0;
}

int32_t GetNotes(int32_t chan, int32_t sel, int32_t x, int32_t s, int32_t y)
{
    const int32_t ac = std::abs(chan);
    const uint8_t c = uint8_t(ac >= 1 && ac <= NUM_CHANNELS ? ac : 1);
    const int xi = numeric_var(x), yi = numeric_var(y), si = string_var(s);
    // The variable numbers as given (1 when outside their table) also serve as numbers.
    const int32_t xnum = xi + 1;
    const int32_t m = std::abs(sel);
    if (chan < 0) {
        switch (m) {
        case 9999: free_all_notes(); return 0;
        case 9998: free_channel_notes(c); return 0;
        case 9997:
            if (ENOTES *n = nth_channel_note(c, xnum))
                free_note(*n);
            return 0;
        case 9996: return _wrfilinfo("NOTES1");
        default:
            if (add_note(c, trunc_u32(buffers[xi]), sbuffers[si], 0, 0, relative_y(buffers[yi])))
                SortNotes();
            return 0;
        }
    }
    if (m == 9999) {
        buffers[xi] = count_notes(c);
        return 0;
    }
    if (m == 9998) {
        buffers[xi] = count_notes(-1);
        return 0;
    }
    ENOTES *found = nullptr;
    if (sel > 0) {
        found = nth_channel_note(c, m);
        if (found)
            buffers[xi] = found->MS;
    } else {
        for (ENOTES &n : enotes) {
            if (in_use(n) && n.CHAN == c && int64_t(n.MS) == xnum) {
                found = &n;
                break;
            }
        }
    }
    if (!found) {
        buffers[xi] = count_notes(c);
        return 0;
    }
    sbuffers[si] = note_text(*found);
    buffers[yi] = found->FLAGS;
    return 0;
}

void DoNotesChannelMath()
{
    int i = 0;
    while (i < NUM_NOTES) {
        ENOTES &start = enotes[i];
        if (!in_use(start) || note_kind(start) != NOTE_RANGE_START) {
            ++i;
            continue;
        }
        const uint8_t group = start.TXCOL & NOTE_GROUP_MASK;
        int resume = i + 1;
        for (int j = i + 1; j < NUM_NOTES; ++j) {
            ENOTES &n = enotes[j];
            if (!in_use(n) || n.CHAN != start.CHAN || (n.TXCOL & NOTE_GROUP_MASK) != group)
                continue;
            if (note_kind(n) == NOTE_RANGE_START) {
                // The next start of the same channel and group ends this visit and begins the next.
                resume = j;
                break;
            }
            if (note_kind(n) == NOTE_RANGE_END && note_math)
                note_math(int16_t(start.CHAN), start.MS, &n);
        }
        i = resume;
    }
}

} // namespace ZDUtils

// ---- Markers ----

void SortMarkers()
{
    std::stable_sort(std::begin(mrklist), std::end(mrklist), marker_less);
}

void ResetMarkers()
{
    std::fill(std::begin(mrklist), std::end(mrklist), FREE_MARKER);
}

int32_t InsertMarker(uint32_t t)
{
    for (int i = 0; i < NUM_MARKERS; ++i)
        if (mrklist[i] == t)
            return i;
    for (uint32_t &m : mrklist) {
        if (m == FREE_MARKER) {
            m = t;
            SortMarkers();
            break;
        }
    }
    return 0;
}

void ClearMarker(uint32_t t)
{
    for (uint32_t &m : mrklist)
        if ((m & MARKER_CLEAR_MASK) == (t & MARKER_CLEAR_MASK))
            m = FREE_MARKER;
    SortMarkers();
}

namespace {
int write_marker_blocks();
} // namespace

int32_t SetMrk(int32_t code, uint32_t value)
{
    switch (code) {
    case 1: gbm.c_startms = value; break;
    case 2: gbm.c_stopms = value; break;
    case 3: InsertMarker(value & ~MARKER_END_BIT); break;
    case 4: InsertMarker(value | MARKER_END_BIT); break;
    case 5: ClearMarker(value); break;
    case 6: ResetMarkers(); break;
    case 7: {
        // The three blocks are one write, all of them or none: the global range and the markers of one
        // recording never go into it apart.
        if (!still_the_loaded_recording() || write_marker_blocks() < 0) {
            block_failure += QStringLiteral("; none of the blocks GLBMRK, MRK500 and MRK5XX was written");
            return -1;
        }
        return 0;
    }
    default: break;
    }
    return 0;
}

int32_t GetInterval(uint32_t *start, uint32_t *end, int32_t n)
{
    if (!loadflag)
        return -1;
    if (n == 0) {
        for (int i = 0; i < NUM_MARKER_PAIRS; ++i) {
            const uint32_t a = mrklist[2 * i], b = mrklist[2 * i + 1];
            if (a == FREE_MARKER)
                return i;
            if (!(a < b) || (a & MARKER_END_BIT) || !(b & MARKER_END_BIT))
                return -i;
        }
        return NUM_MARKER_PAIRS;
    }
    if (n >= 1 && n <= NUM_MARKER_PAIRS) {
        *start = mrklist[2 * (n - 1)];
        *end = mrklist[2 * (n - 1) + 1];
        return n;
    }
    if (n == -1) {
        *start = gbm.c_startms;
        *end = gbm.c_stopms;
        return -1;
    }
    if (n < -1) {
        const uint32_t t = *start;
        for (int i = 0; i < NUM_MARKER_PAIRS && mrklist[2 * i] != FREE_MARKER; ++i)
            if (mrklist[2 * i] <= t && t < mrklist[2 * i + 1])
                return i + 1;
        return 0;
    }
    return 0;
}

// ---- The block writer ----

const QString &block_write_failure()
{
    return block_failure;
}

namespace {

// One block to write: its extension, and for a guarded block what the file must still hold there.
struct BlockWrite {
    int e;
    std::vector<uint8_t> *on_disk;
};

// What a guarded block holds, in words for the refusal.
QString guarded_contents(int e)
{
    return e == EXT_NOTES1 || e == EXT_NOTES ? QStringLiteral("notes") : QStringLiteral("markers");
}

// Writes the blocks into the file at path, all of them or none. A block whose tag the chain holds is
// overwritten in place; the others follow one another where the chain ends (over the end tag, or behind
// the file's end). A guarded block (on_disk given: the notes, the markers) must still be in the file as
// on_disk holds it (absent when it is empty) and becomes what was written; otherwise nothing is written
// and the reason told: another program (a second workbench showing the same recording) saved its own
// since this one read them, and writing over them would drop those without a word. A chain damaged before
// every block was found is cut where the damage begins (the valid blocks before it stay, as the reader
// would cut it) and none is written: blocks appended to the cut chain would go where the damage was told.
int write_blocks(const QString &path, const std::vector<BlockWrite> &writes, uint16_t family)
{
    block_failure.clear();
    for (const BlockWrite &w : writes) {
        if (w.e < 0 || w.e >= NUM_EXTENS || extens[w.e].length == 0) {
            block_failure = QStringLiteral("no such block");
            return -1;
        }
    }
    QFile f(path);
    FILEHD h{};
    // The lock of a write in place, from before the guarded blocks are read until the last block is written
    // (it goes with the file): two programs that save into one recording at the same moment write one after
    // the other, and the second finds the first's blocks and refuses rather than writing over them. A
    // recording that the program holding it replaced (a new file put at its name) while this write waited is
    // opened again and read as that program left it; one it removed is told.
    for (bool moved = true; moved;) {
        f.close();
        // Unbuffered: every write reaches the system at once, so that one the disk does not take is known,
        // and undone, before anything else is written.
        if (!open_with_header(f, QIODevice::ReadWrite | QIODevice::Unbuffered, h)) {
            block_failure = f.isOpen() ? QStringLiteral("its header cannot be read")
                            : f.error() != QFileDevice::NoError ? f.errorString()
                                                                : QStringLiteral("it is not a recording that can be written");
            return -1;
        }
        QString locked;
        if (!lock_for_writing_in_place(f.handle(), path, &locked, &moved) && (!moved || !QFile::exists(path))) {
            block_failure = locked;
            return -1;
        }
    }
    const int64_t start = extension_start(f, h, family);
    if (start < 0) {
        block_failure = QStringLiteral("its header does not say where its blocks begin");
        return -1;
    }
    const int64_t size = f.size();
    const size_t n = writes.size();

    // Where each block goes: its place in the chain, or behind the chain's end (chain_end).
    std::vector<int64_t> at(n, -1);
    size_t found = 0;
    int64_t pos = start;
    int64_t chain_end = -1;
    while (found < n) {
        if (pos >= size) {
            chain_end = size;
            break;
        }
        uint8_t head[EXT_HEAD_BYTES];
        if (!read_file_at(f, pos, head, EXT_HEAD_BYTES))
            break; // a tag cut short: damaged
        if (std::memcmp(head, "ENDFIL", EXT_TAG_BYTES) == 0) {
            chain_end = pos;
            break;
        }
        const int k = find_extension(reinterpret_cast<const char *>(head));
        if (k < 0 || get_be32(head + EXT_TAG_BYTES) != extens[k].length)
            break;
        for (size_t i = 0; i < n; ++i) {
            if (writes[i].e == k && at[i] < 0) {
                at[i] = pos;
                ++found;
            }
        }
        if (found == n || pos + EXT_HEAD_BYTES + extens[k].length > size)
            break;
        pos += EXT_HEAD_BYTES + extens[k].length;
    }
    if (found < n && chain_end < 0) {
        _ss_fsize(f, pos);
        block_failure = QStringLiteral("its block chain is damaged");
        return -1;
    }

    // Every guarded block must still be what was read (or written) last.
    for (size_t i = 0; i < n; ++i) {
        if (!writes[i].on_disk)
            continue;
        const uint32_t len = extens[writes[i].e].length;
        std::vector<uint8_t> now(at[i] < 0 ? 0 : len);
        if (at[i] >= 0 && !read_file_at(f, at[i] + EXT_HEAD_BYTES, now.data(), len)) {
            block_failure = f.errorString();
            return -1;
        }
        if (now != *writes[i].on_disk) {
            block_failure = QStringLiteral("its %1 were changed by another program since it was loaded; load it "
                                           "again to see them")
                                .arg(guarded_contents(writes[i].e));
            return -1;
        }
    }

    // The writes, each with the bytes it covered, so that one the disk does not take (a full disk) puts
    // back every one before it and the file's length: the recording stays as it was, with every block it
    // had.
    struct Done {
        int64_t pos;
        QByteArray before;
    };
    std::vector<Done> done;
    std::vector<std::vector<uint8_t>> payloads(n);
    int64_t append_at = chain_end;
    int64_t now_size = size;
    for (size_t i = 0; i < n; ++i) {
        const int e = writes[i].e;
        const uint32_t len = extens[e].length;
        std::vector<uint8_t> block(EXT_HEAD_BYTES + len);
        std::memcpy(block.data(), extens[e].tag, EXT_TAG_BYTES);
        put_be32(block.data() + EXT_TAG_BYTES, len);
        wcnvext(block.data() + EXT_HEAD_BYTES, e);
        int64_t where = at[i];
        if (where < 0) {
            where = append_at;
            append_at += int64_t(block.size());
        }
        const qint64 bytes = qint64(block.size());
        const qint64 covered = std::clamp<qint64>(now_size - where, 0, bytes);
        QByteArray before(covered, '\0');
        bool ok = covered == 0 || read_file_at(f, where, before.data(), covered);
        // A write the disk takes only in part is asked again for the rest, which then fails with the
        // system's reason.
        qint64 written = 0;
        if (ok && f.seek(where)) {
            for (qint64 w = 0; written < bytes && (w = f.write(reinterpret_cast<const char *>(block.data()) + written, bytes - written)) > 0;)
                written += w;
        }
        if (!ok || written != bytes) {
            block_failure = f.errorString();
            if (written > 0)
                done.push_back({where, before});
            for (auto d = done.rbegin(); d != done.rend(); ++d)
                if (f.seek(d->pos))
                    f.write(d->before);
            f.resize(size);
            return -1;
        }
        done.push_back({where, before});
        now_size = std::max<int64_t>(now_size, where + bytes);
        payloads[i].assign(block.begin() + EXT_HEAD_BYTES, block.end());
    }
    for (size_t i = 0; i < n; ++i) {
        extens[writes[i].e].loaded = true;
        if (writes[i].on_disk)
            *writes[i].on_disk = std::move(payloads[i]);
    }
    return 0;
}

// What a write into the loaded recording must find in its place: the guarded blocks as loaded or as
// last written.
BlockWrite loaded_block(int e)
{
    return {e, guarded_block(e) ? &blocks_on_disk[e] : nullptr};
}

// Writes block e into the loaded recording; its notes and markers only over what it was loaded with.
int write_loaded_block(int e)
{
    return write_blocks(zddpath, {loaded_block(e)}, zddfamily);
}

// The global range and the markers into the loaded recording, as one write.
int write_marker_blocks()
{
    return write_blocks(zddpath, {loaded_block(EXT_GLBMRK), loaded_block(EXT_MRK500), loaded_block(EXT_MRK5XX)},
                        zddfamily);
}

} // namespace

int write_extension(const QString &path, int e, uint16_t family)
{
    return write_blocks(path, {{e, nullptr}}, family);
}

namespace {

// The header fields that say which recording a file holds; the file's length and the viewer's fields
// are left out (a block write or a settings save may change them).
bool same_recording(const FILEHD &a, const FILEHD &b)
{
    return a.sync == b.sync && a.hdlen == b.hdlen && a.chnoff == b.chnoff && a.header == b.header &&
           a.blksiz == b.blksiz && a.rstime == b.rstime && a.rsdate == b.rsdate && a.scnrte == b.scnrte &&
           a.chdlen == b.chdlen && a.swvers == b.swvers && a.hwvers == b.hwvers;
}

} // namespace

bool still_the_loaded_recording()
{
    if (!loadflag || !loaded_file_id.known) {
        block_failure = QStringLiteral("no recording is loaded");
        return false;
    }
    // A file removed, or another file put in its place (a copy, a raw card image saved under its name),
    // is not written: the notes and markers belong to the recording that was loaded.
    struct stat st {};
    if (::stat(QFile::encodeName(zddpath).constData(), &st) != 0) {
        block_failure = errno == ENOENT ? QStringLiteral("the file is no longer there")
                                        : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    QFile f(zddpath);
    FILEHD h{};
    if (uint64_t(st.st_dev) != loaded_file_id.device || uint64_t(st.st_ino) != loaded_file_id.inode ||
        !open_with_header(f, QIODevice::ReadOnly, h) || !same_recording(h, headcopy)) {
        block_failure = QStringLiteral("the file is no longer the recording that was loaded");
        return false;
    }
    return true;
}

int _wrfilinfo(const char *tag)
{
    if (!tag) {
        block_failure = QStringLiteral("no such block");
        return -1;
    }
    if (!still_the_loaded_recording())
        return -1;
    char padded[EXT_TAG_BYTES] = {' ', ' ', ' ', ' ', ' ', ' '};
    std::memcpy(padded, tag, std::min<size_t>(std::strlen(tag), EXT_TAG_BYTES));
    return write_loaded_block(find_extension(padded));
}

int _wrvfilinfo()
{
    if (!still_the_loaded_recording())
        return -1;
    int r = 0;
    for (int e = 0; e < NUM_EXTENS; ++e)
        if (extens[e].loaded && write_loaded_block(e) < 0)
            r = -1;
    return r;
}
