// The control statements as the script engine reaches them: CONTROL, COPT, DRAW CONTROLS, KILL CONTROLS,
// the control wait CONTROLS and the values CREF and CCREF.
#include "screens/controls/controls_statements.h"
#include "screens/controls/clock_fade.h"
#include "screens/controls/eye_maps.h"
#include "screens/controls/picture_choice.h"
#include "screens/controls/topo.h"
#include "screens/controls/controls.h"

#include "screens/PlainGraph.h"
#include "screens/mouse_buttons.h"
#include "screens/screen_model.h"
#include "screens/statement_operands.h"

#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/extension.h"
#include "engine/timebase.h"
#include "platform/Platform.h"

namespace {

// CONTROL title, x, y, w, h, size, fg, bg, variable, value, type, key [, list start, list count, number
// count, number start, number step].
void h_control(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString title = ex.getstr(ic);
    double v[16];
    if (!read_numbers(ex, ic, v))
        return;
    PlainGraph *view = current_view(ex);
    if (!view)
        return;
    DefineControl(*view, title, trunc16(v[0]), trunc16(v[1]), trunc16(v[2]), trunc16(v[3]), trunc_u16(v[4]),
                  trunc_u16(v[5]), trunc_u16(v[6]), trunc16(v[7]), trunc16(v[8]), trunc16(v[9]), trunc_u16(v[10]),
                  trunc16(v[11]), trunc16(v[12]), trunc16(v[13]), v[14], v[15], 0);
}

// COPT control, option [, title, x, y].
void h_copt(TCL_EXECUTE &ex, PC_P &ic)
{
    const double ref = ex.getnum(ic);
    const double sel = ex.getnum(ic);
    const QString title = ex.getstr(ic);
    const double x = ex.getnum(ic);
    const double y = ex.getnum(ic);
    if (ex.rterror)
        return;
    if (PlainGraph *view = current_view(ex))
        SetContolOptions(*view, trunc16(ref), trunc16(sel), title, x, y);
}

void h_draw_controls(TCL_EXECUTE &ex, PC_P &)
{
    if (PlainGraph *view = current_view(ex))
        DrawControls(*view);
}

void h_kill_controls(TCL_EXECUTE &ex, PC_P &)
{
    KillControls(current_view(ex));
}

// The control wait: until a control reports, the time-out passes, the mouse is pressed where no control
// takes it (unless TIMEOUT is negative) or the stop chord is held.
double controls_wait(TCL_EXECUTE &ex, PC_P &)
{
    glob_result = 0;
    reopen_kept_list();
    // A report that came while no control wait asked (a tap during a delay or while the page was drawn
    // anew, the second report of one pass) is this wait's: the press was the control's whenever it landed.
    if (const uint16_t kept = take_kept_report())
        return kept;
    const double deadline = GetMs() + TimeOut;
    // A key held down since before the wait presses no key equivalent with its repeats. A press away from
    // the controls ends the wait unless TIMEOUT is negative.
    const platform::AskingFor asking(platform::Asking::Controls, GetUs(), TimeOut >= 0);
    for (;;) {
        ex.w32rloop();
        if (cpu_sleep > 0)
            platform::current().runLoopSlice(cpu_sleep);
        else if (cpu_sleep < 0)
            platform::current().runLoopSlice(-cpu_sleep);
        bgtasks();
        if (glob_result != 0)
            return glob_result;
        // The left button held, or pressed since the last look however briefly, where no control took
        // it. A press that began on a control is that control's: its report ends the wait, even when its
        // release comes in a later pass. The wait takes the press it has handled before it looks at its
        // time.
        if (TimeOut >= 0 && mouse_buttons::leftFree()) {
            // The press is the wait's result: no later recording or key wait takes it as a response.
            platform::current().dropClicks();
            return 0;
        }
        if (TimeOut > 0 && GetMs() >= deadline)
            return 0;
        if (ex.break_prog()) {
            ex.fail(RT_BREAK_ERROR);
            return 0;
        }
        // A wait without a time limit may last long: each pass gives the processor away for a moment.
        platform::sleepSeconds(0.0005);
    }
}

// ETMAP kind, file [, 13 numbers]: any result but 0 ends the run with the parameter error. Without a screen
// the maps that only fill arrays are still made.
void h_etmap(TCL_EXECUTE &ex, PC_P &ic)
{
    const double kind = ex.getnum(ic);
    const QString file = ex.getstr(ic);
    double v[13];
    if (!read_numbers(ex, ic, v))
        return;
    PlainGraph *view = current_view(ex);
    PlainGraph none(1, 1);
    const int r = EtMaps(view ? *view : none, trunc16(kind), ex.ConstructPath(file), v[0], v[1], v[2], v[3], v[4],
                         v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12]);
    if (r != 0)
        ex.fail(RT_PARAM_ERROR);
}

// DRWMAP t, x, y, w, h [, factor, unused]: the topographic map of the loaded recording at t ms; the
// result is not a script's concern.
void h_drwmap(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[7];
    if (!read_numbers(ex, ic, v))
        return;
    if (PlainGraph *view = current_view(ex))
        DrawTopHead(*view, trunc_u32(v[0]), v[1], v[2], v[3], v[4], v[5]);
}

// SOPT folder, text, pause, number: the picture-choice task on the current screen.
void h_sopt(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString folder = ex.getstr(ic);
    const QString text = ex.getstr(ic);
    const double seconds = ex.getnum(ic);
    const double opt = ex.getnum(ic);
    if (ex.rterror)
        return;
    if (PlainGraph *view = current_view(ex))
        sopt(*view, ex.ConstructPath(folder), text, trunc32(seconds), trunc32(opt));
}

// DEFINE CONTROL and DEFINE RESPSET are accepted by the compiler but define nothing.
void define_nothing_control(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.getstr(ic);
    for (int i = 0; i < 16; ++i)
        ex.getnum(ic);
}

void define_nothing_respset(TCL_EXECUTE &ex, PC_P &ic)
{
    for (int i = 0; i < 8; ++i)
        ex.getnum(ic);
}

double value_cref(TCL_EXECUTE &ex, PC_P &)
{
    const PlainGraph *view = current_view(ex);
    return view ? view->control_ref : 0;
}

double value_ccref(TCL_EXECUTE &ex, PC_P &)
{
    return current_view(ex) ? double(control_list().size()) : 0;
}

void statements(HandlerTable &t)
{
    t[I_CONTROL] = h_control;
    t[I_COPT] = h_copt;
    t[I_ETMAP] = h_etmap;
    t[I_DRWMAP] = h_drwmap;
    t[I_SOPT] = h_sopt;
    clock_fade_statements(t);
}

void second_keywords(SecondKeywordTable &t)
{
    t.set(I_DRAW, I_CONTROLS, h_draw_controls);
    t.set(I_KILL, I_CONTROLS, h_kill_controls);
    t.set(I_DEFINE, I_CONTROL, define_nothing_control);
    t.set(I_DEFINE, I_RESPSET, define_nothing_respset);
    clock_fade_second_keywords(t);
}

void values(ValueHandlerTable &t)
{
    t[I_CONTROLS] = controls_wait;
    t[I_CREF_A] = value_cref;
    t[I_CCREF_A] = value_ccref;
    t[I_RESPONSE_A] = [](TCL_EXECUTE &, PC_P &) { return double(UserResponse); };
    clock_fade_values(t);
}

} // namespace

void register_controls_extension()
{
    EngineExtension e;
    e.name = "screen controls";
    e.statements = statements;
    e.secondKeywords = second_keywords;
    e.values = values;
    watch_control_presses();
    // The control lists are new at every run; the controls of a run go at its end, before their windows.
    e.runStart = [](TCL_EXECUTE &) {
        KillControls(nullptr);
        forget_kept_reports();
        glob_result = 0;
    };
    e.runEnd = [](TCL_EXECUTE &ex) {
        KillControls(current_view(ex));
        forget_kept_reports();
        clock_fade_run_end();
    };
    e.background = clock_background;
    register_extension(e);
}
