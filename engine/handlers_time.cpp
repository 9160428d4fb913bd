#include "handlers.h"

void register_time_handlers(HandlerTable &)
{
}
