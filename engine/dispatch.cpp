#include "TCL_EXECUTE.h"
#include "handlers.h"

const HandlerTable &statement_handlers()
{
    static const HandlerTable table = [] {
        HandlerTable t{};
        register_time_handlers(t);
        register_assign_handlers(t);
        register_control_handlers(t);
        register_print_handlers(t);
        register_array_handlers(t);
        register_random_handlers(t);
        register_timer_handlers(t);
        register_message_handlers(t);
        return t;
    }();
    return table;
}
