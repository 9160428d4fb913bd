// The recorder's statements and values: each reads its operands in program order, converts them as the
// statement defines and calls one operation of the port layer, the protocol or the rate arithmetic.
#include "recorder/recorder_extension.h"

#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/extension.h"
#include "engine/file_ops.h"
#include "engine/string_functions.h"
#include "platform/Platform.h"
#include "recorder/files/bulk_io.h"
#include "recorder/files/converters.h"
#include "recorder/files/def_file.h"
#include "recorder/link/ftdi.h"
#include "recorder/operand_checks.h"
#include "recorder/link/handlers_port.h"
#include "recorder/online/online_engine.h"
#include "recorder/online/online_statements.h"
#include "recorder/files/online_raw_file.h"
#include "platform/ports/ports.h"
#include "platform/ports/sockets.h"
#include "recorder/link/protocol.h"
#include "recorder/rates.h"
#include "recorder/spil/spil_container.h"
#include "recorder/topt_zd.h"
#include "recorder/files/zdd_file.h"
#include "recorder/files/zdd_notes.h"
#include "recorder/link/utils.h"

#include <cstring>

namespace {

constexpr int WAV_CANNOT_WRITE = -3;

// CLOSE SPORT, CLOSE SPORT2: closes the recorder port or port 2; a port that is not open stays as it is.
void close_sport(TCL_EXECUTE &, PC_P &)
{
    sclose1();
}

void close_sport2(TCL_EXECUTE &, PC_P &)
{
    sclose2();
}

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
    if (!number_in_range(ex, v, NUM_BUFFERS, RT_PARAM_ERROR))
        return;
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

// SET SPORT name, baud, flags: names port 1 for the rest of the run; nothing is opened. The baud index
// is also the TCP port of a name that is a TCP address, so it is taken as an unsigned 16-bit number.
void exec_set_sport(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double baud = ex.getnum(ic);
    const double flags = ex.getnum(ic);
    if (!ex.rterror)
        Utils::SetSport(name, trunc_u16(baud), uint16_t(trunc16(flags)));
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
    // The online channels of the old definition are gone: their handlers with them.
    ResetStats(NUM_ONLINE_CHANNELS, 0);
    if (!(f & 1))
        return;
    // Without a user to answer (tclrun), "Exit" is the answer: the run ends instead of sending for ever.
    // The stop chord, during an attempt or in the alert, ends the run with its own error. The alert names
    // the port it asked, as the recorder's other alerts do.
    while (ZDUtils::SendDefFile(path, f) != 0) {
        switch (ask_to_retry(QStringLiteral("Recoder does not respond"),
                             QStringLiteral("Retry ?") + Utils::port_line(Utils::recorderPort()),
                             {QStringLiteral("OK"), QStringLiteral("Exit")}, 1)) {
        case RetryAnswer::Again:
            continue;
        case RetryAnswer::GiveUp:
            ex.fail(RT_IO_ERROR);
            return;
        case RetryAnswer::Stopped:
            return;
        }
    }
}

// LOAD SPIL name, slot: the compiled program into that slot of the container klspils.bin in the program
// folder. A slot outside 0..3 is refused as an unreadable program is: nothing changes, the run ends.
void load_spil(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double slot = ex.getnum(ic);
    if (ex.rterror)
        return;
    if (spil::LoadSpil(ex.ConstructPath(name), trunc_u16(slot), Get_BundlePath(QStringLiteral("klspils.bin"))) != 0)
        ex.fail(RT_FILE_ERROR);
}

// SAVE DEF name: the loaded definition into a file. The name goes through the path rule as LOAD DEF's
// does, so that a script saves the definition where it loaded it from.
void save_def(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    if (ex.rterror)
        return;
    const QString path = ex.ConstructPath(name);
    if (ZDUtils::_writdef(path) != 0) {
        tell_kept_copy(ex, "SAVE DEF", path);
        ex.fail(RT_FILE_ERROR);
    }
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

// ZDD2EDF zdd, edf, options and CNT2ZDD cnt, zdd, options: no runtime error, the run goes on; a failed
// conversion prints one line naming both files and the reason in the print window, and so does what a
// conversion that succeeded has to tell.
template <int (*Convert)(const QString &, const QString &, int32_t), const char *Name>
void h_convert(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString src = ex.getstr(ic);
    const QString dst = ex.getstr(ic);
    const double opt = ex.getnum(ic);
    if (ex.rterror)
        return;
    const QString from = ex.ConstructPath(src), to = ex.ConstructPath(dst);
    converter_failure().clear();
    converter_notice().clear();
    if (Convert(from, to, trunc32(opt)) != 0)
        ex.Print(QStringLiteral("%1: %2 not converted to %3: %4\n")
                     .arg(QLatin1String(Name), from, to, converter_failure()));
    else if (!converter_notice().isEmpty())
        ex.Print(QStringLiteral("%1: %2 converted to %3: %4\n").arg(QLatin1String(Name), from, to, converter_notice()));
}
constexpr char ZDD2EDF_NAME[] = "ZDD2EDF";
constexpr char CNT2ZDD_NAME[] = "CNT2ZDD";

// RWAV path, left, right and WWAV path, left, right: a stereo WAV file and two script arrays. A file
// that cannot be written (a full disk, a folder that may not be written) is no fault of the arrays:
// WWAV then ends the run with the file error and prints the system's reason.
template <int (*Wav)(const QString &, int32_t, int32_t)>
void h_wav(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString path = ex.getstr(ic);
    const double a1 = ex.getnum(ic);
    const double a2 = ex.getnum(ic);
    if (ex.rterror)
        return;
    const int r = Wav(ex.ConstructPath(path), trunc16(a1), trunc16(a2));
    if (r == WAV_CANNOT_WRITE && Wav == ZDUtils::write_wav) {
        ex.Print(QStringLiteral("WWAV: ") + converter_failure() + QLatin1Char('\n'));
        ex.fail(RT_FILE_ERROR);
    } else if (r != 0) {
        ex.fail(RT_ARRAY_ERROR);
    }
}

// ---- Recordings ----

// LOAD ZDDFILE name.
void load_zddfile(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    if (!ex.rterror && ZDUtils::LoadZddFile(ex.ConstructPath(name)) != 0)
        ex.fail(RT_FILE_ERROR);
}

// The channel operands of NZDDF and NZDDC, from the channel name on.
struct NewChannel {
    QString name, unit;
    double srate = 0;
    double dsize = 0, dtype = 0, offset = 0, mfac = 0, dfac = 0;
};

NewChannel read_new_channel(TCL_EXECUTE &ex, PC_P &ic)
{
    NewChannel c;
    c.name = ex.getstr(ic);
    c.srate = ex.getnum(ic);
    c.dsize = ex.getnum(ic);
    c.dtype = ex.getnum(ic);
    c.offset = ex.getnum(ic);
    c.mfac = ex.getnum(ic);
    c.dfac = ex.getnum(ic);
    c.unit = ex.getstr(ic);
    return c;
}

void new_channel(TCL_EXECUTE &ex, const QString &path, double gsrate, double ttime, const NewChannel &c)
{
    if (ZDUtils::NewZDDFile(path, gsrate, ttime, c.name, c.srate, trunc32(c.dsize), trunc32(c.dtype),
                            trunc32(c.offset), trunc32(c.mfac), trunc32(c.dfac), c.unit) != 0) {
        tell_kept_copy(ex, path.isEmpty() ? "NZDDC" : "NZDDF", path.isEmpty() ? zddpath : path);
        ex.fail(RT_FILE_ERROR);
    }
}

// NZDDF path, global rate, total time, then the first channel: a new recording.
void h_nzddf(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString path = ex.getstr(ic);
    const double gsrate = ex.getnum(ic);
    const double ttime = ex.getnum(ic);
    const NewChannel c = read_new_channel(ex, ic);
    if (!ex.rterror)
        new_channel(ex, ex.ConstructPath(path), trunc32(gsrate), trunc_u32(ttime), c);
}

// NZDDC: one more channel in the current recording.
void h_nzddc(TCL_EXECUTE &ex, PC_P &ic)
{
    const NewChannel c = read_new_channel(ex, ic);
    if (!ex.rterror)
        new_channel(ex, QString(), 0, 0, c);
}

// SZDDCHN channel, array, offset, length: an array into a channel of the current recording.
void h_szddchn(TCL_EXECUTE &ex, PC_P &ic)
{
    const double c = ex.getnum(ic);
    const double a = ex.getnum(ic);
    const double offset = ex.getnum(ic);
    const double length = ex.getnum(ic);
    if (!ex.rterror && ZDUtils::SaveChannel(trunc32(c), trunc32(a), trunc_u32(offset), trunc_u32(length)) != 0)
        ex.fail(RT_FILE_ERROR);
}

// A numeric variable by its number, or none outside 1 .. 1000.
double *numeric_variable(double number)
{
    const int32_t n = trunc32(number);
    return n >= 1 && n <= NUM_BUFFERS ? &buffers[n - 1] : nullptr;
}

// ZDDINT a, b, c: the marker intervals; variable c selects and receives the result, variables a and b
// carry the times. Variable numbers outside 1 .. 1000 leave the statement without effect.
void h_zddint(TCL_EXECUTE &ex, PC_P &ic)
{
    const double na = ex.getnum(ic);
    const double nb = ex.getnum(ic);
    const double nc = ex.getnum(ic);
    double *a = numeric_variable(na), *b = numeric_variable(nb), *c = numeric_variable(nc);
    if (ex.rterror || !a || !b || !c)
        return;
    const uint32_t a0 = trunc_u32(*a), b0 = trunc_u32(*b);
    uint32_t start = a0, end = b0;
    const int32_t r = GetInterval(&start, &end, trunc16(*c));
    if (start != a0)
        *a = start;
    if (end != b0)
        *b = end;
    *c = r;
}

// TRUNCZDD path, flags: the recording cut to its global range.
void h_trunczdd(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString path = ex.getstr(ic);
    const double flags = ex.getnum(ic);
    if (!ex.rterror && ZDUtils::TruncateFile(ex.ConstructPath(path), int32_t(trunc_u32(flags))) != 0)
        ex.fail(RT_FILE_ERROR);
}

// NOTES channel, code, variable, string variable, variable.
void h_notes(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[5];
    for (double &x : v)
        x = ex.getnum(ic);
    if (!ex.rterror)
        tell_unwritten(ex, "NOTES", "notes",
                       ZDUtils::GetNotes(trunc32(v[0]), trunc32(v[1]), trunc32(v[2]), trunc32(v[3]), trunc32(v[4])));
}

// SNOTE channel, time, text, position, type: the type is the note command (9994 .. 9999) or the note's
// height in percent; the position carries the note's flags (low byte) and font (high byte).
void h_snote(TCL_EXECUTE &ex, PC_P &ic)
{
    const double chan = ex.getnum(ic);
    const double time = ex.getnum(ic);
    const QString text = ex.getstr(ic);
    const double position = ex.getnum(ic);
    const double type = ex.getnum(ic);
    if (!ex.rterror)
        tell_unwritten(ex, "SNOTE", "notes",
                       ZDUtils::SetNotes(trunc16(chan), trunc_u32(time), text, trunc32(type), trunc32(position)));
}

// SETMRK code, time.
void h_setmrk(TCL_EXECUTE &ex, PC_P &ic)
{
    const double code = ex.getnum(ic);
    const double time = ex.getnum(ic);
    if (!ex.rterror)
        tell_unwritten(ex, "SETMRK", "markers", SetMrk(trunc16(code), trunc_u32(time)));
}

// SZDDHD: the viewer panels' display settings back into the loaded recording.
void h_szddhd(TCL_EXECUTE &ex, PC_P &)
{
    ViewerPanelSettings panels[NUM_VIEWER_PANELS];
    const int n = viewer_panel_settings(panels, NUM_VIEWER_PANELS);
    tell_unwritten(ex, "SZDDHD", "display settings", _savset(panels, n));
}

// ---- Values of the loaded recording ----

double fn_zdd_chns(TCL_EXECUTE &, PC_P &)
{
    return cchanum;
}

double fn_zdd_gfrq(TCL_EXECUTE &, PC_P &)
{
    return GetZDDGF();
}

double fn_zdd_vers(TCL_EXECUTE &, PC_P &)
{
    return uint16_t(trunc32(GetZDDVers()));
}

double fn_zdd_stms(TCL_EXECUTE &, PC_P &)
{
    return int32_t(absmst);
}

double fn_zdd_mxms(TCL_EXECUTE &, PC_P &)
{
    return stopms;
}

// ZDD_SR[n], ZDD_OF[n], ZDD_MF[n], ZDD_DF[n]: a channel's rate and scaling.
template <double (*Get)(int32_t)>
double fn_channel_value(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    return ex.rterror ? 0 : Get(trunc16(n));
}

// ZDD_CNUM("name") and ZDO_NMI("name"): a channel's number by its name.
template <int32_t (*Find)(const QString &)>
double fn_channel_number(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    return ex.rterror ? 0 : Find(name);
}

// ZDD_NM[n], ZDD_UN[n]: a channel's name and unit.
template <QString (*Get)(int32_t)>
void item_channel_text(TCL_EXECUTE &ex, PC_P &ic, QString &out)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        out += Get(trunc16(n));
}

void item_zdd_time(TCL_EXECUTE &, PC_P &, QString &out)
{
    out += QString::fromUtf8(abstim, qsizetype(strnlen(abstim, sizeof abstim)));
}

void item_zdd_date(TCL_EXECUTE &, PC_P &, QString &out)
{
    out += QString::fromUtf8(recdate, qsizetype(strnlen(recdate, sizeof recdate)));
}

void item_zdd_duration(TCL_EXECUTE &, PC_P &, QString &out)
{
    out += duration_text(stopms);
}

} // namespace

// NOTES, SNOTE, SETMRK, SZDDHD and WCHSET write the notes, the marker blocks, the display settings or the channel sets into the
// loaded recording when the script asks for it. A write that did not happen (a full disk, a recording
// that may not be written) would lose them without a word: it prints one line naming the recording and
// the reason, and the run goes on, since these statements never end a run with an error (as ZDD2EDF and
// CNT2ZDD tell theirs); the recording stays as it was. Without a loaded recording there is no file to
// write, and nothing is told, as before.
void tell_unwritten(TCL_EXECUTE &ex, const char *statement, const char *what, int32_t result)
{
    if (result == 0 || !loadflag)
        return;
    ex.Print(QStringLiteral("%1: cannot write the %2 into %3: %4\n")
                 .arg(QLatin1String(statement), QLatin1String(what), zddpath, block_write_failure()));
}

void register_recorder_extension()
{
    EngineExtension e;
    e.name = "recorder";
    e.statements = [](HandlerTable &t) {
        t[I_RDCARD] = h_rcard;
        t[I_CHANPS] = h_chanps;
        t[I_ZDD2EDF] = h_convert<ZDUtils::Zdd2Edf, ZDD2EDF_NAME>;
        t[I_CNT2ZDD] = h_convert<ZDUtils::CNT2ZDD, CNT2ZDD_NAME>;
        t[I_RWAV] = h_wav<ZDUtils::read_wav>;
        t[I_WWAV] = h_wav<ZDUtils::write_wav>;
        t[I_NZDDF] = h_nzddf;
        t[I_NZDDC] = h_nzddc;
        t[I_SCHAN] = h_szddchn;
        t[I_SZDDHD] = h_szddhd;
        t[I_ZDDINT] = h_zddint;
        t[I_TRUNCZDD] = h_trunczdd;
        t[I_NOTES] = h_notes;
        t[I_SNOTE] = h_snote;
        t[I_SETMRK] = h_setmrk;
        register_port_statements(t);
        register_online_statements(t);
    };
    e.values = [](ValueHandlerTable &t) {
        t[I_ZDDSTAT_A] = fn_zddrc;
        t[I_RECSTAT_A] = fn_recstat;
        t[I_SCHECK_A] = fn_scheck;
        t[I_CPARS_A] = fn_cpars;
        t[I_AIND_A] = fn_aind;
        t[I_ZDD_CHANS_A] = fn_zdd_chns;
        t[I_ZDD_GFRQ_A] = fn_zdd_gfrq;
        t[I_ZDD_VERS_A] = fn_zdd_vers;
        t[I_ZDD_STMS_A] = fn_zdd_stms;
        t[I_ZDD_MXMS_A] = fn_zdd_mxms;
        t[I_ZDD_SR_A] = fn_channel_value<GetZDDSr>;
        t[I_ZDD_OF_A] = fn_channel_value<GetZDDOF>;
        t[I_ZDD_MF_A] = fn_channel_value<GetZDDMF>;
        t[I_ZDD_DF_A] = fn_channel_value<GetZDDDF>;
        t[I_ZDD_CNUM_A] = fn_channel_number<ZDUtils::GetZDDNum>;
        t[I_ONLNAME_A] = fn_channel_number<ZDUtils::GetChannelIndex>;
        register_port_values(t);
        register_online_values(t);
    };
    e.strings = [](StringItemTable &t) {
        t[I_ZDSTAT_A] = item_zdrstat;
        t[I_CHNDEF] = item_chndef;
        t[I_ZDONAME_A] = item_zdoname;
        t[I_ZDDNAME_A] = item_channel_text<GetChnName>;
        t[I_ZDDUNIT_A] = item_channel_text<GetChnUnit>;
        t[I_ZDDTIME_A] = item_zdd_time;
        t[I_ZDDDATE_A] = item_zdd_date;
        t[I_ZDDDURATION_A] = item_zdd_duration;
    };
    e.secondKeywords = [](SecondKeywordTable &t) {
        t.set(I_SET, I_SPORT, exec_set_sport);
        t.set(I_START, I_REC, exec_start_rec);
        t.set(I_STOP, I_REC, exec_stop_rec);
        t.set(I_LOAD, I_LDEF, load_def);
        t.set(I_SAVE, I_SDEF, save_def);
        t.set(I_LOAD, I_ZDDFILE, load_zddfile);
        t.set(I_LOAD, I_SPIL, load_spil);
        t.set(I_CLOSE, I_SPORT, close_sport);
        t.set(I_CLOSE, I_SPORT2, close_sport2);
        register_online_second_keywords(t);
    };
    // Online acquisition, the serial input and the boxes of port 2 run in every pass, also in the waits.
    e.acquisition = OnlineTask;
    // ZDDCHAN of the array statements: samples of a channel of the loaded recording.
    e.queries.loadZddChan = [](uint16_t ch, uint32_t offset, ABUFF &a) -> int16_t {
        return int16_t(ZDUtils::LoadZDDChan(ch, offset, a));
    };
    // The script timers' handshake output on port 2.
    e.queries.shand2 = [](int32_t flags) { setshand(flags); };
    // Every run reads the port list again, whichever starter began it (the workbench, a start-menu entry,
    // tclrun): the port layer works only once the list is built, and a port a script names must work
    // without the workbench's menus having been opened first. The scan itself waits until the run first
    // reads the list.
    // A port the run names with SET SPORT is the run's alone: it goes with the run's end, or on into the
    // script its CHAIN runs next.
    e.runStart = [](TCL_EXECUTE &exe) {
        Utils::refreshSerialListWhenRead();
        Utils::port1RunBegins(exe.chained);
    };
    // However a run ended, its ports are closed (a port named by a TCP address closes the link with it),
    // and an online raw file still open gets its buffered samples and its length.
    e.runEnd = [](TCL_EXECUTE &) {
        online_run_end();
        Utils::CloseSports();
        Utils::port1RunEnds(!chain_path.isEmpty());
        if (QString failure; !CLoseZDD(&failure))
            platform::current().alert(QStringLiteral("Execution Error!"),
                                      QStringLiteral("The online recording was not written whole: ") + failure,
                                      {QStringLiteral("OK")});
    };
    // A TCP connect (a recorder's port named by a network address) waits seconds for a peer that neither
    // accepts nor refuses: it takes the recorder waits' turns, so the windows are drawn and the stop chord
    // is heard.
    set_connect_turn(recorder_wait_turn);
    register_extension(e);
}
