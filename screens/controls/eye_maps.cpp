// Eye-tracking maps from the gaze log the eye-tracker link writes: line 1 a header, line 2 two numbers,
// then one sample a line of twelve numbers (time in microseconds, device time, left x, y, validity, right
// x, y, validity, left pupil, validity, right pupil, validity), decimal commas accepted.
//
// Result codes: -1 the log cannot be opened; -2 the heat map's colour-table array is outside 1..100, -3 it
// is empty; -4 the kept grid (array -hmp) does not have the grid's size; -5 hmp outside its range (heat
// map: above 100 or between 0 and 1; pupil trace: 0 or outside 1..100); -6 the fixation-list array is
// empty, or a pupil trace without a window length.
#include "screens/controls/eye_maps.h"

#include "screens/PlainGraph.h"

#include "engine/TCL_structs.h"
#include "engine/arrays.h"
#include "engine/convert.h"
#include "engine/script_file.h"

#include <QFile>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

struct Sample {
    double v[12] = {};
};

// The log, line by line; the first two lines are not samples. A line holding fewer than twelve numbers
// keeps the missing ones from the line before. No line is read past MAX_LINE bytes: a sample line holds
// twelve numbers, and a log without line ends (a damaged file, a device) must not fill the memory.
class GazeLog {
public:
    static constexpr qint64 MAX_LINE = 4096;
    explicit GazeLog(const QString &path) : path(path) {}
    bool open()
    {
        // The rule of every file a script names: a regular file, opened without blocking.
        if (!open_script_file(file, path, MAX_STREAMED_FILE_BYTES))
            return false;
        QByteArray header;
        readLine(header);
        readLine(header);
        return true;
    }
    // A line that holds a number that is not finite ("nan", "inf": a tracker that lost the eye) is
    // skipped whole: the maps would compute with it as a point far outside every grid. So is a line longer
    // than MAX_LINE: it is no sample line, and a number cut at the bound would be a wrong one.
    bool next(Sample &s)
    {
        QByteArray line;
        for (;;) {
            if (file.atEnd())
                return false;
            if (!readLine(line))
                continue;
            line.replace(',', '.');
            const char *p = line.constData();
            Sample read = s;
            bool finite = true;
            for (double &x : read.v) {
                char *end = nullptr;
                const double d = std::strtod(p, &end);
                if (end == p)
                    break;
                finite = finite && std::isfinite(d);
                x = d;
                p = end;
            }
            if (finite) {
                s = read;
                return true;
            }
        }
    }

private:
    // The next line into line; false (and the rest of the line passed over) when it is longer than
    // MAX_LINE.
    bool readLine(QByteArray &line)
    {
        line = file.readLine(MAX_LINE + 2);
        if (line.size() <= MAX_LINE || line.endsWith('\n'))
            return true;
        while (!file.atEnd()) {
            const QByteArray rest = file.readLine(MAX_LINE + 2);
            if (rest.isEmpty() || rest.endsWith('\n'))
                break;
        }
        return false;
    }

    QString path;
    QFile file;
};

double unit(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

struct Area {
    double W, H, F;
};

// The gaze point of a sample in view coordinates; false when neither eye is valid.
bool gaze_point(const Sample &s, const Area &a, int &x, int &y)
{
    const bool left = s.v[4] != 0, right = s.v[7] != 0;
    if (!left && !right)
        return false;
    const double lx = unit(s.v[2]), ly = unit(s.v[3]), rx = unit(s.v[5]), ry = unit(s.v[6]);
    double gx, gy;
    if (left && right) {
        gx = (lx + rx) / 2 * a.W;
        gy = a.F - (ly + ry) / 2 * a.H;
    } else if (left) {
        gx = lx * a.W;
        gy = a.F - ly * a.H;
    } else {
        gx = rx * a.W;
        gy = a.F - ry * a.H;
    }
    x = trunc32(gx);
    y = trunc32(gy);
    return true;
}

// The dispersion rule: a fixation holds while each point lies within margin of the one before.
struct FixationFinder {
    int margin, mindur;
    int px = 0, py = 0;
    bool in = false;
    int k = 0;
    int64_t sx = 0, sy = 0;
    int64_t start = 0;
    // Feeds one valid sample; true when it completed a fixation (cx, cy, k, start describe it).
    bool feed(int x, int y, double t, int &cx, int &cy)
    {
        bool complete = false;
        const int d = trunc32(std::sqrt(double(px - x) * (px - x) + double(py - y) * (py - y)));
        if (d < margin) {
            if (!in) {
                in = true;
                start = trunc64(t);
                k = 0;
                sx = sy = 0;
            } else {
                ++k;
                sx += x;
                sy += y;
            }
        } else if (in) {
            if (k > mindur) {
                cx = int(sx / k);
                cy = int(sy / k);
                complete = true;
            }
            in = false;
        }
        px = x;
        py = y;
        return complete;
    }
};

// The drawing target held for the whole map; every way out shows what was drawn and lets go.
class HeldTarget {
public:
    explicit HeldTarget(PlainGraph &v) : view(v) { view.LockFocus(); }
    ~HeldTarget()
    {
        view.Screendirty();
        view.UnlockFocus();
    }
    PlainGraph &view;
};

int scan_path(PlainGraph &view, GazeLog *log, const Area &area, double par3, double mstart, double mslen,
              int mindur, double fxl, int margin, double xoffs, double yoffs)
{
    const int16_t colour = trunc16(par3);
    QColor c;
    if (fxl == 0)
        c = view.GetCol(colour == 0 ? 23 : colour);
    else
        c = colour == 0 ? QColor(Qt::red) : view.GetCol(colour);
    QPainter *p = view.painter();
    const int th = view.targetHeight();
    QPainterPath path;
    bool first = true;
    FixationFinder fix{margin, mindur};
    int number = 0;
    Sample s;
    while (log && log->next(s)) {
        const double t = s.v[0] / 1000;
        if (!(t >= mstart && t < mstart + mslen))
            continue;
        int x, y;
        if (!gaze_point(s, area, x, y))
            continue;
        if (fxl == 0) {
            const QPointF pt(trunc32(xoffs + x) + 0.5, th - (trunc32(yoffs + y) + 0.5));
            if (first)
                path.moveTo(pt);
            else
                path.lineTo(pt);
            first = false;
            continue;
        }
        int cx, cy;
        if (!fix.feed(x, y, t, cx, cy) || fxl < 0 || !p)
            continue;
        if (fxl == 1) {
            const QRectF r(xoffs + cx, th - (yoffs + cy + 7), 7, 7);
            p->setPen(Qt::NoPen);
            p->setBrush(c);
            p->drawEllipse(r);
            continue;
        }
        ++number;
        const int D = std::clamp(fix.k / 3, 16, 50);
        const QRectF r(xoffs + cx - D / 2, th - (yoffs + cy - D / 2 + D), D, D);
        p->setPen(Qt::NoPen);
        p->setBrush(Qt::red);
        p->drawEllipse(r);
        QFont f(view.font);
        f.setPixelSize(12);
        p->setFont(f);
        p->setPen(view.GetCol(0));
        p->drawText(r, Qt::AlignCenter, QString::asprintf("%d", number));
    }
    if (fxl == 0 && p && !path.isEmpty()) {
        QPen pen(c, 2);
        p->strokePath(path, pen);
    }
    return 0;
}

QColor table_colour(double entry)
{
    const uint64_t u = entry >= 0 && entry < 18446744073709551616.0 ? uint64_t(entry) : 0;
    const double r = double(u >> 32) / 1000, g = double((u >> 16) & 0xFFFF) / 1000, b = double(u & 0xFFFF) / 1000;
    return QColor::fromRgbF(float(std::clamp(r, 0.0, 1.0)), float(std::clamp(g, 0.0, 1.0)),
                            float(std::clamp(b, 0.0, 1.0)));
}

// The heat map's grid as a sum of Gaussian kernels, one per fixation, weighted by the fixation's samples
// and with the kernel's top-left cell at its centroid; cells outside the grid are left out. A kernel is
// the product of one row of weights with itself, so the sum is made in two passes: each fixation adds its
// weighted row to the sums of the grid row where its kernel begins, and at the end each row of sums is
// spread down over the kernel's rows. So the memory is that of the grid (and of the rows of sums that
// begin above it), never that of a kernel of size² numbers; and each grid cell is made once from the rows
// of sums that reach it (fixations on one row share theirs), so the time follows the grid's size times
// at most the kernel's size, not the number of fixations times the kernel's area.
class GaussianSum {
public:
    // grid (GW x GH, row by row) must hold zeros: the rows of sums are kept in it until finish.
    GaussianSum(double *grid, int64_t GW, int64_t GH, int ksize, int sigma)
        : grid(grid), GW(GW), GH(GH), weights(gaussian_row(ksize, sigma))
    {
    }
    void add(int64_t cx, int64_t cy, double weight)
    {
        const int64_t ksize = int64_t(weights.size());
        const int64_t lo = std::max<int64_t>(cx, 0), hi = std::min<int64_t>(cx + ksize, GW);
        if (cy >= GH || cy + ksize <= 0 || lo >= hi)
            return;
        SumRow &r = rowOf(cy);
        for (int64_t c = lo; c < hi; ++c)
            r.values[c] += weight * weights[size_t(c - cx)];
        r.lo = std::min(r.lo, lo);
        r.hi = std::max(r.hi, hi);
    }
    void finish()
    {
        if (rows.empty())
            return;
        std::sort(rows.begin(), rows.end(), [](const SumRow &a, const SumRow &b) { return a.row < b.row; });
        // The columns go in blocks: the sums of a block are taken out of the grid rows that hold them
        // (about 65536 numbers, which stay in the processor's cache), and then each grid row of the block
        // is made once, from the rows of sums whose kernels reach it.
        const int64_t R = int64_t(rows.size());
        const int64_t width = std::clamp<int64_t>((int64_t(1) << 16) / R, 1, GW);
        const int64_t ksize = int64_t(weights.size());
        std::vector<double> taken(size_t(R * width));
        std::vector<std::pair<int64_t, int64_t>> span(static_cast<size_t>(R));
        for (int64_t c0 = 0; c0 < GW; c0 += width) {
            const int64_t c1 = std::min(GW, c0 + width);
            for (int64_t k = 0; k < R; ++k) {
                SumRow &r = rows[size_t(k)];
                const int64_t lo = std::max(r.lo, c0), hi = std::min(r.hi, c1);
                span[size_t(k)] = {lo, hi};
                if (lo >= hi)
                    continue;
                std::copy(r.values + lo, r.values + hi, taken.begin() + k * width + (lo - c0));
                if (r.row >= 0)
                    std::fill(r.values + lo, r.values + hi, 0.0);
            }
            // The rows of sums that reach grid row y are those that begin in y - ksize + 1 .. y: a window
            // that moves down the sorted rows.
            int64_t first = 0, end = 0;
            for (int64_t y = std::max<int64_t>(0, rows.front().row); y < GH; ++y) {
                while (end < R && rows[size_t(end)].row <= y)
                    ++end;
                while (first < end && rows[size_t(first)].row + ksize <= y)
                    ++first;
                if (first == end) {
                    // No kernel reaches this row: on to the next row of sums, if any.
                    if (end == R)
                        break;
                    y = rows[size_t(end)].row - 1;
                    continue;
                }
                double *to = grid + y * GW + c0;
                for (int64_t k = first; k < end; ++k) {
                    const auto [lo, hi] = span[size_t(k)];
                    const double w = weights[size_t(y - rows[size_t(k)].row)];
                    const double *from = taken.data() + k * width;
                    for (int64_t c = lo - c0; c < hi - c0; ++c)
                        to[c] += w * from[c];
                }
            }
        }
        rows.clear();
        indexOfRow.clear();
        above.clear();
    }

private:
    struct SumRow {
        int64_t row;
        int64_t lo, hi; // the columns that hold sums
        double *values; // GW numbers: the grid row itself, or one of above
    };
    // exp(-(i - c)² / 2 sigma²) for i = 0 .. n - 1, c = n / 2: one row (and one column) of the kernel.
    static std::vector<double> gaussian_row(int n, int sigma)
    {
        std::vector<double> k(size_t(std::max(n, 0)));
        const int c = n / 2;
        const int64_t twoSigma2 = 2 * int64_t(std::max(sigma, 1)) * std::max(sigma, 1);
        for (int i = 0; i < n; ++i)
            k[size_t(i)] = std::exp(-double(int64_t(i - c) * (i - c)) / double(twoSigma2));
        return k;
    }
    SumRow &rowOf(int64_t row)
    {
        const auto [at, made] = indexOfRow.try_emplace(row, rows.size());
        if (made) {
            double *values = nullptr;
            if (row >= 0) {
                values = grid + row * GW;
            } else {
                above.emplace_back(size_t(GW), 0.0);
                values = above.back().data();
            }
            rows.push_back({row, GW, 0, values});
        }
        return rows[at->second];
    }

    double *grid;
    int64_t GW, GH;
    std::vector<double> weights;
    std::unordered_map<int64_t, size_t> indexOfRow; // where a row of sums stands in rows
    std::vector<SumRow> rows;
    // The numbers of the rows of sums of kernels that begin above the grid (a moved vector keeps them
    // where they are).
    std::vector<std::vector<double>> above;
};

int heat_map(PlainGraph &view, GazeLog *log, const Area &area, double par3, double scale, double gsize,
             double mstart, double mslen, int mindur, double hmp, double fxl, int margin, double xoffs, double yoffs)
{
    const int tableArray = trunc32(par3);
    if (tableArray < 1 || tableArray > NUM_ABUFFERS)
        return -2;
    const ABUFF &table = abuffers[tableArray - 1];
    if (table.SIZE == 0 || !table.ADRESS)
        return -3;
    const int n = int(std::min<uint32_t>(table.SIZE, 1u << 20));
    const int64_t GW = std::max<int64_t>(1, trunc64(area.W + gsize)), GH = std::max<int64_t>(1, trunc64(area.H + gsize));
    if (GW > int64_t(ARRAY_MAX_SIZE) || GH > int64_t(ARRAY_MAX_SIZE))
        return -5;
    const int64_t cells = GW * GH;
    if (cells > int64_t(ARRAY_MAX_SIZE))
        return -5;
    // A huge kernel is refused with its grid, before anything takes the memory. The kernel needs at least
    // one cell, and its spread at least one pixel (a spread of 0 divides by 0).
    const int ksize = std::max(1, trunc32(gsize));
    std::vector<double> own;
    double *grid = nullptr;
    if (hmp > 0) {
        if (hmp > 100 || hmp < 1)
            return -5;
        ABUFF &a = abuffers[trunc32(hmp) - 1];
        if (!redefine_elements(a, uint32_t(cells)))
            return -5;
        grid = a.ADRESS;
    } else if (hmp < 0) {
        const int k = trunc32(-hmp);
        if (k < 1 || k > NUM_ABUFFERS || abuffers[k - 1].SIZE != uint64_t(cells) || !abuffers[k - 1].ADRESS)
            return -4;
        grid = abuffers[k - 1].ADRESS;
        log = nullptr; // a kept grid is drawn as it is
    } else {
        own.assign(size_t(cells), 0.0);
        grid = own.data();
    }
    ABUFF *list = nullptr;
    uint32_t capacity = 0, records = 0;
    if (log) {
        if (fxl >= 1 && fxl <= 100) {
            list = &abuffers[trunc32(fxl) - 1];
            if (list->SIZE == 0 || !list->ADRESS)
                return -6;
            capacity = list->SIZE / 4;
        } else if (fxl > 0) {
            return 0;
        }
        FixationFinder fix{margin, mindur};
        GaussianSum sum(grid, GW, GH, ksize, trunc32(gsize / 6));
        Sample s;
        while (log->next(s)) {
            const double t = s.v[0] / 1000;
            if (!(t >= mstart && t < mstart + mslen))
                continue;
            int x, y, cx, cy;
            if (!gaze_point(s, area, x, y) || !fix.feed(x, y, t, cx, cy))
                continue;
            if (list && records < capacity) {
                double *r = list->ADRESS + size_t(records) * 4;
                r[0] = double(fix.start);
                r[1] = std::trunc(t - double(fix.start));
                r[2] = cx;
                r[3] = cy;
                ++records;
            }
            sum.add(cx, cy, fix.k);
        }
        sum.finish();
        if (list)
            list->CPOS = 4 * records;
    }
    if (hmp > 0)
        return 0;
    if (scale < 0) {
        double largest = 0;
        for (int64_t i = 0; i < cells; ++i)
            largest = std::max(largest, grid[i]);
        // An empty grid has nothing to scale (and its largest cell of 0 would divide by zero).
        if (largest > 0) {
            const double by = largest / n;
            for (int64_t i = 0; i < cells; ++i)
                grid[i] /= by;
        }
    }
    QImage *img = view.targetImage();
    if (!img)
        return 0;
    if (img->format() != QImage::Format_RGB32 && img->format() != QImage::Format_ARGB32 &&
        img->format() != QImage::Format_ARGB32_Premultiplied)
        return 0;
    std::vector<QRgb> colours(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        colours[size_t(i)] = table_colour(table.ADRESS[i]).rgb();
    const int half = trunc32(gsize / 2);
    const int W = trunc32(area.W), H = trunc32(area.H);
    const int th = view.targetHeight();
    for (int y = 0; y < H; ++y) {
        const int64_t row = int64_t(y) + half;
        const int64_t qy = int64_t(th) - 1 - trunc64(yoffs + y);
        if (row < 0 || row >= GH || qy < 0 || qy >= img->height())
            continue;
        QRgb *line = reinterpret_cast<QRgb *>(img->scanLine(int(qy)));
        const double *cellsRow = grid + row * GW;
        for (int x = 0; x < W; ++x) {
            const int64_t col = int64_t(x) + half;
            const int64_t qx = trunc64(xoffs + x);
            if (col < 0 || col >= GW || qx < 0 || qx >= img->width())
                continue;
            const double v = cellsRow[col];
            int64_t c;
            if (scale > 0) {
                // The logarithm of an empty cell is no colour.
                if (!(v > 0))
                    continue;
                c = trunc64(std::log(v) * scale);
            } else {
                c = trunc64(v);
            }
            if (c > 0)
                line[qx] = colours[size_t(std::min<int64_t>(c, n - 1))];
        }
    }
    return 0;
}

int pupil_trace(GazeLog *log, double mstart, double mslen, bool noWindow, double hmp)
{
    if (hmp == 0)
        return -5;
    if (noWindow)
        return -6;
    if (hmp < 1 || hmp > 100)
        return -5;
    ABUFF &a = abuffers[trunc32(hmp) - 1];
    const double want = std::trunc(mslen / 1000 * 90);
    if (!(want >= 0) || want > double(ARRAY_MAX_SIZE))
        return -6;
    const uint32_t N = uint32_t(want);
    if (N == 0) {
        // A window shorter than one sample holds nothing: the array is left without elements.
        free_abuff(a);
        return 0;
    }
    if (!redefine_elements(a, N))
        return -6;
    uint32_t stored = 0;
    Sample s;
    while (log && stored < N && log->next(s)) {
        const double t = s.v[0] / 1000;
        if (!(t >= mstart && t < mstart + mslen))
            continue;
        const bool left = s.v[9] > 0, right = s.v[11] > 0;
        double v = 0;
        if (left && right)
            v = (s.v[8] + s.v[10]) / 2;
        else if (left)
            v = s.v[8];
        else if (right)
            v = s.v[10];
        a.ADRESS[stored++] = v;
    }
    return 0;
}

} // namespace

int EtMaps(PlainGraph &view, int16_t mode, const QString &path, double par3, double sxs, double sys, double scale,
           double gsize, double mstart, double mslen, double mindur, double hmp, double fxl, double margin,
           double xoffs, double yoffs)
{
    const int kind = mode & 3;
    // A pupil trace without a window length is refused: the length's default (999999999 ms) would ask for
    // 90 million values.
    const bool noWindow = mslen == 0;
    if (margin <= 0)
        margin = 25;
    if (mindur == 0)
        mindur = 10;
    if (scale == 0)
        scale = 7;
    if (gsize == 0)
        gsize = 32;
    if (mslen == 0)
        mslen = 999999999;
    GazeLog log(path);
    const bool reads = !(hmp < 0);
    if (reads && !log.open())
        return -1;
    HeldTarget held(view);
    const Area area{sxs != 0 ? sxs : view.scrnxs, sys != 0 ? sys : view.scrnys, sys != 0 ? sys : view.tscrnys};
    GazeLog *source = reads ? &log : nullptr;
    const int imargin = trunc32(margin), imindur = trunc32(mindur);
    switch (kind) {
    case 1: return scan_path(view, source, area, par3, mstart, mslen, imindur, fxl, imargin, xoffs, yoffs);
    case 2:
        return heat_map(view, source, area, par3, scale, gsize, mstart, mslen, imindur, hmp, fxl, imargin, xoffs,
                        yoffs);
    default: return pupil_trace(source, mstart, mslen, noWindow, hmp);
    }
}
