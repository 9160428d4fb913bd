// Stand-in until the array statements land: every array statement is a syntax error.
#include "TCL_COMPILER.h"

void TCL_COMPILER::compile_array_statement(const QString &, LineRange &, int16_t)
{
    g_error = SYN_ERROR;
}

void TCL_COMPILER::compile_set_alen(const QString &, LineRange &)
{
    g_error = SYN_ERROR;
}
