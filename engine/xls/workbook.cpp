// The workbook's cells and names, and the BIFF8 records they are read from and written to. The stream
// "Workbook" of the compound file is a sequence of records (16-bit type, 16-bit length, data): first the
// workbook globals (sheet list, shared strings, fonts and cell formats), each ended by EOF, then one
// substream per sheet holding its cells.
//
// The reader understands the sheet list, the shared-string table with its continuations, and the cells
// that hold a value: shared-string and inline text, numbers (plain, RK-packed, several per record),
// formula results (number, text, boolean) and booleans. Everything else (formats, fonts, styles, names,
// merged cells, charts, objects, blank formatted cells) is skipped.
#include "engine/xls/workbook.h"

#include "engine/xls/compound_file.h"
#include "engine/byteorder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char16_t WORKBOOK_STREAM[] = u"Workbook";

// Record types.
enum : uint16_t {
    R_FORMULA = 0x0006,
    R_EOF = 0x000A,
    R_FILEPASS = 0x002F,
    R_CODEPAGE = 0x0042,
    R_CONTINUE = 0x003C,
    R_WINDOW1 = 0x003D,
    R_DATEMODE = 0x0022,
    R_FONT = 0x0031,
    R_BOUNDSHEET = 0x0085,
    R_MULRK = 0x00BD,
    R_RSTRING = 0x00D6,
    R_SST = 0x00FC,
    R_LABELSST = 0x00FD,
    R_EXTSST = 0x00FF,
    R_DIMENSIONS = 0x0200,
    R_NUMBER = 0x0203,
    R_LABEL = 0x0204,
    R_BOOLERR = 0x0205,
    R_STRING = 0x0207,
    R_WINDOW2 = 0x023E,
    R_RK = 0x027E,
    R_STYLE = 0x0293,
    R_XF = 0x00E0,
    R_BOF = 0x0809,
};

constexpr uint16_t BIFF8_VERSION = 0x0600;
constexpr uint16_t BOF_GLOBALS = 0x0005;
constexpr uint16_t BOF_WORKSHEET = 0x0010;
constexpr uint8_t SHEET_KIND_WORKSHEET = 0;
constexpr size_t MAX_RECORD_DATA = 8224;
constexpr size_t MAX_FILE_BYTES = size_t(1) << 30; // a larger file is refused rather than read into memory

// Upper case for the sheet-name rule: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters.
char16_t fold_case(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return char16_t(c - 0x20);
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F)
        return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E) ? char16_t(c - ((c & 1) ? 0 : 1))
                                                                         : char16_t(c & ~1);
    if ((c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2))
        return char16_t(c - 0x20);
    if (c >= 0x430 && c <= 0x44F)
        return char16_t(c - 0x20);
    if (c >= 0x450 && c <= 0x45F)
        return char16_t(c - 0x50);
    return c;
}

bool same_name_ignoring_case(const std::u16string &a, const std::u16string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold_case(a[i]) != fold_case(b[i]))
            return false;
    return true;
}

std::u16string widen(const std::string &narrow)
{
    std::u16string w(narrow.size(), u'\0');
    for (size_t i = 0; i < narrow.size(); ++i)
        w[i] = char16_t(static_cast<unsigned char>(narrow[i]));
    return w;
}

// ---- Reading ----

// One record's data together with the data of the CONTINUE records that follow it; `pieces` holds where
// each part begins, since a text split across parts starts its rest with a new option byte.
struct Continued {
    std::vector<uint8_t> data;
    std::vector<size_t> pieces; // start offsets of the continuation parts
};

class Cursor {
public:
    explicit Cursor(const Continued &c) : c_(c) {}
    size_t pos() const { return pos_; }
    bool has(size_t n) const { return n <= c_.data.size() - pos_; }
    bool u8(uint8_t &v)
    {
        if (!has(1))
            return false;
        v = c_.data[pos_++];
        return true;
    }
    bool u16(uint16_t &v)
    {
        if (!has(2))
            return false;
        v = load_u16(c_.data.data() + pos_);
        pos_ += 2;
        return true;
    }
    bool u32(uint32_t &v)
    {
        if (!has(4))
            return false;
        v = load_u32(c_.data.data() + pos_);
        pos_ += 4;
        return true;
    }
    bool skip(size_t n)
    {
        if (!has(n))
            return false;
        pos_ += n;
        return true;
    }
    // Bytes left before the next continuation part begins (or the data ends).
    size_t untilPiece() const
    {
        auto it = std::upper_bound(c_.pieces.begin(), c_.pieces.end(), pos_);
        return (it == c_.pieces.end() ? c_.data.size() : *it) - pos_;
    }
    bool atPiece() const { return std::binary_search(c_.pieces.begin(), c_.pieces.end(), pos_); }
    const uint8_t *here() const { return c_.data.data() + pos_; }

    // A BIFF8 text: 16-bit (or 8-bit) character count, option byte, [run count], [extension size],
    // characters (one or two bytes each), [runs], [extension]. Where the characters go on in the next
    // continuation part, that part begins with an option byte of its own, which may change the form.
    // A text whose characters are all stored in the single-byte form stays narrow.
    bool text(bool countIs8Bit, bool mayBeRich, XlsCell &into)
    {
        uint16_t cch = 0;
        if (countIs8Bit) {
            uint8_t n = 0;
            if (!u8(n))
                return false;
            cch = n;
        } else if (!u16(cch)) {
            return false;
        }
        uint8_t flags = 0;
        if (!u8(flags))
            return false;
        uint16_t runs = 0;
        uint32_t extension = 0;
        if (mayBeRich && (flags & 0x08) && !u16(runs))
            return false;
        if (mayBeRich && (flags & 0x04) && !u32(extension))
            return false;
        bool wide = flags & 0x01;
        bool anyWide = false;
        std::u16string chars;
        chars.reserve(cch);
        while (chars.size() < cch) {
            if (atPiece()) {
                uint8_t f = 0;
                if (!u8(f))
                    return false;
                wide = f & 0x01;
            }
            const size_t avail = untilPiece();
            const size_t n = std::min<size_t>(cch - chars.size(), wide ? avail / 2 : avail);
            if (n == 0)
                return false; // a character cut in half, or no data left
            for (size_t i = 0; i < n; ++i)
                chars.push_back(wide ? char16_t(load_u16(here() + 2 * i)) : char16_t(here()[i]));
            pos_ += wide ? 2 * n : n;
            anyWide |= wide;
        }
        if (!skip(size_t(runs) * 4) || !skip(extension))
            return false;
        if (anyWide) {
            into.setWide(std::move(chars));
        } else {
            std::string narrow(chars.size(), '\0');
            for (size_t i = 0; i < chars.size(); ++i)
                narrow[i] = char(chars[i]);
            into.setNarrow(std::move(narrow));
        }
        return true;
    }
private:
    const Continued &c_;
    size_t pos_ = 0;
};

struct Record {
    uint16_t type = 0;
    size_t at = 0; // offset of the data in the stream
    uint16_t size = 0;
};

class StreamReader {
public:
    StreamReader(const std::vector<uint8_t> &s, std::string &error) : s_(s), error_(error) {}

    bool fail(const std::string &why)
    {
        error_ = why;
        return false;
    }
    void seek(size_t at) { pos_ = at; }
    size_t pos() const { return pos_; }
    bool atEnd() const { return pos_ >= s_.size(); }
    // The next record; false (with the reason) when its header or data runs past the stream's end.
    bool next(Record &r)
    {
        if (s_.size() - pos_ < 4)
            return fail("a record header runs past the end of the workbook stream");
        r.type = load_u16(s_.data() + pos_);
        r.size = load_u16(s_.data() + pos_ + 2);
        r.at = pos_ + 4;
        if (s_.size() - r.at < r.size)
            return fail("a record runs past the end of the workbook stream");
        pos_ = r.at + r.size;
        return true;
    }
    // The record's data with the CONTINUE records right behind it.
    bool continued(const Record &r, Continued &c)
    {
        c.data.assign(s_.begin() + ptrdiff_t(r.at), s_.begin() + ptrdiff_t(r.at + r.size));
        c.pieces.clear();
        while (s_.size() - pos_ >= 4 && load_u16(s_.data() + pos_) == R_CONTINUE) {
            Record k;
            if (!next(k))
                return false;
            c.pieces.push_back(c.data.size());
            c.data.insert(c.data.end(), s_.begin() + ptrdiff_t(k.at), s_.begin() + ptrdiff_t(k.at + k.size));
        }
        return true;
    }
    const uint8_t *data(const Record &r) const { return s_.data() + r.at; }

private:
    const std::vector<uint8_t> &s_;
    std::string &error_;
    size_t pos_ = 0;
};

// An RK value: a number packed into 30 bits, either an integer or the high bits of a double, possibly
// scaled by 100.
double rk_value(uint32_t rk)
{
    double v;
    if (rk & 0x02) {
        v = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 0x01) ? v / 100.0 : v;
}

struct SheetEntry {
    uint32_t offset = 0;
    XlsSheet sheet;
};

bool read_globals(StreamReader &in, std::vector<SheetEntry> &sheets, std::vector<XlsCell> &sst)
{
    Record r;
    if (!in.next(r))
        return false;
    if (r.type != R_BOF || r.size < 4)
        return in.fail("the workbook stream does not begin with a BOF record");
    const uint8_t *p = in.data(r);
    if (load_u16(p) != BIFF8_VERSION)
        return in.fail("the workbook is not in the BIFF8 format (Excel 97 or later)");
    if (load_u16(p + 2) != BOF_GLOBALS)
        return in.fail("the workbook stream does not begin with the workbook globals");
    for (;;) {
        if (!in.next(r))
            return false;
        p = in.data(r);
        switch (r.type) {
        case R_EOF:
            return true;
        case R_FILEPASS:
            return in.fail("the workbook is encrypted");
        case R_BOUNDSHEET: {
            Continued c;
            if (!in.continued(r, c))
                return false;
            Cursor cur(c);
            uint32_t offset = 0;
            uint8_t state = 0, kind = 0;
            if (!cur.u32(offset) || !cur.u8(state) || !cur.u8(kind))
                return in.fail("a sheet entry (BOUNDSHEET) is too short");
            XlsCell name;
            if (!cur.text(true, false, name))
                return in.fail("a sheet entry's name runs past its record");
            if (kind != SHEET_KIND_WORKSHEET)
                break; // chart and macro sheets hold no cells for us
            SheetEntry e;
            e.offset = offset;
            if (name.wide())
                e.sheet.setName(*name.wide());
            else
                e.sheet.setName(*name.narrow());
            sheets.push_back(std::move(e));
            break;
        }
        case R_SST: {
            Continued c;
            if (!in.continued(r, c))
                return false;
            Cursor cur(c);
            uint32_t total = 0, unique = 0;
            if (!cur.u32(total) || !cur.u32(unique))
                return in.fail("the shared-string table (SST) is too short");
            // Every text takes at least three bytes: a count larger than the data allows is a lie.
            if (unique > c.data.size() / 3)
                return in.fail("the shared-string table counts more texts than it can hold");
            sst.resize(unique);
            for (uint32_t i = 0; i < unique; ++i) {
                    if (!cur.text(false, true, sst[i]))
                    return in.fail("shared text " + std::to_string(i) + " runs past the shared-string table");
            }
            break;
        }
        default:
            break;
        }
    }
}

// Every 16-bit row lies in the grid; columns from 256 on (which BIFF8 does not allow) are skipped.
bool in_grid(uint16_t col) { return col < XLS_GRID_COLS; }

bool read_sheet(StreamReader &in, const std::vector<XlsCell> &sst, XlsSheet &sheet)
{
    Record r;
    if (!in.next(r))
        return false;
    if (r.type != R_BOF || r.size < 4 || load_u16(in.data(r)) != BIFF8_VERSION)
        return in.fail("a sheet's entry does not point at a BIFF8 BOF record");
    if (load_u16(in.data(r) + 2) != BOF_WORKSHEET)
        return in.fail("a sheet's entry points at something other than a worksheet");
    int depth = 1; // charts inside a sheet come as substreams of their own, BOF to EOF
    bool formulaWantsText = false;
    uint16_t formulaRow = 0, formulaCol = 0;
    while (depth > 0) {
        if (in.atEnd())
            return in.fail("a sheet ends without its EOF record");
        if (!in.next(r))
            return false;
        const uint8_t *p = in.data(r);
        if (r.type == R_BOF) {
            ++depth;
            continue;
        }
        if (r.type == R_EOF) {
            --depth;
            continue;
        }
        if (depth > 1)
            continue;
        // A formula's text result comes in the STRING record after it (shared-formula and array records
        // may stand between); any other cell ends the wait.
        const bool wasFormulaText = formulaWantsText;
        switch (r.type) {
        case R_LABELSST:
        case R_LABEL:
        case R_RSTRING:
        case R_NUMBER:
        case R_RK:
        case R_MULRK:
        case R_BOOLERR:
        case R_FORMULA:
        case R_STRING:
            formulaWantsText = false;
            break;
        default:
            break;
        }
        switch (r.type) {
        case R_LABELSST: {
            if (r.size < 10)
                return in.fail("a text cell (LABELSST) is too short");
            const uint16_t row = load_u16(p), col = load_u16(p + 2);
            const uint32_t index = load_u32(p + 6);
            if (index >= sst.size())
                return in.fail("a text cell names a shared text the table does not hold");
            if (in_grid(col))
                *sheet.cell(row, col) = sst[index];
            break;
        }
        case R_LABEL:
        case R_RSTRING: {
            Continued c;
            if (!in.continued(r, c))
                return false;
            Cursor cur(c);
            uint16_t row = 0, col = 0, xf = 0;
            if (!cur.u16(row) || !cur.u16(col) || !cur.u16(xf))
                return in.fail("a text cell (LABEL) is too short");
            XlsCell text;
            if (!cur.text(false, false, text))
                return in.fail("a text cell's text runs past its record");
            if (in_grid(col))
                *sheet.cell(row, col) = std::move(text);
            break;
        }
        case R_NUMBER:
            if (r.size < 14)
                return in.fail("a number cell (NUMBER) is too short");
            if (in_grid(load_u16(p + 2)))
                sheet.cell(load_u16(p), load_u16(p + 2))->setNumber(load_f64(p + 6));
            break;
        case R_RK:
            if (r.size < 10)
                return in.fail("a number cell (RK) is too short");
            if (in_grid(load_u16(p + 2)))
                sheet.cell(load_u16(p), load_u16(p + 2))->setNumber(rk_value(load_u32(p + 6)));
            break;
        case R_MULRK: {
            if (r.size < 12 || (r.size - 6) % 6 != 0)
                return in.fail("a row of number cells (MULRK) has a wrong length");
            const uint16_t row = load_u16(p), first = load_u16(p + 2);
            const size_t n = (r.size - 6) / 6;
            for (size_t i = 0; i < n; ++i)
                if (first + i < size_t(XLS_GRID_COLS))
                    sheet.cell(row, int(first + i))->setNumber(rk_value(load_u32(p + 4 + 6 * i + 2)));
            break;
        }
        case R_BOOLERR:
            if (r.size < 8)
                return in.fail("a boolean cell (BOOLERR) is too short");
            if (p[7] == 0 && in_grid(load_u16(p + 2)))
                sheet.cell(load_u16(p), load_u16(p + 2))->setNumber(p[6] ? 1.0 : 0.0);
            break;
        case R_FORMULA: {
            if (r.size < 20)
                return in.fail("a formula cell (FORMULA) is too short");
            const uint16_t row = load_u16(p), col = load_u16(p + 2);
            const uint8_t *value = p + 6;
            if (!in_grid(col))
                break;
            if (load_u16(value + 6) != 0xFFFF) {
                sheet.cell(row, col)->setNumber(load_f64(value));
            } else if (value[0] == 0) { // the text follows in a STRING record
                formulaWantsText = true;
                formulaRow = row;
                formulaCol = col;
            } else if (value[0] == 1) {
                sheet.cell(row, col)->setNumber(value[2] ? 1.0 : 0.0);
            } else if (value[0] == 3) {
                sheet.cell(row, col)->setNarrow(std::string());
            }
            break;
        }
        case R_STRING: {
            Continued c;
            if (!in.continued(r, c))
                return false;
            if (!wasFormulaText)
                break;
            Cursor cur(c);
            XlsCell text;
            if (!cur.text(false, false, text))
                return in.fail("a formula's text (STRING) runs past its record");
            *sheet.cell(formulaRow, formulaCol) = std::move(text);
            break;
        }
        default:
            break;
        }
    }
    return true;
}

// ---- Writing ----

// Receives the bytes of the file in order; false when they cannot be written.
using Put = std::function<bool(const uint8_t *, size_t)>;

constexpr size_t CHUNK_BYTES = 65536;

// The workbook stream as it is written: records are stored field by field in place in a buffer, so that a
// sheet of many cells costs no allocation per record. A writer given a `put` hands the buffer on whenever
// it holds a chunk's worth (between two records, so that a record's length can still be set when it
// ends) and keeps only that much in memory; without one, the whole stream stays in the buffer.
class Writer {
public:
    Writer() = default;
    explicit Writer(Put put) : put_(std::move(put)) { buf_.resize(CHUNK_BYTES + 4 + MAX_RECORD_DATA); }

    // The stream position of the next byte.
    uint64_t position() const { return handedOn_ + used_; }

    // Starts a record; its fields follow and end() sets its length.
    Writer &begin(uint16_t type)
    {
        if (put_ && used_ >= CHUNK_BYTES)
            handOn();
        start_ = used_;
        return u16(type).u16(0);
    }
    void end() { store_u16(buf_.data() + start_ + 2, uint16_t(dataSize())); }
    // The data bytes of the record begun last, so far.
    size_t dataSize() const { return used_ - start_ - 4; }
    // Hands on what is left; false when any of the stream could not be written.
    bool finish()
    {
        if (put_)
            handOn();
        return ok_;
    }
    // The whole stream, of a writer without `put`.
    std::span<const uint8_t> stream() const { return {buf_.data(), used_}; }

    Writer &u8(uint8_t x)
    {
        *room(1) = x;
        return *this;
    }
    Writer &u16(uint16_t x)
    {
        store_u16(room(2), x);
        return *this;
    }
    Writer &u32(uint32_t x)
    {
        store_u32(room(4), x);
        return *this;
    }
    Writer &f64(double x)
    {
        store_f64(room(8), x);
        return *this;
    }
    // Characters in the single-byte form (a narrow text's bytes) or the two-byte form.
    Writer &chars(const char *s, size_t n)
    {
        if (n > 0)
            std::memcpy(room(n), s, n);
        return *this;
    }
    Writer &chars(const char16_t *s, size_t n)
    {
        uint8_t *p = room(2 * n);
        for (size_t i = 0; i < n; ++i)
            store_u16(p + 2 * i, s[i]);
        return *this;
    }
    // A short text (8-bit count), one or two bytes a character as `wide` says.
    Writer &shortText(const std::u16string &s, bool wide)
    {
        u8(uint8_t(s.size())).u8(wide ? 1 : 0);
        if (wide)
            return chars(s.data(), s.size());
        for (char16_t c : s)
            u8(uint8_t(c));
        return *this;
    }

private:
    Put put_;
    std::vector<uint8_t> buf_; // bytes from used_ on are room, not yet written
    size_t used_ = 0;
    uint64_t handedOn_ = 0;
    size_t start_ = 0;
    bool ok_ = true;

    uint8_t *room(size_t n)
    {
        if (buf_.size() - used_ < n) // only without `put`: a chunk and a record always fit
            buf_.resize(std::max(2 * buf_.size(), used_ + n + CHUNK_BYTES));
        uint8_t *p = buf_.data() + used_;
        used_ += n;
        return p;
    }
    void handOn()
    {
        if (ok_ && used_ > 0)
            ok_ = put_(buf_.data(), used_);
        handedOn_ += used_;
        used_ = 0;
    }
};

void write_bof(Writer &w, uint16_t kind)
{
    w.begin(R_BOF).u16(BIFF8_VERSION).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0).u32(0x0006).end();
}

// The fonts, cell formats and the Normal style that spreadsheet programs expect in every workbook: five
// fonts (the fifth is never referenced, by the format's own rule), fifteen style formats and the one
// cell format (number 15) that every cell uses.
void write_formats(Writer &w)
{
    for (int i = 0; i < 5; ++i) {
        w.begin(R_FONT)
            .u16(200) // 10 points, in twentieths
            .u16(0)
            .u16(0x7FFF) // the window text colour
            .u16(400)    // normal weight
            .u16(0)
            .u8(0)
            .u8(0)
            .u8(0)
            .u8(0)
            .shortText(u"Arial", false)
            .end();
    }
    for (int i = 0; i < 16; ++i) {
        const bool style = i < 15;
        w.begin(R_XF)
            .u16(0)                       // font
            .u16(0)                       // number format: General
            .u16(style ? 0xFFF5 : 0x0001) // locked; a style format, or a cell format of style 0
            .u8(0x20)                     // bottom aligned
            .u8(0)
            .u8(0)
            .u8(style ? 0xF4 : 0)
            .u32(0)
            .u32(0)
            .u16(0x20C0) // pattern colours: the system's foreground and background
            .end();
    }
    w.begin(R_STYLE).u16(0x8000).u8(0).u8(0xFF).end();
}

constexpr uint16_t CELL_XF = 15;

// The shared texts, each once, in the order of first use. A narrow and a wide text of the same characters
// are two texts, each written in its own form. They are found again through an open-addressing table of
// indexes, sized for the number of text cells, so that no text costs an allocation; the texts stay in
// their cells, which are not changed while the workbook is written.
class SharedTexts {
public:
    std::vector<const XlsCell *> texts;
    uint32_t refs = 0;         // text cells, counting repeats
    size_t characterBytes = 0; // of the texts, each once

    explicit SharedTexts(size_t textCells)
    {
        size_t slots = 16;
        while (slots < 2 * textCells) // at most half of the slots are ever used
            slots *= 2;
        slots_.assign(slots, EMPTY);
        texts.reserve(textCells);
    }

    // The text's index in the table; a text not seen before is added. At most as many texts as the table
    // was sized for.
    uint32_t add(const XlsCell &cell)
    {
        ++refs;
        const std::string_view bytes = characters(cell);
        const size_t hash = std::hash<std::string_view>{}(bytes);
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const uint32_t slot = slots_[i];
            if (slot == EMPTY) {
                slots_[i] = uint32_t(texts.size());
                texts.push_back(&cell);
                characterBytes += bytes.size();
                return slots_[i];
            }
            if (texts[slot]->isWide() == cell.isWide() && characters(*texts[slot]) == bytes)
                return slot;
        }
    }

private:
    static constexpr uint32_t EMPTY = UINT32_MAX;
    std::vector<uint32_t> slots_; // a power of two of them

    // A text's characters as bytes: one each for a narrow text, two for a wide one.
    static std::string_view characters(const XlsCell &cell)
    {
        if (const std::string *s = cell.narrow())
            return *s;
        const std::u16string &w = *cell.wide();
        return {reinterpret_cast<const char *>(w.data()), 2 * w.size()};
    }
};

// The shared-string table, cut into SST and CONTINUE records of at most 8224 data bytes. A text's
// character data may be split between records; the rest then begins with a new option byte. Every
// eighth text (or more, for large tables) is indexed in EXTSST with its position.
void write_sst(Writer &w, const SharedTexts &shared)
{
    const std::vector<const XlsCell *> &texts = shared.texts;
    const uint32_t bucket = std::max<uint32_t>(8, uint32_t((texts.size() + 127) / 128));
    struct Anchor {
        uint32_t streamPos;
        uint16_t recordOffset;
    };
    std::vector<Anchor> anchors;
    anchors.reserve(texts.size() / bucket + 1);

    w.begin(R_SST).u32(shared.refs).u32(uint32_t(texts.size()));
    auto room = [&] { return MAX_RECORD_DATA - w.dataSize(); };
    auto nextRecord = [&] {
        w.end();
        w.begin(R_CONTINUE);
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string *narrow = texts[i]->narrow();
        const std::u16string *wide = texts[i]->wide();
        const size_t count = narrow ? narrow->size() : wide->size();
        const size_t width = narrow ? 1 : 2;
        // The header (count and option byte) and at least one character stay together.
        if (room() < 3 + width)
            nextRecord();
        if (i % bucket == 0)
            anchors.push_back({uint32_t(w.position()), uint16_t(4 + w.dataSize())});
        w.u16(uint16_t(count)).u8(narrow ? 0 : 1);
        size_t done = 0;
        while (done < count) {
            size_t fits = room() / width;
            if (fits == 0) {
                nextRecord();
                w.u8(narrow ? 0 : 1);
                fits = room() / width;
            }
            const size_t n = std::min(fits, count - done);
            if (narrow)
                w.chars(narrow->data() + done, n);
            else
                w.chars(wide->data() + done, n);
            done += n;
        }
    }
    w.end();
    w.begin(R_EXTSST).u16(uint16_t(bucket));
    for (const Anchor &a : anchors)
        w.u32(a.streamPos).u16(a.recordOffset).u16(0);
    w.end();
}

void write_globals(Writer &w, const std::vector<XlsSheet> &sheets, const std::vector<uint32_t> &sheetOffsets,
                   const SharedTexts &shared)
{
    write_bof(w, BOF_GLOBALS);
    w.begin(R_CODEPAGE).u16(1200).end(); // texts are Unicode
    w.begin(R_WINDOW1).u16(0).u16(0).u16(0x3A98).u16(0x2328).u16(0x0038).u16(0).u16(0).u16(1).u16(0x0258).end();
    w.begin(R_DATEMODE).u16(0).end();
    write_formats(w);
    for (size_t s = 0; s < sheets.size(); ++s)
        w.begin(R_BOUNDSHEET)
            .u32(sheetOffsets[s]) // where the sheet's BOF lies in the stream
            .u8(0)
            .u8(SHEET_KIND_WORKSHEET)
            .shortText(sheets[s].wideName(), sheets[s].nameIsWide())
            .end();
    write_sst(w, shared);
    w.begin(R_EOF).end();
}

using Grid = std::vector<std::vector<XlsCell>>;

// What a first look at a sheet finds: the block of cells holding a value, the bytes the sheet's records
// take, and its text cells.
struct SheetPlan {
    int firstRow = -1, lastRow = -1, firstCol = XLS_GRID_COLS, lastCol = -1;
    size_t bytes = 0;
    size_t textCells = 0;
};

constexpr size_t SHEET_FRAME_BYTES = (4 + 16) + (4 + 14) + (4 + 18) + 4; // BOF, DIMENSIONS, WINDOW2, EOF
constexpr size_t NUMBER_RECORD_BYTES = 4 + 14;
constexpr size_t LABELSST_RECORD_BYTES = 4 + 10;

SheetPlan plan_sheet(const Grid &grid)
{
    SheetPlan plan;
    plan.bytes = SHEET_FRAME_BYTES;
    for (size_t r = 0; r < grid.size(); ++r)
        for (size_t c = 0; c < grid[r].size(); ++c) {
            const XlsCell &cell = grid[r][c];
            if (cell.isEmpty())
                continue;
            if (plan.firstRow < 0)
                plan.firstRow = int(r);
            plan.lastRow = int(r);
            plan.firstCol = std::min(plan.firstCol, int(c));
            plan.lastCol = std::max(plan.lastCol, int(c));
            if (cell.isNumber()) {
                plan.bytes += NUMBER_RECORD_BYTES;
            } else {
                plan.bytes += LABELSST_RECORD_BYTES;
                ++plan.textCells;
            }
        }
    return plan;
}

// A sheet's substream: its block of cells, the window settings (the first sheet is the selected one) and
// the cells row by row, texts by their index in the shared-string table (`nextText` moves past them).
void write_sheet(Writer &w, const Grid &grid, const SheetPlan &plan, bool first, const uint32_t *&nextText)
{
    write_bof(w, BOF_WORKSHEET);
    if (plan.firstRow < 0)
        w.begin(R_DIMENSIONS).u32(0).u32(0).u16(0).u16(0).u16(0).end();
    else
        w.begin(R_DIMENSIONS)
            .u32(uint32_t(plan.firstRow))
            .u32(uint32_t(plan.lastRow + 1))
            .u16(uint16_t(plan.firstCol))
            .u16(uint16_t(plan.lastCol + 1))
            .u16(0)
            .end();
    w.begin(R_WINDOW2)
        .u16(first ? 0x06B6 : 0x00B6) // grid, headers, zeros; selected
        .u16(0)
        .u16(0)
        .u16(64)
        .u16(0)
        .u16(0)
        .u16(0)
        .u32(0)
        .end();
    for (size_t r = 0; r < grid.size(); ++r)
        for (size_t c = 0; c < grid[r].size(); ++c) {
            const XlsCell &cell = grid[r][c];
            if (cell.isNumber())
                w.begin(R_NUMBER).u16(uint16_t(r)).u16(uint16_t(c)).u16(CELL_XF).f64(cell.number()).end();
            else if (!cell.isEmpty())
                w.begin(R_LABELSST).u16(uint16_t(r)).u16(uint16_t(c)).u16(CELL_XF).u32(*nextText++).end();
        }
    w.begin(R_EOF).end();
}

bool write_fully(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

// ---- XlsCell ----

void XlsCell::setNarrow(std::string s)
{
    if (s.size() > XLS_MAX_TEXT)
        s.resize(XLS_MAX_TEXT);
    value_ = std::move(s);
}

void XlsCell::setWide(std::u16string s)
{
    if (s.size() > XLS_MAX_TEXT) {
        const bool splitsPair = s[XLS_MAX_TEXT - 1] >= 0xD800 && s[XLS_MAX_TEXT - 1] <= 0xDBFF;
        s.resize(XLS_MAX_TEXT - (splitsPair ? 1 : 0));
    }
    value_ = std::move(s);
}

// ---- XlsSheet ----

void XlsSheet::setName(const std::string &narrow)
{
    narrowName_ = narrow;
    name16_ = widen(narrow);
    wideName_ = false;
}

void XlsSheet::setName(const std::u16string &wide)
{
    narrowName_.clear();
    name16_ = wide;
    wideName_ = true;
}

XlsCell *XlsSheet::cell(int row, int col)
{
    if (row < 0 || row >= XLS_GRID_ROWS || col < 0 || col >= XLS_GRID_COLS)
        return nullptr;
    if (size_t(row) >= grid_.size())
        grid_.resize(size_t(row) + 1);
    std::vector<XlsCell> &cells = grid_[size_t(row)];
    if (size_t(col) >= cells.size())
        cells.resize(size_t(col) + 1);
    nrows_ = std::max(nrows_, row + 1);
    ncols_ = std::max(ncols_, col + 1);
    return &cells[size_t(col)];
}

const XlsCell *XlsSheet::find(int row, int col) const
{
    if (row < 0 || col < 0 || size_t(row) >= grid_.size() || size_t(col) >= grid_[size_t(row)].size())
        return nullptr;
    return &grid_[size_t(row)][size_t(col)];
}

void XlsSheet::eraseAll()
{
    for (auto &cells : grid_)
        for (XlsCell &c : cells)
            c.erase();
}

// ---- XlsWorkbook ----

void XlsWorkbook::create(int sheets)
{
    sheets_.clear();
    for (int i = 0; i < sheets; ++i) {
        sheets_.emplace_back();
        sheets_.back().setName("Sheet" + std::to_string(i + 1));
    }
}

XlsSheet *XlsWorkbook::sheet(int index)
{
    return index >= 0 && index < sheetCount() ? &sheets_[size_t(index)] : nullptr;
}

const XlsSheet *XlsWorkbook::sheet(int index) const
{
    return index >= 0 && index < sheetCount() ? &sheets_[size_t(index)] : nullptr;
}

bool XlsWorkbook::nameAllowed(const std::u16string &name) const
{
    if (name.empty() || name.size() > XLS_MAX_SHEET_NAME)
        return false;
    for (char16_t c : name)
        if (c == u':' || c == u'\\' || c == u'/' || c == u'?' || c == u'*' || c == u'[' || c == u']')
            return false;
    for (const XlsSheet &s : sheets_)
        if (same_name_ignoring_case(s.name16_, name))
            return false;
    return true;
}

bool XlsWorkbook::renameSheet(int index, const std::string &narrow)
{
    XlsSheet *s = sheet(index);
    if (!s || !nameAllowed(widen(narrow)))
        return false;
    s->setName(narrow);
    return true;
}

bool XlsWorkbook::renameSheet(int index, const std::u16string &wide)
{
    XlsSheet *s = sheet(index);
    if (!s || !nameAllowed(wide))
        return false;
    s->setName(wide);
    return true;
}

bool XlsWorkbook::parse(const uint8_t *data, size_t size, std::string &error)
{
    std::vector<uint8_t> stream;
    if (!cfb::read_stream(data, size, WORKBOOK_STREAM, stream, error))
        return false;
    StreamReader in(stream, error);
    std::vector<SheetEntry> entries;
    std::vector<XlsCell> sst;
    if (!read_globals(in, entries, sst))
        return false;
    for (SheetEntry &e : entries) {
        if (e.offset >= stream.size())
            return in.fail("a sheet's entry points past the end of the workbook stream");
        in.seek(e.offset);
        if (!read_sheet(in, sst, e.sheet))
            return false;
    }
    sheets_.clear();
    for (SheetEntry &e : entries)
        sheets_.push_back(std::move(e.sheet));
    return true;
}

bool XlsWorkbook::load(const std::string &path, std::string &error)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "the file cannot be opened: " + std::string(std::strerror(errno));
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (bytes.size() + n > MAX_FILE_BYTES) {
            std::fclose(f);
            error = "the file is larger than a workbook can be";
            return false;
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    const bool readError = std::ferror(f);
    std::fclose(f);
    if (readError) {
        error = "the file cannot be read";
        return false;
    }
    return parse(bytes.data(), bytes.size(), error);
}

bool XlsWorkbook::writeFile(const std::function<bool(const uint8_t *, size_t)> &put) const
{
    // A first look at every sheet, then the shared texts in the order of first use.
    std::vector<SheetPlan> plans;
    size_t textCells = 0;
    for (const XlsSheet &sh : sheets_) {
        plans.push_back(plan_sheet(sh.grid_));
        textCells += plans.back().textCells;
    }
    SharedTexts shared(textCells);
    std::vector<uint32_t> textIndex; // of each text cell, in the order the cells are written
    textIndex.reserve(textCells);
    for (const XlsSheet &sh : sheets_)
        for (const auto &cells : sh.grid_)
            for (const XlsCell &cell : cells)
                if (!cell.isEmpty() && !cell.isNumber())
                    textIndex.push_back(shared.add(cell));

    // Where each sheet begins: after the globals, whose size a dry run gives, and the sheets before it.
    std::vector<uint32_t> sheetOffsets(sheets_.size(), 0);
    Writer dryRun([](const uint8_t *, size_t) { return true; });
    write_globals(dryRun, sheets_, sheetOffsets, shared);
    uint64_t size = dryRun.position();
    for (size_t s = 0; s < sheets_.size(); ++s) {
        sheetOffsets[s] = uint32_t(size);
        size += plans[s].bytes;
    }
    if (size > UINT32_MAX)
        return false; // the format counts the stream's bytes in 32 bits

    // The stream, checked against the size given in the file's head.
    auto writeStream = [&](Writer &w) {
        write_globals(w, sheets_, sheetOffsets, shared);
        const uint32_t *nextText = textIndex.data();
        for (size_t s = 0; s < sheets_.size(); ++s)
            write_sheet(w, sheets_[s].grid_, plans[s], s == 0, nextText);
        return w.position() == size;
    };
    if (size < cfb::MINI_STREAM_CUTOFF) { // a short stream lives inside the file's head
        Writer w;
        if (!writeStream(w))
            return false;
        const cfb::StreamView workbook{WORKBOOK_STREAM, w.stream()};
        const std::vector<uint8_t> file = cfb::write_file({&workbook, 1});
        return put(file.data(), file.size());
    }
    const cfb::StreamEntry workbook{WORKBOOK_STREAM, size, nullptr};
    const std::vector<uint8_t> head = cfb::write_head({&workbook, 1});
    const std::vector<uint8_t> fill(cfb::sector_fill(size), 0);
    Writer w(put);
    return put(head.data(), head.size()) && writeStream(w) && w.finish() && put(fill.data(), fill.size());
}

std::vector<uint8_t> XlsWorkbook::serialize() const
{
    std::vector<uint8_t> file;
    const bool written = writeFile([&](const uint8_t *data, size_t size) {
        file.insert(file.end(), data, data + size);
        return true;
    });
    if (!written)
        file.clear();
    return file;
}

bool XlsWorkbook::save(const std::string &path, std::string *error) const
{
    const auto fail = [error](const char *why) {
        if (error)
            *error = why;
        return false;
    };
    if (sheets_.empty())
        return fail("the workbook has no sheet"); // spreadsheet programs refuse a workbook without sheets
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return fail(std::strerror(errno));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    int failure = 0;
    const bool written = writeFile([fd, &failure](const uint8_t *data, size_t size) {
        const bool ok = write_fully(fd, data, size);
        if (!ok && failure == 0)
            failure = errno;
        return ok;
    });
    const bool closed = ::close(fd) == 0;
    if (written && !closed)
        failure = errno;
    if (written && closed && std::rename(tmp.c_str(), path.c_str()) != 0)
        failure = errno;
    if (failure != 0 || !written) {
        std::remove(tmp.c_str());
        return fail(failure ? std::strerror(failure) : "the file cannot be written");
    }
    return true;
}
