#include "handlers.h"

void register_array_handlers(HandlerTable &)
{
}
