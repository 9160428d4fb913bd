// Recording files written byte by byte from the file layout, so the tests do not read back what our own
// writer made: a header, channel headers, samples and extension blocks, all big-endian.
#pragma once

#include "engine/TCL_structs.h"
#include "recorder/topt_zd.h"
#include "recorder/files/zdd_format.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace zddfix {

inline void be16(QByteArray &b, uint16_t v)
{
    b.append(char(v >> 8)).append(char(v & 0xFF));
}
inline void be32(QByteArray &b, uint32_t v)
{
    be16(b, uint16_t(v >> 16));
    be16(b, uint16_t(v & 0xFFFF));
}
inline void text(QByteArray &b, const char *s, int n)
{
    QByteArray t(s);
    t = t.left(n);
    t.append(QByteArray(n - t.size(), '\0'));
    b.append(t);
}
// Bytes from a hex text ("4A FC 00 26 ..."); spaces are ignored.
inline QByteArray hex(const char *h)
{
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

constexpr int32_t AUTO = INT32_MIN;

// One channel of a sorted file.
struct Chan {
    const char *name = "CH1";
    const char *unit = "uV";
    uint8_t type = 0x00;
    uint8_t size = 1; // word samples
    uint8_t scan = 1;
    uint8_t store = 1;
    uint8_t mux = 0;
    int16_t mulf = 1, offset = 0, divf = 1;
    std::vector<uint16_t> samples; // words, or bytes in the low half
    int32_t filoff = AUTO;         // AUTO: after the previous channel
    int32_t chalen = AUTO;         // AUTO: from the samples
};

// A sorted recording: a 36-byte header (scan code 768 = 10 ms with the 76.8 kHz clock), channel headers of
// chdlen bytes, "xx", the samples and the given block bytes.
struct Recording {
    uint16_t chdlen = 40;
    uint8_t header = 0x02;
    uint16_t scnrte = 768;
    uint16_t hwvers = 0x0506;
    uint16_t swvers = 110;
    uint16_t hdrsvd2 = 0;
    uint32_t rstime = 0x12345600;
    uint32_t rsdate = 0x24129500;
    std::vector<Chan> chans;
    QByteArray blocks;
    int32_t filelen = -1; // -1: the real length

    QByteArray bytes() const
    {
        const int n = int(chans.size());
        const uint16_t hdlen = uint16_t(36 + n * chdlen + 2);
        QByteArray data;
        QByteArray heads;
        int32_t running = 0;
        for (const Chan &c : chans) {
            QByteArray s;
            for (uint16_t v : c.samples) {
                if (c.size & 3)
                    be16(s, v);
                else
                    s.append(char(v & 0xFF));
            }
            const int32_t off = c.filoff != AUTO ? c.filoff : running;
            const int32_t len = c.chalen != AUTO ? c.chalen : int32_t(s.size());
            running = int32_t(int64_t(off) + s.size());
            data.append(s);
            QByteArray h;
            text(h, c.name, 6);
            text(h, c.unit, 4);
            h.append(char(c.type)).append(char(c.size)).append(char(c.scan)).append(char(0));
            h.append(char(c.store)).append(char(c.mux));
            be16(h, uint16_t(c.mulf));
            be16(h, uint16_t(c.offset));
            be16(h, uint16_t(c.divf));
            be16(h, 0);
            be32(h, uint32_t(off));
            be32(h, uint32_t(len));
            be16(h, 0);
            h.append(char(0x10)).append(char(0));
            be16(h, 0);
            be16(h, 0);
            h.append(QByteArray(chdlen - 40, '\0'));
            heads.append(h);
        }
        QByteArray f;
        be16(f, 0x4AFC);
        be16(f, hdlen);
        be16(f, 36);
        f.append(char(header)).append(char(n));
        be32(f, 0); // filelen, below
        be32(f, rstime);
        be32(f, rsdate);
        be16(f, scnrte);
        be16(f, chdlen);
        be16(f, swvers);
        be16(f, hwvers);
        be16(f, 0);
        be16(f, 0);
        be16(f, 22);
        be16(f, hdrsvd2);
        f.append(heads).append("xx").append(data).append(blocks);
        const uint32_t len = filelen >= 0 ? uint32_t(filelen) : uint32_t(f.size());
        for (int i = 0; i < 4; ++i)
            f[8 + i] = char(len >> (24 - 8 * i));
        return f;
    }
};

// An extension block: tag, big-endian length, payload.
inline QByteArray block(const char *tag, const QByteArray &payload)
{
    QByteArray b;
    text(b, tag, 6);
    be32(b, uint32_t(payload.size()));
    return b + payload;
}
inline QByteArray markers_payload(const std::vector<uint32_t> &times, int count)
{
    QByteArray b;
    for (int i = 0; i < count; ++i)
        be32(b, i < int(times.size()) ? times[i] : 0xFFFFFFFF);
    return b;
}
inline QByteArray glbmrk_payload(uint32_t a, uint32_t b2, uint32_t c = 0, uint32_t d = 0)
{
    QByteArray b;
    be32(b, a);
    be32(b, b2);
    be32(b, c);
    be32(b, d);
    return b;
}
// n notes records; the first ones as given by (time, flags, channel, text).
struct Note {
    uint32_t ms;
    uint8_t flags;
    uint8_t chan;
    const char *text;
    uint8_t txcol = 44;
};
inline QByteArray notes_payload(const std::vector<Note> &notes, int count)
{
    QByteArray b;
    for (int i = 0; i < count; ++i) {
        if (i < int(notes.size())) {
            const Note &n = notes[i];
            be32(b, n.ms);
            b.append(char(n.flags)).append(char(52)).append(char(36)).append(char(n.txcol));
            b.append(char(0)).append(char(10)).append(char(n.chan));
            text(b, n.text, 35);
        } else {
            be32(b, 0xFFFFFFFF);
            b.append(QByteArray(7 + 35, '\0'));
        }
    }
    return b;
}

inline QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
inline bool write_all(const QString &path, const QByteArray &b)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(b) == b.size();
}

} // namespace zddfix

// Tests on recording files in a temporary folder, with the recorder and recording state reset.
class ZddFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_recorder_state();
        reset_zdd_state();
        loadflag = 0;
        ASSERT_TRUE(tmp.isValid());
    }
    void TearDown() override
    {
        reset_recorder_state();
        reset_zdd_state();
        loadflag = 0;
    }
    QString path(const char *name) const { return tmp.filePath(QString::fromLatin1(name)); }
    QString put(const char *name, const QByteArray &b) const
    {
        const QString p = path(name);
        EXPECT_TRUE(zddfix::write_all(p, b));
        return p;
    }
    QTemporaryDir tmp;
};
