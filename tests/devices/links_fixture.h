// What the device-link tests share: a pseudo-terminal whose far end the test holds, tclrun started as its
// own program on a script, and the byte builders of the bus and meter telegrams (their CRCs computed here,
// independently of the program's).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "tests/support/PseudoTerminal.h"
#include "tests/support/Tclrun.h"

#include <gtest/gtest.h>

#include <sml/sml_crc16.h>

namespace links_test {

using ::Pty;
using tclrun_support::RunResult;
using tclrun_support::Tclrun;

// ---- eBUS ----

// The bus CRC by its table (each entry the reduction of i * 256 by the polynomial 0x9B).
inline uint8_t bus_crc(const QByteArray &bytes)
{
    static uint8_t table[256];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 256; ++i) {
            uint8_t c = uint8_t(i);
            for (int b = 0; b < 8; ++b)
                c = (c & 0x80) ? uint8_t((c << 1) ^ 0x9B) : uint8_t(c << 1);
            table[i] = c;
        }
        made = true;
    }
    uint8_t crc = 0;
    for (char b : bytes)
        crc = uint8_t(table[crc] ^ uint8_t(b));
    return crc;
}

// A telegram: source, target, PB, SB, the data bytes with their count, the CRC, then what follows up to
// the next SYN (acknowledge and answer bytes).
inline QByteArray telegram(uint8_t src, uint8_t dst, uint8_t pb, uint8_t sb, const QByteArray &data,
                           const QByteArray &behind = QByteArray::fromHex("00"))
{
    QByteArray t;
    t.append(char(src)).append(char(dst)).append(char(pb)).append(char(sb)).append(char(data.size()));
    t.append(data);
    t.append(char(bus_crc(t)));
    return t + behind;
}

// ---- SML ----

inline QByteArray octet(const QByteArray &s)
{
    return char(s.size() + 1) + s;
}

// A list entry: OBIS code, status and time left out, unit, scaler (none: left out), value element.
inline QByteArray entry(const QByteArray &obis, const QByteArray &value, int scaler = -1, bool hasScaler = true)
{
    QByteArray e = QByteArray::fromHex("77") + octet(obis) + QByteArray::fromHex("0101621E");
    e += hasScaler ? QByteArray::fromHex("52") + char(int8_t(scaler)) : QByteArray::fromHex("01");
    return e + value + QByteArray::fromHex("01");
}

inline QByteArray int32_value(int32_t v)
{
    QByteArray b = QByteArray::fromHex("55");
    for (int s = 24; s >= 0; s -= 8)
        b.append(char((uint32_t(v) >> s) & 0xFF));
    return b;
}

// A get-list response message holding the entries.
inline QByteArray list_message(const QList<QByteArray> &entries)
{
    QByteArray m = QByteArray::fromHex("76") + octet(QByteArray::fromHex("00000001")) + QByteArray::fromHex("62006200");
    m += QByteArray::fromHex("72650000070177") + QByteArray::fromHex("01") +
         octet(QByteArray::fromHex("0A01484C590200000001")) + QByteArray::fromHex("0101");
    m += char(0x70 | entries.size());
    for (const QByteArray &e : entries)
        m += e;
    m += QByteArray::fromHex("0101");
    const uint16_t crc = sml_crc16_calculate(reinterpret_cast<unsigned char *>(m.data()), int(m.size()));
    m += QByteArray::fromHex("63") + char(crc >> 8) + char(crc & 0xFF) + QByteArray::fromHex("00");
    return m;
}

// A transport frame around messages: escape and version, the messages, padding to 4 bytes, the end with
// its CRC as libsml computes it.
inline QByteArray frame(const QByteArray &messages)
{
    QByteArray f = QByteArray::fromHex("1B1B1B1B01010101") + messages;
    int pad = 0;
    while (f.size() % 4) {
        f.append('\0');
        ++pad;
    }
    f += QByteArray::fromHex("1B1B1B1B1A") + char(pad);
    const uint16_t crc = sml_crc16_calculate(reinterpret_cast<unsigned char *>(f.data()), int(f.size()));
    return f + char(crc >> 8) + char(crc & 0xFF);
}

} // namespace links_test
