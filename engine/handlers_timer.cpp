// AUTO, and the operands of SET TIMER for the SET statement.
#include "engine/convert.h"
#include "engine/handlers.h"
#include "engine/timers.h"

void exec_set_timer(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[8];
    for (double &x : v)
        x = ex.getnum(ic);
    if (!ex.rterror)
        ex.SetTimer(trunc16(v[0]), trunc16(v[1]), v[2], trunc16(v[3]), v[4], v[5], v[6], v[7]);
}

namespace {

void h_auto(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[10];
    for (double &x : v)
        x = ex.getnum(ic);
    if (ex.rterror)
        return;
    if (ex.SetAutoVar(trunc16(v[0]), trunc16(v[1]), v[2], v[3], v[4], trunc32(v[5]), trunc16(v[6]), v[7],
                      trunc16(v[8]), trunc16(v[9])) != 0)
        ex.fail(RT_UNKNOWN_ERROR);
}

// SET and KILL carry a second keyword; the timer and automatic-variable forms are served here. The other
// second keywords belong to statement groups that are not alive yet: they stop the run as unknown
// instructions, as their own codes would.
void h_set(TCL_EXECUTE &ex, PC_P &ic)
{
    const uint16_t second = ex.rd16(ic);
    if (ex.rterror)
        return;
    if (second == I_TIMER)
        exec_set_timer(ex, ic);
    else
        ex.unknownInstruction(second, ic);
}

void h_kill(TCL_EXECUTE &ex, PC_P &ic)
{
    const uint16_t second = ex.rd16(ic);
    if (ex.rterror)
        return;
    if (second == I_AUTO)
        ex.ResetAuto();
    else
        ex.unknownInstruction(second, ic);
}

} // namespace

void register_timer_handlers(HandlerTable &t)
{
    t[I_AUTO] = h_auto;
    t[I_SET] = h_set;
    t[I_KILL] = h_kill;
}
