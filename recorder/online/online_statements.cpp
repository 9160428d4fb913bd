// The script statements and values of online acquisition: START ONL, START XONL, START CONL, STOP ONL,
// CASCADE, SET SIPORT, SET CMPVAL, SET CHCORR, MONITOR, STBOX2, PBPROC2, LSL, and CHAN, TBOX, ZDD_VAL,
// MS2SR, SR2MS. Each reads its operands in program order and calls one operation of the online engine.
#include "recorder/online/online_statements.h"

#include "engine/convert.h"
#include "engine/opcodes.h"
#include "recorder/online/boxes.h"
#include "recorder/online/cascade.h"
#include "recorder/online/lsl_link.h"
#include "recorder/online/online_engine.h"
#include "recorder/online/sample_store.h"
#include "recorder/files/online_raw_file.h"
#include "recorder/operand_checks.h"
#include "platform/ports/ports.h"
#include "recorder/files/zdd_file.h"
#include "recorder/topt_zd.h"

#include <cmath>

namespace {

constexpr int MAX_ONL_ITEMS = 35;
constexpr int MAX_XONL_ITEMS = 33;

bool next_is_string(TCL_EXECUTE &ex, PC_P ic)
{
    const uint16_t code = ex.rd16(ic);
    return opcode_reader(code) == OpReader::String;
}

// A channel item: a name (looked up among the definition's channels) or a number 1..80; 0 on a
// parameter error (set on ex).
int channel_item(TCL_EXECUTE &ex, PC_P &ic, bool nameOnly)
{
    if (nameOnly || next_is_string(ex, ic)) {
        const QString name = ex.getstr(ic);
        if (ex.rterror)
            return 0;
        const int32_t c = ZDUtils::GetChannelIndex(name);
        if (c < 0) {
            ex.fail(RT_PARAM_ERROR);
            return 0;
        }
        return c;
    }
    const double v = std::trunc(ex.getnum(ic));
    if (ex.rterror)
        return 0;
    if (!(v >= 1 && v <= NUM_CHANNELS)) {
        ex.fail(RT_PARAM_ERROR);
        return 0;
    }
    return int(v);
}

// The common end of START ONL and START XONL.
void start_online(TCL_EXECUTE &ex, double rate, double count, const double *list, int n)
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
            if (list[i] == list[j]) {
                // A channel listed twice would put two channels' words in one frame place.
                ex.fail(RT_PARAM_ERROR);
                return;
            }
    // The raw file's header describes the online channels in list order: the list is the online
    // channel map before the file is made.
    for (int i = 0; i < n; ++i)
        if (list[i] >= 1 && list[i] <= NUM_CHANNELS)
            chnum[i] = uint8_t(list[i] - 1);
    if (rate < 0 && CreateZDD(ex) != 0) {
        ex.fail(RT_FILE_ERROR);
        return;
    }
    zddstat = int16_t(StartOnline(rate, count < 0 ? -n : n, list));
    if (zddstat != 0 && orfp)
        CLoseZDD();
}

// START ONL rate, count, items.
void start_onl(TCL_EXECUTE &ex, PC_P &ic)
{
    const double rate = ex.getnum(ic);
    const double count = ex.getnum(ic);
    if (ex.rterror)
        return;
    const double a = std::trunc(std::fabs(count));
    if (!(a >= 1 && a <= MAX_ONL_ITEMS)) {
        ex.fail(RT_PARAM_ERROR);
        return;
    }
    const int n = int(a);
    numchans = uint8_t(n);
    double list[MAX_ONL_ITEMS];
    for (int i = 0; i < n; ++i) {
        list[i] = channel_item(ex, ic, false);
        if (ex.rterror)
            return;
    }
    start_online(ex, rate, count, list, n);
}

// START XONL rate, count, 33 names.
void start_xonl(TCL_EXECUTE &ex, PC_P &ic)
{
    const double rate = ex.getnum(ic);
    const double count = ex.getnum(ic);
    if (ex.rterror)
        return;
    const double a = std::trunc(std::fabs(count));
    const bool inRange = a >= 1 && a <= MAX_XONL_ITEMS;
    QString names[MAX_XONL_ITEMS];
    for (QString &s : names)
        s = ex.getstr(ic);
    if (ex.rterror)
        return;
    if (!inRange) {
        ex.fail(RT_PARAM_ERROR);
        return;
    }
    const int n = int(a);
    numchans = uint8_t(n);
    double list[MAX_XONL_ITEMS];
    for (int i = 0; i < n; ++i) {
        const int32_t c = ZDUtils::GetChannelIndex(names[i]);
        if (c < 0) {
            ex.fail(RT_PARAM_ERROR);
            return;
        }
        list[i] = c;
    }
    start_online(ex, rate, count, list, n);
}

// START CONL flag.
void start_conl(TCL_EXECUTE &ex, PC_P &ic)
{
    const double flag = ex.getnum(ic);
    if (ex.rterror)
        return;
    if (flag > 0) {
        numchans = uint8_t(cascade.TCHANS & 0xFF);
        if (CreateZDD(ex) != 0) {
            ex.fail(RT_FILE_ERROR);
            return;
        }
    }
    if (ZDUtils::StartCOnline(trunc32(flag)) != 0)
        ex.fail(RT_IO_ERROR);
}

// A raw file that could not be written whole (a full disk) is the acquisition statements' file error.
// ZDDRC is 0, or 1 when the recorder's link went during acquisition (as START REC's 1 for a recorder
// that did not answer): its stream broke off there, and a script can tell it even when the recorder
// answers again on the same port at once.
void stop_onl(TCL_EXECUTE &ex, PC_P &)
{
    const bool lost = StopOnline();
    const bool written = CLoseZDD();
    zddstat = lost ? 1 : 0;
    if (!written)
        ex.fail(RT_FILE_ERROR);
}

// CASCADE n, port, baud, count, pairs.
void h_cascade(TCL_EXECUTE &ex, PC_P &ic)
{
    const double dn = ex.getnum(ic);
    const QString port = ex.getstr(ic);
    const double baud = ex.getnum(ic);
    const double count = ex.getnum(ic);
    if (ex.rterror)
        return;
    const int16_t n = trunc16(dn);
    if (!number_in_range(ex, n, MAX_CASCADE_DEVICES, RT_PARAM_ERROR))
        return;
    if (!dfile) {
        ex.fail(RT_FILE_ERROR);
        return;
    }
    if (n == 1) {
        for (int16_t &d : cascade.DSTCHANS)
            d = 0;
        cascade.COUNT = 0;
        cascade.TCHANS = 0;
    }
    if (n != cascade.COUNT + 1) {
        ex.fail(RT_PARAM_ERROR);
        return;
    }
    DEVICE &dev = cascade.DEV[n - 1];
    dev.PORT = port;
    // What port 1 accepts: a listed port, a pseudo-terminal or another device path, or a TCP address.
    bool known = port.startsWith(QLatin1Char('@')) || port.startsWith(QLatin1String("/dev/"));
    for (const QString &item : serialitems) {
        QString listed = item;
        if (listed.startsWith(QLatin1String("\\\\.\\")))
            listed.remove(0, 4);
        if (listed == port)
            known = true;
    }
    if (!known) {
        ex.fail(RT_PARAM_ERROR);
        return;
    }
    dev.BAUDRATE = trunc16(baud);
    // The pair count as written: a negative count is a parameter error (the compiler has laid out the
    // pairs of its magnitude all the same).
    const double c = std::trunc(count);
    if (!(c >= 1 && c <= MAX_ONL_ITEMS)) {
        ex.fail(RT_PARAM_ERROR);
        return;
    }
    dev.CHANS = int16_t(c);
    for (int j = 0; j < dev.CHANS; ++j) {
        dev.SRCCHANS[j] = trunc16(ex.getnum(ic));
        const int dest = channel_item(ex, ic, false);
        if (ex.rterror)
            return;
        for (int k = 0; k < cascade.TCHANS; ++k)
            if (cascade.DSTCHANS[k] == dest) {
                ex.fail(RT_PARAM_ERROR);
                return;
            }
        if (cascade.TCHANS >= MAX_CASCADE_CHANNELS) {
            ex.fail(RT_PARAM_ERROR);
            return;
        }
        cascade.DSTCHANS[cascade.TCHANS++] = int16_t(dest);
    }
    ++cascade.COUNT;
    dev.BYTESPS = int16_t(2 * dev.CHANS + 1);
    ZDUtils::PrepCOnline(cascade.TCHANS, cascade.DSTCHANS);
}

// SET SIPORT name, baud, array.
void set_siport(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const double baud = ex.getnum(ic);
    const double abn = ex.getnum(ic);
    if (!ex.rterror)
        Utils::SetSiPort(name, trunc16(baud), trunc16(abn));
}

void set_cmpval(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    const double max = ex.getnum(ic);
    const double min = ex.getnum(ic);
    if (!ex.rterror)
        ZDUtils::SetCmpVal(trunc16(n), max, min);
}

void set_chcorr(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    const double e = ex.getnum(ic);
    const double scale = ex.getnum(ic);
    if (!ex.rterror)
        ZDUtils::SetChCorr(trunc16(n), trunc16(e), scale);
}

// MONITOR m, ch, smask, sbit, emask, ebit, variable, flags.
void h_monitor(TCL_EXECUTE &ex, PC_P &ic)
{
    double v[8];
    for (double &x : v)
        x = ex.getnum(ic);
    if (ex.rterror)
        return;
    auto u16 = [](double x) { return uint16_t(uint32_t(trunc32(x))); };
    ZDUtils::SetMon(trunc16(v[0]), trunc16(v[1]), u16(v[2]), u16(v[3]), u16(v[4]), u16(v[5]), trunc16(v[6]),
                    u16(v[7]));
}

void h_stbox(TCL_EXECUTE &, PC_P &)
{
    installtbox();
}

// PBPROC2 data, copy, raw.
void h_pbproc2(TCL_EXECUTE &ex, PC_P &ic)
{
    const double a = ex.getnum(ic);
    const double c = ex.getnum(ic);
    const double r = ex.getnum(ic);
    if (!ex.rterror)
        pbinit(trunc16(a), trunc16(c), trunc16(r));
}

// LSL mode, array, name.
void h_lsl(TCL_EXECUTE &ex, PC_P &ic)
{
    const double m = ex.getnum(ic);
    const double n = ex.getnum(ic);
    const QString name = ex.getstr(ic);
    if (ex.rterror)
        return;
    const int32_t mode = trunc32(m);
    if (mode > 0)
        lsl = InitLSL_WIN() == 1 ? uint16_t(mode) : 0;
    else
        lsl = 0;
    if (LSL_CMD(lsl, trunc16(n), name) != 0)
        ex.fail(RT_IO_ERROR);
}

double fn_chan(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    return ex.rterror ? 0 : ZDUtils::GetChan(trunc16(n));
}

double fn_tbox(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    const double k = ex.getnum(ic);
    return ex.rterror ? 0 : tboxget(trunc16(n), trunc16(k));
}

template <double (*Get)(int16_t, double)>
double fn_channel_time(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    const double t = ex.getnum(ic);
    return ex.rterror ? 0 : Get(trunc16(n), t);
}

} // namespace

void register_online_statements(HandlerTable &t)
{
    t[I_CASCADE] = h_cascade;
    t[I_MON] = h_monitor;
    t[I_STBOX] = h_stbox;
    t[I_PBPROC2] = h_pbproc2;
    t[I_LSL_R] = h_lsl;
}

void register_online_values(ValueHandlerTable &t)
{
    t[I_CHAN_A] = fn_chan;
    t[I_TBOX_A] = fn_tbox;
    t[I_ZDD_VAL_A] = fn_channel_time<GetZDDVAL>;
    t[I_MS2SR_A] = fn_channel_time<ZDUtils::GetCHannelSR>;
    t[I_SR2MS_A] = fn_channel_time<ZDUtils::GetCHannelMS>;
}

void register_online_second_keywords(SecondKeywordTable &t)
{
    t.set(I_START, I_ONL, start_onl);
    t.set(I_START, I_XONL, start_xonl);
    t.set(I_START, I_CONL, start_conl);
    t.set(I_STOP, I_ONL, stop_onl);
    t.set(I_SET, I_SIPORT, set_siport);
    t.set(I_SET, I_CMPVAL, set_cmpval);
    t.set(I_SET, I_CHCORR, set_chcorr);
}
