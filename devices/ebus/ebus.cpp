// The eBUS listener (see ebus.h). A telegram as buffered: 0 source, 1 target, 2 primary command, 3
// secondary command, 4 data length, then the data bytes and the CRC; whatever follows on the bus up to
// the next SYN (acknowledge and answer bytes) is buffered too and shows in the hexadecimal copy.
#include "devices/ebus/ebus.h"

#include "devices/sockets.h"
#include "engine/TCL_EXECUTE.h"
#include "recorder/ports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

int8_t Aussensensor = 0;
uint8_t Warmwasser = 0, Heizkessel = 0, Kollektor = 0, Solarspeicher = 0, Ruecklauf = 0, Raumtemperatur = 0;
uint8_t Brenner = 0, Solarpumpe = 0;
e_status brenner = OFF, wasser = OFF;
int16_t ebus = 0;
uint64_t ebus_telegrams = 0, ebus_dropped = 0;

namespace {

uint8_t ebus_buffer[EBUS_BUFFER_BYTES];
int16_t ebus_pos = 0;
uint8_t ebus_copy[EBUS_BUFFER_BYTES];
int16_t ebus_anz = 0;
char ebstatus[EBUS_STATUS_CHARS];

// A poll reads what waits, but never without end when a peer sends faster than the pass reads.
constexpr int32_t POLL_BYTES_MAX = 65536;
constexpr int32_t READ_PIECE = 4096;

// Replaces each escape pair A9 xx among positions 0..L-1 by the byte xx - 0x57; the bytes behind move one
// place forward up to position L, which keeps its value. The scan goes on two places behind the decoded
// byte, as the bus decoders of the heating systems do.
void remove_escapes(int L)
{
    for (int i = 0; i < L; ++i) {
        if (ebus_buffer[i] != EBUS_ESC)
            continue;
        ebus_buffer[i] = uint8_t(ebus_buffer[i + 1] - 0x57);
        for (int k = i + 2; k <= L; ++k)
            ebus_buffer[k - 1] = ebus_buffer[k];
        CLog("ebus ESC detected!", 0);
        ++i;
    }
}

void eBus_analyze()
{
    ebus_anz = std::min<int16_t>(ebus_pos, EBUS_COPY_MAX);
    std::memcpy(ebus_copy, ebus_buffer, size_t(ebus_anz));
    const uint8_t *b = ebus_buffer;
    const uint8_t pb = b[2];
    const uint8_t sb = b[3];
    switch (pb) {
    case 0x07:
        if (sb == 0x00)
            Aussensensor = int8_t(b[7]);
        break;
    case 0x05:
        if (sb == 0x07) {
            brenner = (b[5] == 0xAA || b[5] == 0xBB) ? ON : OFF;
            wasser = (b[5] == 0x55 || b[5] == 0xBB) ? ON : OFF;
        } else if (sb == 0x03) {
            Aussensensor = int8_t(b[12]);
            Warmwasser = b[11];
            Heizkessel = uint8_t(b[9] >> 1);
            if (b[0] == 0x03 && b[1] == 0xFE) {
                Ruecklauf = b[10];
                Brenner = uint8_t((b[7] >> 3) & 1);
            }
        }
        break;
    case 0x50:
        if (sb == 0x17) {
            Kollektor = uint8_t(((b[8] << 8) | b[7]) >> 4);
            Solarspeicher = uint8_t(((b[10] << 8) | b[9]) >> 4);
            Solarpumpe = uint8_t(b[5] & 1);
        } else if (sb == 0x14) {
            Raumtemperatur = b[9];
        }
        break;
    case 0x03:
    case 0x08:
        break;
    default:
        std::snprintf(ebstatus, sizeof ebstatus, "unknown");
        break;
    }
}

// A SYN behind buffered bytes ends a telegram.
void end_telegram()
{
    const int L = (ebus_buffer[4] + 5) & 0xFF;
    if (L >= ebus_pos) {
        CLog("ebus telegramm lenght error!", 0);
        ++ebus_dropped;
    } else if (ebus_crc(ebus_buffer, L) != ebus_buffer[L]) {
        CLog("ebus crc failed!", 0);
        ++ebus_dropped;
    } else {
        remove_escapes(L);
        eBus_analyze();
        ++ebus_telegrams;
    }
    ebus_pos = 0;
}

} // namespace

uint8_t ebus_crc(const uint8_t *bytes, int count)
{
    uint8_t crc = 0;
    for (int i = 0; i < count; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const uint8_t poly = (crc & 0x80) ? 0x9B : 0x00;
            crc = uint8_t((crc << 1) | ((bytes[i] >> bit) & 1));
            crc ^= poly;
        }
    }
    return crc;
}

void ebus_feed(const uint8_t *bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint8_t c = bytes[i];
        if (c != EBUS_SYN) {
            ebus_buffer[ebus_pos++] = c;
            if (ebus_pos > EBUS_BUFFER_BYTES - 1)
                ebus_pos = 0; // the partial telegram is lost
        } else if (ebus_pos > 0) {
            end_telegram();
        }
    }
}

// Port 2 counts as open when its handle is, or while the TCP link (to which the port layer routes port
// operations) is open; a TCP port number alone, which always has its default, opens nothing.
static bool port2_available()
{
    return spath2 != nullptr || hServerSocket != 0;
}

int16_t ebus_open(int16_t code)
{
    if (code != 0) {
        ebus_close();
        return 0;
    }
    if (!port2_available())
        return -1;
    ebus = 1;
    ebus_pos = 0;
    return 0;
}

void ebus_close()
{
    if (!ebus)
        return;
    if (spath2)
        Utils::SClose2();
    else if (hServerSocket)
        Serial_Close(nullptr);
    ebus = 0;
}

void ebus_poll()
{
    if (!ebus)
        return;
    uint8_t piece[READ_PIECE];
    int32_t total = 0;
    while (total < POLL_BYTES_MAX) {
        const int32_t waiting = Serial_GetSiz(spath2);
        if (waiting <= 0)
            break;
        const int32_t got = Serial_Read(spath2, piece, std::min(waiting, READ_PIECE));
        if (got <= 0)
            break;
        ebus_feed(piece, got);
        total += got;
    }
}

QByteArray ebus_dispatch(int32_t selector)
{
    auto number = [](int v) { std::snprintf(ebstatus, sizeof ebstatus, "%d", v); };
    switch (selector) {
    case 0: {
        char *p = ebstatus;
        *p = 0;
        for (int i = 0; i < ebus_anz; ++i, p += 2)
            std::snprintf(p, 3, "%2.2x", ebus_copy[i]);
        break;
    }
    case 1: number(Aussensensor); break;
    case 2: number(Warmwasser); break;
    case 3: number(Heizkessel); break;
    case 4: number(Kollektor); break;
    case 5: number(Solarspeicher); break;
    case 6: number(Ruecklauf); break;
    case 7: number(Brenner); break;
    case 8: number(Solarpumpe); break;
    case 9: number(brenner); break;
    case 10: number(wasser); break;
    case 11: number(Raumtemperatur); break;
    default: break; // the text of the previous call, or "unknown" from the last telegram
    }
    return QByteArray(ebstatus);
}

void reset_ebus()
{
    Aussensensor = 0;
    Warmwasser = Heizkessel = Kollektor = Solarspeicher = Ruecklauf = Raumtemperatur = 0;
    Brenner = Solarpumpe = 0;
    brenner = wasser = OFF;
    ebus = 0;
    ebus_pos = 0;
    ebus_anz = 0;
    std::memset(ebstatus, 0, sizeof ebstatus);
}
