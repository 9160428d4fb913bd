// The engine's stand-ins for the analysis routines' statistics slots and running functions: each reads its
// arguments in program order and answers 0 until the analysis routines register the real functions.
#include "engine/value_functions.h"

namespace {

double oneArgument(TCL_EXECUTE &ex, PC_P &ic)
{
    ex.getnum(ic);
    return 0;
}

double fourArguments(TCL_EXECUTE &ex, PC_P &ic)
{
    for (int i = 0; i < 4; ++i)
        ex.getnum(ic);
    return 0;
}

} // namespace

void register_service_value_functions(ValueHandlerTable &t)
{
    for (uint16_t code : {I_AVG_A, I_STD_A, I_TND_A, I_INT_A, I_MED_A, I_CMAX_A, I_CMIN_A})
        t[code] = oneArgument;
    t[I_FUNC_A] = fourArguments;
}
