// Stand-in until the statement compiler lands.
#include "TCL_COMPILER.h"

int32_t TCL_COMPILER::compile(const QString &, TCL_EXECUTE *)
{
    return SYN_ERROR;
}
