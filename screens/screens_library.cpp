// The screens as the script engine reaches them: the screen, drawing, text, picture and input statements,
// the keyboard and mouse values, and the end of a run, registered through the engine's extension point.
// Each handler reads its operands in program order and calls one operation of the current view or of the
// screen model.
#include "screens/screens_library.h"

#include "screens/PlainGraph.h"
#include "screens/gl/gl_screens.h"
#include "screens/mouse_buttons.h"
#include "screens/screen_model.h"
#include "screens/statement_operands.h"
#include "screens/controls/controls_statements.h"
#include "screens/graphs/graphs_statements.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/extension.h"
#include "engine/standins.h"

#include <QPointF>
#include <QWidget>

namespace {

// A script array's number in 1..NUM_ABUFFERS; otherwise the run ends with the index error.
bool array_number_ok(TCL_EXECUTE &ex, int16_t a)
{
    if (a >= 1 && a <= NUM_ABUFFERS)
        return true;
    ex.fail(RT_INDEX_ERROR);
    return false;
}

// Reads the numbers of a statement whose first operand names a script array: the current view when they
// were read, the array number is good and there is a view.
template <size_t N>
PlainGraph *view_for_array(TCL_EXECUTE &ex, PC_P &ic, double (&v)[N])
{
    if (!read_numbers(ex, ic, v) || !array_number_ok(ex, trunc16(v[0])))
        return nullptr;
    return current_view(ex);
}

// NEW SCREEN option, xp, yp, xs, ys, title (the second code is stepped over).
void h_new(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.rd16(ic);
    double v[5];
    if (!read_numbers(ex, ic, v))
        return;
    const QString title = ex.getstr(ic);
    if (!ex.rterror)
        NewScreen(ex, trunc_u16(v[0]), v[1], v[2], v[3], v[4], title);
}

// SCREEN n, xs, ys.
void h_screen(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[3];
    if (read_numbers(ex, ic, v))
        SetScreen(ex, trunc16(v[0]), v[1], v[2]);
}

// SET SCREEN xs, ys, xp, yp, title.
void h_set_screen(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[4];
    if (!read_numbers(ex, ic, v))
        return;
    const QString title = ex.getstr(ic);
    if (!ex.rterror)
        SetScreenGeometry(ex, trunc_u16(v[0]), trunc_u16(v[1]), trunc16(v[2]), trunc16(v[3]), title);
}

// CLOSE SCREEN n.
void h_close_screen(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        CloseScreen(ex, trunc16(n));
}

// CLR SCREEN colour (the second code is stepped over).
void h_clr(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.rd16(ic);
    const double c = ex.getnum(ic);
    if (ex.rterror)
        return;
    if (PlainGraph *v = current_view(ex))
        v->ClrScreen(trunc_u16(c));
}

// DRAW SCREEN n, xp, yp, xs, ys, dxp, dyp.
void h_draw_screen(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[7];
    if (read_numbers(ex, ic, v))
        DrawScreen(ex, trunc16(v[0]), trunc16(v[1]), trunc16(v[2]), trunc16(v[3]), trunc16(v[4]), trunc16(v[5]),
                   trunc16(v[6]));
}

// DRAW PICT file, x, y, w, h, t, b: a file that cannot be read, or a buffer number above 32, ends the run
// with the file error when a file was named.
void h_draw_pict(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString file = ex.getstr(ic);
    double v[6];
    if (ex.rterror || !read_numbers(ex, ic, v))
        return;
    PlainGraph *view = current_view(ex);
    if (!view)
        return;
    const QString path = file.isEmpty() ? file : ex.ConstructPath(file);
    const int r = view->DrawPict(path, trunc16(v[0]), trunc16(v[1]), v[2], v[3], trunc16(v[4]), trunc16(v[5]));
    if (r != 0 && !file.isEmpty())
        ex.fail(RT_FILE_ERROR);
}

void h_move(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[2];
    if (!read_numbers(ex, ic, v))
        return;
    if (PlainGraph *view = current_view(ex))
        view->MoveTo(v[0], v[1]);
}

void h_line(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[4];
    if (!read_numbers(ex, ic, v))
        return;
    if (PlainGraph *view = current_view(ex))
        view->LineTo(v[0], v[1], trunc_u16(v[2]), v[3]);
}

// CIRCLE x, y, size, line colour, fill colour, flags, start, end.
void h_circle(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[8];
    if (!read_numbers(ex, ic, v))
        return;
    if (PlainGraph *view = current_view(ex))
        view->Circle(trunc16(v[0]), trunc16(v[1]), v[2], trunc_u16(v[4]), trunc_u16(v[3]), trunc_u16(v[5]), v[6], v[7]);
}

// FRAME x, y, w, h, frame colour, fill colour, flags. A negative fill colour fills nothing: the
// rectangle is only framed (the rectangle operation would otherwise fill it in the last colour used).
void h_frame(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[7];
    if (!read_numbers(ex, ic, v))
        return;
    const int16_t fill = trunc16(v[5]);
    uint16_t flags = trunc_u16(v[6]);
    if (fill < 0)
        flags |= 0x0002;
    if (PlainGraph *view = current_view(ex))
        view->Frame(v[0], v[1], v[2], v[3], fill, trunc16(v[4]), flags);
}

// POLY array, line colour, fill colour, flags.
void h_poly(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[4];
    if (PlainGraph *view = view_for_array(ex, ic, v))
        view->Polygon(abuffers[trunc16(v[0]) - 1], trunc16(v[1]), trunc16(v[2]), trunc16(v[3]));
}

// TEXT s, x, y, size, text colour, background colour, w, h, frame colour, flags.
void h_text(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString s = ex.getstr(ic);
    double v[9];
    if (ex.rterror || !read_numbers(ex, ic, v))
        return;
    if (PlainGraph *view = current_view(ex))
        view->Text(s, v[0], v[1], trunc16(v[2]), v[5], v[6], trunc16(v[3]), trunc16(v[4]), trunc16(v[7]),
                   trunc_u16(v[8]));
}

// ADUMP a, x, y, w, h, fg, bg, size.
void h_adump(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[8];
    if (PlainGraph *view = view_for_array(ex, ic, v))
        view->Adump(trunc16(v[0]), trunc16(v[1]), trunc16(v[2]), trunc16(v[3]), trunc16(v[4]), trunc16(v[5]), trunc16(v[6]),
                    trunc16(v[7]));
}

// DEFINE COLOR i, r, g, b.
void h_define_color(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[4];
    if (!read_numbers(ex, ic, v))
        return;
    if (PlainGraph *view = current_view(ex))
        view->DefineColor(trunc16(v[0]), v[1], v[2], v[3]);
}

// GETCOLTAB i, vr, vg, vb.
void h_getcoltab(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[4];
    if (!read_numbers(ex, ic, v))
        return;
    if (PlainGraph *view = current_view(ex))
        view->GetColtab(trunc16(v[0]), trunc_u32(v[1]), trunc_u32(v[2]), trunc_u32(v[3]));
}

void h_flushscrn(TCL_EXECUTE &ex, PC_P &ic)
{
    const double m = ex.getnum(ic);
    if (!ex.rterror)
        FlushScreen(ex, trunc16(m));
}

// WINDOW n, xp, yp, xs, ys, text, flags.
void h_window(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[5];
    if (!read_numbers(ex, ic, v))
        return;
    const QString text = ex.getstr(ic);
    const double flags = ex.getnum(ic);
    if (!ex.rterror)
        NewWindow(ex, trunc16(v[0]), v[1], v[2], v[3], v[4], text, trunc_u32(flags));
}

void h_wcopy(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[2];
    if (read_numbers(ex, ic, v))
        WCopy(ex, trunc16(v[0]), trunc16(v[1]));
}

// TOPDF file, flags, scale.
void h_topdf(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString file = ex.getstr(ic);
    double v[2];
    if (ex.rterror || !read_numbers(ex, ic, v))
        return;
    Store2PDF(ex, ex.ConstructPath(file), trunc_u16(v[0]), v[1]);
}

// GPIX b, a, x, y, w, h.
void h_gpix(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[6];
    if (read_numbers(ex, ic, v))
        GetPixel(ex, trunc16(v[0]), trunc16(v[1]), v[2], v[3], v[4], v[5]);
}

// PICSIZ file, vx, vy.
void h_picsiz(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString file = ex.getstr(ic);
    double v[2];
    if (ex.rterror || !read_numbers(ex, ic, v))
        return;
    // The size comes from the file alone: it is read with or without a screen.
    PlainGraph::GetPicSize(ex.ConstructPath(file), trunc16(v[0]), trunc16(v[1]));
}

// SAVE PICT name, n: a picture that cannot be written ends the run with the file error.
void h_save_pict(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double n = ex.getnum(ic);
    if (ex.rterror)
        return;
    PlainGraph *view = current_view(ex);
    if (!view)
        return;
    if (view->saveAsJpegWithName(ex.ConstructPath(name), trunc16(n)) != 0)
        ex.fail(RT_FILE_ERROR);
}

// KILL PICTS.
void h_kill_picts(TCL_EXECUTE &, PC_P &)
{
    PlainGraph::KillPicts();
}

// PMVIZ a, b, c: only the array check of form 3 is left.
void h_pmviz(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[3];
    if (!read_numbers(ex, ic, v))
        return;
    if (trunc16(v[0]) == 3)
        array_number_ok(ex, trunc16(v[1]));
}

void h_smpos(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[2];
    if (read_numbers(ex, ic, v))
        SetMousePos(v[0], v[1]);
}

void h_ssfocus(TCL_EXECUTE &ex, PC_P &ic)
{
    const double f = ex.getnum(ic);
    if (!ex.rterror)
        SetFocus(ex, trunc16(f));
}

void statements(HandlerTable &t)
{
    t[I_NEW] = h_new;
    t[I_SCREEN] = h_screen;
    t[I_CLR] = h_clr;
    t[I_MOVE] = h_move;
    t[I_LINE] = h_line;
    t[I_CIRCLE] = h_circle;
    t[I_FRAME] = h_frame;
    t[I_POLY] = h_poly;
    t[I_TEXT] = h_text;
    t[I_ADUMP] = h_adump;
    t[I_COLTAB] = h_getcoltab;
    t[I_FLUSHS] = h_flushscrn;
    t[I_WINDOW] = h_window;
    t[I_WCOPY] = h_wcopy;
    t[I_2PDF] = h_topdf;
    t[I_GPIX] = h_gpix;
    t[I_PICSIZ] = h_picsiz;
    t[I_PMVIZ] = h_pmviz;
    t[I_SMPOS] = h_smpos;
    t[I_SSFOCUS] = h_ssfocus;
}

void second_keywords(SecondKeywordTable &t)
{
    t.set(I_SET, I_SCREEN, h_set_screen);
    t.set(I_CLOSE, I_CSCREEN, h_close_screen);
    t.set(I_DRAW, I_SCREEN, h_draw_screen);
    t.set(I_DRAW, I_PICT, h_draw_pict);
    t.set(I_DEFINE, I_COLOR_R, h_define_color);
    t.set(I_SAVE, I_IMAGE, h_save_pict);
    t.set(I_KILL, I_PICT, h_kill_picts);
}

// SCRNXP(x), SCRNYP(y): where a point of the current view's window lies on the screen, in screen pixels
// counted from the top left of the main display: x of the point (x, 0), y of the point y pixels below the
// top of the script screen. Without a view's window there is nothing to place: 0.
double fn_scrnxp(TCL_EXECUTE &ex, PC_P &ic)
{
    const double x = ex.getnum(ic);
    const PlainGraph *v = ex.rterror ? nullptr : current_view(ex);
    if (!v || !v->mywindow)
        return 0;
    return v->mywindow->mapToGlobal(QPointF(x, 0)).x();
}

double fn_scrnyp(TCL_EXECUTE &ex, PC_P &ic)
{
    const double y = ex.getnum(ic);
    const PlainGraph *v = ex.rterror ? nullptr : current_view(ex);
    if (!v || !v->mywindow)
        return 0;
    // The script point (0, scrnys - y) counted from the bottom of the window, as a point from its top.
    const double fromTop = double(v->mywindow->height()) - (double(v->scrnys) - y);
    return v->mywindow->mapToGlobal(QPointF(0, fromTop)).y();
}

// A point of the current view's window (x, y counted up from its bottom) in screen pixels from the top
// left of the main display, truncated toward zero: where the dialogs a script opens (FNUM, GSTR, HELP, SBOX,
// USBOX, CHSET) put their corner. Without a view's window the point stays as it is.
void view_to_screen(double x, double y, int &sx, int &sy)
{
    const PlainGraph *v = tcle ? current_view(*tcle) : nullptr;
    if (!v || !v->mywindow) {
        display_point(x, y, sx, sy);
        return;
    }
    const QPointF p = v->mywindow->mapToGlobal(QPointF(x, double(v->mywindow->height()) - y));
    sx = trunc32(p.x());
    sy = trunc32(p.y());
}

void values(ValueHandlerTable &t)
{
    t[I_SCRNXP_A] = fn_scrnxp;
    t[I_SCRNYP_A] = fn_scrnyp;
    t[I_GETKEY_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(GetKey(ex)); };
    t[I_MOUSB_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(GetMouse(ex, 0)); };
    t[I_MOUSX_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(GetMouse(ex, 1)); };
    t[I_MOUSY_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(GetMouse(ex, 2)); };
    t[I_MKEY_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(uint16_t(GetCntrlKeys(ex))); };
}

} // namespace

void register_screens_extension()
{
    // The controls and the OpenGL, sprite and movie side first: at the end of a run they leave their
    // windows before the windows close.
    register_controls_extension();
    register_graphs_extension();
    register_screens_gl_extension();
    EngineExtension e;
    e.name = "screens";
    e.statements = statements;
    e.secondKeywords = second_keywords;
    e.values = values;
    // A run begins with the mouse buttons read once: presses before it count for nothing.
    e.runStart = [](TCL_EXECUTE &) { mouse_buttons::start(); };
    e.runEnd = [](TCL_EXECUTE &ex) { close_all_screens(ex); };
    // FONT names the face of the text drawn next on the current screen, into its picture and its picture
    // buffers alike; screens opened later take it from the interpreter when they are made.
    e.settingChanged = [](TCL_EXECUTE &ex, uint16_t code) {
        if (code == I_FONT_R)
            if (PlainGraph *v = current_view(ex))
                v->font = ex.font;
    };
    e.queries.viewToScreen = view_to_screen;
    register_extension(e);
}
