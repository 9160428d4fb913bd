// A small movie file for the tests, written here: an AVI file of Motion-JPEG frames, each a picture of
// one colour (RIFF lists, the main and stream headers, the frames and the index, all little-endian).
#pragma once

#include "jpeg_frame.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QString>

#include <vector>

namespace avi_writer {

inline void u32(QByteArray &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
inline void u16(QByteArray &b, uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
inline void fourcc(QByteArray &b, const char *c)
{
    b.append(c, 4);
}
inline QByteArray chunk(const char *id, const QByteArray &data)
{
    QByteArray b;
    fourcc(b, id);
    u32(b, uint32_t(data.size()));
    b += data;
    if (data.size() % 2)
        b.append('\0');
    return b;
}
inline QByteArray list(const char *type, const QByteArray &data)
{
    QByteArray inner;
    fourcc(inner, type);
    inner += data;
    return chunk("LIST", inner);
}

// Writes frames frames of w x h at fps frames per second, each of the bytes jpeg; false when the file
// cannot be written.
inline bool write_frames(const QString &path, int w, int h, const QByteArray &jpeg, int frames, int fps)
{
    QByteArray avih;
    u32(avih, uint32_t(1000000 / fps));
    u32(avih, uint32_t(jpeg.size() * fps));
    u32(avih, 0);
    u32(avih, 0x10); // has an index
    u32(avih, uint32_t(frames));
    u32(avih, 0);
    u32(avih, 1);
    u32(avih, uint32_t(jpeg.size()));
    u32(avih, uint32_t(w));
    u32(avih, uint32_t(h));
    for (int i = 0; i < 4; ++i)
        u32(avih, 0);
    QByteArray strh;
    fourcc(strh, "vids");
    fourcc(strh, "MJPG");
    u32(strh, 0);
    u16(strh, 0);
    u16(strh, 0);
    u32(strh, 0);
    u32(strh, 1);
    u32(strh, uint32_t(fps));
    u32(strh, 0);
    u32(strh, uint32_t(frames));
    u32(strh, uint32_t(jpeg.size()));
    u32(strh, 0xFFFFFFFFu);
    u32(strh, 0);
    u16(strh, 0);
    u16(strh, 0);
    u16(strh, uint16_t(w));
    u16(strh, uint16_t(h));
    QByteArray strf;
    u32(strf, 40);
    u32(strf, uint32_t(w));
    u32(strf, uint32_t(h));
    u16(strf, 1);
    u16(strf, 24);
    fourcc(strf, "MJPG");
    u32(strf, uint32_t(w * h * 3));
    for (int i = 0; i < 4; ++i)
        u32(strf, 0);
    const QByteArray hdrl = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
    QByteArray movi, idx;
    uint32_t offset = 4; // from the "movi" type
    for (int i = 0; i < frames; ++i) {
        const QByteArray c = chunk("00dc", jpeg);
        fourcc(idx, "00dc");
        u32(idx, 0x10); // a key frame
        u32(idx, offset);
        u32(idx, uint32_t(jpeg.size()));
        movi += c;
        offset += uint32_t(c.size());
    }
    QByteArray riff;
    fourcc(riff, "AVI ");
    riff += hdrl + list("movi", movi) + chunk("idx1", idx);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(chunk("RIFF", riff)) > 0;
}

// Writes frames frames of w x h in colour at fps frames per second; false when the file cannot be written.
inline bool write(const QString &path, int w, int h, QColor colour, int frames, int fps)
{
    const QByteArray jpeg = one_colour_jpeg(w, h, colour);
    return !jpeg.isEmpty() && write_frames(path, w, h, jpeg, frames, fps);
}

// A movie whose pictures never come: its header states a picture stream of w x h, and every frame holds no
// bytes.
inline bool write_without_pictures(const QString &path, int w, int h, int frames, int fps)
{
    return write_frames(path, w, h, QByteArray(), frames, fps);
}

} // namespace avi_writer
