#include "analysis_library.h"

#include "pools.h"

int32_t AnalysisRoutines::SetPool(uint16_t pool, int32_t n, int32_t v, int32_t r)
{
    return ::SetPool(int16_t(pool), n, v, r);
}

double AnalysisRoutines::GetPool(uint16_t pool)
{
    return ::GetPool(int16_t(pool));
}

QString AnalysisRoutines::GetPoolStr()
{
    return ::GetPoolStr();
}

void install_analysis_services()
{
    static AnalysisRoutines routines;
    setAnalysisServices(&routines);
}
