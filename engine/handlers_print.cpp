// PRINT: strings and numbers to the print window, item by item, nothing added between them.
#include "engine/handlers.h"
#include "engine/item_list.h"
#include "engine/safe_format.h"

namespace {

void h_print(TCL_EXECUTE &ex, PC_P &ic)
{
    run_item_list(
        ex, ic, I_PRINT_E, [&ex](const QString &s) { ex.Print(s); },
        [&ex](double v) { ex.Print(script_number_text(ex.number_format, v)); });
}

} // namespace

void register_print_handlers(HandlerTable &t)
{
    t[I_PRINT] = h_print;
}
