// PRINT: strings and numbers to the print window, item by item, nothing added between them.
#include "engine/handlers.h"
#include "engine/safe_format.h"

namespace {

void h_print(TCL_EXECUTE &ex, PC_P &ic)
{
    while (!ex.rterror) {
        if (ic <= PBUFF_SIZE - 2 && load_u16(ex.program.pbuff.get() + ic) == I_PRINT_E) {
            ic += 2;
            return;
        }
        const PC_P round = ic;
        PC_P at = ic;
        const QString s = ex.getstr(ic);
        if (ex.rterror)
            return;
        if (ic != at)
            ex.Print(s);
        at = ic;
        const double v = ex.getnum(ic);
        if (ex.rterror)
            return;
        if (ic != at) {
            QString n = safe_format_double(ex.number_format, v);
            if (number_delim == u',')
                n.replace(u'.', u',');
            ex.Print(n);
        }
        if (ic == round) {
            // Neither a string nor a number where an item must stand: the program cannot be read on.
            ex.rterror = RT_MEMORY_ERROR;
            return;
        }
    }
}

} // namespace

void register_print_handlers(HandlerTable &t)
{
    t[I_PRINT] = h_print;
}
