// The drawing primitives of the screen view: the pen, lines, polygons from an array, rectangles and the
// circle family (circles, arcs, pies, a spray of dots and circles in the overlay picture). Geometry is
// built in view coordinates (y up, half-pixel centres as scripts have always had them) and mapped to the
// painter's y-down coordinates by the height of the picture drawn into.
#include "screens/PlainGraph.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/random.h"

#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace {

// View coordinates (y up) to the painter's (y down) in a picture of height h.
QTransform flip(int h)
{
    return QTransform(1, 0, 0, -1, 0, h);
}

// Cocoa-style clockwise arc from angle a to angle b (degrees, counter-clockwise from +x with y up):
// the sweep in Qt's angle convention, which on a y-down surface matches those angles.
double clockwise_sweep(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d < 0)
        d += 360.0;
    return -d;
}

// Strokes a path by filling its outline: Qt's own stroke of thin antialiased lines leaves the corners of
// joins a quarter uncovered, where scripts expect full corners.
void stroke_path(QPainter &p, const QPainterPath &path, const QColor &c, double width, Qt::PenCapStyle cap,
                 const QList<qreal> &dashes = {})
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::MiterJoin);
    if (!dashes.isEmpty())
        stroker.setDashPattern(dashes);
    p.fillPath(stroker.createStroke(path), c);
}

// A spray pass visits angles 0, 1/size, ... below this; the stop chord is looked at every so many dots.
constexpr double SPRAY_TURN = 6.283;
constexpr int BREAK_CHECK_DOTS = 4096;

} // namespace

void PlainGraph::fillIn(QPainter &p, const QPainterPath &path, uint16_t index)
{
    const QColor c = entry(index);
    if (!c.isValid())
        return;
    current = c;
    p.fillPath(path, c);
}

void PlainGraph::strokeIn(QPainter &p, const QPainterPath &path, uint16_t index, Qt::PenCapStyle cap)
{
    const QColor c = entry(index);
    if (!c.isValid())
        return;
    current = c;
    stroke_path(p, path, c, 1.0, cap);
}

void PlainGraph::MoveTo(double x, double y)
{
    cxp = trunc_u16(x);
    cyp = trunc_u16(tscrnys - y);
}

void PlainGraph::LineTo(double x, double y, uint16_t fgcol, double width)
{
    const bool known = knownDrawBegins();
    LockFocus();
    const uint16_t index = fgcol & 0xFF;
    const bool dashed = (fgcol & 0xFF00) != 0;
    // A negative width draws as wide as its size; one that is not a number as the default.
    const double w = (width == 0 || std::isnan(width)) ? 0.5 : std::fabs(width);
    const double ex = std::trunc(x), ey = std::trunc(tscrnys - y);
    if (QPainter *p = painter()) {
        QPainterPath path(QPointF(cxp + 0.5, cyp + 0.5));
        path.lineTo(ex + 0.5, ey + 0.5);
        const QColor c = entry(index);
        current = c;
        // Two pixels on, two off, whatever the width (Qt counts dashes in line widths).
        QList<qreal> dashes;
        if (dashed && w > 0)
            dashes = {2.0 / w, 2.0 / w};
        const QPainterPath mapped = flip(targetHeight()).map(path);
        stroke_path(*p, mapped, c, w, Qt::FlatCap, dashes);
        if (known)
            keepDrawn(mapped.boundingRect(), w + 2);
    }
    cxp = trunc_u16(ex);
    cyp = trunc_u16(ey);
    Screendirty();
    UnlockFocus();
}

void PlainGraph::Polygon(const ABUFF &array, int16_t fgcol, int16_t bgcol, int16_t flags)
{
    if (array.SIZE < 8 || !array.ADRESS)
        return;
    const bool known = knownDrawBegins();
    LockFocus();
    if (QPainter *p = painter()) {
        const double *v = array.ADRESS;
        QPainterPath path(QPointF(std::trunc(v[0]) + 0.5, std::trunc(tscrnys - v[1]) + 0.5));
        QPointF at = path.currentPosition();
        for (uint32_t i = 1; i <= (array.SIZE - 2) / 2; ++i) {
            at += QPointF(v[2 * i], -v[2 * i + 1]);
            path.lineTo(at);
        }
        const QPainterPath mapped = flip(targetHeight()).map(path);
        if (flags == 0)
            fillIn(*p, mapped, uint16_t(bgcol));
        strokeIn(*p, mapped, uint16_t(fgcol));
        if (known)
            keepDrawn(mapped.boundingRect(), 3);
    }
    Screendirty();
    UnlockFocus();
}

void PlainGraph::Frame(double x, double y, double xs, double ys, int16_t fgcol, int16_t bgcol, uint16_t flag)
{
    if (xs == 0 || ys == 0)
        return;
    DTransform_Pos(x, y, xs, ys);
    if (!(flag & 0x100))
        y = tscrnys - (y + ys);
    ys = ys - 1;
    const bool holds = flag & 0x80;
    const bool known = !holds && knownDrawBegins();
    if (!holds)
        LockFocus();
    if (QPainter *p = painter()) {
        QPainterPath path;
        const QRectF r(x + 0.5, y + 0.5, xs - 1, ys);
        if (flag & 1)
            path.addRoundedRect(r, 3, 3);
        else
            path.addRect(r);
        const QPainterPath mapped = flip(targetHeight()).map(path);
        if (!(flag & 2)) {
            // A first colour with bit 15 set fills in whatever colour was set last.
            if (fgcol < 0)
                p->fillPath(mapped, current);
            else
                fillIn(*p, mapped, uint16_t(fgcol));
        }
        strokeIn(*p, mapped, uint16_t(bgcol));
        if (known)
            keepDrawn(mapped.boundingRect(), 3);
    }
    if (!holds) {
        Screendirty();
        UnlockFocus();
    }
}

void PlainGraph::Circle(int16_t x, int16_t y, double dm, uint16_t bgcol, uint16_t fgcol, uint16_t flag, double sangle,
                        double eangle)
{
    if (flag & 0x18) {
        // The overlay forms draw into the overlay picture in its own coordinates; without one, nothing.
        if (!overlayview || overlayview->image.isNull())
            return;
        QImage &img = overlayview->image;
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        if (flag & 8) {
            QPainterPath path;
            path.addEllipse(QRectF(std::trunc(x - dm / 2), std::trunc(y + dm / 2), dm, dm));
            const QPainterPath mapped = flip(img.height()).map(path);
            if (!(flag & 1))
                fillIn(p, mapped, bgcol);
            strokeIn(p, mapped, fgcol);
        } else {
            const QColor white = entry(7);
            p.fillRect(img.rect(), white);
        }
        p.end();
        display();
        return;
    }

    // The spray's dots are not kept one by one: it counts as a change of the whole picture.
    const bool known = !(flag & 4) && knownDrawBegins();
    LockFocus();
    QPainter *p = painter();
    const int h = targetHeight();
    if (p && (flag & 4)) {
        // The spray: start passes of dots at random radii. A size of 0 or less would step the angle by
        // nothing (or backwards) for ever: such a spray draws nothing.
        const QColor c = entry(bgcol);
        if (c.isValid() && dm > 0) {
            current = c;
            const int16_t rmax = int16_t(std::min(std::trunc(dm), 32767.0));
            const double step = 1.0 / dm;
            int dots = 0;
            bool stopped = false;
            for (int pass = 0; pass < sangle && !stopped; ++pass) {
                for (double a = 0; a < SPRAY_TURN; a += step) {
                    const double r = myRandom(rmax);
                    const double px = x + std::sin(a) * r;
                    const double py = (tscrnys - y) + std::cos(a) * r;
                    p->fillRect(QRectF(px, h - py - 1, 1, 1), c);
                    // A very long spray still yields to the stop chord.
                    if (++dots == BREAK_CHECK_DOTS) {
                        dots = 0;
                        if (tcle && tcle->break_prog()) {
                            tcle->fail(RT_BREAK_ERROR);
                            stopped = true;
                            break;
                        }
                    }
                }
            }
        }
    } else if (p && (flag & 2)) {
        const double cx = x, cy = h - (tscrnys - y);
        const QRectF box(cx - dm, cy - dm, 2 * dm, 2 * dm);
        const double a = 450 - sangle, b = 450 - eangle;
        const double sweep = clockwise_sweep(a, b);
        QPainterPath path;
        if (flag & 1) {
            // The pie: centre, the line to the arc's start, the arc; filled and stroked in the fill colour.
            path.moveTo(cx, cy);
            path.arcTo(box, a, sweep);
            path.moveTo(cx, cy);
            fillIn(*p, path, bgcol);
            strokeIn(*p, path, bgcol);
            path.arcTo(box, a, sweep);
        } else {
            path.arcMoveTo(box, a);
            path.arcTo(box, a, sweep);
        }
        // The outline: the radius from the arc's end back to the centre is not drawn.
        strokeIn(*p, path, fgcol);
        if (known)
            keepDrawn(path.boundingRect() | box.normalized(), 3);
    } else if (p) {
        QPainterPath path;
        path.addEllipse(QRectF(std::trunc(x - dm / 2), tscrnys - std::trunc(y + dm / 2), dm, dm));
        const QPainterPath mapped = flip(h).map(path);
        if (!(flag & 1))
            fillIn(*p, mapped, bgcol);
        strokeIn(*p, mapped, fgcol);
        if (known)
            keepDrawn(mapped.boundingRect(), 3);
    }
    Screendirty();
    UnlockFocus();
}
