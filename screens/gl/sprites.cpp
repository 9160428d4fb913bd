// Sprites: loading (one picture, numbered frame files, a frame folder, a tile sheet, a text), placement,
// frame choice by angle, rotation, corner drags, hit tests and geometry.
#include "screens/gl/sprites.h"

#include "screens/PlainGraph.h"

#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/string_functions.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

namespace {

// The table of sprites, made when a statement first names a sprite: its 4,096 frame pictures alone fill
// two dozen memory pages, which a run without sprites (every screen's start) need not make or touch.
std::unique_ptr<SPRITES[]> table;

SPRITES &sprite_at(int slot)
{
    if (!table)
        table = std::make_unique<SPRITES[]>(NUM_SPRITES);
    return table[size_t(slot)];
}

// The widget of a sprite: shows the slot's picture scaled proportionally into its frame. Clicks stop
// here: they reach neither the sprite nor the screen below it.
class SpriteView : public QWidget {
public:
    SpriteView(int slot, QWidget *parent) : QWidget(parent), slot(slot)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QImage &img = sprite_at(slot).shown;
        if (img.isNull() || width() <= 0 || height() <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF s = QSizeF(img.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF r((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
        p.drawImage(r, img);
    }
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent *e) override { e->accept(); }

private:
    int slot;
};

bool widgets_exist()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

QImage read_picture(const QString &path)
{
    QImage img = read_picture_file(path);
    if (!img.isNull())
        img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return img;
}

// The height of the view a sprite lives in: its window's height, else its drawing area's.
int view_height(const PlainGraph *view)
{
    if (!view)
        return 0;
    if (view->mywindow)
        return view->mywindow->height();
    return view->store.height();
}

// Shows a slot's frame in its widget (view coordinates, y up, become the window's y down).
void place_widget(SPRITES &s)
{
    QWidget *w = s.iv.data();
    if (!w)
        return;
    const int H = view_height(s.owner.data());
    const QRectF r = s.frame;
    w->setGeometry(QRectF(r.x(), H - r.y() - r.height(), r.width(), r.height()).toRect());
    w->setVisible(!s.hidden);
    w->update();
}

void delete_sprite(SPRITES &s)
{
    if (QWidget *w = s.iv.data()) {
        w->hide();
        delete w;
    }
    s = SPRITES{};
}

// The text of a text sprite drawn into a transparent picture of w by h, at its bottom-left corner.
QImage text_picture(const SPRITES &s, const QString &text, int w, int h)
{
    if (w <= 0 || h <= 0)
        return QImage();
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f(s.fontFamily);
    f.setPixelSize(s.fontSize > 0 ? s.fontSize : 12);
    p.setFont(f);
    p.setPen(QColor::fromRgba(s.textRgba));
    const QFontMetricsF m(f);
    p.drawText(QPointF(0, h - m.descent()), text);
    return img;
}

// A frame turned clockwise by angle degrees about its centre, in a picture of the same size (corners
// that leave it are cut).
QImage rotated(const QImage &img, double angle)
{
    QImage out(img.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(img.width() / 2.0, img.height() / 2.0);
    p.rotate(angle);
    p.translate(-img.width() / 2.0, -img.height() / 2.0);
    p.drawImage(0, 0, img);
    return out;
}

void make_view(SPRITES &s, int slot, PlainGraph *view)
{
    s.present = true;
    s.owner = view;
    s.frame = QRectF(3000, 3000, s.img_xs, s.img_ys);
    s.hidden = true;
    s.shown = s.images[0];
    if (widgets_exist() && view && view->mywindow) {
        auto *w = new SpriteView(slot, view->mywindow.data());
        s.iv = w;
        place_widget(s);
    }
}

int16_t size16(int v)
{
    return int16_t(std::clamp(v, 0, 32767));
}

// The first frame of a frame series gives the sprite its size (unless the script named one) and makes its
// view; a frame whose size cannot be read empties the slot.
bool size_from_first_frame(SPRITES &s, const QString &file, int16_t xs, int16_t ys, int slot, PlainGraph *view)
{
    int16_t w = 0, h = 0;
    PlainGraph::GetPictOrgSize(file, w, h);
    if (w == 0) {
        s = SPRITES{};
        return false;
    }
    s.img_xs = xs != 0 ? xs : w;
    s.img_ys = xs != 0 ? ys : h;
    make_view(s, slot, view);
    return true;
}

// The table slot of a sprite number: numbers outside 1..64 address sprite 1.
int sprite_slot(int n)
{
    return (n >= 1 && n <= NUM_SPRITES) ? n - 1 : 0;
}

} // namespace

int NewSprite(PlainGraph *view, int16_t n, double pnum, const QString &path, int16_t panz, int16_t xs, int16_t ys)
{
    if (n < 0) {
        if (n >= -NUM_SPRITES)
            delete_sprite(sprite_at(-n - 1));
        return 0;
    }
    const int slot = sprite_slot(n);
    // A slot that already holds a sprite is emptied first: its widget and frames go.
    delete_sprite(sprite_at(slot));
    SPRITES &s = sprite_at(slot);

    if (const qsizetype amp = path.indexOf(u'&'); amp >= 0) {
        s.fontFamily = view ? view->font : QStringLiteral("Helvetica");
        s.fontSize = panz;
        const QColor c = view ? view->GetColorfromIndex(int16_t(trunc32(pnum))) : QColor(Qt::black);
        s.textRgba = c.rgba();
        s.images[0] = text_picture(s, path.mid(amp + 1), xs, ys);
        s.img_xs = xs;
        s.img_ys = ys;
        s.panz = 1;
        s.type = 1;
        make_view(s, slot, view);
        return 0;
    }

    if (panz > MAX_SPRITE_FRAMES)
        return -1;
    if (panz <= 1) {
        int16_t w = 0, h = 0;
        PlainGraph::GetPictOrgSize(path, w, h);
        const QImage sheet = w > 0 ? read_picture(path) : QImage();
        if (w == 0 || sheet.isNull()) {
            s.images[0] = QImage();
            s = SPRITES{};
            return -6;
        }
        if (panz < 0 && xs > 0) {
            // A tile height of 0 or less, or a sheet smaller than one tile, holds no whole tile: the
            // sprite has no frames (and nothing is divided by zero).
            const int tx = w / xs;
            const int ty = ys > 0 ? h / ys : 0;
            if (tx * ty > MAX_SPRITE_FRAMES)
                return -7;
            int k = 0;
            for (int r = 0; r < ty; ++r)
                for (int c = 0; c < tx; ++c)
                    s.images[k++] = sheet.copy(c * xs, r * ys, xs, ys);
            s.tiles_x = int16_t(tx);
            s.tiles_y = int16_t(ty);
            s.panz = int16_t(k);
            s.img_xs = xs;
            s.img_ys = size16(ys);
        } else {
            s.images[0] = sheet;
            s.tiles_x = s.tiles_y = 0;
            s.panz = 1;
            s.img_xs = w;
            s.img_ys = h;
            if (xs != 0) {
                s.img_xs = xs;
                s.img_ys = ys;
            }
        }
        s.type = 0;
        make_view(s, slot, view);
    } else {
        s.type = 0;
        const QFileInfo info(path);
        if (!info.isDir()) {
            // Numbered frame files beside the named one: folder/base-0.png .. base-(panz-1).png.
            const QString folder = info.path();
            QString base = info.fileName();
            if (const qsizetype dash = base.indexOf(u'-'); dash >= 0)
                base.truncate(dash);
            s.panz = panz;
            for (int i = 0; i < panz; ++i) {
                const QString file = QStringLiteral("%1/%2-%3.png").arg(folder, base).arg(i);
                const QImage img = read_picture(file);
                if (img.isNull())
                    return s.present ? -4 : (s = SPRITES{}, -4);
                s.images[i] = img;
                if (i == 0 && !size_from_first_frame(s, file, xs, ys, slot, view))
                    return -5;
            }
        } else {
            QDir dir(path);
            QStringList names =
                dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
            // The same order on every machine, whatever its locale: character codes, with digit runs
            // compared as numbers (frame2 before frame10). Names equal as numbers ("f01", "f1") keep
            // the order of their characters.
            std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
                const int c = numericCompare(a, b);
                return c != 0 ? c < 0 : a < b;
            });
            s.panz = panz;
            int k = 0;
            for (const QString &name : names) {
                if (k >= panz)
                    break;
                if (name.startsWith(u'.'))
                    continue;
                if (!name.contains(QLatin1String(".png")) && !name.contains(QLatin1String(".jpg")) &&
                    !name.contains(QLatin1String(".gif")))
                    continue;
                const QString file = dir.filePath(name);
                const QImage img = read_picture(file);
                if (img.isNull())
                    return s.present ? -2 : (s = SPRITES{}, -2);
                s.images[k] = img;
                if (k == 0 && !size_from_first_frame(s, file, xs, ys, slot, view))
                    return -3;
                ++k;
            }
            if (!s.present)
                make_view(s, slot, view);
        }
    }
    s.lastsize = 0;
    s.lastindex = 0;
    s.lastframe = QRectF();
    return 0;
}

void MoveSprite(PlainGraph *view, int16_t n, double x, double y, double size, double angle, const QString &text,
                double xs, double ys)
{
    SPRITES &s = sprite_at(sprite_slot(n));
    if (!s.present)
        return;
    bool viewCoords = false;
    if (size < 0) {
        size = -size;
        viewCoords = true;
    }
    if (angle < 0) {
        s.hidden = true;
        place_widget(s);
        return;
    }
    s.hidden = false;

    if (s.panz == 1) {
        if (angle > 0 && !s.images[0].isNull())
            s.shown = rotated(s.images[0], angle);
    } else if (s.panz > 1) {
        int a = trunc32(angle);
        if (a > 360)
            a %= 360;
        const int frame = trunc32(double(a) / 360.0 * s.panz);
        if (frame != s.lastindex) {
            s.lastindex = int16_t(frame);
            s.shown = s.images[frame < s.panz && frame >= 0 ? frame : 0];
        }
    }

    const double tscrnys = view ? view->tscrnys : (s.owner ? s.owner->tscrnys : 0);
    QRectF rect, key;
    if (xs > 0 && ys > 0) {
        s.img_xs = size16(trunc32(xs));
        s.img_ys = size16(trunc32(ys));
        rect = QRectF(x, y, xs, ys);
        key = rect;
    } else if (x < 0 && y < 0) {
        const QPointF P(-x, -y);
        const QRectF f = s.frame;
        const int tenth = trunc32(f.width() / 10);
        const int h = tenth <= 9 ? 5 : tenth / 2;
        const double bw = P.x() - f.x() + h, bh = f.y() + f.height() - P.y() + h;
        s.img_xs = size16(trunc32(bw));
        s.img_ys = size16(trunc32(bh));
        rect = QRectF(f.x(), P.y() - h, size * s.img_xs, size * s.img_ys);
        key = QRectF(f.x(), P.y() - h, bw, bh);
    } else {
        const double w = size * s.img_xs, h = size * s.img_ys;
        rect = viewCoords ? QRectF(x - w / 2, y - h / 2, w, h) : QRectF(x - w / 2, tscrnys - y - h / 2, w, h);
        key = QRectF(x, y, w, h);
    }

    if (size == s.lastsize && key == s.lastframe) {
        if (s.type == 0 || text.isEmpty()) {
            place_widget(s);
            return;
        }
    }
    s.lastsize = size;
    s.lastframe = key;

    if (s.type == 1 && !text.isEmpty()) {
        s.images[0] = text_picture(s, text, s.img_xs, s.img_ys);
        s.shown = s.images[0];
    }
    s.frame = rect;
    place_widget(s);
}

double GetSprite(const PlainGraph *view, int16_t n, double x, double y)
{
    if (n > 0) {
        if (!view)
            return 0;
        const QRectF f = sprite_at(sprite_slot(n)).frame;
        const QPointF P(x, view->tscrnys - y);
        auto inside = [](const QPointF &p, const QRectF &r) {
            return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
        };
        const int tenth = trunc32(f.width() / 10);
        const int m = tenth <= 9 ? 10 : tenth;
        if (inside(P, QRectF(f.right() - m, f.y(), m, m)))
            return 2;
        return inside(P, f) ? 1 : 0;
    }
    if (n == 0) {
        const QRectF fa = sprite_at(sprite_slot(trunc32(x))).frame, fb = sprite_at(sprite_slot(trunc32(y))).frame;
        if (fa.isEmpty() || fb.isEmpty())
            return 0;
        return fa.intersects(fb) ? 1 : 0;
    }
    // Geometry of sprite -n.
    const QRectF f = sprite_at(sprite_slot(-int(n))).frame;
    if (x >= 1 && x <= NUM_BUFFERS && y >= 1 && y <= NUM_BUFFERS) {
        buffers[int(x) - 1] = f.x();
        buffers[int(y) - 1] = f.y();
        const uint32_t w = uint32_t(trunc32(f.width())), h = uint32_t(trunc32(f.height()));
        return double(uint32_t((w << 16) | (h & 0xFFFF)));
    }
    return std::numeric_limits<double>::quiet_NaN();
}

void KillSprites()
{
    if (!table)
        return;
    for (int slot = 0; slot < NUM_SPRITES; ++slot)
        if (SPRITES &s = table[size_t(slot)]; s.present || s.iv)
            delete_sprite(s);
}
