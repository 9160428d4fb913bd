// Text on the screen view: the size estimate, text at a point, text in a box with its frame and
// background, laid-out (wrapped) text, and the hexadecimal dump of an array. The fit test uses the fixed
// estimate, not font metrics, so boxed text that fits costs no layout.
#include "screens/PlainGraph.h"

#include "engine/TCL_structs.h"
#include "engine/convert.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QRegion>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

constexpr int DEFAULT_FONT_SIZE = 12; // a size of 0 or less asks for the default size

QFont text_font(const QString &family, int16_t size, bool fixedPitch)
{
    QFont f(fixedPitch ? QStringLiteral("Monaco") : family);
    if (fixedPitch)
        f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(size > 0 ? size : DEFAULT_FONT_SIZE);
    return f;
}

} // namespace

void PlainGraph::TextSize(const QString &text, int16_t fsize, double &width, double &height)
{
    const double lines = double(text.count(u'\n') + 1);
    height = lines * (fsize + 0.2 * fsize);
    width = double(text.size()) * 0.55 * fsize;
}

// The text with the bottom-left corner of its box at view (x, yBottom); lines run downwards from the
// box's top. Returns the rectangle (painter coordinates) of the lines' boxes and of their glyphs' extents.
QRectF PlainGraph::drawTextAt(QPainter &p, const QString &text, const QFont &font, const QColor &colour, double x,
                              double yBottom)
{
    const QStringList lines = text.split(u'\n');
    const QFontMetricsF m(font);
    const double lineHeight = m.lineSpacing();
    const double top = targetHeight() - yBottom - lines.size() * lineHeight;
    QRectF drawn;
    p.save();
    p.setFont(font);
    p.setPen(colour);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QPointF at(x, top + m.ascent() + double(i) * lineHeight);
        const QString &line = lines.at(i);
        p.drawText(at, line);
        drawn |= m.boundingRect(line).translated(at);
        drawn |= QRectF(at.x(), at.y() - m.ascent(), m.horizontalAdvance(line), m.ascent() + m.descent());
    }
    p.restore();
    return drawn;
}

void PlainGraph::Text(const QString &text, double x, double y, int16_t fs, double xs, double ys, int16_t fgcol,
                      int16_t bgcol, int16_t frcol, uint16_t flag)
{
    if (!(flag & 0x8000)) {
        QString t = text;
        t.replace(u'\r', u'\n');
        xText(t, x, y, fs, xs, ys, fgcol, bgcol, frcol, flag);
        return;
    }
    // Laid-out item text in a box drawn by the rectangle operation (the caller's rectangle flags apply).
    if (xs == 0)
        return;
    const bool holds = flag & 0x0008;
    if (!holds)
        LockFocus();
    Frame(x, y, xs, ys, bgcol, fgcol, uint16_t(flag | 0x0008));
    FormText(text, fs, fgcol, bgcol, trunc16(x), trunc16(y + 5), trunc16(xs), trunc16(ys),
             uint8_t((flag | 0x0008) & 0xFF));
    if (!holds) {
        Screendirty();
        UnlockFocus();
    }
}

void PlainGraph::xText(const QString &text, double x, double y, int16_t fs, double xs, double ys, int16_t fgcol,
                       int16_t bgcol, int16_t frcol, uint16_t flag)
{
    const QFont f = text_font(font, fs, flag & 0x0100);
    const QColor ink = entry(uint16_t(fgcol));
    const bool holds = flag & 0x0008;

    if (xs == 0) {
        const bool known = !holds && knownDrawBegins();
        if (!holds)
            LockFocus();
        if (ink.isValid())
            current = ink;
        double height = ys;
        if (x < 0 || y < 0) {
            double w = 0, h = 0;
            TextSize(text, fs, w, h);
            height = h;
            DTransform_Pos(x, y, w, height);
        }
        if (QPainter *p = painter(); p && ink.isValid()) {
            const QRectF drawn = drawTextAt(*p, text, f, ink, x, tscrnys - (y + height));
            // Glyphs may reach beyond what the font reports for them (overhangs, fallback fonts): a
            // margin of the font's size.
            if (known)
                keepDrawn(drawn, std::max(4, f.pixelSize()));
        } else if (known) {
            keepDrawn(QRegion());
        }
        if (!holds) {
            Screendirty();
            UnlockFocus();
        }
        return;
    }

    DTransform_Pos(x, y, xs, ys);
    if (!holds)
        LockFocus();
    const bool frameBehind = frcol < 0;
    if (!frameBehind)
        Frame(x, y, xs, ys, bgcol, frcol, 0x0080);
    if (ink.isValid())
        current = ink;
    double w = 0, h = 0;
    TextSize(text, fs, w, h);
    if (w > xs || h > fs + 0.21 * fs) {
        FormText(text, fs, fgcol, bgcol, trunc16(x + 5), trunc16(y + 5), trunc16(xs - 10), trunc16(ys),
                 uint8_t(flag & 0xFF));
    } else {
        const double Y = tscrnys - (y + ys);
        double tx = 0, ty = 0;
        if (flag & 0x0001) {
            tx = x + (xs - w) / 2;
            ty = Y + (ys - h) / 2;
        } else if (flag & 0x0004) {
            tx = std::trunc(x) + 5;
            ty = Y + ys - fs - 5;
        } else {
            tx = std::trunc(x) + 5;
            ty = Y + (ys - h) / 2 + h - fs - 5;
        }
        if (QPainter *p = painter()) {
            if (frameBehind) {
                // A background of the text's own size (the box's under the top placement), no outline.
                const double bw = (flag & 0x0004) ? xs : w, bh = (flag & 0x0004) ? ys : h;
                QPainterPath path;
                path.addRect(QRectF(tx, targetHeight() - ty - bh, bw, bh));
                fillIn(*p, path, uint16_t(bgcol));
                strokeIn(*p, path, uint16_t(bgcol));
                if (ink.isValid())
                    current = ink;
            }
            if (ink.isValid())
                drawTextAt(*p, text, f, ink, tx, ty);
        }
    }
    if (!holds) {
        Screendirty();
        UnlockFocus();
    }
}

void PlainGraph::FormText(const QString &text, int16_t size, int16_t fgcol, int16_t /*bgcol*/, int16_t xp, int16_t yp,
                          int16_t xs, int16_t ys, uint8_t flg)
{
    const bool holds = flg & 0x08;
    if (!holds)
        LockFocus();
    QString t = text;
    t.replace(u'\r', u'\n');
    Transform_Pos(xp, yp, xs, ys);
    const double yv = double(tscrnys) - yp - ys;
    const QColor ink = entry(uint16_t(fgcol));
    if (QPainter *p = painter(); p && ink.isValid() && xs > 0 && ys > 0) {
        // Lines wrap at the box's width and run down from its top; what does not fit is clipped.
        const QRectF box(xp, targetHeight() - yv - ys, xs, ys);
        QTextOption option((flg & 0x01) ? Qt::AlignHCenter : Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        p->save();
        p->setClipRect(box, Qt::IntersectClip);
        p->setFont(text_font(font, size, false));
        p->setPen(ink);
        p->drawText(box, t, option);
        p->restore();
        current = ink;
    }
    if (!holds) {
        Screendirty();
        UnlockFocus();
    }
}

QString PlainGraph::AdumpLine(const ABUFF &a, uint32_t off)
{
    QString line = QString::asprintf("%04x:", unsigned(off));
    const uint32_t end = std::min(a.SIZE, off + 16);
    for (uint32_t i = off; i < end && a.ADRESS; ++i) {
        // Values are held to 0 .. 0xffff (NaN shows 0); the integer part is shown.
        const double v = a.ADRESS[i];
        const unsigned shown = !(v > 0) ? 0u : v > 65535 ? 0xffffu : unsigned(v);
        line += QString::asprintf("%04x ", shown);
    }
    return line;
}

void PlainGraph::Adump(int16_t array, int16_t xp, int16_t yp, int16_t xs, int16_t ys, int16_t fgcol, int16_t bgcol,
                       int16_t fsize)
{
    Transform_Pos(xp, yp, xs, ys);
    LockFocus();
    Frame(xp, yp, xs, ys, bgcol, fgcol, 0x0080);
    if (array >= 1 && array <= NUM_ABUFFERS) {
        const ABUFF &a = abuffers[array - 1];
        double ly = double(yp) + fsize + 6;
        for (uint32_t off = 0; off < a.SIZE && a.ADRESS; off += 16) {
            if (off > 0 && !(ly < double(yp) + ys))
                break;
            xText(AdumpLine(a, off), xp, ly, fsize, 0, 0, fgcol, bgcol, 0, 0x0100);
            ly += fsize;
        }
    }
    Screendirty();
    UnlockFocus();
}
