// Stand-in until the string evaluator lands.
#include "TCL_EXECUTE.h"

QString TCL_EXECUTE::getstr(PC_P &)
{
    return QString();
}
