// The engine's stand-ins for what other subsystems own. A script that uses a recorder, screen or device
// function still compiles and runs without that subsystem: every operand is evaluated in program order
// (an operand may have effects of its own, and the code behind it must be found), and the answer is
// "nothing there".
#include "engine/standins.h"

#include "engine/TCL_EXECUTE.h"
#include "engine/TCL_structs.h"
#include "engine/convert.h"
#include "engine/engine_limits.h"
#include "engine/string_functions.h"
#include "platform/Platform.h"

#include <QByteArray>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace {

enum class Arg { Num, Str };

template <Arg A>
void read_operand(TCL_EXECUTE &ex, PC_P &ic)
{
    if constexpr (A == Arg::Num)
        ex.getnum(ic);
    else
        ex.getstr(ic);
}

// Operands read left to right, value 0.
template <Arg... Args>
double value_zero(TCL_EXECUTE &ex, PC_P &ic)
{
    (read_operand<Args>(ex, ic), ...);
    return 0;
}

// Operands read left to right, nothing appended.
template <Arg... Args>
void item_empty(TCL_EXECUTE &ex, PC_P &ic, QString &)
{
    (read_operand<Args>(ex, ic), ...);
}

// Operands read left to right, nothing done.
template <Arg... Args>
void statement_nothing(TCL_EXECUTE &ex, PC_P &ic)
{
    (read_operand<Args>(ex, ic), ...);
}

constexpr Arg N = Arg::Num;
constexpr Arg S = Arg::Str;

// FNUM label x y default: without the dialog the default is the answer.
double fnum_default(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.getstr(ic);
    ex.getnum(ic);
    ex.getnum(ic);
    const double d = ex.getnum(ic);
    return ex.rterror ? 0 : d;
}

// A chooser's top-left corner on the screen: the script point (x, y from the top of the script screen)
// converted from the current view's window, truncated to 16 bits as the choosers keep it.
void chooser_corner(TCL_EXECUTE &ex, double x, double y, platform::Chooser &c)
{
    int sx = 0, sy = 0;
    engine_queries().viewToScreen(x, double(ex.scrnys) - y, sx, sy);
    c.x = trunc16(sx);
    c.y = trunc16(sy);
}

// SBOX label x y a b c e f: without the workbench's chooser the platform answers it, with the variables'
// values as given. OK writes the port, baud rate and DEF file choices into numeric variables a, c, e, the
// port name into string variable b and, when f is positive, the DEF file name into string variable f;
// Cancel writes nothing. The variable numbers are checked as the chooser checks them.
void sbox_from_platform(TCL_EXECUTE &ex, PC_P &ic)
{
    SboxOperands o;
    if (!read_sbox_operands(ex, ic, o))
        return;
    const int32_t a = o.port, b = o.portName, c = o.baud, e = o.def, f = o.defName;
    const int32_t defName = f < 0 ? -f : f;
    platform::Chooser ch;
    ch.name = QStringLiteral("sbox");
    ch.title = o.label;
    chooser_corner(ex, o.x, o.y, ch);
    ch.numbers = {buffers[a - 1], buffers[c - 1], buffers[e - 1]};
    ch.texts = {sbuffers[b - 1], sbuffers[defName - 1]};
    if (!platform::current().chooser(ch))
        return;
    buffers[a - 1] = ch.numbers.value(0);
    buffers[c - 1] = ch.numbers.value(1);
    buffers[e - 1] = ch.numbers.value(2);
    sbuffers[b - 1] = ch.texts.value(0);
    if (f > 0)
        sbuffers[f - 1] = ch.texts.value(1);
}

// USBOX label folder x y r i g: without the workbench's subject box the platform answers it, with the
// present texts of string variables r and i as given. OK writes the result into r and, when i is 1 to
// 100, the subject into i; Cancel writes nothing.
void usbox_from_platform(TCL_EXECUTE &ex, PC_P &ic)
{
    UsboxOperands o;
    if (!read_usbox_operands(ex, ic, o))
        return;
    const int32_t r = o.result;
    // A subject variable beyond the string variables is taken as none (there is nothing to write into).
    const int32_t i = o.subject;
    const bool subject = i >= 1 && i <= NUM_SBUFFERS;
    platform::Chooser ch;
    ch.name = QStringLiteral("us_sbox");
    ch.title = o.label;
    chooser_corner(ex, o.x, o.y, ch);
    ch.texts = {sbuffers[r - 1], subject ? sbuffers[i - 1] : QString()};
    if (!platform::current().chooser(ch))
        return;
    sbuffers[r - 1] = ch.texts.value(0);
    if (subject)
        sbuffers[i - 1] = ch.texts.value(1);
}

// CHSET x y n t: without the recorder's channel sets editor the platform answers it; the channel sets
// stay as they are whatever the answer.
void chset_from_platform(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[4];
    for (double &x : v)
        x = ex.getnum(ic);
    if (ex.rterror)
        return;
    platform::Chooser ch;
    ch.name = QStringLiteral("chsets");
    ch.title = QStringLiteral("Channel Sets");
    chooser_corner(ex, v[0], v[1], ch);
    ch.numbers = {double(trunc16(v[2])), double(trunc16(v[3]))};
    platform::current().chooser(ch);
}

// GSTR prompt x y default: without the entry dialog the default is the text.
void gstr_default(TCL_EXECUTE &ex, PC_P &ic, QString &out)
{
    ex.getstr(ic);
    ex.getnum(ic);
    ex.getnum(ic);
    const QString deflt = ex.getstr(ic);
    if (!ex.rterror)
        out += deflt;
}

// HELP text x y w h size: a help window needs a text; without one the run ends through the exception path
// whether or not a help window could be shown.
void help_without_window(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString s = ex.getstr(ic);
    for (int i = 0; i < 5; ++i)
        ex.getnum(ic);
    if (!ex.rterror && s.isEmpty())
        throw std::out_of_range("HELP without a text");
}

// USERDATA config: the configuration is the engine's and is kept; there is no dialog to show.
void userdata_without_dialog(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (!ex.rterror)
        userconfig = uint8_t(trunc32(n));
}

// DSEND path flags: with no recorder link the definition file cannot be sent.
void dsend_without_recorder(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.getstr(ic);
    ex.getnum(ic);
    if (!ex.rterror)
        ex.fail(RT_IO_ERROR);
}

// ADUMP a x y w h fg bg size: the array number is checked; there is no screen view to draw the dump on.
void adump_without_screens(TCL_EXECUTE &ex, PC_P &ic)
{
    double a = 0;
    for (int i = 0; i < 8; ++i) {
        const double v = ex.getnum(ic);
        if (i == 0)
            a = v;
    }
    if (ex.rterror)
        return;
    const int16_t n = trunc16(a);
    if (n < 1 || n > NUM_ABUFFERS)
        ex.fail(RT_INDEX_ERROR);
}

// The eye-tracker mailbox lives in this process; without the eye-tracker kit nobody else writes it.
constexpr int IPC_VALUES = 1040;
double ipc_values[IPC_VALUES];

} // namespace

bool read_sbox_operands(TCL_EXECUTE &ex, PC_P &ic, SboxOperands &o)
{
    o.label = ex.getstr(ic);
    double v[7];
    for (double &x : v)
        x = ex.getnum(ic);
    if (ex.rterror)
        return false;
    o.x = v[0];
    o.y = v[1];
    o.port = trunc32(v[2]);
    o.portName = trunc32(v[3]);
    o.baud = trunc32(v[4]);
    o.def = trunc32(v[5]);
    o.defName = trunc32(v[6]);
    auto within = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    const int64_t defName = o.defName < 0 ? -int64_t(o.defName) : int64_t(o.defName);
    if (!within(o.port, 3, NUM_BUFFERS) || !within(o.portName, 1, NUM_SBUFFERS) || !within(o.baud, 1, NUM_BUFFERS) ||
        !within(o.def, 1, NUM_BUFFERS) || !within(defName, 1, NUM_SBUFFERS)) {
        ex.fail(RT_RANGE_ERROR);
        return false;
    }
    return true;
}

bool read_usbox_operands(TCL_EXECUTE &ex, PC_P &ic, UsboxOperands &o)
{
    o.label = ex.getstr(ic);
    o.folder = ex.getstr(ic);
    double v[5];
    for (double &x : v)
        x = ex.getnum(ic);
    if (ex.rterror)
        return false;
    o.x = v[0];
    o.y = v[1];
    o.result = trunc32(v[2]);
    o.subject = trunc32(v[3]);
    o.flags = trunc32(v[4]);
    if (o.result < 1 || o.result > NUM_SBUFFERS) {
        ex.fail(RT_RANGE_ERROR);
        return false;
    }
    return true;
}

void register_statement_standins(HandlerTable &t)
{
    t[I_HELP] = help_without_window;
    t[I_USERDATA] = userdata_without_dialog;
    t[I_COPT] = statement_nothing<N, N, S, N, N>;
    t[I_SYSTEM] = statement_nothing<S, S>;
    t[I_DSEND] = dsend_without_recorder;
    t[I_ADUMP] = adump_without_screens;
    // The choosers: the platform answers them.
    t[I_SBOX_A] = sbox_from_platform;
    t[I_USBOX_A] = usbox_from_platform;
    t[I_CHSET] = chset_from_platform;
}

void register_value_standins(ValueHandlerTable &t)
{
    // Input and dialogs of the script screens.
    for (uint16_t code : {I_GETKEY_A, I_MOUSB_A, I_MOUSX_A, I_MOUSY_A, I_MKEY_A, I_CONTROLS, I_TSTAT_A})
        t[code] = value_zero<>;
    t[I_ASK_A] = value_zero<S>;
    t[I_FNUM_A] = fnum_default;

    // The recorder: online channels, the loaded recording, serial port 2.
    for (uint16_t code : {I_RECSTAT_A, I_CPUWL_A, I_ZDDSTAT_A, I_ZDD_CHANS_A, I_ZDD_GFRQ_A, I_ZDD_VERS_A,
                          I_ZDD_STMS_A, I_ZDD_MXMS_A, I_SGET2, I_SBAV2, I_SKEY_A})
        t[code] = value_zero<>;
    for (uint16_t code : {I_NUM_A, I_MAX_A, I_MIN_A, I_PMAX_A, I_PMIN_A, I_CHAN_A, I_ZDD_SR_A, I_ZDD_OF_A,
                          I_ZDD_MF_A, I_ZDD_DF_A})
        t[code] = value_zero<N>;
    for (uint16_t code : {I_CPARS_A, I_TBOX_A, I_ZDD_VAL_A, I_MS2SR_A, I_SR2MS_A})
        t[code] = value_zero<N, N>;
    t[I_AIND_A] = value_zero<N, N, N>;
    for (uint16_t code : {I_ONLNAME_A, I_ZDD_CNUM_A, I_SCHECK_A})
        t[code] = value_zero<S>;
    t[I_SCHECKP_A] = value_zero<S, N>;

    // The screens: graphs, sprites, movies, controls.
    for (uint16_t code : {I_GXP_A, I_GYP_A, I_GFLG_A, I_GYSCL_A, I_GIFLG_A, I_GOFFS_A, I_GCHAN_A, I_SCRNXP_A,
                          I_SCRNYP_A, I_MALVL_A})
        t[code] = value_zero<N>;
    t[I_SPRITE_A] = value_zero<N, N, N>;
    for (uint16_t code : {I_MTIME_A, I_MTIME2_A, I_MTTIME_A, I_MTTIME2_A, I_CREF_A, I_CCREF_A, I_RESPONSE_A})
        t[code] = value_zero<>;

    // The devices: joystick, sockets, eye tracker, audio levels.
    for (uint16_t code : {I_JOYX_A, I_JOYY_A, I_JOYZ_A, I_JOYV_A, I_JOYB_A, I_UDPN_A, I_TCPN_A})
        t[code] = value_zero<>;
    t[I_EYETRACK] = value_zero<N, N, N, N>;
    t[I_ALVL_A] = value_zero<N>;
    t[I_ALVL2_A] = value_zero<N>;
}

void register_string_standins(StringItemTable &t)
{
    for (uint16_t code : {I_GFNAM_A, I_UDPA_A, I_TCPA_A, I_ZDSTAT_A, I_ZDDTIME_A, I_ZDDDATE_A})
        t[code] = item_empty<>;
    for (uint16_t code : {I_EBUS_A, I_SMLD_A, I_CHNDEF, I_ZDDNAME_A, I_ZDDUNIT_A, I_ZDONAME_A})
        t[code] = item_empty<N>;
    // No recording loaded: it lasts no time.
    t[I_ZDDDURATION_A] = [](TCL_EXECUTE &, PC_P &, QString &out) { out += duration_text(0); };
    t[I_GSTR_A] = gstr_default;
}

void display_point(double x, double y, int &sx, int &sy)
{
    const QPoint origin = platform::current().displays().value(0).topLeft();
    sx = origin.x() + trunc32(x);
    sy = origin.y() + trunc32(tcle ? double(tcle->scrnys) - y : y);
}

EngineQueries standin_queries()
{
    EngineQueries q;
    q.soundPlaying = [](int) { return false; };
    q.moviePlaying = [](QObject *, uint16_t) { return false; };
    q.getvbl = [](uint16_t, uint16_t) { return 0.0; };
    q.viewToScreen = display_point;
    q.setChannelExternalValue = [](uint16_t, double) {};
    q.bitbang = [](uint16_t) { return -1; };
    q.shand2 = [](int32_t) {};
    q.playSoundFile = [](const QString &path, int16_t, double) { return path.isEmpty() ? 0 : -1; };
    q.loadZddChan = [](uint16_t, uint32_t, ABUFF &) -> int16_t { return -1; };
    q.ipcValueBlock = [] { return ipc_values; };
    q.Return_IPC_Memory = [] {};
    q.releasingArray = [](const double *) {};
    q.smlParse = [](const uint8_t *, int32_t, const std::function<void(const QByteArray &)> &) { return -1; };
    q.timeFreqAnalysis = [](int &, double &) { return false; };
    return q;
}
