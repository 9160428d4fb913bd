// AUTO, and the operands of SET TIMER for the SET statement.
#include "engine/convert.h"
#include "engine/extension.h"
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

void kill_auto(TCL_EXECUTE &ex, PC_P &)
{
    ex.ResetAuto();
}

} // namespace

void register_timer_handlers(HandlerTable &t)
{
    t[I_AUTO] = h_auto;
    // SET and KILL carry a second keyword; their other forms belong to the statement groups that serve them.
    // KILL with a second keyword that no group serves does nothing.
    t[I_SET] = second_keyword_statement<I_SET>;
    t[I_KILL] = known_second_keyword_statement<I_KILL>;
    // START and STOP only ever carry a second keyword: the recorder, the screens and the media serve theirs.
    t[I_START] = second_keyword_statement<I_START>;
    t[I_STOP] = second_keyword_statement<I_STOP>;
}

void register_timer_second_keywords(SecondKeywordTable &t)
{
    t.set(I_SET, I_TIMER, exec_set_timer);
    t.set(I_KILL, I_AUTO, kill_auto);
}
