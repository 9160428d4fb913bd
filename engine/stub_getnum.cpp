// Stand-in until the numeric evaluator lands.
#include "TCL_EXECUTE.h"

double TCL_EXECUTE::getnum(PC_P &)
{
    return 0;
}
