// Entry points whose real implementations land with their statement groups.
#include "TCL_COMPILER.h"
#include "TCL_EXECUTE.h"

double TCL_EXECUTE::getnum(PC_P &)
{
    return 0;
}

QString TCL_EXECUTE::getstr(PC_P &)
{
    return QString();
}

int32_t TCL_COMPILER::compile(const QString &, TCL_EXECUTE *)
{
    return SYN_ERROR;
}
