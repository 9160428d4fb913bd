// The clock, the fade, the styled items and the mouse pointer of the script screens.
#include "screens/controls/clock_fade.h"
#include "screens/controls/controls.h"

#include "screens/PlainGraph.h"
#include "screens/ScreenWindow.h"
#include "screens/statement_operands.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/random.h"
#include "engine/system_sounds.h"
#include "engine/timebase.h"

#include <QGuiApplication>
#include <QLabel>
#include <QTime>

#include <cmath>
#include <vector>

USERCLOCK uclock;
ITEMTYPE itemtype[NUM_ITEMTYPES];

namespace {

// Whether a clock was set up and not stopped: without one a tick would change nothing, so the background
// pass leaves it out.
bool clock_running()
{
    return uclock.tf || uclock.CLK_TIMER != 0 || uclock.CLK_FLAG != 0;
}

int cursor_hidden = 0; // the pointer's hide count: HIDEC raises it, SHOWC lowers it

} // namespace

void SetClock(TCL_EXECUTE &ex, int16_t x, int16_t y, int16_t w, int16_t h, int16_t fsize, int16_t fgcol,
              int16_t bgcol, int16_t frcol, int16_t flag, int32_t timer, const QString &label)
{
    PlainGraph *view = current_view(ex);
    if (view)
        view->Transform_Pos(x, y, w, h);
    const int16_t scriptY = y;
    uclock.CLK_XP = x;
    uclock.CLK_YP = int16_t(ex.scrnys - y - h);
    uclock.CLK_XS = w;
    uclock.CLK_YS = h;
    uclock.CLK_SIZE = fsize;
    uclock.CLK_FCOL = fgcol;
    uclock.CLK_BCOL = bgcol;
    uclock.CLK_FRCOL = frcol;
    uclock.CLK_FLAG = flag;
    uclock.CLK_STIME = uclock.CLK_CTIME = int64_t(GetUs());
    uclock.CLK_TIMER = timer;
    uclock.CLK_END = 0;
    uclock.CLK_LABEL = label;
    QWidget *parent = view && widgets_available() ? view->mywindow.data() : nullptr;
    if (parent) {
        // A second SHOW TIME makes another field; the first stays until its screen goes.
        auto *tf = new QLabel(QStringLiteral("Clock"), parent);
        QFont f(ex.font);
        if (fsize > 0)
            f.setPixelSize(fsize);
        tf->setFont(f);
        tf->setFrameStyle(frcol > 0 ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
        tf->setAlignment(Qt::AlignCenter);
        QPalette pal = tf->palette();
        pal.setColor(QPalette::Window, view->GetCol(bgcol));
        pal.setColor(QPalette::WindowText, view->GetCol(fgcol));
        tf->setPalette(pal);
        tf->setAutoFillBackground(true);
        set_control_frame(*view, *tf, QRect(x, scriptY, w, h));
        tf->show();
        uclock.tf = tf;
    }
    ex.w32rloop();
}

uint8_t ShowClock()
{
    const int64_t now = int64_t(GetUs());
    if (!(now - uclock.CLK_STIME > 1000000))
        return uint8_t(uclock.CLK_END);
    uclock.CLK_STIME = now;
    int64_t t = 0;
    int hours = 0, minutes = 0, seconds = 0;
    if (uclock.CLK_TIMER == 0) {
        const QTime local = QTime::currentTime();
        hours = local.hour();
        minutes = local.minute();
        seconds = local.second();
    } else {
        uclock.CLK_TIMER -= 1;
        t = (uclock.CLK_FLAG & CLK_ELAPSED) ? (now - uclock.CLK_CTIME) / 1000000 : uclock.CLK_TIMER;
        hours = int(t / 3600);
        minutes = int((t / 60) % 60);
        seconds = int(t % 60);
        if (uclock.CLK_TIMER >= 1 && uclock.CLK_TIMER <= 5 && (uclock.CLK_FLAG & CLK_SOUNDS))
            play_system_sound(-1);
        if (uclock.CLK_TIMER == 0) {
            uclock.CLK_END = 1;
            if (uclock.CLK_FLAG & CLK_SOUNDS)
                play_system_sound(-10);
        }
    }
    if ((uclock.CLK_FLAG & CLK_SHOW) && uclock.tf) {
        if ((uclock.CLK_FLAG & CLK_SECONDS) && uclock.CLK_TIMER != 0)
            uclock.tf->setText(QString::asprintf("%4d", int(t)));
        else
            uclock.tf->setText(QString::asprintf("%02d:%02d:%02d", hours, minutes, seconds));
    }
    return uint8_t(uclock.CLK_END);
}

void StopClock()
{
    uclock.CLK_END = 0;
    uclock.CLK_FLAG = 0;
    uclock.CLK_TIMER = 0;
    if (uclock.tf) {
        uclock.tf->hide();
        delete uclock.tf.data();
    }
}

void Fade(TCL_EXECUTE &ex, int16_t bn, int16_t bnum, double time, double)
{
    const int64_t step = int64_t(std::min(std::fabs(time), 1000.0) * 1000);
    if (bn < 1 || bn > NUM_PICBUFFS || bnum < 1 || bnum > NUM_BUFFERS)
        return;
    PlainGraph *view = current_view(ex);
    if (!view || picpars[bn - 1].image.isNull())
        return;
    // Red, green and blue bytes in that order, four to a pixel.
    const QImage picture = picpars[bn - 1].image.convertToFormat(QImage::Format_RGBA8888);
    const int width = view->scrnxs, height = view->scrnys;
    const int64_t N = int64_t(width) * height;
    QImage *target = view->targetImage();
    if (N <= 0 || !target)
        return;
    if (target->format() != QImage::Format_RGB32 && target->format() != QImage::Format_ARGB32 &&
        target->format() != QImage::Format_ARGB32_Premultiplied)
        *target = target->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::vector<uint32_t> order(static_cast<size_t>(N));
    for (int64_t i = 0; i < N; ++i)
        order[size_t(i)] = uint32_t(i);
    auto draw = [N]() {
        int64_t a = int64_t(lrand() / 2147483647.0 * double(N));
        return a >= N ? N - 1 : a;
    };
    for (int64_t i = 0; i < 4 * N; ++i) {
        const int64_t a = draw(), b = draw();
        std::swap(order[size_t(a)], order[size_t(b)]);
    }
    const int64_t chunk = N / 100;
    PresentationTime = int64_t(GetMs());
    ex.flushEvents();
    // The view's row y lies this far down in the target picture (a picture may be taller than the view).
    const int top = target->height() - height;
    int64_t counter = 0, k = 0;
    for (; k < N; ++k) {
        const uint32_t q = order[size_t(k)];
        const int y = int(q / uint32_t(width)), x = int(q % uint32_t(width));
        // Where the picture has no pixel the screen keeps its own.
        if (x < picture.width() && y < picture.height() && y + top >= 0 && y + top < target->height() &&
            x < target->width()) {
            const uchar *p = picture.constScanLine(y) + 4 * x;
            auto level = [](uchar byte) { return int(byte * 255.0 / 256.0 + 0.5); };
            reinterpret_cast<QRgb *>(target->scanLine(y + top))[x] = qRgb(level(p[0]), level(p[1]), level(p[2]));
        }
        if (++counter > chunk) {
            view->display();
            if (step != 0) {
                const double until = GetUs() + double(step);
                while (GetUs() < until) {
                }
            }
            counter = 0;
        }
        if ((k & 0xFF) == 0 && ex.ChkKey())
            break;
    }
    IOTime = int64_t(GetMs() - double(PresentationTime));
    buffers[bnum - 1] = std::trunc(100.0 * double(k) / double(N));
    view->display();
}

namespace {

// SHOW TIME x, y, w, h, size, fg, bg, frame, flags, timer [, label].
void h_show_time(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[10];
    read_numbers(ex, ic, v);
    const QString label = ex.getstr(ic);
    if (ex.rterror)
        return;
    SetClock(ex, trunc16(v[0]), trunc16(v[1]), trunc16(v[2]), trunc16(v[3]), trunc16(v[4]), trunc16(v[5]),
             trunc16(v[6]), trunc16(v[7]), trunc16(v[8]), trunc32(v[9]), label);
}

void h_stop_time(TCL_EXECUTE &, PC_P &)
{
    StopClock();
}

// FADE p, v, ms [, x].
void h_fade(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[4];
    if (read_numbers(ex, ic, v))
        Fade(ex, trunc16(v[0]), trunc16(v[1]), v[2], v[3]);
}

// DEFINE ITEMTYPE n, x, y, w, h, text fg, text bg, text size, frame fg, frame bg, style.
void h_define_itemtype(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[11];
    if (!read_numbers(ex, ic, v))
        return;
    const uint16_t n = uint16_t(trunc32(v[0]));
    if (n >= NUM_ITEMTYPES) {
        ex.fail(RT_INDEX_ERROR);
        return;
    }
    int16_t x = trunc16(v[1]), y = trunc16(v[2]), w = trunc16(v[3]), h = trunc16(v[4]);
    if (PlainGraph *view = current_view(ex))
        view->Transform_Pos(x, y, w, h);
    ITEMTYPE &t = itemtype[n];
    t.XPOS = x;
    t.YPOS = y;
    t.XSIZ = w;
    t.YSIZ = h;
    auto byte = [](double d) { return uint8_t(trunc32(d) & 0xFF); };
    t.TXT_FGCOL = byte(v[5]);
    t.TXT_BGCOL = byte(v[6]);
    t.TXT_SIZE = byte(v[7]);
    t.FRM_FGCOL = byte(v[8]);
    t.FRM_BGCOL = byte(v[9]);
    t.STYLE = byte(v[10]);
}

// ITEM k, text, style, m: the text laid out in the box of the style (k and m are not used).
void h_item(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.getnum(ic);
    const QString text = ex.getstr(ic);
    const double style = ex.getnum(ic);
    ex.getnum(ic);
    if (ex.rterror)
        return;
    const int16_t n = trunc16(style);
    PlainGraph *view = current_view(ex);
    // A style outside the table has no box to draw.
    if (!view || n < 0 || n >= NUM_ITEMTYPES)
        return;
    const ITEMTYPE &t = itemtype[n];
    view->Frame(t.XPOS, t.YPOS, t.XSIZ, t.YSIZ, t.TXT_FGCOL, t.FRM_BGCOL, t.STYLE & 1);
    view->FormText(text, t.TXT_SIZE, t.TXT_BGCOL, t.TXT_FGCOL, int16_t(t.XPOS + 5), int16_t(t.YPOS + 5),
                   int16_t(t.XSIZ - 10), t.YSIZ, uint8_t((t.STYLE >> 1) & 1));
}

void show_pointer()
{
    if (cursor_hidden > 0 && --cursor_hidden == 0 && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

void h_showc(TCL_EXECUTE &, PC_P &)
{
    show_pointer();
    cursor_visible = 1;
}

void h_hidec(TCL_EXECUTE &, PC_P &)
{
    if (cursor_hidden++ == 0 && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    cursor_visible = 0;
}

} // namespace

void clock_fade_statements(HandlerTable &t)
{
    t[I_FADE] = h_fade;
    t[I_ITEM] = h_item;
    t[I_SHOWC] = h_showc;
    t[I_HIDEC] = h_hidec;
}

void clock_fade_second_keywords(SecondKeywordTable &t)
{
    t.set(I_SHOW, I_TIME, h_show_time);
    t.set(I_STOP, I_TIME, h_stop_time);
    t.set(I_DEFINE, I_ITYPE, h_define_itemtype);
}

void clock_fade_values(ValueHandlerTable &t)
{
    t[I_TSTAT_A] = [](TCL_EXECUTE &, PC_P &) { return double(uclock.CLK_END); };
}

void clock_fade_run_end()
{
    // The pointer a script hid comes back with the end of its run.
    while (cursor_hidden > 0)
        show_pointer();
}

void clock_background()
{
    if (clock_running())
        ShowClock();
}
