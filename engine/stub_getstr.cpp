// Stand-in until the string evaluator lands: a string literal only.
#include "TCL_EXECUTE.h"

QString TCL_EXECUTE::getstr(PC_P &ic)
{
    if (ic <= PBUFF_SIZE - 2 && load_u16(pbuff.get() + ic) == I_IMMS) {
        ic += 2;
        const uint16_t k = rd16(ic);
        return k < NUM_STRINGS ? strings[k] : QString();
    }
    return QString();
}
