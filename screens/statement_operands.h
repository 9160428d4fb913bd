// What the screens' statement handlers share in reading their operands.
#pragma once

#include "engine/TCL_EXECUTE.h"

#include <QString>

#include <cstddef>

// Reads N numeric operands in program order; false when the run has failed (before or while reading).
template <size_t N>
bool read_numbers(TCL_EXECUTE &ex, PC_P &ic, double (&v)[N])
{
    for (double &x : v)
        x = ex.getnum(ic);
    return !ex.rterror;
}

// Numbers, a text, numbers (the operands of NGRAPH, VALUE, SPRITEN, SPRITES); false when the run has failed.
template <size_t N, size_t M>
bool read_numbers_text_numbers(TCL_EXECUTE &ex, PC_P &ic, double (&a)[N], QString &text, double (&b)[M])
{
    if (!read_numbers(ex, ic, a))
        return false;
    text = ex.getstr(ic);
    return !ex.rterror && read_numbers(ex, ic, b);
}
