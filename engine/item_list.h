// The item list of PRINT and SAVE: texts and numbers in program order, up to the list's end code.
#pragma once

#include "engine/TCL_EXECUTE.h"

// In rounds until the end code (stepped over): a string expression where one stands, then a numeric
// expression where one stands; each value goes to text or number as it is read. Stops at the first
// runtime error; a round that reads neither leaves the program unreadable (a memory error).
template <typename Text, typename Number>
void run_item_list(TCL_EXECUTE &ex, PC_P &ic, uint16_t endCode, Text text, Number number)
{
    while (!ex.rterror) {
        if (ic <= PBUFF_SIZE - 2 && load_u16(ex.program.pbuff.get() + ic) == endCode) {
            ic += 2;
            return;
        }
        const PC_P round = ic;
        PC_P at = ic;
        const QString s = ex.getstr(ic);
        if (ex.rterror)
            return;
        if (ic != at)
            text(s);
        at = ic;
        const double v = ex.getnum(ic);
        if (ex.rterror)
            return;
        if (ic != at)
            number(v);
        if (ic == round) {
            ex.fail(RT_MEMORY_ERROR);
            return;
        }
    }
}
