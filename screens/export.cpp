// Picture export: a picture buffer, a grab of a screen window or the picture of the screen's picture
// window, rendered into a 32-bit RGBA bitmap of the written size and saved in the format its file name's
// extension names.
#include "screens/PlainGraph.h"

#include "screens/screen_model.h"

#include "engine/whole_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageSize>
#include <QPdfWriter>

namespace {

// The format by the extension's beginning, in any case: png, tif (also tiff), bmp, pdf; anything else
// (also no extension) is JPEG.
QByteArray format_for(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext.startsWith(QLatin1String("png")))
        return "png";
    if (ext.startsWith(QLatin1String("tif")))
        return "tiff";
    if (ext.startsWith(QLatin1String("bmp")))
        return "bmp";
    if (ext.startsWith(QLatin1String("pdf")))
        return "pdf";
    return "jpeg";
}

bool write_pdf(QIODevice &out, const QImage &bitmap)
{
    QPdfWriter pdf(&out);
    pdf.setResolution(72);
    pdf.setPageSize(QPageSize(QSizeF(bitmap.width(), bitmap.height()), QPageSize::Point, QString(),
                              QPageSize::ExactMatch));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    if (!p.begin(&pdf))
        return false;
    p.drawImage(QRectF(0, 0, bitmap.width(), bitmap.height()), bitmap);
    return p.end();
}

} // namespace

int PlainGraph::saveAsJpegWithName(const QString &path, int16_t number)
{
    QImage source;
    QSize size;
    if (number < 0) {
        if (!pv)
            return -1;
        source = pv->picture();
        size = QSize(scrnxs, scrnys);
    } else if (number & 0x0400) {
        const int n = number & 0x1F;
        if (n != 1 && n != 2)
            return -1;
        source = tcle ? ImageFromScreen(*tcle, int16_t(n)) : QImage();
        size = QSize(scrnxs, scrnys);
    } else if (number >= 1 && number <= NUM_PICBUFFS) {
        const PICBUFF &b = picpars[number - 1];
        source = b.image;
        size = QSize(b.DXS, b.DYS);
    } else {
        return -1;
    }
    // An empty buffer, a window that shows nothing or a size of nothing selects no picture: nothing is
    // written, and the statement reports it rather than leave the file missing unnoticed.
    if (source.isNull() || size.width() <= 0 || size.height() <= 0)
        return -1;

    QImage bitmap(size, QImage::Format_RGBA8888);
    bitmap.fill(Qt::transparent);
    {
        QPainter p(&bitmap);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRectF(0, 0, size.width(), size.height()), source);
    }

    // The file is made in memory (the TIFF writer seeks) and then replaces the old one whole: a write that
    // fails halfway leaves the earlier picture at the name.
    const QByteArray format = format_for(path);
    QByteArray data;
    QBuffer out(&data);
    out.open(QIODevice::WriteOnly);
    bool written = false;
    if (format == "pdf") {
        written = write_pdf(out, bitmap);
    } else {
        QImageWriter writer(&out, format);
        // JPEG has no alpha: the bitmap goes over white, as a picture without transparency shows.
        if (format == "jpeg" || format == "bmp") {
            QImage opaque(size, QImage::Format_RGB32);
            opaque.fill(Qt::white);
            QPainter p(&opaque);
            p.drawImage(0, 0, bitmap);
            p.end();
            written = writer.write(opaque);
        } else {
            written = writer.write(bitmap);
        }
    }
    out.close();
    // A write that failed (an unwritable folder, a full disc) is reported: the script would otherwise go
    // on believing its picture saved.
    return written && replace_file_with(path, data) ? 0 : -1;
}
