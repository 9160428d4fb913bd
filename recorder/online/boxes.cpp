// The trigger box and the packet box. Both read only the bytes already waiting on port 2, so a step never
// waits; every write into a script array is bounded by the array's size.
#include "recorder/online/boxes.h"

#include "engine/TCL_structs.h"
#include "engine/timebase.h"
#include "recorder/hex_digit.h"
#include "platform/ports/ports.h"

#include <cstring>

// Decodes two byte streams arriving on serial port 2 and keeps their results where scripts can
// read them. installtbox and pbinit enable the boxes; from then on tboxhandler turns text lines
// into entries of tbox, read through tboxget, and pbhandler assembles binary packets in pb_buffer
// and stores their values in script arrays. Both handlers take from the same port, and tboxp and
// pbproc are their on switches. Packet state stays in file variables between calls, so a packet
// may arrive spread over several passes.
TBOX tbox[NUM_TBOX_EVENTS];

namespace {

constexpr int LINE = 32;
constexpr int HEAD = 13;
constexpr int PB_BUFFER = 100;
constexpr double NEW_SERIES_US = 1000000.0;
constexpr int BUFF800 = 799;

uint8_t pb_buffer[PB_BUFFER];
int pb_pos = 0;
bool cmdstart = false, datastart = false;
int16_t pb_data = 0, pb_copy = 0, pb_raw = 0; // 1-based array numbers; 0 none
double lastbpt = 0;

// The result is an int so that the failure value -1 stays distinct from the byte 0xFF, which is a
// packet mark.
int read_byte()
{
    uint8_t b = 0;
    return Serial_Read(spath2, &b, 1) == 1 ? b : -1;
}

// Single bytes while bytes wait, up to and including a line feed; the first into line[from..LINE).
void rest_of_line(uint8_t *line, int from)
{
    // Bytes beyond LINE are still read but dropped, so an overlong line is consumed without
    // writing past the buffer.
    int at = from;
    while (_gs_srdy2() > 0) {
        const int b = read_byte();
        if (b < 0)
            return;
        if (at < LINE)
            line[at++] = uint8_t(b);
        if (b == '\n')
            return;
    }
}

// Skips leading white space, then stops at the first character that is no hexadecimal digit or at
// end: "00001F40" gives 8000.
uint32_t hex_from(const uint8_t *p, int from, int end)
{
    int i = from;
    while (i < end && (p[i] == ' ' || p[i] == '\r' || p[i] == '\n' || p[i] == '\t'))
        ++i;
    uint32_t v = 0;
    for (; i < end; ++i) {
        const int d = hex_digit(uint32_t(p[i]));
        if (d < 0)
            break;
        v = (v << 4) | uint32_t(d);
    }
    return v;
}

// Looked up afresh at each use, because a script can free an array between two packets.
ABUFF *array_of(int16_t n)
{
    if (n < 1 || n > NUM_ABUFFERS)
        return nullptr;
    ABUFF &a = abuffers[n - 1];
    return a.SIZE && a.ADRESS ? &a : nullptr;
}

void append(uint8_t b)
{
    // The position wraps to 0 after index 98, so pb_pos always stays within 0 to 98.
    pb_buffer[pb_pos] = b;
    if (++pb_pos >= PB_BUFFER - 1)
        pb_pos = 0;
}

// The first count buffer bytes as numbers into the raw array from element first on.
void raw_bytes(int first, int count)
{
    ABUFF *r = array_of(pb_raw);
    if (!r)
        return;
    for (int k = 0; k < count && uint32_t(first + k) < r->SIZE; ++k)
        r->ADRESS[first + k] = pb_buffer[k];
}

} // namespace

int installtbox()
{
    if (!spath2)
        return 1;
    tboxp = tbox;
    skipser2();
    std::memset(tbox, 0, sizeof tbox);
    return 0;
}

void tboxhandler()
{
    if (!tboxp || !spath2)
        return;
    while (_gs_srdy2() > HEAD - 1) {
        uint8_t line[LINE] = {};
        const int32_t got = Serial_Read(spath2, line, HEAD);
        if (got <= 0)
            return;
        // Without the colon at index 8 the read did not begin at a message head; dropping the rest
        // of the line lets the next read start at one.
        if (got < HEAD || line[8] != ':') {
            rest_of_line(line, got);
            continue;
        }
        const uint32_t mstime = hex_from(line, 0, 8);
        const uint8_t t = uint8_t(hex_from(line, 9, 11));
        if (t & 0x40) {
            rest_of_line(line, HEAD);
            // Type 0x40 exactly goes to entry 30, and any other type with that bit, such as 0x41,
            // to entry 31.
            const int e = t == 0x40 ? 30 : 31;
            tbox[e].TYPE = t;
            tbox[e].MSTIMEon = mstime;
            tbox[e].MSTIMEoff = hex_from(line, 12, LINE);
            continue;
        }
        if (t == 0) {
            if (_gs_srdy2() <= 8)
                return; // the value bytes come as the next message head later
            const int32_t more = Serial_Read(spath2, line + HEAD, 9);
            if (more <= 0)
                return;
            // Index 12, the last byte of the head, is already part of the value. A value of
            // 00030005 gives val1 3 and val2 5.
            const uint32_t lval = hex_from(line, 12, HEAD + more);
            tbox[0].val1 = uint16_t(lval / 65536);
            tbox[0].val2 = uint16_t(lval & 0xFFFF);
            tbox[0].TYPE = 0;
            tbox[0].MSTIMEoff = mstime;
            continue;
        }
        // The low five bits give 0 to 31, always a valid entry. Type 0x83 sets the on time of
        // entry 3 and type 0x03 its off time; the other time is kept.
        const int e = t & 0x1F;
        tbox[e].TYPE = t;
        if (t & 0x80)
            tbox[e].MSTIMEon = mstime;
        else
            tbox[e].MSTIMEoff = mstime;
    }
}

double tboxget(int16_t n, int16_t k)
{
    if (n < 0 || n >= NUM_TBOX_EVENTS)
        return 0;
    const TBOX &e = tbox[n];
    switch (k) {
    case 1: return e.TYPE;
    case 2: return e.MSTIMEon;
    case 3: return e.MSTIMEoff;
    case 4: return e.val1;
    case 5: return e.val2;
    default: return 0;
    }
}

void pbinit(int16_t a, int16_t c, int16_t r)
{
    if (a == 0) {
        pbproc = 0;
        return;
    }
    // Invalid arrays leave the earlier setup as it was, running or not.
    if (!array_of(a) || !array_of(c))
        return;
    pb_data = a;
    pb_copy = c;
    pb_raw = r >= 1 && r <= NUM_ABUFFERS ? r : 0;
    pb_pos = 0;
    cmdstart = datastart = false;
    pbproc = uint8_t(a);
}

void pbhandler()
{
    while (pbproc && spath2 && _gs_srdy2() > 0) {
        const int v = read_byte();
        if (v < 0)
            return;
        const uint8_t b = uint8_t(v);
        if (b == 0xFE) {
            cmdstart = true;
            if (ABUFF *raw = array_of(pb_raw))
                raw->CPOS = 0;
            pb_buffer[0] = b;
            pb_pos = 1;
            continue;
        }
        if (cmdstart) {
            if (b == 0xFF) {
                raw_bytes(0, pb_pos);
                cmdstart = false;
                if (ABUFF *raw = array_of(pb_raw))
                    raw->CPOS = uint32_t(pb_pos);
                // The closing 0xFF becomes the first byte of whatever follows.
                pb_buffer[0] = b;
                pb_pos = 1;
            } else {
                append(b);
            }
            continue;
        }
        if (b == 0x07) {
            datastart = true;
            pb_buffer[0] = b;
            pb_pos = 1;
            continue;
        }
        if (b == 0xFC && datastart) {
            ABUFF *data = array_of(pb_data);
            ABUFF *copy = array_of(pb_copy);
            if (!data || !copy) {
                // The script freed an array: the box stops.
                pbproc = 0;
                return;
            }
            const double now = GetUs();
            // A gap of more than one second starts a new series: the old values move to the copy
            // array as far as it reaches, and the data array is cleared.
            if (now - lastbpt > NEW_SERIES_US) {
                data->CPOS = 0;
                for (uint32_t k = 0; k < data->SIZE; ++k) {
                    if (k < copy->SIZE)
                        copy->ADRESS[k] = data->ADRESS[k];
                    data->ADRESS[k] = 0;
                }
                buffers[BUFF800] = 1.0;
            }
            raw_bytes(8, pb_pos);
            if (data->CPOS >= data->SIZE)
                data->CPOS = 0;
            // Low byte first, less 0x4000: bytes 0x10 and 0x40 give 16. A packet too short for a
            // byte counts it as 0.
            const int lo = pb_pos > 3 ? pb_buffer[3] : 0, hi = pb_pos > 4 ? pb_buffer[4] : 0;
            data->ADRESS[data->CPOS] = double(uint16_t(lo + 256 * hi - 0x4000));
            if (++data->CPOS >= data->SIZE)
                data->CPOS = 0;
            datastart = false;
            pb_pos = 0;
            lastbpt = now;
            continue;
        }
        append(b);
    }
}

void end_boxes()
{
    // The entries of tbox stay readable after the run; reset_boxes clears them.
    tboxp = nullptr;
    pbproc = 0;
    pb_data = pb_copy = pb_raw = 0;
}

void reset_boxes()
{
    end_boxes();
    std::memset(tbox, 0, sizeof tbox);
    std::memset(pb_buffer, 0, sizeof pb_buffer);
    pb_pos = 0;
    cmdstart = datastart = false;
    lastbpt = 0;
}
