// What the recorder's statement handlers share in checking their operands.
#pragma once

#include "engine/TCL_EXECUTE.h"

#include <cstdint>

// Whether the 1-based number n lies in 1..last; otherwise the run ends with the error.
inline bool number_in_range(TCL_EXECUTE &ex, int32_t n, int32_t last, uint16_t error)
{
    if (n >= 1 && n <= last)
        return true;
    ex.fail(error);
    return false;
}
