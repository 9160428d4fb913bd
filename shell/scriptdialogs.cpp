/*
 * Gives the script statements HELP and USERDATA their modal dialogs, through handlers that
 * registration puts into the engine's statement table. Each handler reads its operands first and
 * opens nothing once rterror is set. Help travels as a HelpRequest, user data through the global
 * userconfig.
 */
#include "shell/scriptdialogs.h"

#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/extension.h"
#include "shell/entrydialogs.h"
#include "shell/helpwindow.h"
#include "shell/modal.h"


#include <stdexcept>

namespace {

void h_help(TCL_EXECUTE &ex, PC_P &ic)
{
    const HelpRequest r = read_help_request(ex, ic);
    if (!ex.rterror)
        show_help_dialog(r);
}

// USERDATA config: the configuration is kept for the scripts, then the dialog asks.
void h_userdata(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (ex.rterror)
        return;
    // The cast keeps the low eight bits, so 256 becomes 0.
    userconfig = uint8_t(trunc32(n));
    run_user_data_dialog(userconfig);
}

} // namespace

HelpRequest read_help_request(TCL_EXECUTE &ex, PC_P &ic)
{
    HelpRequest r;
    const QString s = ex.getstr(ic);
    double v[5];
    for (double &x : v)
        x = ex.getnum(ic);
    if (ex.rterror)
        return r;
    if (s.isEmpty())
        throw std::out_of_range("HELP without a text");
    r.literal = s.startsWith(QLatin1Char('!'));
    r.source = r.literal ? s : ex.ConstructPath(s);
    // A zero width discards position, height and font size too, leaving them all 0.
    if (v[2] != 0) {
        // With scrnys 768, a script y of 100 is passed on as 668.
        engine_queries().viewToScreen(v[0], double(ex.scrnys) - v[1], r.x, r.y);
        r.w = trunc32(v[2]);
        r.h = trunc32(v[3]);
        r.size = trunc16(v[4]);
    }
    return r;
}

void show_help_dialog(const HelpRequest &r)
{
    SHelp dialog;
    // The dialog gets no literal flag, only this path, so literal text must carry exactly one
    // added "!" if it lacks it.
    dialog.path = r.literal && !r.source.startsWith(QLatin1Char('!')) ? QLatin1Char('!') + r.source : r.source;
    dialog.xp = trunc16(r.x);
    dialog.yp = trunc16(r.y);
    dialog.xs = trunc16(r.w);
    dialog.ys = trunc16(r.h);
    dialog.fsiz = trunc16(r.size);
    dialog.awakeFromNib();
    modal::run(dialog);
}

void run_user_data_dialog(uint8_t config)
{
    userconfig = config;
    run_userdata_dialog();
}

void register_script_dialogs()
{
    EngineExtension e;
    e.name = "shell-dialogs";
    e.statements = [](HandlerTable &t) {
        t[I_HELP] = h_help;
        t[I_USERDATA] = h_userdata;
    };
    register_extension(e);
}
