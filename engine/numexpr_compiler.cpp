#include "TCL_COMPILER.h"

void TCL_COMPILER::getnum(const QString &, LineRange &, uint16_t)
{
    g_error = NUM_ERROR;
}
