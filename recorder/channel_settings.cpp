// The channel and viewer settings statements that act on the recorder's tables: the injections into the
// online channels (CHAN, HCHAN, LCHAN, PCHAN), the display settings of the loaded recording's channels
// (ZDD_YSCL, ZDD_CFLGS, ZDD_YTICKS, ZDD_XTICKS, ZDD_CMFLGS) and the channel sets (RCHSET, WCHSET). Every
// channel number is checked against its table before anything is touched; a bad one ends the run with
// the index error.
#include "recorder/channel_settings.h"

#include "recorder/files/def_file.h"
#include "recorder/online/sample_store.h"
#include "recorder/operand_checks.h"
#include "recorder/recorder_extension.h"
#include "recorder/files/zdd_format.h"

#include "engine/convert.h"
#include "engine/extension.h"

namespace {

int recording_channels()
{
    return loadflag ? std::clamp<int>(cchanum, 0, NUM_CHANNELS) : 0;
}

int online_channels()
{
    return numchans;
}

using Injection = void (*)(int16_t n, int16_t v);
constexpr Injection injections[4] = {ZDUtils::SetChan, ZDUtils::SetHchan, ZDUtils::SetLchan, ZDUtils::SetPchan};

template <int Kind>
void inject(int16_t c, double v)
{
    injections[Kind](c, trunc16(v));
}

template <int Type>
void set_display(int16_t c, double v)
{
    // The flags go over as a whole number: a value that is no number names no flags.
    ZDUtils::SetChanPar(c, Type == 1 ? double(trunc32(v)) : v, int16_t(Type));
}

// CHAN[n] = v and its kin (n in 1..numchans), ZDD_YSCL[n] = v and its kin (n in 1..the recording's
// channel count): only the plain assignment acts, the value is read always.
template <int (*Last)(), void (*Set)(int16_t c, double v)>
void h_channel_target(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    if (ex.rterror)
        return;
    const int16_t c = trunc16(n);
    if (!number_in_range(ex, c, Last(), RT_INDEX_ERROR))
        return;
    const uint16_t op = ex.rd16(ic);
    const double v = ex.getnum(ic);
    if (!ex.rterror && op == OP_EQU)
        Set(c, v);
}

template <int Kind>
constexpr StatementHandler h_online_target = h_channel_target<online_channels, inject<Kind>>;
template <int Type>
constexpr StatementHandler h_display_target = h_channel_target<recording_channels, set_display<Type>>;

// ZDD_CMFLGS channel, value, mask.
void h_cmflgs(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    const double v = ex.getnum(ic);
    const double m = ex.getnum(ic);
    if (ex.rterror)
        return;
    const int16_t c = trunc16(n);
    if (!number_in_range(ex, c, recording_channels(), RT_INDEX_ERROR))
        return;
    ZDUtils::SetChanMFlags(c, uint16_t(trunc32(v)), uint16_t(trunc32(m)));
}

// RCHSET array[, source], WCHSET array[, destination].
template <bool Read>
void h_chset_array(TCL_EXECUTE &ex, PC_P &ic)
{
    const double a = ex.getnum(ic);
    const double flag = ex.getnum(ic);
    if (ex.rterror)
        return;
    const int16_t n = trunc16(a);
    if (!number_in_range(ex, n, NUM_ABUFFERS, RT_INDEX_ERROR))
        return;
    if (Read)
        ReadChSet(abuffers[n - 1], trunc16(flag));
    else
        tell_unwritten(ex, "WCHSET", "channel sets", WriteChSet(abuffers[n - 1], trunc16(flag)));
}

} // namespace

void register_channel_settings_extension()
{
    EngineExtension e;
    e.name = "recorder channel settings";
    e.statements = [](HandlerTable &t) {
        t[I_CHAN_R] = h_online_target<0>;
        t[I_HCHAN_R] = h_online_target<1>;
        t[I_LCHAN_R] = h_online_target<2>;
        t[I_PCHAN_R] = h_online_target<3>;
        t[I_YSCL_R] = h_display_target<0>;
        t[I_CFLGS_R] = h_display_target<1>;
        t[I_YTICKS_R] = h_display_target<2>;
        t[I_XTICKS_R] = h_display_target<3>;
        t[I_CMFLGS] = h_cmflgs;
        t[I_RCHSET] = h_chset_array<true>;
        t[I_WCHSET] = h_chset_array<false>;
    };
    register_extension(e);
}
