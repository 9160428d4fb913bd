// ASHUFFLE (the item pools belong to the analysis routines, which register POOL themselves).
#include "engine/convert.h"
#include "engine/handlers.h"
#include "engine/random.h"

namespace {

// ASHUFFLE n, k: k + 1 passes. A negative count shuffles nothing, as -1 always did (its k + 1 is 0);
// below -1 the unsigned count used to wrap to billions of passes, and a NaN, which converts to the most
// negative count, to two billion. A count beyond the 32-bit range runs the most passes there are; the
// stop chord ends any of them.
void h_ashuffle(TCL_EXECUTE &ex, PC_P &ic)
{
    const double n = ex.getnum(ic);
    const double count = ex.getnum(ic);
    const int32_t k = count >= double(INT32_MAX) ? INT32_MAX : trunc32(count);
    if (ex.rterror || k < 0)
        return;
    if (!abshuffle(uint16_t(trunc16(n)), uint32_t(k)))
        ex.fail(RT_BREAK_ERROR);
}

} // namespace

void register_random_handlers(HandlerTable &t)
{
    t[I_ABSHUFFLE] = h_ashuffle;
}
