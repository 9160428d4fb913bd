// The analysis routines as the script engine reaches them: their statements, value functions and string
// items, registered through the engine's extension point.
#pragma once

// Registers the analysis statements, values and string items with the engine (idempotent).
void register_analysis_extension();
