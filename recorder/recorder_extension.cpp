// The recorder's statements and values: each reads its operands in program order, converts them as the
// statement defines and calls one operation of the port layer, the protocol or the rate arithmetic.
#include "recorder/recorder_extension.h"

#include "engine/convert.h"
#include "engine/extension.h"
#include "recorder/ftdi.h"
#include "recorder/handlers_port.h"
#include "recorder/ports.h"
#include "recorder/protocol.h"
#include "recorder/rates.h"
#include "recorder/topt_zd.h"

namespace {

// RCARD destination, variable, optional text: the card's recording into the file; the variable (1..1000)
// receives the progress and the result.
void h_rcard(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString dest = ex.getstr(ic);
    const double var = ex.getnum(ic);
    const QString unused = ex.getstr(ic);
    if (ex.rterror)
        return;
    const int32_t v = trunc32(var);
    if (v < 1 || v > NUM_BUFFERS) {
        ex.fail(RT_PARAM_ERROR);
        return;
    }
    ZDUtils::ReadZDD(unused, ex.ConstructPath(dest), v - 1);
}

// CHANPS channel, type, value.
void h_chanps(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    const double type = ex.getnum(ic);
    const double val = ex.getnum(ic);
    if (!ex.rterror)
        ZDUtils::SetChPars(trunc16(n), trunc16(type), trunc16(val));
}

double fn_zddrc(TCL_EXECUTE &, PC_P &)
{
    return zddstat;
}

double fn_recstat(TCL_EXECUTE &, PC_P &)
{
    return recstatus;
}

double fn_scheck(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    return ex.rterror ? 0 : ZDUtils::ChkSPort(name);
}

double fn_cpars(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    const double type = ex.getnum(ic);
    return ex.rterror ? 0 : ZDUtils::GetChPars(trunc16(n), trunc16(type));
}

double fn_aind(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    const double v = ex.getnum(ic);
    const double opt = ex.getnum(ic);
    return ex.rterror ? 0 : ZDUtils::Aind(trunc16(n), v, trunc32(opt));
}

void item_zdrstat(TCL_EXECUTE &, PC_P &, QString &out)
{
    out += ZDUtils::Get_ZDStat();
}

// SET SPORT name, baud, flags: names port 1; nothing is opened.
void exec_set_sport(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double baud = ex.getnum(ic);
    const double flags = ex.getnum(ic);
    if (!ex.rterror)
        Utils::SetSport(name, uint16_t(trunc16(baud)), uint16_t(trunc16(flags)));
}

// START REC path, flags: a card recording, with the definition uploaded first when a path is given.
void exec_start_rec(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString path = ex.getstr(ic);
    const double flags = ex.getnum(ic);
    if (!ex.rterror)
        zddstat = int16_t(ZDUtils::StartRecording(ex.ConstructPath(path), trunc32(flags)));
}

void exec_stop_rec(TCL_EXECUTE &, PC_P &)
{
    zddstat = int16_t(ZDUtils::StopRecording());
}

} // namespace

void register_recorder_extension()
{
    EngineExtension e;
    e.name = "recorder";
    e.statements = [](HandlerTable &t) {
        t[I_RDCARD] = h_rcard;
        t[I_CHANPS] = h_chanps;
        register_port_statements(t);
    };
    e.values = [](ValueHandlerTable &t) {
        t[I_ZDDSTAT_A] = fn_zddrc;
        t[I_RECSTAT_A] = fn_recstat;
        t[I_SCHECK_A] = fn_scheck;
        t[I_CPARS_A] = fn_cpars;
        t[I_AIND_A] = fn_aind;
        register_port_values(t);
    };
    e.strings = [](StringItemTable &t) { t[I_ZDSTAT_A] = item_zdrstat; };
    e.secondKeywords = [](SecondKeywordTable &t) {
        t.set(I_SET, I_SPORT, exec_set_sport);
        t.set(I_START, I_REC, exec_start_rec);
        t.set(I_STOP, I_REC, exec_stop_rec);
    };
    // The script timers' handshake output on port 2.
    e.queries.shand2 = [](int32_t flags) { setshand(flags); };
    // However a run ended, its ports are closed (a port named by a TCP address closes the link with it).
    e.runEnd = [](TCL_EXECUTE &) { Utils::CloseSports(); };
    register_extension(e);
}
