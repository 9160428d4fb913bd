// The recorder's statements and values: each reads its operands in program order, converts them as the
// statement defines and calls one operation of the port layer, the protocol or the rate arithmetic.
#include "recorder/recorder_extension.h"

#include "engine/convert.h"
#include "engine/extension.h"
#include "platform/Platform.h"
#include "recorder/converters.h"
#include "recorder/def_file.h"
#include "recorder/ports.h"
#include "recorder/protocol.h"
#include "recorder/rates.h"
#include "recorder/topt_zd.h"

#include <cstring>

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

// ---- The definition file ----

// LOAD DEF name, flags: the definition into the tables; with bit 0 of the flags it also goes to the
// recorder, asking again while the recorder does not take it.
void load_def(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double flags = ex.getnum(ic);
    if (ex.rterror)
        return;
    const QString path = ex.ConstructPath(name);
    const int16_t f = trunc16(flags);
    if (ZDUtils::LoadDef(path, f) != 0) {
        ex.fail(RT_FILE_ERROR);
        return;
    }
    if (!(f & 1))
        return;
    while (ZDUtils::SendDefFile(path, f) != 0) {
        const int button = platform::current().alert(QStringLiteral("Recoder does not respond"), QStringLiteral("Retry ?"),
                                                      {QStringLiteral("OK"), QStringLiteral("Exit")});
        if (button != 0) {
            ex.fail(RT_IO_ERROR);
            return;
        }
    }
}

// SAVE DEF name: the loaded definition into a file. The name goes through the path rule as LOAD DEF's
// does, so that a script saves the definition where it loaded it from.
void save_def(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    if (!ex.rterror && ZDUtils::_writdef(ex.ConstructPath(name)) != 0)
        ex.fail(RT_FILE_ERROR);
}

// CHNDEF[n]: the description of definition channel n.
void item_chndef(TCL_EXECUTE &ex, PC_P &ic, QString &out)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        out += QString::fromUtf8(getchndef(int16_t(trunc16(n) - 1)));
}

// ZDO_NM[n]: the name of the definition's n-th used channel; nothing when there is none.
void item_zdoname(TCL_EXECUTE &ex, PC_P &ic, QString &out)
{
    const int32_t n = trunc32(ex.getnum(ic));
    if (ex.rterror || n < 1 || n > NUM_CHANNELS || !chnames[n - 1])
        return;
    out += QString::fromUtf8(chnames[n - 1], qsizetype(strnlen(chnames[n - 1], sizeof olpars[0].CHN_NAME)));
}

// ---- Converters and WAV files ----

// ZDD2EDF zdd, edf, options and CNT2ZDD cnt, zdd, options: the script sees the result only in the files.
template <int (*Convert)(const QString &, const QString &, int32_t)>
void h_convert(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString src = ex.getstr(ic);
    const QString dst = ex.getstr(ic);
    const double opt = ex.getnum(ic);
    if (!ex.rterror)
        Convert(ex.ConstructPath(src), ex.ConstructPath(dst), trunc32(opt));
}

// RWAV path, left, right and WWAV path, left, right: a stereo WAV file and two script arrays.
template <int (*Wav)(const QString &, int32_t, int32_t)>
void h_wav(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString path = ex.getstr(ic);
    const double a1 = ex.getnum(ic);
    const double a2 = ex.getnum(ic);
    if (!ex.rterror && Wav(ex.ConstructPath(path), trunc16(a1), trunc16(a2)) != 0)
        ex.fail(RT_ARRAY_ERROR);
}

} // namespace

void register_recorder_extension()
{
    EngineExtension e;
    e.name = "recorder";
    e.statements = [](HandlerTable &t) {
        t[I_RDCARD] = h_rcard;
        t[I_CHANPS] = h_chanps;
        t[I_ZDD2EDF] = h_convert<ZDUtils::Zdd2Edf>;
        t[I_CNT2ZDD] = h_convert<ZDUtils::CNT2ZDD>;
        t[I_RWAV] = h_wav<ZDUtils::read_wav>;
        t[I_WWAV] = h_wav<ZDUtils::write_wav>;
    };
    e.values = [](ValueHandlerTable &t) {
        t[I_ZDDSTAT_A] = fn_zddrc;
        t[I_RECSTAT_A] = fn_recstat;
        t[I_SCHECK_A] = fn_scheck;
        t[I_CPARS_A] = fn_cpars;
        t[I_AIND_A] = fn_aind;
    };
    e.strings = [](StringItemTable &t) {
        t[I_ZDSTAT_A] = item_zdrstat;
        t[I_CHNDEF] = item_chndef;
        t[I_ZDONAME_A] = item_zdoname;
    };
    e.secondKeywords = [](SecondKeywordTable &t) {
        t.set(I_SET, I_SPORT, exec_set_sport);
        t.set(I_START, I_REC, exec_start_rec);
        t.set(I_STOP, I_REC, exec_stop_rec);
        t.set(I_LOAD, I_LDEF, load_def);
        t.set(I_SAVE, I_SDEF, save_def);
    };
    // The script timers' handshake output on port 2.
    e.queries.shand2 = [](int32_t flags) { setshand(flags); };
    // However a run ended, its ports are closed (a port named by a TCP address closes the link with it).
    e.runEnd = [](TCL_EXECUTE &) { Utils::CloseSports(); };
    register_extension(e);
}
