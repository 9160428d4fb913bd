// Stand-ins until the script timers and automatic variables land.
#include "TCL_EXECUTE.h"

void TCL_EXECUTE::HandleTimers()
{
}

void TCL_EXECUTE::HandleAutoVar()
{
}

void TCL_EXECUTE::ResetAuto()
{
}
