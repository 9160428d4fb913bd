// The DEF definition file. The text is read line by line; every number in it is taken as untrusted: a
// line is never read past its end, at most 80 channel lines are taken, display lines name channels 1 to
// 80 only, and a divider of 0 leaves the scale factor at 0 rather than dividing by it.
#include "recorder/files/def_file.h"

#include "engine/arrays.h"
#include "engine/convert.h"
#include "engine/script_file.h"
#include "recorder/hex_digit.h"
#include "recorder/rates.h"
#include "recorder/files/zdd_notes.h"

#include <QFile>
#include <QFileInfo>
#include "engine/whole_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int TOKEN_MAX = 46;         // characters of a number token that count
constexpr uint8_t CHANNEL_OFF = 0x80; // CHN_SIZE: channel not used
constexpr float DEFAULT_RANGE = 100.0f;
constexpr int16_t DEF_HWRES = 12;
// finish() clears this bit of SYSF2 unless a channel of kind 0x86 was read; a channel of that kind
// does not set it by itself.
constexpr uint8_t SYSF2_SERIAL_INPUT = 0x10;

// CP_BFLAGS bits that a display line carries, by their place in the line's flag word.
constexpr uint16_t CPB_SIGN = 1u << 0;
constexpr uint16_t CPB_ALTD = 1u << 1;
constexpr uint16_t CPB_TFIT = 1u << 9;
constexpr uint16_t CPB_NDC = 1u << 13;
constexpr uint16_t CPB_IM1 = 1u << 14;
constexpr uint16_t CPB_IM2 = 1u << 15;
// The index in this array is the bit number in the file's flag word, so the order is part of the
// file format and differs from the bit order in CP_BFLAGS. Example: CPB_ALTD and CPB_TFIT together
// are 0x0202 in CP_BFLAGS and, at indexes 3 and 1, 0x000A in the file.
constexpr uint16_t DISPLAY_FLAGS[] = {CPB_SIGN, CPB_TFIT, CPB_NDC, CPB_ALTD, CPB_IM1, CPB_IM2};
// Must name the same bits as DISPLAY_FLAGS: display() clears these before it sets the ones a line
// gives, and leaves the other bits of CP_BFLAGS alone.
constexpr uint16_t DISPLAY_FLAG_MASK = CPB_SIGN | CPB_TFIT | CPB_NDC | CPB_ALTD | CPB_IM1 | CPB_IM2;

// Decides whether the F, E and C lines have their additional columns. Reader and writer both ask
// here, which keeps their columns in step.
bool has_extended_fields(uint16_t family)
{
    return family == RECORDER_FAMILY || family == FAMILY_87;
}

// The family a definition's layout follows: the one it was read with, else the identified recorder's.
uint16_t layout_family()
{
    // A negative def_family means that no definition has supplied a family yet.
    return def_family >= 0 ? uint16_t(def_family) : subvers;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t';
}

void skip_spaces(const char *&p, const char *end)
{
    while (p < end && is_space(*p))
        ++p;
}

// A number token from p on: "$" and hexadecimal digits, or decimal digits (hexadecimal without "$" when
// hexDefault). The value stops at the first character that is no digit of its base.
uint32_t read_number(const char *&p, const char *end, bool hexDefault)
{
    // A minus separates tokens like a space and is not a sign, so "-5" reads as 5. Signed fields
    // survive as hexadecimal instead: $FFFB cast to int16_t is -5.
    while (p < end && (is_space(*p) || *p == '-'))
        ++p;
    const char *start = p;
    // p moves behind the whole token even when the value stops earlier or the token is longer than
    // TOKEN_MAX, so that the next call starts at the next column.
    while (p < end && !is_space(*p) && *p != '\r' && *p != '-')
        ++p;
    const char *tokenEnd = std::min(p, start + TOKEN_MAX);
    const char *q = start;
    bool hex = hexDefault;
    if (q < tokenEnd && *q == '$') {
        hex = true;
        ++q;
    }
    // Examples: "$1F" gives 31; "1F" gives 1 in decimal, because F ends the value, and 31 with
    // hexDefault. An empty token gives 0, which is how columns missing at the end of a line are
    // read.
    uint32_t v = 0;
    for (; q < tokenEnd; ++q) {
        const int d = hex_digit(*q);
        if (d < 0 || (!hex && d > 9))
            break;
        // Unsigned arithmetic wraps at 32 bits, so of more than eight hexadecimal digits the last
        // eight remain: "$123456789" gives 0x23456789.
        v = v * (hex ? 16u : 10u) + uint32_t(d);
    }
    return v;
}

// Copies the next space-delimited word: at most `keep` characters into a zeroed field of `size`.
void read_word(const char *&p, const char *end, char *field, int size, int keep)
{
    // keep is not checked against size: it must not exceed it, and must be smaller if the field is
    // to end in a zero.
    std::memset(field, 0, size_t(size));
    skip_spaces(p, end);
    int n = 0;
    while (p < end && !is_space(*p)) {
        if (n < keep)
            field[n++] = *p;
        // Characters beyond keep are skipped but still consumed; otherwise the rest of a long word
        // would be taken for the next column.
        ++p;
    }
}

// Copies the rest of a line after its spaces into a field of `size`, terminated when shorter.
void read_rest(const char *p, const char *end, char *field, int size, bool terminated)
{
    std::memset(field, 0, size_t(size));
    skip_spaces(p, end);
    // Without terminated the text may fill the field to its last byte with no zero behind it. Such
    // a field, modmap for one, has to be read with its size as a limit, as field_text does.
    const int keep = terminated ? size - 1 : size;
    for (int n = 0; n < keep && p < end; ++n)
        field[n] = *p++;
}

bool starts(const char *p, const char *end, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    // The length is compared first, so memcmp never reads past the end of a short line.
    return size_t(end - p) >= n && std::memcmp(p, prefix, n) == 0;
}

bool is_digit_at(const char *p, const char *end, int offset)
{
    return end - p > offset && p[offset] >= '0' && p[offset] <= '9';
}

float float_of(uint32_t bits)
{
    // Display lines carry floats as their bit pattern, not as decimal text: $42C80000 is 100.0.
    // Copying the bytes keeps the value exact, and bits_of is the way back.
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t bits_of(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The kinds whose raw values are shown without the definition's offset.
bool shows_without_offset(uint8_t kind)
{
    // channel() sets CP_SDOFFS to 0 for these kinds, while CHN_OFFSET keeps the number from the
    // file and is written back from there.
    switch (kind) {
    case 0x01:
    case 0x02:
    case 0x84:
    case 0x85:
    case 0x89:
    case 0x90:
    case 0x91: return true;
    default: return false;
    }
}

// What a definition text's reading keeps between its lines.
struct DefReader {
    int nextEntry = 0;        // olpars entry of the next channel line
    uint16_t family = 0;      // the file's family code (its V line)
    bool serialInput = false; // a channel of kind 0x86 was read

    void line(const char *p, const char *end);
    void identity(const char *p, const char *end);
    void channel(const char *p, const char *end);
    void display(const char *p, const char *end);
    void channelSet(const char *p, const char *end);
    void finish();
};

void DefReader::identity(const char *p, const char *end)
{
    skip_spaces(p, end);
    // The parts stand at fixed columns counted from the first character that is no space: version
    // at 0, family at 5, subtype at 8. "0412-87-03" gives version 412, family 87 and subtype 3. A
    // part that the line is too short for is not assigned.
    const char *v = p;
    const char *q = v;
    version = int16_t(read_number(q, end, false));
    if (end - v > 5) {
        q = v + 5;
        // The family decides how many columns later lines have, so the V line has to come before
        // the F, E and C lines; until then family is 0.
        family = uint16_t(read_number(q, end, false));
        subvers = family;
    }
    // With a family of three digits the second dash is not at column 7, and subtype keeps its
    // former value.
    if (end - v > 8 && v[7] == '-') {
        q = v + 8;
        subtype = int16_t(read_number(q, end, false));
    }
}

void DefReader::channel(const char *p, const char *end)
{
    if (nextEntry >= NUM_CHANNELS)
        return;
    // Entries are filled in the order of the C lines: the third such line fills olpars[2] whatever
    // number it bears. The reset also drops the "off" mark set by load_def_text, so the line's own
    // SIZ column decides whether the channel is on.
    CHANPAR &cp = olpars[nextEntry++];
    cp = CHANPAR{};
    while (p < end && !is_space(*p)) // the channel number is not used
        ++p;
    read_word(p, end, cp.CHN_NAME, sizeof cp.CHN_NAME, 6);
    read_word(p, end, cp.CHN_UNIT, sizeof cp.CHN_UNIT, 4);
    // Leaves three characters of the unit and a terminator: "mmHg" is kept as "mmH".
    cp.CHN_UNIT[3] = 0;
    cp.CHN_TYPE = uint8_t(read_number(p, end, false));
    cp.CHN_SIZE = uint8_t(read_number(p, end, false));
    cp.CHN_SCNVAL = uint8_t(read_number(p, end, false));
    cp.CHN_FLTMSK = uint8_t(read_number(p, end, false));
    cp.CHN_STOVAL = uint8_t(read_number(p, end, false));
    cp.CHN_TIMMUX = uint8_t(read_number(p, end, false));
    cp.CHN_MULF = uint16_t(read_number(p, end, false));
    cp.CHN_OFFSET = uint16_t(read_number(p, end, false));
    cp.CHN_DIVF = uint16_t(read_number(p, end, false));
    cp.CHN_DRSVD1 = uint16_t(read_number(p, end, false));
    if (has_extended_fields(family)) {
        cp.CP_MVALUE = int16_t(read_number(p, end, false));
        cp.CP_CHFLAG = uint8_t(read_number(p, end, false));
        cp.CP_HWHP = uint8_t(read_number(p, end, false));
        cp.CP_HWAMPL = uint16_t(read_number(p, end, false));
        cp.CP_HWLP = uint16_t(read_number(p, end, false));
        // This column and the last one are read without being stored, to keep the columns aligned;
        // def_text writes 0 in both places.
        read_number(p, end, false);
        cp.CP_RESVD1 = read_number(p, end, false);
        cp.CP_RESVD2 = read_number(p, end, false);
        read_number(p, end, false);
    }
    if (cp.CHN_DIVF != 0)
        cp.CP_YFLOUT = float(cp.CHN_MULF) / float(cp.CHN_DIVF);
    // Bits 2 to 6 of CHN_SIZE become bits 0 to 4, and bits 5 and 6 come from CP_CHFLAG. Example:
    // size 0x0D and flags 0x20 give 3 | 0x20 = 0x23.
    cp.CHN_ALIAS = uint8_t(((cp.CHN_SIZE >> 2) & 0x1F) | (cp.CP_CHFLAG & 0x60));
    cp.CHN_HWRES = DEF_HWRES;
    cp.CP_FILNUM = -1;
    cp.CP_SDOFFS = shows_without_offset(cp.CHN_TYPE) ? 0 : cp.CHN_OFFSET;
    if (cp.CHN_TYPE == KIND_SERIAL_INPUT)
        serialInput = true;
}

void DefReader::display(const char *p, const char *end)
{
    p += 2; // "*C"
    // Unlike a C line, a display line is assigned by its number. A number outside 1 to 80 is
    // applied to channel 1, not skipped.
    uint32_t n = read_number(p, end, false);
    if (n < 1 || n > NUM_CHANNELS)
        n = 1;
    CHANPAR &cp = olpars[n - 1];
    cp.CP_FYRANGE = float_of(read_number(p, end, false));
    cp.CP_FTMPOFF = float_of(read_number(p, end, false));
    // The offset in raw units needs the scale that channel() computed, so a channel's C line must
    // come before its *C line. Example: factor 1 and divider 2 give a scale of 0.5, and an offset
    // of 10.0 becomes 20. A scale of 0 gives 0.
    cp.CP_TMPOFF = cp.CP_YFLOUT != 0 ? trunc16(double(cp.CP_FTMPOFF) / double(cp.CP_YFLOUT)) : 0;
    skip_spaces(p, end);
    // The maps and, further on, the flag word are optional. A next token without "$" ends the line
    // here and leaves the remaining fields as they are.
    if (p >= end || *p != '$')
        return;
    cp.CP_XMAP = int16_t(read_number(p, end, false));
    cp.CP_YMAP = int16_t(read_number(p, end, false));
    // Cleared before the flag word is looked for: a line that has the maps but no flag word leaves
    // these six flags off.
    cp.CP_BFLAGS &= uint16_t(~DISPLAY_FLAG_MASK);
    skip_spaces(p, end);
    if (p >= end || *p != '$')
        return;
    const uint32_t word = read_number(p, end, false);
    for (size_t bit = 0; bit < std::size(DISPLAY_FLAGS); ++bit)
        if (word & (1u << bit))
            cp.CP_BFLAGS |= DISPLAY_FLAGS[bit];
    cp.CP_CIRC = uint8_t(read_number(p, end, false));
}

void DefReader::channelSet(const char *p, const char *end)
{
    // line() has already checked that p[2] is a digit. "*X1" is set 0; "*X0" gives -1 and "*X9"
    // gives 8, and both are refused.
    const int s = p[2] - '1';
    if (s < 0 || s >= NUM_CHANNEL_SETS)
        return;
    p += 3;
    CHINDEX &set = olindex[s];
    // Readers of a set loop over its count: a count beyond the 16 places is cut to them.
    const uint32_t count = read_number(p, end, false);
    set.CHMAX_IDX = int16_t(std::min<uint32_t>(count, CHANNEL_SET_PLACES));
    // The count does not limit this loop: the places are read in full, and those missing from the
    // line become 0.
    for (uint8_t &c : set.CHNUM_IDX)
        c = uint8_t(read_number(p, end, false));
}

// Picks the handler by the line's prefix and ignores a line that matches none. The line must not
// be empty, since *p is read without a test against end; load_def_text skips empty lines. The
// writer's heading "*CHN" begins like a display line, but the digit test after "*C" keeps it out.
void DefReader::line(const char *p, const char *end)
{
    if (starts(p, end, "SA"))
        return;
    if (starts(p, end, "V:"))
        identity(p + 2, end);
    else if (starts(p, end, "N:"))
        read_rest(p + 2, end, idfnam, DEF_NAME_SIZE, true);
    else if (starts(p, end, "*X:") || starts(p, end, "X:"))
        read_rest(p + (*p == '*' ? 3 : 2), end, modmap, DEF_MODMAP_SIZE, false);
    else if (starts(p, end, "*X") && is_digit_at(p, end, 2))
        channelSet(p, end);
    else if (starts(p, end, "*B:")) {
        p += 3;
        for (uint16_t &w : cirbuff)
            w = uint16_t(read_number(p, end, false));
    } else if (starts(p, end, "*S:")) {
        // Serial numbers are written as hexadecimal without "$", hence the hexadecimal default
        // here.
        p += 3;
        for (uint32_t &s : drecsernum)
            s = read_number(p, end, true);
    } else if (starts(p, end, "D:"))
        read_rest(p + 2, end, ilmdatim, DEF_DATE_SIZE, true);
    else if (starts(p, end, "R:")) {
        p += 2;
        tadds.GSCAN = uint16_t(read_number(p, end, false));
    } else if (starts(p, end, "F:")) {
        p += 2;
        tadds.SYSF1 = uint8_t(read_number(p, end, false));
        tadds.SYSF2 = uint8_t(read_number(p, end, false));
        if (has_extended_fields(family)) {
            tadds.SYSF3 = uint8_t(read_number(p, end, false));
            tadds.SYSF4 = uint8_t(read_number(p, end, false));
            tadds.SYSF5 = uint8_t(read_number(p, end, false));
        }
    } else if (starts(p, end, "E:")) {
        p += 2;
        tadds.EFLG1 = uint16_t(read_number(p, end, false));
        tadds.EFLG2 = uint16_t(read_number(p, end, false));
        if (has_extended_fields(family)) {
            tadds.EFLG3 = uint16_t(read_number(p, end, false));
            tadds.EFLG4 = uint16_t(read_number(p, end, false));
            tadds.EFLG5 = uint16_t(read_number(p, end, false));
            tadds.EFLG6 = uint16_t(read_number(p, end, false));
        }
    } else if (starts(p, end, "T:")) {
        p += 2;
        tadds.TFLG1 = uint16_t(read_number(p, end, false));
        tadds.TFLG2 = uint16_t(read_number(p, end, false));
    } else if (*p == 'C' && is_digit_at(p, end, 1))
        channel(p, end);
    else if (starts(p, end, "*C") && is_digit_at(p, end, 2))
        display(p, end);
}

// Must run once after the last line, because it needs the scan code, clock mode, family and
// channels together. It derives the rates, counts the channels that are on and marks the
// definition as loaded.
void DefReader::finish()
{
    // The rates follow the file's own family, scan code and clock mode, whatever file was opened last.
    for (CHANPAR &cp : olpars)
        _sushertz(tadds.GSCAN, tadds.SYSF1, cp, family);
    if (!serialInput)
        tadds.SYSF2 &= uint8_t(~SYSF2_SERIAL_INPUT);
    // For the other families, entries from the 23rd on stay in olpars but are neither counted,
    // listed in chnames nor given the default range.
    const int countable = family == RECORDER_FAMILY ? NUM_CHANNELS : DEF_SMALL_CHANNELS;
    uint16_t count = 0;
    for (const char *&name : chnames)
        name = nullptr;
    for (int i = 0; i < countable; ++i) {
        CHANPAR &cp = olpars[i];
        // A channel without a display line, or with a range of 0 there, gets a range of 100.
        if (cp.CP_FYRANGE == 0)
            cp.CP_FYRANGE = DEFAULT_RANGE;
        // The list has no gaps: with entries 0 and 2 on and 1 off, chnames[1] is the name of entry
        // 2. It holds pointers into olpars, so the renaming below shows through it.
        if (!(cp.CHN_SIZE & CHANNEL_OFF))
            chnames[count++] = cp.CHN_NAME;
    }
    tadds.CNUM = count;
    numchans = uint8_t(count);
    // ReadChSet takes this count as the highest channel number valid in the definition's sets.
    onl_onchans = count;
    dfile = 1;
    def_family = family;
    // Copied before the renaming, so olpars2 keeps the names as they stand in the file.
    std::memcpy(olpars2, olpars, sizeof olpars2);
    // A later channel named like an earlier one gets its first four characters and its own number.
    for (int i = 0; i < nextEntry; ++i) {
        if (olpars[i].CHN_NAME[0] == 0)
            continue;
        for (int j = i + 1; j < nextEntry; ++j) {
            char *name = olpars[j].CHN_NAME;
            if (std::strncmp(name, olpars[i].CHN_NAME, sizeof olpars[i].CHN_NAME) != 0)
                continue;
            // Formatted into a separate buffer because the old name is the source and is wiped
            // before the new one goes in. Example: with "EEG" in entries 1 and 3, the latter
            // becomes "EEG03".
            char renamed[sizeof olpars[j].CHN_NAME + 8];
            std::snprintf(renamed, sizeof renamed, "%.4s%02d", name, j + 1);
            std::memset(name, 0, sizeof olpars[j].CHN_NAME);
            std::memcpy(name, renamed, std::min(std::strlen(renamed), sizeof olpars[j].CHN_NAME - 1));
        }
    }
}

void appendf(QByteArray &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void appendf(QByteArray &out, const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, even when it was cut. Without
    // the limit of 511 characters a cut line would be appended from beyond the buffer.
    out.append(line, std::min<int>(n, int(sizeof line) - 1));
}

// The inverse of the loop in display(): CPB_TFIT, bit 9 in CP_BFLAGS, becomes bit 1 of the word.
uint16_t display_flag_word(uint16_t bflags)
{
    uint16_t word = 0;
    for (size_t bit = 0; bit < std::size(DISPLAY_FLAGS); ++bit)
        if (bflags & DISPLAY_FLAGS[bit])
            word |= uint16_t(1u << bit);
    return word;
}

// A field of n characters as a terminated text.
QByteArray field_text(const char *field, size_t n)
{
    // strnlen stops at n, so a field filled completely, without a terminator, is not read past its
    // end.
    return QByteArray(field, qsizetype(strnlen(field, n)));
}

} // namespace

uint32_t _nxtbyt(const char *&pos, const char *end)
{
    return read_number(pos, end, false);
}

// Text and line ends joined in order give the input back unchanged. "a", CR LF, LF, "b" yields
// three lines: "a" with CR LF, an empty one with LF, and "b" with no end. A line end at the very
// end adds no further empty line.
QList<DefLine> def_lines(const QByteArray &text)
{
    QList<DefLine> lines;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype stop = pos;
        while (stop < text.size() && text[stop] != '\r' && text[stop] != '\n')
            ++stop;
        qsizetype next = stop;
        if (next < text.size()) {
            next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
        }
        lines.append({text.mid(pos, stop - pos), text.mid(stop, next - stop)});
        pos = next;
    }
    return lines;
}

void load_def_text(const QByteArray &text)
{
    for (CHANPAR &cp : olpars) {
        cp = CHANPAR{};
        // Entries that no channel line fills stay marked as off, so finish() does not count them.
        cp.CHN_SIZE = CHANNEL_OFF;
    }
    // Fields not reset here, such as the scan code, the channel sets and modmap, keep their former
    // values when the text has no line for them.
    tadds.CNUM = 0;
    tadds.TFLG1 = tadds.TFLG2 = 0;
    std::memset(drecsernum, 0, sizeof drecsernum);

    DefReader reader;
    for (const DefLine &l : def_lines(text.left(DEF_TEXT_MAX))) {
        if (l.text.isEmpty())
            continue;
        // Lines after the end mark are ignored. The mark is not required: finish() runs without it
        // too, so even an empty text gives a loaded definition, with no channels.
        if (l.text.startsWith("SE"))
            break;
        reader.line(l.text.constData(), l.text.constData() + l.text.size());
    }
    reader.finish();
}

namespace ZDUtils {

int32_t LoadDef(const QString &path, int16_t)
{
    // Set before the file is opened, so it names the last path tried, even after a failure.
    lastdef = path;
    QFile f;
    if (!open_script_file(f, path, MAX_STREAMED_FILE_BYTES))
        return -1;
    load_def_text(f.read(DEF_TEXT_MAX));
    return 0;
}

int32_t _writdef(const QString &path)
{
    if (!dfile)
        return -2;
    WholeFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return -1;
    // Built after the open on purpose to note: def_text also changes the definition (idfnam, empty
    // names and units), and a failed open leaves that untouched.
    const QByteArray text = def_text(QFile::encodeName(QFileInfo(path).fileName()), QDateTime::currentDateTime());
    if (f.write(text) != text.size() || !f.commit())
        return -1;
    return 0;
}

} // namespace ZDUtils

QByteArray def_text(const QByteArray &name, const QDateTime &when)
{
    if (!dfile)
        return {};
    const uint16_t family = layout_family();
    const bool extended = has_extended_fields(family);
    // The channel lines of the family's layout: 80 for the recorder family, the five of family 87 and 21
    // for the others (the layout other programs read back).
    const int count = family == RECORDER_FAMILY ? NUM_CHANNELS : family == FAMILY_87 ? FAMILY_87_CHANNELS
                                                                                     : DEF_SMALL_WRITTEN_CHANNELS;
    QByteArray out;
    out += "SA\r";
    appendf(out, "V: %4.4d-%2.2d-%2.2d\r", int(version), int(int16_t(family)), int(subtype));
    appendf(out, "N: %.16s\r", name.constData());
    // The definition takes the name it is written under, cut to the field's size less its
    // terminator.
    std::memset(idfnam, 0, sizeof idfnam);
    std::memcpy(idfnam, name.constData(), size_t(std::min<qsizetype>(name.size(), DEF_NAME_SIZE - 1)));
    appendf(out, "*X: %.8s\r", field_text(modmap, sizeof modmap).constData());
    appendf(out, "*B: $%04x $%04x $%04x\r", cirbuff[0], cirbuff[1], cirbuff[2]);
    out += "*S:";
    for (uint32_t s : drecsernum)
        appendf(out, " %08x", s);
    out += "\r";
    const QDate d = when.date();
    const QTime t = when.time();
    appendf(out, "D: %02d.%02d.%02d %02d:%02d:%02d\r", d.day(), d.month(), d.year() % 100, t.hour(), t.minute(),
            t.second());
    // Zero-padded fields by their precision alone (a 0 flag beside a precision is ignored).
    appendf(out, "R: $%4.4x\r", tadds.GSCAN);
    appendf(out, "F: $%2.2x $%2.2x", tadds.SYSF1, tadds.SYSF2);
    if (extended)
        appendf(out, " $%2.2x $%2.2x $%2.2x", tadds.SYSF3, tadds.SYSF4, tadds.SYSF5);
    out += "\r";
    appendf(out, "E: $%4.4x $%4.4x", tadds.EFLG1, tadds.EFLG2);
    if (extended)
        appendf(out, " $%4.4x $%4.4x $%4.4x $%4.4x", tadds.EFLG3, tadds.EFLG4, tadds.EFLG5, tadds.EFLG6);
    out += "\r";
    appendf(out, "T: $%4.4x $%4.4x\r", tadds.TFLG1, tadds.TFLG2);
    out += "*CHN CHNAME UNIT TYP SIZ SCN FLT STO MUX DSLCF DOFFS SCALE RESVD\r";
    out += "*" + QByteArray(63, '-') + "\r";
    for (int n = 1; n <= count; ++n) {
        CHANPAR &cp = olpars[n - 1];
        // Stored in the definition, not just printed. The reader splits at spaces, so with a blank
        // name it would take the unit for the name and shift the columns after it; the empty unit
        // below is filled for the same reason.
        if (cp.CHN_NAME[0] == 0 || cp.CHN_NAME[0] == ' ')
            std::snprintf(cp.CHN_NAME, sizeof cp.CHN_NAME, "Chan%2.2d", n % 100); // at most 80 channels
        if (cp.CHN_UNIT[0] == 0)
            std::snprintf(cp.CHN_UNIT, sizeof cp.CHN_UNIT, "nu");
        appendf(out, "C%2.2d %-6.6s %-4.4s $%2.2x $%2.2x $%2.2x $%2.2x $%2.2x $%2.2x $%4.4x $%4.4x $%4.4x $%4.4x",
                n, field_text(cp.CHN_NAME, sizeof cp.CHN_NAME).constData(),
                field_text(cp.CHN_UNIT, sizeof cp.CHN_UNIT).constData(), cp.CHN_TYPE, cp.CHN_SIZE, cp.CHN_SCNVAL,
                cp.CHN_FLTMSK, cp.CHN_STOVAL, cp.CHN_TIMMUX, cp.CHN_MULF, cp.CHN_OFFSET, cp.CHN_DIVF,
                cp.CHN_DRSVD1);
        // The order and number of these columns must match the reads in channel(), including the
        // two zeros for the columns it discards.
        if (extended)
            appendf(out, " $%4.4x $%2.2x $%2.2x $%4.4x $%4.4x $%4.4x $%4.4x $%4.4x $%4.4x",
                    uint16_t(cp.CP_MVALUE), cp.CP_CHFLAG, cp.CP_HWHP, cp.CP_HWAMPL, cp.CP_HWLP, 0u, cp.CP_RESVD1,
                    cp.CP_RESVD2, 0u);
        out += "\r";
        // Follows its channel line because channel() resets the entry and supplies the scale that
        // display() needs.
        appendf(out, "*C%2.2d $%8.8x $%8.8x $%4.4x $%4.4x $%4.4x $%4.4x\r", n, bits_of(cp.CP_FYRANGE),
                bits_of(cp.CP_FTMPOFF), uint16_t(cp.CP_XMAP), uint16_t(cp.CP_YMAP), display_flag_word(cp.CP_BFLAGS),
                cp.CP_CIRC);
    }
    for (int s = 0; s < NUM_CHANNEL_SETS; ++s) {
        appendf(out, "*X%1.1d $%2.2x", s + 1, uint16_t(olindex[s].CHMAX_IDX));
        for (uint8_t c : olindex[s].CHNUM_IDX)
            appendf(out, " $%2.2x", c);
        out += "\r";
    }
    out += "SE\r";
    return out;
}

QByteArray getchndef(int16_t i)
{
    if (!dfile || i < 0 || i >= NUM_CHANNELS)
        return "error";
    const CHANPAR &cp = olpars[i];
    char text[128];
    // The low two bits of CHN_SIZE tell words from bytes: with neither set, a sample is one byte.
    // The printed number counts from 1, though i counts from 0.
    std::snprintf(text, sizeof text, "%2.2d: %-10s: %-5s: %s%4.0f Hz :%s", i + 1,
                  field_text(cp.CHN_NAME, sizeof cp.CHN_NAME).constData(),
                  field_text(cp.CHN_UNIT, sizeof cp.CHN_UNIT).constData(), (cp.CHN_SIZE & 3) ? " Word :" : " Byte :",
                  double(cp.CP_SHERTZ), (cp.CHN_SIZE & CHANNEL_OFF) ? " OFF" : "  ON");
    return text;
}

void ReadChSet(ABUFF &a, int16_t flag)
{
    CHINDEX *sets = flag ? olindex : chnindex;
    const int count = flag ? onl_onchans : cchanum;
    if (!redefine_elements(a, NUM_CHANNEL_SETS * CHANNEL_SET_PLACES))
        return;
    for (int s = 0; s < NUM_CHANNEL_SETS; ++s)
        for (int p = 0; p < CHANNEL_SET_PLACES; ++p) {
            // A reference on purpose: a channel number above the count is replaced in the set
            // itself, so reading the sets also changes the loaded table.
            uint8_t &c = sets[s].CHNUM_IDX[p];
            if (c != NO_CHANNEL && c > count)
                c = NO_CHANNEL;
            // The sets lie one after another: place 3 of set 2, both from 0, is element 2 * 16 + 3
            // = 35.
            a.ADRESS[s * CHANNEL_SET_PLACES + p] = c;
        }
}

int32_t WriteChSet(ABUFF &a, int16_t flag)
{
    if (a.SIZE == 0 || !a.ADRESS)
        return 0;
    CHINDEX *sets = flag ? olindex : chnindex;
    // An array shorter than the 128 places sets only as many as it has.
    const uint32_t n = std::min<uint32_t>(a.SIZE, NUM_CHANNEL_SETS * CHANNEL_SET_PLACES);
    for (uint32_t i = 0; i < n; ++i)
        sets[i / CHANNEL_SET_PLACES].CHNUM_IDX[i % CHANNEL_SET_PLACES] = uint8_t(trunc32(a.ADRESS[i]));
    // The recording's sets go back into its file; the definition's are written with the definition.
    return flag ? 0 : _wrfilinfo("CHSET8");
}
