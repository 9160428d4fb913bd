#include "TCL_EXECUTE.h"

TCL_EXECUTE::TCL_EXECUTE() : pbuff(new uint8_t[PBUFF_SIZE]())
{
    strings[0] = QStringLiteral("");
    tcle = this;
}

TCL_EXECUTE::~TCL_EXECUTE()
{
    if (tcle == this)
        tcle = nullptr;
}

uint16_t TCL_EXECUTE::operandOutside(PC_P &ic)
{
    if (!rterror)
        rterror = RT_MEMORY_ERROR;
    ic = PBUFF_SIZE;
    return 0;
}

double *TCL_EXECUTE::rdvar(PC_P &ic)
{
    double *p = varref_address(rd32(ic));
    if (!p) {
        if (!rterror)
            rterror = RT_MEMORY_ERROR;
        return &scratch;
    }
    return p;
}

PC_P TCL_EXECUTE::rdtarget(PC_P &ic)
{
    PC_P target = rd32(ic);
    if (target > PBUFF_SIZE - 2) {
        if (!rterror)
            rterror = RT_MEMORY_ERROR;
        return PBUFF_SIZE;
    }
    return target;
}

// Placeholder main loop until the run machinery lands: runs to the end marker.
int32_t TCL_EXECUTE::tcl_execute(PC_P ic)
{
    const HandlerTable &handlers = statement_handlers();
    rterror = 0;
    while (!rterror) {
        if (ic > PBUFF_SIZE - 2)
            break;
        uint16_t code = load_u16(pbuff.get() + ic);
        if (code == END_MARKER)
            break;
        ic += 2;
        if (code >= OPCODE_COUNT || !handlers[code])
            break;
        handlers[code](*this, ic);
    }
    return 0;
}

int32_t TCL_EXECUTE::break_prog()
{
    return 0;
}
