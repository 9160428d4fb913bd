#include "engine/TCL_COMPILER.h"
#include "engine/TCL_EXECUTE.h"

uint16_t g_error = 0;
uint16_t error_line = 0;
uint32_t prglen = 0;
uint16_t strcount = 1;
int16_t brackets = 0;
int16_t bfpos = 0;

TCL_COMPILER::TCL_COMPILER() = default;
TCL_COMPILER::~TCL_COMPILER() = default;

bool TCL_COMPILER::emit16(uint16_t v)
{
    if (pc > PBUFF_SIZE - 2) {
        if (!g_error)
            g_error = RANGE_ERROR;
        return false;
    }
    store_u16(tcle->pbuff.get() + pc, v);
    pc += 2;
    return true;
}

bool TCL_COMPILER::emit32(uint32_t v)
{
    if (pc > PBUFF_SIZE - 4) {
        if (!g_error)
            g_error = RANGE_ERROR;
        return false;
    }
    store_u32(tcle->pbuff.get() + pc, v);
    pc += 4;
    return true;
}

bool TCL_COMPILER::emitf64(double v)
{
    if (pc > PBUFF_SIZE - 8) {
        if (!g_error)
            g_error = RANGE_ERROR;
        return false;
    }
    store_f64(tcle->pbuff.get() + pc, v);
    pc += 8;
    return true;
}

void TCL_COMPILER::patch32(PC_P at, uint32_t v)
{
    if (at <= PBUFF_SIZE - 4)
        store_u32(tcle->pbuff.get() + at, v);
}
