// The value functions that read the recorder, the online statistics, the loaded recording, the screens and
// the devices. Each evaluates its arguments in program order, converts them, asks one service and turns
// the answer into a double.
#include "engine/convert.h"
#include "engine/services.h"
#include "engine/value_functions.h"
#include "engine/value_services.h"

#include <cstdlib>

namespace {

int16_t arg16(TCL_EXECUTE &ex, PC_P &ic)
{
    return trunc16(ex.getnum(ic));
}

int32_t arg32(TCL_EXECUTE &ex, PC_P &ic)
{
    return trunc32(ex.getnum(ic));
}

double fnCPARS(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t chan = arg16(ex, ic);
    const int16_t type = arg16(ex, ic);
    return ex.rterror ? 0 : valueServices().GetChPars(chan, type);
}

double fnAIND(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t n = arg16(ex, ic);
    const double v = ex.getnum(ic);
    const int32_t o = arg32(ex, ic);
    return ex.rterror ? 0 : valueServices().Aind(n, v, o);
}

double fnTBOX(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t n = arg16(ex, ic);
    const int16_t k = arg16(ex, ic);
    return ex.rterror ? 0 : valueServices().tboxget(n, k);
}

template <double (ValueServices::*F)(int16_t)>
double perChannel(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t ch = arg16(ex, ic);
    return ex.rterror ? 0 : (valueServices().*F)(ch);
}

template <double (ValueServices::*F)(int16_t, double)>
double channelAndValue(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t ch = arg16(ex, ic);
    const double v = ex.getnum(ic);
    return ex.rterror ? 0 : (valueServices().*F)(ch, v);
}

template <int32_t (ValueServices::*F)(const QString &)>
double byName(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    return ex.rterror ? 0 : (valueServices().*F)(name);
}

double fnSCHECK2(TCL_EXECUTE &ex, PC_P &ic)
{
    const QString name = ex.getstr(ic);
    const int16_t baud = arg16(ex, ic);
    return ex.rterror ? 0 : valueServices().ChkSPortO(name, baud);
}

template <int16_t type>
double graphPar(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t n = arg16(ex, ic);
    return ex.rterror ? 0 : valueServices().GetGPars(ex, n, type);
}

double fnSCRNXP(TCL_EXECUTE &ex, PC_P &ic)
{
    const double x = ex.getnum(ic);
    return ex.rterror ? 0 : valueServices().ScreenX(ex, x);
}

double fnSCRNYP(TCL_EXECUTE &ex, PC_P &ic)
{
    const double y = ex.getnum(ic);
    return ex.rterror ? 0 : valueServices().ScreenY(ex, y);
}

// The refresh rate (operation 1) and the other operations of the display timing, on the screen of the
// current view.
double fnSCRNFREQ(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t n = arg16(ex, ic);
    if (ex.rterror)
        return 0;
    const uint16_t screen = ex.glview && ex.glview == ex.glview2 ? 2 : 1;
    return services::screens().getvbl(uint16_t(n), screen);
}

// Whether the movie in slot 0 or 2 of the current view plays; no view, no movie.
template <uint16_t slot>
double moviePlaying(TCL_EXECUTE &ex, PC_P &)
{
    return ex.glview && services::screens().isMoviePlaying(ex.glview, slot) ? 1 : 0;
}

double fnSPRITE(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t n = arg16(ex, ic);
    const double x = ex.getnum(ic);
    const double y = ex.getnum(ic);
    return ex.rterror ? 0 : valueServices().GetSprite(ex, n, x, y);
}

double fnMALVL(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t n = arg16(ex, ic);
    return ex.rterror ? 0 : valueServices().MovieAudioLevel(ex, n);
}

double fnSOUND(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t n = arg16(ex, ic);
    if (ex.rterror)
        return 0;
    if (n == 0)
        return valueServices().IsPlaying();
    return n >= 1 && n <= NUM_SOUNDS && services::recorder().soundPlaying(n) ? 1 : 0;
}

double fnEYETRACK(TCL_EXECUTE &ex, PC_P &ic)
{
    const int32_t c = arg32(ex, ic);
    const int32_t o = arg32(ex, ic);
    const int32_t p2 = arg32(ex, ic);
    const int32_t p3 = arg32(ex, ic);
    return ex.rterror ? 0 : services::devices().EytrackerCmd(c, o, p2, p3);
}

// ALVL and ALVL2: the argument is evaluated and not used.
double fnALVL(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.getnum(ic);
    return 0;
}

} // namespace

void register_service_value_functions(ValueHandlerTable &t)
{
    t[I_CHAN_A] = [](TCL_EXECUTE &ex, PC_P &ic) {
        const int16_t n = arg16(ex, ic);
        return ex.rterror ? 0 : valueServices().GetChan(n);
    };
    t[I_CPARS_A] = fnCPARS;
    t[I_ONLNAME_A] = byName<&ValueServices::GetChannelIndex>;
    // The beat flag: the online detectors set it, scripts read it and clear it with RTRIG = 0.
    t[I_RTRIG_A] = [](TCL_EXECUTE &, PC_P &) { return rtrigger; };
    t[I_RECSTAT_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().recstatus()); };
    t[I_CPUWL_A] = [](TCL_EXECUTE &, PC_P &) { return 0.0; };
    t[I_AIND_A] = fnAIND;
    t[I_TBOX_A] = fnTBOX;
    t[I_ZDDSTAT_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().zddstat()); };

    t[I_ZDD_CHANS_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().cchanum()); };
    t[I_ZDD_GFRQ_A] = [](TCL_EXECUTE &, PC_P &) { return valueServices().GetZDDGF(); };
    t[I_ZDD_CURS_A] = [](TCL_EXECUTE &, PC_P &) { return sysvars[SV_ZDD_CURS]; };
    t[I_ZDD_VERS_A] = [](TCL_EXECUTE &, PC_P &) { return double(uint16_t(valueServices().GetZDDVers())); };
    t[I_ZDD_STMS_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().absmst()); };
    t[I_ZDD_MXMS_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().stopms()); };
    t[I_ZDD_SUCC_A] = [](TCL_EXECUTE &, PC_P &) { return double(loadflag); };
    t[I_ZDD_SR_A] = perChannel<&ValueServices::GetZDDSr>;
    t[I_ZDD_OF_A] = perChannel<&ValueServices::GetZDDOF>;
    t[I_ZDD_MF_A] = perChannel<&ValueServices::GetZDDMF>;
    t[I_ZDD_DF_A] = perChannel<&ValueServices::GetZDDDF>;
    t[I_ZDD_VAL_A] = channelAndValue<&ValueServices::GetZDDVAL>;
    t[I_MS2SR_A] = channelAndValue<&ValueServices::GetCHannelSR>;
    t[I_SR2MS_A] = channelAndValue<&ValueServices::GetCHannelMS>;
    t[I_ZDD_CNUM_A] = byName<&ValueServices::GetZDDNum>;

    t[I_SCHECK_A] = byName<&ValueServices::ChkSPort>;
    t[I_SCHECKP_A] = fnSCHECK2;
    t[I_SGET2] = [](TCL_EXECUTE &, PC_P &) { return double(uint8_t(valueServices().sget2())); };
    t[I_SBAV2] = [](TCL_EXECUTE &, PC_P &) { return double(uint16_t(valueServices().savb2())); };
    t[I_SKEY_A] = [](TCL_EXECUTE &, PC_P &) { return double(uint16_t(valueServices().getshand2())); };

    t[I_GXP_A] = graphPar<2>;
    t[I_GYP_A] = graphPar<3>;
    t[I_GFLG_A] = graphPar<0>;
    t[I_GYSCL_A] = graphPar<4>;
    t[I_GIFLG_A] = graphPar<5>;
    t[I_GOFFS_A] = graphPar<1>;
    t[I_GCHAN_A] = graphPar<6>;
    t[I_SCRNXP_A] = fnSCRNXP;
    t[I_SCRNYP_A] = fnSCRNYP;
    t[I_SCRNF_A] = fnSCRNFREQ;
    t[I_SPRITE_A] = fnSPRITE;
    t[I_MOVIE_A] = moviePlaying<0>;
    t[I_MOVIE2_A] = moviePlaying<2>;
    t[I_MTIME_A] = [](TCL_EXECUTE &ex, PC_P &) { return valueServices().GMovieMilliseconds(ex, 0); };
    t[I_MTIME2_A] = [](TCL_EXECUTE &ex, PC_P &) { return valueServices().GMovieMilliseconds(ex, 2); };
    t[I_MTTIME_A] = [](TCL_EXECUTE &ex, PC_P &) { return valueServices().GMovieTMilliseconds(ex, 0); };
    t[I_MTTIME2_A] = [](TCL_EXECUTE &ex, PC_P &) { return valueServices().GMovieTMilliseconds(ex, 2); };
    t[I_MALVL_A] = fnMALVL;
    t[I_CREF_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(valueServices().control_ref(ex)); };
    t[I_CCREF_A] = [](TCL_EXECUTE &ex, PC_P &) { return double(valueServices().controlCount(ex)); };
    t[I_RESPONSE_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().UserResponse()); };

    t[I_JOYX_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().joystick(0)); };
    t[I_JOYY_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().joystick(1)); };
    t[I_JOYZ_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().joystick(2)); };
    t[I_JOYV_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().joystick(2)); };
    t[I_JOYB_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().joystick(3)); };
    t[I_UDPN_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().udp_getlen()); };
    t[I_TCPN_A] = [](TCL_EXECUTE &, PC_P &) { return double(valueServices().tcp_getlen(0)); };
    t[I_SOUND_A] = fnSOUND;
    t[I_EYETRACK] = fnEYETRACK;
    t[I_ALVL_A] = fnALVL;
    t[I_ALVL2_A] = fnALVL;
}
