// The analysis routines as the script engine reaches them: the item-pool statements and values through
// the engine's extension point, the other routines through the engine's analysis service interface.
#pragma once

#include "engine/analysis_services.h"

class AnalysisRoutines : public AnalysisServices {
};

// Registers the analysis statements and values with the engine and installs the analysis services
// (idempotent).
void register_analysis_extension();
