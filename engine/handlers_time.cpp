// Statements that wait or set timing values, and CHAIN.
#include "engine/handlers.h"

#include <QFileInfo>

#include "platform/Platform.h"
#include "engine/convert.h"
#include "engine/paths.h"
#include "engine/extension.h"
#include "engine/timebase.h"

namespace {

// The waits do not wait when their operand failed: the run ends at the next loop test.

// PAUSE s: waits s seconds recording the first key; a negative s waits without recording.
void h_pause(TCL_EXECUTE &ex, PC_P &ic)
{
    const double s = ex.getnum(ic);
    if (!ex.rterror)
        WaitMs_BgTasks(trunc32(s * -1000));
}

// TICKS n: waits n ms; a negative n waits |n| ms recording the first key.
void h_ticks(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        WaitMs_BgTasks(trunc32(n));
}

// UTICKS n: waits |n| microseconds.
void h_uticks(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        WaitUs_BgTasks(trunc32(n));
}

// LOCK n: busy wait of n ms; nothing else runs meanwhile.
void h_lock(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        ex.lock(trunc64(n));
}

// SLEEP s: run-loop seconds the control wait gives away between two polls.
void h_sleep(TCL_EXECUTE &ex, PC_P &ic)
{
    cpu_sleep = ex.getnum(ic);
}

// RRTIME: a new presentation; the recorded key and its reaction time are cleared.
void h_rrtime(TCL_EXECUTE &, PC_P &)
{
    PresentationTime = trunc64(GetMs());
    TKey = 0;
    TTime = 0;
}

// TIME = n: the value TIME reads n now. Only "=" acts; the expression is read in any case.
void h_time(TCL_EXECUTE &ex, PC_P &ic)
{
    const uint16_t op = ex.rd16(ic);
    const double n = ex.getnum(ic);
    if (op == OP_EQU)
        RelTime = GetMs() - n;
}

// BLOCK n: 0 full background pass, 1 none, 2 the acquisition tasks only.
void h_block(TCL_EXECUTE &ex, PC_P &ic)
{
    lockflag = uint8_t(trunc16(ex.getnum(ic)));
}

// Waits in steps of 50 ms while a sound or movie plays, asking for the stop chord every other step.
template <typename Playing>
void wait_while(TCL_EXECUTE &ex, Playing playing)
{
    StopChordPoll stop(2);
    while (playing()) {
        WaitMs_BgTasks(-50);
        if (stop.after(1))
            ex.fail(RT_BREAK_ERROR);
        if (ex.rterror)
            return;
    }
}

// WAIT SOUND n | KEY | VBL | MOVIE n | MOVIE2 n.
void h_wait(TCL_EXECUTE &ex, PC_P &ic)
{
    const uint16_t keyword = ex.rd16(ic);
    switch (keyword) {
    case I_SOUND: {
        const int32_t slot = trunc32(ex.getnum(ic));
        if (ex.rterror)
            return;
        if (slot < 1 || slot > NUM_SOUNDS) {
            ex.fail(RT_INDEX_ERROR);
            return;
        }
        wait_while(ex, [slot] { return engine_queries().soundPlaying(slot); });
        break;
    }
    case I_KEY: {
        // The key is consumed and not recorded. Each round gives the run loop a hundredth of a second,
        // so asking for the stop chord every tenth round costs nothing.
        StopChordPoll stop(10);
        // The wait asks for a response from its start: a press made before (a key held since the statement
        // before took it, a key typed on the page before) starts nothing, and what it does not take is
        // nobody's.
        const platform::AskingFor asking(platform::Asking::Key, GetUs(), true);
        while (ex.ChkKey() == 0) {
            platform::current().runLoopSlice(0.01);
            bgtasks();
            if (stop.after(1))
                return ex.fail(RT_BREAK_ERROR);
        }
        // The wait ended with its key, not when the program got round to it: what was pressed after the
        // key (the first letter of a word typed right after it) is the next reader's.
        platform::current().answeredAt(platform::current().lastKeyUs());
        break;
    }
    case I_VBL:
        engine_queries().getvbl(3, 0);
        break;
    case I_MOVIE:
    case I_MOVIE2: {
        const uint16_t slot = keyword == I_MOVIE ? 0 : 2;
        ex.getnum(ic); // read and not used
        if (ex.rterror)
            return;
        wait_while(ex, [&ex, slot] { return ex.glview && engine_queries().moviePlaying(ex.glview, slot); });
        break;
    }
    default:
        break;
    }
}

// CHAIN s [, n]: the starter runs the script s next (n: bit 0 keeps the variables, bit 1 the first
// script's home path); this run ends at once, without error.
void h_chain(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString s = ex.getstr(ic);
    const double n = ex.getnum(ic);
    // A name cut short ends the run with its index error, and a run that ends with an error chains to
    // nothing: the starter never loads a script the program did not name.
    if (ex.rterror || ex.pending_error)
        return;
    // A script that chains to itself runs fewer than 256 statements per link and would never meet the
    // main loop's test: every link asks for the stop chord too.
    if (ex.break_prog())
        return ex.fail(RT_BREAK_ERROR);
    // The run's working folder is the script's home folder: a relative name is made absolute here, so the
    // starter finds the file after the run, whichever folder it works in.
    const QString path = ex.ConstructPath(s);
    chain_path = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
    chain_flag = trunc32(n);
    TCL_EXECUTE::endRun(ic);
}

// FLUSH: every event waiting in the application's queue is dropped (keys and clicks typed ahead among
// them), so the script's next response wait sees only what comes after it.
void h_flush(TCL_EXECUTE &ex, PC_P &)
{
    ex.flushEvents();
}

} // namespace

void register_time_handlers(HandlerTable &t)
{
    t[I_FLUSH] = h_flush;
    t[I_PAUSE] = h_pause;
    t[I_TICKS] = h_ticks;
    t[I_UTICKS] = h_uticks;
    t[I_LOCK] = h_lock;
    t[I_SLEEP] = h_sleep;
    t[I_RRTIME] = h_rrtime;
    t[I_TIME_R] = h_time;
    t[I_BLOCK] = h_block;
    t[I_WAIT] = h_wait;
    t[I_CHAIN] = h_chain;
}
