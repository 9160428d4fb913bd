#include "handlers.h"

void register_timer_handlers(HandlerTable &)
{
}
