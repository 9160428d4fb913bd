// The graph statements as the script engine reaches them: NGRAPH, VALUE, STOP GRAPH, GFLG and GOFFS, the
// slot values, DRAW GRAPH, ZDDGRAPH, RDWG, WROLP and the viewer cursor; the slot timing in the background
// pass, and the end of a run for every slot and panel.
#include "screens/graphs/graphs_statements.h"

#include "screens/graphs/graphs.h"

#include "screens/PlainGraph.h"
#include "screens/statement_operands.h"

#include "engine/convert.h"
#include "engine/extension.h"

#include <cmath>

void install_online_handlers();

namespace {

// NGRAPH x, y, w, h, fg, bg, grid, text, period, ymin, ymax, ylhsiz, yticks, ytc, xticks, xtc, flags, pbnum,
// slot, source.
void h_ngraph(TCL_EXECUTE &ex, PC_P &ic)
{
    double a[7], b[12];
    QString text;
    if (!read_numbers_text_numbers(ex, ic, a, text, b))
        return;
    if (PlainGraph *v = current_view(ex))
        SetGraph(*v, trunc16(a[0]), trunc16(a[1]), trunc16(a[2]), trunc16(a[3]), trunc16(a[4]), trunc16(a[5]),
                 trunc16(a[6]), text, trunc32(b[0]), b[1], b[2], trunc16(b[3]), b[4], trunc16(b[5]), b[6],
                 trunc16(b[7]), trunc_u32(b[8]), trunc16(b[9]), trunc16(b[10]), trunc16(b[11]));
}

// VALUE x, y, w, h, fg, bg, frame, period, size, text, slot, source.
void h_value(TCL_EXECUTE &ex, PC_P &ic)
{
    double a[9], b[2];
    QString text;
    if (!read_numbers_text_numbers(ex, ic, a, text, b))
        return;
    if (PlainGraph *v = current_view(ex))
        SetValues(*v, text, trunc16(a[0]), trunc16(a[1]), trunc16(a[2]), trunc16(a[3]), trunc16(a[4]), trunc16(a[5]),
                  trunc16(a[6]), trunc16(a[8]), trunc32(a[7]), trunc16(b[0]), trunc16(b[1]));
}

// STOP GRAPH n.
void h_stop_graph(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        StopGraph(trunc16(n));
}

// GFLG[n] = v, GOFFS[n] = v: only the plain assignment changes the slot.
template <int16_t Type>
void h_gpars(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (ex.rterror)
        return;
    const int16_t slot = trunc16(n);
    if (slot < 1 || slot > NUM_GRAPHS) {
        ex.fail(RT_INDEX_ERROR);
        return;
    }
    const uint16_t op = ex.rd16(ic);
    const double v = ex.getnum(ic);
    if (!ex.rterror && op == OP_EQU)
        SetGPars(slot, Type, v);
}

template <int16_t Type>
double fn_gpars(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    return ex.rterror ? 0 : GetGPars(trunc16(n), Type);
}

// DRAW GRAPH x, y, w, h, c1, c2, p0..p5, n, p6..p21.
void h_draw_graph(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[29];
    if (!read_numbers(ex, ic, v))
        return;
    double p[22];
    for (int i = 0; i < 6; ++i)
        p[i] = v[6 + i];
    for (int i = 6; i < 22; ++i)
        p[i] = v[7 + i];
    for (int i = 6; i < 22; i += 2)
        p[i] = -std::fabs(p[i]);
    if (PlainGraph *view = current_view(ex))
        DrawGraph(*view, trunc16(v[0]), trunc16(v[1]), trunc16(v[2]), trunc16(v[3]), trunc16(v[4]), trunc16(v[5]),
                  trunc16(v[12]), p, 22, nullptr, 0, 0.0);
}

// ZDDGRAPH text, xp, yp, xs, ys, fgcol, bgcol, nine values, chans, sixteen values.
void h_zddgraph(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString text = ex.getstr(ic);
    double v[32];
    if (ex.rterror || !read_numbers(ex, ic, v))
        return;
    double addvars[25];
    for (int i = 0; i < 9; ++i)
        addvars[i] = v[6 + i];
    for (int i = 0; i < 16; ++i)
        addvars[9 + i] = v[16 + i];
    if (PlainGraph *view = current_view(ex))
        DrawZDDGraph(*view, text, trunc16(v[0]), trunc16(v[1]), trunc16(v[2]), trunc16(v[3]), trunc16(v[4]),
                     trunc16(v[5]), trunc16(v[15]), addvars);
}

void h_rdwg(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror && current_view(ex))
        RdwGraph(trunc16(n));
}

void h_wrolp(TCL_EXECUTE &ex, PC_P &)
{
    if (current_view(ex))
        WrOlDef();
}

void statements(HandlerTable &t)
{
    t[I_NGRAPH] = h_ngraph;
    t[I_VALUE] = h_value;
    t[I_GFLG_R] = h_gpars<0>;
    t[I_OFFS_R] = h_gpars<1>;
    t[I_ZDDGRAPH] = h_zddgraph;
    t[I_RDWG] = h_rdwg;
    t[I_WROLP] = h_wrolp;
}

void second_keywords(SecondKeywordTable &t)
{
    t.set(I_STOP, I_GRAPH, h_stop_graph);
    t.set(I_DRAW, I_GRAPH, h_draw_graph);
}

void values(ValueHandlerTable &t)
{
    t[I_GFLG_A] = fn_gpars<0>;
    t[I_GOFFS_A] = fn_gpars<1>;
    t[I_GXP_A] = fn_gpars<2>;
    t[I_GYP_A] = fn_gpars<3>;
    t[I_GYSCL_A] = fn_gpars<4>;
    t[I_GIFLG_A] = fn_gpars<5>;
    t[I_GCHAN_A] = fn_gpars<6>;
}

} // namespace

void register_graphs_extension()
{
    install_online_handlers();
    install_viewer_handlers();
    EngineExtension e;
    e.name = "screen graphs";
    e.statements = statements;
    e.secondKeywords = second_keywords;
    e.values = values;
    e.background = [] {
        UpdateValues(tcle);
        UpdateGraph(tcle);
    };
    // The graph labels' font is loaded before the script runs, not at its first graph.
    e.runStart = [](TCL_EXECUTE &ex) {
        if (ex.program.words_written.test(I_NGRAPH) || ex.program.words_written.test(I_VALUE))
            warm_graph_fonts(ex.font);
    };
    // The slots stop and the panels' buffers go before the windows close.
    e.runEnd = [](TCL_EXECUTE &) {
        StopGraph(0);
        FreeCHGBuff();
    };
    e.settingChanged = [](TCL_EXECUTE &ex, uint16_t code) {
        if (code == I_ZDD_CURS_R)
            if (PlainGraph *v = current_view(ex))
                ZDD_Cursor_Update(*v);
    };
    register_extension(e);
}
