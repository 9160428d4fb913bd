// The recorded-file viewer: up to 16 panels of a screen, each a header row of controls and a plotting view
// that shows a window of the loaded recording (or script arrays) with its markers, cut range and notes;
// the cursor, the marker keys, the dragging of markers and notes, and the panel controls' actions.
#include "screens/graphs/graphs.h"
#include "screens/graphs/viewer_dialogs.h"

#include "screens/PlainGraph.h"
#include "screens/ScreenWindow.h"
#include "screens/controls/control_classes.h"
#include "screens/controls/controls.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/convert.h"
#include "engine/safe_format.h"
#include "engine/string_functions.h"
#include "engine/textcodec.h"
#include "platform/Platform.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

CHANNELGRAPH changraph[NUM_CHANGRAPHS];

RecordingSource &recording_source()
{
    static RecordingSource s;
    return s;
}

namespace {

// The window samples a panel owns, by panel and curve; a panel's SCHBUFF entries point into them.
std::vector<double> panel_store[NUM_CHANGRAPHS][MAX_PANEL_CURVES];
// The screen view each panel was set up on (its header controls act on it, with or without a plotting view).
QPointer<PlainGraph> panel_view[NUM_CHANGRAPHS];

double gzddcurs = 0;
uint32_t relmst_local = 0;
int16_t ndrag = -1, mdrag = -1;
bool notes_hidden = false;
QPointF last_mouse(-1, -1); // where the mouse last pressed or dragged in a panel view

uint32_t &relmst()
{
    RecordingSource &r = recording_source();
    return r.relmst ? *r.relmst : relmst_local;
}

int channel_count()
{
    auto f = recording_source().channelCount;
    return f ? f() : 0;
}

bool channel_def(int c, GraphChannelDef &d)
{
    auto f = recording_source().channel;
    return f && c >= 1 && c <= channel_count() && f(c, d);
}

bool is_array_panel(const CHANNELGRAPH &cg)
{
    return cg.FLAGS & CG_ARRAYS;
}

// A channel number of the recording, or 1 when it names none.
int valid_channel(int c)
{
    return c >= 1 && c <= channel_count() ? c : 1;
}

QWidget *control_widget(int16_t ref)
{
    return ref >= 1 && ref <= control_list().size() ? control_list().at(ref - 1).widget.data() : nullptr;
}

KL_NSView *plot_view(const CHANNELGRAPH &cg)
{
    return qobject_cast<KL_NSView *>(control_widget(cg.CREF[6]));
}

CHANNELGRAPH *panel_of(int code)
{
    const int n = code & 0xFF;
    return n >= 1 && n <= NUM_CHANGRAPHS ? &changraph[n - 1] : nullptr;
}

void run_loop_slice(PlainGraph *pg)
{
    if (pg && pg->tcle)
        pg->tcle->w32rloop();
    else
        platform::current().runLoopSlice();
}

// The first curve's window rate: the channel's rate, or SIZE / DTIME for arrays (0 when unknown).
double panel_rate(const CHANNELGRAPH &cg)
{
    if (is_array_panel(cg)) {
        const ABUFF *b = cg.CHBUFF[0];
        return b && cg.DTIME != 0 ? b->SIZE / cg.DTIME : 0;
    }
    GraphChannelDef d;
    return channel_def(valid_channel(cg.CHAN[0]), d) ? d.rate : 0;
}

uint32_t window_samples(const CHANNELGRAPH &cg)
{
    const ABUFF *b = cg.CHBUFF[0];
    return b ? b->SIZE : 0;
}

QString range_title(const CHANNELGRAPH &cg)
{
    GraphChannelDef d;
    if (!is_array_panel(cg) && channel_def(valid_channel(cg.CHAN[0]), d))
        return NumberForm(cg.YMAX) + QLatin1Char(' ') + d.unit.left(4);
    return NumberForm(cg.YMAX);
}

void set_title(int16_t ref, const QString &t)
{
    if (auto *b = qobject_cast<QAbstractButton *>(control_widget(ref)))
        b->setText(t);
}

void set_autozero_box(const CHANNELGRAPH &cg)
{
    if (auto *b = qobject_cast<QAbstractButton *>(control_widget(cg.CREF[3])))
        b->setChecked(cg.FLAGS & CG_AUTOZERO);
}

void release_panel_buffers(int p)
{
    CHANNELGRAPH &cg = changraph[p];
    for (int k = 0; k < MAX_PANEL_CURVES; ++k) {
        std::vector<double>().swap(panel_store[p][k]);
        // Only the panel's own storage is released, and its address is cleared with it: a script array a
        // panel showed stays the engine's to release.
        if (cg.CHBUFF[k] == &cg.SCHBUFF[k] || cg.SCHBUFF[k].ADRESS)
            cg.SCHBUFF[k] = ABUFF{};
        cg.CHBUFF[k] = nullptr;
    }
}

void UpdateChannelData(CHANNELGRAPH &cg, const GraphChannelDef &d)
{
    cg.YMAX = d.yflout;
    cg.YMIN = d.sdoffs ? -cg.YMAX : 0;
    cg.XTK = d.fvticks != 0 ? -d.fvticks : 1;
    cg.YTK = d.fhticks != 0 ? -d.fhticks : 10;
    cg.OFFSET = d.ftmpoff;
    cg.XTFLG = d.bflags & CPB_GRID;
    cg.YTFLG = d.bflags & CPB_GRD2;
    cg.FLAGS = (cg.FLAGS & ~(CG_AUTOZERO | CG_AUTORANGE)) | ((d.bflags & CPB_IM2) ? CG_AUTOZERO : 0) |
               ((d.bflags & CPB_IM1) ? CG_AUTORANGE : 0);
}

// Removes the controls a panel made before (its set-up again makes new ones).
void remove_panel_controls(CHANNELGRAPH &cg)
{
    for (int16_t &ref : cg.CREF) {
        if (QWidget *w = control_widget(ref)) {
            w->hide();
            w->deleteLater();
        }
        ref = 0;
    }
}

// A panel's read-out or title field: neither edited nor selected, but a press on it is the panel's, as on
// its other header controls (never a click for the script, nor the end of a control wait).
class PanelField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { e->accept(); }
};

QLineEdit *plain_field(PlainGraph &pg, const QRect &frame, const QString &text)
{
    QWidget *parent = widgets_available() ? pg.mywindow.data() : nullptr;
    QLineEdit *f = nullptr;
    if (parent) {
        f = new PanelField(text, parent);
        f->setReadOnly(true);
        f->setFocusPolicy(Qt::NoFocus);
        f->setContextMenuPolicy(Qt::NoContextMenu);
        f->setCursor(Qt::ArrowCursor);
        QFont font(pg.font);
        font.setPixelSize(12);
        f->setFont(font);
        set_control_frame(pg, *f, frame);
        f->show();
    }
    control_list().append({f, ControlTag::NSView});
    pg.control_ref = uint16_t(control_list().size());
    return f;
}

void make_header(PlainGraph &pg, CHANNELGRAPH &cg, const QString &title, int n)
{
    const int x = cg.XP, y = cg.YP;
    auto button = [&](const QString &t, int off, int w, int kind, int type) {
        DefineControl(pg, t, int16_t(x + off), int16_t(y), int16_t(w), 20, 12, uint16_t(cg.FCOL), uint16_t(cg.BCOL), 0,
                      0, int16_t(type), 0, 0, 0, 0, 0, 0, int16_t(n | (kind << 8)));
        return int16_t(pg.control_ref);
    };
    if (is_array_panel(cg)) {
        plain_field(pg, QRect(x, y, 180, 20), title);
        cg.CREF[0] = int16_t(pg.control_ref);
    } else {
        DefineControl(pg, QString(), int16_t(x), int16_t(y), 180, 20, 12, uint16_t(cg.FCOL), uint16_t(cg.BCOL), 0, 0,
                      0x80, 0, valid_channel(cg.CHAN[0]), -3, 0, 0, 0, int16_t(n));
        cg.CREF[0] = int16_t(pg.control_ref);
    }
    if (cg.XS <= 190)
        return;
    plain_field(pg, QRect(x + 190, y, 120, 20), QString());
    cg.CREF[7] = int16_t(pg.control_ref);
    cg.VRECT = QRect(x + 190, y, 120, 20);
    if (cg.XS <= 320)
        return;
    cg.CREF[1] = button(QStringLiteral("-"), 320, 20, 1, 0);
    if (cg.XS <= 340)
        return;
    cg.CREF[5] = button(range_title(cg), 340, 70, 5, 0);
    if (cg.XS <= 410)
        return;
    cg.CREF[2] = button(QStringLiteral("+"), 410, 20, 2, 0);
    if (cg.XS <= 440)
        return;
    cg.CREF[4] = button(QStringLiteral("p"), 440, 20, 4, 0);
    if (cg.XS <= 470)
        return;
    cg.CREF[3] = button(QStringLiteral("Autozero"), 470, 90, 3, 1);
    set_autozero_box(cg);
    if (cg.XS <= 570)
        return;
    cg.SRRECT = QRect(x + 570, y, 100, 20);
    DefineControl(pg, QString(), int16_t(x), int16_t(y + PANEL_HEADER), int16_t(cg.XS + 2), int16_t(cg.YS - 26), 12,
                  uint16_t(cg.FCOL), uint16_t(cg.BCOL), 0, 0, 0x400, 0, 0, 0, 0, 0, 0, int16_t(n | (6 << 8)));
    cg.CREF[6] = int16_t(pg.control_ref);
}

// A note's height is kept as 0..255 counted from the bottom of the plotting view (255 at its top), as the
// recording files hold it; the pointer's y counts from the view's top. The note's box is drawn with its
// bottom edge at that height (ChannelRedraw), so a note appears where it was clicked or dragged to.
uint8_t note_height_at(double y, int viewHeight)
{
    return uint8_t(std::clamp(int(255 - 255.0 * y / std::max(1, viewHeight)), 0, 255));
}

// x of a recording time in a channel panel's plotting area.
double time_x(const CHANNELGRAPH &cg, double rate, uint32_t t0, uint32_t m, int width)
{
    const uint32_t n = window_samples(cg);
    if (n == 0 || rate <= 0)
        return 0;
    double s = (double(m) - t0) / (1000.0 / rate);
    s = std::min(std::trunc(s), double(n - 1));
    return s * width / n;
}

} // namespace

// ---- Drawing helpers shared with the note editor ----

namespace {

// The view's painter holding a one-pixel pen of colour col; none while the view paints nowhere.
QPainter *thin_pen(PlainGraph &pg, int16_t col, Qt::PenCapStyle cap)
{
    QPainter *p = pg.painter();
    if (!p)
        return nullptr;
    QPen pen(pg.GetCol(col));
    pen.setWidthF(1);
    pen.setCapStyle(cap);
    p->setPen(pen);
    return p;
}

} // namespace

void GCursor(PlainGraph &pg, double x, double y, double h, int16_t col)
{
    QPainter *p = thin_pen(pg, col, Qt::FlatCap);
    if (!p)
        return;
    const double H = pg.tscrnys;
    const int ih = pg.targetHeight();
    const double ya = H - y + 0.5, yb = H - y - h + 0.5;
    p->drawLine(QPointF(x + 0.5, ih - ya), QPointF(x + 0.5, ih - yb));
}

void MrkArrow(PlainGraph &pg, double x, double y, double s, int16_t col, int dir)
{
    QPainter *p = thin_pen(pg, col, Qt::SquareCap); // QPen's own cap
    if (!p)
        return;
    const double H = pg.tscrnys;
    const int ih = pg.targetHeight();
    const double y0 = H - y - 2 * s;
    const double tip = dir == 0 ? x + s : x - s;
    const QPointF a(x + 0.5, ih - (y0 + 0.5)), b(tip + 0.5, ih - (y0 + s + 0.5)), c(x + 0.5, ih - (y0 + 2 * s + 0.5));
    p->drawLine(a, b);
    p->drawLine(b, c);
}

// ---- Set-up and loading ----

int ChannelInfoRedraw(PlainGraph &pg, CHANNELGRAPH &cg, int16_t flag)
{
    if (flag == 0 || cg.NUMC == 0)
        return 0;
    const int p = int(&cg - changraph);
    const int curves = std::min<int>(cg.NUMC, MAX_PANEL_CURVES);
    for (int k = 0; k < curves; ++k) {
        if (is_array_panel(cg)) {
            const int a = cg.CHAN[k] >= 1 && cg.CHAN[k] <= NUM_ABUFFERS ? cg.CHAN[k] : 1;
            ABUFF &arr = abuffers[a - 1];
            cg.CHBUFF[k] = &arr;
            cg.SCHBUFF[k] = ABUFF{};
            cg.SCHBUFF[k].ADRESS = arr.ADRESS;
            cg.SCHBUFF[k].SIZE = arr.SIZE;
            set_autozero_box(cg);
            continue;
        }
        const int c = valid_channel(cg.CHAN[k]);
        cg.CHAN[k] = int16_t(c);
        GraphChannelDef d;
        channel_def(c, d);
        std::vector<double>().swap(panel_store[p][k]);
        cg.SCHBUFF[k] = ABUFF{};
        cg.CHBUFF[k] = &cg.SCHBUFF[k];
        const double n = std::trunc(d.rate * cg.DTIME);
        if (!(n >= 0) || n > 1e9)
            return -2;
        try {
            panel_store[p][k].assign(size_t(n), 0.0);
        } catch (const std::bad_alloc &) {
            return -2;
        }
        cg.SCHBUFF[k].ADRESS = panel_store[p][k].empty() ? nullptr : panel_store[p][k].data();
        cg.SCHBUFF[k].SIZE = uint32_t(n);
        if (n > 0 && recording_source().loadWindow) {
            const int64_t off = d.rate > 0 ? int64_t(std::trunc(cg.TPOS / (1000.0 / d.rate))) : 0;
            const int r = recording_source().loadWindow(c, off, cg.SCHBUFF[k].ADRESS, cg.SCHBUFF[k].SIZE);
            if (r != 0)
                return r;
        }
        if (k == 0 && d.fyrange != 0) {
            cg.YMAX = d.fyrange;
            cg.YMIN = d.hasOffset ? -d.fyrange : 0;
            cg.FLAGS = (cg.FLAGS & ~CG_AUTOZERO) | ((d.bflags & CPB_IM2) ? CG_AUTOZERO : 0);
            set_autozero_box(cg);
        }
        // The rate is written as the header's buttons are titled, in the panel's frame colour on its
        // background: a curve's colour that shows as a line on the plot can be too near the background
        // to read as text (a dark grey curve on a dark grey panel, a yellow one on white).
        if (cg.SRRECT.width() > 0) {
            pg.Text(QStringLiteral("SR: ") + safe_format_double(QStringLiteral("%3.0f"), d.rate) + QStringLiteral(" Hz"),
                    cg.SRRECT.x(), cg.SRRECT.y(), 12, cg.SRRECT.width(), cg.SRRECT.height(), cg.FCOL, cg.BCOL,
                    cg.FCOL, 0);
        }
    }
    set_title(cg.CREF[5], range_title(cg));
    return 0;
}

int DrawZDDGraph(PlainGraph &pg, const QString &text, int16_t xp, int16_t yp, int16_t xs, int16_t ys, int16_t fgcol,
                 int16_t bgcol, int16_t chans, const double *addvars)
{
    // A panel number outside 1..16 names no panel: nothing outside the table is touched.
    const int n = trunc32(addvars[8]);
    if (n < 1 || n > NUM_CHANGRAPHS)
        return -1;
    CHANNELGRAPH &cg = changraph[n - 1];
    panel_view[n - 1] = &pg;
    const QString title = text.isEmpty() ? QStringLiteral("Chan: ") : text;
    if (xs == 0) {
        if (cg.XS == 0)
            return -1;
        const uint32_t f = trunc_u32(addvars[5]);
        if (f & CG_AUTORANGE_ONCE)
            cg.FLAGS |= CG_AUTORANGE_ONCE;
        cg.FLAGS = (cg.FLAGS & ~CG_THIN) | (f & CG_THIN);
        if (int32_t(f) < 0 && !is_array_panel(cg))
            cg.FLAGS = f;
        cg.TPOS = trunc_u32(addvars[6]);
        cg.DTIME = addvars[7];
    } else {
        pg.Transform_Pos(xp, yp, xs, ys);
        if (chans > 0 && !loadflag)
            return -1;
        remove_panel_controls(cg);
        release_panel_buffers(n - 1);
        cg.XP = xp, cg.YP = yp, cg.XS = xs, cg.YS = ys;
        cg.FCOL = fgcol, cg.BCOL = bgcol;
        cg.TCOL = trunc16(addvars[0]);
        cg.XTK = addvars[1], cg.YTK = addvars[2];
        cg.YMIN = addvars[3], cg.YMAX = addvars[4];
        cg.FLAGS = trunc_u32(addvars[5]);
        cg.TPOS = trunc_u32(addvars[6]);
        cg.DTIME = addvars[7];
        cg.LNUM = uint32_t(n);
        // More than 8 curves are cut to 8: the tables hold no more.
        const int curves = std::min(std::abs(int(chans)), MAX_PANEL_CURVES);
        for (int k = 0; k < MAX_PANEL_CURVES; ++k) {
            cg.CHAN[k] = k < curves ? trunc16(addvars[9 + 2 * k]) : 0;
            cg.CCOL[k] = k < curves ? trunc16(addvars[10 + 2 * k]) : 0;
        }
        cg.SRECT = QRect(xp, yp + PANEL_HEADER, xs, ys - 28);
        cg.SRRECT = QRect();
        cg.LASTX = -1;
        if (chans < 0) {
            cg.FLAGS |= CG_ARRAYS;
            cg.NUMC = int16_t(curves);
            cg.XTFLG = cg.YTFLG = true;
            cg.OFFSET = 0;
        } else {
            cg.FLAGS &= ~CG_ARRAYS;
            cg.NUMC = int16_t(curves);
            GraphChannelDef d;
            if (channel_def(valid_channel(cg.CHAN[0]), d))
                UpdateChannelData(cg, d);
        }
        pg.LockFocus();
        make_header(pg, cg, title, n);
        set_autozero_box(cg);
        pg.UnlockFocus();
    }
    pg.LockFocus();
    const int r = ChannelInfoRedraw(pg, cg, 1);
    pg.Screendirty();
    pg.UnlockFocus();
    if (r != 0)
        return r;
    if (KL_NSView *v = plot_view(cg))
        v->update();
    cg.LASTX = -1;
    run_loop_slice(&pg);
    return 0;
}

// ---- Drawing a panel ----

void ChannelRedraw(PlainGraph &pg, CHANNELGRAPH &cg, QPainter &, int, int)
{
    const int areaH = cg.YS - 28;
    const uint16_t savedHeight = pg.tscrnys;
    pg.tscrnys = uint16_t(std::max(areaH, 0));
    const double savedXtk = cg.XTK;
    const double rate = panel_rate(cg);
    const uint32_t samples = window_samples(cg);
    if (cg.XTK < 0) {
        if (is_array_panel(cg))
            cg.XTK = std::fabs(cg.XTK);
        else
            cg.XTK = rate > 0 ? std::floor((samples / rate) / std::fabs(cg.XTK) + 0.5) : 0;
    }
    double params[6 + 2 * MAX_PANEL_CURVES] = {};
    params[0] = cg.TCOL;
    params[1] = cg.XTFLG ? cg.XTK : 0;
    params[2] = cg.YTFLG ? cg.YTK : 0;
    double ymin = cg.YMIN, ymax = cg.YMAX;
    const ABUFF *first = cg.CHBUFF[0];
    if ((cg.FLAGS & CG_AUTOZERO) && first && first->SIZE && first->ADRESS) {
        double sum = 0;
        for (uint32_t i = 0; i < first->SIZE; ++i)
            sum += first->ADRESS[i];
        const double mean = sum / first->SIZE;
        ymin += mean;
        ymax += mean;
    }
    if ((cg.FLAGS & (CG_AUTORANGE | CG_AUTORANGE_ONCE)) && first && first->SIZE && first->ADRESS) {
        double lo = 99999999.0, hi = -99999999.0;
        for (uint32_t i = 0; i < first->SIZE; ++i) {
            lo = std::min(lo, first->ADRESS[i]);
            hi = std::max(hi, first->ADRESS[i]);
        }
        ymin = cg.YMIN = lo;
        ymax = cg.YMAX = hi;
        cg.FLAGS &= ~CG_AUTORANGE_ONCE;
    }
    if (cg.FLAGS & CG_INVERTED)
        std::swap(ymin, ymax);
    params[3] = ymin;
    params[4] = ymax;
    params[5] = cg.FLAGS;
    const int curves = std::min<int>(cg.NUMC, MAX_PANEL_CURVES);
    for (int k = 0; k < curves; ++k) {
        params[6 + 2 * k] = is_array_panel(cg) ? cg.CHAN[k] : -(k + 1);
        params[7 + 2 * k] = cg.CCOL[k];
    }
    DrawGraph(pg, 0, 0, cg.XS, int16_t(areaH), cg.FCOL, cg.BCOL, int16_t(curves), params, 6 + 2 * curves,
              is_array_panel(cg) ? nullptr : cg.SCHBUFF, 8, cg.OFFSET);

    if (!is_array_panel(cg) && rate > 0) {
        RecordingSource &src = recording_source();
        const uint32_t t0 = cg.TPOS, t1 = uint32_t(std::trunc(cg.TPOS + 1000.0 * cg.DTIME));
        const double y0 = 1, h = areaH - 2;
        const int width = cg.SRECT.width();
        if (src.mrklist)
            for (int i = 0; i < src.markerCount; ++i) {
                const uint32_t m = src.mrklist[i];
                if (m > t1)
                    break;
                if (m > t0 && m < t1) {
                    const double x = time_x(cg, rate, t0, m, width);
                    GCursor(pg, x, y0, h, 47);
                    GCursor(pg, x + 1, y0, h, 47);
                    MrkArrow(pg, x, y0, 10, 47, (m & 1) ? 1 : 0);
                }
            }
        if (!notes_hidden && src.note)
            for (int i = 0; i < src.noteCount; ++i) {
                GraphNote note;
                if (!src.note(i, note) || !(note.FLAGS & 0x80))
                    continue;
                if (note.CHAN != cg.CHAN[0] && !(note.FONT & 0x40))
                    continue;
                if (note.MS > t1)
                    break;
                if (!(note.MS > t0 && note.MS < t1))
                    continue;
                const double x = std::trunc(time_x(cg, rate, t0, note.MS, width));
                const QString text = textcodec::decodeMacRoman(note.TEXT.mid(1));
                double w = 0, th = 0;
                PlainGraph::TextSize(text, 12, w, th);
                // The height counts from the bottom; the text's y from the top of the area.
                const double y = std::trunc((255 - note.RELYP) / 255.0 * h + y0 - 20);
                if (note.FLAGS & 0x40)
                    pg.Text(text, x + 3, y, 12, 0, 20, 0, note.FGCOL, note.TXCOL & 0x3F, 8);
                else
                    pg.Text(text, x, y, 12, w + 10, 20, int16_t(note.BGCOL + 3), note.FGCOL, note.TXCOL & 0x3F, 8);
                note.XP = uint16_t(std::max(0.0, x));
                note.YP = uint16_t(std::max(0.0, y));
                note.XS = uint16_t(w + 10);
                note.YS = 20;
                if (src.setNote)
                    src.setNote(i, note);
                if (!(note.FONT & 0x80))
                    GCursor(pg, x, y0, h, (note.FONT & 0x40) ? 47 : 39);
            }
        if (src.cutStart && src.cutStop) {
            const uint32_t s = *src.cutStart, e = *src.cutStop;
            if (s >= t0 && s < t1) {
                const double x = time_x(cg, rate, t0, s, width);
                GCursor(pg, x, y0, h, 15);
                GCursor(pg, x + 1, y0, h, 15);
                MrkArrow(pg, x, y0 + h - 22, 10, 15, 0);
            }
            if (e > t0 && e < t1) {
                const double x = time_x(cg, rate, t0, e, width);
                GCursor(pg, x, y0, h, 15);
                GCursor(pg, x + 1, y0, h, 15);
                MrkArrow(pg, x, y0 + h - 22, 10, 15, 1);
            }
        }
    }
    cg.XTK = savedXtk;
    cg.LASTX = -1;
    pg.tscrnys = savedHeight;
}

void RedrawAllChannels()
{
    for (CHANNELGRAPH &cg : changraph)
        if (cg.SRECT.width() != 0)
            if (KL_NSView *v = plot_view(cg))
                v->update();
}

void RdwGraph(int16_t n)
{
    if (n < 1 || n > NUM_CHANGRAPHS)
        n = 1;
    if (KL_NSView *v = plot_view(changraph[n - 1]))
        v->update();
}

void FreeCHGBuff()
{
    for (int p = 0; p < NUM_CHANGRAPHS; ++p)
        release_panel_buffers(p);
}

// ---- The cursor ----

namespace {

class PanelCursor : public QWidget {
public:
    PanelCursor(QWidget *parent, PlainGraph *view) : QWidget(parent), pg(view)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QPointer<PlainGraph> pg;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!pg)
            return;
        QPainter p(this);
        p.setPen(QPen(pg->GetCol(0), 1));
        p.drawLine(QPointF(0.5, 0), QPointF(0.5, height() - 2));
        p.drawLine(QPointF(1.5, 0), QPointF(1.5, height() - 2));
    }
};

double first_value_at(const CHANNELGRAPH &cg, int64_t i)
{
    const ABUFF *b = cg.CHBUFF[0];
    if (!b || !b->ADRESS || b->SIZE == 0)
        return 0;
    if (i < 0)
        i = 0;
    if (i >= int64_t(b->SIZE))
        i = b->SIZE - 1;
    return b->ADRESS[i];
}

QString value_text(const CHANNELGRAPH &cg, double v)
{
    const QString num = safe_format_double(QStringLiteral("%5.2f"), v);
    if (is_array_panel(cg))
        return num;
    GraphChannelDef d;
    channel_def(valid_channel(cg.CHAN[0]), d);
    return num + QLatin1Char(' ') + d.unit.left(4).rightJustified(4, u' ');
}

} // namespace

void SetZDDCurs(PlainGraph &pg, uint32_t ms)
{
    gzddcurs = ms;
    for (CHANNELGRAPH &cg : changraph) {
        const int w = cg.SRECT.width();
        KL_NSView *v = plot_view(cg);
        if (w == 0 || !v)
            continue;
        const double rate = panel_rate(cg);
        const uint32_t size = window_samples(cg);
        if (rate <= 0 || size == 0)
            continue;
        int64_t i = int64_t(std::round(ms / (1000.0 / rate)));
        i = std::clamp<int64_t>(i, 0, int64_t(size) - 1);
        const int16_t x = int16_t((int64_t(w - 2) * i) / size);
        if (x != cg.LASTX) {
            if (v->kl_chncurs) {
                v->kl_chncurs->move(x, 0);
                v->kl_chncurs->update();
            }
            cg.LASTX = x;
        }
        if (auto *f = qobject_cast<QLineEdit *>(control_widget(cg.CREF[7])))
            f->setText(value_text(cg, first_value_at(cg, i == 0 ? 0 : i - 1)));
    }
    run_loop_slice(&pg);
}

void ZDD_Cursor_Update(PlainGraph &pg)
{
    SetZDDCurs(pg, trunc_u32(sysvars[SV_ZDD_CURS]));
}

// ---- Markers and notes ----

namespace {

// A panel draws a note's text from its second character. The texts the viewer writes itself keep a blank
// there: the one "%5.2f" pads a small value with, or one put in front, so that a value of 10 or more, a
// negative value and a time of 10 hours or more show whole (503 as "503.00", never "03.00").
QString drawn_whole(const QString &text)
{
    return text.startsWith(u' ') ? text : QLatin1Char(' ') + text;
}

QString UpdateNoteText(GraphNote &n, const CHANNELGRAPH &cg)
{
    RecordingSource &src = recording_source();
    switch (n.FLAGS & 7) {
    case 1: return drawn_whole(ms_to_hms(int32_t(relmst() + (src.absmst ? *src.absmst : 0))));
    case 2: return drawn_whole(ms_to_hms(int32_t(relmst())) + QStringLiteral(" ms"));
    case 3: {
        const double rate = panel_rate(cg);
        const int64_t i = rate > 0 ? int64_t(gzddcurs / (1000.0 / rate)) : 0;
        return drawn_whole(value_text(cg, first_value_at(cg, i)));
    }
    default: return QString();
    }
}

} // namespace

void UpdateNote(GraphNote &n, const CHANNELGRAPH &cg)
{
    const int kind = n.FLAGS & 7;
    if (kind >= 1 && kind <= 3)
        n.TEXT = note_text_bytes(UpdateNoteText(n, cg));
}

QByteArray note_text_bytes(const QString &text)
{
    // Mac OS Roman, cut to the field: characters the table cannot hold are dropped, never a failed
    // conversion.
    QByteArray out;
    for (QChar c : text) {
        const QByteArray b = textcodec::encodeMacRoman(QString(c));
        if (b.size() == 1 && !(b.at(0) == '?' && c != u'?'))
            out += b;
        if (out.size() >= NOTE_TEXT_BYTES)
            break;
    }
    return out.left(NOTE_TEXT_BYTES);
}

namespace {

// Starts or continues a Shift-drag: 0 nothing caught, 1 a marker or a global note moved, 2 a channel note.
// x and y are the pointer in the plotting view, viewHeight that view's height.
int catchmarkers(uint32_t t, CHANNELGRAPH &cg, int x, int y, int viewHeight)
{
    RecordingSource &src = recording_source();
    const uint32_t upper = src.stopms ? std::min<uint32_t>(t + 100, *src.stopms) : t + 100;
    auto move_note = [&](int i) {
        GraphNote n;
        if (!src.note || !src.note(i, n))
            return 0;
        if (!(n.FLAGS & 0x10))
            n.MS = t;
        n.RELYP = note_height_at(y, viewHeight);
        UpdateNote(n, cg);
        if (src.setNote)
            src.setNote(i, n);
        return (n.FONT & 0x40) ? 1 : 2;
    };
    if (ndrag >= 0 && !notes_hidden)
        return move_note(ndrag);
    if (mdrag < 0) {
        if (!notes_hidden && src.note)
            for (int i = 0; i < src.noteCount; ++i) {
                GraphNote n;
                if (!src.note(i, n) || !(n.FLAGS & 0x80))
                    continue;
                if (n.CHAN != cg.CHAN[0] && !(n.FONT & 0x40))
                    continue;
                if (x >= n.XP && x < n.XP + n.XS && y >= n.YP && y < n.YP + n.YS) {
                    ndrag = int16_t(i);
                    return move_note(i);
                }
            }
        if (src.mrklist) {
            const uint32_t lower = t > 100 ? t - 100 : 0;
            for (int i = 0; i < src.markerCount; ++i) {
                const uint32_t m = src.mrklist[i];
                if (m > lower && m < upper) {
                    src.mrklist[i] = (t & ~1u) | (m & 1u);
                    mdrag = int16_t(i);
                    return 1;
                }
            }
        }
        return 0;
    }
    if (src.mrklist && mdrag < src.markerCount) {
        src.mrklist[mdrag] = (t & ~1u) | (src.mrklist[mdrag] & 1u);
        return 1;
    }
    return 0;
}

void ChannelCursor(PlainGraph &pg, KL_NSView &view, QMouseEvent *event, CHANNELGRAPH &cg)
{
    const bool left = event->buttons() & Qt::LeftButton;
    const bool right = event->type() == QEvent::MouseButtonPress && event->button() == Qt::RightButton;
    glob_result = 999;
    if (!left && !right)
        return;
    const QPointF p = event->position();
    const double x = std::max(0.0, p.x() - 1);
    const double i = cg.XS > 2 ? x / (cg.XS - 2) * window_samples(cg) : 0;
    double curs = 0;
    if (is_array_panel(cg)) {
        const ABUFF *b = cg.CHBUFF[0];
        curs = b && cg.DTIME != 0 && b->SIZE ? i * 1000 / (b->SIZE / cg.DTIME) : 0;
    } else {
        cg.CHAN[0] = int16_t(valid_channel(cg.CHAN[0]));
        const double rate = panel_rate(cg);
        curs = rate > 0 ? i * 1000 / rate : 0;
    }
    pg.zddcurs = curs;
    sysvars[SV_ZDD_CURS] = curs;
    relmst() = trunc_u32(cg.TPOS + curs);
    if (event->modifiers() & Qt::ShiftModifier) {
        const int r = catchmarkers(relmst(), cg, trunc32(x), trunc32(p.y()), view.height());
        if (r == 2) {
            if (auto m = recording_source().notesMath)
                m();
            view.update();
        } else if (r == 1) {
            RedrawAllChannels();
        }
    }
    SetZDDCurs(pg, trunc_u32(curs));
}

void panel_mouse(KL_NSView &view, QMouseEvent *event)
{
    CHANNELGRAPH *cg = panel_of(view.kl_channel);
    if (!cg || !view.pg)
        return;
    if (event->type() == QEvent::MouseButtonPress && event->button() == Qt::LeftButton)
        ndrag = mdrag = -1;
    last_mouse = event->position();
    ChannelCursor(*view.pg, view, event, *cg);
}

void panel_release(KL_NSView &view, QMouseEvent *event)
{
    RecordingSource &src = recording_source();
    if (ndrag >= 0) {
        if (src.sortNotes)
            src.sortNotes();
        ndrag = -1;
    }
    if (mdrag >= 0) {
        if (src.sortMarkers)
            src.sortMarkers();
        mdrag = -1;
    }
    view.mousedown = 0;
    if (event->button() != Qt::RightButton)
        return;
    CHANNELGRAPH *cg = panel_of(view.kl_channel);
    if (!cg || !view.pg)
        return;
    const QPointF p = event->position();
    const int16_t pos = note_height_at(p.y(), view.height());
    NewNote(*view.pg, view, QStringLiteral("new note"), p.x(), p.y(), cg->CHAN[0], relmst(), pos, *cg);
    if (src.sortNotes)
        src.sortNotes();
    RedrawAllChannels();
}

bool panel_key(KL_NSView &view, int c)
{
    // The keys count while the button is held and the pointer lies inside the view.
    if (!view.mousedown || !view.pg || !(view.underMouse() || view.rect().contains(last_mouse.toPoint())))
        return false;
    if (!QByteArray("AERacerx").contains(char(c)) || c > 127)
        return false;
    MarkerHandler(*view.pg, c);
    return true;
}

void draw_panel(KL_NSView &view, QPainter &p)
{
    CHANNELGRAPH *cg = panel_of(view.kl_channel);
    if (!cg || !view.pg || cg->XS == 0)
        return;
    QImage img(view.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(view.pg->GetCol(cg->BCOL));
    view.pg->pushFocus(img);
    ChannelRedraw(*view.pg, *cg, p, view.width(), view.height());
    view.pg->popFocus();
    p.drawImage(0, 0, img);
}

void make_cursor(KL_NSView &view)
{
    view.setFocusPolicy(Qt::ClickFocus);
    auto *c = new PanelCursor(&view, view.pg);
    c->setGeometry(0, 0, 2, view.height());
    c->show();
    view.kl_chncurs = c;
}

void reset_panels()
{
    for (int p = 0; p < NUM_CHANGRAPHS; ++p) {
        release_panel_buffers(p);
        CHANNELGRAPH &cg = changraph[p];
        for (int16_t &r : cg.CREF)
            r = 0;
        // The panel counts as free: an update of it (the width-0 form) is refused until it is set up again.
        cg.SRECT = QRect();
        cg.XS = 0;
    }
}

// ---- The panel controls ----

void HandleChannelUI_BU(KL_NSButton &b)
{
    CHANNELGRAPH *P = panel_of(b.kl_channel);
    if (!P)
        return;
    CHANNELGRAPH &cg = *P;
    PlainGraph *pg = panel_view[&cg - changraph].data();
    RecordingSource &src = recording_source();
    const bool hasChannel = !is_array_panel(cg);
    const int c = valid_channel(cg.CHAN[0]);
    GraphChannelDef d;
    const bool def = hasChannel && channel_def(c, d);
    const int k = (b.kl_channel >> 8) & 0x7F;
    switch (k) {
    case 1:
    case 2:
        if (k == 1)
            cg.YMAX /= 2, cg.YMIN /= 2;
        else
            cg.YMAX *= 2, cg.YMIN *= 2;
        if (def && src.setRange)
            src.setRange(c, double(float(cg.YMAX)));
        break;
    case 3:
        cg.FLAGS = (cg.FLAGS & ~CG_AUTOZERO) | (b.isChecked() ? CG_AUTOZERO : 0);
        if (def && src.setFlags)
            src.setFlags(c, uint16_t(b.isChecked() ? (d.bflags | CPB_IM2) : (d.bflags & ~CPB_IM2)));
        break;
    case 4: cg.FLAGS ^= CG_INVERTED; break;
    case 5: {
        ChannelOptions o;
        o.hasChannel = def;
        o.name = d.name;
        o.unit = d.unit;
        o.cnum = int16_t(&cg - changraph + 1);
        o.range = cg.YMAX;
        o.offset = cg.OFFSET;
        o.yticks = std::fabs(cg.YTK);
        o.xticks = std::fabs(cg.XTK);
        o.automode = (cg.FLAGS & CG_AUTOZERO) ? 1 : (cg.FLAGS & CG_AUTORANGE) ? 2 : 0;
        o.ytflg = cg.YTFLG;
        o.xtflg = cg.XTFLG;
        run_channel_options(o, b.mapToGlobal(QPoint(0, 0)));
        // Both buttons close the dialog alike: its fields are applied either way.
        if (cg.YMIN != 0)
            cg.YMIN = -o.range;
        cg.YMAX = o.range;
        if (def && src.setRange)
            src.setRange(c, double(float(cg.YMAX)));
        cg.YTK = cg.YTK > 0 ? o.yticks : -o.yticks;
        cg.XTK = cg.XTK > 0 ? o.xticks : -o.xticks;
        cg.OFFSET = o.offset;
        uint16_t bflags = d.bflags;
        cg.FLAGS &= ~(CG_AUTOZERO | CG_AUTORANGE);
        if (o.automode == 1) {
            cg.FLAGS |= CG_AUTOZERO;
            bflags |= CPB_IM2;
        } else {
            bflags &= ~CPB_IM2;
            if (o.automode == 2)
                cg.FLAGS |= CG_AUTORANGE;
        }
        cg.YTFLG = o.ytflg;
        cg.XTFLG = o.xtflg;
        if (def) {
            if (src.setFlags)
                src.setFlags(c, bflags);
            if (src.saveSettings &&
                src.saveSettings(c, cg.YMAX, cg.XTK, cg.YTK, cg.OFFSET, uint16_t(o.automode == 1 ? 1 : o.automode == 2 ? 2 : 0),
                                 cg.XTFLG, cg.YTFLG) != 0)
                tell_unwritten_recording("display settings");
        }
        break;
    }
    default: return;
    }
    if (pg && (k == 3 || k == 5)) {
        pg->LockFocus();
        ChannelInfoRedraw(*pg, cg, 1);
        pg->UnlockFocus();
    }
    set_autozero_box(cg);
    if (KL_NSView *v = plot_view(cg))
        v->update();
    if (k == 1 || k == 2 || k == 5)
        set_title(cg.CREF[5], range_title(cg));
    run_loop_slice(pg);
}

void HandleChannelUI_PU(KL_NSPopUpButton &p)
{
    CHANNELGRAPH *P = panel_of(p.kl_channel);
    if (!P || p.currentIndex() < 0)
        return;
    CHANNELGRAPH &cg = *P;
    cg.CHAN[0] = int16_t(p.currentIndex() + 1);
    if (!is_array_panel(cg)) {
        GraphChannelDef d;
        if (channel_def(valid_channel(cg.CHAN[0]), d))
            UpdateChannelData(cg, d);
    }
    if (PlainGraph *pg = panel_view[&cg - changraph].data()) {
        pg->LockFocus();
        ChannelInfoRedraw(*pg, cg, 1);
        pg->Screendirty();
        pg->UnlockFocus();
    }
    if (KL_NSView *v = plot_view(cg))
        v->update();
}

} // namespace

void MarkerHandler(PlainGraph &, int character)
{
    RecordingSource &src = recording_source();
    const uint32_t t = relmst();
    switch (character) {
    case 'A':
        if (src.cutStart)
            *src.cutStart = t;
        break;
    case 'E':
        if (src.cutStop)
            *src.cutStop = t;
        break;
    case 'R':
        if (src.resetMarkers)
            src.resetMarkers();
        if (src.cutStart)
            *src.cutStart = 0;
        if (src.cutStop && src.stopms)
            *src.cutStop = *src.stopms >= 2 ? *src.stopms - 2 : 0;
        break;
    case 'a':
        if (src.insertMarker)
            src.insertMarker(t & ~1u);
        break;
    case 'e':
        if (src.insertMarker)
            src.insertMarker(t | 1u);
        break;
    case 'c':
        if (src.clearMarker)
            src.clearMarker(t);
        break;
    case 'r':
        if (src.resetMarkers)
            src.resetMarkers();
        break;
    case 'x':
        if (src.writeMarkers && src.writeMarkers() != 0)
            tell_unwritten_recording("markers");
        return;
    default: return;
    }
    RedrawAllChannels();
}

void tell_unwritten_recording(const char *what)
{
    const RecordingSource &src = recording_source();
    const QString why = src.writeFailure ? src.writeFailure() : QString();
    platform::current().printAppend(QStringLiteral("Viewer: the %1 were not written: %2\n").arg(QLatin1String(what), why), true);
    platform::current().alert(QStringLiteral("Attention!"),
                              QStringLiteral("The %1 were not written into the recording: %2").arg(QLatin1String(what), why),
                              {QStringLiteral("OK")});
}

bool &viewer_notes_hidden()
{
    return notes_hidden;
}

void install_viewer_handlers()
{
    ControlPanelHandlers &h = control_panel_handlers();
    h.HandleChannelUI_BU = HandleChannelUI_BU;
    h.HandleChannelUI_PU = HandleChannelUI_PU;
    h.makeCursor = make_cursor;
    h.drawPanel = draw_panel;
    h.panelMouse = panel_mouse;
    h.panelRelease = panel_release;
    h.panelKey = panel_key;
    h.resetPanels = reset_panels;
}

void viewer_reset()
{
    reset_panels();
    for (QPointer<PlainGraph> &v : panel_view)
        v = nullptr;
    for (CHANNELGRAPH &cg : changraph)
        cg = CHANNELGRAPH{};
    gzddcurs = 0;
    relmst_local = 0;
    ndrag = mdrag = -1;
    notes_hidden = false;
}
