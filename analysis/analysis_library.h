// The analysis routines as the script engine reaches them: one implementation of the engine's analysis
// service interface, installed by whoever starts runs (the workbench, tclrun, tests).
#pragma once

#include "analysis_services.h"

class AnalysisRoutines : public AnalysisServices {
public:
    int32_t SetPool(uint16_t pool, int32_t n, int32_t v, int32_t r) override;
    double GetPool(uint16_t pool) override;
    QString GetPoolStr() override;
};

// Installs the analysis routines as the engine's analysis services (idempotent).
void install_analysis_services();
