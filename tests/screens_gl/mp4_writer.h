// A small movie file for the tests, written here: an MP4 file (ISO base media boxes, big-endian) of one
// Motion-JPEG video track whose frames are each a picture of one colour. Unlike the AVI file, it states
// the picture size in its header, so a player knows the size before it has decoded a picture.
#pragma once

#include "jpeg_frame.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QString>

#include <cstdint>

namespace mp4_writer {

inline void u32(QByteArray &b, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
inline void u16(QByteArray &b, uint16_t v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}
inline QByteArray box(const char *type, const QByteArray &data)
{
    QByteArray b;
    u32(b, uint32_t(8 + data.size()));
    b.append(type, 4);
    return b + data;
}
// A box with a version and flags in front of its data.
inline QByteArray full_box(const char *type, uint32_t versionAndFlags, const QByteArray &data)
{
    QByteArray d;
    u32(d, versionAndFlags);
    return box(type, d + data);
}
inline void matrix(QByteArray &b)
{
    for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        u32(b, v);
}

// Writes frames frames of w x h in colour at fps frames per second; false when the file cannot be written.
inline bool write(const QString &path, int w, int h, QColor colour, int frames, int fps)
{
    const QByteArray jpeg = one_colour_jpeg(w, h, colour);
    if (jpeg.isEmpty())
        return false;
    const uint32_t durationMs = uint32_t(frames) * 1000u / uint32_t(fps);

    QByteArray ftyp;
    ftyp.append("isom", 4);
    u32(ftyp, 512);
    ftyp.append("isomiso2mp41", 12);
    ftyp = box("ftyp", ftyp);

    QByteArray mvhd;
    u32(mvhd, 0); // created
    u32(mvhd, 0); // modified
    u32(mvhd, 1000);
    u32(mvhd, durationMs);
    u32(mvhd, 0x00010000); // rate 1
    u16(mvhd, 0x0100);     // volume 1
    mvhd.append(10, '\0');
    matrix(mvhd);
    mvhd.append(24, '\0');
    u32(mvhd, 2); // next track
    mvhd = full_box("mvhd", 0, mvhd);

    QByteArray tkhd;
    u32(tkhd, 0);
    u32(tkhd, 0);
    u32(tkhd, 1); // track 1
    u32(tkhd, 0);
    u32(tkhd, durationMs);
    tkhd.append(8, '\0');
    u16(tkhd, 0); // layer
    u16(tkhd, 0); // alternate group
    u16(tkhd, 0); // volume
    u16(tkhd, 0);
    matrix(tkhd);
    u32(tkhd, uint32_t(w) << 16);
    u32(tkhd, uint32_t(h) << 16);
    tkhd = full_box("tkhd", 3, tkhd); // enabled, in the movie

    QByteArray mdhd;
    u32(mdhd, 0);
    u32(mdhd, 0);
    u32(mdhd, uint32_t(fps)); // one tick a frame
    u32(mdhd, uint32_t(frames));
    u16(mdhd, 0x55C4); // "und"
    u16(mdhd, 0);
    mdhd = full_box("mdhd", 0, mdhd);

    QByteArray hdlr;
    u32(hdlr, 0);
    hdlr.append("vide", 4);
    hdlr.append(12, '\0');
    hdlr.append("VideoHandler", 13); // with its terminating zero
    hdlr = full_box("hdlr", 0, hdlr);

    QByteArray vmhd;
    vmhd.append(8, '\0');
    vmhd = full_box("vmhd", 1, vmhd);
    QByteArray dref;
    u32(dref, 1);
    dref += full_box("url ", 1, QByteArray()); // the data lies in this file
    const QByteArray dinf = box("dinf", full_box("dref", 0, dref));

    QByteArray entry;
    entry.append(6, '\0');
    u16(entry, 1); // data reference 1
    entry.append(16, '\0');
    u16(entry, uint16_t(w));
    u16(entry, uint16_t(h));
    u32(entry, 0x00480000); // 72 dpi
    u32(entry, 0x00480000);
    u32(entry, 0);
    u16(entry, 1); // one frame a sample
    entry.append(32, '\0');
    u16(entry, 0x0018);
    u16(entry, 0xFFFF);
    QByteArray stsd;
    u32(stsd, 1);
    stsd += box("jpeg", entry);
    QByteArray stts;
    u32(stts, 1);
    u32(stts, uint32_t(frames));
    u32(stts, 1);
    QByteArray stsc;
    u32(stsc, 1);
    u32(stsc, 1);
    u32(stsc, uint32_t(frames)); // every frame in one chunk
    u32(stsc, 1);
    QByteArray stsz;
    u32(stsz, uint32_t(jpeg.size()));
    u32(stsz, uint32_t(frames));

    // The chunk offset depends on the size of the header before the data: the header is made once with
    // a placeholder, then again with the real offset (its size does not change).
    auto moov = [&](uint32_t offset) {
        QByteArray stco;
        u32(stco, 1);
        u32(stco, offset);
        const QByteArray stbl =
            box("stbl", full_box("stsd", 0, stsd) + full_box("stts", 0, stts) + full_box("stsc", 0, stsc) +
                            full_box("stsz", 0, stsz) + full_box("stco", 0, stco));
        const QByteArray minf = box("minf", vmhd + dinf + stbl);
        const QByteArray mdia = box("mdia", mdhd + hdlr + minf);
        return box("moov", mvhd + box("trak", tkhd + mdia));
    };
    const uint32_t offset = uint32_t(ftyp.size() + moov(0).size() + 8);
    QByteArray data;
    for (int i = 0; i < frames; ++i)
        data += jpeg;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(ftyp + moov(offset) + box("mdat", data)) > 0;
}

} // namespace mp4_writer
