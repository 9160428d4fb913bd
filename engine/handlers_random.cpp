// ASHUFFLE (the item pools belong to the analysis routines, which register POOL themselves).
#include "engine/convert.h"
#include "engine/handlers.h"
#include "engine/random.h"

namespace {

void h_ashuffle(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    const double k = ex.getnum(ic);
    if (!ex.rterror)
        abshuffle(uint16_t(trunc16(n)), uint32_t(trunc32(k)));
}

} // namespace

void register_random_handlers(HandlerTable &t)
{
    t[I_ABSHUFFLE] = h_ashuffle;
}
