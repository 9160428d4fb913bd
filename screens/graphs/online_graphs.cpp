// Online graph slots: the set-up of strip charts (NGRAPH) and value displays (VALUE), their timing by the
// background pass, the point-by-point drawing of the strip charts into their own pictures, the value
// displays, the slot parameters scripts read and write, and the control strip of channel panels.
#include "screens/graphs/graphs.h"
#include "screens/graphs/kl_value.h"

#include "screens/PlainGraph.h"
#include "screens/ScreenWindow.h"
#include "screens/controls/control_classes.h"
#include "screens/controls/controls.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/convert.h"
#include "engine/safe_format.h"
#include "engine/string_functions.h"
#include "engine/timebase.h"
#include "platform/Platform.h"
#include "platform/dialog_fields.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include <algorithm>
#include <cmath>

GRAPH graph[NUM_GRAPHS];

OnlineSampleSource &online_sample_source()
{
    static OnlineSampleSource s;
    return s;
}

std::function<int(QDialog &)> &graph_dialog_seam()
{
    static std::function<int(QDialog &)> seam;
    return seam;
}

int run_graph_dialog(QDialog &d)
{
    dialog_fields::selectOpeningField(d);
    if (auto &seam = graph_dialog_seam()) {
        d.show();
        const int r = seam(d);
        d.hide();
        return r;
    }
    return d.exec();
}

// A dialog that would cross the right or the bottom edge of the screen is moved back inside it with 5
// pixels to spare, one above the top comes down to 5 pixels below it.
void place_graph_dialog(QDialog &d, QPoint p)
{
    d.adjustSize();
    const QScreen *screen = QGuiApplication::screenAt(p);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect s = screen->geometry();
        const int w = d.width(), h = d.height();
        if (p.x() + w > s.x() + s.width())
            p.setX(s.x() + s.width() - w - 5);
        if (p.x() < s.x())
            p.setX(s.x() + 5);
        if (p.y() + h > s.y() + s.height())
            p.setY(s.y() + s.height() - h - 5);
        if (p.y() < s.y())
            p.setY(s.y() + 5);
    }
    d.move(p);
}

// ---- KL_Value ----

KL_Value::KL_Value(QWidget *parent, PlainGraph *view, int16_t n, int16_t t, const QRect &frame)
    : QWidget(parent), pg(view), num(n), type(t)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Where its picture is transparent (overlaid strip charts of different shapes) the screen shows.
    setAttribute(Qt::WA_NoSystemBackground);
    store = QImage(std::max(frame.width(), 1), std::max(frame.height(), 1), QImage::Format_ARGB32_Premultiplied);
    store.fill(Qt::white);
    if (view)
        set_control_frame(*view, *this, frame);
    else
        setGeometry(frame);
}

void KL_Value::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, store);
}

namespace {

double now_us()
{
    return GetUs();
}

void run_loop_slice(PlainGraph *pg)
{
    if (pg && pg->tcle)
        pg->tcle->w32rloop();
    else
        platform::current().runLoopSlice();
}

// A line of the slot's picture in its own coordinates (y upward from the bottom); the coordinates are
// truncated and moved onto pixel centres.
void line_up(QPainter &p, int h, double x1, double y1, double x2, double y2)
{
    const double X1 = std::trunc(x1) + 0.5, Y1 = std::trunc(y1) + 0.5, X2 = std::trunc(x2) + 0.5,
                 Y2 = std::trunc(y2) + 0.5;
    p.drawLine(QPointF(X1, h - Y1), QPointF(X2, h - Y2));
}

void fill_up(QPainter &p, int h, double x, double y, double w, double hh, const QColor &c)
{
    if (w <= 0 || hh <= 0)
        return;
    p.fillRect(QRectF(x, h - y - hh, w, hh), c);
}

QPen pen_of(const PlainGraph &pg, int16_t colour)
{
    QPen pen(pg.GetCol(colour));
    pen.setWidthF(1);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// The online channels there are now; a source beyond them reads nothing.
int online_count(const OnlineSampleSource &src)
{
    return src.count ? std::min(src.count(), NUM_ONLINE_SOURCES) : 0;
}

bool is_strip_chart(int i)
{
    return i >= 0 && i < NUM_STRIP_CHARTS;
}

// The part of its view's picture a slot draws in: its own size from the view's top-left corner, where every
// slot that shares the view begins. The picture is the view's own memory, not a copy, so whatever is drawn
// into it shows in the view; nothing a slot draws reaches beyond its own size, and y measured from the
// part's bottom is y in the slot's own coordinates, whatever the size of the others.
QImage slot_picture(GRAPH &g)
{
    QImage &store = g.zd->store;
    const int w = std::clamp<int>(g.XS, 1, store.width()), h = std::clamp<int>(g.YS, 1, store.height());
    return QImage(store.bits(), w, h, store.bytesPerLine(), store.format());
}

// The label format by the slot's flags.
QString label_format(uint32_t flags)
{
    if ((flags & GF_LABEL_3) && (flags & GF_LABEL_2))
        return QStringLiteral(" ");
    if (flags & GF_LABEL_2)
        return QStringLiteral("%3.2f");
    if (flags & GF_LABEL_3)
        return QStringLiteral("%2.3f");
    return QStringLiteral("%5.0f");
}

void GraphYLabel(PlainGraph &pg, GRAPH &g, QPainter &p, int h)
{
    const QString fmt = label_format(g.FLAGS);
    fill_up(p, h, 1, 1, g.YSSIZ - 2, g.YS - 2, pg.GetCol(g.BCOL));
    pg.setRGBiColor(uint16_t(g.CCOL));
    const bool inverted = g.FLAGS & GF_INVERTED;
    const double bottom = inverted ? g.YMAX : g.YMIN, top = inverted ? g.YMIN : g.YMAX;
    bool titled = false;
    if (g.NYTICKS > 0) {
        // A tick count below one interval names no step: the bottom label alone.
        const double step = (top - bottom) / g.NYTICKS;
        p.setPen(pen_of(pg, g.CCOL));
        for (int i = 0; i < g.NYTICKS; ++i) {
            const double y = (g.YS - 2) - i * g.YTICKS;
            const double v = bottom + i * step;
            if (i > 0) {
                const double ty = std::trunc(y - 1) + 0.5;
                p.drawLine(QPointF(1.5, ty), QPointF(std::trunc(double(g.YSSIZ) - 1) + 0.5, ty));
            }
            pg.Text(safe_format_double(fmt, v), 2, y, 12, 0, 0, g.CCOL, -1, 0, 8);
        }
    }
    if (!(g.FLAGS & GF_PANEL) && !g.TEXT.isEmpty()) {
        pg.Text(g.TEXT, 1, 2, 12, g.YSSIZ - 2, 20, g.CCOL, g.BCOL, g.BCOL, 8);
        titled = true;
    }
    if (!titled && g.YTICKS >= 35)
        pg.Text(safe_format_double(fmt, top), 2, 20, 12, 0, 0, g.CCOL, -1, 0, 8);
}

// Frame, grid and labels as the slot's DRAW bits ask, into a picture of the slot's size.
void draw_chart(PlainGraph &pg, GRAPH &g, QImage &img)
{
    const int h = img.height();
    pg.pushFocus(img);
    QPainter &p = *pg.painter();
    if (g.FLAGS & GF_BAR) {
        pg.Frame(0, 0, g.XS, g.YS, g.BCOL, g.FCOL, 0x80);
    } else {
        if (g.DRAW & 2) {
            pg.Frame(0, 0, g.XS, g.YS, g.BCOL, g.FCOL, 0x80);
            p.setPen(pen_of(pg, g.YTICKSC));
            if (g.NYTICKS > 0 && g.YTICKS > 0)
                for (int k = 1; k < g.NYTICKS; ++k) {
                    const double y = (g.YS - 2) - 1 - k * g.YTICKS;
                    line_up(p, h, g.YSSIZ, y, g.XS - 2, y);
                }
            if (g.NXTICKS > 0)
                for (int k = 0; k < g.NXTICKS; ++k) {
                    const double x = g.YSSIZ + k * g.XTICKS;
                    line_up(p, h, x, g.YS - 3, x, 0);
                }
        }
        if (g.DRAW & 1)
            GraphYLabel(pg, g, p, h);
    }
    pg.popFocus();
    g.DRAW = 0;
}

// Frame, grid and labels as the slot's DRAW bits ask, into the slot's part of its view.
void OlGraph(int16_t i)
{
    GRAPH &g = graph[i];
    if (!g.zd || !g.pg)
        return;
    QImage img = slot_picture(g);
    draw_chart(*g.pg, g, img);
    g.zd->update();
}

// The slot's value: a channel's newest (or oldest unread) value, the next element of a script array, or a
// script variable. A source outside its table reads nothing and gives 0.
double fetch_value(GRAPH &g)
{
    OnlineSampleSource &src = online_sample_source();
    if (g.CNUM > 0) {
        const int c = g.CNUM;
        if (c > online_count(src))
            return 0;
        double v = 0;
        if (g.FLAGS & GF_VALUE_DRIVEN) {
            if (!src.CVALB || !src.CVALBO || !src.CVALBC || src.CVALBC[c - 1] <= 0)
                return 0;
            const int o = src.CVALBO[c - 1] & (CVALB_SIZE - 1);
            v = src.CVALB[c - 1][o];
            src.CVALBO[c - 1] = int16_t((o + 1) & (CVALB_SIZE - 1));
            --src.CVALBC[c - 1];
        } else {
            if (!src.CVAL)
                return 0;
            v = src.CVAL[c - 1];
        }
        if ((g.FLAGS & GF_SCALED) && src.SCLFAC)
            v *= src.SCLFAC[c - 1];
        return v;
    }
    if (g.CNUM < 0 && (g.FLAGS & GF_SCALED)) {
        const int n = -g.CNUM;
        if (g.FLAGS & GF_ARRAY) {
            if (n > NUM_ABUFFERS)
                return 0;
            ABUFF &a = abuffers[n - 1];
            if (a.SIZE == 0 || !a.ADRESS)
                return 0;
            if (a.CPOS >= a.SIZE)
                a.CPOS = 0;
            const double v = a.ADRESS[a.CPOS];
            if (++a.CPOS >= a.SIZE)
                a.CPOS = 0;
            return v;
        }
        if (n <= NUM_BUFFERS)
            return buffers[n - 1];
    }
    return 0;
}

void UpdateOlVal(GRAPH &g, double v)
{
    QString text;
    if (g.CNUM > 0) {
        GraphChannelDef d;
        auto def = online_sample_source().definition;
        if (def && def(g.CNUM, d))
            text = safe_format_double(QStringLiteral("%5.3f"), v) + QLatin1Char(' ') +
                   d.unit.left(4).rightJustified(4, u' ');
    } else {
        text = safe_format_double(QStringLiteral("%5.3f"), v);
    }
    const int ref = g.CREF[1];
    if (ref >= 1 && ref <= control_list().size())
        if (auto *f = qobject_cast<QLineEdit *>(control_list().at(ref - 1).widget.data())) {
            f->setText(text);
            f->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            f->update();
        }
    run_loop_slice(g.pg);
}

// Whether strip charts i and j, both set up, lie at one place and are of one kind (a channel panel's view
// starts below its control strip), so that they draw into one view.
bool same_place(int i, int j)
{
    if (!is_strip_chart(i) || !is_strip_chart(j))
        return false;
    const GRAPH &a = graph[i], &b = graph[j];
    return a.zd && b.zd && a.XP == b.XP && a.YP == b.YP && !((a.FLAGS ^ b.FLAGS) & GF_PANEL);
}

// Whether slot i draws over the slot before it, decided by their places as they are now: it is not the
// first slot and lies where the slot before it lies (and so shares its view, see share_views). Only the
// first slot of a shared view clears the strip ahead, so every trace stays, whatever order the slots were
// set up in.
bool overlays_previous(int i)
{
    return i > 0 && same_place(i, i - 1) && graph[i].zd == graph[i - 1].zd;
}

// Where in its own part of the picture (top-left coordinates) slot i clears the strip ahead of its sweep:
// everywhere for the first slot of a view; for a slot over the ones before it, only where none of them
// reaches (a slot larger than they are), so each pixel of a shared view is cleared by the first slot that
// covers it, and a slot of the same size as the one before it clears nothing.
QRegion clearing_area(int i)
{
    const GRAPH &g = graph[i];
    QRegion area(0, 0, g.XS, g.YS);
    for (int k = i; overlays_previous(k) && !area.isEmpty(); --k)
        area -= QRegion(0, 0, graph[k - 1].XS, graph[k - 1].YS);
    return area;
}

// A shared view's picture and frame follow the slots that draw into it: as all of them begin at its
// top-left corner, it is as wide as the widest and as high as the highest, so none of them is cut off.
// What no slot covers (slots of different shapes) is transparent, and the screen shows through there as
// it does beside a single slot.
void fit_view(KL_Value *v)
{
    if (!v)
        return;
    QRegion covered;
    int w = 0, h = 0;
    for (int k = 0; k < NUM_STRIP_CHARTS; ++k)
        if (graph[k].zd == v && graph[k].XS > 0 && graph[k].YS > 0) {
            w = std::max<int>(w, graph[k].XS);
            h = std::max<int>(h, graph[k].YS);
            covered += QRect(0, 0, graph[k].XS, graph[k].YS);
        }
    if (w == 0)
        return;
    const QRegion bare = QRegion(0, 0, w, h) - covered;
    v->setAttribute(Qt::WA_OpaquePaintEvent, bare.isEmpty());
    if (v->store.size() == QSize(w, h) && bare.isEmpty())
        return;
    QImage next(w, h, QImage::Format_ARGB32_Premultiplied);
    next.fill(Qt::transparent);
    {
        QPainter p(&next);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setClipRegion(covered);
        p.drawImage(0, 0, v->store);
    }
    v->store = next;
    v->resize(w, h);
    v->update();
}

// Lets a slot's view go; a view that another slot still draws into (an overlaid strip chart) stays
// until the last of them lets it go, fitted to the slots that remain.
void remove_view(GRAPH &g)
{
    KL_Value *v = g.zd.data();
    g.zd = nullptr;
    g.CREF[1] = 0;
    if (!v)
        return;
    for (const GRAPH &other : graph)
        if (other.zd == v) {
            fit_view(v);
            return;
        }
    v->hide();
    v->setParent(nullptr);
    delete v;
}

// The view of a neighbour of strip chart i that lies at i's new place (the slot before it, else the slot
// after it, which may have been set up first), for slot i, which is being set up there, to draw into.
KL_Value *view_to_share(int i, int16_t xp, int16_t yp, uint32_t flags)
{
    for (const int j : {i - 1, i + 1}) {
        if (!is_strip_chart(i) || !is_strip_chart(j))
            continue;
        const GRAPH &n = graph[j];
        if (n.zd && n.XP == xp && n.YP == yp && !((n.FLAGS ^ flags) & GF_PANEL))
            return n.zd.data();
    }
    return nullptr;
}

// After strip chart i was set up: the slots that follow it at one place, each where the one before it
// lies, draw into i's view too (one of them may have had a view of its own, made while the slot between
// lay elsewhere or was not yet set up), so all of them show in the one area. Where such a slot reaches
// beyond the shared view, the view grows, and shows there what the slot's own view showed.
void share_views(int i)
{
    KL_Value *shared = graph[i].zd.data();
    if (!shared)
        return;
    fit_view(shared);
    for (int k = i + 1; same_place(k, k - 1); ++k) {
        if (graph[k].zd == shared)
            continue;
        // Its own view goes (unless yet another slot draws into it); its value field stays its own.
        GRAPH &g = graph[k];
        const int16_t field = g.CREF[1];
        const QImage own = g.zd ? g.zd->store : QImage();
        const QRegion had(0, 0, shared->store.width(), shared->store.height());
        remove_view(g);
        g.zd = shared;
        g.CREF[1] = field;
        fit_view(shared);
        if (!own.isNull()) {
            QPainter p(&shared->store);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.setClipRegion(QRegion(0, 0, g.XS, g.YS) - had);
            p.drawImage(0, 0, own);
        }
    }
}

// The slots that draw into one view keep one sweep position: when a slot joins them (or is set up again
// among them), all of them start at the left edge together, and the timed ones are due at the same
// moments (each after its own interval from the set-up), so one background pass draws the next point of
// each. The first of them clears ahead of the sweep: a slot running ahead of it would lose its newest
// points there.
void start_sweep_together(int i)
{
    const GRAPH &set = graph[i];
    const int64_t setUp = set.TIMER - ((set.FLAGS & GF_VALUE_DRIVEN) ? 0 : set.TIME);
    for (int k = 0; k < NUM_STRIP_CHARTS; ++k) {
        GRAPH &g = graph[k];
        if (k == i || !g.zd || g.zd != set.zd)
            continue;
        g.CXP = 0;
        g.NXTICKSC = 0;
        g.DCNT = g.DECIMATE;
        if (!(g.FLAGS & GF_VALUE_DRIVEN))
            g.TIMER = setUp + g.TIME;
    }
}

// The value display's text, drawn into its picture.
void draw_value(int16_t i)
{
    GRAPH &g = graph[i];
    if (!g.zd || !g.pg)
        return;
    PlainGraph &pg = *g.pg;
    double v = 0;
    QString unit;
    OnlineSampleSource &src = online_sample_source();
    if (g.CNUM > 0) {
        const int c = g.CNUM;
        if (c <= online_count(src) && src.CVAL) {
            const bool isSigned = src.OFFSET && src.OFFSET[c - 1] != 0;
            v = isSigned ? double(src.CVAL[c - 1]) : double(uint16_t(src.CVAL[c - 1]));
            if (src.SCLFAC)
                v *= src.SCLFAC[c - 1];
            GraphChannelDef d;
            if (src.definition && src.definition(c, d))
                unit = d.unit.left(3);
        }
    } else if (g.CNUM < 0 && -g.CNUM <= NUM_BUFFERS) {
        v = buffers[-g.CNUM - 1];
    }
    QString fmt = g.TEXT;
    uint16_t flag = 8;
    if (fmt.startsWith(u'&')) {
        fmt = fmt.mid(1);
        flag = 9;
    }
    pg.pushFocus(g.zd->store);
    pg.Text(graph_format(fmt, v, unit), 0, 0, trunc16(g.YSFAC), g.XS + 1, g.YS, g.CCOL, g.BCOL, g.FCOL, flag);
    pg.popFocus();
    g.zd->update();
}

QWidget *slot_parent(PlainGraph &pg)
{
    return widgets_available() ? pg.mywindow.data() : nullptr;
}

bool in_graph_pass = false;
// Whether a strip chart or a value display may be running: set when one is set up, cleared by the
// background pass once it finds every slot of the kind idle, so a run without charts pays no clock read
// and no walk over the slots in each pass.
bool strip_slots_may_run = false;
bool value_slots_may_run = false;

} // namespace

// ---- Formats from scripts ----

QString graph_format(const QString &fmt, double v, const QString &unit)
{
    // One number conversion (f F e E g G) and one text conversion (s) at most, "%%" for a percent sign;
    // every other format is shown as the text it is.
    QString out;
    bool number = false, text = false;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt.at(i);
        if (c != u'%') {
            out += c;
            continue;
        }
        if (i + 1 < fmt.size() && fmt.at(i + 1) == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < fmt.size() && QStringLiteral("-+ #0").contains(fmt.at(j)))
            ++j;
        qsizetype k = j;
        while (k < fmt.size() && fmt.at(k).isDigit())
            ++k;
        const int width = k > j ? fmt.mid(j, k - j).toInt() : 0;
        int precision = -1;
        if (k < fmt.size() && fmt.at(k) == u'.') {
            qsizetype m = k + 1;
            while (m < fmt.size() && fmt.at(m).isDigit())
                ++m;
            precision = fmt.mid(k + 1, m - k - 1).toInt();
            k = m;
        }
        if (k < fmt.size() && fmt.at(k) == u'l')
            ++k;
        if (k >= fmt.size() || width > SAFE_FORMAT_MAX_WIDTH || precision > SAFE_FORMAT_MAX_PRECISION)
            return fmt;
        const QChar conv = fmt.at(k);
        if (QStringLiteral("fFeEgG").contains(conv) && !number) {
            number = true;
            out += safe_format_double(fmt.mid(i, k - i + 1), v);
        } else if (conv == u's' && !text) {
            text = true;
            QString s = precision >= 0 ? unit.left(precision) : unit;
            const bool left = fmt.mid(i + 1, j - i - 1).contains(u'-');
            s = left ? s.leftJustified(width, u' ') : s.rightJustified(width, u' ');
            out += s;
        } else {
            return fmt;
        }
        i = k;
    }
    return out;
}

// ---- Set-up ----

void SetOLScale(GRAPH &g)
{
    // An empty range keeps the scale it had, and a tick count of 0 draws no grid: nothing is divided by 0.
    const double range = g.YMAX - g.YMIN;
    if (range != 0 && std::isfinite(range))
        g.SCALE = (g.YS - 3) / range;
    if (g.PHYS_YTICKS != 0) {
        g.NYTICKS = std::fabs(range) / g.PHYS_YTICKS;
        g.YTICKS = g.NYTICKS != 0 ? g.YS / g.NYTICKS : 0;
    }
}

int SetGraph(PlainGraph &pg, int16_t xp, int16_t yp, int16_t xs, int16_t ys, int16_t fc, int16_t bc, int16_t cc,
             const QString &text, int32_t time, double ymin, double ymax, int16_t ylhsiz, double yticks, int16_t ytc,
             double xticks, int16_t xtc, uint32_t flags, int16_t, int16_t bnum, int16_t cnum)
{
    if (bnum < 1 || bnum > NUM_STRIP_CHARTS)
        return -1;
    const int i = bnum - 1;
    GRAPH &g = graph[i];
    strip_slots_may_run = true;
    remove_view(g);
    g.BNUM = bnum;
    g.PMULT = 1;
    if (time > 0) {
        g.TIME = time;
        g.DECIMATE = g.DCNT = 1;
    } else if (time == 0) {
        g.TIME = 0;
        g.DECIMATE = g.DCNT = 1;
    } else {
        const int64_t u = -int64_t(time);
        if (u & 0x10000) {
            g.PMULT = int16_t(u & 0xFFFF);
            g.DECIMATE = g.DCNT = 1;
        } else {
            g.DECIMATE = g.DCNT = int16_t(u & 0x7FFF);
        }
        g.TIME = 0;
    }
    // A pixel step or decimation of 0 would never move the trace.
    if (g.PMULT < 1)
        g.PMULT = 1;
    if (g.DECIMATE < 1)
        g.DECIMATE = g.DCNT = 1;
    g.pg = &pg;
    g.XP = xp, g.YP = yp, g.XS = xs, g.YS = ys;
    g.FCOL = fc, g.BCOL = bc, g.CCOL = cc;
    g.TIMER = int64_t(now_us()) + g.TIME;
    g.TEXT = text;
    g.OFFSET = 0;
    g.YMAX = ymax, g.YMIN = ymin;
    g.YSSIZ = ylhsiz;
    if (!(flags & GF_BAR)) {
        if (yticks < 0) {
            g.PHYS_YTICKS = std::fabs(yticks);
            g.NYTICKS = -std::fabs((ymax - ymin) / std::fabs(yticks));
            g.YTICKS = g.NYTICKS != 0 ? (ys - 2) / g.NYTICKS : 0;
        } else {
            g.NYTICKS = yticks;
            g.YTICKS = yticks != 0 ? (ys - 2) / yticks : 0;
            g.PHYS_YTICKS = 0;
        }
        g.NXTICKS = trunc16(xticks);
        if (g.NXTICKS != 0)
            g.XTICKS = (xs - 2) / xticks;
    } else {
        g.YTICKS = yticks;
        g.NXTICKS = trunc16(xticks);
        g.XTICKS = xticks;
    }
    g.YTICKSC = ytc, g.XTICKSC = xtc;
    g.NXTICKSC = 0, g.CXP = 0, g.LASTY = 0, g.VCNT = 0;
    g.FLAGS = flags;
    if (cnum < -1000)
        return -2;
    g.CNUM = cnum;
    if (!(flags & GF_KEEP_OFFSET)) {
        g.FOFFSET = 0;
        g.OFFSET = 0;
    }
    g.scrnys = int16_t(pg.scrnys);
    int16_t viewTop = int16_t(yp + 1);
    if (flags & GF_PANEL) {
        GraphChannelDef d;
        auto def = online_sample_source().definition;
        if (cnum > 0 && ymax == 0 && def && def(cnum, d)) {
            g.YMAX = d.fyrange;
            if (ymin == 0)
                g.YMIN = d.hasOffset ? -d.fyrange : 0;
            g.FLAGS = (g.FLAGS & ~GF_AUTOZERO) | ((d.bflags & CPB_IM2) ? GF_AUTOZERO : 0);
        }
        g.YS = int16_t(g.YS - GRAPH_UI_HEIGHT);
        if (g.NYTICKS != 0)
            g.YTICKS = (g.YS - 2) / g.NYTICKS;
        viewTop = int16_t(yp + GRAPH_UI_HEIGHT + 1);
        GraphUI(pg, g);
        run_loop_slice(&pg);
    }
    if (g.TIME == 0) {
        g.FLAGS |= GF_VALUE_DRIVEN;
        g.TIME = 1;
    }
    g.YSFAC = 1.0;
    g.YNULL = (g.FLAGS & GF_ZERO_BOTTOM) ? 1 : int16_t((g.YS - 2) / 2);
    SetOLScale(g);
    g.LASTY = g.YNULL;
    g.LASTV = 0;
    g.DRAW = 0xFF;
    if (widgets_available() && g.XS > 0 && g.YS > 0) {
        // A slot at the place of a neighbouring slot draws into that slot's view, so that both traces
        // show in the one area (a view's picture hides what lies under it), whichever of them was set up
        // first and whatever their sizes; the slots there sweep together from now on.
        if (KL_Value *shared = view_to_share(i, xp, yp, g.FLAGS)) {
            g.zd = shared;
        } else {
            g.zd = new KL_Value(slot_parent(pg), &pg, int16_t(i), 2, QRect(xp, viewTop, g.XS, g.YS));
            g.zd->show();
        }
        share_views(i);
        start_sweep_together(i);
    }
    g.FLAGS |= GF_SCALED;
    // The view's first display: frame, grid and labels before the first point.
    OlGraph(int16_t(i));
    run_loop_slice(&pg);
    return 0;
}

int SetValues(PlainGraph &pg, const QString &text, int16_t xp, int16_t yp, int16_t xs, int16_t ys, int16_t fc,
              int16_t bc, int16_t cc, int16_t fsize, int32_t time, int16_t bnum, int16_t cnum)
{
    if (bnum < 1 || bnum > 16)
        return -1;
    const int i = bnum + 15;
    GRAPH &g = graph[i];
    value_slots_may_run = true;
    if (xs == 0) {
        if (!g.zd)
            return -1;
        g.TEXT = text;
        draw_value(int16_t(i));
        return 0;
    }
    pg.Transform_Pos(xp, yp, xs, ys);
    g.pg = &pg;
    g.XP = xp, g.YP = yp, g.XS = xs, g.YS = ys;
    g.BCOL = bc, g.FCOL = fc, g.CCOL = cc;
    g.TIME = int64_t(time) * 1000;
    g.TIMER = int64_t(now_us()) + g.TIME;
    g.ORGFLAGS = 0;
    g.CXP = 0;
    g.YSFAC = fsize;
    g.TEXT = text;
    if (cnum < -1000)
        return -2;
    g.CNUM = cnum;
    remove_view(g);
    if (widgets_available() && xs > 0 && ys > 0) {
        g.zd = new KL_Value(slot_parent(pg), &pg, int16_t(i), 1, QRect(xp, yp, xs + 1, ys));
        g.zd->show();
        draw_value(int16_t(i));
    }
    run_loop_slice(&pg);
    return 0;
}

void StopGraph(int16_t n)
{
    if (n == 0) {
        PlainGraph *pg = nullptr;
        for (GRAPH &g : graph) {
            if (g.pg)
                pg = g.pg;
            remove_view(g);
        }
        if (QCoreApplication::instance())
            run_loop_slice(pg);
    } else if (n >= 1 && n <= NUM_GRAPHS) {
        remove_view(graph[n - 1]);
    }
}

void SetGPars(int16_t n, int16_t type, double val)
{
    if (n < 1 || n > NUM_GRAPHS)
        return;
    GRAPH &g = graph[n - 1];
    if (type == 0) {
        g.ENDFLG = int16_t(trunc32(val));
    } else if (type == 1) {
        g.FOFFSET = val;
        g.OFFSET = trunc16(val);
    }
}

double GetGPars(int16_t n, int16_t type)
{
    if (type == 6)
        return n >= 1 && n <= NUM_CHANGRAPHS ? changraph[n - 1].CHAN[0] : std::nan("");
    if (n < 1 || n > NUM_GRAPHS)
        return std::nan("");
    const GRAPH &g = graph[n - 1];
    switch (type) {
    case 0: return g.ENDFLG;
    case 1: return g.FOFFSET;
    case 2: return g.CXP;
    case 3: return g.LASTY;
    case 4: return g.YMAX;
    case 5: return g.FLAGS;
    default: return std::nan("");
    }
}

void WrOlDef()
{
    OnlineSampleSource &src = online_sample_source();
    for (int i = 0; i < NUM_STRIP_CHARTS; ++i) {
        const GRAPH &g = graph[i];
        if (g.zd && (g.FLAGS & GF_PANEL) && g.CNUM > 0 && g.CNUM <= online_count(src) && src.setDefinition)
            src.setDefinition(g.CNUM, double(float(g.YMAX)), g.FLAGS & GF_AUTOZERO);
    }
    if (src.writeDefinition)
        src.writeDefinition();
}

// ---- Drawing one point ----

void OlGraphLines(int16_t i)
{
    if (!is_strip_chart(i))
        return;
    GRAPH &g = graph[i];
    if (!g.zd || !g.pg)
        return;
    PlainGraph &pg = *g.pg;
    QImage img = slot_picture(g);
    const int h = img.height();
    const double gxp = g.YSSIZ + 1, gxs = g.XS - 2 - g.YSSIZ, gys = g.YS - 2, gpy0 = g.YNULL;

    bool skip = false;
    if (g.DECIMATE > 1) {
        if (--g.DCNT != 0)
            skip = true;
        else
            g.DCNT = g.DECIMATE;
    }

    // Whole pixels, as the drawing primitives draw one-pixel lines: the trace in its exact colour, and the
    // pieces of a grid line join without seams.
    QPainter p(&img);
    const bool bar = g.FLAGS & GF_BAR;
    if (!bar && !skip) {
        // The strip ahead is cleared every step pixels; the remainder test holds for any step, not only
        // for powers of two.
        const int step = g.PMULT > 1 ? g.PMULT : 8;
        // A slot over the slot before it clears only where no slot before it reaches.
        const bool over = overlays_previous(i);
        const QRegion area = over && g.CXP % step == 0 ? clearing_area(i) : QRegion();
        if (g.CXP % step == 0 && (!over || !area.isEmpty())) {
            if (over)
                p.setClipRegion(area);
            const double w = std::max(0.0, std::min(double(step), gxs - g.CXP));
            fill_up(p, h, gxp + g.CXP + 1, 1, w, gys, pg.GetCol(g.BCOL));
            // The grid in the cleared strip.
            if (g.XTICKS != 0 && g.NXTICKS > 0) {
                p.setPen(pen_of(pg, g.XTICKSC));
                for (int k = 0; k < g.NXTICKS; ++k) {
                    const double t = k * g.XTICKS;
                    // The cleared strip reaches CXP + step, so a line there is drawn again too.
                    if (g.CXP < t && t <= g.CXP + step) {
                        line_up(p, h, gxp + t, 2, gxp + t, gys - 1);
                        ++g.NXTICKSC;
                    }
                }
            }
            if (g.YTICKS > 0) {
                // The zero line, and the horizontal grid lines where the frame drew them: counted from the
                // top, they stay behind the sweep whether the zero line lies at the bottom or in the middle.
                p.setPen(pen_of(pg, g.YTICKSC));
                const double yc = gpy0 - 1, x0 = gxp + g.CXP, x1 = x0 + w;
                line_up(p, h, x0, yc, x1, yc);
                for (int k = 1; k < g.NYTICKS; ++k) {
                    const double y = (g.YS - 2) - 1 - k * g.YTICKS;
                    if (y > 1)
                        line_up(p, h, x0, y, x1, y);
                }
            }
            p.setClipping(false);
        }
    }

    const double fval = fetch_value(g);
    if (!skip) {
        double value = fval;
        if (g.FLAGS & GF_INVERTED)
            value = -value;
        const double range = g.YMAX - g.YMIN;
        if (bar) {
            const bool standing = g.YS > g.XS;
            double len = range != 0 ? (value - g.YMIN) / range * (standing ? gys : g.XS) : 0;
            if (!std::isfinite(len))
                len = 0;
            len = std::clamp(len, 0.0, standing ? gys : double(g.XS - 2));
            if (trunc16(len) != g.LASTV) {
                g.LASTV = trunc16(len);
                p.setRenderHint(QPainter::Antialiasing);
                p.fillRect(QRect(0, 0, g.XS, g.YS), pg.GetCol(g.BCOL));
                p.setPen(pen_of(pg, g.FCOL));
                p.drawRect(QRectF(0.5, 0.5, g.XS - 1, g.YS - 1));
                const int16_t c = value < g.YTICKS ? g.CCOL : value < g.XTICKS ? g.YTICKSC : g.XTICKSC;
                if (standing)
                    fill_up(p, h, 1, 1, g.XS - 2, len, pg.GetCol(c));
                else
                    fill_up(p, h, 1, 1, len, g.YS - 2, pg.GetCol(c));
            }
        } else {
            double v = value;
            const double raw = value;
            if (g.FLAGS & (GF_AUTOZERO | GF_KEEP_OFFSET))
                v = value - g.FOFFSET;
            if (v > g.YMAX) {
                v = g.YMAX;
                if (g.FLAGS & GF_AUTOZERO)
                    g.FOFFSET = raw;
            } else if (v < g.YMIN) {
                v = g.YMIN;
                if (g.FLAGS & GF_AUTOZERO)
                    g.FOFFSET = raw;
            }
            const double x0 = gxp + g.CXP, y0 = g.LASTY;
            g.LASTY = trunc16((v - g.YMIN) * g.SCALE + 1);
            p.setPen(pen_of(pg, g.CCOL));
            if (!(g.ENDFLG & EF_PEN_UP)) {
                if (!(g.FLAGS & GF_NEEDLE))
                    line_up(p, h, x0, y0, x0 + g.PMULT, g.LASTY);
                else
                    line_up(p, h, x0, y0, x0, (g.FLAGS & GF_ZERO_BOTTOM) ? gys + 1 : gpy0);
            }
        }
    }
    p.end();
    g.zd->update();

    if (g.CREF[1] != 0 && ++g.VCNT > 20) {
        g.VCNT = 0;
        UpdateOlVal(g, fval);
    }
    if (!skip) {
        g.CXP = int16_t(g.CXP + g.PMULT);
        if (g.CXP >= gxs - 1 || (g.ENDFLG & EF_WRAP_NEXT)) {
            g.ENDFLG = int16_t(g.ENDFLG & ~EF_WRAP_NEXT);
            g.CXP = 0;
            g.NXTICKSC = 0;
            if (g.ENDFLG & EF_STOP_AT_END)
                g.ENDFLG |= EF_STOPPED;
            g.ENDFLG |= EF_WRAPPED;
        }
    }
}

// ---- Timing by the background pass ----

void UpdateGraph(TCL_EXECUTE *)
{
    if (in_graph_pass || !strip_slots_may_run)
        return;
    in_graph_pass = true;
    const int64_t now = int64_t(now_us());
    OnlineSampleSource &src = online_sample_source();
    PlainGraph *slice = nullptr;
    bool running = false;
    // Restart requests first: a slot that shares its view with others restarts all of them, as they keep
    // one sweep position, and a request of the last of them moves none behind the ones drawn before it.
    for (int i = 0; i < NUM_STRIP_CHARTS; ++i) {
        GRAPH &g = graph[i];
        if (g.TIME == 0 || (g.ENDFLG & EF_STOPPED) || !(g.ENDFLG & EF_RESTART))
            continue;
        for (int k = 0; k < NUM_STRIP_CHARTS; ++k) {
            GRAPH &o = graph[k];
            if (k == i || (g.zd && o.zd == g.zd)) {
                o.CXP = 0;
                o.NXTICKSC = 0;
                o.TIMER = now;
            }
        }
        g.ENDFLG = int16_t(g.ENDFLG & ~EF_RESTART);
    }
    for (int i = 0; i < NUM_STRIP_CHARTS; ++i) {
        GRAPH &g = graph[i];
        if (g.TIME == 0)
            continue;
        running = true;
        if (g.ENDFLG & EF_STOPPED)
            continue;
        g.ENDFLG = int16_t(g.ENDFLG & ~EF_SEEN);
        bool draw = false;
        if (g.FLAGS & GF_VALUE_DRIVEN) {
            if (g.CNUM < 0) {
                const int n = -g.CNUM;
                if (n <= NUM_BUFFERS && buffers[n - 1] != 0) {
                    buffers[n - 1] = 0;
                    draw = true;
                }
            } else if (g.CNUM > 0 && g.CNUM <= online_count(src) && src.CVALBC) {
                draw = src.CVALBC[g.CNUM - 1] != 0;
            }
        } else if (now - g.TIMER >= g.TIME) {
            g.TIMER += g.TIME;
            draw = true;
        }
        if (draw && g.zd) {
            OlGraphLines(int16_t(i));
            if ((g.CXP & 31) == 0)
                slice = g.pg;
        }
    }
    strip_slots_may_run = running;
    if (slice)
        run_loop_slice(slice);
    in_graph_pass = false;
}

void UpdateValues(TCL_EXECUTE *)
{
    if (!value_slots_may_run)
        return;
    const int64_t now = int64_t(now_us());
    PlainGraph *slice = nullptr;
    bool running = false;
    for (int i = NUM_STRIP_CHARTS; i < NUM_GRAPHS; ++i) {
        GRAPH &g = graph[i];
        if (g.TIME == 0)
            continue;
        running = true;
        if (now - g.TIMER < g.TIME)
            continue;
        g.TIMER += g.TIME;
        if (g.zd) {
            draw_value(int16_t(i));
            slice = g.pg;
        }
    }
    value_slots_may_run = running;
    if (slice)
        run_loop_slice(slice);
}

// ---- The control strip of a channel panel ----

namespace {

QString range_title(double ymax, const QString &unit, bool withUnit)
{
    QString t = NumberForm(ymax);
    if (withUnit)
        t += QLatin1Char(' ') + unit.left(4);
    return t;
}

QString online_unit(const GRAPH &g, bool &has)
{
    GraphChannelDef d;
    auto def = online_sample_source().definition;
    has = g.CNUM > 0 && def && def(g.CNUM, d);
    return has ? d.unit : QString();
}

void OlChannelInfoRedraw(GRAPH &g)
{
    g.DRAW = 1;
    const int i = int(&g - graph);
    OlGraph(int16_t(i));
}

void set_control_title(int16_t ref, const QString &title)
{
    if (ref >= 1 && ref <= control_list().size())
        if (auto *b = qobject_cast<QAbstractButton *>(control_list().at(ref - 1).widget.data()))
            b->setText(title);
}

// The number dialog of the range button, as every number entry of the workbench: the question is its
// title, "enter number" labels the field, and it opens with its top left corner at the button. The field
// shows the value as it is (a range of 0.004 must not come back as 0.00 when the user only presses OK).
bool number_dialog(const QString &title, double &value, QPoint topLeft)
{
    if (!widgets_available())
        return false;
    QDialog d;
    d.setObjectName(QStringLiteral("numbers"));
    d.setWindowTitle(title);
    auto *form = new QFormLayout(&d);
    auto *edit = new QLineEdit(QString::number(value), &d);
    edit->setObjectName(QStringLiteral("input_number"));
    form->addRow(new QLabel(QStringLiteral("enter number"), &d), edit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    place_graph_dialog(d, topLeft);
    const int r = run_graph_dialog(d);
    if (r == QDialog::Accepted)
        value = leadingNumber(edit->text());
    return r == QDialog::Accepted;
}

void HandleOnlineUI_BU(KL_NSButton &b)
{
    const int n = b.kl_channel & 0xFF;
    if (n < 1 || n > NUM_STRIP_CHARTS)
        return;
    GRAPH &g = graph[n - 1];
    run_loop_slice(g.pg);
    const int k = (b.kl_channel >> 8) & 0x7F;
    bool hasUnit = false;
    const QString unit = online_unit(g, hasUnit);
    switch (k) {
    case 2:
        g.YMAX /= 2;
        g.YMIN /= 2;
        break;
    case 4:
        g.YMAX *= 2;
        g.YMIN *= 2;
        break;
    case 3: {
        double v = std::fabs(g.YMAX);
        const QString title = hasUnit ? QStringLiteral("Range +- ") + unit.left(4).rightJustified(4, u' ') +
                                            QStringLiteral(" :")
                                      : QStringLiteral("Range");
        number_dialog(title, v, b.mapToGlobal(QPoint(0, 0)));
        g.YMAX = v;
        if (g.YMIN != 0)
            g.YMIN = -v;
        break;
    }
    case 5:
        g.FLAGS ^= GF_INVERTED;
        break;
    case 6:
        g.FLAGS = (g.FLAGS & ~GF_AUTOZERO) | (b.isChecked() ? GF_AUTOZERO : 0);
        break;
    default:
        return;
    }
    if (k >= 2 && k <= 4)
        SetOLScale(g);
    OlChannelInfoRedraw(g);
    if (k >= 2 && k <= 4)
        set_control_title(g.CREF[3], range_title(g.YMAX, unit, hasUnit));
    run_loop_slice(g.pg);
}

void HandleOnlineUI_PU(KL_NSPopUpButton &p)
{
    const int n = p.kl_channel & 0xFF;
    if (n >= 1 && n <= NUM_STRIP_CHARTS && p.currentIndex() >= 0)
        OlChannelInfoRedraw(graph[n - 1]);
}

} // namespace

void GraphUI(PlainGraph &pg, GRAPH &g)
{
    pg.LockFocus();
    pg.Frame(g.XP, g.YP, g.XS, GRAPH_UI_HEIGHT, int16_t(g.BCOL + 1), g.FCOL, 0x80);
    pg.Screendirty();
    pg.UnlockFocus();
    bool hasUnit = false;
    QString name = g.TEXT;
    const QString unit = online_unit(g, hasUnit);
    if (g.CNUM > 0) {
        GraphChannelDef d;
        auto def = online_sample_source().definition;
        if (def && def(g.CNUM, d)) {
            name = d.name.left(6);
            int64_t s = g.TIME != 0 ? g.TIME / 1000000
                        : g.PMULT > 1 ? int64_t(g.PMULT * d.rate)
                                      : int64_t(d.rate / std::max<int16_t>(g.DECIMATE, 1));
            if (s < 16)
                s *= 60;
            // A width below one tick spacing draws no x grid rather than divide by 0.
            g.NXTICKS = s > 0 ? int16_t(g.XS / s) : 0;
            g.XTICKS = g.NXTICKS != 0 ? double(g.XS) / g.NXTICKS : 0;
            g.NXTICKSC = 0;
        }
    }
    const int code = (g.BNUM & 0xFF) | 0x8000;
    struct Item {
        QString title;
        int width, type, advance;
    };
    const Item items[7] = {{name, 120, 0x23, 140},
                           {QStringLiteral("-"), 120, 0x23, 130},
                           {QStringLiteral("-"), 30, 0, 30},
                           {range_title(g.YMAX, unit, hasUnit), 70, 0, 70},
                           {QStringLiteral("+"), 30, 0, 40},
                           {QStringLiteral("p"), 20, 0, 30},
                           {QStringLiteral("Autozero"), 90, 1, 0}};
    int x = g.XP + 2;
    for (int k = 0; k < 7; ++k) {
        if (k > 0 && x >= g.XP + g.XS)
            break;
        const bool field = items[k].type == 0x23;
        DefineControl(pg, items[k].title, int16_t(x), int16_t(g.YP + 2), int16_t(items[k].width), 20, 12,
                      field ? 0 : uint16_t(g.FCOL), field ? 6 : uint16_t(g.BCOL), 0, 0, int16_t(items[k].type), 0, 0,
                      0, 0, 0, 0, int16_t(code | (k << 8)));
        g.CREF[k] = int16_t(pg.control_ref);
        if (k == 6)
            if (auto *b = qobject_cast<QAbstractButton *>(control_list().value(pg.control_ref - 1).widget.data()))
                b->setChecked(g.FLAGS & GF_AUTOZERO);
        x += items[k].advance;
    }
}

void warm_graph_fonts(const QString &family)
{
    static bool warmed = false;
    if (warmed || !widgets_available())
        return;
    warmed = true;
    // A chart with a grid, labels and a title drawn as a set-up draws it, into a picture nobody sees; the
    // title holds the characters of the numbers, so that their glyphs are ready too.
    PlainGraph scratch(202, 102);
    scratch.DefColtab();
    scratch.font = family;
    GRAPH g;
    g.XS = 202, g.YS = 102, g.YSSIZ = 40;
    g.FCOL = 1, g.BCOL = 7, g.CCOL = 2, g.YTICKSC = 3, g.XTICKSC = 4;
    g.YMIN = -0.5, g.YMAX = 0.5, g.NYTICKS = 4, g.YTICKS = 25, g.NXTICKS = 5, g.XTICKS = 40;
    g.FLAGS = GF_LABEL_2;
    g.TEXT = QStringLiteral("+-.,0123456789 mV");
    g.DRAW = 0xFF;
    QImage picture(g.XS, g.YS, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    draw_chart(scratch, g, picture);
    g.FLAGS = 0;
    g.DRAW = 0xFF;
    draw_chart(scratch, g, picture);
}

void graphs_reset()
{
    for (GRAPH &g : graph) {
        remove_view(g);
        g = GRAPH{};
    }
    in_graph_pass = false;
}

void install_online_handlers()
{
    ControlPanelHandlers &h = control_panel_handlers();
    h.HandleOnlineUI_BU = HandleOnlineUI_BU;
    h.HandleOnlineUI_PU = HandleOnlineUI_PU;
}
