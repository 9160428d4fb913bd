// The serial-input decoders. Every decoder keeps its state across calls, so a frame may arrive in any
// number of pieces; every buffer index is bounded by its table.
#include "recorder/online/serial_input.h"

#include "recorder/online/sample_store.h"

#include <algorithm>
#include <cstring>

// Turns the byte stream of a serial sensor into value slots and outputs one slot per channel at
// its output steps. iser_inp opens the port and restarts the decoders; after that ser_inp drains
// the port through GetSO2 and decode_byte, picks its slot and passes the value to stobuff. The
// port, the slots and the state counters are shared by all serial channels, and the counters mean
// something different in each protocol, so initialising one channel restarts decoding for the
// others as well.
PortHandle sin_fp = nullptr;
uint16_t noninbuff[NONIN_SLOTS];
uint16_t xsinpbuff1[XSINP_SLOTS];
uint16_t sinpbuff1[XSINP_SLOTS];
uint8_t nonincnt = 0, noninfrm = 0, xsinput = 0, decode_gps = 0;
char GPS_GPGGA[GPS_BYTES + 1];

namespace {

constexpr uint16_t BAUD_9600 = 14;  // baud codes of the port layer
constexpr uint16_t BAUD_38400 = 16;

// Protocol 0's frame: its words and where the next byte goes.
uint16_t xwords[XSINP_SLOTS];
uint8_t xlen = 0;  // data bytes of the frame
uint8_t xdone = 0; // data bytes received
uint8_t holder = 0; // protocol 4's high bits
int gps_pos = 0;
uint16_t urb_word = 0;

void set_rate(uint16_t code)
{
    Serial_SetBaud(sin_fp, code);
}

// xsinput is the place in the frame: 0 waits for 0xAB, 1 for 0xCD, 2 for the length, 3 takes data.
void framed_word(uint8_t b)
{
    switch (xsinput) {
    case 0:
        if (b == 0xAB)
            xsinput = 1;
        return;
    case 1:
        xsinput = b == 0xCD ? 2 : 0;
        return;
    case 2:
        // Ten bytes fill the five words, so a larger length is cut to 10 and the rest of such a
        // frame is read as a search for the next header.
        xlen = b > 10 ? 10 : b;
        xdone = 0;
        std::memset(xwords, 0, sizeof xwords);
        xsinput = xlen ? 3 : 0;
        return;
    default: {
        // Counted back from the end of the frame, a byte in an even place is a high byte: the last byte
        // is always a low byte, and an odd count makes the first byte the low half of word 0.
        const int fromEnd = xlen - xdone; // 1 for the last byte
        // Length 3 with bytes 01 23 45 puts 01 into word 0 as 0x0001, then 23 and 45 into word 1
        // as 0x2345.
        const int word = (xdone + (xlen & 1)) / 2;
        if (word < XSINP_SLOTS) {
            if (fromEnd % 2 == 0)
                xwords[word] = uint16_t(b << 8);
            else
                xwords[word] = uint16_t(xwords[word] | b);
        }
        if (++xdone >= xlen) {
            // Publishing only the complete frame keeps half-received words away from ser_inp.
            // Words beyond a short frame become 0, since xwords was cleared at the length byte.
            std::memcpy(xsinpbuff1, xwords, sizeof xwords);
            xsinput = 0;
        }
        return;
    }
    }
}

// Five-byte frames. The first byte has a running count of 0 to 3 in its top two bits and goes
// whole to slot 2 plus that count. The next two bytes are the high bytes of slots 0 and 1, the
// last two their low bytes: 12 34 56 78 gives 0x1256 and 0x3478.
void oximeter5(uint8_t b)
{
    switch (nonincnt) {
    case 0:
        if ((b >> 6) == noninfrm) {
            noninbuff[2 + noninfrm] = b;
            noninfrm = uint8_t((noninfrm + 1) & 3);
            nonincnt = 1;
        } else {
            // After a mismatch the decoder waits for a first byte with count 1, skipping
            // everything before it.
            noninfrm = 1;
        }
        return;
    case 1: noninbuff[0] = uint16_t(b << 8); break;
    case 2: noninbuff[1] = uint16_t(b << 8); break;
    case 3: noninbuff[0] |= b; break;
    case 4:
        noninbuff[1] |= b;
        nonincnt = 0;
        return;
    default:
        nonincnt = 0;
        noninfrm = 1;
        return;
    }
    ++nonincnt;
}

// 0xA8 both opens and closes a frame. One arriving with bytes collected ends the frame; one
// arriving with none is taken as an opening, so doubled delimiters do no harm. GPS_GPGGA serves as
// the frame buffer here, and bytes beyond its 75 are dropped.
void monitor_frame(uint8_t b)
{
    if (b == 0xA8) {
        if (decode_gps && gps_pos > 0) {
            DecodeMCC(reinterpret_cast<uint8_t *>(GPS_GPGGA), gps_pos);
            decode_gps = 0;
        } else {
            decode_gps = 1;
        }
        gps_pos = 0;
        return;
    }
    if (decode_gps && gps_pos < GPS_BYTES)
        GPS_GPGGA[gps_pos++] = char(b);
}

// Five-byte packets beginning with 1: two bytes go straight to slots 0 and 1, the fourth means
// something different by packet number, the fifth is dropped. Bit 0 of the second byte restarts
// the packet number in noninfrm.
void oximeter_start(uint8_t fltmsk, uint8_t b)
{
    switch (nonincnt) {
    case 0:
        if (b == 1)
            nonincnt = 1;
        return;
    case 1:
        noninbuff[0] = b;
        if (b & 1)
            noninfrm = 0;
        break;
    case 2: noninbuff[1] = b; break;
    case 3: {
        const bool extended = fltmsk & 0x10;
        const uint8_t first = extended ? 13 : 0;
        // A value wider than seven bits is spread over two packets: 1 in holder and then 5 give 1
        // * 128 + 5 = 133.
        if (noninfrm == first)
            holder = b;
        else if (noninfrm == first + 1)
            noninbuff[2] = uint16_t(b | (holder << 7));
        else if (noninfrm == first + 2)
            noninbuff[3] = b;
        if (noninfrm == 10)
            noninbuff[4] = b;
        break;
    }
    default:
        nonincnt = 0;
        ++noninfrm;
        return;
    }
    ++nonincnt;
}

void logger_word(uint8_t b)
{
    if (nonincnt < 4) {
        // Letters of either case work, as the mask drops the lower-case bit: 'A' and 'a' both
        // become 65 - 55 = 10.
        const uint8_t digit = b < ':' ? (b & 0x0F) : uint8_t(((b & 0x4F) - 55) & 0x0F);
        urb_word = uint16_t((urb_word << 4) | digit);
        ++nonincnt;
        return;
    }
    // The word is decoded only at the space; other bytes after the fourth digit are skipped.
    if (b == ' ') {
        decode_urb(urb_word);
        urb_word = 0;
        nonincnt = 0;
    }
}

void three_byte(uint8_t b)
{
    // Only the first byte of a group has its top bit set, so such a byte restarts the group
    // wherever the decoder stood.
    if (b & 0x80) {
        noninbuff[0] = b;
        nonincnt = 1;
        return;
    }
    if (nonincnt == 1) {
        // The two lowest bits of the first byte become bits 7 and 8 of the value: 0x82 followed by
        // 5 gives 256 + 5 = 261.
        noninbuff[2] = uint16_t(((noninbuff[0] * 128) & 0x1FF) | b);
        nonincnt = 2;
    } else if (nonincnt == 2) {
        noninbuff[3] = b;
        nonincnt = 3;
    }
}

void gps(uint8_t b)
{
    static const char head[] = "$GPGGA,";
    // State 1 collects and 2 marks a finished sentence, which stays untouched until decode_gps is
    // 1 again.
    if (decode_gps != 1)
        return;
    if (nonincnt < 7) {
        if (b == uint8_t(head[nonincnt]))
            ++nonincnt;
        else
            nonincnt = b == '$' ? 1 : 0;
        gps_pos = 0;
        return;
    }
    if (b == '\r' || b == '\n' || gps_pos >= GPS_BYTES - 1) {
        GPS_GPGGA[gps_pos] = 0;
        decode_gps = 2;
        return;
    }
    GPS_GPGGA[gps_pos++] = char(b);
}

} // namespace

void DecodeMCC(uint8_t *f, int len)
{
    // Unstuff in place: A9 88 is A8, A9 89 is A9.
    int n = 0;
    for (int i = 0; i < len; ++i) {
        if (f[i] == 0xA9 && i + 1 < len && (f[i + 1] == 0x88 || f[i + 1] == 0x89)) {
            f[n++] = f[i + 1] == 0x88 ? 0xA8 : 0xA9;
            ++i;
        } else {
            f[n++] = f[i];
        }
    }
    if (n < 2 || f[0] != 0x7F)
        return;
    const uint8_t cmd = f[1];
    // Bytes missing from a short frame read as 0; d(1) is the first byte after the command.
    auto d = [&](int k) -> uint16_t { return 1 + k < n ? f[1 + k] : 0; };
    switch (cmd) {
    case 1: noninbuff[0] = d(1); break;
    case 2: noninbuff[1] = uint16_t(d(1) * 256 + d(2)); break;
    case 8: noninbuff[2] = uint16_t(d(1) * 256 + d(2)); break;
    case 81:
        noninbuff[0] = d(1);
        noninbuff[1] = uint16_t(d(2) * 256 + d(3));
        noninbuff[3] = d(4);
        break;
    default: break;
    }
}

void decode_urb(uint16_t w)
{
    // Bits 11 to 14 select the slot: 0x0864 has selector 1 and puts 100 into slot 1. Selector 6 is
    // split again by bits 8 to 10.
    switch ((w >> 11) & 0x0F) {
    case 0: noninbuff[0] = w & 0x7FF; break;
    case 1: noninbuff[1] = w & 0x7FF; break;
    case 2: noninbuff[2] = w & 0x3FF; break;
    case 3: noninbuff[3] = w & 0x7FF; break;
    case 4: noninbuff[4] = w & 0x7FF; break;
    case 5: noninbuff[5] = w & 0x3FF; break;
    case 6:
        switch ((w >> 8) & 7) {
        case 0: noninbuff[6] = w & 0xFF; break;
        case 1: noninbuff[7] = w & 0xFF; break;
        case 6: noninbuff[8] = uint16_t((w & 0x8000) | (w & 0xFF)); break;
        default: noninbuff[9] = w & 0xFF; break;
        }
        break;
    case 7: noninbuff[10] = w & 0x3FF; break;
    case 8:
    case 9:
    case 10:
    case 11: break;
    // For selectors 12 to 15 only the upper two selector bits are fixed; the lower two belong to
    // the 13-bit value.
    default: noninbuff[11] = w & 0x1FFF; break;
    }
}

void decode_byte(uint8_t fltmsk, uint8_t b)
{
    switch ((fltmsk >> 4) & 7) {
    case 2: oximeter5(b); break;
    case 3: monitor_frame(b); break;
    case 4: oximeter_start(fltmsk, b); break;
    case 5: logger_word(b); break;
    case 6: three_byte(b); break;
    case 7: gps(b); break;
    default: framed_word(b); break;
    }
}

int GetSO2(uint8_t fltmsk)
{
    if (!sin_fp)
        return 0;
    uint8_t piece[256];
    for (int32_t w = Serial_GetSiz(sin_fp); w > 0; w = Serial_GetSiz(sin_fp)) {
        const int32_t n = Serial_Read(sin_fp, piece, std::min<int32_t>(w, int32_t(sizeof piece)));
        // A failed read ends the loop; otherwise bytes still reported as waiting would keep it
        // running.
        if (n <= 0)
            break;
        for (int32_t i = 0; i < n; ++i)
            decode_byte(fltmsk, piece[i]);
    }
    return 0;
}

void iser_inp(CHANPAR &cp)
{
    // The port is opened once and then shared. If opening fails, the next initialiser tries again,
    // and meanwhile GetSO2 returns at once.
    if (!sin_fp && !siport.isEmpty()) {
        QString name = siport;
        if (name.startsWith(QLatin1String("\\\\.\\")))
            name.remove(0, 4);
        sin_fp = Serial_Open(name.toLocal8Bit());
        if (sin_fp)
            set_rate(BAUD_9600);
    }
    decode_gps = nonincnt = noninfrm = xsinput = 0;
    gps_pos = 0;
    urb_word = 0;
    const int protocol = (cp.CHN_FLTMSK >> 4) & 7;
    // The GPS decoder ignores input unless decode_gps is 1, so this has to follow the clearing
    // above.
    if (protocol == 7)
        decode_gps = 1;
    if ((protocol == 2 || protocol == 5 || protocol == 7) && sin_fp)
        set_rate(BAUD_38400);
}

void ser_inp(uint16_t, CHANPAR &cp)
{
    const uint8_t m = cp.CHN_FLTMSK;
    const int protocol = (m >> 4) & 7;
    // Draining happens on every call, not just at output steps, so bytes do not pile up in
    // between. Protocol 1 reads its own table and leaves the port alone.
    if (protocol != 1)
        GetSO2(m);
    const int c = m & 0x0F;
    // The value index has 16 values, the tables of protocols 0 and 1 five slots for c / 2: an index of
    // 10 to 15 lies past them, reads 0 and clears nothing.
    uint16_t *slot;
    if (protocol == 1)
        slot = c / 2 < XSINP_SLOTS ? &sinpbuff1[c / 2] : nullptr;
    else if (protocol == 2 || protocol == 3)
        slot = &noninbuff[c];
    else if (m & 0x40)
        slot = (m & 0x10) ? &noninbuff[c] : &noninbuff[c / 2];
    else
        slot = c / 2 < XSINP_SLOTS ? &xsinpbuff1[c / 2] : nullptr;
    if (cp.CHN_STOVAL == 0)
        return;
    // The counter fires at 1 and is reloaded, so CHN_STOVAL 4 gives an output on every fourth
    // call.
    const uint8_t before = cp.CHN_STOCNT--;
    if (before != 1)
        return;
    cp.CHN_STOCNT = cp.CHN_STOVAL;
    cp.CHN_RESULT = slot ? *slot : 0;
    // A value is output once and then reads 0 until the decoder delivers another. Bit 7 of the
    // mask, or protocol 2, keeps it for repeated output.
    if (slot && !(m & 0x80) && protocol != 2)
        *slot = 0;
    stobuff(cp);
}

void reset_serial_input()
{
    if (sin_fp)
        Serial_Close(sin_fp);
    sin_fp = nullptr;
    std::memset(noninbuff, 0, sizeof noninbuff);
    std::memset(xsinpbuff1, 0, sizeof xsinpbuff1);
    std::memset(sinpbuff1, 0, sizeof sinpbuff1);
    nonincnt = noninfrm = xsinput = decode_gps = 0;
    std::memset(GPS_GPGGA, 0, sizeof GPS_GPGGA);
    gps_pos = 0;
    urb_word = 0;
}
