// The frame of the test movies (AVI and MP4): one picture of one colour as a JPEG file.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

// w x h pixels of colour at quality 95; empty when Qt's JPEG writer fails.
inline QByteArray one_colour_jpeg(int w, int h, QColor colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    if (!img.save(&buf, "JPEG", 95))
        return QByteArray();
    return jpeg;
}
