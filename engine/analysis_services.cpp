/*
 * Routes analysis calls through one pointer, which falls back to a do-nothing object and is never
 * null.
 */
#include "engine/analysis_services.h"

namespace {
AnalysisServices null_analysis;
AnalysisServices *installed_analysis = &null_analysis;
} // namespace

AnalysisServices &analysisServices()
{
    return *installed_analysis;
}

void setAnalysisServices(AnalysisServices *s)
{
    installed_analysis = s ? s : &null_analysis;
}
