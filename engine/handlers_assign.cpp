#include "handlers.h"

void register_assign_handlers(HandlerTable &)
{
}
