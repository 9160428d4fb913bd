// Pictures on the screen view: picture files drawn on the drawing target, stored into the 32 picture
// buffers, drawn back from them, or made the screen's canvas; the natural size of a picture file.
#include "screens/PlainGraph.h"

#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/script_file.h"
#include "engine/timebase.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cmath>

QImage read_picture_file(const QString &path)
{
    QFile f;
    if (!open_script_file(f, path, MAX_DATA_FILE_BYTES))
        return QImage();
    QImageReader reader(&f);
    reader.setAutoTransform(false);
    return reader.read();
}

void PlainGraph::GetPictOrgSize(const QString &path, int16_t &xs, int16_t &ys)
{
    // The largest width and the largest height over every picture the file holds, taken separately.
    int w = 0, h = 0;
    QFile f;
    QImageReader reader;
    if (open_script_file(f, path, MAX_DATA_FILE_BYTES))
        reader.setDevice(&f);
    if (reader.device() && reader.canRead()) {
        const int count = std::max(reader.imageCount(), 1);
        for (int i = 0; i < count; ++i) {
            if (i > 0 && !reader.jumpToNextImage())
                break;
            QSize s = reader.size();
            if (!s.isValid()) {
                const QImage img = reader.read();
                s = img.size();
            }
            w = std::max(w, s.width());
            h = std::max(h, s.height());
        }
    }
    xs = int16_t(std::min(w, 32767));
    ys = int16_t(std::min(h, 32767));
}

void PlainGraph::GetPicSize(const QString &path, int16_t vx, int16_t vy)
{
    if (vx < 1 || vx > NUM_BUFFERS || vy < 1 || vy > NUM_BUFFERS)
        return;
    int16_t w = 0, h = 0;
    GetPictOrgSize(path, w, h);
    buffers[vx - 1] = w;
    buffers[vy - 1] = h;
}

QImage PlainGraph::resizeImage(const QImage &image, QSize size)
{
    if (image.isNull() || size.width() <= 0 || size.height() <= 0)
        return QImage();
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void PlainGraph::KillPicts()
{
    for (int n = 1; n <= NUM_PICBUFFS; ++n)
        setBufferPicture(n, QImage());
}

int PlainGraph::DrawPict(const QString &path, int16_t xp, int16_t yp, double xs, double ys, int16_t time, int16_t pbuff)
{
    QImage picture;
    int16_t w0 = 0, h0 = 0;
    if (!path.isEmpty()) {
        picture = read_picture_file(path);
        if (picture.isNull())
            return -1;
        GetPictOrgSize(path, w0, h0);
    }
    if (pbuff < 0) {
        if (pbuff < -NUM_PICBUFFS)
            return -2;
        setBufferPicture(-pbuff, QImage());
        return 0;
    }
    if (pbuff > NUM_PICBUFFS)
        return -2;
    if (path.isEmpty()) {
        if (pbuff == 0)
            return 0;
        const PICBUFF &b = picpars[pbuff - 1];
        if (b.image.isNull())
            return 0;
        picture = b.image;
        w0 = b.XS;
        h0 = b.YS;
    } else if (pbuff > 0) {
        // Storing a file into a buffer: nothing is drawn on the screen.
        double W = xs, H = ys;
        if (xs == 0) {
            W = scrnxs;
            H = scrnys;
        } else if (xs < 0) {
            W = -xs * w0;
            H = -ys * h0;
        }
        PICBUFF &b = picpars[pbuff - 1];
        const int iw = trunc32(W), ih = trunc32(H);
        if (iw > 0 && ih > 0 && iw <= 32767 && ih <= 32767) {
            QImage stored(iw, ih, picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
            stored.fill(Qt::transparent);
            QPainter p(&stored);
            p.drawImage(stored.rect(), resizeImage(picture, stored.size()));
            p.end();
            setBufferPicture(pbuff, stored);
        } else {
            // A size of nothing (or a negative one) stores no picture.
            setBufferPicture(pbuff, QImage());
        }
        b.XP = xp;
        b.YP = yp;
        b.XS = w0;
        b.YS = h0;
        b.DXS = trunc16(W);
        b.DYS = trunc16(H);
        b.TIME = time;
        return 0;
    }

    if (screen == 0 && xp == 0 && yp == 0 && xs == 0 && ys == 0) {
        // The picture becomes the screen's canvas: the view shows it and later drawing goes into it. A
        // buffer's picture of the screen's size is the canvas itself, shared with the buffer; a picture of
        // another size is replaced by a copy of the screen's size (the buffer keeps its own).
        const bool shared = path.isEmpty() && picture.width() == scrnxs && picture.height() == scrnys;
        if (!shared)
            picture = resizeImage(picture, QSize(scrnxs, scrnys));
        if (picture.isNull())
            return 0;
        focus = FOCUS_IMAGE;
        if (shared) {
            bgimage = QImage();
            canvasbuff = pbuff;
        } else {
            bgimage = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            canvasbuff = 0;
        }
        setNeedsDisplay();
        return 0;
    }

    const double W = xs < 0 ? -xs * w0 : xs;
    const double H = ys < 0 ? -ys * h0 : ys;
    int16_t dx = trunc16(W), dy = trunc16(H);
    Transform_Pos(xp, yp, dx, dy);
    LockFocus();
    if (QPainter *p = painter()) {
        const QRectF dest(xp, targetHeight() - (double(tscrnys) - yp - dy) - dy, dx, dy);
        p->drawImage(dest, picture);
    }
    Screendirty();
    UnlockFocus();
    if (time != 0) {
        WaitMs_BgTasks(time);
        ClrScreen(uint16_t(bgicolor));
    }
    return 0;
}
