// POOL (filled by the analysis routines) and ASHUFFLE.
#include "analysis_services.h"
#include "convert.h"
#include "handlers.h"
#include "random.h"

namespace {

// I_POOL, the pool index 0..3, then the count, the position variable and the range; the result of the
// set-up is not used.
void h_pool(TCL_EXECUTE &ex, PC_P &ic)
{
    const uint16_t pool = ex.rd16(ic);
    const double n = ex.getnum(ic);
    const double v = ex.getnum(ic);
    const double r = ex.getnum(ic);
    if (!ex.rterror)
        analysisServices().SetPool(pool, trunc32(n), trunc32(v), trunc32(r));
}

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
    t[I_POOL] = h_pool;
    t[I_ABSHUFFLE] = h_ashuffle;
}
