#include "analysis/analysis_library.h"

#include "analysis/pools.h"
#include "engine/convert.h"
#include "engine/extension.h"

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
        SetPool(int16_t(pool), trunc32(n), trunc32(v), trunc32(r));
}

// POOLn: the next item of pool n (the index 0..3 follows the code).
double fn_pool(TCL_EXECUTE &ex, PC_P &ic)
{
    const uint16_t pool = ex.rd16(ic);
    return ex.rterror ? 0 : GetPool(int16_t(pool));
}

// "###": the next text item of pool 1.
void item_pool_string(TCL_EXECUTE &, PC_P &, QString &out)
{
    out += GetPoolStr();
}

} // namespace

void register_analysis_extension()
{
    static AnalysisRoutines routines;
    setAnalysisServices(&routines);

    EngineExtension e;
    e.name = "analysis";
    e.statements = [](HandlerTable &t) { t[I_POOL] = h_pool; };
    e.values = [](ValueHandlerTable &t) { t[I_POOL_A] = fn_pool; };
    e.strings = [](StringItemTable &t) { t[I_POOLSTR_A] = item_pool_string; };
    register_extension(e);
}
