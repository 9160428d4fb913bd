// The script statements and value functions that open the workbench's entry dialogs: FNUM and GSTR (one
// number or text), SBOX (port, baud rate and definition file) and USBOX (subjects). The workbench
// registers them; tclrun keeps the engine's stand-ins, which answer as given and check the same variables.
#include "shell/dialogstatements.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/extension.h"
#include "engine/standins.h"
#include "shell/entrydialogs.h"
#include "shell/modal.h"
#include "shell/portchooser.h"
#include "shell/shellservices.h"
#include "shell/subjectbox.h"

namespace {

// A script position (x, y from the top of the script screen) as a screen point.
void screenPoint(TCL_EXECUTE &ex, double x, double y, int &sx, int &sy)
{
    engine_queries().viewToScreen(x, double(ex.scrnys) - y, sx, sy);
}

// FNUM label x y default
double fn_fnum(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString label = ex.getstr(ic);
    const double x = ex.getnum(ic);
    const double y = ex.getnum(ic);
    const double preset = ex.getnum(ic);
    if (ex.rterror)
        return 0;
    int sx = 0, sy = 0;
    screenPoint(ex, x, y, sx, sy);
    return ask_number(label, preset, sx, sy);
}

// GSTR prompt x y default
void item_gstr(TCL_EXECUTE &ex, PC_P &ic, QString &out)
{
    const QString label = ex.getstr(ic);
    const double x = ex.getnum(ic);
    const double y = ex.getnum(ic);
    const QString preset = ex.getstr(ic);
    if (ex.rterror)
        return;
    int sx = 0, sy = 0;
    screenPoint(ex, x, y, sx, sy);
    out += ask_text(label, preset, sx, sy);
}

// SBOX label x y portvar portnamevar baudvar defvar defnamevar
void h_sbox(TCL_EXECUTE &ex, PC_P &ic)
{
    SboxOperands o;
    if (!read_sbox_operands(ex, ic, o))
        return;
    const QString &label = o.label;
    const int32_t a = o.port, b = o.portName, c = o.baud, e = o.def, f = o.defName;
    sbox box;
    int sx = 0, sy = 0;
    screenPoint(ex, o.x, o.y, sx, sy);
    box.xp = trunc16(sx);
    box.yp = trunc16(sy);
    box.wlabel = label;
    box.sp_bnum = a;
    box.sp_sbnum = b;
    box.br_bnum = c;
    box.df_bnum = e;
    box.df_sbnum = f;
    box.serialitems = shellservices::recorder().refreshSerialList();
    box.deffolder = ex.ConstructPath(QStringLiteral("/DEF"));
    box.awakeFromNib();
    modal::run(box);
}

// USBOX label folder x y resultvar [namevar] [flags]
void h_usbox(TCL_EXECUTE &ex, PC_P &ic)
{
    UsboxOperands o;
    if (!read_usbox_operands(ex, ic, o))
        return;
    const int32_t r = o.result;
    // A name variable beyond the string variables is taken as none (there is nothing to write into).
    int32_t i = o.subject;
    if (i > NUM_SBUFFERS)
        i = 0;
    int sx = 0, sy = 0;
    screenPoint(ex, o.x, o.y, sx, sy);
    run_subject_box(o.label, ex.ConstructPath(o.folder), sx, sy, r, i, o.flags);
}

} // namespace

void register_dialog_statements()
{
    EngineExtension e;
    e.name = "shell-entry-dialogs";
    e.values = [](ValueHandlerTable &t) { t[I_FNUM_A] = fn_fnum; };
    e.strings = [](StringItemTable &t) { t[I_GSTR_A] = item_gstr; };
    e.statements = [](HandlerTable &t) {
        t[I_SBOX_A] = h_sbox;
        t[I_USBOX_A] = h_usbox;
    };
    register_extension(e);
}
