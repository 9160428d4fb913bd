// A test-side encoder of raw memory-card images and a reader of sorted recording files, both written
// from the published layout of the card format (big-endian header, 40- or 24-byte channel headers,
// frames in which each channel takes a sample every scan-divider x storage-divider frames), so that the
// reorganisation is checked against something other than itself.
#pragma once

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <string>
#include <vector>

namespace rawimg {

inline void put16(QByteArray &b, int at, uint16_t v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}
inline void put32(QByteArray &b, int at, uint32_t v)
{
    put16(b, at, uint16_t(v >> 16));
    put16(b, at + 2, uint16_t(v));
}
inline uint16_t get16(const QByteArray &b, int64_t at)
{
    return uint16_t((uint8_t(b[qsizetype(at)]) << 8) | uint8_t(b[qsizetype(at + 1)]));
}
inline uint32_t get32(const QByteArray &b, int64_t at)
{
    return (uint32_t(get16(b, at)) << 16) | get16(b, at + 2);
}

struct Channel {
    std::string name = "CH";
    std::string unit = "uV";
    uint8_t kind = 5;
    uint8_t size = 1; // 1 word, 0 byte, 2 byte difference
    uint8_t scan = 1;
    uint8_t store = 1;
    uint8_t timmux = 0;
    int16_t mult = 1, offset = 0, div = 1;
    int16_t nres[4] = {0, 0, 0, 0};
    // What the channel's samples are: words (size 1), bytes (size 0), signed differences (size 2).
    std::vector<int> values;

    int period() const { return scan * ((kind == 0x80 || kind == 0x89) ? timmux * 256 + store : store); }
    int in_bytes() const { return size == 1 ? 2 : 1; }
};

struct Image {
    bool old_header = false; // 22-byte header, 24-byte channel headers
    uint16_t hwvers = 0x0506;
    uint16_t swvers = 200;
    uint16_t recsnum = 0;
    uint16_t hdrsvd2 = 2;
    uint16_t scnrte = 768;
    std::vector<Channel> channels;
    QByteArray blocks; // extension blocks behind the data (not counted in filelen)
    int64_t cut = -1;  // when not negative, the image data is cut to this many bytes (filelen says so)

    int chnoff() const { return old_header ? 22 : 36; }
    int chdlen() const { return old_header ? 24 : 40; }
    int hdlen() const { return chnoff() + chdlen() * int(channels.size()) + 2; }

    // The frames as the recorder writes them, until every channel has given all its values.
    QByteArray frames() const
    {
        QByteArray d;
        std::vector<size_t> next(channels.size(), 0);
        for (int64_t f = 0;; ++f) {
            bool left = false;
            for (size_t c = 0; c < channels.size(); ++c)
                left = left || next[c] < channels[c].values.size();
            if (!left)
                break;
            for (size_t c = 0; c < channels.size(); ++c) {
                const Channel &ch = channels[c];
                if (f % ch.period() != 0)
                    continue;
                const int v = next[c] < ch.values.size() ? ch.values[next[c]] : 0;
                ++next[c];
                if (ch.size == 1) {
                    d += char(uint16_t(v) >> 8);
                    d += char(v);
                } else {
                    d += char(v);
                }
            }
        }
        return d;
    }

    QByteArray bytes() const
    {
        QByteArray data = frames();
        if (cut >= 0)
            data.truncate(int(cut));
        QByteArray b(hdlen(), 0);
        put16(b, 0, 0x4AFC);
        put16(b, 2, uint16_t(hdlen()));
        put16(b, 4, uint16_t(chnoff()));
        b[6] = char(0x01);
        b[7] = char(channels.size());
        const uint32_t total = uint32_t(hdlen() + data.size());
        if (old_header) {
            // Old cards count the length in 16 KB blocks (byte-swapped) and a signed remainder.
            const uint32_t k = total / 16384, r = total % 16384;
            put32(b, 8, ((k % 256) << 24) | ((k / 256) << 16) | r);
        } else {
            put32(b, 8, total);
        }
        put32(b, 12, 0x12345600);
        put32(b, 16, 0x14122600);
        put16(b, 20, scnrte);
        if (!old_header) {
            put16(b, 22, 40);
            put16(b, 24, swvers);
            put16(b, 26, hwvers);
            put16(b, 30, recsnum);
            put16(b, 32, 3);
            put16(b, 34, hdrsvd2);
        }
        for (size_t c = 0; c < channels.size(); ++c) {
            const Channel &ch = channels[c];
            const int at = chnoff() + chdlen() * int(c);
            for (int i = 0; i < 6; ++i)
                b[at + i] = i < int(ch.name.size()) ? ch.name[size_t(i)] : ' ';
            for (int i = 0; i < 4; ++i)
                b[at + 6 + i] = i < int(ch.unit.size()) ? ch.unit[size_t(i)] : 0;
            b[at + 10] = char(ch.kind);
            b[at + 11] = char(ch.size);
            b[at + 12] = char(ch.scan);
            b[at + 14] = char(ch.store);
            b[at + 15] = char(ch.timmux);
            put16(b, at + 16, uint16_t(ch.mult));
            put16(b, at + 18, uint16_t(ch.offset));
            put16(b, at + 20, uint16_t(ch.div));
            if (!old_header) {
                put16(b, at + 24, 0x1234);     // MVALUE
                b[at + 26] = char(0xFF);       // CHFLAG
                b[at + 27] = 3;                // HWHP
                put16(b, at + 28, 500);        // HWAMPL
                put16(b, at + 30, 1000);       // HWLP
                for (int i = 0; i < 4; ++i)
                    put16(b, at + 32 + 2 * i, uint16_t(ch.nres[i]));
            }
        }
        b[hdlen() - 2] = 'x';
        b[hdlen() - 1] = 'x';
        return b + data + blocks;
    }
};

// An extension block: tag, big-endian length, payload.
inline QByteArray block(const char *tag, const QByteArray &payload)
{
    QByteArray b(tag, 6);
    QByteArray len(4, 0);
    put32(len, 0, uint32_t(payload.size()));
    return b + len + payload;
}

// A sorted file as the reorganisation should leave it.
struct Sorted {
    QByteArray b;
    bool ok = false;
    explicit Sorted(const QString &path)
    {
        QFile f(path);
        ok = f.open(QIODevice::ReadOnly);
        b = f.readAll();
        ok = ok && b.size() >= 36 && get16(b, 0) == 0x4AFC;
    }
    int hdlen() const { return get16(b, 2); }
    int chnoff() const { return get16(b, 4); }
    int flags() const { return uint8_t(b[6]); }
    int channels() const { return uint8_t(b[7]); }
    uint32_t filelen() const { return get32(b, 8); }
    int chdlen() const { return get16(b, 22); }
    int at(int c) const { return chnoff() + 40 * c; }
    int64_t filoff(int c) const { return int32_t(get32(b, at(c) + 24)); }
    int64_t chalen(int c) const { return int32_t(get32(b, at(c) + 28)); }
    int dasize(int c) const { return uint8_t(b[at(c) + 11]); }
    // Channel c's samples: words for size bits other than 0, else bytes.
    std::vector<int> samples(int c) const
    {
        std::vector<int> v;
        const int64_t start = hdlen() + filoff(c);
        const bool words = (dasize(c) & 3) != 0;
        for (int64_t i = 0; i < chalen(c); i += words ? 2 : 1)
            v.push_back(words ? get16(b, start + i) : uint8_t(b[qsizetype(start + i)]));
        return v;
    }
    // The payload of the extension block with that tag behind the last channel's samples, or nothing.
    QByteArray block(const char *tag) const
    {
        int64_t p = hdlen() + filoff(channels() - 1) + chalen(channels() - 1);
        while (p + 10 <= b.size()) {
            const uint32_t len = get32(b, p + 6);
            if (b.mid(p, 6) == QByteArray(tag, 6))
                return b.mid(p + 10, len);
            p += 10 + len;
        }
        return {};
    }
};

} // namespace rawimg
