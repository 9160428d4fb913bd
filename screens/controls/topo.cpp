// The topographic head map: interpolation, colouring and the electrode markers.
#include "screens/controls/topo.h"

#include "screens/PlainGraph.h"

#include <QImage>
#include <QPainter>

#include <cmath>

// Turns a grid of table pixels and the current channel values into a coloured picture and paints
// it, with the electrode markers, into a view. DrawTopHead fetches table and channels through the
// prepare hook held in the one shared object returned here, so the hook must be set before
// drawing, or the result is -1. topo_indexes then works out a colour index per pixel, with
// topo_step turning each weighted sum into a position in coltab. A factor of 0 paints a colour bar
// without markers instead.
TopoSources &topo_sources()
{
    static TopoSources s;
    return s;
}

int topo_step(int32_t s)
{
    // Results stay within 0 to 4094, which is why callers index the 4096 entries of coltab without
    // a check; -100 gives 1947.
    if (s >= 2048)
        return 4094;
    if (s < -2047)
        return 0;
    return s + 2047;
}

std::vector<int> topo_indexes(const TopoTable &table, const std::vector<TopoChannel> &channels)
{
    const size_t n = size_t(std::max(table.xsiz, 0)) * size_t(std::max(table.ysiz, 0));
    std::vector<int> out(n, -1);
    // Carried across row ends and past pixels outside the head, and changed only by an
    // interpolated pixel. A negative flag before the first of those takes colour index 0.
    int previous = 0;
    for (size_t i = 0; i < n; ++i) {
        const TopoPixel p = i < table.pixels.size() ? table.pixels[i] : TopoPixel{};
        if (p.flag < 0) {
            out[i] = previous;
            continue;
        }
        if (p.flag == 0)
            continue;
        // A neighbour that names no channel, or a divisor of 0, leaves the pixel outside the head.
        bool inside = true;
        int32_t sum = 0;
        for (int k = 0; k < 4 && inside; ++k) {
            const size_t ch = p.nb[k] / 2;
            if (ch >= channels.size() || p.div[k] == 0) {
                inside = false;
                break;
            }
            // Multiplying before dividing keeps precision: 100 x 1 / 3 gives 33, where 1 / 3 first
            // would give 0. Each term is truncated on its own.
            sum += int32_t(channels[ch].value) * p.mul[k] / p.div[k];
        }
        if (!inside)
            continue;
        previous = table.coltab[size_t(topo_step(int16_t(sum)))];
        out[i] = previous;
    }
    return out;
}

int DrawTopHead(PlainGraph &view, uint32_t t, double xp, double yp, double xs, double ys, double fac)
{
    const TopoTable *table = nullptr;
    std::vector<TopoChannel> channels;
    const auto prepare = topo_sources().prepare;
    if (!prepare)
        return -1;
    const int ready = prepare(t, fac, table, channels);
    if (ready <= 0)
        return ready;
    if (!table || table->xsiz <= 0 || table->ysiz <= 0)
        return -1;
    QImage bitmap;
    if (fac != 0) {
        bitmap = QImage(table->xsiz, table->ysiz, QImage::Format_RGB32);
        const std::vector<int> idx = topo_indexes(*table, channels);
        for (int i = 0; i < int(idx.size()); ++i) {
            const int x = i % table->xsiz, row = i / table->xsiz;
            // Record rows run from the bottom of the map up.
            const QColor c = idx[size_t(i)] < 0 ? QColor(Qt::black) : view.GetCol(int16_t(idx[size_t(i)]));
            bitmap.setPixel(x, table->ysiz - 1 - row, c.rgb());
        }
    } else {
        // The colour bar: at most 64 steps of the colour list; a wider bar repeats the last step.
        bitmap = QImage(table->xsiz, 1, QImage::Format_RGB32);
        // Column 63 reads entry 4032; from column 64 on the index is held at 4095, the end of
        // coltab.
        for (int j = 0; j < table->xsiz; ++j)
            bitmap.setPixel(j, 0, view.GetCol(table->coltab[size_t(std::min(64 * j, 4095))]).rgb());
    }
    view.LockFocus();
    if (QPainter *p = view.painter()) {
        p->save();
        p->setRenderHint(QPainter::SmoothPixmapTransform, false);
        const double top = view.targetHeight() - double(view.scrnys) + yp;
        p->drawImage(QRectF(xp, top, xs, ys), bitmap);
        p->restore();
    }
    if (fac != 0) {
        for (const TopoChannel &c : channels) {
            if (c.xmap < 1)
                continue;
            // With xs 300, xp 10 and xmap 500 the marker lands at x 160. Maps narrower than 256
            // get a dot one unit long, wider ones the channel name.
            const double px = std::trunc(xs * c.xmap / 1000 + xp), py = std::trunc(ys * c.ymap / 1000 + yp);
            if (xs < 256) {
                view.MoveTo(px, py);
                view.LineTo(px + 1, py, 7, 2);
            } else {
                view.Text(c.name, px - 12, py, 10, 0, 0, 7, -1, 0, 8);
            }
        }
    }
    view.Screendirty();
    view.UnlockFocus();
    return 0;
}
