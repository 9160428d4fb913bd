// The array plotter: up to eight arrays as curves in a framed rectangle with grid and labels (DRAW GRAPH
// and the viewer panels), an array as a spectrogram, and curves with event symbols from a second array.
#include "screens/graphs/graphs.h"

#include "screens/PlainGraph.h"

#include "engine/convert.h"
#include "engine/extension.h"
#include "engine/safe_format.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t PF_INVERTED = 0x8;
constexpr uint32_t PF_LABEL_3 = 0x20, PF_LABEL_2 = 0x40;
constexpr uint32_t PF_NUMBERS = 0x8000;
constexpr uint32_t PF_THIN = 0x10000;
constexpr uint32_t PF_EVENTS = 0x80000;
constexpr uint32_t PF_SPECTROGRAM = 0x20000000;
constexpr uint32_t PF_TIMEFREQ = 0x40000000;
constexpr int FTFT_SPAN = 2048; // frequency positions of a time-frequency analysis: half the sampling rate

QString plot_label_format(uint32_t flags)
{
    if ((flags & PF_LABEL_3) && (flags & PF_LABEL_2))
        return QStringLiteral(" ");
    if (flags & PF_LABEL_2)
        return QStringLiteral("%3.2f");
    if (flags & PF_LABEL_3)
        return QStringLiteral("%2.3f");
    return QStringLiteral("%5.0f");
}

// Drawing in view coordinates (y up) on the painter of a picture h pixels high.
struct Canvas {
    QPainter &p;
    int h;
    void line(double x1, double y1, double x2, double y2) const
    {
        p.drawLine(QPointF(std::trunc(x1) + 0.5, h - (std::trunc(y1) + 0.5)),
                   QPointF(std::trunc(x2) + 0.5, h - (std::trunc(y2) + 0.5)));
    }
    void pen(const QColor &c, double w = 1) const
    {
        QPen pen(c);
        pen.setWidthF(w);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
    }
};

// Event symbols at the point (x, y) of a curve.
struct EventState {
    bool haveStart = false, havePeak = false;
    QPointF start, peak;
};

void draw_symbol(PlainGraph &pg, const Canvas &c, int code, double x, double y, double y0, double ys, int16_t curveCol)
{
    switch (code) {
    case 1: c.pen(pg.GetCol(curveCol)); c.line(x, y - 10, x, y + 10); break;
    case 2:
        c.pen(pg.GetCol(curveCol));
        c.line(x - 5, y - 5, x + 5, y + 5);
        c.line(x - 5, y + 5, x + 5, y - 5);
        break;
    case 3:
        c.pen(pg.GetCol(curveCol));
        c.p.drawEllipse(QPointF(x + 0.5, c.h - y - 0.5), 4, 4);
        break;
    case 4: c.pen(pg.GetCol(curveCol)); c.line(x, y0 + 1, x, y0 + ys - 2); break;
    case 5: c.pen(Qt::red); c.line(x, y - 10, x, y + 10); break;
    case 6: c.pen(Qt::green); c.line(x, y - 10, x, y + 10); break;
    case 7: c.pen(Qt::blue); c.line(x, y - 10, x, y + 10); break;
    case 8:
    case 9: {
        const QColor col = code == 8 ? QColor(Qt::green) : QColor(Qt::blue);
        c.pen(col);
        c.line(x, y0 + 1, x, y0 + ys - 2);
        // The arrow at the top, pointing right.
        const double ay = y0 + ys - 22;
        c.line(x, ay, x + 10, ay + 10);
        c.line(x + 10, ay + 10, x, ay + 20);
        break;
    }
    default: break;
    }
}

// The colour-table indexes of the time-frequency bins, by bin number.
constexpr int16_t TIMEFREQ_BIN_COLOURS[16] = {15, 23, 31, 39, 47, 52, 63, 15, 23, 31, 39, 47, 52, 63, 13, 21};

// The time-frequency display: dashed lines between the bands of the current analysis's bins, and per
// analysis step and bin a bar in the bin's colour whose top follows the bin's frequency inside its band and
// whose height is its amplitude. The array holds gnbin packed values per step: the frequency position
// (0..2047) in the high 16 bits, the amplitude in the low 16 bits. Nothing without an analysis.
void draw_time_frequency(PlainGraph &pg, const Canvas &c, const ABUFF &a, const QColor &tick, double xp, double y0,
                         double xs, double ys, double ymax)
{
    int bins = 0;
    double noiseFloor = 0;
    if (!engine_queries().timeFreqAnalysis(bins, noiseFloor) || bins <= 0)
        return;
    const int b = int(ys) / (bins + 2);
    QPen dashed(tick);
    dashed.setWidth(1);
    dashed.setCapStyle(Qt::FlatCap);
    dashed.setDashPattern({2, 2});
    c.p.setPen(dashed);
    auto baseLine = [&](int i) { return y0 + ys - 1 - 2.0 * b - double(i) * b; };
    for (int i = 0; i < bins; ++i)
        c.line(xp + 1, baseLine(i), xp + xs - 1, baseLine(i));
    if (a.SIZE == 0 || !a.ADRESS || b <= 0 || !(ymax > 0))
        return;
    const uint32_t steps = a.SIZE / uint32_t(bins);
    if (steps == 0)
        return;
    const int w = FTFT_SPAN / bins;
    const double dx = (xs - 2) * double(bins) / a.SIZE;
    const double barWidth = std::ceil(dx);
    // Bars stay inside the plot whatever their amplitude.
    c.p.save();
    c.p.setClipRect(QRectF(xp + 1, c.h - (y0 + ys - 1), xs - 2, ys - 2));
    double x = xp + 1;
    for (uint32_t s = 0; s < steps; ++s, x += dx) {
        for (int i = 0; i < bins; ++i) {
            const double v = a.ADRESS[size_t(s) * size_t(bins) + size_t(i)];
            if (!std::isfinite(v))
                continue;
            const int32_t packed = trunc32(v);
            const int amp = int(uint32_t(packed) & 0xFFFF);
            if (!(amp > noiseFloor))
                continue;
            const int freq = int(packed >> 16);
            const double top = baseLine(i) - double(freq - i * w) * b / w;
            const double height = std::min(double(amp) / ymax, ys);
            c.p.fillRect(QRectF(std::trunc(x), c.h - 1 - std::trunc(top), barWidth, std::ceil(height)),
                         pg.GetCol(TIMEFREQ_BIN_COLOURS[i % 16]));
        }
    }
    c.p.restore();
}

} // namespace

int DrawSonogramm(PlainGraph &pg, ABUFF *list, int16_t n, int32_t blocksize, double xp, double y0, double xs,
                  double ys, double ymax)
{
    if (n < 1 || n > NUM_ABUFFERS)
        return -1;
    const ABUFF &a = list[n - 1];
    if (a.SIZE == 0 || !a.ADRESS)
        return -2;
    // A block size of 0 (or above the array) makes no columns: nothing is drawn.
    if (blocksize <= 0 || uint32_t(blocksize) > a.SIZE)
        return 0;
    const int cols = int(a.SIZE / uint32_t(blocksize));
    QImage bitmap(cols, blocksize, QImage::Format_ARGB32);
    for (int c = 0; c < cols; ++c)
        for (int j = 0; j < blocksize; ++j) {
            const double v = a.ADRESS[size_t(c) * size_t(blocksize) + size_t(j)];
            const double q = ymax != 0 ? v / ymax : 0;
            const int i = std::isfinite(q) ? int(std::clamp(std::trunc(q), 0.0, double(NUM_FIRECOLS - 1))) : 0;
            bitmap.setPixelColor(c, blocksize - 1 - j, colour_of(pg.firecols[i]));
        }
    if (QPainter *p = pg.painter()) {
        // Each sample stays one block of colour: no blending across the blocks.
        p->save();
        p->setRenderHint(QPainter::SmoothPixmapTransform, false);
        p->drawImage(QRectF(xp, pg.targetHeight() - y0 - ys, xs, ys), bitmap);
        p->restore();
    }
    return 0;
}

int DrawGraph(PlainGraph &pg, int16_t xp, int16_t yp, int16_t xs, int16_t ys, int16_t fgcol, int16_t bgcol,
              int16_t chans, const double *addvars, int nvars, ABUFF *array, int32_t flag, double offset)
{
    auto var = [&](int i) { return i < nvars ? addvars[i] : 0.0; };
    const bool ownFocus = !(flag & 8);
    if (ownFocus) {
        pg.Transform_Pos(xp, yp, xs, ys);
        pg.LockFocus();
    }
    // Curves read from the script arrays unless a panel passes its own buffers (eight of them).
    ABUFF *list = array ? array : abuffers;
    const int listSize = array ? MAX_PANEL_CURVES : NUM_ABUFFERS;
    const double y0 = double(pg.tscrnys) - (yp + ys);
    const int16_t tickCol = trunc16(var(0));
    const uint32_t flags = trunc_u32(var(5));
    double ymin = var(3), ymax = var(4);
    if (!(flags & 0x3)) {
        ymin += offset;
        ymax += offset;
    }
    int result = 0;
    QPainter *painter = pg.painter();
    pg.Frame(xp, y0, xs, ys, fgcol, bgcol, 0x180);
    if (!painter) {
        if (ownFocus)
            pg.UnlockFocus();
        return 0;
    }
    Canvas c{*painter, pg.targetHeight()};
    const QColor tick = pg.GetCol(tickCol);
    const bool spectrogram = flags & PF_SPECTROGRAM;
    if (spectrogram)
        DrawSonogramm(pg, list == abuffers ? abuffers : list, int16_t(std::fabs(var(6))), int32_t((flags >> 16) & 0xFFF),
                      xp, y0, xs, ys, ymax);

    // x grid.
    const int nx = int(std::ceil(var(1)));
    if (nx >= 1) {
        c.pen(tick);
        for (int i = 1; i < nx; ++i) {
            const double x = xp + double(i) * xs / nx;
            c.line(x, y0 + 1, x, y0 + ys - 2);
        }
    }
    if (flags & PF_TIMEFREQ) {
        // The bands of the current analysis; without one only the frame and the x grid are drawn.
        const int32_t num = trunc32(std::fabs(var(6)));
        const ABUFF &a = (num >= 1 && num <= listSize) ? list[num - 1] : list[0];
        draw_time_frequency(pg, c, a, tick, xp, y0, xs, ys, ymax);
        if (ownFocus) {
            pg.Screendirty();
            pg.UnlockFocus();
        }
        return 0;
    }

    // y grid and labels.
    QString fmt = plot_label_format(flags);
    double lbottom = ymin, ltop = ymax;
    if (spectrogram) {
        lbottom = 0;
        ltop = var(4) != 0 ? var(3) / var(4) * 0.5 : 0;
        fmt += QStringLiteral(" Hz");
    }
    double ny = std::ceil(var(2));
    if (ny < 0) {
        const double span = (flags & PF_INVERTED) ? ymin - ymax : ymax - ymin;
        ny = std::floor(span / std::fabs(ny));
    }
    c.pen(tick);
    if (ny > 0 && ny < 10000) {
        const int n = int(ny);
        const double dy = std::trunc(double(ys) / n);
        for (int i = 1; i < n; ++i)
            c.line(xp + 1, y0 + i * dy, xp + xs - 1, y0 + i * dy);
        const double step = (ltop - lbottom) / n;
        for (int i = 0; i < n; ++i)
            pg.Text(safe_format_double(fmt, lbottom + i * step), xp + 2, yp + ys - i * dy - 2, 12, 0, 0, tickCol, -1, 0,
                    8);
        if (dy >= 35)
            pg.Text(safe_format_double(fmt, ltop), xp + 2, yp + 15, 12, 0, 0, tickCol, -1, 0, 8);
    } else {
        pg.Text(safe_format_double(fmt, lbottom), xp + 2, yp + ys - 2, 12, 0, 0, tickCol, -1, 0, 8);
        pg.Text(safe_format_double(fmt, ltop), xp + 2, yp + 15, 12, 0, 0, tickCol, -1, 0, 8);
        if ((lbottom < 0 && ltop > 0) || (lbottom > 0 && ltop < 0))
            pg.Text(safe_format_double(fmt, (lbottom + ltop) / 2), xp + 2, yp + ys / 2.0, 12, 0, 0, tickCol, -1, 0, 8);
    }

    if (!spectrogram) {
        const int curves = std::clamp<int>(chans, 0, MAX_PANEL_CURVES);
        const double lo = std::min(ymin, ymax), hi = std::max(ymin, ymax);
        const double range = ymax - ymin;
        const bool events = (flags & PF_EVENTS) && curves == 2;
        auto descriptor = [&](int k) -> ABUFF & {
            const double v = var(6 + 2 * k);
            const int num = (flags & PF_NUMBERS) ? trunc32(v) : -trunc32(v);
            return (num >= 1 && num <= listSize) ? list[num - 1] : list[0];
        };
        for (int k = 0; k < (events ? 1 : curves); ++k) {
            ABUFF &a = descriptor(k);
            if (a.SIZE == 0 || !a.ADRESS) {
                result = 1;
                break;
            }
            const int16_t col = trunc16(var(7 + 2 * k));
            c.pen(pg.GetCol(col));
            uint32_t step = 1;
            if ((flags & PF_THIN) && xs > 0)
                step = std::max<uint32_t>(1, uint32_t(double(a.SIZE) / xs * 0.25));
            const double dx = double(xs - 2) / a.SIZE * step;
            ABUFF *ev = events ? &descriptor(1) : nullptr;
            if (ev && (ev->SIZE == 0 || !ev->ADRESS))
                ev = nullptr;
            EventState es;
            QPainterPath path;
            double x = xp;
            for (uint32_t j = 0; j < a.SIZE; j += step) {
                const uint32_t idx = uint32_t((uint64_t(a.CPOS) + j) % a.SIZE);
                double v = a.ADRESS[idx];
                if (!std::isfinite(v))
                    v = lo;
                v = std::clamp(v, lo, hi);
                const double y = range != 0 ? std::trunc(y0 + 1 + (v - ymin) / range * (ys - 2)) : std::trunc(y0 + 1);
                const QPointF pt(x + 0.5, c.h - y - 0.5);
                if (j == 0)
                    path.moveTo(pt);
                else
                    path.lineTo(pt);
                if (ev && idx < ev->SIZE && ev->ADRESS[idx] > 0) {
                    c.p.strokePath(path, c.p.pen());
                    path = QPainterPath();
                    path.moveTo(pt);
                    const int e = int(ev->ADRESS[idx]);
                    draw_symbol(pg, c, e & 0xF, x, y, y0, ys, col);
                    draw_symbol(pg, c, (e >> 4) & 0xF, x, y, y0, ys, col);
                    const int mode = (e >> 8) & 7;
                    if (mode == 1) {
                        es.haveStart = true;
                        es.start = QPointF(x, y);
                    } else if (mode == 2 && es.haveStart) {
                        c.pen(Qt::green);
                        c.line(es.start.x(), es.start.y(), x, es.start.y());
                        c.pen(Qt::blue);
                        c.line(x, es.start.y(), x, y);
                        es.havePeak = true;
                        es.peak = QPointF(x, y);
                    } else if (mode == 4 && es.havePeak) {
                        c.pen(QColor(255, 165, 0));
                        c.line(es.peak.x(), es.peak.y(), x, y);
                    }
                    c.pen(pg.GetCol(col));
                }
                x += dx;
            }
            c.p.strokePath(path, c.p.pen());
        }
    }
    if (ownFocus) {
        pg.Screendirty();
        pg.UnlockFocus();
    }
    return result;
}
