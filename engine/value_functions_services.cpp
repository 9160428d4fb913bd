// The value functions that read the analysis routines' statistics slots and running functions. Each
// evaluates its arguments in program order, converts them, asks the analysis services and turns the answer
// into a double.
#include "engine/analysis_services.h"
#include "engine/convert.h"
#include "engine/value_functions.h"

namespace {

constexpr int NUM_ONLINE_CHANNELS = 80;
constexpr int NUM_COMPUTED_SLOTS = 40;

int16_t arg16(TCL_EXECUTE &ex, PC_P &ic)
{
    return trunc16(ex.getnum(ic));
}

int32_t arg32(TCL_EXECUTE &ex, PC_P &ic)
{
    return trunc32(ex.getnum(ic));
}

// The statistics functions get the 16-bit pattern of their argument: bit 15 marks a computed slot.
// Numbers outside the tables, and 0 where it names neither a channel nor a counted function's default,
// read as 0 without asking.
template <double (AnalysisServices::*F)(uint16_t), bool zeroIsChannel>
double slotStat(TCL_EXECUTE &ex, PC_P &ic)
{
    const int16_t n = arg16(ex, ic);
    if (ex.rterror)
        return 0;
    if (n > NUM_ONLINE_CHANNELS || n < -NUM_COMPUTED_SLOTS || (n == 0 && !zeroIsChannel))
        return 0;
    return (analysisServices().*F)(uint16_t(n));
}

double fnFUNC(TCL_EXECUTE &ex, PC_P &ic)
{
    const int32_t f = arg32(ex, ic);
    const double num = ex.getnum(ic);
    const double input = ex.getnum(ic);
    const double par = ex.getnum(ic);
    return ex.rterror ? 0 : analysisServices().DoFunc(f, num, input, par);
}

} // namespace

void register_service_value_functions(ValueHandlerTable &t)
{
    t[I_AVG_A] = slotStat<&AnalysisServices::GetAvg, false>;
    t[I_STD_A] = slotStat<&AnalysisServices::GetStd, false>;
    t[I_TND_A] = slotStat<&AnalysisServices::GetTnd, false>;
    t[I_INT_A] = slotStat<&AnalysisServices::GetInt, false>;
    t[I_MED_A] = slotStat<&AnalysisServices::GetMed, true>;
    t[I_CMAX_A] = slotStat<&AnalysisServices::GetCMAX, true>;
    t[I_CMIN_A] = slotStat<&AnalysisServices::GetCMIN, true>;
    t[I_FUNC_A] = fnFUNC;
}
