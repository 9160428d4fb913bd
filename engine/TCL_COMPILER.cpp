// The compiler's process-wide state and its start on one interpreter.
#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"

uint16_t g_error = 0;
int32_t error_line = 0;
uint32_t prglen = 0;
uint16_t strcount = 1;
int16_t brackets = 0;
int16_t bfpos = 0;

TCL_COMPILER::TCL_COMPILER() = default;
TCL_COMPILER::~TCL_COMPILER() = default;

void TCL_COMPILER::attach(TCL_EXECUTE *exe)
{
    interpreter = exe;
    out.begin(exe->program);
}
