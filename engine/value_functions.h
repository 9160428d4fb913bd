// The value functions of the numeric evaluator: one handler per operation code, called with the position
// behind the code. A handler reads its operands (arguments through getnum and getstr), returns the
// operand value, and sets rterror when it fails.
#pragma once

#include "engine/extension.h"

#include <array>

// The functions of the engine's own state (value_functions.cpp).
void register_engine_value_functions(ValueHandlerTable &t);
// The functions that read the analysis routines through their services (value_functions_services.cpp).
void register_service_value_functions(ValueHandlerTable &t);
