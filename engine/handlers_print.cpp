#include "handlers.h"

void register_print_handlers(HandlerTable &)
{
}
