// The device links' statements, values and string items: each converts its operands and calls its link;
// the links' polls run in the background pass in the order the links were built for: eBUS, meter, then
// the mailbox in the full pass, and the server client in the full and the reduced pass.
#include "devices/links/links_extension.h"

#include "devices/ebus/ebus.h"
#include "devices/eyetrack/mailbox.h"
#include "devices/eyetrack/server_client.h"
#include "devices/joystick/joystick.h"
#include "devices/lcd/lcd_panel.h"
#include "devices/sml/sml_reader.h"
#include "engine/convert.h"
#include "engine/extension.h"

namespace {

// EBUS n: 0 starts listening, other values stop; a start without port 2 ends the run.
void h_ebus(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror && ebus_open(trunc16(n)) != 0)
        ex.fail(RT_IO_ERROR);
}

// SML n: 0 stops, other values select the meter mode; a mode without port 2 ends the run.
void h_sml(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror && sml_open(trunc16(n)) != 0)
        ex.fail(RT_IO_ERROR);
}

void h_shmem(TCL_EXECUTE &ex, PC_P &ic)
{
    const double op = ex.getnum(ic);
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        CopySharedMem(ex, trunc32(op), trunc32(n));
}

// LCD CLR / TEXT / BAR. Another statement behind LCD is passed over: LCD does nothing and the statement
// runs as written.
void h_lcd(TCL_EXECUTE &ex, PC_P &ic)
{
    PC_P at = ic;
    const uint16_t sub = ex.rd16(at);
    if (ex.rterror)
        return;
    if (sub == I_CLR) {
        ic = at;
        LCD_Clear();
    } else if (sub == I_TEXT) {
        ic = at;
        const double x = ex.getnum(ic);
        const double y = ex.getnum(ic);
        const double size = ex.getnum(ic);
        const QString text = ex.getstr(ic);
        if (!ex.rterror)
            LCD_Text(trunc16(x), trunc16(y), trunc16(size), text.toUtf8());
    } else if (sub == I_BAR) {
        ic = at;
        double v[5];
        for (double &d : v)
            d = ex.getnum(ic);
        if (!ex.rterror)
            LCD_Bar(trunc16(v[0]), trunc16(v[1]), trunc16(v[2]), trunc16(v[3]), trunc16(v[4]));
    }
}

enum class Arg { Num, Str };
// Statements that evaluate their operands and have no effect of their own (movie audio and frames, and
// the image-processing statement): the run goes on.
template <Arg... Args>
void h_operands_only(TCL_EXECUTE &ex, PC_P &ic)
{
    ((Args == Arg::Num ? (void)ex.getnum(ic) : (void)ex.getstr(ic)), ...);
}
constexpr Arg N = Arg::Num;
constexpr Arg S = Arg::Str;

double fn_joy(TCL_EXECUTE &, PC_P &, int32_t &value)
{
    upd_joy();
    return value;
}
double fn_joyx(TCL_EXECUTE &ex, PC_P &ic) { return fn_joy(ex, ic, joyx); }
double fn_joyy(TCL_EXECUTE &ex, PC_P &ic) { return fn_joy(ex, ic, joyy); }
double fn_joyz(TCL_EXECUTE &ex, PC_P &ic) { return fn_joy(ex, ic, joyz); }
double fn_joyb(TCL_EXECUTE &ex, PC_P &ic) { return fn_joy(ex, ic, joyb); }

// ALVL n, ALVL2 n: no audio level is measured; the argument is evaluated.
double fn_alvl(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.getnum(ic);
    return 0.0;
}

// EYETRACK(c, o, p2, p3): one command of the eye-tracker server client.
double fn_eyetrack(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[4];
    for (double &d : v)
        d = ex.getnum(ic);
    if (ex.rterror)
        return 0;
    return Eyetracker::EytrackerCmd(ex, trunc32(v[0]), trunc32(v[1]), trunc32(v[2]), trunc32(v[3]));
}

void item_ebs(TCL_EXECUTE &ex, PC_P &ic, QString &out)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        out += QString::fromLatin1(ebus_dispatch(int32_t(trunc64(n) - 1)));
}

void item_isml(TCL_EXECUTE &ex, PC_P &ic, QString &out)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        out += QString::fromLatin1(sml_dispatch(int32_t(trunc64(n) - 1)));
}

void run_start(TCL_EXECUTE &)
{
    load_tobii_kit();
    lcd_present = LCD_Init() == 0;
    init_joysticks();
}

void run_end(TCL_EXECUTE &ex)
{
    Eyetracker::EytrackerCmd(ex, 15, 0, 0, 0); // the gaze log ends with the run; the connection stays
    LCD_Exit();
    close_joysticks();
}

void background()
{
    ebus_poll();
    sml_poll();
    tobii_server();
}

} // namespace

void register_device_links_extension()
{
    EngineExtension e;
    e.name = "device links";
    e.statements = [](HandlerTable &t) {
        t[I_EBUS] = h_ebus;
        t[I_SML] = h_sml;
        t[I_SHMEM] = h_shmem;
        t[I_LCD] = h_lcd;
        t[I_AFM] = h_operands_only<S, N, N, N, N, N>;
        t[I_PFM] = h_operands_only<S, N, N, N, N, N, N>;
        t[I_OCV] = h_operands_only<N, S, S, N, N, N, N, N, N>;
    };
    e.values = [](ValueHandlerTable &t) {
        t[I_JOYX_A] = fn_joyx;
        t[I_JOYY_A] = fn_joyy;
        t[I_JOYZ_A] = fn_joyz;
        t[I_JOYV_A] = fn_joyz;
        t[I_JOYB_A] = fn_joyb;
        t[I_ALVL_A] = fn_alvl;
        t[I_ALVL2_A] = fn_alvl;
        t[I_EYETRACK] = fn_eyetrack;
    };
    e.strings = [](StringItemTable &t) {
        t[I_EBUS_A] = item_ebs;
        t[I_SMLD_A] = item_isml;
    };
    e.runStart = run_start;
    e.background = background;
    e.acquisition = EyeTrackerPoll;
    e.runEnd = run_end;
    e.queries.ipcValueBlock = [] { return static_cast<double *>(Get_IPC_Memory(1)); };
    e.queries.Return_IPC_Memory = Return_IPC_Memory;
    // The service console hands the meter frames it receives to the meter reader's decoder.
    e.queries.smlParse = sml_parse;
    register_extension(e);
}
